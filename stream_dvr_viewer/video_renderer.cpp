/*
 * Draws decoded pictures into a window, either by blitting a YUY2 DirectDraw surface or by
 * stretching a 24-bit bitmap with GDI. Init picks the path from the driver's capabilities, and
 * Update takes over the picture pointer, rebuilds the surfaces when the size changes and draws.
 * Pictures are borrowed, so a buffer must stay valid for as long as Draw can read it. On the
 * DirectDraw path surface_memory_ records which picture buffer the video surface reads, null
 * meaning that it has its own pixels; the deinterlace option decides whether Draw needs those.
 */
#include "stream_dvr_viewer/video_renderer.h"

#include <cstring>

#include "platform/window/window.h"

namespace {

// ProbeDirectDraw wants every one of these bits; a single missing one selects GDI.
constexpr DWORD kNeededCaps = DDCAPS_BLT | DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH | DDCAPS_OVERLAY |
                              DDCAPS_BLTCOLORFILL | DDCAPS_BLTDEPTHFILL;

template <typename T>
void ReleaseInterface(T*& object) {
  // Nulling the pointer makes a repeated release harmless and lets Draw recognise a surface that
  // is absent.
  if (object != nullptr) object->Release();
  object = nullptr;
}

// One unit of the line-blend filter: `above`, `current` and `below` point at a luma byte.
void BlendUnit(const uint8_t* above, const uint8_t* current, const uint8_t* below, uint8_t* out) {
  const int p = above[0] >> 1;
  const int c = current[0] >> 1;
  const int n = below[0] >> 1;
  // The product is positive when the current line is brighter or darker than both neighbours, and
  // the second term raises the bar where the neighbours differ strongly. P = N = 10 with C = 19
  // gives 81 and is averaged, with C = 18 gives 64 and is kept. P = 100, C = 25, N = 30 gives 375
  // - 625 = -250 and is kept.
  const int d = (p - c) * (n - c) - 625 * (((p - n) * (p - n)) >> 12);
  if (d > 73) {
    // Halving before adding keeps the sum at 254 or less, so it fits the byte.
    out[0] = static_cast<uint8_t>((above[0] >> 1) + (below[0] >> 1));
    out[1] = static_cast<uint8_t>((above[1] >> 1) + (below[1] >> 1));
  } else {
    out[0] = current[0];
    out[1] = current[1];
  }
}

}  // namespace

// Source and destination must not overlap, and both strides must hold at least width * 2 bytes. A
// null pointer or an empty size writes nothing.
void DeinterlaceYuy2(const uint8_t* source, size_t source_stride, uint8_t* destination,
                     size_t destination_stride, int width, int height) {
  if (source == nullptr || destination == nullptr || width <= 0 || height <= 0) return;
  const size_t row_bytes = static_cast<size_t>(width) * 2;
  for (int y = 0; y < height; ++y) {
    std::memcpy(destination + y * destination_stride, source + y * source_stride, row_bytes);
  }
  // The bound keeps the row below inside the picture: height 6 rebuilds rows 1 and 3, while row 5
  // has no row below and stays a copy.
  for (int k = 1; k < height / 2; ++k) {
    const uint8_t* above = source + static_cast<size_t>(2 * k - 2) * source_stride;
    const uint8_t* current = source + static_cast<size_t>(2 * k - 1) * source_stride;
    const uint8_t* below = source + static_cast<size_t>(2 * k) * source_stride;
    uint8_t* out = destination + static_cast<size_t>(2 * k - 1) * destination_stride;
    for (int unit = 0; unit < width; ++unit) {
      const size_t at = static_cast<size_t>(unit) * 2;
      BlendUnit(above + at, current + at, below + at, out + at);
    }
  }
}

CVideoRenderer::~CVideoRenderer() { ReleaseSurfaces(); }

