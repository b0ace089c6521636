// The constants of the coefficient watermark.
#include "stream_dvr_viewer/decoder/internal/watermark_tables.h"

namespace drelin_decoder {

// Row 1 examines only the first four entries, 1, 8, 16 and 9; row 7 examines all 20.
const uint8_t kWatermarkLumaCarriers[kWatermarkLumaCarrierCount] = {
    1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40,
};

const uint8_t kWatermarkChromaCarriers[kWatermarkChromaCarrierCount] = {
    1, 8, 16, 9, 2, 3, 10, 17, 24, 32,
};

// No count may exceed the length of its carrier list, which the check indexes without a further
// test.
const uint8_t kWatermarkLumaCounts[kWatermarkRows] = {4, 6, 8, 10, 12, 16, 20};
const uint8_t kWatermarkChromaCounts[kWatermarkRows] = {2, 3, 4, 5, 6, 8, 10};

// Entry i is (i % 8) * 8 + i / 8: entry 10 is 2 * 8 + 1 = 17.
const uint8_t kWatermarkCollectionOrder[64] = {
    0, 8,  16, 24, 32, 40, 48, 56,  // column 0
    1, 9,  17, 25, 33, 41, 49, 57,  // column 1
    2, 10, 18, 26, 34, 42, 50, 58,  // column 2
    3, 11, 19, 27, 35, 43, 51, 59,  // column 3
    4, 12, 20, 28, 36, 44, 52, 60,  // column 4
    5, 13, 21, 29, 37, 45, 53, 61,  // column 5
    6, 14, 22, 30, 38, 46, 54, 62,  // column 6
    7, 15, 23, 31, 39, 47, 55, 63,  // column 7
};

// The key words are taken in reverse: key[0] comes from word 15.
const uint8_t kWatermarkKeyOrder[16] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

}  // namespace drelin_decoder
