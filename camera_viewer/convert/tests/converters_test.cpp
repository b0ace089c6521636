/*
 * These tests run the public converters on random padded pictures and compare the output, pixel by
 * pixel, with values computed the slow way. Destinations start out filled with a junk byte, so the
 * same loops also prove which pixels and padding must stay untouched. The colour conversion tests
 * run twice, once with the plain kernels forced and once without, while the mirror and refusal
 * tests run once. Seeds are fixed, so a failure repeats with the same data.
 */
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera_viewer/convert/converter_kernels.h"
#include "camera_viewer/convert/i420_converters.h"
#include "camera_viewer/convert/region_converters.h"

namespace {

// Marks bytes that no converter has written. No expected colour in the known-colour table has this
// value in all three channels, so a skipped pixel cannot pass there.
constexpr uint8_t kJunk = 0xA5;

// Members follow the byte order in memory, so three consecutive destination bytes can be listed
// straight into it.
struct Bgr {
  uint8_t b, g, r;
  bool operator==(const Bgr&) const = default;
};

// Straight from the BT.601 studio-range equations in 1/64, one pixel at a time.
Bgr ReferencePixel(int y, int cb, int cr) {
  // Takes int because the sums leave 0..255 on both sides; narrowing before the clamp would wrap
  // them.
  auto clamp = [](int value) { return static_cast<uint8_t>(std::min(255, std::max(0, value))); };
  const int luma = 74 * (y - 16);
  const int u = cb - 128;
  const int v = cr - 128;
  // The shift rounds towards minus infinity. For Y 82, Cb 90, Cr 240, luma is 4884 and u is -38,
  // so blue is (4884 - 4902) >> 6 = -1, clamped to 0, and red is (4884 + 11424) >> 6 = 254.
  return {clamp((luma + 129 * u) >> 6), clamp((luma - 25 * u - 52 * v) >> 6),
          clamp((luma + 102 * v) >> 6)};
}

// Keeps the low byte of each generator output; the same count and seed give the same bytes again.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// An I420 picture with padded rows, filled with random samples.
struct Planes {
  int width, height, luma_stride, chroma_stride;
  std::vector<uint8_t> y, u, v;

  // Luma and chroma take separate paddings, so a converter that mixes up the two strides reads
  // wrong samples. Chroma width rounds up: width 21 with padding 2 gives a stride of 11 + 2 = 13.
  Planes(int w, int h, int luma_padding, int chroma_padding, uint32_t seed)
      : width(w),
        height(h),
        luma_stride(w + luma_padding),
        chroma_stride((w + 1) / 2 + chroma_padding) {
    y = RandomBytes(static_cast<size_t>(luma_stride) * h, seed);
    // An odd height still needs chroma for its last row, so 7 rows get 4 chroma rows. The
    // different seeds make swapped U and V planes show up as wrong colours.
    u = RandomBytes(static_cast<size_t>(chroma_stride) * ((h + 1) / 2), seed + 1);
    v = RandomBytes(static_cast<size_t>(chroma_stride) * ((h + 1) / 2), seed + 2);
  }
  int Y(int x, int row) const { return y[row * luma_stride + x]; }
  // Takes luma coordinates and halves them itself. Callers must therefore pass a doubled value
  // when they have a chroma row number.
  int U(int x, int row) const { return u[(row / 2) * chroma_stride + x / 2]; }
  int V(int x, int row) const { return v[(row / 2) * chroma_stride + x / 2]; }
};

// Every test runs with the plain kernels and with the fastest the processor offers.
class ConverterTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ForcePlainConverters(GetParam()); }
  // Undoes the forcing, so that a plain run does not leave its choice behind for tests that follow
  // in the same process.
  void TearDown() override { ForcePlainConverters(false); }
};

