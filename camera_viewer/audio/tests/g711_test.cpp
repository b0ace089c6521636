// G.711 u-law: the recommendation's edge values, and every sample and every code against
// spandsp's implementation of the same tables.

#include "camera_viewer/audio/g711.h"

#include <gtest/gtest.h>
#include <spandsp.h>

#include <cstdint>
#include <vector>

namespace {

TEST(Ulaw, EdgeValues) {
  struct Case {
    int16_t sample;
    uint8_t code;
  };
  constexpr Case kEncode[] = {
      {32767, 0x80}, {-32768, 0x00}, {0, 0xFF}, {-1, 0x7E}, {1, 0xFF}, {-4, 0x7E}, {-5, 0x7E},
  };
  for (const Case& c : kEncode) EXPECT_EQ(LinearToUlaw(c.sample), c.code) << c.sample;

  struct DecodeCase {
    uint8_t code;
    int16_t sample;
  };
  constexpr DecodeCase kDecode[] = {{0xFF, 0}, {0x7F, 0}, {0x80, 32124}, {0x00, -32124}};
  for (const DecodeCase& c : kDecode) {
    int16_t out[2] = {0x5555, 0x5555};
    EXPECT_EQ(UlawDecodeBuffer(&c.code, 1, out), 2);
    EXPECT_EQ(out[0], c.sample) << int{c.code};
    EXPECT_EQ(out[1], 0x5555) << "written past the count";
  }
}

TEST(Ulaw, EncodeBufferIgnoresAnOddFinalByte) {
  const int16_t samples[4] = {1000, -1000, 30000, 0x7777};
  uint8_t codes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(UlawEncodeBuffer(samples, 7, codes), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(codes[i], LinearToUlaw(samples[i]));
  EXPECT_EQ(codes[3], 0xAA);
}

// spandsp biases the magnitude where the recommendation's encoder negates after the shift;
// the two agree on every sample once spandsp's negative input is moved by -3.
TEST(Ulaw, EverySampleEncodesAsSpandsp) {
  std::vector<int16_t> samples;
  for (int x = -32768; x <= 32767; ++x) samples.push_back(static_cast<int16_t>(x));
  std::vector<uint8_t> codes(samples.size(), 0xAA);
  ASSERT_EQ(UlawEncodeBuffer(samples.data(), static_cast<int>(samples.size() * 2), codes.data()),
            65536);
  int differences = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const int x = samples[i];
    const uint8_t expected = linear_to_ulaw(x < 0 ? x - 3 : x);
    if (codes[i] != expected && ++differences <= 5) {
      ADD_FAILURE() << "sample " << x << ": " << int{codes[i]} << ", spandsp " << int{expected};
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(Ulaw, EveryCodeDecodesAsSpandsp) {
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(UlawToLinear(static_cast<uint8_t>(code)), ulaw_to_linear(static_cast<uint8_t>(code)))
        << code;
  }
}

}  // namespace
