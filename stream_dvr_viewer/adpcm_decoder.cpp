/*
 * Turns 4-bit ADPCM codes into 16-bit samples. For each code, the step at the current index scales
 * the code into a difference, which moves the predictor, and the code also moves the index for the
 * next step. DecodeADPCMC() checks its arguments on each call, while DecodeAdpcmGroups() clamps
 * the states once and then runs the unchecked Step() over whole buffers. The state carries from
 * code to code, so codes must be decoded in stream order.
 */
#include "stream_dvr_viewer/adpcm_decoder.h"

#include <algorithm>
#include <cstdio>

// Indexed by the whole code; both halves match because bit 3 is only the sign. Small magnitudes (0
// to 3) shrink the step, large ones (4 to 7) grow it.
const std::array<int32_t, 16> kAdpcmIndexTable = {-1, -1, -1, -1, 2, 4, 6, 8,
                                                  -1, -1, -1, -1, 2, 4, 6, 8};

const std::array<int32_t, kAdpcmMaxStepIndex + 1> kAdpcmStepTable = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

int32_t DecodeADPCMC(int32_t code, AdpcmState* state) {
  if (code < 0 || code > 15) {
    std::fputs("[DecodeADPCMC] Error in ADPCM sample, aborting.\n\n", stderr);
    return 0;
  }
  if (state == nullptr) {
    std::fputs("[DecodeADPCMC] Error in ADPCMState, aborting.\n\n", stderr);
    return 0;
  }
  const int32_t index = std::clamp(state->step_index, 0, kAdpcmMaxStepIndex);
  const int32_t step = kAdpcmStepTable[static_cast<size_t>(index)];
  state->step_index =
      std::clamp(index + kAdpcmIndexTable[static_cast<size_t>(code)], 0, kAdpcmMaxStepIndex);
  // From index 0 and predictor 0, code 7 gives 7 * 15 / 8 = 13 and moves the index to 8, where the
  // step is 16; code 15 gives -13 instead.
  const int32_t diff = step * (2 * (code & 7) + 1) / 8;
  const int32_t sum = code < 8 ? state->predictor + diff : state->predictor - diff;
  state->predictor = std::clamp(sum, -32768, 32767);
  return state->predictor;
}

namespace {

// DecodeADPCMC for a code from a nibble (always 0 to 15) and a state whose step index is
// already 0 to 88: the same arithmetic without the checks. The step is positive, so the
// truncating division by 8 is a shift.
inline int16_t Step(uint32_t code, AdpcmState& state) {
  // The step is read before the index moves: a code is scaled by the step its predecessors left.
  const int32_t step = kAdpcmStepTable[static_cast<size_t>(state.step_index)];
  state.step_index = std::clamp(state.step_index + kAdpcmIndexTable[code], 0, kAdpcmMaxStepIndex);
  const int32_t diff = (step * static_cast<int32_t>(2 * (code & 7) + 1)) >> 3;
  state.predictor =
      std::clamp((code & 8) == 0 ? state.predictor + diff : state.predictor - diff, -32768, 32767);
  return static_cast<int16_t>(state.predictor);
}

}  // namespace

size_t DecodeAdpcmGroups(const uint8_t* data, size_t bytes, int channels,
                         std::array<AdpcmState, 2>& states, int16_t* out) {
  // Step() indexes the table unchecked and relies on this clamp; afterwards it keeps the index in
  // range itself.
  for (AdpcmState& state : states) {
    state.step_index = std::clamp(state.step_index, 0, kAdpcmMaxStepIndex);
  }
  int16_t* next = out;
  if (channels == 2) {
    AdpcmState left = states[0];
    AdpcmState right = states[1];
    // With 20 bytes, two groups give 32 samples and the last 4 bytes are left.
    for (size_t offset = 0; offset + 8 <= bytes; offset += 8) {
      const uint8_t* group = data + offset;
      for (size_t i = 0; i < 4; ++i) {
        *next++ = Step(group[i] & 0x0Fu, left);
        *next++ = Step(group[i + 4] & 0x0Fu, right);
        *next++ = Step(group[i] >> 4u, left);
        *next++ = Step(group[i + 4] >> 4u, right);
      }
    }
    states = {left, right};
  } else {
    AdpcmState state = states[1];  // a local the compiler keeps in registers
    for (size_t i = 0; i < bytes; ++i) {
      *next++ = Step(data[i] & 0x0Fu, state);
      *next++ = Step(data[i] >> 4u, state);
    }
    states[1] = state;
  }
  return static_cast<size_t>(next - out);
}
