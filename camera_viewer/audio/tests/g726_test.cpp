// G.726: the packing and state rules of this codec, and at every rate equality with spandsp's
// implementation of the recommendation on a gliding tone, pink noise and a full-scale square.

#include "camera_viewer/audio/g726.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "camera_viewer/audio/tests/g726_signals.h"
#include "camera_viewer/audio/tests/spandsp_compare.h"

namespace {

using audio_compare::Decode;
using audio_compare::Encode;
using audio_compare::ExpectSpandspEquality;
using audio_compare::Fresh;
using audio_compare::kRates;

struct Signal {
  const char* name;
  std::vector<int16_t> samples;
};

std::vector<Signal> Signals() {
  return {{"gliding tone", audio_signals::GlidingTone(10)},
          {"pink noise", audio_signals::PinkNoise(5)},
          {"full-scale square", audio_signals::FullScaleSquare(2)}};
}

// Codes equal spandsp's for every rate and signal; decoded samples equal spandsp's decode of
// the same bytes except where spandsp's 16-bit result wraps (4 x SR beyond the 16-bit range):
// there this decoder saturates.
TEST(G726Reference, EveryRateMatchesSpandsp) {
  for (const Signal& signal : Signals()) {
    for (int rate : kRates) {
      SCOPED_TRACE(std::string(signal.name) + " at " + std::to_string(rate));
      const int saturated = ExpectSpandspEquality(rate, signal.samples);
      if (std::string(signal.name) != "full-scale square") {
        EXPECT_EQ(saturated, 0);
      } else {
        // 4 x SR leaves the 16-bit range on this signal: the decoder saturates there instead
        // of letting the sample wrap into the other sign (a loud click).
        EXPECT_GT(saturated, 0);
      }
    }
  }
}

TEST(G726Init, UnsupportedRatesAreRefusedAndTheStateLeftAlone) {
  for (int rate : {8000, 48000}) {
    G726State state;
    std::memset(&state, 0x5A, sizeof state);
    testing::internal::CaptureStderr();
    EXPECT_EQ(G726Init(&state, rate), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[G726] unsupported bit-rate\n");
    const auto* bytes = reinterpret_cast<const uint8_t*>(&state);
    for (size_t i = 0; i < sizeof state; ++i) ASSERT_EQ(bytes[i], 0x5A) << i;
  }
  G726State state = Fresh(32000);
  EXPECT_EQ(state.codeSize, 4);
  // Silence after the reset is a zero difference: sent as the all-ones code, not 0.
  EXPECT_EQ(G726EncodeSample(&state, 0), 15);
}

TEST(G726Packing, CodesAreWrittenMostSignificantFirst) {
  // 32 kbit/s: 400 samples give 200 bytes, the first code in the high nibble.
  const std::vector<int16_t> tone = audio_signals::GlidingTone(1);
  const std::vector<int16_t> first(tone.begin(), tone.begin() + 400);
  const std::vector<uint8_t> bytes = Encode(32000, first);
  ASSERT_EQ(bytes.size(), 200u);
  G726State by_sample = Fresh(32000);
  const int code0 = G726EncodeSample(&by_sample, first[0]);
  const int code1 = G726EncodeSample(&by_sample, first[1]);
  EXPECT_EQ(bytes[0], (code0 << 4) | code1);

  // 24 kbit/s: 3 samples fill one byte and leave one bit, which leads the next call's byte.
  G726State packer = Fresh(24000);
  G726State reference = Fresh(24000);
  int codes[6];
  for (int i = 0; i < 6; ++i) codes[i] = G726EncodeSample(&reference, tone[i]);
  uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  ASSERT_EQ(G726EncodeBuffer(&packer, tone.data(), 6, out), 1);
  EXPECT_EQ(out[0], (codes[0] << 5) | (codes[1] << 2) | (codes[2] >> 1));
  EXPECT_EQ(packer.packerCount, 1);
  EXPECT_EQ(out[1], 0xAA);
  ASSERT_EQ(G726EncodeBuffer(&packer, tone.data() + 3, 6, out + 1), 1);
  EXPECT_EQ(out[1], ((codes[2] & 1) << 7) | (codes[3] << 4) | (codes[4] << 1) | (codes[5] >> 2));

  // 24 kbit/s: one byte decodes to two samples; the last two bits are dropped.
  G726State decoder = Fresh(24000);
  int16_t samples[4] = {0x5555, 0x5555, 0x5555, 0x5555};
  EXPECT_EQ(G726DecodeBuffer(&decoder, out, 1, samples), 2);
  EXPECT_EQ(samples[2], 0x5555);
}

// The encoder's packer carries bits across calls: any split of the samples gives the same
// bytes as one call; each decode call starts its own reader, so it is split on whole bytes
// that hold whole codes.
TEST(G726Packing, SplitEqualsWhole) {
  const std::vector<int16_t> noise = audio_signals::PinkNoise(1);
  std::mt19937 random(20240601);
  for (int rate : kRates) {
    SCOPED_TRACE(rate);
    const std::vector<uint8_t> whole = Encode(rate, noise);
    G726State state = Fresh(rate);
    std::vector<uint8_t> pieces(whole.size() + 1, 0xAA);
    size_t at = 0;
    int written = 0;
    while (at < noise.size()) {
      const size_t take = std::min<size_t>(noise.size() - at, random() % 37);
      written += G726EncodeBuffer(&state, noise.data() + at, static_cast<int>(take * 2),
                                  pieces.data() + written);
      at += take;
    }
    pieces.resize(static_cast<size_t>(written));
    EXPECT_EQ(pieces, whole);

    // Whole codes per call: bytes in multiples of the code size (8 codes per code-size bytes).
    const size_t unit = static_cast<size_t>(rate / 8000);
    const std::vector<int16_t> decoded_whole = Decode(rate, whole);
    G726State decoder = Fresh(rate);
    std::vector<int16_t> decoded(decoded_whole.size() + 8, 0x5555);
    int samples = 0;
    for (size_t byte = 0; byte < whole.size();) {
      const size_t take = std::min(whole.size() - byte, unit * (1 + random() % 5));
      samples += G726DecodeBuffer(&decoder, whole.data() + byte, static_cast<int>(take),
                                  decoded.data() + samples);
      byte += take;
    }
    decoded.resize(static_cast<size_t>(samples));
    EXPECT_EQ(decoded, decoded_whole);
  }
}

// The encoder runs the decoder's steps on every code it sends, so a decoder fed those codes
// ends in the encoder's state, packer aside.
TEST(G726State, DecoderTracksTheEncoder) {
  const std::vector<int16_t> tone = audio_signals::GlidingTone(2);
  for (int rate : kRates) {
    SCOPED_TRACE(rate);
    G726State encoder = Fresh(rate);
    G726State decoder = Fresh(rate);
    for (int16_t sample : tone)
      (void)G726DecodeSample(&decoder, G726EncodeSample(&encoder, sample));
    encoder.packerBits = decoder.packerBits;
    encoder.packerCount = decoder.packerCount;
    EXPECT_TRUE(audio_compare::SameState(encoder, decoder));
  }
}

}  // namespace
