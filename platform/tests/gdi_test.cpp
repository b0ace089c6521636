/*
 * Checks the platform's GDI calls by drawing into small bitmaps and comparing the result pixel by
 * pixel. Canvas and SectionCanvas start out filled with a junk colour, and Source gives each
 * source pixel a colour computed from its position, so a test can work out which pixel should land
 * where and which places must stay untouched. Uploads of DIB rows are drawn by the default row
 * kernels, by the plain ones and by a surface stretch, and all must agree. Text is checked both in
 * the pixels and in the drawing journal. The journal and the row kernel switch are global, so
 * tests switch them back after use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/gdi/afx_gdi.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/journal.h"
#include "platform/gdi/resources.h"

namespace {

// The three channels differ, so a swap of red and blue shows, and the blue is not the 7 that
// Source uses, so junk cannot pass for a source pixel.
constexpr COLORREF kJunk = RGB(0x5A, 0xA5, 0x3C);

// A memory device context with a bitmap of its own, pre-filled with junk so that a drawing
// call that writes too much or too little shows.
class Canvas {
 public:
  // The bitmap has to be selected before the fill, because drawing goes to whatever bitmap the
  // context holds. The object selected before it is kept for the destructor.
  Canvas(int width, int height, COLORREF fill = kJunk) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, width, height);
    old_ = SelectObject(dc_, bitmap_);
    HBRUSH brush = CreateSolidBrush(fill);
    RECT all{0, 0, width, height};
    FillRect(dc_, &all, brush);
    DeleteObject(brush);
  }
  // A selected object cannot be deleted, so the earlier one goes back in first.
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_;
  int height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

// A distinct colour per source pixel.
COLORREF Source(int x, int y) {
  // Red encodes the column and green the row: pixel (2, 1) is RGB(50, 30, 7). Columns and rows up
  // to 12 fit a byte; beyond that, values wrap and may repeat.
  return RGB(static_cast<BYTE>(10 + 20 * x), static_cast<BYTE>(10 + 20 * y), 7);
}

TEST(GdiBitmaps, NewBitmapsStartBlack) {
  {
    Canvas dirty(16, 16, RGB(255, 255, 255));  // leaves white memory behind for reuse
  }
  Canvas fresh(16, 16, kJunk);
  HDC dc = CreateCompatibleDC(nullptr);
  // This bitmap is read without being filled first, unlike a Canvas, so leftovers from reused
  // memory would be visible.
  HBITMAP bitmap = CreateCompatibleBitmap(fresh.dc(), 16, 16);
  HGDIOBJ old = SelectObject(dc, bitmap);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) ASSERT_EQ(GetPixel(dc, x, y), 0u) << x << "," << y;
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  // An empty width and an excessive one both give null instead of a bitmap.
  EXPECT_EQ(CreateCompatibleBitmap(fresh.dc(), 0, 5), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(fresh.dc(), 100000, 5), nullptr);
}

TEST(GdiBlit, CopiesPixelByPixelClippedAtEveryEdge) {
  Canvas source(5, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) SetPixel(source.dc(), x, y, Source(x, y));
  }
  struct Case {
    int x, y, width, height, source_x, source_y;
  };
  // The source is 5 x 3 and the destination 7 x 5, so every case that asks for more than either
  // holds must be cut down without shifting the rest.
  constexpr Case kCases[] = {
      {1, 1, 5, 3, 0, 0},    // inside
      {-2, -1, 5, 3, 0, 0},  // destination clipped left and top
      {4, 3, 5, 3, 0, 0},    // destination clipped right and bottom
      {0, 0, 7, 5, -1, -1},  // source clipped left and top
      {2, 1, 4, 3, 2, 1},    // source clipped right and bottom
  };
  for (const Case& c : kCases) {
    Canvas destination(7, 5);
    ASSERT_TRUE(BitBlt(destination.dc(), c.x, c.y, c.width, c.height, source.dc(), c.source_x,
                       c.source_y, SRCCOPY));
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 7; ++x) {
        // Maps a destination pixel back to its source pixel. With the destination at (-2, -1),
        // pixel (0, 0) shows source (2, 1); with the source at (-1, -1), it would need source (-1,
        // -1) and stays junk.
        const int sx = x - c.x + c.source_x;
        const int sy = y - c.y + c.source_y;
        const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height &&
                            sx >= 0 && sx < 5 && sy >= 0 && sy < 3;
        EXPECT_EQ(destination.At(x, y), inside ? Source(sx, sy) : kJunk)
            << "case at " << c.x << "," << c.y << " pixel " << x << "," << y;
      }
    }
  }
}

TEST(GdiBlit, OverlappingCopyWithinOneBitmapMovesTheOriginal) {
  Canvas canvas(6, 1);
  for (int x = 0; x < 6; ++x) SetPixel(canvas.dc(), x, 0, Source(x, 0));
  // Source and destination overlap by four pixels. A plain left-to-right copy would read pixels it
  // has just written and spread the first colour over the whole row.
  BitBlt(canvas.dc(), 1, 0, 5, 1, canvas.dc(), 0, 0, SRCCOPY);
  for (int x = 1; x < 6; ++x) EXPECT_EQ(canvas.At(x, 0), Source(x - 1, 0));
}

// Letters name the source pixels A, B, C, D of a 4 x 1 row; '.' is untouched.
std::string Row(const Canvas& canvas, int y) {
  std::string out;
  for (int x = 0; x < canvas.width(); ++x) {
    const COLORREF pixel = canvas.At(x, y);
    char letter = '.';
    for (int i = 0; i < 4; ++i) {
      if (pixel == Source(i, 0)) letter = static_cast<char>('A' + i);
    }
    out.push_back(letter);
  }
  return out;
}

TEST(GdiStretch, NearestPixelsOnGrowShrinkAndMirror) {
  Canvas source(4, 1);
  for (int x = 0; x < 4; ++x) SetPixel(source.dc(), x, 0, Source(x, 0));
  struct Case {
    int x, width, source_x, source_width;
    const char* expected;
  };
  // Shrinking 4 to 2 takes source columns 0 and 2, giving "AC". A destination starting at -2 loses
  // the first two of "AABBCCDD". A negative width covers the columns to the left of x, so {4, -4}
  // fills columns 3 down to 0 and mirrors the row.
  constexpr Case kCases[] = {
      {0, 8, 0, 4, "AABBCCDD"},  {0, 2, 0, 4, "AC......"},  {1, 3, 0, 4, ".ABC...."},
      {4, -4, 0, 4, "DCBA...."}, {0, 4, 4, -4, "DCBA...."}, {-2, 8, 0, 4, "BBCCDD.."},
      {0, 4, 2, 4, "CD......"},  // the part outside the source stays untouched
  };
  for (const Case& c : kCases) {
    // Eight columns are wider than most of the results, so the dots show that nothing is drawn
    // beyond the rectangle.
    Canvas destination(8, 1);
    SetStretchBltMode(destination.dc(), COLORONCOLOR);
    StretchBlt(destination.dc(), c.x, 0, c.width, 1, source.dc(), c.source_x, 0, c.source_width, 1,
               SRCCOPY);
    EXPECT_EQ(Row(destination, 0), c.expected) << c.x << " " << c.width;
  }
}

// A 3 x 2 picture in 24-bit rows (9 bytes of pixels, padded to 12 with junk) or 32-bit rows,
// stored bottom-up or top-down.
struct Dib {
  BITMAPINFO info{};
  std::vector<uint8_t> bits;
};

// Works for 24 and 32 bits, where each pixel starts with its blue, green and red bytes.
Dib MakeDib(int bits_per_pixel, bool bottom_up) {
  constexpr int kWidth = 3;
  constexpr int kHeight = 2;
  Dib dib;
  dib.info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  dib.info.bmiHeader.biWidth = kWidth;
  // The sign of the height carries the orientation: positive means the bottom row is stored first.
  dib.info.bmiHeader.biHeight = bottom_up ? kHeight : -kHeight;
  dib.info.bmiHeader.biPlanes = 1;
  dib.info.bmiHeader.biBitCount = static_cast<WORD>(bits_per_pixel);
  dib.info.bmiHeader.biCompression = BI_RGB;
  // Rows are rounded up to whole 32-bit words. Three 24-bit pixels are 72 bits, and (72 + 31) / 32
  // = 3 words, or 12 bytes.
  const size_t row_bytes = ((kWidth * bits_per_pixel + 31) / 32) * 4;
  static_assert(((3 * 24 + 31) / 32) * 4 == 12, "24-bit rows of 3 pixels pad to 12 bytes");
  // The junk stays in the row padding and in the fourth byte of 32-bit pixels, so a reader that
  // takes either for colour is noticed.
  dib.bits.assign(row_bytes * kHeight, 0xEE);
  for (int y = 0; y < kHeight; ++y) {
    // Turns a picture row into its place in memory: in a bottom-up picture of two rows, the top
    // row is stored as row 1.
    const int stored = bottom_up ? kHeight - 1 - y : y;
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = dib.bits.data() + stored * row_bytes + x * (bits_per_pixel / 8);
      const COLORREF color = Source(x, y);
      p[0] = GetBValue(color);
      p[1] = GetGValue(color);
      p[2] = GetRValue(color);
    }
  }
  return dib;
}

TEST(GdiDib, UploadsEveryLayoutAndOrientation) {
  for (int bits_per_pixel : {24, 32}) {
    for (bool bottom_up : {true, false}) {
      const Dib dib = MakeDib(bits_per_pixel, bottom_up);
      const std::string name =
          std::to_string(bits_per_pixel) + (bottom_up ? " bottom-up" : " top-down");
      // One column and one row larger than the picture, so drawing too far leaves a mark.
      Canvas plain(4, 3);
      EXPECT_EQ(StretchDIBits(plain.dc(), 0, 0, 3, 2, 0, 0, 3, 2, dib.bits.data(), &dib.info,
                              DIB_RGB_COLORS, SRCCOPY),
                2);
      Canvas doubled(6, 4);
      SetStretchBltMode(doubled.dc(), COLORONCOLOR);
      StretchDIBits(doubled.dc(), 0, 0, 6, 4, 0, 0, 3, 2, dib.bits.data(), &dib.info,
                    DIB_RGB_COLORS, SRCCOPY);
      Canvas unscaled(4, 3);
      // At (1, 1) the picture ends exactly in the lower right corner of the canvas, so only the
      // first row and column stay junk. The result is the number of scan lines, 2.
      EXPECT_EQ(SetDIBitsToDevice(unscaled.dc(), 1, 1, 3, 2, 0, 0, 0, 2, dib.bits.data(), &dib.info,
                                  DIB_RGB_COLORS),
                2);
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
          EXPECT_EQ(plain.At(x, y), x < 3 && y < 2 ? Source(x, y) : kJunk) << name;
          const bool shifted = x >= 1 && y >= 1;
          EXPECT_EQ(unscaled.At(x, y), shifted ? Source(x - 1, y - 1) : kJunk) << name;
        }
      }
      for (int y = 0; y < 4; ++y) {
        // Each source pixel covers a 2 x 2 block, and the picture fills this canvas completely.
        for (int x = 0; x < 6; ++x) EXPECT_EQ(doubled.At(x, y), Source(x / 2, y / 2)) << name;
      }
    }
  }
}

TEST(GdiDib, BottomUpSourceRectanglesCountFromTheBottomRow) {
  const Dib dib = MakeDib(24, /*bottom_up=*/true);
  Canvas canvas(2, 1);
  // The rectangle at source y 0 with height 1 is the bottom row, top-down row 1.
  StretchDIBits(canvas.dc(), 0, 0, 2, 1, 1, 0, 2, 1, dib.bits.data(), &dib.info, DIB_RGB_COLORS,
                SRCCOPY);
  // The source rectangle starts at column 1, so destination column 0 shows source column 1.
  EXPECT_EQ(canvas.At(0, 0), Source(1, 1));
  EXPECT_EQ(canvas.At(1, 0), Source(2, 1));
  // Only the bottom scan line held in memory: SetDIBitsToDevice draws that row alone.
  Canvas partial(3, 2);
  EXPECT_EQ(SetDIBitsToDevice(partial.dc(), 0, 0, 3, 2, 0, 0, 0, 1, dib.bits.data(), &dib.info,
                              DIB_RGB_COLORS),
            1);
  EXPECT_EQ(partial.At(0, 0), kJunk);
  EXPECT_EQ(partial.At(2, 1), Source(2, 1));
}

