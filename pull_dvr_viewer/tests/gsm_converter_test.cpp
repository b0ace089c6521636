// The GSM 06.10 converters on their own: output sizes from input sizes for a fresh
// converter, a stream cut into random chunks converting as the whole, a reset starting a
// new stream.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "pull_dvr_viewer/sound/gsm_converter.h"

namespace {

using kavrin::GsmConverter;
using Bytes = std::vector<uint8_t>;
using Direction = GsmConverter::Direction;

// 16-bit little-endian PCM of a rising tone with a little noise, `samples` long.
Bytes Tone(size_t samples, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-300, 300);
  Bytes pcm(samples * 2);
  for (size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / 8000.0;
    const double value = 12000.0 * std::sin(2.0 * M_PI * (200.0 + 300.0 * t) * t) + noise(random);
    const auto sample = static_cast<uint16_t>(static_cast<int16_t>(value));
    pcm[2 * i] = static_cast<uint8_t>(sample & 0xff);
    pcm[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
  }
  return pcm;
}

Bytes Whole(Direction direction, const Bytes& input) {
  GsmConverter converter(direction);
  Bytes out;
  EXPECT_TRUE(converter.Convert(input.data(), input.size(), &out));
  return out;
}

TEST(GsmConverter, OutputSizeFollowsWholeBlocksOfAFreshConverter) {
  struct Case {
    Direction direction;
    size_t in;
    size_t out;
    size_t pending;
  };
  const Case cases[] = {
      {Direction::kGsmToPcm, 0, 0, 0},        {Direction::kGsmToPcm, 64, 0, 64},
      {Direction::kGsmToPcm, 65, 640, 0},     {Direction::kGsmToPcm, 130, 1280, 0},
      {Direction::kGsmToPcm, 4096, 40320, 1}, {Direction::kPcmToGsm, 0, 0, 0},
      {Direction::kPcmToGsm, 639, 0, 639},    {Direction::kPcmToGsm, 640, 65, 0},
      {Direction::kPcmToGsm, 4096, 390, 256}, {Direction::kPcmToGsm, 16000, 1625, 0},
  };
  const Bytes input = Tone(8000, 1);  // 16000 bytes: PCM, or arbitrary GSM data
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.direction == Direction::kGsmToPcm ? "decode " : "encode ") << c.in);
    GsmConverter converter(c.direction);
    ASSERT_TRUE(converter.IsOpen());
    Bytes out(7, 0x80);
    EXPECT_TRUE(converter.Convert(input.data(), c.in, &out));
    EXPECT_EQ(out.size(), c.out);
    EXPECT_EQ(converter.pending(), c.pending);
  }
}

TEST(GsmConverter, RandomChunksConvertAsTheWholeStream) {
  const unsigned seed = std::random_device{}();
  std::printf("chunk seed %u\n", seed);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  const Bytes pcm = Tone(8000 * 3, seed);  // 3 s: 75 blocks
  const Bytes gsm = Whole(Direction::kPcmToGsm, pcm);
  ASSERT_EQ(gsm.size(), 75 * kavrin::kGsmBlockBytes);
  for (const auto& [direction, input] :
       {std::pair{Direction::kPcmToGsm, pcm}, std::pair{Direction::kGsmToPcm, gsm}}) {
    const Bytes whole = Whole(direction, input);
    for (size_t max_chunk : {size_t{1}, size_t{100}, size_t{2048}, size_t{5000}}) {
      std::uniform_int_distribution<size_t> size(0, max_chunk);
      GsmConverter converter(direction);
      Bytes joined;
      Bytes out;
      for (size_t at = 0; at < input.size();) {
        const size_t n = std::min(size(random), input.size() - at);
        ASSERT_TRUE(converter.Convert(input.data() + at, n, &out));
        joined.insert(joined.end(), out.begin(), out.end());
        at += n;
      }
      EXPECT_EQ(joined, whole) << "chunks up to " << max_chunk;
      EXPECT_EQ(converter.pending(), 0u);
    }
  }
}

TEST(GsmConverter, ResetStartsANewStream) {
  const Bytes pcm = Tone(3200, 7);
  const Bytes fresh = Whole(Direction::kPcmToGsm, pcm);
  GsmConverter converter(Direction::kPcmToGsm);
  Bytes out;
  // A stream left mid-block with the codec's history changed...
  ASSERT_TRUE(converter.Convert(pcm.data() + 2, 1000, &out));
  ASSERT_NE(converter.pending(), 0u);
  converter.Reset();
  EXPECT_EQ(converter.pending(), 0u);
  // ...then the next stream converts as with a fresh converter.
  ASSERT_TRUE(converter.Convert(pcm.data(), pcm.size(), &out));
  EXPECT_EQ(out, fresh);

  // The decoder likewise, mid-block with an odd first frame pending.
  GsmConverter decoder(Direction::kGsmToPcm);
  ASSERT_TRUE(decoder.Convert(fresh.data() + 3, 100, &out));
  decoder.Reset();
  ASSERT_TRUE(decoder.Convert(fresh.data(), fresh.size(), &out));
  EXPECT_EQ(out, Whole(Direction::kGsmToPcm, fresh));
}

}  // namespace
