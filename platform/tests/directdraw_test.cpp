/*
 * Drives the platform's DirectDraw calls through a small set of helpers. Those helpers create the
 * DirectDraw object, a YUY2 picture surface, a primary surface and, where something is shown, a
 * window that a clipper ties to the primary. A case writes YUY2 bytes through Lock, blits them to
 * the primary and reads the window back with platform::ComposeWindow. The expected colours come
 * from Yuy2Pixel or from the same picture stretched by GDI. Other cases check refusals, lost
 * surfaces, object counts and capability bits. The environment variable, the capability override
 * and the forced row kernels are process-wide, so the cases that set them put them back.
 */
#include "platform/directdraw/ddraw.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace {

// A DirectDraw object with its cooperative level set, released at the end of a case.
struct Display {
  // GoogleTest's ASSERT macros return from the function and do not compile in a constructor, so
  // failures are only recorded here and the null check guards the next call.
  Display() {
    EXPECT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr),
              S_OK);
    if (dd != nullptr) {
      // Surfaces can be created only after this call: BadRequestsAreRefused shows
      // DDERR_INVALIDOBJECT on an object that skipped it.
      EXPECT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), S_OK);
    }
  }
  ~Display() {
    if (dd != nullptr) dd->Release();
  }
  IDirectDraw7* dd = nullptr;
};

// The caller owns the returned surface and must release it. A failed creation returns null, and
// the reason is available only through `result`, so cases that expect a refusal pass it.
IDirectDrawSurface7* MakeYuy2(IDirectDraw7* dd, int width, int height, HRESULT* result = nullptr) {
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  // The flags tell DirectDraw which fields of the description are filled in; a field set without
  // its flag would not count.
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  desc.dwWidth = width;
  desc.dwHeight = height;
  desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
  desc.ddpfPixelFormat.dwFourCC = kFourCcYuy2;
  IDirectDrawSurface7* surface = nullptr;
  HRESULT hr = dd->CreateSurface(&desc, &surface, nullptr);
  if (result != nullptr) *result = hr;
  return surface;
}

// A primary surface is described by its capability alone, with no size or pixel format. The
// clipper is left to the caller, and without one a Blt to this surface fails.
IDirectDrawSurface7* MakePrimary(IDirectDraw7* dd) {
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface7* surface = nullptr;
  EXPECT_EQ(dd->CreateSurface(&desc, &surface, nullptr), S_OK);
  return surface;
}

// The integer BT.601 form of pixel `column` of a YUY2 row, as 0x00RRGGBB: R = (74 (Y - 16) +
// 102 v) >> 6, G = (74 (Y - 16) - 25 u - 52 v) >> 6, B = (74 (Y - 16) + 129 u) >> 6, clamped.
uint32_t Yuy2Pixel(const uint8_t* line, int column) {
  // Studio white, Y 235, gives 74 * 219 = 16206, and 16206 >> 6 is 253 rather than 255. Mid grey,
  // Y 126, gives 8140 >> 6 = 127.
  const int luma = 74 * (line[column * 2] - 16);
  // Two pixels share four bytes in the order Y0 U Y1 V. Column 5 takes its luma from byte 10, and
  // its pair 2 has U at byte 9 and V at byte 11.
  const int u = line[(column / 2) * 4 + 1] - 128;
  const int v = line[(column / 2) * 4 + 3] - 128;
  // The shift comes before the clamp, so a luma below 16 goes negative first: Y 0 gives -1184 >> 6
  // = -19, which becomes 0.
  auto clamp = [](int value) { return static_cast<uint32_t>(std::clamp(value >> 6, 0, 255)); };
  return clamp(luma + 102 * v) << 16 | clamp(luma - 25 * u - 52 * v) << 8 | clamp(luma + 129 * u);
}

// Writes byte(x, y) into each of the surface's `height` rows of `width` pixels; the first row
// of its memory (which stays valid after the unlock) and the pitch, or null when it would not
// lock.
template <typename Byte>
const uint8_t* FillYuy2(IDirectDrawSurface7* video, int width, int height, Byte byte, LONG* pitch) {
  // Rows are placed by the pitch that Lock reports, which may be larger than the two bytes per
  // pixel of a row.
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  if (video->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != S_OK) return nullptr;
  auto* bytes = static_cast<uint8_t*>(desc.lpSurface);
  for (int y = 0; y < height; ++y) {
    // `byte` is called once per byte, left to right and top to bottom, so a generator that keeps
    // state produces the same picture on every run.
    for (int x = 0; x < width * 2; ++x)
      bytes[static_cast<size_t>(y) * desc.lPitch + x] = byte(x, y);
  }
  *pitch = desc.lPitch;
  return video->Unlock(nullptr) == S_OK ? bytes : nullptr;
}

