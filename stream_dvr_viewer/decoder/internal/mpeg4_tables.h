#pragma once

#include <cstdint>

// Constant tables of ISO/IEC 14496-2 (MPEG-4 Visual) that the decoder builds its lookup tables
// from. Each code is given as its value and length in bits, most significant bit first.

namespace drelin_decoder {

struct VlcCode {
  uint16_t code;
  uint8_t length;
  int16_t value;  // what the code stands for; the meaning depends on the table
};

// Annex B, Table B-6: mcbpc of I-VOPs. value = mb_type * 4 + cbpc; -1 is stuffing.
inline constexpr int kMcbpcIntraCount = 9;
extern const VlcCode kMcbpcIntra[kMcbpcIntraCount];

// Annex B, Table B-7: mcbpc of P-VOPs. value = mb_type * 4 + cbpc (mb_type 0 inter, 1 inter+q,
// 2 inter4v, 3 intra, 4 intra+q); -1 is stuffing.
inline constexpr int kMcbpcInterCount = 21;
extern const VlcCode kMcbpcInter[kMcbpcInterCount];

// Annex B, Table B-8: cbpy for intra macroblocks (Y0 in bit 3); inter macroblocks use 15 - value.
inline constexpr int kCbpyCount = 16;
extern const VlcCode kCbpy[kCbpyCount];

// Annex B, Tables B-13 and B-14: dct_dc_size of luminance and chrominance blocks.
inline constexpr int kDcSizeCount = 13;
extern const VlcCode kDcSizeLuma[kDcSizeCount];
extern const VlcCode kDcSizeChroma[kDcSizeCount];

// Annex B, Table B-12: motion_code magnitudes 0 to 32 (each non-zero one followed by its sign).
inline constexpr int kMotionCodeCount = 33;
extern const VlcCode kMotionCode[kMotionCodeCount];

// Annex B, Tables B-16 (intra) and B-17 (inter): transform coefficients. Each code is followed
// by the level's sign bit. The value packs last (bit 12), run (bits 6 to 11) and level (bits 0
// to 5); the escape code 0000 011 has the value -1.
inline constexpr int kTcoefCount = 103;
extern const VlcCode kTcoefIntra[kTcoefCount];
extern const VlcCode kTcoefInter[kTcoefCount];
inline constexpr int TcoefValue(int last, int run, int level) {
  return last << 12 | run << 6 | level;
}

// Annex B, Table B-3 (MPEG-4 B-VOPs): mb_type: 1 direct, 01 interpolate, 001 backward,
// 0001 forward.
inline constexpr int kMbTypeBCount = 4;
extern const VlcCode kMbTypeB[kMbTypeBCount];

// 7.4.4.1, Figure 7-2: the zigzag scan and the alternate horizontal and vertical scans, each
// giving the raster position (row * 8 + column) of scan position i.
extern const uint8_t kZigzagScan[64];
extern const uint8_t kAlternateHorizontalScan[64];
extern const uint8_t kAlternateVerticalScan[64];

// 6.3.3: default intra and non-intra quantisation matrices, in raster order.
extern const uint8_t kDefaultIntraMatrix[64];
extern const uint8_t kDefaultInterMatrix[64];

// 7.4.3.2, Table 7-1: the DC scaler for a quantiser of 1 to 31.
int DcScalerLuma(int quantiser);
int DcScalerChroma(int quantiser);

}  // namespace drelin_decoder
