// Vector versions of the decoder's kernels: SSE2 (sample stores, motion compensation) and AVX2
// (the inverse DCT). Each function carries its own target attribute, so the file builds without
// -m flags and the tables are handed out only where the processor runs them. Every kernel gives
// exactly the plain kernel's bytes; loads and stores are unaligned, and no kernel reads a
// sample the plain kernel would not read.
#include "stream_dvr_viewer/decoder/internal/dsp_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace drelin_decoder {
namespace {

#define DRELIN_SSE2 __attribute__((target("sse2")))
#define DRELIN_AVX2 __attribute__((target("avx2")))

// ---- Sample stores ----

// packus clamps 16-bit lanes to 0..255, which is the plain kernels' clamp.
DRELIN_SSE2 void PutBlockSse2(const int16_t* block, uint8_t* destination, int32_t pitch) {
  const auto* in = reinterpret_cast<const __m128i*>(block);
  for (int y = 0; y < 8; y += 2) {
    const __m128i both = _mm_packus_epi16(_mm_loadu_si128(in + y), _mm_loadu_si128(in + y + 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), both);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + pitch), _mm_srli_si128(both, 8));
    destination += 2 * pitch;
  }
}

// The saturating add can only change a sum beyond the 16-bit range, which clamps to 0 or 255
// either way.
DRELIN_SSE2 void AddBlockSse2(const int16_t* block, uint8_t* destination, int32_t pitch) {
  const auto* in = reinterpret_cast<const __m128i*>(block);
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < 8; y += 2) {
    uint8_t* second = destination + pitch;
    const __m128i a =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(destination)), zero);
    const __m128i b =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(second)), zero);
    const __m128i both = _mm_packus_epi16(_mm_adds_epi16(a, _mm_loadu_si128(in + y)),
                                          _mm_adds_epi16(b, _mm_loadu_si128(in + y + 1)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), both);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(second), _mm_srli_si128(both, 8));
    destination += 2 * pitch;
  }
}

// ---- Motion compensation (ISO/IEC 14496-2, 7.6.2) ----

// Rows of 16 or 8 samples: a full vector or the low half.
template <int kWidth>
DRELIN_SSE2 inline __m128i LoadRow(const uint8_t* p) {
  if constexpr (kWidth == 16) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  }
}

template <int kWidth>
DRELIN_SSE2 inline void StoreRow(uint8_t* p, __m128i value) {
  if constexpr (kWidth == 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), value);
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), value);
  }
}

// (a + b + 1 - rounding) >> 1: pavgb rounds up; rounding down takes off the odd sums' half.
DRELIN_SSE2 inline __m128i HalfAverage(__m128i a, __m128i b, __m128i rounding_mask) {
  const __m128i up = _mm_avg_epu8(a, b);
  return _mm_sub_epi8(up, _mm_and_si128(_mm_xor_si128(a, b), rounding_mask));
}

// (a + b + c + d + 2 - rounding) >> 2 in 16-bit lanes.
DRELIN_SSE2 inline __m128i QuarterSum(__m128i a, __m128i b, __m128i c, __m128i d, __m128i offset) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low =
      _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                    _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
  const __m128i high =
      _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                    _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
  return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(low, offset), 2),
                          _mm_srli_epi16(_mm_add_epi16(high, offset), 2));
}

template <int kWidth, int kHalfX, int kHalfY, bool kAverage>
DRELIN_SSE2 void PredictRows(uint8_t* destination, int32_t destination_pitch, const uint8_t* source,
                             int32_t source_pitch, int32_t height, int32_t rounding) {
  const __m128i rounding_mask = _mm_set1_epi8(static_cast<char>(rounding));
  const __m128i offset = _mm_set1_epi16(static_cast<int16_t>(2 - rounding));
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* a = source + y * source_pitch;
    __m128i value;
    if constexpr (kHalfX == 0 && kHalfY == 0) {
      value = LoadRow<kWidth>(a);
    } else if constexpr (kHalfY == 0) {
      value = HalfAverage(LoadRow<kWidth>(a), LoadRow<kWidth>(a + 1), rounding_mask);
    } else if constexpr (kHalfX == 0) {
      value = HalfAverage(LoadRow<kWidth>(a), LoadRow<kWidth>(a + source_pitch), rounding_mask);
    } else {
      const uint8_t* b = a + source_pitch;
      value = QuarterSum(LoadRow<kWidth>(a), LoadRow<kWidth>(a + 1), LoadRow<kWidth>(b),
                         LoadRow<kWidth>(b + 1), offset);
    }
    uint8_t* d = destination + y * destination_pitch;
    if constexpr (kAverage) value = _mm_avg_epu8(LoadRow<kWidth>(d), value);
    StoreRow<kWidth>(d, value);
  }
}