// A visible window of `width` x `height`, a primary surface clipped to it and a YUY2 surface
// of `video_width` x `video_height`, released at the end of a case.
struct Screen {
  // All three members that need releasing are set before the early return, so the destructor
  // cleans up correctly even when no clipper could be made.
  Screen(int width, int height, int video_width, int video_height) {
    // A popup without border or caption is all client area, so the composed window is exactly
    // `width` x `height`.
    window = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                            nullptr, nullptr, nullptr);
    primary = MakePrimary(display.dd);
    video = MakeYuy2(display.dd, video_width, video_height);
    IDirectDrawClipper* clipper = nullptr;
    EXPECT_EQ(display.dd->CreateClipper(0, &clipper, nullptr), S_OK);
    if (clipper == nullptr || primary == nullptr) return;
    EXPECT_EQ(clipper->SetHWnd(0, window), S_OK);
    EXPECT_EQ(primary->SetClipper(clipper), S_OK);
    clipper->Release();  // the primary surface holds it
  }
  // Surfaces are released here, in the body, while `display` still holds the DirectDraw object;
  // members are destroyed only after the body has run.
  ~Screen() {
    if (video != nullptr) video->Release();
    if (primary != nullptr) primary->Release();
    if (window != nullptr) DestroyWindow(window);
  }
  // Declared first because the constructor makes both surfaces from it.
  Display display;
  HWND window = nullptr;
  IDirectDrawSurface7* primary = nullptr;
  IDirectDrawSurface7* video = nullptr;
};

TEST(DirectDraw, CapabilitiesAreAllSixBitsUnlessNarrowed) {
  constexpr DWORD kBits[] = {DDCAPS_BLT,     DDCAPS_BLTFOURCC,    DDCAPS_BLTSTRETCH,
                             DDCAPS_OVERLAY, DDCAPS_BLTCOLORFILL, DDCAPS_BLTDEPTHFILL};
  // Each query makes a new DirectDraw object, so a changed setting counts whether it is read at
  // creation or in GetCaps.
  auto caps_now = [] {
    Display display;
    DDCAPS caps{};
    caps.dwSize = sizeof(caps);
    // A junk value shows that GetCaps really writes the field.
    caps.dwCaps = 0xDEADBEEF;
    EXPECT_EQ(display.dd->GetCaps(&caps, nullptr), S_OK);
    return caps.dwCaps;
  };
  // A value inherited from the shell that runs the tests would narrow the first answer.
  unsetenv("PLATFORM_DIRECTDRAW_CAPS");
  EXPECT_EQ(caps_now(), platform::kDirectDrawFullCaps);
  // The text is a hexadecimal mask, and 0x40 is DDCAPS_BLT alone.
  setenv("PLATFORM_DIRECTDRAW_CAPS", "0x40", 1);
  EXPECT_EQ(caps_now(), DDCAPS_BLT);
  for (DWORD bit : kBits) {
    // The variable still says Blt only, so these results also prove that the override in code wins
    // over the environment.
    platform::SetDirectDrawCaps(platform::kDirectDrawFullCaps & ~bit);
    EXPECT_EQ(caps_now(), platform::kDirectDrawFullCaps & ~bit) << std::hex << bit;
  }
  // Clearing the override brings the environment's value back into effect, not the full set.
  platform::SetDirectDrawCaps(std::nullopt);
  EXPECT_EQ(caps_now(), DDCAPS_BLT);
  unsetenv("PLATFORM_DIRECTDRAW_CAPS");
}

