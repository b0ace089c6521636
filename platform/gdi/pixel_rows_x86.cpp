// Vector versions of the upload rows: SSSE3 (4 pixels a step) and AVX2 (8 pixels a step).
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

}  // namespace

const PixelRowKernels kSsse3PixelRows = {
    .name = "ssse3",
    .bgr24_to_pixels = Bgr24ToPixelsSsse3,
    .bgrx32_to_pixels = Bgrx32ToPixelsSsse3,
};

const PixelRowKernels kAvx2PixelRows = {
    .name = "avx2",
    .bgr24_to_pixels = Bgr24ToPixelsAvx2,
    .bgrx32_to_pixels = Bgrx32ToPixelsAvx2,
};

}  // namespace platform::internal