template <int kWidth, bool kAverage>
DRELIN_SSE2 void PredictWidth(uint8_t* destination, int32_t destination_pitch,
                              const uint8_t* source, int32_t source_pitch, int32_t height,
                              int32_t half_x, int32_t half_y, int32_t rounding) {
  switch (half_x << 1 | half_y) {
    case 0:
      PredictRows<kWidth, 0, 0, kAverage>(destination, destination_pitch, source, source_pitch,
                                          height, rounding);
      break;
    case 1:
      PredictRows<kWidth, 0, 1, kAverage>(destination, destination_pitch, source, source_pitch,
                                          height, rounding);
      break;
    case 2:
      PredictRows<kWidth, 1, 0, kAverage>(destination, destination_pitch, source, source_pitch,
                                          height, rounding);
      break;
    default:
      PredictRows<kWidth, 1, 1, kAverage>(destination, destination_pitch, source, source_pitch,
                                          height, rounding);
      break;
  }
}

// Areas 16 or 8 samples wide (macroblocks and blocks) take the vector path; others, and a
// rounding value other than 0 or 1, the plain one.
template <bool kAverage>
DRELIN_SSE2 void PredictSse2(uint8_t* destination, int32_t destination_pitch, const uint8_t* source,
                             int32_t source_pitch, int32_t width, int32_t height, int32_t half_x,
                             int32_t half_y, int32_t rounding) {
  if ((rounding & ~1) == 0 && (half_x & ~1) == 0 && (half_y & ~1) == 0) {
    if (width == 16) {
      PredictWidth<16, kAverage>(destination, destination_pitch, source, source_pitch, height,
                                 half_x, half_y, rounding);
      return;
    }
    if (width == 8) {
      PredictWidth<8, kAverage>(destination, destination_pitch, source, source_pitch, height,
                                half_x, half_y, rounding);
      return;
    }
  }
  (kAverage ? PlainPredictAverage : PlainPredict)(destination, destination_pitch, source,
                                                  source_pitch, width, height, half_x, half_y,
                                                  rounding);
}

// ---- Inverse DCT ----

// The matrix's constants as 16-bit pairs for pmaddwd. Row pass: lane x of pair p holds
// (m[x][2p], m[x][2p + 1]), so madd with the row's samples (2p, 2p + 1) repeated in every lane
// gives two terms of f(x). Column pass: 32-bit constants m[y][u] repeated in every lane.
struct IdctVectorConstants {
  alignas(32) int16_t row_pairs[4][16];  // [pair p][2 * x + (0: u = 2p, 1: u = 2p + 1)]
  alignas(32) int32_t column[8][8][8];   // [y][u][lane]
};

const IdctVectorConstants& VectorConstants() {
  static const IdctVectorConstants constants = [] {
    const IdctMatrix& t = GetIdctMatrix();
    IdctVectorConstants k{};
    for (int p = 0; p < 4; ++p) {
      for (int x = 0; x < 8; ++x) {
        k.row_pairs[p][2 * x] = static_cast<int16_t>(t.m[x][2 * p]);
        k.row_pairs[p][2 * x + 1] = static_cast<int16_t>(t.m[x][2 * p + 1]);
      }
    }
    for (int y = 0; y < 8; ++y) {
      for (int u = 0; u < 8; ++u) {
        for (int lane = 0; lane < 8; ++lane) k.column[y][u][lane] = t.m[y][u];
      }
    }
    return k;
  }();
  return constants;
}

DRELIN_AVX2 inline __m256i ColumnConstant(const IdctVectorConstants& k, int y, int u) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(k.column[y][u]));
}