TEST_P(ConverterTest, KnownColoursGiveExactBgr) {
  struct ColourCase {
    uint8_t y, u, v;
    Bgr expected;
  };
  constexpr ColourCase kCases[] = {
      {16, 128, 128, {0, 0, 0}},        {235, 128, 128, {253, 253, 253}},
      {255, 128, 128, {255, 255, 255}}, {82, 90, 240, {0, 0, 254}},  // B clamped from -1
      {41, 240, 110, {254, 0, 0}},      {0, 0, 0, {0, 135, 0}},
      {255, 255, 255, {255, 123, 255}},
  };
  for (const ColourCase& c : kCases) {
    // Eight columns by two rows is one whole group and one row pair, the smallest picture in which
    // the whole-picture converters write every pixel.
    constexpr int kWidth = 8, kHeight = 2;
    std::array<uint8_t, kWidth * kHeight> y;
    std::array<uint8_t, kWidth * kHeight / 4> u, v;
    y.fill(c.y);
    u.fill(c.u);
    v.fill(c.v);
    std::array<uint8_t, kWidth * kHeight * 3> dst;
    dst.fill(kJunk);
    ConvertI420ToRgb24Frame(dst.data(), y.data(), u.data(), v.data(), kWidth, kHeight);
    for (int pixel = 0; pixel < kWidth * kHeight; ++pixel) {
      const Bgr got{dst[3 * pixel], dst[3 * pixel + 1], dst[3 * pixel + 2]};
      ASSERT_EQ(got, c.expected) << "Y=" << int{c.y} << " U=" << int{c.u} << " V=" << int{c.v}
                                 << " pixel " << pixel;
    }
  }
}

struct WholePictureCase {
  int width, height;  // height < 0 reads bottom-up
  int dst_padding, luma_padding, chroma_padding;
};

// Widths 7 and 1 are too short for a group of eight, 21 and 103 leave a tail, odd heights leave a
// single row, and negative heights flip the picture.
constexpr WholePictureCase kWholePictures[] = {
    {16, 2, 0, 0, 0}, {16, -2, 0, 0, 0},  {20, 4, 0, 0, 0}, {21, 7, 3, 1, 2},
    {8, -5, 0, 3, 1}, {7, 4, 2, 0, 0},    {64, 6, 5, 7, 3}, {103, -9, 1, 5, 6},
    {48, 3, 0, 0, 0}, {96, -10, 0, 0, 0}, {1, 1, 0, 0, 0},
};

// Source row and chroma row behind destination row `row` of a whole-picture conversion.
int SourceRow(const WholePictureCase& c, int row) {
  // For height -5, destination row 0 comes from source row 4 and row 4 from source row 0.
  return c.height >= 0 ? row : -c.height - 1 - row;
}
// Returns twice the chroma row because Planes::U and Planes::V halve it again. Bottom-up, chroma
// counts down from the last whole row pair: with height -5, destination rows 0 and 1 take luma
// rows 4 and 3 but both use chroma row 1, so the result is 2. It holds only for rows inside whole
// pairs; row 4 would give -2, and the tests do not ask for it.
int ChromaRowTimesTwo(const WholePictureCase& c, int row) {
  const int rows = c.height >= 0 ? c.height : -c.height;
  return c.height >= 0 ? row : 2 * (rows / 2 - 1 - row / 2);
}

TEST_P(ConverterTest, Rgb24WritesWholeGroupsAndRowPairsOnly) {
  uint32_t seed = 1;
  for (const WholePictureCase& c : kWholePictures) {
    const int rows = c.height >= 0 ? c.height : -c.height;
    const Planes planes(c.width, rows, c.luma_padding, c.chroma_padding, seed++);
    // This stride counts pixels, unlike the region converter's byte step, so buffer sizes and
    // offsets are multiplied by the bytes per pixel.
    const int dst_stride = c.width + c.dst_padding;
    std::vector<uint8_t> dst(static_cast<size_t>(dst_stride) * 3 * rows, kJunk);
    ConvertI420ToRgb24Mmx(dst.data(), dst_stride, planes.y.data(), planes.u.data(), planes.v.data(),
                          planes.luma_stride, planes.chroma_stride, c.width, c.height);
    // Columns are written in groups of eight and rows in pairs: a 21 x 7 picture gets 16 columns
    // and 6 rows, and a 7 x 4 picture gets nothing.
    const int written_columns = c.width >= 8 ? c.width - c.width % 8 : 0;
    const int written_rows = rows - rows % 2;
    for (int row = 0; row < rows; ++row) {
      // Runs to the stride, not the width, so the row padding is checked along with the unwritten
      // tail.
      for (int x = 0; x < dst_stride; ++x) {
        const uint8_t* got = &dst[(static_cast<size_t>(row) * dst_stride + x) * 3];
        const Bgr got_pixel{got[0], got[1], got[2]};
        if (row < written_rows && x < written_columns) {
          const int source_row = SourceRow(c, row);
          const int chroma_row = ChromaRowTimesTwo(c, row);
          ASSERT_EQ(got_pixel, ReferencePixel(planes.Y(x, source_row), planes.U(x, chroma_row),
                                              planes.V(x, chroma_row)))
              << c.width << "x" << c.height << " at " << x << "," << row;
        } else {
          ASSERT_EQ(got_pixel, (Bgr{kJunk, kJunk, kJunk}))
              << c.width << "x" << c.height << " wrote " << x << "," << row;
        }
      }
    }
  }
}

