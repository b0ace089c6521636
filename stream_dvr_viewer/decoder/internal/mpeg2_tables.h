#pragma once

#include <cstdint>

#include "stream_dvr_viewer/decoder/internal/mpeg4_tables.h"

// Constant tables of ITU-T H.262 | ISO/IEC 13818-2 (MPEG-2 video) that the picture scan builds
// its lookup tables from. Codes are given most significant bit first, as VlcCode.

namespace drelin_decoder {

// Annex B, Table B-1: macroblock_address_increment 1 to 33, and the escape (+33).
inline constexpr int16_t kMpeg2AddressEscape = 34;
inline constexpr int kMpeg2AddressCount = 34;
extern const VlcCode kMpeg2AddressIncrement[kMpeg2AddressCount];

// Annex B, Tables B-2 (I-pictures) and B-3 (P-pictures): macroblock_type as flags.
enum Mpeg2MacroblockFlags : int16_t {
  kMpeg2Quant = 1,
  kMpeg2MotionForward = 2,
  kMpeg2MotionBackward = 4,
  kMpeg2MacroblockPattern = 8,
  kMpeg2Intra = 16,
};
inline constexpr int kMpeg2TypeICount = 2;
extern const VlcCode kMpeg2TypeI[kMpeg2TypeICount];
inline constexpr int kMpeg2TypePCount = 7;
extern const VlcCode kMpeg2TypeP[kMpeg2TypePCount];

// Annex B, Table B-9: coded_block_pattern (4:2:0), Y0 in bit 5.
inline constexpr int kMpeg2PatternCount = 64;
extern const VlcCode kMpeg2CodedBlockPattern[kMpeg2PatternCount];

// Annex B, Table B-10: motion_code is the table of ISO/IEC 14496-2, Table B-12, limited to
// magnitudes up to 16. Table B-11: dmvector.
inline constexpr int kMpeg2DmvectorCount = 3;
extern const VlcCode kMpeg2Dmvector[kMpeg2DmvectorCount];

// Annex B, Tables B-12 and B-13: dct_dc_size_luminance and dct_dc_size_chrominance.
inline constexpr int kMpeg2DcSizeCount = 12;
extern const VlcCode kMpeg2DcSizeLuma[kMpeg2DcSizeCount];
extern const VlcCode kMpeg2DcSizeChroma[kMpeg2DcSizeCount];

// Annex B, Tables B-14 (DCT coefficients table zero) and B-15 (table one). Each run/level code
// is followed by the sign bit. Table zero's code 11 is (0, 1) except as a non-intra block's
// first coefficient, where 1 alone is (0, 1); the decoder handles that case itself.
inline constexpr int16_t kMpeg2EndOfBlock = -2;
inline constexpr int16_t kMpeg2Escape = -1;
inline constexpr int16_t Mpeg2RunLevel(int run, int level) {
  return static_cast<int16_t>(run << 6 | level);
}
inline constexpr int kMpeg2CoefficientCount = 113;
extern const VlcCode kMpeg2CoefficientsZero[kMpeg2CoefficientCount];
extern const VlcCode kMpeg2CoefficientsOne[kMpeg2CoefficientCount];

// 7.4.2.2, Table 7-6: quantiser_scale by quantiser_scale_code with q_scale_type 1.
extern const uint8_t kMpeg2NonLinearQuantiserScale[32];

// 7.3, Figure 7-3: the alternate scan (alternate_scan 1) is the alternate-vertical scan of
// ISO/IEC 14496-2, kAlternateVerticalScan; the zigzag is kZigzagScan.

// 6.3.11: the default intra quantiser matrix, raster order (the non-intra default is 16
// everywhere).
extern const uint8_t kMpeg2DefaultIntraMatrix[64];

}  // namespace drelin_decoder