TEST(DirectDraw, BltConvertsAndStretchesNearestIntoTheClippersWindow) {
  // The 4 x 2 picture is doubled both ways into an 8 x 4 window, so output pixel (x, y) comes from
  // source pixel (x / 2, y / 2).
  Screen screen(8, 4, 4, 2);
  HWND window = screen.window;
  IDirectDrawSurface7* primary = screen.primary;
  IDirectDrawSurface7* video = screen.video;
  ASSERT_NE(window, nullptr);
  ASSERT_NE(video, nullptr);

  // Source 4 x 2: top row white, black, then pure studio-range red and blue units; bottom row
  // all mid grey (Y 126, neutral chroma).
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  ASSERT_EQ(video->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), S_OK);
  ASSERT_GE(desc.lPitch, 8);
  auto* bytes = static_cast<uint8_t*>(desc.lpSurface);
  // The second pair has u = -38 and v = 112. With Y 81, red is (4810 + 11424) >> 6 = 253, and blue
  // is (4810 - 4902) >> 6, which is negative and clamps to 0.
  const uint8_t top[8] = {235, 128, 16, 128, 81, 90, 81, 240};  // Y0 U Y1 V
  const uint8_t bottom[8] = {126, 128, 126, 128, 126, 128, 126, 128};
  std::copy(top, top + 8, bytes);
  std::copy(bottom, bottom + 8, bytes + desc.lPitch);
  // A second lock is refused while the first is held, and the refusal must leave the first one in
  // place: the Unlock below still succeeds.
  EXPECT_EQ(video->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
  ASSERT_EQ(video->Unlock(nullptr), S_OK);

  // From another thread, as a decode thread draws.
  std::thread([&] {
    // This RECT hides the outer Screen of the same name. The primary surface works in screen
    // coordinates, so the destination is the window's place on the screen.
    RECT screen{};
    GetWindowRect(window, &screen);
    EXPECT_EQ(primary->Blt(&screen, video, nullptr, 0, nullptr), S_OK);
  }).join();

  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(platform::ComposeWindow(window, &pixels, &width, &height));
  ASSERT_EQ(width, 8);
  ASSERT_EQ(height, 4);
  // Compares channel by channel with a tolerance of 2, since studio white converts to 253 and not
  // 255.
  auto near = [](uint32_t actual, uint32_t expected) {
    for (int shift : {0, 8, 16}) {
      const int a = static_cast<int>((actual >> shift) & 0xFF);
      const int e = static_cast<int>((expected >> shift) & 0xFF);
      if (std::abs(a - e) > 2) return false;
    }
    return true;
  };
  const uint32_t kTop[4] = {0xFFFFFF, 0x000000, 0, 0};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint32_t pixel = pixels[static_cast<size_t>(y) * 8 + x];
      // Output rows 2 and 3 both come from source row 1, the grey one.
      if (y >= 2) {
        EXPECT_TRUE(near(pixel, 0x7F7F7F)) << x << "," << y << " " << std::hex << pixel;
      } else if (x < 4) {
        EXPECT_TRUE(near(pixel, kTop[x / 2])) << x << "," << y << " " << std::hex << pixel;
      } else {
        // The chroma pair (U 90, V 240) is shared by both units of the last pair: reddish.
        EXPECT_GT((pixel >> 16) & 0xFF, pixel & 0xFF) << x << "," << y;
      }
    }
  }
}