// The window and options are kept, not copied, so options must outlive the renderer; Draw rereads
// them, so a changed setting applies at the next draw. The probe must precede CreateSurfaces,
// which acts on its result.
BOOL CVideoRenderer::Init(HWND window, const RendererOptions* options) {
  window_ = window;
  options_ = options;
  header_.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header_.bmiHeader.biWidth = width_;
  // A positive height means bottom-up rows to GDI, which is how the BGR pictures are decoded.
  header_.bmiHeader.biHeight = height_;
  header_.bmiHeader.biPlanes = 1;
  header_.bmiHeader.biBitCount = 24;
  header_.bmiHeader.biCompression = BI_RGB;
  header_.bmiHeader.biSizeImage = static_cast<DWORD>(width_ * height_ * 3);
  ProbeDirectDraw();
  CreateSurfaces();
  return TRUE;
}

// Uses a temporary window and interface, both gone on return. Any failing step leaves direct_draw_
// FALSE, and with it the GDI path.
void CVideoRenderer::ProbeDirectDraw() {
  direct_draw_ = FALSE;
  HWND probe =
      CreateWindowEx(0, "STATIC", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  IDirectDraw7* dd = nullptr;
  if (DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr) ==
      S_OK) {
    DDCAPS caps{};
    caps.dwSize = sizeof(caps);
    if (dd->SetCooperativeLevel(probe, DDSCL_NORMAL) == S_OK &&
        dd->GetCaps(&caps, nullptr) == S_OK && (caps.dwCaps & kNeededCaps) == kNeededCaps) {
      direct_draw_ = TRUE;
    }
    dd->Release();
  }
  if (probe != nullptr) DestroyWindow(probe);
}

void CVideoRenderer::ReleaseSurfaces() {
  ReleaseInterface(pm_DD7SVideo);
  ReleaseInterface(pm_DD7SPrimary);
  ReleaseInterface(pm_DD7Clipper);
  ReleaseInterface(pm_DD7);
}

void CVideoRenderer::CreateSurfaces() {
  ReleaseSurfaces();
  // The new surface starts with its own pixels. A stale value here would make ReadPictureInPlace
  // believe that the surface already reads the picture.
  surface_memory_ = nullptr;
  if (!direct_draw_) return;
  if (DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&pm_DD7), IID_IDirectDraw7, nullptr) !=
          S_OK ||
      pm_DD7->SetCooperativeLevel(window_, DDSCL_NORMAL) != S_OK) {
    return;
  }
  DDSURFACEDESC2 primary{};
  primary.dwSize = sizeof(primary);
  primary.dwFlags = DDSD_CAPS;
  primary.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  if (pm_DD7->CreateSurface(&primary, &pm_DD7SPrimary, nullptr) != S_OK) return;
  // The clipper confines blits on the primary surface to the visible part of the window. Draw
  // skips the blit without one.
  if (pm_DD7->CreateClipper(0, &pm_DD7Clipper, nullptr) == S_OK) {
    pm_DD7Clipper->SetHWnd(0, window_);
    pm_DD7SPrimary->SetClipper(pm_DD7Clipper);
  }
  // Before the first Update there may be no size yet; the video surface is then made when Update
  // brings one.
  if (width_ <= 0 || height_ <= 0) return;
  DDSURFACEDESC2 video{};
  video.dwSize = sizeof(video);
  video.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  video.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  video.dwWidth = static_cast<DWORD>(width_);
  video.dwHeight = static_cast<DWORD>(height_);
  video.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  video.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
  video.ddpfPixelFormat.dwFourCC = kFourCcYuy2;
  pm_DD7->CreateSurface(&video, &pm_DD7SVideo, nullptr);
}

// A null picture keeps the previous one, so the call redraws it.
void CVideoRenderer::Update(int width, int height, const uint8_t* picture) {
  if (picture != nullptr) picture_ = picture;
  if (width != width_ || height != height_) {
    width_ = width;
    height_ = height;
    header_.bmiHeader.biWidth = width;
    header_.bmiHeader.biHeight = height;
    header_.bmiHeader.biSizeImage = static_cast<DWORD>(width * height * 3);
    CreateSurfaces();
  }
  Draw();
}

