// The level trace drawn on a software device context, checked pixel by pixel.

#include "pull_dvr_viewer/sound/wave_trace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr COLORREF kTrace = 0x0000FF;
constexpr COLORREF kBackground = 0x09A531;
constexpr int kWidth = 150;  // a level window's width
constexpr int kHeight = 32;  // an icon's height: the middle is row 16

class Surface {
 public:
  Surface()
      : dc_(CreateCompatibleDC(nullptr)), bitmap_(CreateCompatibleBitmap(dc_, kWidth, kHeight)) {
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Surface() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  // The rows of column x holding `colour`.
  std::vector<int> Rows(int x, COLORREF colour) const {
    std::vector<int> rows;
    for (int y = 0; y < kHeight; ++y) {
      if (GetPixel(dc_, x, y) == colour) rows.push_back(y);
    }
    return rows;
  }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

std::vector<int> Span(int first, int last) {
  std::vector<int> rows;
  for (int y = first; y <= last; ++y) rows.push_back(y);
  return rows;
}

// The frame's top row, then `rows`.
std::vector<int> BelowFrame(std::vector<int> rows) {
  rows.insert(rows.begin(), 0);
  return rows;
}

void Put16(std::vector<uint8_t>& bytes, size_t at, int16_t value) {
  bytes[at] = static_cast<uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

const WaveStyle kStyle16{
    .trace = kTrace, .background = kBackground, .label = "", .bits_per_sample = 16};

TEST(WaveTrace, SixteenBitSoundStepsFourteenBytesPerColumnWithSixteenfoldGain) {
  // 4096 bytes over 150 columns: 2048 samples / 150 = 13, rounded up to 14 bytes a column,
  // so column k shows byte 14k and the window shows bytes 0 to 2099.
  std::vector<uint8_t> bytes(4096, 0);
  Put16(bytes, 14 * 10, 32767);      // column 10: full scale, down past the bottom
  Put16(bytes, 14 * 20 + 2, 32767);  // between columns 20 and 21: never drawn
  Put16(bytes, 14 * 40, 1000);       // column 40: 16 + 1000 * 16 * 16 / 32767 - 1 = 22
  Put16(bytes, 14 * 149, -32767);    // the last column: full scale, up past the top
  Put16(bytes, 2100, 32767);         // column 150: outside the window
  Surface surface;
  DrawWave(surface.dc(), kWidth, kHeight, bytes, kStyle16);
  struct Column {
    int x;
    std::vector<int> trace_rows;
  };
  const Column columns[] = {
      {.x = 10, .trace_rows = BelowFrame(Span(16, 31))},  // from the middle down
      {.x = 20, .trace_rows = {0, 16, 31}},               // silence: the middle pixel only
      {.x = 21, .trace_rows = {0, 16, 31}},
      {.x = 40, .trace_rows = BelowFrame({16, 17, 18, 19, 20, 21, 31})},
      {.x = 148, .trace_rows = {0, 16, 31}},
      {.x = 149, .trace_rows = Span(0, 31)},  // the frame's right edge (and the line up)
  };
  for (const Column& column : columns) {
    SCOPED_TRACE(testing::Message() << "column " << column.x);
    EXPECT_EQ(surface.Rows(column.x, kTrace), column.trace_rows);
  }
  EXPECT_EQ(GetPixel(surface.dc(), 30, 5), kBackground);
  EXPECT_EQ(surface.Rows(0, kTrace), Span(0, 31));  // the frame's left edge
}

TEST(WaveTrace, EightBitSoundIsOffsetByItsMiddleValue) {
  // 4096 8-bit samples over 150 columns: 27 a column, rounded up to 28.
  std::vector<uint8_t> bytes(4096, 0x80);
  bytes[28 * 5] = 0x80 + 8;  // column 5: 16 + 8 = 24
  bytes[28 * 5 + 2] = 0xFF;  // inside column 5's step: not drawn
  Surface surface;
  DrawWave(surface.dc(), kWidth, kHeight, bytes,
           {.trace = kTrace, .background = kBackground, .label = "", .bits_per_sample = 8});
  EXPECT_EQ(surface.Rows(5, kTrace), (std::vector<int>{0, 16, 17, 18, 19, 20, 21, 22, 23, 31}));
  // A sample at the middle value draws a line of no length: only the frame shows.
  EXPECT_EQ(surface.Rows(6, kTrace), (std::vector<int>{0, 31}));
}

TEST(WaveTrace, AWideWindowWidensThePen) {
  // 8 bytes of 16-bit sound in a 32-pixel window: pen 32 / 8 = 4 pixels, a column per sample.
  std::vector<uint8_t> bytes(8, 0);
  Put16(bytes, 2, 32767);
  Surface surface;
  DrawWave(surface.dc(), 32, kHeight, bytes, kStyle16);
  // The second sample's line is 4 pixels wide around x = 4.
  int wide = 0;
  for (int x = 1; x < 10; ++x) wide += GetPixel(surface.dc(), x, 24) == kTrace ? 1 : 0;
  EXPECT_GE(wide, 3);
  EXPECT_EQ(GetPixel(surface.dc(), 16, 24), kBackground);
}

}  // namespace
