// The renderer's choice of drawing path and the line-blend deinterlace filter.

#include "stream_dvr_viewer/video_renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/directdraw/ddraw.h"
#include "platform/window/window.h"

namespace {

// Init probes the capabilities, so each round sets them first and then starts a new renderer.
// Removing one bit from the full set must be enough to leave the DirectDraw path, and the full set
// at the end shows that the refusals came from the missing bit.
TEST(VideoRenderer, AnyMissingCapabilityChoosesGdi) {
  HWND window = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // The same six bits as the renderer's required mask; a bit added there needs an entry here to be
  // tested.
  constexpr DWORD kBits[] = {DDCAPS_BLT,     DDCAPS_BLTFOURCC,    DDCAPS_BLTSTRETCH,
                             DDCAPS_OVERLAY, DDCAPS_BLTCOLORFILL, DDCAPS_BLTDEPTHFILL};
  RendererOptions options;
  for (DWORD missing : kBits) {
    platform::SetDirectDrawCaps(platform::kDirectDrawFullCaps & ~missing);
    CVideoRenderer renderer;
    renderer.Init(window, &options);
    EXPECT_FALSE(renderer.UsesDirectDraw()) << std::hex << missing;
  }
  platform::SetDirectDrawCaps(platform::kDirectDrawFullCaps);
  CVideoRenderer renderer;
  renderer.Init(window, &options);
  EXPECT_TRUE(renderer.UsesDirectDraw());
  platform::SetDirectDrawCaps(std::nullopt);
  DestroyWindow(window);
}

// The filter's rule for one unit, written out plainly.
void ReferenceUnit(const uint8_t* above, const uint8_t* current, const uint8_t* below,
                   uint8_t* out) {
  const int p = above[0] / 2;
  const int c = current[0] / 2;
  const int n = below[0] / 2;
  // The division by 4096 comes before the multiplication, so P and N less than 64 apart subtract
  // nothing: 63 * 63 = 3969 gives 0, 64 * 64 gives 625.
  const int d = (p - c) * (n - c) - 625 * ((p - n) * (p - n) / 4096);
  for (int byte = 0; byte < 2; ++byte) {
    // The luma result decides for both bytes, so the second byte is averaged or kept along with
    // the first.
    out[byte] = d > 73 ? static_cast<uint8_t>(above[byte] / 2 + below[byte] / 2) : current[byte];
  }
}

TEST(DeinterlaceFilter, LumaVectorsOfTheRule) {
  struct UnitCase {
    uint8_t above;
    uint8_t current;
    uint8_t below;
    uint8_t result;
  };
  // In the last case P = 100, C = 5 and N = 110, so D = 95 * 105 - 0 = 9975 and the result is 100
  // + 110 = 210.
  constexpr UnitCase kUnits[] = {
      {20, 60, 100, 60},                         // P 10, C 30, N 50: D = -400, kept
      {20, 100, 20, 20},                         // P = N = 10, C 50: D = 1600, averaged
      {100, 100, 100, 100}, {0, 255, 255, 255},  // D = (0 - 127)(127 - 127) - 625 * 3 < 0, kept
      {200, 10, 220, 210},                       // a comb: averaged
  };
  for (const UnitCase& c : kUnits) {
    // 1 unit wide, 4 rows: row 1 is rebuilt from rows 0, 1, 2. Chroma 128 everywhere.
    const uint8_t source[4 * 2] = {c.above, 128, c.current, 128, c.below, 128, 50, 128};
    uint8_t out[4 * 2];
    // The fill differs from the expected values, so a byte the filter fails to write shows up.
    std::fill(std::begin(out), std::end(out), 0xEE);
    DeinterlaceYuy2(source, 2, out, 2, 1, 4);
    EXPECT_EQ(out[2], c.result) << int{c.above} << "/" << int{c.current} << "/" << int{c.below};
    EXPECT_EQ(out[3], 128);
    EXPECT_EQ(out[0], c.above);
    EXPECT_EQ(out[4], c.below);
    EXPECT_EQ(out[6], 50);
  }
}

TEST(DeinterlaceFilter, EveryUnitAndRowOfOddSizesAgainstThePlainRule) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int width : {1, 3, 4, 5, 7, 354}) {
    for (int height : {1, 2, 3, 5, 6, 9}) {
      // The two strides differ, so using one in place of the other misplaces rows from the second
      // on.
      const size_t source_stride = Yuy2Stride(width) + 4;
      const size_t destination_stride = width * 2 + 6;
      std::vector<uint8_t> source(source_stride * height);
      for (uint8_t& byte : source) byte = static_cast<uint8_t>(random());
      std::vector<uint8_t> out(destination_stride * height, 0xEE);
      DeinterlaceYuy2(source.data(), source_stride, out.data(), destination_stride, width, height);
      std::vector<uint8_t> expected(out.size(), 0xEE);
      for (int y = 0; y < height; ++y) {
        std::copy_n(&source[y * source_stride], width * 2, &expected[y * destination_stride]);
      }
      // The expected picture starts as a plain copy and then has its filtered rows replaced.
      // Heights 1 to 3 filter nothing, 5 rebuilds row 1, 6 rebuilds rows 1 and 3, and 9 rebuilds
      // rows 1, 3 and 5 but keeps row 7 as copied.
      for (int k = 1; k < height / 2; ++k) {
        for (int unit = 0; unit < width; ++unit) {
          ReferenceUnit(&source[(2 * k - 2) * source_stride + unit * 2],
                        &source[(2 * k - 1) * source_stride + unit * 2],
                        &source[(2 * k) * source_stride + unit * 2],
                        &expected[(2 * k - 1) * destination_stride + unit * 2]);
        }
      }
      EXPECT_EQ(out, expected) << width << "x" << height;  // padding stays 0xEE
    }
  }
}

}  // namespace