// Applies to the DirectDraw blit from the next Draw on; the GDI path stretches the whole picture
// regardless.
void CVideoRenderer::SetSourceRect(LONG left, LONG top, LONG right, LONG bottom) {
  source_ = {left, top, right, bottom};
}

// The surface must be locked by the caller. Its pitch can differ from the picture's stride, hence
// the copy row by row.
void CVideoRenderer::CopyYUY2(uint8_t* surface, LONG pitch) {
  const size_t stride = Yuy2Stride(width_);
  if (options_ != nullptr && options_->deinterlace != 0) {
    DeinterlaceYuy2(picture_, stride, surface, static_cast<size_t>(pitch), width_, height_);
    return;
  }
  const size_t row_bytes = static_cast<size_t>(width_) * 2;
  for (int y = 0; y < height_; ++y) {
    std::memcpy(surface + static_cast<size_t>(y) * pitch, picture_ + y * stride, row_bytes);
  }
}

// Points the video surface at the picture buffer (once per buffer), so the blit reads the
// decoded picture where it lies instead of a copy of it. False when the surface refuses.
bool CVideoRenderer::ReadPictureInPlace() {
  // New content in the same buffer needs no call, as the surface reads that memory directly.
  if (surface_memory_ == picture_) return true;
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_LPSURFACE | DDSD_PITCH;
  desc.lPitch = static_cast<LONG>(Yuy2Stride(width_));
  // Only read through the surface: it is never locked while it holds the picture.
  desc.lpSurface = const_cast<uint8_t*>(picture_);
  // On refusal surface_memory_ stays as it was: if null, Draw falls back to copying; if it names
  // an older buffer, Draw skips the picture.
  if (pm_DD7SVideo->SetSurfaceDesc(&desc, 0) != S_OK) return false;
  surface_memory_ = picture_;
  return true;
}

void CVideoRenderer::Draw() {
  if (picture_ == nullptr || width_ <= 0 || height_ <= 0 || window_ == nullptr) return;
  HDC dc = GetDC(window_);
  if (dc == nullptr) return;
  if (direct_draw_) {
    // The primary surface covers the screen, so the target is in screen coordinates, unlike the
    // client rectangle GDI uses.
    RECT screen{};
    GetWindowRect(window_, &screen);
    const bool filtered = options_ != nullptr && options_->deinterlace != 0;
    // The filter writes into the surface, which then needs pixels of its own again.
    if (filtered && surface_memory_ != nullptr) CreateSurfaces();
    if (pm_DD7 != nullptr && pm_DD7SPrimary != nullptr && pm_DD7SVideo != nullptr &&
        pm_DD7Clipper != nullptr) {
      if (!filtered && ReadPictureInPlace()) {
        // A lost surface costs this picture; it is restored here and the next Draw blits again.
        if (pm_DD7SPrimary->Blt(&screen, pm_DD7SVideo, &source_, 0, nullptr) == DDERR_SURFACELOST) {
          pm_DD7SVideo->Restore();
          pm_DD7SPrimary->Restore();
        }
      } else if (surface_memory_ == nullptr) {
        // Copied into the surface's own pixels (never into a picture buffer it reads).
        DDSURFACEDESC2 locked{};
        locked.dwSize = sizeof(locked);
        if (pm_DD7SVideo->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr) != S_OK) {
          pm_DD7SVideo->Restore();
          pm_DD7SPrimary->Restore();
          pm_DD7SVideo->Unlock(nullptr);
        } else {
          CopyYUY2(static_cast<uint8_t*>(locked.lpSurface), locked.lPitch);
          // The lock has to end before the blit, since DirectDraw does not blit from a locked
          // surface.
          pm_DD7SVideo->Unlock(nullptr);
          pm_DD7SPrimary->Blt(&screen, pm_DD7SVideo, &source_, 0, nullptr);
        }
      }
    }
  } else {
    RECT client{};
    GetClientRect(window_, &client);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, client.left, client.top, client.right - client.left,
                  client.bottom - client.top, 0, 0, width_, height_, picture_, &header_,
                  DIB_RGB_COLORS, SRCCOPY);
  }
  ReleaseDC(window_, dc);
}