TEST(DirectDraw, ASurfaceGivenTheCallersMemoryLocksAndBlitsThatMemory) {
  // Window and picture have the same size, so the blit is one to one and each shown pixel belongs
  // to one pixel in `memory`.
  Screen shown(2, 2, 2, 2);
  ASSERT_NE(shown.window, nullptr);
  ASSERT_NE(shown.video, nullptr);

  // Two rows 8 bytes apart, 4 of them padding: studio white over studio black.
  uint8_t memory[16] = {235, 128, 235, 128, 0xEE, 0xEE, 0xEE, 0xEE,
                        16,  128, 16,  128, 0xEE, 0xEE, 0xEE, 0xEE};
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_LPSURFACE | DDSD_PITCH;
  desc.lPitch = 3;  // shorter than a row of two pixels
  desc.lpSurface = memory;
  struct Refused {
    const char* what;
    DDSURFACEDESC2 desc;
    DWORD flags;
    IDirectDrawSurface7* surface;
  };
  // Each refused description differs from this good one in one respect, so a refusal can be traced
  // to that respect. The row "short pitch" uses `desc` itself, whose 3 bytes cannot hold the 4 of
  // a row.
  DDSURFACEDESC2 valid = desc;
  valid.lPitch = 8;
  DDSURFACEDESC2 no_memory = valid;
  no_memory.lpSurface = nullptr;
  DDSURFACEDESC2 more_flags = valid;
  more_flags.dwFlags |= DDSD_WIDTH;
  // The loop variable is a copy because the elements of an initializer list are const, while
  // SetSurfaceDesc takes a pointer to a description that is not.
  for (Refused refused :
       {Refused{"short pitch", desc, 0, shown.video},
        Refused{"null memory", no_memory, 0, shown.video},
        Refused{"other fields", more_flags, 0, shown.video},
        Refused{"flags", valid, 1, shown.video}, Refused{"primary", valid, 0, shown.primary}}) {
    EXPECT_EQ(refused.surface->SetSurfaceDesc(&refused.desc, refused.flags), DDERR_INVALIDPARAMS)
        << refused.what;
  }
  DDSURFACEDESC2 locked{};
  locked.dwSize = sizeof(locked);
  ASSERT_EQ(shown.video->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), S_OK);
  // The memory cannot be exchanged under a lock, since the holder of the lock still has a pointer
  // to the old memory.
  EXPECT_EQ(shown.video->SetSurfaceDesc(&valid, 0), DDERR_SURFACEBUSY);
  ASSERT_EQ(shown.video->Unlock(nullptr), S_OK);

  ASSERT_EQ(shown.video->SetSurfaceDesc(&valid, 0), S_OK);
  ASSERT_EQ(shown.video->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), S_OK);
  // The lock must hand out the caller's own pointer and pitch, not a copy of the picture.
  EXPECT_EQ(locked.lpSurface, memory);
  EXPECT_EQ(locked.lPitch, 8);
  ASSERT_EQ(shown.video->Unlock(nullptr), S_OK);
  RECT screen{};
  GetWindowRect(shown.window, &screen);
  ASSERT_EQ(shown.primary->Blt(&screen, shown.video, nullptr, 0, nullptr), S_OK);
  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(platform::ComposeWindow(shown.window, &pixels, &width, &height));
  ASSERT_EQ(pixels.size(), 4u);
  // Pixels 0 and 1 are the white upper row, 2 and 3 the black lower one. The 0xEE padding would
  // show up here if the pitch were ignored.
  for (int i = 0; i < 4; ++i) {
    for (int shift : {0, 8, 16}) {
      const int channel = static_cast<int>((pixels[i] >> shift) & 0xFF);
      EXPECT_NEAR(channel, i < 2 ? 255 : 0, 2) << i;
    }
  }
}

TEST(DirectDraw, LostSurfacesRefuseLocksUntilRestored) {
  Display display;
  IDirectDrawSurface7* video = MakeYuy2(display.dd, 16, 16);
  ASSERT_NE(video, nullptr);
  // Surfaces that already exist are marked lost, so the picture has to be created first.
  platform::DirectDrawTestLoseSurfaces();
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  EXPECT_EQ(video->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(video->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
  EXPECT_EQ(video->Restore(), S_OK);
  EXPECT_EQ(video->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), S_OK);
  // Restore brings the surface back with its size. What its pixels hold afterwards is not checked.
  EXPECT_EQ(desc.dwWidth, 16u);
  EXPECT_EQ(video->Unlock(nullptr), S_OK);
  video->Release();
}

TEST(DirectDraw, InjectedCreationFailureHitsOnlyTheNamedCallAndObjectsAreCounted) {
  // Counts are compared with this starting value, so surfaces still alive from elsewhere do not
  // disturb the case.
  const int before = platform::DirectDrawSurfaceCount();
  {
    Display display;
    // The number counts creations from this call on, starting at 1: the second fails, and the
    // third succeeds again without a reset.
    platform::DirectDrawTestFailCreateSurface(2);
    HRESULT results[3];
    IDirectDrawSurface7* made[3];
    for (int i = 0; i < 3; ++i) made[i] = MakeYuy2(display.dd, 8, 8, &results[i]);
    EXPECT_EQ(results[0], S_OK);
    EXPECT_EQ(results[1], DDERR_OUTOFMEMORY);
    EXPECT_EQ(made[1], nullptr);
    EXPECT_EQ(results[2], S_OK);
    EXPECT_EQ(platform::DirectDrawSurfaceCount(), before + 2);
    // The count follows objects and not references, so an extra reference taken and dropped leaves
    // it unchanged.
    made[0]->AddRef();
    made[0]->Release();
    EXPECT_EQ(platform::DirectDrawSurfaceCount(), before + 2);
    made[0]->Release();
    made[2]->Release();
  }
  EXPECT_EQ(platform::DirectDrawSurfaceCount(), before);
}

TEST(DirectDraw, BadRequestsAreRefused) {
  Display display;
  HRESULT hr = S_OK;
  // `hr` starts as S_OK and is overwritten by each call, so every refusal is checked together with
  // its own code.
  EXPECT_EQ(MakeYuy2(display.dd, 0, 8, &hr), nullptr);
  EXPECT_EQ(hr, DDERR_INVALIDPARAMS);
  EXPECT_EQ(MakeYuy2(display.dd, 4097, 8, &hr), nullptr);
  EXPECT_EQ(hr, DDERR_INVALIDPARAMS);
  IDirectDrawSurface7* primary = MakePrimary(display.dd);
  IDirectDrawSurface7* video = MakeYuy2(display.dd, 8, 8);
  // No clipper was attached to this primary, so Blt has no window to draw into.
  EXPECT_EQ(primary->Blt(nullptr, video, nullptr, 0, nullptr), DDERR_NOCLIPPERATTACHED);
  // The opposite direction, from the primary into a YUY2 surface, is refused as well.
  EXPECT_EQ(video->Blt(nullptr, primary, nullptr, 0, nullptr), DDERR_INVALIDPARAMS);
  video->Release();
  primary->Release();
  // Without the cooperative level no surface is made.
  IDirectDraw7* bare = nullptr;
  // Made by hand because Display would set the cooperative level.
  ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&bare), IID_IDirectDraw7, nullptr),
            S_OK);
  EXPECT_EQ(MakeYuy2(bare, 8, 8, &hr), nullptr);
  EXPECT_EQ(hr, DDERR_INVALIDOBJECT);
  bare->Release();
}