TEST(GdiDib, UploadsAreClippedAtEveryEdge) {
  const Dib dib = MakeDib(24, /*bottom_up=*/true);
  struct Case {
    int x, y;
  };
  // The picture is 3 x 2 on a 4 x 3 canvas. At (-2, -1) only its last pixel (2, 1) remains, at the
  // canvas origin; at (3, 2) only its first pixel fits, in the far corner.
  constexpr Case kCases[] = {{-1, 0}, {2, 0}, {0, -1}, {0, 2}, {-2, -1}, {3, 2}};
  for (const Case& c : kCases) {
    Canvas canvas(4, 3);
    StretchDIBits(canvas.dc(), c.x, c.y, 3, 2, 0, 0, 3, 2, dib.bits.data(), &dib.info,
                  DIB_RGB_COLORS, SRCCOPY);
    Canvas unscaled(4, 3);
    SetDIBitsToDevice(unscaled.dc(), c.x, c.y, 3, 2, 0, 0, 0, 2, dib.bits.data(), &dib.info,
                      DIB_RGB_COLORS);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        const int sx = x - c.x;
        const int sy = y - c.y;
        // Both calls are held to the same expectation: pixels cut off at the left or top must not
        // shift the remaining ones.
        const COLORREF expected = sx >= 0 && sx < 3 && sy >= 0 && sy < 2 ? Source(sx, sy) : kJunk;
        EXPECT_EQ(canvas.At(x, y), expected) << c.x << "," << c.y << " at " << x << "," << y;
        EXPECT_EQ(unscaled.At(x, y), expected) << c.x << "," << c.y << " at " << x << "," << y;
      }
    }
  }
}

