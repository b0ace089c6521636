// Constant tables of ISO/IEC 14496-2, Annex B (variable-length codes) and clauses 6.3.3 and
// 7.4 (matrices, scans, DC scaler).
#include "stream_dvr_viewer/decoder/internal/mpeg4_tables.h"

namespace drelin_decoder {

// Table B-6.
const VlcCode kMcbpcIntra[kMcbpcIntraCount] = {
    {0x1, 1, 3 * 4 + 0}, {0x1, 3, 3 * 4 + 1}, {0x2, 3, 3 * 4 + 2},
    {0x3, 3, 3 * 4 + 3}, {0x1, 4, 4 * 4 + 0}, {0x1, 6, 4 * 4 + 1},
    {0x2, 6, 4 * 4 + 2}, {0x3, 6, 4 * 4 + 3}, {0x1, 9, -1},
};

// Table B-7.
const VlcCode kMcbpcInter[kMcbpcInterCount] = {
    {0x1, 1, 0 * 4 + 0}, {0x3, 4, 0 * 4 + 1}, {0x2, 4, 0 * 4 + 2}, {0x5, 6, 0 * 4 + 3},
    {0x3, 3, 1 * 4 + 0}, {0x7, 7, 1 * 4 + 1}, {0x6, 7, 1 * 4 + 2}, {0x5, 9, 1 * 4 + 3},
    {0x2, 3, 2 * 4 + 0}, {0x5, 7, 2 * 4 + 1}, {0x4, 7, 2 * 4 + 2}, {0x5, 8, 2 * 4 + 3},
    {0x3, 5, 3 * 4 + 0}, {0x4, 8, 3 * 4 + 1}, {0x3, 8, 3 * 4 + 2}, {0x3, 7, 3 * 4 + 3},
    {0x4, 6, 4 * 4 + 0}, {0x4, 9, 4 * 4 + 1}, {0x3, 9, 4 * 4 + 2}, {0x2, 9, 4 * 4 + 3},
    {0x1, 9, -1},
};

// Table B-8, by intra cbpy value 0 to 15.
const VlcCode kCbpy[kCbpyCount] = {
    {0x3, 4, 0},  {0x5, 5, 1},  {0x4, 5, 2},  {0x9, 4, 3},  {0x3, 5, 4},  {0x7, 4, 5},
    {0x2, 6, 6},  {0xb, 4, 7},  {0x2, 5, 8},  {0x3, 6, 9},  {0x5, 4, 10}, {0xa, 4, 11},
    {0x4, 4, 12}, {0x8, 4, 13}, {0x6, 4, 14}, {0x3, 2, 15},
};

// Table B-13, by size 0 to 12.
const VlcCode kDcSizeLuma[kDcSizeCount] = {
    {0x3, 3, 0}, {0x3, 2, 1}, {0x2, 2, 2}, {0x2, 3, 3},  {0x1, 3, 4},   {0x1, 4, 5},   {0x1, 5, 6},
    {0x1, 6, 7}, {0x1, 7, 8}, {0x1, 8, 9}, {0x1, 9, 10}, {0x1, 10, 11}, {0x1, 11, 12},
};

// Table B-14, by size 0 to 12.
const VlcCode kDcSizeChroma[kDcSizeCount] = {
    {0x3, 2, 0}, {0x2, 2, 1}, {0x1, 2, 2}, {0x1, 3, 3},   {0x1, 4, 4},   {0x1, 5, 5},   {0x1, 6, 6},
    {0x1, 7, 7}, {0x1, 8, 8}, {0x1, 9, 9}, {0x1, 10, 10}, {0x1, 11, 11}, {0x1, 12, 12},
};

// Table B-12, by magnitude 0 to 32.
const VlcCode kMotionCode[kMotionCodeCount] = {
    {0x1, 1, 0},    {0x1, 2, 1},   {0x1, 3, 2},   {0x1, 4, 3},   {0x3, 6, 4},   {0x5, 7, 5},
    {0x4, 7, 6},    {0x3, 7, 7},   {0xb, 9, 8},   {0xa, 9, 9},   {0x9, 9, 10},  {0x11, 10, 11},
    {0x10, 10, 12}, {0xf, 10, 13}, {0xe, 10, 14}, {0xd, 10, 15}, {0xc, 10, 16}, {0xb, 10, 17},
    {0xa, 10, 18},  {0x9, 10, 19}, {0x8, 10, 20}, {0x7, 10, 21}, {0x6, 10, 22}, {0x5, 10, 23},
    {0x4, 10, 24},  {0x7, 11, 25}, {0x6, 11, 26}, {0x5, 11, 27}, {0x4, 11, 28}, {0x3, 11, 29},
    {0x2, 11, 30},  {0x3, 12, 31}, {0x2, 12, 32},
};

// Table B-3 (B-VOP mb_type): value 0 direct, 1 interpolate, 2 backward, 3 forward.
const VlcCode kMbTypeB[kMbTypeBCount] = {{0x1, 1, 0}, {0x1, 2, 1}, {0x1, 3, 2}, {0x1, 4, 3}};

// Table B-16: (last, run, level) in the standard's order; codes without the sign bit.
const VlcCode kTcoefIntra[kTcoefCount] = {
    {0x2, 2, TcoefValue(0, 0, 1)},
    {0x6, 3, TcoefValue(0, 0, 2)},
    {0xf, 4, TcoefValue(0, 0, 3)},
    {0xd, 5, TcoefValue(0, 0, 4)},
    {0xc, 5, TcoefValue(0, 0, 5)},
    {0x15, 6, TcoefValue(0, 0, 6)},
    {0x13, 6, TcoefValue(0, 0, 7)},
    {0x12, 6, TcoefValue(0, 0, 8)},
    {0x17, 7, TcoefValue(0, 0, 9)},
    {0x1f, 8, TcoefValue(0, 0, 10)},
    {0x1e, 8, TcoefValue(0, 0, 11)},
    {0x1d, 8, TcoefValue(0, 0, 12)},
    {0x25, 9, TcoefValue(0, 0, 13)},
    {0x24, 9, TcoefValue(0, 0, 14)},
    {0x23, 9, TcoefValue(0, 0, 15)},
    {0x21, 9, TcoefValue(0, 0, 16)},
    {0x21, 10, TcoefValue(0, 0, 17)},
    {0x20, 10, TcoefValue(0, 0, 18)},
    {0xf, 10, TcoefValue(0, 0, 19)},
    {0xe, 10, TcoefValue(0, 0, 20)},
    {0x7, 11, TcoefValue(0, 0, 21)},
    {0x6, 11, TcoefValue(0, 0, 22)},
    {0x20, 11, TcoefValue(0, 0, 23)},
    {0x21, 11, TcoefValue(0, 0, 24)},
    {0x50, 12, TcoefValue(0, 0, 25)},
    {0x51, 12, TcoefValue(0, 0, 26)},
    {0x52, 12, TcoefValue(0, 0, 27)},
    {0xe, 4, TcoefValue(0, 1, 1)},
    {0x14, 6, TcoefValue(0, 1, 2)},
    {0x16, 7, TcoefValue(0, 1, 3)},
    {0x1c, 8, TcoefValue(0, 1, 4)},
    {0x20, 9, TcoefValue(0, 1, 5)},
    {0x1f, 9, TcoefValue(0, 1, 6)},
    {0xd, 10, TcoefValue(0, 1, 7)},
    {0x22, 11, TcoefValue(0, 1, 8)},
    {0x53, 12, TcoefValue(0, 1, 9)},
    {0x55, 12, TcoefValue(0, 1, 10)},
    {0xb, 5, TcoefValue(0, 2, 1)},
    {0x15, 7, TcoefValue(0, 2, 2)},
    {0x1e, 9, TcoefValue(0, 2, 3)},
    {0xc, 10, TcoefValue(0, 2, 4)},
    {0x56, 12, TcoefValue(0, 2, 5)},
    {0x11, 6, TcoefValue(0, 3, 1)},
    {0x1b, 8, TcoefValue(0, 3, 2)},
    {0x1d, 9, TcoefValue(0, 3, 3)},
    {0xb, 10, TcoefValue(0, 3, 4)},
    {0x10, 6, TcoefValue(0, 4, 1)},
    {0x22, 9, TcoefValue(0, 4, 2)},
    {0xa, 10, TcoefValue(0, 4, 3)},
    {0xd, 6, TcoefValue(0, 5, 1)},
    {0x1c, 9, TcoefValue(0, 5, 2)},
    {0x8, 10, TcoefValue(0, 5, 3)},
    {0x12, 7, TcoefValue(0, 6, 1)},
    {0x1b, 9, TcoefValue(0, 6, 2)},
    {0x54, 12, TcoefValue(0, 6, 3)},
    {0x14, 7, TcoefValue(0, 7, 1)},
    {0x1a, 9, TcoefValue(0, 7, 2)},
    {0x57, 12, TcoefValue(0, 7, 3)},
    {0x19, 8, TcoefValue(0, 8, 1)},
    {0x9, 10, TcoefValue(0, 8, 2)},
    {0x18, 8, TcoefValue(0, 9, 1)},
    {0x23, 11, TcoefValue(0, 9, 2)},
    {0x17, 8, TcoefValue(0, 10, 1)},
    {0x19, 9, TcoefValue(0, 11, 1)},
    {0x18, 9, TcoefValue(0, 12, 1)},
    {0x7, 10, TcoefValue(0, 13, 1)},
    {0x58, 12, TcoefValue(0, 14, 1)},
    {0x7, 4, TcoefValue(1, 0, 1)},
    {0xc, 6, TcoefValue(1, 0, 2)},
    {0x16, 8, TcoefValue(1, 0, 3)},
    {0x17, 9, TcoefValue(1, 0, 4)},
    {0x6, 10, TcoefValue(1, 0, 5)},
    {0x5, 11, TcoefValue(1, 0, 6)},
    {0x4, 11, TcoefValue(1, 0, 7)},
    {0x59, 12, TcoefValue(1, 0, 8)},
    {0xf, 6, TcoefValue(1, 1, 1)},
    {0x16, 9, TcoefValue(1, 1, 2)},
    {0x5, 10, TcoefValue(1, 1, 3)},
    {0xe, 6, TcoefValue(1, 2, 1)},
    {0x4, 10, TcoefValue(1, 2, 2)},
    {0x11, 7, TcoefValue(1, 3, 1)},
    {0x24, 11, TcoefValue(1, 3, 2)},
    {0x10, 7, TcoefValue(1, 4, 1)},
    {0x25, 11, TcoefValue(1, 4, 2)},
    {0x13, 7, TcoefValue(1, 5, 1)},
    {0x5a, 12, TcoefValue(1, 5, 2)},
    {0x15, 8, TcoefValue(1, 6, 1)},
    {0x5b, 12, TcoefValue(1, 6, 2)},
    {0x14, 8, TcoefValue(1, 7, 1)},
    {0x13, 8, TcoefValue(1, 8, 1)},
    {0x1a, 8, TcoefValue(1, 9, 1)},
    {0x15, 9, TcoefValue(1, 10, 1)},
    {0x14, 9, TcoefValue(1, 11, 1)},
    {0x13, 9, TcoefValue(1, 12, 1)},
    {0x12, 9, TcoefValue(1, 13, 1)},
    {0x11, 9, TcoefValue(1, 14, 1)},
    {0x26, 11, TcoefValue(1, 15, 1)},
    {0x27, 11, TcoefValue(1, 16, 1)},
    {0x5c, 12, TcoefValue(1, 17, 1)},
    {0x5d, 12, TcoefValue(1, 18, 1)},
    {0x5e, 12, TcoefValue(1, 19, 1)},
    {0x5f, 12, TcoefValue(1, 20, 1)},
    {0x3, 7, -1},  // escape
};

// Table B-17: (last, run, level) in the standard's order; codes without the sign bit.
const VlcCode kTcoefInter[kTcoefCount] = {
    {0x2, 2, TcoefValue(0, 0, 1)},
    {0xf, 4, TcoefValue(0, 0, 2)},
    {0x15, 6, TcoefValue(0, 0, 3)},
    {0x17, 7, TcoefValue(0, 0, 4)},
    {0x1f, 8, TcoefValue(0, 0, 5)},
    {0x25, 9, TcoefValue(0, 0, 6)},
    {0x24, 9, TcoefValue(0, 0, 7)},
    {0x21, 10, TcoefValue(0, 0, 8)},
    {0x20, 10, TcoefValue(0, 0, 9)},
    {0x7, 11, TcoefValue(0, 0, 10)},
    {0x6, 11, TcoefValue(0, 0, 11)},
    {0x20, 11, TcoefValue(0, 0, 12)},
    {0x6, 3, TcoefValue(0, 1, 1)},
    {0x14, 6, TcoefValue(0, 1, 2)},
    {0x1e, 8, TcoefValue(0, 1, 3)},
    {0xf, 10, TcoefValue(0, 1, 4)},
    {0x21, 11, TcoefValue(0, 1, 5)},
    {0x50, 12, TcoefValue(0, 1, 6)},
    {0xe, 4, TcoefValue(0, 2, 1)},
    {0x1d, 8, TcoefValue(0, 2, 2)},
    {0xe, 10, TcoefValue(0, 2, 3)},
    {0x51, 12, TcoefValue(0, 2, 4)},
    {0xd, 5, TcoefValue(0, 3, 1)},
    {0x23, 9, TcoefValue(0, 3, 2)},
    {0xd, 10, TcoefValue(0, 3, 3)},
    {0xc, 5, TcoefValue(0, 4, 1)},
    {0x22, 9, TcoefValue(0, 4, 2)},
    {0x52, 12, TcoefValue(0, 4, 3)},
    {0xb, 5, TcoefValue(0, 5, 1)},
    {0xc, 10, TcoefValue(0, 5, 2)},
    {0x53, 12, TcoefValue(0, 5, 3)},
    {0x13, 6, TcoefValue(0, 6, 1)},
    {0xb, 10, TcoefValue(0, 6, 2)},
    {0x54, 12, TcoefValue(0, 6, 3)},
    {0x12, 6, TcoefValue(0, 7, 1)},
    {0xa, 10, TcoefValue(0, 7, 2)},
    {0x11, 6, TcoefValue(0, 8, 1)},
    {0x9, 10, TcoefValue(0, 8, 2)},
    {0x10, 6, TcoefValue(0, 9, 1)},
    {0x8, 10, TcoefValue(0, 9, 2)},
    {0x16, 7, TcoefValue(0, 10, 1)},
    {0x55, 12, TcoefValue(0, 10, 2)},
    {0x15, 7, TcoefValue(0, 11, 1)},
    {0x14, 7, TcoefValue(0, 12, 1)},
    {0x1c, 8, TcoefValue(0, 13, 1)},
    {0x1b, 8, TcoefValue(0, 14, 1)},
    {0x21, 9, TcoefValue(0, 15, 1)},
    {0x20, 9, TcoefValue(0, 16, 1)},
    {0x1f, 9, TcoefValue(0, 17, 1)},
    {0x1e, 9, TcoefValue(0, 18, 1)},
    {0x1d, 9, TcoefValue(0, 19, 1)},
    {0x1c, 9, TcoefValue(0, 20, 1)},
    {0x1b, 9, TcoefValue(0, 21, 1)},
    {0x1a, 9, TcoefValue(0, 22, 1)},
    {0x22, 11, TcoefValue(0, 23, 1)},
    {0x23, 11, TcoefValue(0, 24, 1)},
    {0x56, 12, TcoefValue(0, 25, 1)},
    {0x57, 12, TcoefValue(0, 26, 1)},
    {0x7, 4, TcoefValue(1, 0, 1)},
    {0x19, 9, TcoefValue(1, 0, 2)},
    {0x5, 11, TcoefValue(1, 0, 3)},
    {0xf, 6, TcoefValue(1, 1, 1)},
    {0x4, 11, TcoefValue(1, 1, 2)},
    {0xe, 6, TcoefValue(1, 2, 1)},
    {0xd, 6, TcoefValue(1, 3, 1)},
    {0xc, 6, TcoefValue(1, 4, 1)},
    {0x13, 7, TcoefValue(1, 5, 1)},
    {0x12, 7, TcoefValue(1, 6, 1)},
    {0x11, 7, TcoefValue(1, 7, 1)},
    {0x10, 7, TcoefValue(1, 8, 1)},
    {0x1a, 8, TcoefValue(1, 9, 1)},
    {0x19, 8, TcoefValue(1, 10, 1)},
    {0x18, 8, TcoefValue(1, 11, 1)},
    {0x17, 8, TcoefValue(1, 12, 1)},
    {0x16, 8, TcoefValue(1, 13, 1)},
    {0x15, 8, TcoefValue(1, 14, 1)},
    {0x14, 8, TcoefValue(1, 15, 1)},
    {0x13, 8, TcoefValue(1, 16, 1)},
    {0x18, 9, TcoefValue(1, 17, 1)},
    {0x17, 9, TcoefValue(1, 18, 1)},
    {0x16, 9, TcoefValue(1, 19, 1)},
    {0x15, 9, TcoefValue(1, 20, 1)},
    {0x14, 9, TcoefValue(1, 21, 1)},
    {0x13, 9, TcoefValue(1, 22, 1)},
    {0x12, 9, TcoefValue(1, 23, 1)},
    {0x11, 9, TcoefValue(1, 24, 1)},
    {0x7, 10, TcoefValue(1, 25, 1)},
    {0x6, 10, TcoefValue(1, 26, 1)},
    {0x5, 10, TcoefValue(1, 27, 1)},
    {0x4, 10, TcoefValue(1, 28, 1)},
    {0x24, 11, TcoefValue(1, 29, 1)},
    {0x25, 11, TcoefValue(1, 30, 1)},
    {0x26, 11, TcoefValue(1, 31, 1)},
    {0x27, 11, TcoefValue(1, 32, 1)},
    {0x58, 12, TcoefValue(1, 33, 1)},
    {0x59, 12, TcoefValue(1, 34, 1)},
    {0x5a, 12, TcoefValue(1, 35, 1)},
    {0x5b, 12, TcoefValue(1, 36, 1)},
    {0x5c, 12, TcoefValue(1, 37, 1)},
    {0x5d, 12, TcoefValue(1, 38, 1)},
    {0x5e, 12, TcoefValue(1, 39, 1)},
    {0x5f, 12, TcoefValue(1, 40, 1)},
    {0x3, 7, -1},  // escape
};

// Figure 7-2.
const uint8_t kZigzagScan[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Figure 7-3, left: alternate horizontal scan.
const uint8_t kAlternateHorizontalScan[64] = {
    0,  1,  2,  3,  8,  9,  16, 17, 10, 11, 4,  5,  6,  7,  15, 14, 13, 12, 19, 18, 24, 25,
    32, 33, 26, 27, 20, 21, 22, 23, 28, 29, 30, 31, 34, 35, 40, 41, 48, 49, 42, 43, 36, 37,
    38, 39, 44, 45, 46, 47, 50, 51, 56, 57, 58, 59, 52, 53, 54, 55, 60, 61, 62, 63,
};

// Figure 7-3, right: alternate vertical scan.
const uint8_t kAlternateVerticalScan[64] = {
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
    4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
    52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63,
};

// 6.3.3, default_intra_quant_mat.
const uint8_t kDefaultIntraMatrix[64] = {
    8,  17, 18, 19, 21, 23, 25, 27, 17, 18, 19, 21, 23, 25, 27, 28,  //
    20, 21, 22, 23, 24, 26, 28, 30, 21, 22, 23, 24, 26, 28, 30, 32,  //
    22, 23, 24, 26, 28, 30, 32, 35, 23, 24, 26, 28, 30, 32, 35, 38,  //
    25, 26, 28, 30, 32, 35, 38, 41, 27, 28, 30, 32, 35, 38, 41, 45,
};

// 6.3.3: default_non_intra_quant_mat.
const uint8_t kDefaultInterMatrix[64] = {
    16, 17, 18, 19, 20, 21, 22, 23, 17, 18, 19, 20, 21, 22, 23, 24,  //
    18, 19, 20, 21, 22, 23, 24, 25, 19, 20, 21, 22, 23, 24, 26, 27,  //
    20, 21, 22, 23, 25, 26, 27, 28, 21, 22, 23, 24, 26, 27, 28, 30,  //
    22, 23, 24, 26, 27, 28, 30, 31, 23, 24, 25, 27, 28, 30, 31, 33,
};

// 7.4.3.2, Table 7-1.
int DcScalerLuma(int quantiser) {
  if (quantiser <= 4) return 8;
  if (quantiser <= 8) return 2 * quantiser;
  if (quantiser <= 24) return quantiser + 8;
  return 2 * quantiser - 16;
}

int DcScalerChroma(int quantiser) {
  if (quantiser <= 4) return 8;
  if (quantiser <= 24) return (quantiser + 13) / 2;
  return quantiser - 6;
}

}  // namespace drelin_decoder
