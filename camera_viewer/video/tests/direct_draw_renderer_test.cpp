#include "camera_viewer/video/direct_draw_renderer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/directdraw/ddraw.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace {

// A picture of 4 x 2 cells of flat colour. The I420 form has grey cells of rising luma
// (30 + 25 * cell number, row by row from the top left) except the last, which is reddish
// (U 90, V 240); the BGR form is bottom-up with rows padded to four bytes.
struct Picture {
  int width;
  int height;
  std::vector<uint8_t> bytes;
  BITMAPINFOHEADER header;
};

int CellOf(int x, int y, int width, int height) { return (x * 4 / width) + 4 * (y * 2 / height); }

uint8_t CellLuma(int cell) { return static_cast<uint8_t>(30 + 25 * cell); }

Picture MakeI420(int width, int height) {
  Picture picture{width, height, {}, {}};
  const size_t luma = static_cast<size_t>(width) * height;
  picture.bytes.assign(luma + 2 * (luma / 4), 0);
  uint8_t* u = picture.bytes.data() + luma;
  uint8_t* v = u + luma / 4;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      picture.bytes[static_cast<size_t>(y) * width + x] = CellLuma(CellOf(x, y, width, height));
    }
  }
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      const bool red = CellOf(2 * x, 2 * y, width, height) == 7;
      u[static_cast<size_t>(y) * (width / 2) + x] = red ? 90 : 128;
      v[static_cast<size_t>(y) * (width / 2) + x] = red ? 240 : 128;
    }
  }
  picture.header.biSize = sizeof(BITMAPINFOHEADER);
  picture.header.biWidth = width;
  picture.header.biHeight = height;
  picture.header.biPlanes = 1;
  picture.header.biBitCount = 24;
  picture.header.biCompression = kCompressionI420;
  return picture;
}

// The colour of a BGR picture's cell, 0x00RRGGBB.
uint32_t BgrCellColour(int cell) { return 0x102030u * static_cast<uint32_t>(cell + 1) ^ 0x800000u; }

Picture MakeBgr(int width, int height) {
  Picture picture{width, height, {}, {}};
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  picture.bytes.assign(stride * height, 0);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture.bytes.data() + (height - 1 - y) * stride;  // bottom-up
    for (int x = 0; x < width; ++x) {
      const uint32_t colour = BgrCellColour(CellOf(x, y, width, height));
      row[3 * x] = colour & 0xFF;
      row[3 * x + 1] = (colour >> 8) & 0xFF;
      row[3 * x + 2] = (colour >> 16) & 0xFF;
    }
  }
  picture.header.biSize = sizeof(BITMAPINFOHEADER);
  picture.header.biWidth = width;
  picture.header.biHeight = height;
  picture.header.biPlanes = 1;
  picture.header.biBitCount = 24;
  picture.header.biCompression = BI_RGB;
  picture.header.biSizeImage = static_cast<DWORD>(picture.bytes.size());
  return picture;
}

// BT.601 studio range in the controls' integer form, for neutral chroma.
uint32_t Grey(uint8_t luma) {
  const int value = std::clamp((74 * (luma - 16)) >> 6, 0, 255);
  return static_cast<uint32_t>(value) * 0x010101u;
}

class Screen {
 public:
  Screen(int width, int height, int left = 10, int top = 20) {
    window_ = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, left, top, width, height,
                             nullptr, nullptr, nullptr, nullptr);
    Fill(WHITE_BRUSH);
  }
  ~Screen() { DestroyWindow(window_); }
  HWND window() const { return window_; }
  void Fill(int stock_brush) {
    HDC dc = GetDC(window_);
    RECT client{};
    GetClientRect(window_, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(stock_brush)));
    ReleaseDC(window_, dc);
  }
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    platform::ComposeWindow(window_, &pixels, &width, &height);
    for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
    return pixels;
  }

 private:
  HWND window_ = nullptr;
};

void Show(DirectDrawRenderer* renderer, const Screen& screen, const Picture& picture) {
  renderer->Present(screen.window(), 0, picture.bytes.data(), picture.header,
                    RECT{0, 0, picture.width, picture.height}, false);
}

// The cells' centres in a window of `width` x `height` showing the picture.
std::vector<uint32_t> CellCentres(const std::vector<uint32_t>& pixels, int width, int height) {
  std::vector<uint32_t> centres;
  for (int cell = 0; cell < 8; ++cell) {
    const int x = (cell % 4) * width / 4 + width / 8;
    const int y = (cell / 4) * height / 2 + height / 4;
    centres.push_back(pixels[static_cast<size_t>(y) * width + x]);
  }
  return centres;
}

