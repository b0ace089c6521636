// MD5 against the RFC 1321 test suite, whole and in pieces; the RFC 2617 digest routines
// against the RFC's own example.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "camera_viewer/rtsp_changes/digest.h"
#include "camera_viewer/rtsp_changes/md5.h"

namespace {

// Checks MD5 and the digest routines by comparing hexadecimal text. Each row pairs a message with
// its digest; the suite test feeds the message through MD5Init, two MD5Update calls and MD5Final,
// and Hex makes the result comparable. A second test compares two ways of feeding an input longer
// than one block, and the last one passes DigestCalcHA1's output on to DigestCalcResponse.
struct Md5Case {
  char const* message;
  char const* digest;
};

// RFC 1321, A.5.
constexpr Md5Case kSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

std::string Hex(uint8_t const (&digest)[16]) {
  HASHHEX hex;
  // The fill holds no zero byte, so the conversion to std::string below ends in the right place
  // only if CvtHex writes the terminator itself.
  std::memset(hex, 'x', sizeof hex);
  char bytes[16];
  std::memcpy(bytes, digest, 16);
  CvtHex(bytes, hex);
  return hex;
}

TEST(Md5, Rfc1321SuiteWholeAndSplitAtEveryPoint) {
  for (Md5Case const& c : kSuite) {
    auto const* bytes = reinterpret_cast<uint8_t const*>(c.message);
    unsigned length = static_cast<unsigned>(std::strlen(c.message));
    // Both ends are included, so each message also gets an empty first and an empty second update.
    // The 80-byte message covers a split at 64, exactly one full block.
    for (unsigned split = 0; split <= length; ++split) {
      MD5_CTX context;
      std::memset(&context, 0xa5, sizeof context);  // junk that MD5Init must overwrite
      MD5Init(&context);
      MD5Update(&context, bytes, split);
      MD5Update(&context, bytes + split, length - split);
      uint8_t digest[16];
      MD5Final(digest, &context);
      EXPECT_EQ(Hex(digest), c.digest) << '"' << c.message << "\" split at " << split;
      MD5_CTX cleared;
      std::memset(&cleared, 0, sizeof cleared);
      EXPECT_EQ(std::memcmp(&context, &cleared, sizeof context), 0);
    }
  }
}

TEST(Md5, ByteByByteOverSeveralBlocks) {
  std::string message(1000, '\0');
  // The values wrap modulo 256: index 37 gives 259, stored as 3. The 1000 bytes make 15 full
  // blocks and 40 bytes over.
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>(i * 7);
  uint8_t whole[16], pieces[16];
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, reinterpret_cast<uint8_t const*>(message.data()), 1000);
  MD5Final(whole, &context);
  MD5Init(&context);
  for (char c : message) MD5Update(&context, reinterpret_cast<uint8_t const*>(&c), 1);
  MD5Final(pieces, &context);
  EXPECT_EQ(Hex(whole), Hex(pieces));
}

TEST(Digest, Rfc2617Example) {
  // RFC 2617, 3.5.
  HASHHEX ha1, response;
  HASHHEX entity = "";
  DigestCalcHA1("md5", "Mufasa", "testrealm@host.com", "Circle Of Life",
                "dcd98b7102dd2f0e8b11d0f600bfb0c093", "0a4f113b", ha1);
  DigestCalcResponse(ha1, "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b", "auth",
                     "GET", "/dir/index.html", entity, response);
  EXPECT_STREQ(response, "6629fae49393a05397450978507c4ef1");
}

}  // namespace
