/*
 * Implements the portable integer kernels for the 8x8 inverse DCT, block stores and half-sample
 * prediction, and picks the kernel table that decoding uses. The transform runs a row pass into
 * 32-bit intermediates and then a column pass back into the block, both reading one shared matrix.
 * Prediction turns its half-position flags into a template instance once per area, so the sample
 * loop carries no such branches. The table choice sits in one atomic pointer, set on first use
 * from the environment or the processor and replaceable later.
 */
#include "stream_dvr_viewer/decoder/internal/dsp.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "stream_dvr_viewer/decoder/internal/dsp_kernels.h"

namespace drelin_decoder {
namespace {

IdctMatrix MakeIdctMatrix() {
  IdctMatrix t;
  const double pi = std::acos(-1.0);
  for (int x = 0; x < 8; ++x) {
    for (int u = 0; u < 8; ++u) {
      double c = (u == 0 ? std::sqrt(0.5) : 1.0) / 2.0 * std::cos((2 * x + 1) * u * pi / 16);
      // For u = 0 the factor is 0.35355, stored as 2896; the largest entries are 4017, so each
      // constant also fits the 16-bit lanes of the AVX2 row pass. lround treats both signs alike,
      // which keeps the mirror symmetry IdctPass relies on.
      t.m[x][u] = static_cast<int32_t>(std::lround(c * (1 << kIdctBits)));
    }
  }
  return t;
}

// One 8-point pass over `in` (stride `in_stride`), using m[7 - x][u] = (-1)^u m[x][u]: the
// even-u and odd-u halves of each sum give f(x) and f(7 - x) together.
template <typename In, typename Out, int kShift>
inline void IdctPass(const IdctMatrix& t, const In* in, int in_stride, Out* out, int out_stride,
                     int32_t rounding) {
  const int32_t i0 = in[0], i1 = in[in_stride], i2 = in[2 * in_stride], i3 = in[3 * in_stride];
  const int32_t i4 = in[4 * in_stride], i5 = in[5 * in_stride], i6 = in[6 * in_stride];
  const int32_t i7 = in[7 * in_stride];
  for (int x = 0; x < 4; ++x) {
    const int32_t even = t.m[x][0] * i0 + t.m[x][2] * i2 + t.m[x][4] * i4 + t.m[x][6] * i6;
    const int32_t odd = t.m[x][1] * i1 + t.m[x][3] * i3 + t.m[x][5] * i5 + t.m[x][7] * i7;
    // The rounding term is added to each output separately, after the even and odd halves are
    // combined; rounding the halves on their own would change results and break equality with the
    // vector kernels.
    out[x * out_stride] = static_cast<Out>((even + odd + rounding) >> kShift);
    out[(7 - x) * out_stride] = static_cast<Out>((even - odd + rounding) >> kShift);
  }
}

void IdctPlain(int16_t* block) {
  const IdctMatrix& t = GetIdctMatrix();
  int32_t rows[64];
  for (int r = 0; r < 8; ++r) {
    const int16_t* in = block + r * 8;
    int32_t* out = rows + r * 8;
    bool ac_zero = true;
    for (int u = 1; u < 8; ++u) ac_zero &= in[u] == 0;
    // With only in[0] set, the full pass would give the same value at each x because m[x][0] is
    // constant, so this shortcut is exact. A lone DC of 64 gives (64 * 2896 + 256) >> 9 = 362
    // here, and the column pass then yields (362 * 2896 + 65536) >> 17 = 8.
    if (ac_zero) {
      const int32_t dc = (in[0] * t.m[0][0] + kIdctRowRounding) >> kIdctRowShift;
      for (int x = 0; x < 8; ++x) out[x] = dc;
      continue;
    }
    IdctPass<int16_t, int32_t, kIdctRowShift>(t, in, 1, out, 1, kIdctRowRounding);
  }
  for (int c = 0; c < 8; ++c) {
    IdctPass<int32_t, int16_t, kIdctColumnShift>(t, rows + c, 8, block + c, 8, kIdctColumnRounding);
  }
}

inline uint8_t Clamp255(int32_t value) {
  return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// One interpolation position; the caller picks it once per area.
template <int kHalfX, int kHalfY, bool kAverage>
void PredictAt(uint8_t* destination, int32_t destination_pitch, const uint8_t* source,
               int32_t source_pitch, int32_t width, int32_t height, int32_t rounding) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* a = source + y * source_pitch;
    const uint8_t* b = a + source_pitch;
    uint8_t* d = destination + y * destination_pitch;
    for (int x = 0; x < width; ++x) {
      int32_t value;
      if constexpr (kHalfX == 0 && kHalfY == 0) {
        value = a[x];
      } else if constexpr (kHalfY == 0) {
        // Rounding 0 sends halves up and 1 sends them down: samples 10 and 11 give 11 or 10.
        value = (a[x] + a[x + 1] + 1 - rounding) >> 1;
      } else if constexpr (kHalfX == 0) {
        value = (a[x] + b[x] + 1 - rounding) >> 1;
      } else {
        value = (a[x] + a[x + 1] + b[x] + b[x + 1] + 2 - rounding) >> 2;
      }
      // Averaging with the destination rounds up whatever the rounding argument says, so the
      // destination must already hold the first prediction.
      if constexpr (kAverage) value = (d[x] + value + 1) >> 1;
      d[x] = static_cast<uint8_t>(value);
    }
  }
}

template <bool kAverage>
void PredictPlain(uint8_t* destination, int32_t destination_pitch, const uint8_t* source,
                  int32_t source_pitch, int32_t width, int32_t height, int32_t half_x,
                  int32_t half_y, int32_t rounding) {
  // The index is 2 * half_x + half_y, so 1 is vertical only and 2 horizontal only; 3 and any
  // unexpected value fall to the diagonal case.
  switch (half_x << 1 | half_y) {
    case 0:
      if constexpr (!kAverage) {
        for (int y = 0; y < height; ++y) {
          // Whole-sample copies need no rounding; memcpy requires that source and destination rows
          // do not overlap.
          std::memcpy(destination + y * destination_pitch, source + y * source_pitch,
                      static_cast<size_t>(width));
        }
      } else {
        PredictAt<0, 0, kAverage>(destination, destination_pitch, source, source_pitch, width,
                                  height, rounding);
      }
      break;
    case 1:
      PredictAt<0, 1, kAverage>(destination, destination_pitch, source, source_pitch, width, height,
                                rounding);
      break;
    case 2:
      PredictAt<1, 0, kAverage>(destination, destination_pitch, source, source_pitch, width, height,
                                rounding);
      break;
    default:
      PredictAt<1, 1, kAverage>(destination, destination_pitch, source, source_pitch, width, height,
                                rounding);
      break;
  }
}

// Entries are positional and must follow the member order of DecoderKernels; swapping the two
// prediction functions would still compile, as their signatures match.
constexpr DecoderKernels kPlainKernels = {
    "plain", IdctPlain, PlainPutBlock, PlainAddBlock, PlainPredict, PlainPredictAverage,
};

const DecoderKernels& FastestKernels() {
  static const DecoderKernels* const fastest = [] {
    // Tested from fastest to slowest, since a null table means the level is unavailable; the
    // result is kept for the life of the process.
    if (const DecoderKernels* avx2 = Avx2DecoderKernels()) return avx2;
    if (const DecoderKernels* sse2 = Sse2DecoderKernels()) return sse2;
    return &kPlainKernels;
  }();
  return *fastest;
}

bool PlainRequestedByEnvironment() {
  const char* value = std::getenv("DRELIN_PLAIN_KERNELS");
  // Only the exact value "1" counts; "true" or "01" leaves the fastest table selected.
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// Process-wide because the choice depends only on the processor; the atomic is its one owner.
std::atomic<const DecoderKernels*>& ActiveTable() {
  // The environment is read once, when this static is first initialised, so later changes to the
  // variable have no effect.
  static std::atomic<const DecoderKernels*> table{
      PlainRequestedByEnvironment() ? &kPlainKernels : &FastestKernels()};
  return table;
}

}  // namespace

const IdctMatrix& GetIdctMatrix() {
  static const IdctMatrix matrix = MakeIdctMatrix();
  return matrix;
}

void PlainPutBlock(const int16_t* block, uint8_t* destination, int32_t pitch) {
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) destination[x] = Clamp255(block[y * 8 + x]);
    destination += pitch;
  }
}