TEST(GdiDib, RejectsHeadersItCannotRead) {
  Dib dib = MakeDib(24, true);
  Canvas canvas(4, 3);
  // Captures the picture by reference, so each call reads the header as it was spoiled last.
  const auto draw = [&] {
    return StretchDIBits(canvas.dc(), 0, 0, 3, 2, 0, 0, 3, 2, dib.bits.data(), &dib.info,
                         DIB_RGB_COLORS, SRCCOPY);
  };
  struct Case {
    const char* what;
    void (*spoil)(BITMAPINFOHEADER&);
  };
  // Each entry breaks one header field. The huge height would need 2^30 rows of 12 bytes, more
  // than 32 bits can count, so it has to be refused before any row is read from the small buffer.
  const Case kCases[] = {{"8 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 8; }},
                         {"compressed", [](BITMAPINFOHEADER& h) { h.biCompression = 1; }},
                         {"zero width", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }},
                         {"huge", [](BITMAPINFOHEADER& h) { h.biHeight = 1 << 30; }},
                         {"short header", [](BITMAPINFOHEADER& h) { h.biSize = 12; }}};
  for (const Case& c : kCases) {
    // A fresh picture each round keeps the previous round's damage out of this one.
    dib = MakeDib(24, true);
    c.spoil(dib.info.bmiHeader);
    EXPECT_EQ(draw(), 0) << c.what;
  }
  // All refused calls share this canvas, so a single look at the end covers them together.
  EXPECT_EQ(canvas.At(0, 0), kJunk);
}

