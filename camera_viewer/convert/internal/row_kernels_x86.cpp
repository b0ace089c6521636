// Vector versions of the row kernels: SSSE3 (16 pixels a step) and AVX2 (32 pixels a step).
// Each function carries its own target attribute, so the file builds without -m flags and the
// table only hands out what the processor supports. Every load and store is unaligned: rows of
// the pictures this converts may start anywhere.

#include <immintrin.h>

#include <array>
#include <cstdint>

#include "camera_viewer/convert/internal/row_kernels.h"

namespace convert_internal {
namespace {

// Byte shuffles that interleave 16 blue, 16 green and 16 red bytes into 48 bytes B G R B G R...
// Output block k (bytes 16k..16k+15) takes, for component c, byte i / 3 of that component's
// vector wherever i % 3 == c (i = 16k + j); other positions are 0x80, which pshufb turns to 0.
struct InterleaveMasks {
  alignas(16) std::array<std::array<std::array<uint8_t, 16>, 3 /* component */>,
                         3 /* output block */> bytes;
};

constexpr InterleaveMasks MakeInterleaveMasks() {
  InterleaveMasks masks{};
  for (int block = 0; block < 3; ++block) {
    for (int component = 0; component < 3; ++component) {
      for (int j = 0; j < 16; ++j) {
        const int i = 16 * block + j;
        masks.bytes[block][component][j] = static_cast<uint8_t>(i % 3 == component ? i / 3 : 0x80);
      }
    }
  }
  return masks;
}

constexpr InterleaveMasks kInterleave = MakeInterleaveMasks();

__attribute__((target("ssse3"))) inline __m128i Mask128(int block, int component) {
  return _mm_loadu_si128(
      reinterpret_cast<const __m128i*>(kInterleave.bytes[block][component].data()));
}

__attribute__((target("avx2"))) inline __m256i Mask256(int block, int component) {
  return _mm256_broadcastsi128_si256(Mask128(block, component));
}

// Chroma terms of 8 (SSSE3) or 16 (AVX2) chroma samples, each duplicated for its two pixels:
// `low` serves the pixels that _mm*_unpacklo_epi8 of the luma gives, `high` the others.
struct Chroma128 {
  __m128i blue_low, blue_high, green_low, green_high, red_low, red_high;
};

__attribute__((target("ssse3"))) inline Chroma128 LoadChroma128(const uint8_t* u,
                                                                const uint8_t* v) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i cb = _mm_sub_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)), zero), bias);
  const __m128i cr = _mm_sub_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)), zero), bias);
  const __m128i blue = _mm_mullo_epi16(cb, _mm_set1_epi16(kBlueFromU));
  const __m128i green = _mm_add_epi16(_mm_mullo_epi16(cb, _mm_set1_epi16(kGreenFromU)),
                                      _mm_mullo_epi16(cr, _mm_set1_epi16(kGreenFromV)));
  const __m128i red = _mm_mullo_epi16(cr, _mm_set1_epi16(kRedFromV));
  return {_mm_unpacklo_epi16(blue, blue),   _mm_unpackhi_epi16(blue, blue),
          _mm_unpacklo_epi16(green, green), _mm_unpackhi_epi16(green, green),
          _mm_unpacklo_epi16(red, red),     _mm_unpackhi_epi16(red, red)};
}

__attribute__((target("ssse3"))) inline void StoreBgr16(const uint8_t* luma, const Chroma128& c,
                                                        uint8_t* dst) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i offset = _mm_set1_epi16(16);
  const __m128i scale = _mm_set1_epi16(kLumaScale);
  const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma));
  const __m128i y_low =
      _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(samples, zero), offset), scale);
  const __m128i y_high =
      _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(samples, zero), offset), scale);
  const __m128i blue =
      _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(y_low, c.blue_low), kCoefficientShift),
                       _mm_srai_epi16(_mm_adds_epi16(y_high, c.blue_high), kCoefficientShift));
  const __m128i green =
      _mm_packus_epi16(_mm_srai_epi16(_mm_subs_epi16(y_low, c.green_low), kCoefficientShift),
                       _mm_srai_epi16(_mm_subs_epi16(y_high, c.green_high), kCoefficientShift));
  const __m128i red =
      _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(y_low, c.red_low), kCoefficientShift),
                       _mm_srai_epi16(_mm_adds_epi16(y_high, c.red_high), kCoefficientShift));
  for (int block = 0; block < 3; ++block) {
    const __m128i out = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(blue, Mask128(block, 0)),
                                                  _mm_shuffle_epi8(green, Mask128(block, 1))),
                                     _mm_shuffle_epi8(red, Mask128(block, 2)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * block), out);
  }
}

__attribute__((target("ssse3"))) void I420RowPairToBgrSsse3(const uint8_t* y0, const uint8_t* y1,
                                                            const uint8_t* u, const uint8_t* v,
                                                            uint8_t* dst0, uint8_t* dst1,
                                                            int32_t width) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const Chroma128 chroma = LoadChroma128(u + x / 2, v + x / 2);
    StoreBgr16(y0 + x, chroma, dst0 + 3 * x);
    if (y1 != nullptr) StoreBgr16(y1 + x, chroma, dst1 + 3 * x);
  }
  if (x < width) {
    I420RowPairToBgrPlain(y0 + x, y1 != nullptr ? y1 + x : nullptr, u + x / 2, v + x / 2,
                          dst0 + 3 * x, dst1 != nullptr ? dst1 + 3 * x : nullptr, width - x);
  }
}