void PlainAddBlock(const int16_t* block, uint8_t* destination, int32_t pitch) {
  for (int y = 0; y < 8; ++y) {
    // The sum is formed in int before clamping, so 250 + 20 becomes 255 instead of wrapping to 14.
    for (int x = 0; x < 8; ++x) destination[x] = Clamp255(destination[x] + block[y * 8 + x]);
    destination += pitch;
  }
}

void PlainPredict(uint8_t* destination, int32_t destination_pitch, const uint8_t* source,
                  int32_t source_pitch, int32_t width, int32_t height, int32_t half_x,
                  int32_t half_y, int32_t rounding) {
  PredictPlain<false>(destination, destination_pitch, source, source_pitch, width, height, half_x,
                      half_y, rounding);
}

void PlainPredictAverage(uint8_t* destination, int32_t destination_pitch, const uint8_t* source,
                         int32_t source_pitch, int32_t width, int32_t height, int32_t half_x,
                         int32_t half_y, int32_t rounding) {
  PredictPlain<true>(destination, destination_pitch, source, source_pitch, width, height, half_x,
                     half_y, rounding);
}

const DecoderKernels* DecoderKernelsAt(KernelLevel level) {
  switch (level) {
    case KernelLevel::kPlain:
      return &kPlainKernels;
    case KernelLevel::kSse2:
      return Sse2DecoderKernels();
    case KernelLevel::kAvx2:
      return Avx2DecoderKernels();
  }
  return nullptr;
}

const DecoderKernels& ActiveDecoderKernels() {
  // The acquire load pairs with the release store in ForcePlainDecoderKernels. A reference already
  // obtained keeps naming its old table, because a switch replaces only the pointer.
  return *ActiveTable().load(std::memory_order_acquire);
}

void ForcePlainDecoderKernels(bool force) {
  // Passing false selects the fastest table even when the environment asked for plain kernels at
  // the start.
  ActiveTable().store(force ? &kPlainKernels : &FastestKernels(), std::memory_order_release);
}

// Gives IdctPlain external linkage; the SSE2 table also uses it as its idct entry.
void PlainIdct(int16_t* block) { IdctPlain(block); }

}  // namespace drelin_decoder