// A top-down 32-bit DIB section selected into a device context: its pixels are read directly.
class SectionCanvas {
 public:
  // The negative height makes the section top-down, so pixel (x, y) is `pixels_[y * width + x]`.
  SectionCanvas(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    section_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels_ = static_cast<uint32_t*>(bits);
    dc_ = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc_, section_);
    // The same colour as kJunk, written as 0x00RRGGBB; a COLORREF keeps red in the low byte
    // instead.
    std::fill_n(pixels_, static_cast<size_t>(width) * height, 0x005AA53Cu);
  }
  ~SectionCanvas() {
    SelectObject(dc_, old_);
    DeleteObject(section_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  // Returns a copy, which stays valid after the section and its memory are gone.
  std::vector<uint32_t> Pixels() const {
    return std::vector<uint32_t>(pixels_, pixels_ + static_cast<size_t>(width_) * height_);
  }

 private:
  int width_;
  int height_;
  HBITMAP section_ = nullptr;
  // Points into memory that belongs to the section, so it is valid only until the section is
  // deleted.
  uint32_t* pixels_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// Forces the plain row kernels for its lifetime.
class PlainPixelRows {
 public:
  // The switch is a plain on and off without nesting: when an inner object ends, it turns the
  // default kernels on again for an outer one too.
  PlainPixelRows() { platform::ForcePlainPixelRows(true); }
  ~PlainPixelRows() { platform::ForcePlainPixelRows(false); }
};

TEST(GdiDib, FastRowsDrawWhatThePlainRowsAndTheSurfaceStretchDraw) {
  // Random pictures whose buffers end with the last pixel (widths that need no padding among
  // them), drawn unscaled, enlarged, shrunk and mirrored, partly outside the canvas: the vector
  // rows must give exactly the plain rows' pixels, and a scaled upload the pixels of the
  // picture uploaded unscaled and then stretched surface to surface.
  std::mt19937 random(28);
  struct Case {
    int x, y, width, height;  // destination rectangle, relative to a canvas of width + 8
  };
  for (int bits_per_pixel : {24, 32}) {
    for (bool bottom_up : {true, false}) {
      // In 24 bits only the widths 16 and 64 need no padding, so only there does the last pixel
      // end the buffer; in 32 bits every width does.
      for (int width : {1, 5, 6, 9, 10, 11, 16, 17, 33, 64, 67, 1283}) {
        const int height = width == 1283 ? 3 : 5;
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER),
                          width,
                          bottom_up ? height : -height,
                          1,
                          static_cast<WORD>(bits_per_pixel),
                          BI_RGB,
                          0,
                          0,
                          0,
                          0,
                          0};
        const size_t row_bytes = ((static_cast<size_t>(width) * bits_per_pixel + 31) / 32) * 4;
        // Sized to the exact byte count, so reading past the last row leaves the buffer and a
        // memory checker can report it.
        std::vector<uint8_t> bits(row_bytes * height);
        // The padding and the unused fourth byte become random too, so they cannot pass unnoticed
        // as zeros.
        for (uint8_t& byte : bits) byte = static_cast<uint8_t>(random());
        // Eight spare columns keep junk beside an unscaled picture, while a doubled one wider than
        // 8 runs off the right edge. The height has room for every case, so no rows are clipped.
        const int canvas_width = width + 8;
        const int canvas_height = 2 * height + 4;
        // The mirrored case starts at x = width and runs left, covering columns 0 to width - 1.
        // For width 1 the shrunk case is not scaled at all and simply counts as another unscaled
        // one.
        const Case kCases[] = {
            {0, 0, width, height},              // unscaled
            {-3, 1, width, height},             // unscaled, clipped at the left
            {5, 2, width, height},              // unscaled, clipped at the right
            {0, 0, 2 * width, 2 * height},      // enlarged
            {1, 1, (width + 1) / 2, height},    // shrunk across
            {width, 0, -width, height},         // mirrored
            {2, 0, width + 3, 2 * height + 1},  // enlarged by a fraction
        };
        for (const Case& c : kCases) {
          const std::string name =
              std::to_string(bits_per_pixel) + (bottom_up ? " bottom-up " : " top-down ") +
              std::to_string(width) + " to " + std::to_string(c.x) + "," + std::to_string(c.y) +
              " " + std::to_string(c.width) + "x" + std::to_string(c.height);
          // One lambda serves both canvases, so the two uploads differ only in which row kernels
          // are in force.
          const auto upload = [&](HDC dc) {
            SetStretchBltMode(dc, COLORONCOLOR);
            return StretchDIBits(dc, c.x, c.y, c.width, c.height, 0, 0, width, height, bits.data(),
                                 &info, DIB_RGB_COLORS, SRCCOPY);
          };
          SectionCanvas fast(canvas_width, canvas_height);
          SectionCanvas plain(canvas_width, canvas_height);
          SectionCanvas unscaled(width, height);
          SectionCanvas stretched(canvas_width, canvas_height);
          EXPECT_EQ(upload(fast.dc()), c.height) << name;  // the destination rows
          {
            // The forced rows end with this block. The unscaled picture is drawn inside it too, so
            // the surface stretch below starts from pixels that the plain rows produced.
            PlainPixelRows forced;
            upload(plain.dc());
            SetDIBitsToDevice(unscaled.dc(), 0, 0, width, height, 0, 0, 0, height, bits.data(),
                              &info, DIB_RGB_COLORS);
          }
          SetStretchBltMode(stretched.dc(), COLORONCOLOR);
          StretchBlt(stretched.dc(), c.x, c.y, c.width, c.height, unscaled.dc(), 0, 0, width,
                     height, SRCCOPY);
          EXPECT_EQ(fast.Pixels(), plain.Pixels()) << name;
          // Whole 32-bit values are compared, so the unused top byte must agree as well, not only
          // the colour.
          EXPECT_EQ(fast.Pixels(), stretched.Pixels()) << name;
          // SetDIBitsToDevice cannot scale, so only cases that keep the size go on. A mirrored
          // case has a negative width and stops here.
          if (c.width != width || c.height != height) continue;
          // SetDIBitsToDevice's rows at the same place.
          SectionCanvas fast_set(canvas_width, canvas_height);
          SetDIBitsToDevice(fast_set.dc(), c.x, c.y, width, height, 0, 0, 0, height, bits.data(),
                            &info, DIB_RGB_COLORS);
          EXPECT_EQ(fast_set.Pixels(), plain.Pixels()) << name;
        }
      }
    }
  }
}

