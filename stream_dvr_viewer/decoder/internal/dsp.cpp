#include "stream_dvr_viewer/decoder/internal/dsp.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace drelin_decoder {
namespace {

// The 8-point inverse DCT as a matrix (ISO/IEC 14496-2, Annex A):
//   f(x) = sum over u of C(u) / 2 * F(u) * cos((2x + 1) u pi / 16), C(0) = 1 / sqrt(2), else 1,
// in 13-bit fixed point. Both passes of the separable transform use it; the row pass keeps 4
// fraction bits, the column pass rounds them and the 13 of each constant away. The largest
// sum stays below 2^31 for coefficients within [-2048, 2047].
constexpr int kIdctBits = 13;
constexpr int kRowFractionBits = 4;
constexpr int32_t kRowRounding = 1 << (kIdctBits - kRowFractionBits - 1);

struct IdctMatrix {
  int32_t m[8][8];  // [x][u]
  IdctMatrix() {
    const double pi = std::acos(-1.0);
    for (int x = 0; x < 8; ++x) {
      for (int u = 0; u < 8; ++u) {
        double c = (u == 0 ? std::sqrt(0.5) : 1.0) / 2.0 * std::cos((2 * x + 1) * u * pi / 16);
        m[x][u] = static_cast<int32_t>(std::lround(c * (1 << kIdctBits)));
      }
    }
  }
};

const IdctMatrix& Matrix() {
  static const IdctMatrix matrix;
  return matrix;
}

void IdctPlain(int16_t* block) {
  const IdctMatrix& t = Matrix();
  int32_t rows[64];
  for (int r = 0; r < 8; ++r) {
    const int16_t* in = block + r * 8;
    int32_t* out = rows + r * 8;
    bool ac_zero = true;
    for (int u = 1; u < 8; ++u) ac_zero &= in[u] == 0;
    if (ac_zero) {
      const int32_t dc = (in[0] * t.m[0][0] + kRowRounding) >> (kIdctBits - kRowFractionBits);
      for (int x = 0; x < 8; ++x) out[x] = dc;
      continue;
    }
    for (int x = 0; x < 8; ++x) {
      int32_t sum = kRowRounding;
      for (int u = 0; u < 8; ++u) sum += t.m[x][u] * in[u];
      out[x] = sum >> (kIdctBits - kRowFractionBits);
    }
  }
  constexpr int kShift = kIdctBits + kRowFractionBits;
  for (int c = 0; c < 8; ++c) {
    for (int y = 0; y < 8; ++y) {
      int32_t sum = 1 << (kShift - 1);
      for (int v = 0; v < 8; ++v) sum += t.m[y][v] * rows[v * 8 + c];
      block[y * 8 + c] = static_cast<int16_t>(sum >> kShift);
    }
  }
}

inline uint8_t Clamp255(int32_t value) {
  return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

void PutBlockPlain(const int16_t* block, uint8_t* destination, int32_t pitch) {
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) destination[x] = Clamp255(block[y * 8 + x]);
    destination += pitch;
  }
}

void AddBlockPlain(const int16_t* block, uint8_t* destination, int32_t pitch) {
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) destination[x] = Clamp255(destination[x] + block[y * 8 + x]);
    destination += pitch;
  }
}

template <bool kAverage>
void PredictPlain(uint8_t* destination, int32_t destination_pitch, const uint8_t* source,
                  int32_t source_pitch, int32_t width, int32_t height, int32_t half_x,
                  int32_t half_y, int32_t rounding) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* a = source + y * source_pitch;
    const uint8_t* b = a + source_pitch;
    uint8_t* d = destination + y * destination_pitch;
    for (int x = 0; x < width; ++x) {
      int32_t value;
      if (half_x == 0 && half_y == 0) {
        value = a[x];
      } else if (half_y == 0) {
        value = (a[x] + a[x + 1] + 1 - rounding) >> 1;
      } else if (half_x == 0) {
        value = (a[x] + b[x] + 1 - rounding) >> 1;
      } else {
        value = (a[x] + a[x + 1] + b[x] + b[x + 1] + 2 - rounding) >> 2;
      }
      if (kAverage) value = (d[x] + value + 1) >> 1;
      d[x] = static_cast<uint8_t>(value);
    }
  }
}

constexpr DecoderKernels kPlainKernels = {
    "plain", IdctPlain, PutBlockPlain, AddBlockPlain, PredictPlain<false>, PredictPlain<true>,
};

std::atomic<bool> g_force_plain{std::getenv("DRELIN_PLAIN_KERNELS") != nullptr &&
                                std::strcmp(std::getenv("DRELIN_PLAIN_KERNELS"), "1") == 0};

}  // namespace

const DecoderKernels& ActiveDecoderKernels() {
  // Only the plain kernels exist so far; the switch is kept so a faster table can be added
  // without touching the callers.
  (void)g_force_plain.load(std::memory_order_relaxed);
  return kPlainKernels;
}

void ForcePlainDecoderKernels(bool force) { g_force_plain.store(force); }

void PlainIdct(int16_t* block) { IdctPlain(block); }

}  // namespace drelin_decoder
