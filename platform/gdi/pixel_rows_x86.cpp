// Vector versions of the upload rows: SSSE3 (4 pixels a step) and AVX2 (8 pixels a step); YUY2
// rows 8 (SSSE3) or 16 (AVX2) pixels a step.
// Each function carries its own target attribute, so the file builds without -m flags and the
// table only hands out what the processor supports. Loads and stores are unaligned: rows may
// start anywhere. A 24-bit step reads 4 bytes past the 12 (SSSE3) or 24 (AVX2) it converts, so
// the vector loop stops while that many bytes of the row are left, and the plain kernel does
// the rest: nothing past 3 x count bytes is ever read.

#include <immintrin.h>

#include "platform/gdi/internal/pixel_rows.h"

namespace platform::internal {
namespace {

// Pixel i of a 16-byte block of 24-bit pixels to the 32-bit lane i, its high byte zeroed
// (0x80 makes pshufb write 0).
#define PLATFORM_BGR24_LANES 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128

__attribute__((target("ssse3"))) void Bgr24ToPixelsSsse3(const uint8_t* source,
                                                         uint32_t* destination, size_t count) {
  const __m128i lanes = _mm_setr_epi8(PLATFORM_BGR24_LANES);
  size_t i = 0;
  // 16 bytes are read for 4 pixels (12 bytes).
  for (; i + 6 <= count; i += 4) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 3 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_shuffle_epi8(block, lanes));
  }
  Bgr24ToPixelsPlain(source + 3 * i, destination + i, count - i);
}

__attribute__((target("avx2"))) void Bgr24ToPixelsAvx2(const uint8_t* source, uint32_t* destination,
                                                       size_t count) {
  const __m256i lanes = _mm256_setr_epi8(PLATFORM_BGR24_LANES, PLATFORM_BGR24_LANES);
  size_t i = 0;
  // 28 bytes are read for 8 pixels (24 bytes): pixels 0-3 from the first 16, 4-7 from the 16
  // that start 12 bytes on.
  for (; i + 10 <= count; i += 8) {
    const uint8_t* at = source + 3 * i;
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 12));
    const __m256i block = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i),
                        _mm256_shuffle_epi8(block, lanes));
  }
  Bgr24ToPixelsPlain(source + 3 * i, destination + i, count - i);
}

#undef PLATFORM_BGR24_LANES

__attribute__((target("ssse3"))) void Bgrx32ToPixelsSsse3(const uint8_t* source,
                                                          uint32_t* destination, size_t count) {
  const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_and_si128(block, mask));
  }
  Bgrx32ToPixelsPlain(source + 4 * i, destination + i, count - i);
}

__attribute__((target("avx2"))) void Bgrx32ToPixelsAvx2(const uint8_t* source,
                                                        uint32_t* destination, size_t count) {
  const __m256i mask = _mm256_set1_epi32(0x00FFFFFF);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), _mm256_and_si256(block, mask));
  }
  Bgrx32ToPixelsPlain(source + 4 * i, destination + i, count - i);
}

// The YUY2 equations in 16-bit lanes: every term fits, and only y + 129 u can pass 32767, where
// the saturated sum still shifts to more than 255 and clamps to 255 as the exact one does; so
// the results are the plain kernel's exactly. A vector of Y0 U Y1 V pairs gives B G R 0 bytes
// per pixel, in pixel order within each 128-bit half: its first half's pixels in `low`, its
// second half's in `high`.
__attribute__((target("ssse3"))) inline void Yuy2Lanes(__m128i pixels, __m128i* low,
                                                       __m128i* high) {
  const __m128i luma = _mm_and_si128(pixels, _mm_set1_epi16(0x00FF));
  const __m128i chroma = _mm_srli_epi16(pixels, 8);  // U0 V0 U1 V1 U2 V2 U3 V3
  const __m128i half = _mm_set1_epi16(128);
  const __m128i u =
      _mm_sub_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, _MM_SHUFFLE(2, 2, 0, 0)),
                                        _MM_SHUFFLE(2, 2, 0, 0)),
                    half);
  const __m128i v =
      _mm_sub_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, _MM_SHUFFLE(3, 3, 1, 1)),
                                        _MM_SHUFFLE(3, 3, 1, 1)),
                    half);
  const __m128i y = _mm_mullo_epi16(_mm_sub_epi16(luma, _mm_set1_epi16(16)), _mm_set1_epi16(74));
  const __m128i blue =
      _mm_srai_epi16(_mm_adds_epi16(y, _mm_mullo_epi16(u, _mm_set1_epi16(129))), 6);
  const __m128i green =
      _mm_srai_epi16(_mm_sub_epi16(y, _mm_add_epi16(_mm_mullo_epi16(u, _mm_set1_epi16(25)),
                                                    _mm_mullo_epi16(v, _mm_set1_epi16(52)))),
                     6);
  const __m128i red = _mm_srai_epi16(_mm_add_epi16(y, _mm_mullo_epi16(v, _mm_set1_epi16(102))), 6);
  const __m128i blue_green =
      _mm_unpacklo_epi8(_mm_packus_epi16(blue, blue), _mm_packus_epi16(green, green));
  const __m128i red_zero = _mm_unpacklo_epi8(_mm_packus_epi16(red, red), _mm_setzero_si128());
  *low = _mm_unpacklo_epi16(blue_green, red_zero);
  *high = _mm_unpackhi_epi16(blue_green, red_zero);
}

