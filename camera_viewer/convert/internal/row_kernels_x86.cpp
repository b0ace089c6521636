// Vector versions of the row kernels: SSSE3 (16 pixels a step) and AVX2 (32 pixels a step).
// Each function carries its own target attribute, so the file builds without -m flags and the
// table only hands out what the processor supports. Every load and store is unaligned: rows of
// the pictures this converts may start anywhere.
//
// The two pixels of a pair share their chroma, so the kernels compute even and odd pixels
// apart: pmaddubsw with weights (74, 0) and (0, 74) gives 74 Y of the even and of the odd
// pixels as 16-bit lanes, one lane per chroma sample, and no chroma lane is ever duplicated.
// The -74 x 16 of the luma term is folded into the chroma terms:
//   B = (74 Y + (129 u - 1184)) >> 6, G = (74 Y - (25 u + 52 v + 1184)) >> 6,
//   R = (74 Y + (102 v - 1184)) >> 6.
// With saturating 16-bit adds these give the plain kernels' bytes exactly: 74 Y <= 18870, the
// chroma terms lie in -17696..15199, and only the blue sum can pass 32767, where it clamps to
// 255 either way.

#include <immintrin.h>

#include <array>
#include <cstdint>

#include "camera_viewer/convert/internal/row_kernels.h"

namespace convert_internal {
namespace {

constexpr int16_t kLumaOffsetTerm = kLumaScale * 16;  // 1184

// Each 16-byte component vector holds pixels 0, 2, ..., 14 in bytes 0..7 and pixels 1, 3, ...,
// 15 in bytes 8..15. These byte shuffles interleave 16 blue, 16 green and 16 red bytes into 48
// bytes B G R B G R... in pixel order: output block k (bytes 16k..16k+15) takes, for component
// c, the byte of pixel i / 3 wherever i % 3 == c (i = 16k + j); other positions are 0x80,
// which pshufb turns to 0.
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
        const int pixel = i / 3;
        const int byte = pixel % 2 == 0 ? pixel / 2 : 8 + pixel / 2;
        masks.bytes[block][component][j] = static_cast<uint8_t>(i % 3 == component ? byte : 0x80);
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

// The chroma terms of 8 (SSSE3) or 16 (AVX2) chroma samples, one 16-bit lane each.
struct Chroma128 {
  __m128i blue, green, red;
};

__attribute__((target("ssse3"))) inline Chroma128 ChromaTerms128(__m128i cb, __m128i cr) {
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i offset = _mm_set1_epi16(kLumaOffsetTerm);
  const __m128i u = _mm_sub_epi16(cb, bias);
  const __m128i v = _mm_sub_epi16(cr, bias);
  return {_mm_sub_epi16(_mm_mullo_epi16(u, _mm_set1_epi16(kBlueFromU)), offset),
          _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(u, _mm_set1_epi16(kGreenFromU)),
                                      _mm_mullo_epi16(v, _mm_set1_epi16(kGreenFromV))),
                        offset),
          _mm_sub_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(kRedFromV)), offset)};
}

// Shifts the even and odd sums down and packs them, clamped, into one component vector.
__attribute__((target("ssse3"))) inline __m128i PackComponent128(__m128i even_sum,
                                                                 __m128i odd_sum) {
  return _mm_packus_epi16(_mm_srai_epi16(even_sum, kCoefficientShift),
                          _mm_srai_epi16(odd_sum, kCoefficientShift));
}

__attribute__((target("ssse3"))) inline void StoreBgr16(const uint8_t* luma, const Chroma128& c,
                                                        uint8_t* dst) {
  const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma));
  const __m128i even = _mm_maddubs_epi16(samples, _mm_set1_epi16(kLumaScale));
  const __m128i odd = _mm_maddubs_epi16(samples, _mm_set1_epi16(kLumaScale << 8));
  const __m128i blue = PackComponent128(_mm_adds_epi16(even, c.blue), _mm_adds_epi16(odd, c.blue));
  const __m128i green =
      PackComponent128(_mm_subs_epi16(even, c.green), _mm_subs_epi16(odd, c.green));
  const __m128i red = PackComponent128(_mm_adds_epi16(even, c.red), _mm_adds_epi16(odd, c.red));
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
  const __m128i zero = _mm_setzero_si128();
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const Chroma128 chroma = ChromaTerms128(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2)), zero),
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2)), zero));
    StoreBgr16(y0 + x, chroma, dst0 + 3 * x);
    if (y1 != nullptr) StoreBgr16(y1 + x, chroma, dst1 + 3 * x);
  }
  if (x < width) {
    I420RowPairToBgrPlain(y0 + x, y1 != nullptr ? y1 + x : nullptr, u + x / 2, v + x / 2,
                          dst0 + 3 * x, dst1 != nullptr ? dst1 + 3 * x : nullptr, width - x);
  }
}

struct Chroma256 {
  __m256i blue, green, red;
};

// Lane 0 holds chroma samples 0..7 (pixels 0..15), lane 1 samples 8..15 (pixels 16..31),
// matching pmaddubsw over the 32 luma samples, which works within each 128-bit lane.
__attribute__((target("avx2"))) inline Chroma256 ChromaTerms256(const uint8_t* u,
                                                                const uint8_t* v) {
  const __m256i bias = _mm256_set1_epi16(128);
  const __m256i offset = _mm256_set1_epi16(kLumaOffsetTerm);
  const __m256i cb = _mm256_sub_epi16(
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u))), bias);
  const __m256i cr = _mm256_sub_epi16(
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v))), bias);
  return {_mm256_sub_epi16(_mm256_mullo_epi16(cb, _mm256_set1_epi16(kBlueFromU)), offset),
          _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(cb, _mm256_set1_epi16(kGreenFromU)),
                                            _mm256_mullo_epi16(cr, _mm256_set1_epi16(kGreenFromV))),
                           offset),
          _mm256_sub_epi16(_mm256_mullo_epi16(cr, _mm256_set1_epi16(kRedFromV)), offset)};
}

__attribute__((target("avx2"))) inline __m256i PackComponent256(__m256i even_sum, __m256i odd_sum) {
  return _mm256_packus_epi16(_mm256_srai_epi16(even_sum, kCoefficientShift),
                             _mm256_srai_epi16(odd_sum, kCoefficientShift));
}

__attribute__((target("avx2"))) inline void StoreBgr32(const uint8_t* luma, const Chroma256& c,
                                                       uint8_t* dst) {
  const __m256i samples = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma));
  const __m256i even = _mm256_maddubs_epi16(samples, _mm256_set1_epi16(kLumaScale));
  const __m256i odd = _mm256_maddubs_epi16(samples, _mm256_set1_epi16(kLumaScale << 8));
  const __m256i blue =
      PackComponent256(_mm256_adds_epi16(even, c.blue), _mm256_adds_epi16(odd, c.blue));
  const __m256i green =
      PackComponent256(_mm256_subs_epi16(even, c.green), _mm256_subs_epi16(odd, c.green));
  const __m256i red =
      PackComponent256(_mm256_adds_epi16(even, c.red), _mm256_adds_epi16(odd, c.red));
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
    const Chroma256 chroma = ChromaTerms256(u + x / 2, v + x / 2);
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
