// Output conversion through the entry: every format code on a small decoded picture against the
// conversion equations (ITU-R BT.601 studio range, 13-bit constants), with junk-filled
// destinations whose bytes past the picture and between lines must stay untouched; the raw
// path (render flag bit 15) the same way, on the picture its line pairs make.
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
  int width = kWidth;
  int height = kHeight;
  std::vector<uint8_t> y, cb, cr;  // each plane's lines back to back
};

// Decodes the fixture's first picture (fixed stores: put out at once) into `format`, with a
// destination of `bytes` junk bytes and the given pitch; `format_option` is then selected with
// option 0x40000 before decoding when not 0. `display`, when given, receives the display buffer.
std::vector<uint8_t> DecodeInto(int32_t init_format, int32_t format_option, int32_t pitch,
                                size_t bytes, int32_t render_flags = 1,
                                std::vector<uint8_t>* display = nullptr) {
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
  frame.render_flags = render_flags;
  frame.pitch = pitch;
  EXPECT_EQ(DecoderEntry(1, 0, &frame, &decoder.params()), kDecoderOk);
  if (display != nullptr) {
    display->assign(decoder.params().display, decoder.params().display + decoder.sizes()[3]);
  }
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
  const int luma = p.y[y * p.width + x];
  const int u = p.cb[(y / 2) * (p.width / 2) + x / 2] - 128;
  const int v = p.cr[(y / 2) * (p.width / 2) + x / 2] - 128;
  const int yy = (std::max(luma - 16, 0) * 9576) >> 13;
  *r = std::clamp(yy + ((13123 * v) >> 13), 0, 255);
  *g = std::clamp(yy - ((3218 * u) >> 13) - ((6686 * v) >> 13), 0, 255);
  *b = std::clamp(yy + ((16591 * u) >> 13), 0, 255);
}

// Bytes of a `format` picture of the planes' size at `pitch` (YUV) and `chroma_pitch` (YV12).
size_t PictureBytes(const Planes& p, int32_t format, int pitch, int chroma_pitch) {
  const int base = format >= 8 ? format - 4 : format;
  const size_t w = static_cast<size_t>(p.width);
  const size_t h = static_cast<size_t>(p.height);
  switch (base) {
    case 1:
    case 2:
      return static_cast<size_t>(pitch) * 2 * h;
    case 3:
      return static_cast<size_t>(pitch) * h + 2 * static_cast<size_t>(chroma_pitch) * (h / 2);
    case 4:
      return w * 4 * h;
    case 5:
      return w * 3 * h;
    default:
      return w * 2 * h;
  }
}