struct Chroma256 {
  __m256i blue_low, blue_high, green_low, green_high, red_low, red_high;
};

__attribute__((target("avx2"))) inline Chroma256 LoadChroma256(const uint8_t* u, const uint8_t* v) {
  // Lane 0 holds chroma samples 0..7 (pixels 0..15), lane 1 samples 8..15 (pixels 16..31),
  // matching the in-lane unpacking of the 32 luma samples.
  const __m256i bias = _mm256_set1_epi16(128);
  const __m256i cb = _mm256_sub_epi16(
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u))), bias);
  const __m256i cr = _mm256_sub_epi16(
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v))), bias);
  const __m256i blue = _mm256_mullo_epi16(cb, _mm256_set1_epi16(kBlueFromU));
  const __m256i green = _mm256_add_epi16(_mm256_mullo_epi16(cb, _mm256_set1_epi16(kGreenFromU)),
                                         _mm256_mullo_epi16(cr, _mm256_set1_epi16(kGreenFromV)));
  const __m256i red = _mm256_mullo_epi16(cr, _mm256_set1_epi16(kRedFromV));
  return {_mm256_unpacklo_epi16(blue, blue),   _mm256_unpackhi_epi16(blue, blue),
          _mm256_unpacklo_epi16(green, green), _mm256_unpackhi_epi16(green, green),
          _mm256_unpacklo_epi16(red, red),     _mm256_unpackhi_epi16(red, red)};
}

__attribute__((target("avx2"))) inline void StoreBgr32(const uint8_t* luma, const Chroma256& c,
                                                       uint8_t* dst) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i offset = _mm256_set1_epi16(16);
  const __m256i scale = _mm256_set1_epi16(kLumaScale);
  const __m256i samples = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma));
  const __m256i y_low =
      _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(samples, zero), offset), scale);
  const __m256i y_high =
      _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(samples, zero), offset), scale);
  const __m256i blue = _mm256_packus_epi16(
      _mm256_srai_epi16(_mm256_adds_epi16(y_low, c.blue_low), kCoefficientShift),
      _mm256_srai_epi16(_mm256_adds_epi16(y_high, c.blue_high), kCoefficientShift));
  const __m256i green = _mm256_packus_epi16(
      _mm256_srai_epi16(_mm256_subs_epi16(y_low, c.green_low), kCoefficientShift),
      _mm256_srai_epi16(_mm256_subs_epi16(y_high, c.green_high), kCoefficientShift));
  const __m256i red = _mm256_packus_epi16(
      _mm256_srai_epi16(_mm256_adds_epi16(y_low, c.red_low), kCoefficientShift),
      _mm256_srai_epi16(_mm256_adds_epi16(y_high, c.red_high), kCoefficientShift));
  __m256i block[3];
  for (int b = 0; b < 3; ++b) {
    block[b] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(blue, Mask256(b, 0)),
                                               _mm256_shuffle_epi8(green, Mask256(b, 1))),
                               _mm256_shuffle_epi8(red, Mask256(b, 2)));
  }
  // Lane 0 of each block holds bytes 16b.. of pixels 0..15, lane 1 the same of pixels 16..31.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                      _mm256_permute2x128_si256(block[0], block[1], 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32),
                      _mm256_permute2x128_si256(block[2], block[0], 0x30));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 64),
                      _mm256_permute2x128_si256(block[1], block[2], 0x31));
}

__attribute__((target("avx2"))) void I420RowPairToBgrAvx2(const uint8_t* y0, const uint8_t* y1,
                                                          const uint8_t* u, const uint8_t* v,
                                                          uint8_t* dst0, uint8_t* dst1,
                                                          int32_t width) {
  int32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    const Chroma256 chroma = LoadChroma256(u + x / 2, v + x / 2);
    StoreBgr32(y0 + x, chroma, dst0 + 3 * x);
    if (y1 != nullptr) StoreBgr32(y1 + x, chroma, dst1 + 3 * x);
  }
  if (x < width) {
    I420RowPairToBgrSsse3(y0 + x, y1 != nullptr ? y1 + x : nullptr, u + x / 2, v + x / 2,
                          dst0 + 3 * x, dst1 != nullptr ? dst1 + 3 * x : nullptr, width - x);
  }
}

__attribute__((target("sse2"))) void I420RowToYuy2Sse2(const uint8_t* y, const uint8_t* u,
                                                       const uint8_t* v, uint8_t* dst,
                                                       int32_t width) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
    const __m128i chroma =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2)),
                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x), _mm_unpacklo_epi8(luma, chroma));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x + 16), _mm_unpackhi_epi8(luma, chroma));
  }
  if (x < width) I420RowToYuy2Plain(y + x, u + x / 2, v + x / 2, dst + 2 * x, width - x);
}

}  // namespace

const ConverterKernels kSsse3Kernels = {
    .name = "ssse3",
    .i420_row_pair_to_bgr = I420RowPairToBgrSsse3,
    .i420_row_to_yuy2 = I420RowToYuy2Sse2,
};

const ConverterKernels kAvx2Kernels = {
    .name = "avx2",
    .i420_row_pair_to_bgr = I420RowPairToBgrAvx2,
    .i420_row_to_yuy2 = I420RowToYuy2Sse2,
};

}  // namespace convert_internal
