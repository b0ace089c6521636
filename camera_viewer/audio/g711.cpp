#include "camera_viewer/audio/g711.h"

#include <algorithm>
#include <array>
#include <bit>

namespace {

// ITU-T G.711, table 2a: the biased magnitude (|x| + 33 in the 14-bit range) of a code lies
// in segment s when 2^(s+5) <= it < 2^(s+6), so the segment is the position of its leading
// one less 5. Magnitudes are clipped to 8158 so that the biased value stays below 2^13 (8159
// and above give segment 7 with all interval bits set, the largest code, either way).
constexpr int kUlawBias = 33;
constexpr int kUlawClip = 8158;

// ITU-T G.711, table 2a decoded: complement the byte, t = (interval x 8 + 132) << segment,
// and the sample is t - 132 (sign bit set) or 132 - t. In the 16-bit range.
constexpr int16_t DecodeOne(uint8_t code) {
  const int complemented = ~code & 0xFF;
  const int t = (((complemented & 0x0F) << 3) + 132) << ((complemented >> 4) & 0x07);
  return static_cast<int16_t>((code & 0x80) != 0 ? t - 132 : 132 - t);
}

constexpr std::array<int16_t, 256> kUlawToLinear = [] {
  std::array<int16_t, 256> table{};
  for (int code = 0; code < 256; ++code) table[code] = DecodeOne(static_cast<uint8_t>(code));
  return table;
}();

}  // namespace

uint8_t LinearToUlaw(int16_t sample) {
  int value = sample >> 2;  // arithmetic: -1 stays -1
  const int mask = value < 0 ? 0x7F : 0xFF;
  const int magnitude = value < 0 ? -value : value;
  const int biased = std::min(magnitude, kUlawClip) + kUlawBias;
  const int segment = std::bit_width(static_cast<unsigned>(biased)) - 6;
  return static_cast<uint8_t>(((segment << 4) | ((biased >> (segment + 1)) & 0x0F)) ^ mask);
}

int UlawEncodeBuffer(const int16_t* samples, int length_bytes, uint8_t* codes) {
  const int count = length_bytes / 2;
  for (int i = 0; i < count; ++i) codes[i] = LinearToUlaw(samples[i]);
  return count;
}

int UlawDecodeBuffer(const uint8_t* codes, int count, int16_t* samples) {
  for (int i = 0; i < count; ++i) samples[i] = kUlawToLinear[codes[i]];
  return 2 * count;
}

int16_t UlawToLinear(uint8_t code) { return kUlawToLinear[code]; }