TEST_P(ConverterTest, Yuy2WritesWholeGroupsAndRowPairsOnly) {
  uint32_t seed = 100;
  for (const WholePictureCase& c : kWholePictures) {
    const int rows = c.height >= 0 ? c.height : -c.height;
    const Planes planes(c.width, rows, c.luma_padding, c.chroma_padding, seed++);
    const int dst_stride = c.width + c.dst_padding;
    std::vector<uint8_t> dst(static_cast<size_t>(dst_stride) * 2 * rows, kJunk);
    ConvertI420ToYuy2Mmx(dst.data(), dst_stride, planes.y.data(), planes.u.data(), planes.v.data(),
                         planes.luma_stride, planes.chroma_stride, c.width, c.height);
    const int written_columns = c.width >= 8 ? c.width - c.width % 8 : 0;
    const int written_rows = rows - rows % 2;
    for (int row = 0; row < rows; ++row) {
      for (int x = 0; x < dst_stride; ++x) {
        const uint8_t* got = &dst[(static_cast<size_t>(row) * dst_stride + x) * 2];
        // Stays junk outside the written area, which lets the same two assertions check both
        // converted and untouched pixels.
        std::array<int, 2> expected = {kJunk, kJunk};
        if (row < written_rows && x < written_columns) {
          const int chroma_row = ChromaRowTimesTwo(c, row);
          // A YUY2 pixel is its luma byte followed by one chroma byte, U at even x and V at odd x.
          // Pixel 5 holds Y 5 and V sample 2.
          expected = {planes.Y(x, SourceRow(c, row)),
                      x % 2 == 0 ? planes.U(x, chroma_row) : planes.V(x, chroma_row)};
        }
        ASSERT_EQ(got[0], expected[0]) << c.width << "x" << c.height << " at " << x << "," << row;
        ASSERT_EQ(got[1], expected[1]) << c.width << "x" << c.height << " at " << x << "," << row;
      }
    }
  }
}

