// Output conversion through the entry: every format code on a small decoded picture against the
// conversion equations (ITU-R BT.601 studio range, 13-bit constants), with junk-filled
// destinations whose bytes past the picture and between lines must stay untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stream_dvr_viewer/decoder/decoder_entry.h"
#include "stream_dvr_viewer/decoder/stream_split.h"
#include "stream_dvr_viewer/decoder/tests/reference_tools.h"
#include "stream_dvr_viewer/decoder/tests/test_decoder.h"

namespace {

using namespace drelin_decoder_test;

constexpr int kWidth = 48;
constexpr int kHeight = 32;
constexpr uint8_t kJunk = 0xC3;

struct Planes {
  std::vector<uint8_t> y, cb, cr;
};

// Decodes the fixture's first picture (fixed stores: put out at once) into `format`, with a
// destination of `bytes` junk bytes and the given pitch; `format_option` is then selected with
// option 0x40000 before decoding when not 0.
std::vector<uint8_t> DecodeInto(int32_t init_format, int32_t format_option, int32_t pitch,
                                size_t bytes) {
  const std::vector<uint8_t> stream = ReadFileBytes(
      std::string(PROJECT_SOURCE_DIR) + "/stream_dvr_viewer/decoder/tests/data/ippi_48x32.m4v");
  auto calls = drelin_decoder::SplitElementaryStream(drelin_decoder::StreamKind::kMpeg4, stream);
  TestDecoder decoder(kStreamTypeMpeg4, kWidth, kHeight, init_format);
  const int32_t kFixed = 1;
  EXPECT_EQ(decoder.Init(&kFixed), kDecoderOk);
  if (format_option != 0) {
    decoder.params().output_format = format_option;
    EXPECT_EQ(DecoderEntry(1, kDecoderOptionFormat, &decoder.params(), nullptr), kDecoderOk);
  }
  std::vector<uint8_t> destination(bytes, kJunk);
  std::vector<uint8_t> data(calls[0].begin(), calls[0].end());
  DecodeFrameParams frame{};
  frame.destination = destination.data();
  frame.data = data.data();
  frame.length = static_cast<int32_t>(data.size());
  frame.render_flags = 1;
  frame.pitch = pitch;
  EXPECT_EQ(DecoderEntry(1, 0, &frame, &decoder.params()), kDecoderOk);
  return destination;
}

Planes Reference() {
  std::vector<uint8_t> yv12 = DecodeInto(3, 0, kWidth, kWidth * kHeight * 3 / 2);
  Planes p;
  const size_t luma = kWidth * kHeight;
  p.y.assign(yv12.begin(), yv12.begin() + luma);
  p.cr.assign(yv12.begin() + luma, yv12.begin() + luma * 5 / 4);
  p.cb.assign(yv12.begin() + luma * 5 / 4, yv12.end());
  return p;
}

// R, G, B of one pixel by the equations; each / 8192 an arithmetic shift of its own term.
void Rgb(const Planes& p, int x, int y, int* r, int* g, int* b) {
  const int luma = p.y[y * kWidth + x];
  const int u = p.cb[(y / 2) * (kWidth / 2) + x / 2] - 128;
  const int v = p.cr[(y / 2) * (kWidth / 2) + x / 2] - 128;
  const int yy = (std::max(luma - 16, 0) * 9576) >> 13;
  *r = std::clamp(yy + ((13123 * v) >> 13), 0, 255);
  *g = std::clamp(yy - ((3218 * u) >> 13) - ((6686 * v) >> 13), 0, 255);
  *b = std::clamp(yy + ((16591 * u) >> 13), 0, 255);
}

TEST(DecoderOutput, EveryFormatFollowsTheEquations) {
  const Planes p = Reference();
  ASSERT_NE(p.y, std::vector<uint8_t>(p.y.size(), p.y[0]));  // a real picture
  for (int32_t format = 1; format <= 11; ++format) {
    SCOPED_TRACE("format " + std::to_string(format));
    const int base = format >= 8 ? format - 4 : format;
    const bool yuv = base <= 3;
    const int pitch = yuv ? kWidth + 16 : 0;  // padding after each YUV line stays untouched
    const int bytes_per_pixel = base == 4 ? 4 : base == 5 ? 3 : 2;
    const size_t picture = base == 3 ? size_t{kWidth + 16} * kHeight * 3 / 2
                           : yuv     ? size_t{kWidth + 16} * 2 * kHeight
                                     : size_t{kWidth} * bytes_per_pixel * kHeight;
    std::vector<uint8_t> out = DecodeInto(format, 0, pitch, picture + 64);
    for (size_t i = picture; i < out.size(); ++i) ASSERT_EQ(out[i], kJunk) << "guard " << i;
    const bool bottom_up = base >= 4 && format <= 7;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const int Y = p.y[y * kWidth + x];
        const int cb = p.cb[(y / 2) * (kWidth / 2) + x / 2];
        const int cr = p.cr[(y / 2) * (kWidth / 2) + x / 2];
        if (base == 1 || base == 2) {
          const uint8_t* pair = &out[static_cast<size_t>(y) * pitch * 2 + (x & ~1) * 2];
          const int luma_at = base == 1 ? (x & 1) * 2 : 1 + (x & 1) * 2;
          ASSERT_EQ(pair[luma_at], Y) << x << "," << y;
          ASSERT_EQ(pair[base == 1 ? 1 : 0], cb);
          ASSERT_EQ(pair[base == 1 ? 3 : 2], cr);
          if (x >= kWidth - 2) {
            for (int pad = kWidth * 2; pad < pitch * 2; ++pad) {
              ASSERT_EQ(out[static_cast<size_t>(y) * pitch * 2 + pad], kJunk);
            }
          }
          continue;
        }
        if (base == 3) {
          ASSERT_EQ(out[static_cast<size_t>(y) * pitch + x], Y);
          const size_t chroma = static_cast<size_t>(pitch) * kHeight;
          const size_t at = static_cast<size_t>(y / 2) * (pitch / 2) + x / 2;
          ASSERT_EQ(out[chroma + at], cr);
          ASSERT_EQ(out[chroma + static_cast<size_t>(pitch / 2) * (kHeight / 2) + at], cb);
          continue;
        }
        int r;
        int g;
        int b;
        Rgb(p, x, y, &r, &g, &b);
        const int row = bottom_up ? kHeight - 1 - y : y;
        const uint8_t* pixel =
            &out[(static_cast<size_t>(row) * kWidth + x) * static_cast<size_t>(bytes_per_pixel)];
        if (base == 4 || base == 5) {
          ASSERT_EQ(pixel[0], b) << x << "," << y;
          ASSERT_EQ(pixel[1], g);
          ASSERT_EQ(pixel[2], r);
          if (base == 4) {
            ASSERT_EQ(pixel[3], 0);
          }
        } else {
          const int value = pixel[0] | pixel[1] << 8;
          const int expected = base == 6 ? (r >> 3) << 10 | (g >> 3) << 5 | b >> 3
                                         : (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
          ASSERT_EQ(value, expected) << x << "," << y;
        }
      }
    }
  }
}

