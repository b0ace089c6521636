#pragma once

// The request-digest routines of RFC 2617, 3.2.2, over the MD5 of RFC 1321.

constexpr int HASHLEN = 16;
typedef char HASH[HASHLEN];
constexpr int HASHHEXLEN = 32;
typedef char HASHHEX[HASHHEXLEN + 1];

// Each byte as two lowercase hexadecimal digits, high half first, then a terminating zero.
void CvtHex(HASH Bin, HASHHEX Hex);

// H(A1), RFC 2617, 3.2.2.2; "md5-sess" adds nonce and client nonce.
void DigestCalcHA1(char const* pszAlg, char const* pszUserName, char const* pszRealm,
                   char const* pszPassword, char const* pszNonce, char const* pszCNonce,
                   HASHHEX SessionKey);

// request-digest, RFC 2617, 3.2.2.1: with a quality of protection
// H(HA1:nonce:nc:cnonce:qop:H(A2)), without one H(HA1:nonce:H(A2)); A2 is method:uri, and
// for "auth-int" also the entity digest.
void DigestCalcResponse(HASHHEX HA1, char const* pszNonce, char const* pszNonceCount,
                        char const* pszCNonce, char const* pszQop, char const* pszMethod,
                        char const* pszDigestUri, HASHHEX HEntity, HASHHEX Response);