// Every byte value, random YUY2 bytes with the extremes among them, shown one to one: each
// pixel is the integer BT.601 form (Yuy2Pixel), from an even and from an odd first column (the
// eight-pixel steps and the pixel-by-pixel rest must agree).
TEST(DirectDraw, BltGivesTheIntegerEquationsExactlyAtAnyColumn) {
  // An odd width leaves a rest after the eight-pixel steps in both rounds: 61 is 7 * 8 + 5, and
  // 60, from column 1, is 7 * 8 + 4.
  constexpr int kWidth = 61;
  constexpr int kHeight = 9;
  Display display;
  IDirectDrawSurface7* primary = MakePrimary(display.dd);
  IDirectDrawSurface7* video = MakeYuy2(display.dd, kWidth, kHeight);
  ASSERT_NE(video, nullptr);
  IDirectDrawClipper* clipper = nullptr;
  ASSERT_EQ(display.dd->CreateClipper(0, &clipper, nullptr), S_OK);
  uint32_t state = 12345;
  LONG pitch = 0;
  const uint8_t* bytes = FillYuy2(
      video, kWidth, kHeight,
      [&](int x, int y) {
        // A linear congruential generator with a fixed start value, so a failure repeats. The byte
        // is taken from bit 16 upwards because the lowest bits of such a generator repeat after a
        // few steps.
        state = state * 1103515245u + 12345u;
        // Row 0 holds extremes only: luma alternates 255 and 0, U alternates 255 and 0 from pair
        // to pair, and V stays 0, which drives the sums into both clamps.
        if (y == 0)
          return static_cast<uint8_t>((x % 4 == 0) ? 255
                                                   : (x % 4 == 2 ? 0 : (x % 8 == 1 ? 255 : 0)));
        return static_cast<uint8_t>(state >> 16);
      },
      &pitch);
  ASSERT_NE(bytes, nullptr);
  auto expected_at = [&](int column, int row) {
    return Yuy2Pixel(bytes + static_cast<size_t>(row) * pitch, column);
  };
  // Runs the whole comparison with the default row kernels and then with the plain ones; the
  // returned name tells them apart in a failure message.
  for (const bool plain : {false, true}) {
    const std::string kernels = platform::ForcePlainPixelRows(plain);
    for (int first : {0, 1}) {
      SCOPED_TRACE(kernels + " from column " + std::to_string(first));
      const int shown = kWidth - first;
      HWND window = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, shown, kHeight,
                                   nullptr, nullptr, nullptr, nullptr);
      ASSERT_EQ(clipper->SetHWnd(0, window), S_OK);
      ASSERT_EQ(primary->SetClipper(clipper), S_OK);
      // Starting at column 1 means starting on the second pixel of a pair, whose U lies before its
      // own luma byte.
      RECT source{first, 0, kWidth, kHeight};
      // With no destination rectangle the picture fills the clipper's window, which has the
      // source's size here, so nothing is scaled.
      ASSERT_EQ(primary->Blt(nullptr, video, &source, 0, nullptr), S_OK);
      std::vector<uint32_t> pixels;
      int width = 0;
      int height = 0;
      ASSERT_TRUE(platform::ComposeWindow(window, &pixels, &width, &height));
      ASSERT_EQ(width, shown);
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < shown; ++x) {
          ASSERT_EQ(pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF,
                    expected_at(first + x, y))
              << x << "," << y;
        }
      }
      DestroyWindow(window);
    }
  }
  // The switch is global and would otherwise stay on for the tests that follow.
  platform::ForcePlainPixelRows(false);
  clipper->Release();
  video->Release();
  primary->Release();
}

