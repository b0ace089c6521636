/*
 * Turns credentials and one request into the hex digests used for RTSP digest authentication. Both
 * calculators feed colon-separated fields into a local MD5 context and pass the raw result through
 * CvtHex. DigestCalcHA1 has to run first, because its hex output is the leading field
 * DigestCalcResponse hashes. Nothing is kept between calls.
 */
#include "camera_viewer/rtsp_changes/digest.h"

#include <strings.h>

#include <cstdint>
#include <cstring>

#include "camera_viewer/rtsp_changes/md5.h"

namespace {

// Null adds nothing, so a missing field hashes like an empty one while the colons around it stay.
void Update(MD5_CTX* context, char const* text) {
  if (text != nullptr) {
    MD5Update(context, reinterpret_cast<uint8_t const*>(text),
              static_cast<unsigned>(std::strlen(text)));
  }
}

void Final(HASH out, MD5_CTX* context) {
  uint8_t digest[HASHLEN];
  MD5Final(digest, context);
  std::memcpy(out, digest, HASHLEN);
}

}  // namespace

void CvtHex(HASH Bin, HASHHEX Hex) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < HASHLEN; ++i) {
    // Unsigned, because a negative char would shift to a negative index; 0xA7 gives 'a', then '7'.
    auto byte = static_cast<unsigned char>(Bin[i]);
    Hex[i * 2] = kDigits[byte >> 4];
    Hex[i * 2 + 1] = kDigits[byte & 0xf];
  }
  // Update measures these strings with strlen, so the terminator at index 32 is required.
  Hex[HASHHEXLEN] = '\0';
}

void DigestCalcHA1(char const* pszAlg, char const* pszUserName, char const* pszRealm,
                   char const* pszPassword, char const* pszNonce, char const* pszCNonce,
                   HASHHEX SessionKey) {
  MD5_CTX context;
  HASH ha1;
  MD5Init(&context);
  Update(&context, pszUserName);
  Update(&context, ":");
  Update(&context, pszRealm);
  Update(&context, ":");
  Update(&context, pszPassword);
  Final(ha1, &context);
  if (pszAlg != nullptr && strcasecmp(pszAlg, "md5-sess") == 0) {
    MD5Init(&context);
    // The raw 16 bytes, not their hex form; the length is explicit because a zero byte would stop
    // strlen early.
    MD5Update(&context, reinterpret_cast<uint8_t const*>(ha1), HASHLEN);
    Update(&context, ":");
    Update(&context, pszNonce);
    Update(&context, ":");
    Update(&context, pszCNonce);
    Final(ha1, &context);
  }
  CvtHex(ha1, SessionKey);
}

void DigestCalcResponse(HASHHEX HA1, char const* pszNonce, char const* pszNonceCount,
                        char const* pszCNonce, char const* pszQop, char const* pszMethod,
                        char const* pszDigestUri, HASHHEX HEntity, HASHHEX Response) {
  MD5_CTX context;
  HASH ha2;
  HASHHEX ha2Hex;
  MD5Init(&context);
  Update(&context, pszMethod);
  Update(&context, ":");
  Update(&context, pszDigestUri);
  // HEntity is read in this case only.
  if (pszQop != nullptr && strcasecmp(pszQop, "auth-int") == 0) {
    Update(&context, ":");
    Update(&context, HEntity);
  }
  Final(ha2, &context);
  CvtHex(ha2, ha2Hex);

  HASH response;
  MD5Init(&context);
  Update(&context, HA1);
  Update(&context, ":");
  Update(&context, pszNonce);
  Update(&context, ":");
  // An empty qop counts as none, like null; the nonce count and client nonce are then ignored.
  if (pszQop != nullptr && pszQop[0] != '\0') {
    Update(&context, pszNonceCount);
    Update(&context, ":");
    Update(&context, pszCNonce);
    Update(&context, ":");
    Update(&context, pszQop);
    Update(&context, ":");
  }
  Update(&context, ha2Hex);
  Final(response, &context);
  CvtHex(response, Response);
}