__attribute__((target("avx2"))) inline void Yuy2Lanes(__m256i pixels, __m256i* low, __m256i* high) {
  const __m256i luma = _mm256_and_si256(pixels, _mm256_set1_epi16(0x00FF));
  const __m256i chroma = _mm256_srli_epi16(pixels, 8);
  const __m256i half = _mm256_set1_epi16(128);
  const __m256i u = _mm256_sub_epi16(
      _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(chroma, _MM_SHUFFLE(2, 2, 0, 0)),
                             _MM_SHUFFLE(2, 2, 0, 0)),
      half);
  const __m256i v = _mm256_sub_epi16(
      _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(chroma, _MM_SHUFFLE(3, 3, 1, 1)),
                             _MM_SHUFFLE(3, 3, 1, 1)),
      half);
  const __m256i y =
      _mm256_mullo_epi16(_mm256_sub_epi16(luma, _mm256_set1_epi16(16)), _mm256_set1_epi16(74));
  const __m256i blue =
      _mm256_srai_epi16(_mm256_adds_epi16(y, _mm256_mullo_epi16(u, _mm256_set1_epi16(129))), 6);
  const __m256i green = _mm256_srai_epi16(
      _mm256_sub_epi16(y, _mm256_add_epi16(_mm256_mullo_epi16(u, _mm256_set1_epi16(25)),
                                           _mm256_mullo_epi16(v, _mm256_set1_epi16(52)))),
      6);
  const __m256i red =
      _mm256_srai_epi16(_mm256_add_epi16(y, _mm256_mullo_epi16(v, _mm256_set1_epi16(102))), 6);
  const __m256i blue_green =
      _mm256_unpacklo_epi8(_mm256_packus_epi16(blue, blue), _mm256_packus_epi16(green, green));
  const __m256i red_zero =
      _mm256_unpacklo_epi8(_mm256_packus_epi16(red, red), _mm256_setzero_si256());
  *low = _mm256_unpacklo_epi16(blue_green, red_zero);
  *high = _mm256_unpackhi_epi16(blue_green, red_zero);
}

__attribute__((target("ssse3"))) void Yuy2ToPixelsSsse3(const uint8_t* source,
                                                        uint32_t* destination, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128i low;
    __m128i high;
    Yuy2Lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i)), &low, &high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i + 4), high);
  }
  Yuy2ToPixelsPlain(source + 2 * i, destination + i, count - i);
}

__attribute__((target("avx2"))) void Yuy2ToPixelsAvx2(const uint8_t* source, uint32_t* destination,
                                                      size_t count) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m256i low;
    __m256i high;
    Yuy2Lanes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 2 * i)), &low, &high);
    // Each 128-bit half converted 8 pixels of its own: pixels 0-3 and 8-11 are in `low`, 4-7
    // and 12-15 in `high`.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i),
                        _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i + 8),
                        _mm256_permute2x128_si256(low, high, 0x31));
  }
  Yuy2ToPixelsPlain(source + 2 * i, destination + i, count - i);
}

}  // namespace

const PixelRowKernels kSsse3PixelRows = {
    .name = "ssse3",
    .bgr24_to_pixels = Bgr24ToPixelsSsse3,
    .bgrx32_to_pixels = Bgrx32ToPixelsSsse3,
    .yuy2_to_pixels = Yuy2ToPixelsSsse3,
};

const PixelRowKernels kAvx2PixelRows = {
    .name = "avx2",
    .bgr24_to_pixels = Bgr24ToPixelsAvx2,
    .bgrx32_to_pixels = Bgrx32ToPixelsAvx2,
    .yuy2_to_pixels = Yuy2ToPixelsAvx2,
};

}  // namespace platform::internal
