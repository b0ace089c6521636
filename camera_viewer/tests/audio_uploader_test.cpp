// The upload's request header and its Base64 credentials: RFC 4648's vectors, bytes of 0x80
// and above, empty credentials, and long credentials carried whole.

#include "camera_viewer/audio_uploader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// The vectors cover each input length modulo 3, so no padding, one "=" and two "=" are all
// compared. The high bytes catch sign extension: ff fe 80 splits into the 6-bit values 63, 63, 58,
// 0, which is "//6A".
TEST(Base64, EncodesTheRfc4648VectorsAndHighBytes) {
  struct Case {
    std::string_view text;
    std::string_view encoded;
  };
  constexpr Case kCases[] = {
      // RFC 4648, 10.
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // Empty user and password: the colon alone.
      {":", "Og=="},
      // Bytes taken as unsigned values.
      {"\xff\xfe\x80", "//6A"},
      {"\xc3\xa9t\xc3\xa9:\x80", "w6l0w6k6gA=="},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Base64Encode(c.text), c.encoded) << c.text;
  }
}

TEST(AudioUploadHeader, IsThePostWithTheContentTypeAndBasicCredentials) {
  // A null argument is enough here, since the test only sets credentials and builds the header; no
  // upload is started.
  std::unique_ptr<AudioUploader> uploader = AudioUploader::Create(nullptr);
  ASSERT_NE(uploader, nullptr);
  uploader->SetUser("admin");
  uploader->SetPassword("s3cret");
  EXPECT_EQ(uploader->BuildRequestHeader("audio/32KADPCM"),
            "POST /audio/transmit.cgi HTTP/1.1\r\n"
            "Cache-Control: no-cache\r\n"
            "Content-Type: audio/32KADPCM\r\n"
            "Authorization: Basic YWRtaW46czNjcmV0\r\n"
            "\r\n");
  // The same uploader is reused, so the header must follow the current credentials and keep
  // nothing of the earlier pair.
  uploader->SetUser("");
  uploader->SetPassword("");
  EXPECT_NE(uploader->BuildRequestHeader("audio/basic").find("Authorization: Basic Og==\r\n"),
            std::string::npos);
}

TEST(AudioUploadHeader, CarriesLongCredentialsWhole) {
  std::unique_ptr<AudioUploader> uploader = AudioUploader::Create(nullptr);
  ASSERT_NE(uploader, nullptr);
  const std::string user(4096, 'u');
  // Bytes of 0xe9 are negative where char is signed, so the long case also passes high bytes
  // through the encoder.
  const std::string password(4096, '\xe9');
  uploader->SetUser(user);
  uploader->SetPassword(password);
  const std::string header = uploader->BuildRequestHeader("audio/G723");
  const std::string encoded = Base64Encode(user + ":" + password);
  // 4096 + 1 + 4096 = 8193 bytes make 2731 groups of three, hence 10924 characters without
  // padding.
  EXPECT_EQ(encoded.size(), (8193u + 2) / 3 * 4);
  // The expected value comes from Base64Encode itself, so this checks only that the header neither
  // cuts nor wraps it; the line end right after it exposes a lost tail.
  EXPECT_NE(header.find("Authorization: Basic " + encoded + "\r\n\r\n"), std::string::npos);
  EXPECT_TRUE(header.ends_with("\r\n\r\n"));
}

}  // namespace
