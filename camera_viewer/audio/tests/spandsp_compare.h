#pragma once
// This codec against spandsp's implementation of the same recommendation (linear PCM, codes
// packed most significant first), for the unit and the reference tests.

#include <gtest/gtest.h>
#include <spandsp.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "camera_viewer/audio/g726.h"

namespace audio_compare {

inline constexpr int kRates[] = {16000, 24000, 32000, 40000};

inline G726State Fresh(int rate) {
  G726State state;
  EXPECT_EQ(G726Init(&state, rate), 0);
  return state;
}

inline std::vector<uint8_t> Encode(int rate, const std::vector<int16_t>& samples) {
  G726State state = Fresh(rate);
  std::vector<uint8_t> codes(samples.size() + 1, 0xAA);
  const int written =
      G726EncodeBuffer(&state, samples.data(), static_cast<int>(samples.size() * 2), codes.data());
  codes.resize(static_cast<size_t>(written));
  return codes;
}

inline std::vector<int16_t> Decode(int rate, const std::vector<uint8_t>& codes) {
  G726State state = Fresh(rate);
  std::vector<int16_t> samples(codes.size() * 4 + 1, 0x5555);
  const int written =
      G726DecodeBuffer(&state, codes.data(), static_cast<int>(codes.size()), samples.data());
  samples.resize(static_cast<size_t>(written));
  return samples;
}

// spandsp's encoder takes the 14-bit sample as x >> 2; the codec here divides toward zero,
// so spandsp is given the samples rounded toward zero to a multiple of 4.
inline std::vector<uint8_t> SpandspEncode(int rate, const std::vector<int16_t>& samples) {
  g726_state_t* s = g726_init(nullptr, rate, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
  std::vector<int16_t> rounded(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) rounded[i] = static_cast<int16_t>(samples[i] / 4 * 4);
  std::vector<uint8_t> codes(samples.size() + 1);
  const int written =
      g726_encode(s, codes.data(), rounded.data(), static_cast<int>(rounded.size()));
  g726_free(s);
  codes.resize(static_cast<size_t>(written));
  return codes;
}

inline std::vector<int16_t> SpandspDecode(int rate, const std::vector<uint8_t>& codes) {
  g726_state_t* s = g726_init(nullptr, rate, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
  std::vector<int16_t> samples(codes.size() * 4 + 8);
  const int written = g726_decode(s, samples.data(), codes.data(), static_cast<int>(codes.size()));
  g726_free(s);
  samples.resize(static_cast<size_t>(written));
  return samples;
}

inline bool SameState(const G726State& a, const G726State& b) {
  auto same_floats = [](const G726Float* x, const G726Float* y, int n) {
    for (int i = 0; i < n; ++i) {
      if (x[i].sign != y[i].sign || x[i].exponent != y[i].exponent ||
          x[i].mantissa != y[i].mantissa) {
        return false;
      }
    }
    return true;
  };
  return a.codeSize == b.codeSize && a.tables == b.tables &&
         same_floats(a.reconstructed, b.reconstructed, 2) &&
         same_floats(a.difference, b.difference, 6) &&
         std::memcmp(a.poleCoefficients, b.poleCoefficients, sizeof a.poleCoefficients) == 0 &&
         std::memcmp(a.zeroCoefficients, b.zeroCoefficients, sizeof a.zeroCoefficients) == 0 &&
         std::memcmp(a.signMemory, b.signMemory, sizeof a.signMemory) == 0 &&
         a.speedControl == b.speedControl && a.slowScaleFactor == b.slowScaleFactor &&
         a.fastScaleFactor == b.fastScaleFactor && a.shortTermAverage == b.shortTermAverage &&
         a.longTermAverage == b.longTermAverage && a.toneDetected == b.toneDetected &&
         a.signalEstimate == b.signalEstimate &&
         a.partialSignalEstimate == b.partialSignalEstimate && a.scaleFactor == b.scaleFactor &&
         a.packerBits == b.packerBits && a.packerCount == b.packerCount;
}

// Codes equal spandsp's; decoded samples equal spandsp's decode of the same bytes except
// where spandsp's 16-bit result wraps (4 x SR beyond the 16-bit range): there this decoder
// gives 32767 (spandsp negative) or -32768 (spandsp not negative). Returns how many samples
// were saturated so.
inline int ExpectSpandspEquality(int rate, const std::vector<int16_t>& samples) {
  const std::vector<uint8_t> ours = Encode(rate, samples);
  const std::vector<uint8_t> theirs = SpandspEncode(rate, samples);
  EXPECT_EQ(ours.size(), theirs.size());
  if (ours.size() != theirs.size()) return -1;
  size_t first_code_difference = ours.size();
  for (size_t i = 0; i < ours.size() && first_code_difference == ours.size(); ++i) {
    if (ours[i] != theirs[i]) first_code_difference = i;
  }
  EXPECT_EQ(first_code_difference, ours.size()) << "first differing byte";

  const std::vector<int16_t> decoded = Decode(rate, theirs);
  const std::vector<int16_t> reference = SpandspDecode(rate, theirs);
  EXPECT_GE(decoded.size(), reference.size());
  if (decoded.size() < reference.size()) return -1;
  int differences = 0;
  int saturated = 0;
  for (size_t i = 0; i < reference.size(); ++i) {
    if (decoded[i] == reference[i]) continue;
    const bool wrapped =
        (decoded[i] == 32767 && reference[i] < 0) || (decoded[i] == -32768 && reference[i] >= 0);
    if (wrapped) {
      ++saturated;
    } else if (++differences <= 3) {
      ADD_FAILURE() << "sample " << i << ": " << decoded[i] << ", spandsp " << reference[i];
    }
  }
  EXPECT_EQ(differences, 0);
  return saturated;
}

}  // namespace audio_compare