// A stretched blit shows the pixels of the same picture converted by the equations and
// stretched with GDI: enlarged by fractions, shrunk, from an odd first column.
TEST(DirectDraw, BltStretchesAsTheConvertedPictureStretchedWithGdi) {
  constexpr int kWidth = 67;
  constexpr int kHeight = 11;
  Display display;
  IDirectDrawSurface7* primary = MakePrimary(display.dd);
  IDirectDrawSurface7* video = MakeYuy2(display.dd, kWidth, kHeight);
  ASSERT_NE(video, nullptr);
  IDirectDrawClipper* clipper = nullptr;
  ASSERT_EQ(display.dd->CreateClipper(0, &clipper, nullptr), S_OK);
  // The standard fixes the output of this generator for a given seed, so the picture is the same
  // on every platform.
  std::mt19937 random(28);
  LONG pitch = 0;
  const uint8_t* bytes = FillYuy2(
      video, kWidth, kHeight, [&](int, int) { return static_cast<uint8_t>(random()); }, &pitch);
  ASSERT_NE(bytes, nullptr);
  // The picture as the equations give it, top-down 32-bit rows.
  std::vector<uint32_t> converted(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      converted[static_cast<size_t>(y) * kWidth + x] =
          Yuy2Pixel(bytes + static_cast<size_t>(y) * pitch, x);
    }
  }
  struct Case {
    int window_width, window_height;
    RECT source;
  };
  const Case kCases[] = {
      {150, 25, {0, 0, kWidth, kHeight}},  // enlarged by fractions
      {30, 5, {0, 0, kWidth, kHeight}},    // shrunk
      {97, 11, {3, 2, kWidth, 9}},         // from an odd column, part of the rows
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.window_width) + "x" + std::to_string(c.window_height));
    HWND window = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, c.window_width,
                                 c.window_height, nullptr, nullptr, nullptr, nullptr);
    HWND reference = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, c.window_width,
                                    c.window_height, nullptr, nullptr, nullptr, nullptr);
    // The one clipper is moved to each case's window in turn, and the next Blt lands there.
    ASSERT_EQ(clipper->SetHWnd(0, window), S_OK);
    ASSERT_EQ(primary->SetClipper(clipper), S_OK);
    RECT source = c.source;
    ASSERT_EQ(primary->Blt(nullptr, video, &source, 0, nullptr), S_OK);
    BITMAPINFO info{};
    // The negative height marks the rows as top-down, matching `converted`, whose first row is the
    // top of the picture.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = GetDC(reference);
    // This mode takes the nearest source pixel and drops the others. The default mode combines
    // pixels when shrinking, which could not match the blit.
    SetStretchBltMode(dc, COLORONCOLOR);
    // A top-down picture's source rectangle counts from its top row.
    StretchDIBits(dc, 0, 0, c.window_width, c.window_height, source.left, source.top,
                  source.right - source.left, source.bottom - source.top, converted.data(), &info,
                  DIB_RGB_COLORS, SRCCOPY);
    ReleaseDC(reference, dc);
    std::vector<uint32_t> shown;
    std::vector<uint32_t> expected;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(platform::ComposeWindow(window, &shown, &width, &height));
    ASSERT_TRUE(platform::ComposeWindow(reference, &expected, &width, &height));
    // Both windows have the same size and are compared exactly, without a tolerance, so Blt and
    // GDI must choose the same source pixel at every fraction.
    EXPECT_EQ(shown, expected);
    DestroyWindow(window);
    DestroyWindow(reference);
  }
  clipper->Release();
  video->Release();
  primary->Release();
}

}  // namespace
