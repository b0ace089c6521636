#pragma once
// IMA ADPCM (DVI) decoding of the stream DVR's sound: the published index adjustment and step
// tables, one sample at a time, and the 8-byte groups of its mono and stereo blocks.

#include <array>
#include <cstddef>
#include <cstdint>

// One channel's decoder state.
struct AdpcmState {
  int32_t step_index = 0;  // 0 to 88
  int32_t predictor = 0;   // the last sample, -32768 to 32767
};

inline constexpr int kAdpcmMaxStepIndex = 88;

extern const std::array<int32_t, 16> kAdpcmIndexTable;
extern const std::array<int32_t, kAdpcmMaxStepIndex + 1> kAdpcmStepTable;

// Decodes one 4-bit code with `state` and returns the new sample. The difference is
// step * (2 * (code & 7) + 1) / 8 with a truncating division, which rounds differently from the
// shift-and-add form. A code outside 0 to 15 or a null state writes an error text to stderr and
// gives 0, leaving the state as it was. A step index outside 0 to 88 is clamped first.
int32_t DecodeADPCMC(int32_t code, AdpcmState* state);

// Decodes `bytes` bytes of `data` into `out` (2 samples per byte):
// - one channel: the low then the high nibble of each byte, with `states[1]`;
// - two channels: in each whole 8-byte group, bytes 0 to 3 carry channel 0 and bytes 4 to 7
//   channel 1, nibbles low then high, the output alternating channel 0 and channel 1; bytes
//   after the last whole group are not decoded.
// Returns the number of samples written; the states carry on.
size_t DecodeAdpcmGroups(const uint8_t* data, size_t bytes, int channels,
                         std::array<AdpcmState, 2>& states, int16_t* out);