TEST(DecoderOutput, UnknownFormatsAndShortPitches) {
  const size_t bytes = kWidth * kHeight * 4 + 64;
  const std::vector<uint8_t> untouched(bytes, kJunk);
  // An unknown format at initialisation selects no output.
  EXPECT_EQ(DecodeInto(0, 0, kWidth, bytes), untouched);
  EXPECT_EQ(DecodeInto(12, 0, kWidth, bytes), untouched);
  // A YUV pitch below the width puts nothing out.
  EXPECT_EQ(DecodeInto(1, 0, kWidth - 2, bytes), untouched);
  EXPECT_EQ(DecodeInto(3, 0, kWidth - 16, bytes), untouched);
  // Code 12 through option 0x40000 keeps the 24-bit converter and turns it top-down: as 9.
  EXPECT_EQ(DecodeInto(5, 12, 0, bytes), DecodeInto(9, 0, 0, bytes));
  EXPECT_NE(DecodeInto(5, 0, 0, bytes), DecodeInto(9, 0, 0, bytes));
  // 24-bit output writes exactly width * 3 * height bytes.
  std::vector<uint8_t> bgr = DecodeInto(9, 0, 0, bytes);
  const size_t exact = kWidth * 3 * kHeight;
  EXPECT_TRUE(std::all_of(bgr.begin() + exact, bgr.end(), [](uint8_t b) { return b == kJunk; }));
}

}  // namespace