void ExpectI420Cells(const std::vector<uint32_t>& pixels, int width, int height) {
  const std::vector<uint32_t> centres = CellCentres(pixels, width, height);
  for (int cell = 0; cell < 7; ++cell) {
    EXPECT_EQ(centres[cell], Grey(CellLuma(cell))) << "cell " << cell << std::hex;
  }
  const uint32_t red = centres[7];
  EXPECT_GT((red >> 16) & 0xFF, (red & 0xFF) + 100) << std::hex << red;
}

class CapsGuard {
 public:
  explicit CapsGuard(std::optional<DWORD> caps) { platform::SetDirectDrawCaps(caps); }
  ~CapsGuard() {
    platform::SetDirectDrawCaps(std::nullopt);
    platform::DirectDrawTestFailCreateSurface(0);
  }
};

// Each capability the renderer needs, taken away alone, sends every picture through GDI (no
// blit), a wide I420 one upright; the two the renderer does not need change nothing. Both
// ways give the same pixels.
TEST(DirectDrawRenderer, EachMissingCapabilitySendsPicturesThroughGdiWithTheSamePixels) {
  const Picture picture = MakeI420(704, 576);
  std::vector<uint32_t> through_surfaces;
  {
    CapsGuard caps(platform::kDirectDrawFullCaps);
    DirectDrawRenderer renderer;
    ASSERT_TRUE(renderer.DirectDrawUsable());
    Screen screen(352, 288);
    const int64_t blits = platform::DirectDrawBltCount();
    Show(&renderer, screen, picture);
    EXPECT_EQ(platform::DirectDrawBltCount(), blits + 1);
    through_surfaces = screen.Pixels();
    ExpectI420Cells(through_surfaces, 352, 288);
  }
  struct BitCase {
    DWORD bit;
    bool needed;
  };
  constexpr BitCase kBits[] = {
      {DDCAPS_BLTFOURCC, true},  {DDCAPS_BLT, true},      {DDCAPS_BLTCOLORFILL, true},
      {DDCAPS_BLTSTRETCH, true}, {DDCAPS_OVERLAY, false}, {DDCAPS_BLTDEPTHFILL, false},
  };
  for (const BitCase& c : kBits) {
    SCOPED_TRACE(testing::Message() << "without 0x" << std::hex << c.bit);
    CapsGuard caps(platform::kDirectDrawFullCaps & ~c.bit);
    testing::internal::CaptureStderr();
    DirectDrawRenderer renderer;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(renderer.DirectDrawUsable(), !c.needed ? TRUE : FALSE);
    EXPECT_EQ(said.find("dwCaps &") != std::string::npos, c.needed) << said;
    Screen screen(352, 288);
    const int64_t blits = platform::DirectDrawBltCount();
    for (int n = 0; n < 2; ++n) Show(&renderer, screen, picture);
    EXPECT_EQ(platform::DirectDrawBltCount(), blits + (c.needed ? 0 : 2));
    EXPECT_EQ(screen.Pixels(), through_surfaces);
  }
}

// Surfaces are made for a window and a format: the same again keeps them, a new size or a
// new window makes them anew, and a null window releases them.
TEST(DirectDrawRenderer, SurfacesLastUntilTheWindowOrTheSizeChanges) {
  CapsGuard caps(platform::kDirectDrawFullCaps);
  const int surfaces_before = platform::DirectDrawSurfaceCount();
  DirectDrawRenderer renderer;
  Screen first(64, 32);
  Screen second(64, 32, 100, 100);
  const Picture small = MakeI420(32, 16);
  const Picture large = MakeI420(64, 32);
  struct Step {
    const Screen* screen;
    const Picture* picture;
    int sets_made;
  };
  const Step kSteps[] = {
      {&first, &small, 1}, {&first, &small, 1},  {&first, &small, 1},
      {&first, &large, 2}, {&second, &large, 3}, {&second, &large, 3},
  };
  for (const Step& step : kSteps) {
    Show(&renderer, *step.screen, *step.picture);
    EXPECT_EQ(renderer.SurfaceSetsMade(), step.sets_made);
    EXPECT_EQ(platform::DirectDrawSurfaceCount(), surfaces_before + 2);
  }
  ExpectI420Cells(second.Pixels(), 64, 32);
  renderer.Present(nullptr, 0, nullptr, BITMAPINFOHEADER{}, RECT{}, false);
  EXPECT_EQ(platform::DirectDrawSurfaceCount(), surfaces_before);
}

