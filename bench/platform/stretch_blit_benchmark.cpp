// The DirectDraw-style stretching blit (a YUY2 off-screen surface onto a window through the
// primary surface: conversion to RGB and nearest-pixel scaling) from 640 x 480 to 1920 x 1080,
// against libswscale's YUYV422 -> BGRA scale of the same picture to the same size with
// SWS_POINT and with SWS_BILINEAR, single-threaded, in one run. Prints the time per picture of
// each side and the ratios (goal: at least 1.0 against each).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/directdraw/ddraw.h"
#include "platform/window/window.h"

namespace {

constexpr int kSourceWidth = 640;
constexpr int kSourceHeight = 480;
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
// Five rounds, an odd count, give the median a true middle value. Each side is timed on 5 x 30 =
// 150 pictures in all.
constexpr int kRounds = 5;
constexpr int kPicturesPerRound = 30;

using Clock = std::chrono::steady_clock;

// Reads the clock once around the whole batch of 30 calls and divides, so the cost of reading the
// clock is spread over the batch instead of being added to each picture.
template <typename Run>
double SecondsPerPicture(Run&& run) {
  const auto start = Clock::now();
  for (int i = 0; i < kPicturesPerRound; ++i) run();
  return std::chrono::duration<double>(Clock::now() - start).count() / kPicturesPerRound;
}

// Takes a copy, so the sort leaves the caller's list in round order. The list must not be empty;
// with five rounds the result is element 2 of the sorted values.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A YUY2 picture with structure in luma and chroma.
void FillYuy2(uint8_t* pixels, int pitch) {
  for (int y = 0; y < kSourceHeight; ++y) {
    uint8_t* row = pixels + static_cast<size_t>(y) * pitch;
    // YUY2 packs two pixels into four bytes, Y0 U Y1 V, so x steps by two and 2 * x is the byte
    // offset of the pair: x = 6 fills bytes 12 to 15. The modulos keep luma in 16..235, U in
    // 16..239 and V in 17..240.
    for (int x = 0; x < kSourceWidth; x += 2) {
      row[2 * x] = static_cast<uint8_t>(16 + (x + y) % 220);
      row[2 * x + 1] = static_cast<uint8_t>(16 + (x * 3) % 224);
      row[2 * x + 2] = static_cast<uint8_t>(16 + (x + y + 1) % 220);
      row[2 * x + 3] = static_cast<uint8_t>(240 - (y * 5) % 224);
    }
  }
}

}  // namespace