TEST(GdiDib, SectionMemoryIsThePicture) {
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  auto* pixels = static_cast<uint32_t*>(bits);
  pixels[0] = 0x00112233;  // bottom-up: the first row in memory is the bottom row
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, section);
  // The picture has two rows, so the first pixel in memory appears at y 1.
  EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0x11, 0x22, 0x33));
  SetPixel(dc, 2, 0, RGB(1, 2, 3));
  // Drawing through the context shows up in the memory at once. Pixel (2, 0) is in the top row,
  // which is stored second: 1 * 3 + 2 = 5.
  EXPECT_EQ(pixels[5], 0x00010203u);
  EXPECT_FALSE(DeleteObject(section));  // still selected
  SelectObject(dc, old);
  // Deletion succeeds once the earlier bitmap is selected again, so the refused attempt did no
  // harm to the section.
  EXPECT_TRUE(DeleteObject(section));
  DeleteDC(dc);
}

TEST(GdiBlit, MaskAndImageCompositeLikeATransparentBitmap) {
  const COLORREF transparent = RGB(255, 0, 255);
  const COLORREF ink = RGB(10, 120, 200);
  Canvas image(3, 1);
  SetPixel(image.dc(), 0, 0, transparent);
  SetPixel(image.dc(), 1, 0, ink);
  SetPixel(image.dc(), 2, 0, transparent);
  // Mask: white where the image has the transparent colour (the source's background colour).
  HDC mask_dc = CreateCompatibleDC(nullptr);
  HBITMAP mask = CreateBitmap(3, 1, 1, 1, nullptr);
  HGDIOBJ old_mask = SelectObject(mask_dc, mask);
  SetBkColor(image.dc(), transparent);
  // Copying from colour to one bit turns pixels equal to the source's background colour into 1 and
  // all others into 0, so the mask becomes 1, 0, 1.
  BitBlt(mask_dc, 0, 0, 3, 1, image.dc(), 0, 0, SRCCOPY);
  // Transparent image pixels to black: the mask drawn white-on-black, inverted, ANDed in.
  SetTextColor(image.dc(), RGB(255, 255, 255));
  SetBkColor(image.dc(), RGB(0, 0, 0));
  // Going from one bit to colour, 0 bits take the destination's text colour and 1 bits its
  // background colour. Here the ink pixel is ANDed with white and survives, while the others are
  // ANDed with black.
  BitBlt(image.dc(), 0, 0, 3, 1, mask_dc, 0, 0, SRCAND);
  EXPECT_EQ(image.At(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(image.At(1, 0), ink);
  // Composite over white: the mask cuts the shape out, the image is ORed in.
  Canvas white(3, 1, RGB(255, 255, 255));
  // With the colours the other way round, the same mask is black at the ink and white elsewhere,
  // so the AND clears only the shape.
  SetTextColor(white.dc(), RGB(0, 0, 0));
  SetBkColor(white.dc(), RGB(255, 255, 255));
  BitBlt(white.dc(), 0, 0, 3, 1, mask_dc, 0, 0, SRCAND);
  // Outside the shape the image is black, and ORing black leaves the white background alone. In
  // the shape the background is black, so the ink arrives unchanged.
  BitBlt(white.dc(), 0, 0, 3, 1, image.dc(), 0, 0, SRCPAINT);
  EXPECT_EQ(white.At(0, 0), RGB(255, 255, 255));
  EXPECT_EQ(white.At(1, 0), ink);
  EXPECT_EQ(white.At(2, 0), RGB(255, 255, 255));
  SelectObject(mask_dc, old_mask);
  DeleteObject(mask);
  DeleteDC(mask_dc);
}

TEST(GdiObjects, SelectionReturnsThePreviousObjectAndScopesRestoreIt) {
  Canvas canvas(4, 4);
  CFont first;
  CFont second;
  ASSERT_TRUE(first.CreatePointFont(120, "Arial"));
  ASSERT_TRUE(second.CreatePointFont(90, "Arial"));
  // The default font is kept because it has to go back in at the end: both CFont objects are
  // destroyed before the canvas, and a font cannot be deleted while selected.
  HGDIOBJ original = SelectObject(canvas.dc(), first);
  ASSERT_NE(original, nullptr);
  {
    ScopedSelection selection(canvas.dc(), second);
    EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_FONT), second.m_hObject);
    EXPECT_FALSE(DeleteObject(second));  // selected fonts stay alive
  }
  // Leaving the block puts back the font that was selected when it began, not the default one.
  EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_FONT), first.m_hObject);
  EXPECT_EQ(SelectObject(canvas.dc(), original), first.m_hObject);
  // Stock objects belong to the system, and an attempt to delete one is refused.
  EXPECT_FALSE(DeleteObject(GetStockObject(WHITE_BRUSH)));
}