// Lost surfaces (a display mode change) cost exactly the next picture.
TEST(DirectDrawRenderer, ALostSurfaceDropsOnePicture) {
  CapsGuard caps(platform::kDirectDrawFullCaps);
  DirectDrawRenderer renderer;
  Screen screen(64, 32);
  const Picture picture = MakeI420(32, 16);
  Show(&renderer, screen, picture);
  const int64_t blits = platform::DirectDrawBltCount();
  platform::DirectDrawTestLoseSurfaces();
  screen.Fill(WHITE_BRUSH);
  Show(&renderer, screen, picture);
  EXPECT_EQ(platform::DirectDrawBltCount(), blits);
  EXPECT_EQ(screen.Pixels(), std::vector<uint32_t>(64 * 32, 0xFFFFFF));
  Show(&renderer, screen, picture);
  EXPECT_EQ(platform::DirectDrawBltCount(), blits + 1);
  ExpectI420Cells(screen.Pixels(), 64, 32);
  EXPECT_EQ(renderer.SurfaceSetsMade(), 1);
}

// A surface that cannot be made (the primary one or the picture's) leaves the window black
// with "DD7 ERR" for the developer, picture after picture.
TEST(DirectDrawRenderer, AFailedSurfaceCreationShowsBlack) {
  for (int failing : {1, 2}) {
    SCOPED_TRACE(failing == 1 ? "primary surface" : "picture surface");
    CapsGuard caps(platform::kDirectDrawFullCaps);
    DirectDrawRenderer renderer;
    Screen screen(64, 32);
    platform::DirectDrawTestFailCreateSurface(failing);
    const int64_t blits = platform::DirectDrawBltCount();
    testing::internal::CaptureStderr();
    Show(&renderer, screen, MakeI420(32, 16));
    screen.Fill(WHITE_BRUSH);
    Show(&renderer, screen, MakeI420(32, 16));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("CreateSurface"), std::string::npos) << said;
    EXPECT_NE(said.find("DD7 ERR"), std::string::npos) << said;
    EXPECT_EQ(platform::DirectDrawBltCount(), blits);
    EXPECT_EQ(screen.Pixels(), std::vector<uint32_t>(64 * 32, 0));
  }
}

// An I420 picture and then a BGR one of the same size, and back: each is drawn as itself on
// either path (the BGR one never with the I420 picture's header or buffer).
TEST(DirectDrawRenderer, I420ThenBgrAtOneSizeBothDrawRight) {
  const Picture i420 = MakeI420(32, 16);
  const Picture bgr = MakeBgr(32, 16);
  for (DWORD caps_word : {platform::kDirectDrawFullCaps, DDCAPS_BLT}) {
    SCOPED_TRACE(testing::Message() << "caps 0x" << std::hex << caps_word);
    CapsGuard caps(caps_word);
    testing::internal::CaptureStderr();
    DirectDrawRenderer renderer;
    (void)testing::internal::GetCapturedStderr();
    Screen screen(64, 32);
    for (int round = 0; round < 2; ++round) {
      Show(&renderer, screen, i420);
      ExpectI420Cells(screen.Pixels(), 64, 32);
      Show(&renderer, screen, bgr);
      const std::vector<uint32_t> centres = CellCentres(screen.Pixels(), 64, 32);
      for (int cell = 0; cell < 8; ++cell) {
        EXPECT_EQ(centres[cell], BgrCellColour(cell)) << cell << std::hex;
      }
    }
  }
}

// A wide picture whose rows are neither 16-byte nor (as 24-bit rows) 4-byte multiples: the
// surface rows are copied whole, and the GDI rows are padded as the header says, so neither
// picture is sheared, and both paths agree.
TEST(DirectDrawRenderer, UnalignedRowsOnBothPathsStayUpright) {
  const Picture picture = MakeI420(650, 48);
  std::vector<uint32_t> shown[2];
  int path = 0;
  for (DWORD caps_word : {platform::kDirectDrawFullCaps, DDCAPS_BLT}) {
    CapsGuard caps(caps_word);
    testing::internal::CaptureStderr();
    DirectDrawRenderer renderer;
    (void)testing::internal::GetCapturedStderr();
    Screen screen(650, 48);
    Show(&renderer, screen, picture);
    shown[path] = screen.Pixels();
    ExpectI420Cells(shown[path], 650, 48);
    // The left column of every row shows the first cell of its half: no row is shifted.
    for (int y = 0; y < 48; ++y) {
      EXPECT_EQ(shown[path][static_cast<size_t>(y) * 650], Grey(CellLuma(y < 24 ? 0 : 4)))
          << "row " << y << " path " << path;
    }
    ++path;
  }
  // The converters write whole groups of eight pixels: the last two columns are not compared.
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 648; ++x) {
      const size_t at = static_cast<size_t>(y) * 650 + x;
      ASSERT_EQ(shown[0][at], shown[1][at]) << x << "," << y;
    }
  }
}

}  // namespace
