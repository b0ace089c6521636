// ITU-T G.726 (12/90), the fixed-point tables of the four rates: clause 4.2.4 (quantizer
// decision levels, the log of the normalized magnitude in units of 1/128), 4.2.5 (inverse
// quantizer outputs, same units; -infinity as INT32_MIN), 4.2.6 (W(I), units of 1/16) and
// 4.2.7 (F(I)). The per-code tables are written out for every code, the magnitudes' values
// mirrored for the negative codes (code = ~magnitude index).

#include <climits>

#include "camera_viewer/audio/g726.h"

namespace {
constexpr int32_t kOpen = INT32_MAX;
constexpr int32_t kMinusInfinity = INT32_MIN;
}  // namespace

// clang-format off
const G726RateTables kG726RateTables[4] = {
    // 16 kbit/s: tables 11/G.726 and 12/G.726.
    {.codeSize = 2,
     .decisionLevels = {261, kOpen},
     .inverseQuantizer = {116, 365, 365, 116},
     .scaleMultiplier = {-22, 439, 439, -22},
     .transition = {0, 7, 7, 0}},
    // 24 kbit/s: tables 9/G.726 and 10/G.726.
    {.codeSize = 3,
     .decisionLevels = {8, 218, 331, kOpen},
     .inverseQuantizer = {kMinusInfinity, 135, 273, 373, 373, 273, 135, kMinusInfinity},
     .scaleMultiplier = {-4, 30, 137, 582, 582, 137, 30, -4},
     .transition = {0, 1, 2, 7, 7, 2, 1, 0}},
    // 32 kbit/s: tables 7/G.726 and 8/G.726.
    {.codeSize = 4,
     .decisionLevels = {-124, 80, 178, 246, 300, 349, 400, kOpen},
     .inverseQuantizer = {kMinusInfinity, 4, 135, 213, 273, 323, 373, 425,
                          425, 373, 323, 273, 213, 135, 4, kMinusInfinity},
     .scaleMultiplier = {-12, 18, 41, 64, 112, 198, 355, 1122,
                         1122, 355, 198, 112, 64, 41, 18, -12},
     .transition = {0, 0, 0, 1, 1, 1, 3, 7, 7, 3, 1, 1, 1, 0, 0, 0}},
    // 40 kbit/s: tables 5/G.726 and 6/G.726.
    {.codeSize = 5,
     .decisionLevels = {-122, -16, 68, 139, 198, 250, 298, 339,
                        378, 413, 445, 475, 502, 528, 553, kOpen},
     .inverseQuantizer = {kMinusInfinity, -66, 28, 104, 169, 224, 274, 318,
                          358, 395, 429, 459, 488, 514, 539, 566,
                          566, 539, 514, 488, 459, 429, 395, 358,
                          318, 274, 224, 169, 104, 28, -66, kMinusInfinity},
     .scaleMultiplier = {14, 14, 24, 39, 40, 41, 58, 100,
                         141, 179, 219, 280, 358, 440, 529, 696,
                         696, 529, 440, 358, 280, 219, 179, 141,
                         100, 58, 41, 40, 39, 24, 14, 14},
     .transition = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 6,
                    6, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
};
// clang-format on
