#pragma once

#include <cstdint>

#include "stream_dvr_viewer/decoder/internal/dsp.h"

// What the plain kernels and the vector kernels share: the inverse DCT's fixed-point matrix,
// which defines the transform's results, and the tables of the vector kernels.
namespace drelin_decoder {

// The 8-point inverse DCT as a matrix (ISO/IEC 14496-2, Annex A):
//   f(x) = sum over u of C(u) / 2 * F(u) * cos((2x + 1) u pi / 16), C(0) = 1 / sqrt(2), else 1,
// in 13-bit fixed point. Both passes of the separable transform use it; the row pass keeps 4
// fraction bits, the column pass rounds them and the 13 of each constant away. The largest
// sum stays below 2^31 for coefficients within [-2048, 2047]. Every kernel computes exactly
// these integer sums, so all of them give the same samples.
inline constexpr int kIdctBits = 13;
inline constexpr int kIdctRowFractionBits = 4;
inline constexpr int kIdctRowShift = kIdctBits - kIdctRowFractionBits;
inline constexpr int32_t kIdctRowRounding = 1 << (kIdctRowShift - 1);
inline constexpr int kIdctColumnShift = kIdctBits + kIdctRowFractionBits;
inline constexpr int32_t kIdctColumnRounding = 1 << (kIdctColumnShift - 1);

struct IdctMatrix {
  int32_t m[8][8];  // [x (sample)][u (frequency)]
};

// Built once; thread-safe.
const IdctMatrix& GetIdctMatrix();

// The plain kernels (the table's entries when plain kernels are forced).
void PlainPutBlock(const int16_t* block, uint8_t* destination, int32_t pitch);
void PlainAddBlock(const int16_t* block, uint8_t* destination, int32_t pitch);
void PlainPredict(uint8_t* destination, int32_t destination_pitch, const uint8_t* source,
                  int32_t source_pitch, int32_t width, int32_t height, int32_t half_x,
                  int32_t half_y, int32_t rounding);
void PlainPredictAverage(uint8_t* destination, int32_t destination_pitch, const uint8_t* source,
                         int32_t source_pitch, int32_t width, int32_t height, int32_t half_x,
                         int32_t half_y, int32_t rounding);

// The vector tables, or null where the processor (or the build's target) lacks the level.
const DecoderKernels* Sse2DecoderKernels();
const DecoderKernels* Avx2DecoderKernels();

}  // namespace drelin_decoder