int main() {
  HWND window = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, kScreenWidth,
                               kScreenHeight, nullptr, nullptr, nullptr, nullptr);
  IDirectDraw7* display = nullptr;
  // The order matters: the display pointer is used only after its creation succeeded, and
  // DirectDraw wants the cooperative level set before any surface is created.
  if (window == nullptr ||
      FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&display), IID_IDirectDraw7,
                                nullptr)) ||
      FAILED(display->SetCooperativeLevel(window, DDSCL_NORMAL))) {
    std::fprintf(stderr, "no window or display object\n");
    return 1;
  }
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface7* primary = nullptr;
  IDirectDrawSurface7* video = nullptr;
  IDirectDrawClipper* clipper = nullptr;
  HRESULT made = display->CreateSurface(&desc, &primary, nullptr);
  // The descriptor is cleared before reuse so that nothing from the primary surface's request
  // carries over. The first result waits in `made` and is checked together with the second.
  desc = DDSURFACEDESC2{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.dwWidth = kSourceWidth;
  desc.dwHeight = kSourceHeight;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
  desc.ddpfPixelFormat.dwFourCC = kFourCcYuy2;
  if (FAILED(made) || FAILED(display->CreateSurface(&desc, &video, nullptr)) ||
      FAILED(display->CreateClipper(0, &clipper, nullptr))) {
    std::fprintf(stderr, "no surfaces\n");
    return 1;
  }
  // The clipper confines blits on the primary surface to this window's visible area, so it has to
  // be attached before the first Blt.
  clipper->SetHWnd(0, window);
  primary->SetClipper(clipper);

  DDSURFACEDESC2 locked{};
  locked.dwSize = sizeof(locked);
  if (FAILED(video->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr))) return 1;
  FillYuy2(static_cast<uint8_t*>(locked.lpSurface), locked.lPitch);
  // The same picture for libswscale, rows packed.
  std::vector<uint8_t> packed(static_cast<size_t>(kSourceWidth) * 2 * kSourceHeight);
  // Copied row by row because the surface's pitch may exceed the 1280 bytes of a row, while
  // libswscale gets rows exactly 1280 bytes apart. The copy must finish before Unlock, after which
  // lpSurface may no longer be used.
  for (int y = 0; y < kSourceHeight; ++y) {
    std::memcpy(packed.data() + static_cast<size_t>(y) * kSourceWidth * 2,
                static_cast<uint8_t*>(locked.lpSurface) + static_cast<size_t>(y) * locked.lPitch,
                static_cast<size_t>(kSourceWidth) * 2);
  }
  video->Unlock(nullptr);

  // The primary surface is addressed in screen coordinates. The window sits at 0,0 with this same
  // size, so the rectangle covers it exactly; the null source rectangle means the whole video
  // surface.
  RECT screen{0, 0, kScreenWidth, kScreenHeight};
  auto run_blit = [&] { primary->Blt(&screen, video, nullptr, 0, nullptr); };

  std::vector<uint8_t> bgra(static_cast<size_t>(kScreenWidth) * kScreenHeight * 4);
  // Both formats are packed, so only plane 0 is used: 640 x 2 = 1280 bytes per source row and 1920
  // x 4 = 7680 per destination row.
  const uint8_t* const source[4] = {packed.data(), nullptr, nullptr, nullptr};
  const int source_stride[4] = {kSourceWidth * 2, 0, 0, 0};
  uint8_t* const destination[4] = {bgra.data(), nullptr, nullptr, nullptr};
  const int destination_stride[4] = {kScreenWidth * 4, 0, 0, 0};
  struct Peer {
    const char* name;
    int flags;
    SwsContext* context;
    std::vector<double> seconds;
  };
  Peer peers[] = {{"SWS_POINT", SWS_POINT, nullptr, {}},
                  {"SWS_BILINEAR", SWS_BILINEAR, nullptr, {}}};
  // The contexts are made before any timing, so libswscale's set-up cost stays out of its figures.
  for (Peer& peer : peers) {
    peer.context =
        sws_getContext(kSourceWidth, kSourceHeight, AV_PIX_FMT_YUYV422, kScreenWidth, kScreenHeight,
                       AV_PIX_FMT_BGRA, peer.flags, nullptr, nullptr, nullptr);
    if (peer.context == nullptr) {
      std::fprintf(stderr, "libswscale has no YUYV422 to BGRA scale\n");
      return 1;
    }
  }

  std::vector<double> blit_seconds;
  // One untimed blit first, so that work done only on first use does not land in round one.
  run_blit();
  // The sides take turns within each round, so a slow spell of the machine tends to touch all of
  // them instead of one.
  for (int round = 0; round < kRounds; ++round) {
    blit_seconds.push_back(SecondsPerPicture(run_blit));
    for (Peer& peer : peers) {
      peer.seconds.push_back(SecondsPerPicture([&] {
        sws_scale(peer.context, source, source_stride, 0, kSourceHeight, destination,
                  destination_stride);
      }));
    }
  }
  const double blit_ms = 1e3 * Median(blit_seconds);
  std::printf("YUY2 %dx%d -> %dx%d, median of %d rounds of %d pictures\n", kSourceWidth,
              kSourceHeight, kScreenWidth, kScreenHeight, kRounds, kPicturesPerRound);
  std::printf("  surface blit into the window: %.3f ms/picture\n", blit_ms);
  for (Peer& peer : peers) {
    const double peer_ms = 1e3 * Median(peer.seconds);
    std::printf("  libswscale %s: %.3f ms/picture\n", peer.name, peer_ms);
    // The peer's time is divided by the blit's, so above 1 means the blit is faster: 6 ms against
    // 4 ms prints 1.50.
    std::printf("ratio libswscale %s/blit = %.2f (goal >= 1.0)\n", peer.name, peer_ms / blit_ms);
    sws_freeContext(peer.context);
  }
  // The surfaces and the clipper go before the display object that made them, and the window goes
  // last because the clipper refers to it.
  video->Release();
  primary->Release();
  clipper->Release();
  display->Release();
  DestroyWindow(window);
  return 0;
}