TEST_P(ConverterTest, RegionConvertsEveryPixelInEitherDirection) {
  struct RegionCase {
    int picture_width, picture_height;
    // Evenness keeps (left + x) / 2 equal to left / 2 + x / 2, so the region's chroma pointers and
    // the lookups by picture coordinates agree.
    int left, top;  // even: a region starts on a chroma block
    int width, height;
    bool bottom_up;
    int dst_padding;
  };
  constexpr RegionCase kRegions[] = {
      {33, 17, 0, 0, 33, 17, false, 0}, {33, 17, 0, 0, 33, 17, true, 1},
      {64, 40, 2, 4, 61, 35, false, 3}, {64, 40, 10, 2, 1, 1, true, 0},
      {70, 9, 6, 0, 49, 9, true, 2},    {1920, 4, 0, 0, 1920, 4, false, 0},
  };
  uint32_t seed = 200;
  for (const RegionCase& c : kRegions) {
    const Planes planes(c.picture_width, c.picture_height, 3, 1, seed++);
    // The three pointers must name the same corner. For left 10 and top 2 that is luma column 10
    // of row 2 and chroma column 5 of row 1.
    const uint8_t* region[3] = {&planes.y[c.top * planes.luma_stride + c.left],
                                &planes.u[(c.top / 2) * planes.chroma_stride + c.left / 2],
                                &planes.v[(c.top / 2) * planes.chroma_stride + c.left / 2]};
    const int32_t steps[3] = {planes.luma_stride, planes.chroma_stride, planes.chroma_stride};
    // Padding is in bytes here, so a step need not be a multiple of three.
    const int32_t row_bytes = 3 * c.width + c.dst_padding;
    std::vector<uint8_t> dst(static_cast<size_t>(row_bytes) * c.height, kJunk);
    // For bottom-up output the first picture row is stored last in the buffer, and the negated
    // step then moves towards its start. Starting at the front would write before the buffer.
    uint8_t* first_row =
        c.bottom_up ? &dst[static_cast<size_t>(row_bytes) * (c.height - 1)] : dst.data();
    ASSERT_TRUE(ConvertYCbCr420ToBgr(region, steps, first_row, c.bottom_up ? -row_bytes : row_bytes,
                                     c.width, c.height));
    for (int row = 0; row < c.height; ++row) {
      const int stored_row = c.bottom_up ? c.height - 1 - row : row;
      const uint8_t* line = &dst[static_cast<size_t>(stored_row) * row_bytes];
      for (int x = 0; x < c.width; ++x) {
        // Back to picture coordinates, since the planes hold the whole picture and not just the
        // region.
        const int px = c.left + x, py = c.top + row;
        ASSERT_EQ((Bgr{line[3 * x], line[3 * x + 1], line[3 * x + 2]}),
                  ReferencePixel(planes.Y(px, py), planes.U(px, py), planes.V(px, py)))
            << "region " << c.width << "x" << c.height << " at " << x << "," << row;
      }
      // The region converter has no group of eight to round to, so only the bytes behind the full
      // width may remain junk.
      for (int pad = 0; pad < c.dst_padding; ++pad) ASSERT_EQ(line[3 * c.width + pad], kJunk);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ConverterTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           // The parameter goes straight to ForcePlainConverters, so true is the
                           // plain run.
                           return std::string(info.param ? "Plain" : "Fastest");
                         });

// Outside the kernel suite because MirrorPacked24 does not use the kernel table.
TEST(Mirror, ReversesRowsColumnsOrBoth) {
  struct MirrorCase {
    int width, height, src_padding, dst_padding;
  };
  constexpr MirrorCase kSizes[] = {{1, 1, 0, 0}, {5, 3, 1, 3}, {33, 8, 0, 1}, {2, 7, 2, 0}};
  constexpr MirrorAxis kAxes[] = {MirrorAxis::kRows, MirrorAxis::kColumns, MirrorAxis::kBoth};
  uint32_t seed = 300;
  for (const MirrorCase& c : kSizes) {
    // Source and destination get different paddings in most cases, so using one step for both
    // would shift the rows.
    const int src_step = 3 * c.width + c.src_padding;
    const int dst_step = 3 * c.width + c.dst_padding;
    const std::vector<uint8_t> src = RandomBytes(static_cast<size_t>(src_step) * c.height, seed++);
    for (MirrorAxis axis : kAxes) {
      std::vector<uint8_t> dst(static_cast<size_t>(dst_step) * c.height, kJunk);
      ASSERT_TRUE(
          MirrorPacked24(src.data(), src_step, dst.data(), dst_step, c.width, c.height, axis));
      const bool rows = axis != MirrorAxis::kColumns;
      const bool columns = axis != MirrorAxis::kRows;
      for (int row = 0; row < c.height; ++row) {
        const int from_row = rows ? c.height - 1 - row : row;
        for (int x = 0; x < c.width; ++x) {
          const int from_x = columns ? c.width - 1 - x : x;
          // Compares the three bytes in unchanged order: a mirror that reversed the row byte by
          // byte would swap the outer channels and fail.
          for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(dst[row * dst_step + 3 * x + k], src[from_row * src_step + 3 * from_x + k])
                << c.width << "x" << c.height << " axis " << static_cast<int>(axis);
          }
        }
        for (int pad = 0; pad < c.dst_padding; ++pad) {
          ASSERT_EQ(dst[row * dst_step + 3 * c.width + pad], kJunk);
        }
      }
    }
  }
}

TEST(RegionConverters, RefuseNullAndEmptyWritingNothing) {
  uint8_t pixel[3] = {1, 2, 3};
  uint8_t out[3] = {kJunk, kJunk, kJunk};
  EXPECT_FALSE(MirrorPacked24(nullptr, 3, out, 3, 1, 1, MirrorAxis::kRows));
  EXPECT_FALSE(MirrorPacked24(pixel, 3, out, 3, 0, 1, MirrorAxis::kRows));
  EXPECT_FALSE(MirrorPacked24(pixel, 3, out, 3, 1, -1, MirrorAxis::kRows));
  // Only the third plane is null, which shows that the check reaches the last pointer.
  const uint8_t* planes[3] = {pixel, pixel + 1, nullptr};
  const int32_t steps[3] = {1, 1, 1};
  EXPECT_FALSE(ConvertYCbCr420ToBgr(planes, steps, out, 3, 1, 1));
  // With all the pointers valid again, the next two calls can be refused for their size alone.
  planes[2] = pixel + 2;
  EXPECT_FALSE(ConvertYCbCr420ToBgr(planes, steps, out, 3, 0, 1));
  EXPECT_FALSE(ConvertYCbCr420ToBgr(planes, steps, out, 3, 1, 0));
  EXPECT_EQ(out[0], kJunk);
  EXPECT_EQ(out[2], kJunk);
}

}  // namespace