// Row pass: each 16-bit row becomes eight 32-bit sums (lanes x) through pmaddwd, which adds
// the exact products in 32 bits as the plain pass does; the rows come out as the lanes of the
// column pass, so no transposition is needed. Column pass: 32-bit products of the same
// constants, four even and four odd terms per line, f(y) and f(7 - y) from their sum and
// difference.
DRELIN_AVX2 void IdctAvx2(int16_t* block) {
  const IdctVectorConstants& k = VectorConstants();
  // A block with only its DC coefficient (common among inter blocks) gives one value: the row
  // pass leaves rows 1 to 7 zero, and m[y][0] is the same for every y.
  auto* lines = reinterpret_cast<__m256i*>(block);
  const __m256i kNotDc =
      _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i ac = _mm256_or_si256(
      _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(lines), kNotDc),
                      _mm256_loadu_si256(lines + 1)),
      _mm256_or_si256(_mm256_loadu_si256(lines + 2), _mm256_loadu_si256(lines + 3)));
  if (_mm256_testz_si256(ac, ac) != 0) {
    const int32_t m = GetIdctMatrix().m[0][0];
    const int32_t row = (block[0] * m + kIdctRowRounding) >> kIdctRowShift;
    const __m256i value = _mm256_set1_epi16(
        static_cast<int16_t>((row * m + kIdctColumnRounding) >> kIdctColumnShift));
    for (int i = 0; i < 4; ++i) _mm256_storeu_si256(lines + i, value);
    return;
  }
  const __m256i pair0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(k.row_pairs[0]));
  const __m256i pair1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(k.row_pairs[1]));
  const __m256i pair2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(k.row_pairs[2]));
  const __m256i pair3 = _mm256_load_si256(reinterpret_cast<const __m256i*>(k.row_pairs[3]));
  const __m256i row_rounding = _mm256_set1_epi32(kIdctRowRounding);
  __m256i rows[8];
  for (int r = 0; r < 8; ++r) {
    const __m256i in = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r)));
    const __m256i sum = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi32(in, 0x00), pair0),
                         _mm256_madd_epi16(_mm256_shuffle_epi32(in, 0x55), pair1)),
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi32(in, 0xAA), pair2),
                         _mm256_madd_epi16(_mm256_shuffle_epi32(in, 0xFF), pair3)));
    rows[r] = _mm256_srai_epi32(_mm256_add_epi32(sum, row_rounding), kIdctRowShift);
  }
  const __m256i column_rounding = _mm256_set1_epi32(kIdctColumnRounding);
  __m256i out[8];
  for (int y = 0; y < 4; ++y) {
    const __m256i even =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(ColumnConstant(k, y, 0), rows[0]),
                                          _mm256_mullo_epi32(ColumnConstant(k, y, 2), rows[2])),
                         _mm256_add_epi32(_mm256_mullo_epi32(ColumnConstant(k, y, 4), rows[4]),
                                          _mm256_mullo_epi32(ColumnConstant(k, y, 6), rows[6])));
    const __m256i odd =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(ColumnConstant(k, y, 1), rows[1]),
                                          _mm256_mullo_epi32(ColumnConstant(k, y, 3), rows[3])),
                         _mm256_add_epi32(_mm256_mullo_epi32(ColumnConstant(k, y, 5), rows[5]),
                                          _mm256_mullo_epi32(ColumnConstant(k, y, 7), rows[7])));
    const __m256i rounded = _mm256_add_epi32(even, column_rounding);
    out[y] = _mm256_srai_epi32(_mm256_add_epi32(rounded, odd), kIdctColumnShift);
    out[7 - y] = _mm256_srai_epi32(_mm256_sub_epi32(rounded, odd), kIdctColumnShift);
  }
  // The samples fit 16 bits, so the saturating pack keeps them; it interleaves the two lines
  // by 128-bit halves, which the permutation undoes.
  for (int y = 0; y < 8; y += 2) {
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(out[y], out[y + 1]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 8 * y), packed);
  }
}

// The AVX2 table keeps the SSE2 kernels where 256-bit lanes would not pay (8- and 16-sample
// rows).
constexpr DecoderKernels kSse2Kernels = {
    "sse2", nullptr, PutBlockSse2, AddBlockSse2, PredictSse2<false>, PredictSse2<true>,
};

}  // namespace

const DecoderKernels* Sse2DecoderKernels() {
  static const DecoderKernels table = [] {
    DecoderKernels k = kSse2Kernels;
    k.idct = PlainIdct;
    return k;
  }();
  return __builtin_cpu_supports("sse2") ? &table : nullptr;
}

const DecoderKernels* Avx2DecoderKernels() {
  static const DecoderKernels table = [] {
    DecoderKernels k = kSse2Kernels;
    k.name = "avx2";
    k.idct = IdctAvx2;
    return k;
  }();
  return __builtin_cpu_supports("avx2") ? &table : nullptr;
}

}  // namespace drelin_decoder

#else  // not x86

namespace drelin_decoder {

const DecoderKernels* Sse2DecoderKernels() { return nullptr; }
const DecoderKernels* Avx2DecoderKernels() { return nullptr; }

}  // namespace drelin_decoder

#endif
