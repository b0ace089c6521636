#pragma once

#include <cstdint>

#include "camera_viewer/convert/converter_kernels.h"

// Row kernels shared by every converter. The plain kernels define the results; the vector
// kernels must give the same bytes.
namespace convert_internal {

// ITU-R BT.601, studio range (Y 16..235, Cb and Cr 16..240), with the coefficients in units of
// 1/64:
//   1.164 ~ 74/64, 1.596 ~ 102/64, 0.391 ~ 25/64, 0.813 ~ 52/64, 2.018 ~ 129/64.
//   u = Cb - 128, v = Cr - 128, y = 74 * (Y - 16)
//   B = (y + 129 u) >> 6,  G = (y - (25 u + 52 v)) >> 6,  R = (y + 102 v) >> 6
// The shift is arithmetic without a rounding term, and each result is clamped to 0..255. The
// vector kernels work in 16-bit lanes with saturating adds: only y + 129 u can leave the 16-bit
// range (up to 34069), and there the clamp gives 255 either way, so both forms agree exactly.
inline constexpr int32_t kLumaScale = 74;
inline constexpr int32_t kBlueFromU = 129;
inline constexpr int32_t kGreenFromU = 25;
inline constexpr int32_t kGreenFromV = 52;
inline constexpr int32_t kRedFromV = 102;
inline constexpr int32_t kCoefficientShift = 6;

inline uint8_t ClampToByte(int32_t value) {
  return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

struct ChromaTerms {
  int32_t blue;   // 129 u
  int32_t green;  // 25 u + 52 v
  int32_t red;    // 102 v
};

inline ChromaTerms ChromaTermsOf(uint8_t cb, uint8_t cr) {
  const int32_t u = cb - 128;
  const int32_t v = cr - 128;
  return {kBlueFromU * u, kGreenFromU * u + kGreenFromV * v, kRedFromV * v};
}

inline void StoreBgrPixel(uint8_t luma, const ChromaTerms& chroma, uint8_t* out) {
  const int32_t y = kLumaScale * (luma - 16);
  out[0] = ClampToByte((y + chroma.blue) >> kCoefficientShift);
  out[1] = ClampToByte((y - chroma.green) >> kCoefficientShift);
  out[2] = ClampToByte((y + chroma.red) >> kCoefficientShift);
}

// The one body of the 4:2:0 to BGR conversion; every vector kernel finishes its row with it.
inline void I420RowPairToBgrPlain(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                  const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int32_t width) {
  for (int32_t x = 0; x < width; x += 2) {
    const ChromaTerms chroma = ChromaTermsOf(u[x / 2], v[x / 2]);
    const int32_t pair = (x + 1 < width) ? 2 : 1;
    for (int32_t i = 0; i < pair; ++i) {
      StoreBgrPixel(y0[x + i], chroma, dst0 + 3 * (x + i));
      if (y1 != nullptr) StoreBgrPixel(y1[x + i], chroma, dst1 + 3 * (x + i));
    }
  }
}

inline void I420RowToYuy2Plain(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                               int32_t width) {
  for (int32_t x = 0; x + 1 < width; x += 2) {
    dst[2 * x + 0] = y[x];
    dst[2 * x + 1] = u[x / 2];
    dst[2 * x + 2] = y[x + 1];
    dst[2 * x + 3] = v[x / 2];
  }
}

extern const ConverterKernels kSsse3Kernels;
extern const ConverterKernels kAvx2Kernels;

}  // namespace convert_internal
