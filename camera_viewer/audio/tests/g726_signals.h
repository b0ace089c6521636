#pragma once
// Test signals for the sound codecs, the same on every run: a gliding tone like the test
// camera's clip, pink noise and a full-scale square.

#include <cmath>
#include <cstdint>
#include <vector>

namespace audio_signals {

// A small linear congruential generator, so the noise is the same everywhere.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed) {}
  // Uniform in [-1, 1).
  double Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
  }

 private:
  uint32_t state_;
};

inline int16_t Clamp16(double value) {
  return static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, value))));
}

// 0.4 full scale gliding 300 Hz to 1500 Hz over `seconds`, with a little noise.
inline std::vector<int16_t> GlidingTone(int seconds) {
  std::vector<int16_t> samples(static_cast<size_t>(seconds) * 8000);
  Noise noise(1);
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / 8000.0;
    const double phase = 2.0 * M_PI * (300.0 * t + 300.0 * t * t / seconds);
    samples[i] = Clamp16(32768.0 * (0.4 * std::sin(phase) + 0.025 * noise.Next()));
  }
  return samples;
}

// White noise through a 1/f filter (three poles), peaks near half scale.
inline std::vector<int16_t> PinkNoise(int seconds) {
  std::vector<int16_t> samples(static_cast<size_t>(seconds) * 8000);
  Noise noise(7);
  double b0 = 0, b1 = 0, b2 = 0;
  for (int16_t& sample : samples) {
    const double white = noise.Next();
    b0 = 0.99765 * b0 + white * 0.0990460;
    b1 = 0.96300 * b1 + white * 0.2965164;
    b2 = 0.57000 * b2 + white * 1.0526913;
    sample = Clamp16(4000.0 * (b0 + b1 + b2 + white * 0.1848));
  }
  return samples;
}

// Full scale, 32767 and -32768, 100 Hz.
inline std::vector<int16_t> FullScaleSquare(int seconds) {
  std::vector<int16_t> samples(static_cast<size_t>(seconds) * 8000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 40) % 2 == 0 ? 32767 : -32768;
  return samples;
}

}  // namespace audio_signals