TEST(GdiFonts, PointFontsUseNinetySixPixelsPerInch) {
  struct Case {
    int tenths;
    LONG height;
  };
  // The height is points * 96 / 72, rounded to the nearest pixel and negated, as a negative height
  // means the character height. 14.8 points give 19.73 and so -20; 7 points give 9.33 and so -9.
  constexpr Case kCases[] = {{218, -29}, {148, -20}, {120, -16}, {90, -12}, {88, -12}, {70, -9}};
  for (const Case& c : kCases) {
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(c.tenths, "Courier New Bold"));
    LOGFONT logfont{};
    // GetLogFont returns the number of bytes it filled in, not a plain success flag.
    ASSERT_EQ(font.GetLogFont(&logfont), static_cast<int>(sizeof(LOGFONT)));
    EXPECT_EQ(logfont.lfHeight, c.height) << c.tenths;
    EXPECT_STREQ(logfont.lfFaceName, "Courier New Bold");
  }
}

TEST(GdiText, JournalRecordsWhatWasWrittenWhereAndHow) {
  Canvas canvas(200, 40);
  LOGFONT logfont{};
  logfont.lfHeight = 14;
  logfont.lfWeight = 300;
  logfont.lfCharSet = DEFAULT_CHARSET;
  std::strcpy(logfont.lfFaceName, "Arial");
  HFONT font = CreateFontIndirect(&logfont);
  ScopedSelection selection(canvas.dc(), font);
  SetTextColor(canvas.dc(), RGB(1, 2, 3));
  // Entries left by earlier tests would upset the count below, so the journal is emptied before it
  // is switched on.
  platform::ClearDrawingJournal();
  platform::SetDrawingJournal(true);
  // The length counts UTF-16 units, and the journal gives the same text back as a narrow string.
  TextOutW(canvas.dc(), 5, 6, u"Lautstärke", 10);
  RECT box{0, 0, 200, 40};
  DrawTextA(canvas.dc(), "Snapshot", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  RECT right{0, 0, 200, 40};
  DrawTextA(canvas.dc(), "Browse", -1, &right, DT_RIGHT | DT_SINGLELINE);
  FillRect(canvas.dc(), &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  platform::SetDrawingJournal(false);
  const auto entries = platform::DrawingJournal();
  // Three texts and one fill: selecting a font and setting a colour leave no entries.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].kind, platform::JournalKind::kText);
  EXPECT_EQ(entries[0].text, "Lautstärke");
  EXPECT_EQ(entries[0].position.x, 5);
  EXPECT_EQ(entries[0].position.y, 6);
  EXPECT_EQ(entries[0].color, RGB(1, 2, 3));
  EXPECT_EQ(entries[0].face, "Arial");
  EXPECT_EQ(entries[0].height, 14);
  EXPECT_EQ(entries[0].weight, 300);
  SIZE snapshot{};
  GetTextExtentPoint32A(canvas.dc(), "Snapshot", 8, &snapshot);
  // The journal holds the place where the text really starts, not the rectangle it was given. A
  // text 60 pixels wide, centred in 200, would start at 70.
  EXPECT_EQ(entries[1].position.x, (200 - snapshot.cx) / 2);
  EXPECT_EQ(entries[1].position.y, (40 - snapshot.cy) / 2);
  EXPECT_EQ(snapshot.cy, 14);  // a positive height is the cell height
  SIZE browse{};
  GetTextExtentPoint32A(canvas.dc(), "Browse", 6, &browse);
  // Right-aligned text ends at the box's right edge, so its start is the box width less the text
  // width.
  EXPECT_EQ(entries[2].position.x, 200 - browse.cx);
  EXPECT_EQ(entries[3].kind, platform::JournalKind::kFill);
  EXPECT_EQ(entries[3].color, RGB(0, 0, 0));
  // `selection` restores the earlier font only at the end of the function, after the DeleteObject
  // below, so the font has to be replaced by hand before it can be deleted.
  SelectObject(canvas.dc(), GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

// Left on, the journal keeps the latest entries only, in order, however much is drawn.
TEST(GdiText, JournalKeepsOnlyItsLatestEntries) {
  Canvas canvas(40, 20);
  constexpr size_t kDropped = 300;
  // The excess is what must have been pushed out by the end.
  constexpr size_t kDrawn = platform::kDrawingJournalCapacity + kDropped;
  platform::ClearDrawingJournal();
  platform::SetDrawingJournal(true);
  for (size_t i = 0; i < kDrawn; ++i) {
    // Each text is its own number, so the journal's content shows both which entries survived and
    // in what order.
    const std::string text = std::to_string(i);
    TextOutA(canvas.dc(), 0, 0, text.c_str(), static_cast<int>(text.size()));
  }
  platform::SetDrawingJournal(false);
  const auto entries = platform::DrawingJournal();
  ASSERT_EQ(entries.size(), platform::kDrawingJournalCapacity);
  for (size_t i = 0; i < entries.size(); ++i) {
    // The oldest 300 entries are gone, so the first one left reads "300" and the rest follow
    // without a gap.
    ASSERT_EQ(entries[i].text, std::to_string(kDropped + i)) << "entry " << i;
  }
  platform::ClearDrawingJournal();
  EXPECT_TRUE(platform::DrawingJournal().empty());
}

TEST(GdiText, GlyphsLandInTheirBoxInTheTextColour) {
  // The status text of a 352 x 288 picture: 14.8-point "Courier New Bold" at (122, 124).
  Canvas canvas(352, 288, RGB(0, 0, 0));
  CFont font;
  ASSERT_TRUE(font.CreatePointFont(148, "Courier New Bold"));
  ScopedSelection selection(canvas.dc(), font);
  const COLORREF color = RGB(228, 228, 255);
  SetTextColor(canvas.dc(), color);
  // In the default opaque mode the text's box would be filled with the background colour, and
  // every pixel of it would count as lit.
  SetBkMode(canvas.dc(), TRANSPARENT);
  ASSERT_TRUE(TextOutA(canvas.dc(), 122, 124, "Off-Line", 8));
  SIZE extent{};
  GetTextExtentPoint32A(canvas.dc(), "Off-Line", 8, &extent);
  // Eight characters of equal width give a total that divides by 8, which a proportional face
  // would rarely do.
  EXPECT_EQ(extent.cx % 8, 0);  // a monospaced face
  int exact = 0;
  // Starts inside out, so the first lit pixel sets all four sides. Right and bottom lie one past
  // the last lit pixel.
  RECT lit{352, 288, 0, 0};
  for (int y = 0; y < 288; ++y) {
    for (int x = 0; x < 352; ++x) {
      const COLORREF pixel = canvas.At(x, y);
      if (pixel == 0) continue;
      ASSERT_GE(x, 122);
      ASSERT_LT(x, 122 + extent.cx);
      ASSERT_GE(y, 124);
      ASSERT_LT(y, 124 + extent.cy);
      // Anti-aliased edges are the text colour blended over black.
      ASSERT_LE(GetRValue(pixel), GetRValue(color));
      // The text colour has equal red and green and a higher blue, and blending over black scales
      // all channels alike, so edge pixels keep that relation.
      ASSERT_EQ(GetRValue(pixel), GetGValue(pixel));
      ASSERT_GE(GetBValue(pixel), GetRValue(pixel));
      // Pixels fully covered by a glyph have the exact text colour. Requiring many of them rules
      // out text that is only faint edges.
      if (pixel == color) ++exact;
      lit = {std::min<LONG>(lit.left, x), std::min<LONG>(lit.top, y),
             std::max<LONG>(lit.right, x + 1), std::max<LONG>(lit.bottom, y + 1)};
    }
  }
  EXPECT_GT(exact, 50);
  EXPECT_LT(lit.left, 122 + extent.cx / 8);       // "O" starts in the first cell
  EXPECT_GT(lit.right, 122 + extent.cx * 7 / 8);  // "e" reaches the last cell
  // The lit area must be taller than half the cell, which a mere line or a row of dots would not
  // be.
  EXPECT_GT(lit.bottom - lit.top, extent.cy / 2);
}

// clang-format off
constexpr uint8_t kTwoByTwoPng[] = {  // red, green / blue at half alpha, clear white
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72,
    0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x15, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0xf0, 0x1f, 0x0c, 0x81, 0x74, 0xc3, 0xff, 0xff, 0xff, 0x19, 0x00, 0x46, 0x4e,
    0x08, 0x79, 0xb3, 0xa2, 0x43, 0xde, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae,
    0x42, 0x60, 0x82};
// clang-format on
static_assert(sizeof(kTwoByTwoPng) == 78);

TEST(GdiResources, BitmapsAndIconsComeFromTheirModule) {
  HINSTANCE module = platform::RegisterResourceModule("gdi_test");
  HINSTANCE other = platform::RegisterResourceModule("gdi_test_other");
  ASSERT_TRUE(
      platform::RegisterResource(module, platform::ResourceType::kBitmap, 232, kTwoByTwoPng));
  ASSERT_TRUE(platform::RegisterResource(module, platform::ResourceType::kIcon, 209, kTwoByTwoPng));
  // The lookup stays inside the module it is given: the same number in another module finds
  // nothing.
  EXPECT_EQ(LoadBitmap(other, MAKEINTRESOURCE(232)), nullptr);
  EXPECT_EQ(LoadBitmap(module, MAKEINTRESOURCE(233)), nullptr);

  CBitmap bitmap;
  {
    // CBitmap::LoadBitmap takes no module, so it searches the one this scope makes current. The
    // loaded bitmap goes on living after the scope ends.
    platform::ScopedResourceModule scope(module);
    ASSERT_TRUE(bitmap.LoadBitmap(232));
  }
  BITMAP info{};
  bitmap.GetBitmap(&info);
  EXPECT_EQ(info.bmWidth, 2);
  EXPECT_EQ(info.bmHeight, 2);
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap* old = dc.SelectObject(&bitmap);
  EXPECT_EQ(dc.GetPixel(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(dc.GetPixel(1, 0), RGB(0, 255, 0));
  // This pixel is half transparent, yet the bitmap holds its full blue: loading as a bitmap does
  // not mix the alpha into the colour.
  EXPECT_EQ(dc.GetPixel(0, 1), RGB(0, 0, 255));
  dc.SelectObject(old);

  HICON icon = LoadIcon(module, MAKEINTRESOURCE(209));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIcon(module, MAKEINTRESOURCE(209)), icon);  // shared
  Canvas white(2, 2, RGB(255, 255, 255));
  ASSERT_TRUE(DrawIcon(white.dc(), 0, 0, icon));
  EXPECT_EQ(white.At(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(white.At(1, 1), RGB(255, 255, 255));  // fully transparent
  // Half-transparent blue over white: red falls from 255 to about 127, while blue is 255 in both
  // and stays there.
  const COLORREF half = white.At(0, 1);
  EXPECT_NEAR(GetRValue(half), 127, 2);
  EXPECT_EQ(GetBValue(half), 255);
  ICONINFO icon_info{};
  ASSERT_TRUE(GetIconInfo(icon, &icon_info));
  // An icon's hot spot is its centre, here 1 in a width of 2.
  EXPECT_EQ(icon_info.xHotspot * 2, 2u);
  // GetIconInfo makes new copies of both bitmaps, and the caller has to delete them. The icon
  // itself is shared and is left alone.
  DeleteObject(icon_info.hbmColor);
  DeleteObject(icon_info.hbmMask);

  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  // The picture is constant, so the damage is done to a copy of the same 78 bytes.
  std::array<uint8_t, 78> broken{};
  std::memcpy(broken.data(), kTwoByTwoPng, broken.size());
  broken[50] ^= 0xFF;  // corrupt the compressed data
  EXPECT_FALSE(platform::DecodePng(broken, &width, &height, &pixels));
  // Only the first 20 of the 78 bytes are passed, so the decoder must fail on input that ends
  // early and not read past the span.
  EXPECT_FALSE(
      platform::DecodePng(std::span<const uint8_t>(kTwoByTwoPng, 20), &width, &height, &pixels));
}

}  // namespace