// Checks `out` as the planes converted to `format`, the padding after each YUV line untouched.
void ExpectConverted(const Planes& p, int32_t format, int pitch, int chroma_pitch,
                     const std::vector<uint8_t>& out) {
  const int base = format >= 8 ? format - 4 : format;
  const int bytes_per_pixel = base == 4 ? 4 : base == 5 ? 3 : 2;
  const bool bottom_up = base >= 4 && format <= 7;
  ASSERT_GE(out.size(), PictureBytes(p, format, pitch, chroma_pitch));
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const int Y = p.y[y * p.width + x];
      const int cb = p.cb[(y / 2) * (p.width / 2) + x / 2];
      const int cr = p.cr[(y / 2) * (p.width / 2) + x / 2];
      if (base == 1 || base == 2) {
        const uint8_t* pair = &out[static_cast<size_t>(y) * pitch * 2 + (x & ~1) * 2];
        const int luma_at = base == 1 ? (x & 1) * 2 : 1 + (x & 1) * 2;
        ASSERT_EQ(pair[luma_at], Y) << x << "," << y;
        ASSERT_EQ(pair[base == 1 ? 1 : 0], cb);
        ASSERT_EQ(pair[base == 1 ? 3 : 2], cr);
        if (x >= p.width - 2) {
          for (int pad = p.width * 2; pad < pitch * 2; ++pad) {
            ASSERT_EQ(out[static_cast<size_t>(y) * pitch * 2 + pad], kJunk);
          }
        }
        continue;
      }
      if (base == 3) {
        ASSERT_EQ(out[static_cast<size_t>(y) * pitch + x], Y);
        const size_t chroma = static_cast<size_t>(pitch) * p.height;
        const size_t at = static_cast<size_t>(y / 2) * chroma_pitch + x / 2;
        ASSERT_EQ(out[chroma + at], cr);
        ASSERT_EQ(out[chroma + static_cast<size_t>(chroma_pitch) * (p.height / 2) + at], cb);
        continue;
      }
      int r;
      int g;
      int b;
      Rgb(p, x, y, &r, &g, &b);
      const int row = bottom_up ? p.height - 1 - y : y;
      const uint8_t* pixel =
          &out[(static_cast<size_t>(row) * p.width + x) * static_cast<size_t>(bytes_per_pixel)];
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

TEST(DecoderOutput, EveryFormatFollowsTheEquations) {
  const Planes p = Reference();
  ASSERT_NE(p.y, std::vector<uint8_t>(p.y.size(), p.y[0]));  // a real picture
  for (int32_t format = 1; format <= 11; ++format) {
    SCOPED_TRACE("format " + std::to_string(format));
    const int base = format >= 8 ? format - 4 : format;
    const bool yuv = base <= 3;
    const int pitch = yuv ? kWidth + 16 : 0;  // padding after each YUV line stays untouched
    const size_t picture = PictureBytes(p, format, pitch, pitch / 2);
    std::vector<uint8_t> out = DecodeInto(format, 0, pitch, picture + 64);
    for (size_t i = picture; i < out.size(); ++i) ASSERT_EQ(out[i], kJunk) << "guard " << i;
    ExpectConverted(p, format, pitch, pitch / 2, out);
  }
}

// The planes one below the other in the display buffer, lines in order or reversed.
std::vector<uint8_t> DisplayOf(const Planes& p, bool top_down) {
  std::vector<uint8_t> display;
  for (const std::vector<uint8_t>* plane : {&p.y, &p.cb, &p.cr}) {
    const int w = plane == &p.y ? p.width : p.width / 2;
    const int h = plane == &p.y ? p.height : p.height / 2;
    for (int y = 0; y < h; ++y) {
      const int row = top_down ? y : h - 1 - y;
      display.insert(display.end(), plane->begin() + row * w, plane->begin() + (row + 1) * w);
    }
  }
  return display;
}

// The display buffer read as a picture of twice the width and half the height.
Planes DoubledWidth(const std::vector<uint8_t>& display, int width, int height) {
  Planes doubled;
  doubled.width = 2 * width;
  doubled.height = height / 2;
  const size_t luma = static_cast<size_t>(width) * height;
  doubled.y.assign(display.begin(), display.begin() + static_cast<ptrdiff_t>(luma));
  doubled.cb.assign(display.begin() + static_cast<ptrdiff_t>(luma),
                    display.begin() + static_cast<ptrdiff_t>(luma * 5 / 4));
  doubled.cr.assign(display.begin() + static_cast<ptrdiff_t>(luma * 5 / 4),
                    display.begin() + static_cast<ptrdiff_t>(luma * 3 / 2));
  return doubled;
}

// The raw path: the planes into the display buffer (top-down for format 1, bottom-up for the
// rest), then the display buffer converted as a 96x16 picture at twice the pitch, every format,
// odd pitches included; the destination past what the plain conversion writes stays untouched.
TEST(DecoderOutput, RawPathConvertsLinePairsFromTheDisplayBuffer) {
  const Planes p = Reference();
  for (int32_t format = 1; format <= 11; ++format) {
    for (int extra : {0, 16, 17}) {
      const int base = format >= 8 ? format - 4 : format;
      const bool yuv = base <= 3;
      if (!yuv && extra != 0) continue;
      SCOPED_TRACE("format " + std::to_string(format) + ", pitch " +
                   std::to_string(kWidth + extra));
      const int pitch = yuv ? kWidth + extra : 0;
      const size_t plain = PictureBytes(p, format, pitch, pitch / 2);
      std::vector<uint8_t> display;
      std::vector<uint8_t> out = DecodeInto(format, 0, pitch, plain + 64, 0x8000, &display);
      for (size_t i = plain; i < out.size(); ++i) ASSERT_EQ(out[i], kJunk) << "guard " << i;
      const std::vector<uint8_t> expected_display = DisplayOf(p, format == 1);
      ASSERT_EQ(display, expected_display);
      ExpectConverted(DoubledWidth(display, kWidth, kHeight), format, 2 * pitch, 2 * (pitch / 2),
                      out);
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
