// The deblocking filter (ISO/IEC 14496-2, Annex F.3.1) on small planes built to show each mode.
#include "stream_dvr_viewer/decoder/internal/deblock.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using drelin_decoder::DeblockPlane;

constexpr int kWidth = 16;
constexpr int kHeight = 16;

// A 16x16 plane (one macroblock) whose every row is `row`.
std::vector<uint8_t> Rows(const std::array<uint8_t, 16>& row) {
  std::vector<uint8_t> plane;
  for (int y = 0; y < kHeight; ++y) plane.insert(plane.end(), row.begin(), row.end());
  return plane;
}

std::vector<uint8_t> Filtered(std::vector<uint8_t> plane, uint8_t quantiser, bool vertical,
                              bool horizontal) {
  const uint8_t quantisers[1] = {quantiser};
  DeblockPlane(plane.data(), kWidth, kWidth, kHeight, quantisers, 1, 16, vertical, horizontal);
  return plane;
}

TEST(Deblock, FlatStepIsSmoothed) {
  const auto plane = Rows({100, 100, 100, 100, 100, 100, 100, 100,  //
                           104, 104, 104, 104, 104, 104, 104, 104});
  const auto out = Filtered(plane, 10, true, false);
  for (int x = 1; x < kWidth; ++x) EXPECT_GE(out[x], out[x - 1]) << x;  // still a ramp
  EXPECT_LT(out[8] - out[7], 4);
  EXPECT_GT(out[7], 100);
  EXPECT_LT(out[8], 104);
  EXPECT_EQ(out[0], 100);  // v0 and v9 are read, not written
  EXPECT_EQ(out[15], 104);
}

TEST(Deblock, EdgeAboveTwiceTheQuantiserIsKept) {
  const auto plane = Rows({100, 100, 100, 100, 100, 100, 100, 100,  //
                           140, 140, 140, 140, 140, 140, 140, 140});
  EXPECT_EQ(Filtered(plane, 10, true, true), plane);
  // The same step at a quantiser of 21 is within 2 QP and is smoothed.
  EXPECT_NE(Filtered(plane, 21, true, false), plane);
}

TEST(Deblock, DefaultModeMovesOnlyTheTwoEdgeSamples) {
  // No two neighbours within 2 of each other: the default mode. a3,0 = 3, a3,1 = a3,2 = 0, so
  // d = clip(5 (0 - 3) / 8, 0, (52 - 64) / 2) = -1.
  const auto plane = Rows({0, 0, 0, 40, 43, 46, 49, 52, 64, 67, 70, 73, 76, 0, 0, 0});
  const auto out = Filtered(plane, 8, true, false);
  for (int x = 0; x < kWidth; ++x) {
    const int expected = x == 7 ? 53 : x == 8 ? 63 : plane[x];
    EXPECT_EQ(out[x], expected) << x;
  }
  // |a3,0| not below the quantiser: nothing moves.
  EXPECT_EQ(Filtered(plane, 3, true, false), plane);
}

// Bands that vary only down the plane are left alone by the vertical-edge filter and smoothed
// by the horizontal-edge one; the same plane turned sideways the other way round.
TEST(Deblock, EachFlagTouchesOnlyItsEdges) {
  std::vector<uint8_t> bands(kWidth * kHeight);
  std::vector<uint8_t> stripes(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      bands[y * kWidth + x] = y < 8 ? 80 : 86;
      stripes[y * kWidth + x] = x < 8 ? 80 : 86;
    }
  }
  EXPECT_EQ(Filtered(bands, 10, true, false), bands);
  EXPECT_NE(Filtered(bands, 10, false, true), bands);
  EXPECT_EQ(Filtered(stripes, 10, false, true), stripes);
  EXPECT_NE(Filtered(stripes, 10, true, false), stripes);
}

}  // namespace
