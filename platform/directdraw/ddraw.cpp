#include "platform/directdraw/ddraw.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace {

constexpr int kMaxSurfaceSide = 4096;

// Process-wide, like the display driver it stands for.
std::mutex g_mutex;
std::optional<DWORD> g_caps_override;  // guarded by g_mutex
int g_fail_create_countdown = 0;       // guarded by g_mutex
std::atomic<int64_t> g_blt_count{0};   // blits drawn into a window

class DdSurface;
std::vector<DdSurface*>& LiveSurfacesLocked() {
  static std::vector<DdSurface*> surfaces;
  return surfaces;
}

DWORD CurrentCaps() {
  std::lock_guard lock(g_mutex);
  if (g_caps_override) return *g_caps_override;
  if (const char* text = std::getenv("PLATFORM_DIRECTDRAW_CAPS"); text != nullptr && *text != 0) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (end != text && *end == 0) return static_cast<DWORD>(value);
  }
  return platform::kDirectDrawFullCaps;
}

bool TakeCreateFailure() {
  std::lock_guard lock(g_mutex);
  if (g_fail_create_countdown <= 0) return false;
  return --g_fail_create_countdown == 0;
}

template <typename Interface>
class RefCounted : public Interface {
 public:
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~RefCounted() = default;
  HRESULT Answer(REFIID iid, REFIID own, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == own) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

 private:
  std::atomic<ULONG> references_{1};
};

class DdClipper final : public RefCounted<IDirectDrawClipper> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IDirectDrawClipper, object);
  }
  HRESULT SetHWnd(DWORD /*flags*/, HWND window) override {
    window_ = window;
    return S_OK;
  }
  HRESULT GetHWnd(HWND* window) override {
    if (window == nullptr) return DDERR_INVALIDPARAMS;
    *window = window_;
    return S_OK;
  }
  HWND window() const { return window_; }

 private:
  std::atomic<HWND> window_{nullptr};
};

class DdSurface final : public RefCounted<IDirectDrawSurface7> {
 public:
  DdSurface(bool primary, int width, int height)
      : primary_(primary), width_(width), height_(height) {
    if (!primary) {
      pitch_ = ((width * 2 + 3) / 4) * 4;
      // Black in YUY2: luma 16, chroma 128.
      pixels_.resize(static_cast<size_t>(pitch_) * height);
      for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels_.data() + static_cast<size_t>(y) * pitch_;
        for (int x = 0; x < width * 2; x += 2) {
          row[x] = 16;
          row[x + 1] = 128;
        }
      }
    }
    std::lock_guard lock(g_mutex);
    LiveSurfacesLocked().push_back(this);
  }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IDirectDrawSurface7, object);
  }

  HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD /*flags*/, HANDLE /*event*/) override {
    if (desc == nullptr || rect != nullptr || primary_) return DDERR_INVALIDPARAMS;
    if (lost_) return DDERR_SURFACELOST;
    if (locked_.exchange(true)) return DDERR_SURFACEBUSY;
    Describe(desc);
    desc->lpSurface = pixels_.data();
    return S_OK;
  }

  HRESULT Unlock(RECT* /*rect*/) override {
    return locked_.exchange(false) ? S_OK : DDERR_NOTLOCKED;
  }

  HRESULT Restore() override {
    lost_ = false;
    return S_OK;
  }

  HRESULT IsLost() override { return lost_ ? DDERR_SURFACELOST : S_OK; }

  HRESULT Blt(RECT* destination, IDirectDrawSurface7* source, RECT* source_rect, DWORD /*flags*/,
              void* /*effects*/) override;

  HRESULT SetClipper(IDirectDrawClipper* clipper) override {
    if (clipper != nullptr) clipper->AddRef();
    if (clipper_ != nullptr) clipper_->Release();
    clipper_ = static_cast<DdClipper*>(clipper);
    return S_OK;
  }

  HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) override {
    if (desc == nullptr) return DDERR_INVALIDPARAMS;
    Describe(desc);
    return S_OK;
  }

  void Lose() { lost_ = true; }

 private:
  ~DdSurface() override {
    if (clipper_ != nullptr) clipper_->Release();
    std::lock_guard lock(g_mutex);
    std::erase(LiveSurfacesLocked(), this);
  }

  void Describe(DDSURFACEDESC2* desc) const {
    std::memset(desc, 0, sizeof(*desc));
    desc->dwSize = sizeof(*desc);
    desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc->ddsCaps.dwCaps = primary_ ? DDSCAPS_PRIMARYSURFACE : DDSCAPS_OFFSCREENPLAIN;
    if (!primary_) {
      desc->dwFlags |= DDSD_PITCH | DDSD_PIXELFORMAT;
      desc->dwWidth = static_cast<DWORD>(width_);
      desc->dwHeight = static_cast<DWORD>(height_);
      desc->lPitch = pitch_;
      desc->ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
      desc->ddpfPixelFormat.dwFlags = DDPF_FOURCC;
      desc->ddpfPixelFormat.dwFourCC = kFourCcYuy2;
    }
  }

  // The part `area` of the YUY2 pixels as top-down 0x00RRGGBB pixels, by the integer form of
  // ITU-R BT.601 studio range that the controls' own converters use, coefficients in 1/64:
  //   y = 74 (Y - 16), u = U - 128, v = V - 128,
  //   R = (y + 102 v) >> 6, G = (y - 25 u - 52 v) >> 6, B = (y + 129 u) >> 6,
  // arithmetic shifts without a rounding term, each clamped to 0..255. So a picture shown
  // through a surface has the same pixels as the same picture converted and drawn with GDI.
  // Into `rgb_`, which is kept from blit to blit (a surface is used by one thread at a time).
  const std::vector<uint32_t>& ConvertToRgb(const RECT& area) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    rgb_.resize(static_cast<size_t>(width) * height);
    auto clamp = [](int value) { return static_cast<uint32_t>(std::clamp(value >> 6, 0, 255)); };
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = pixels_.data() + static_cast<size_t>(area.top + y) * pitch_;
      uint32_t* to = rgb_.data() + static_cast<size_t>(y) * width;
      int x = 0;
#ifdef __SSE2__
      // Eight pixels (four pairs) at a time from an even column.
      if ((area.left & 1) == 0) {
        for (; x + 8 <= width; x += 8) ConvertEight(row + 2 * (area.left + x), to + x);
      }
#endif
      for (; x < width; ++x) {
        const int column = area.left + x;
        const int pair = (column / 2) * 4;
        // The chroma terms are shared by the two pixels of a pair.
        const int u = row[pair + 1] - 128;
        const int v = row[pair + 3] - 128;
        const int red = 102 * v;
        const int green = 25 * u + 52 * v;
        const int blue = 129 * u;
        const int luma = (row[column * 2] - 16) * 74;
        to[x] = (clamp(luma + red) << 16) | (clamp(luma - green) << 8) | clamp(luma + blue);
        if ((column & 1) == 0 && x + 1 < width) {
          const int next = (row[column * 2 + 2] - 16) * 74;
          to[++x] = (clamp(next + red) << 16) | (clamp(next - green) << 8) | clamp(next + blue);
        }
      }
    }
    return rgb_;
  }

#ifdef __SSE2__
  // The same equations in 16-bit lanes: every term fits, and only y + 129 u can pass 32767,
  // where the saturated sum still shifts to more than 255 and clamps to 255 as the exact one
  // does; so the results are the scalar ones exactly.
  static void ConvertEight(const uint8_t* yuy2, uint32_t* out) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yuy2));
    const __m128i luma = _mm_and_si128(pixels, _mm_set1_epi16(0x00FF));
    const __m128i chroma = _mm_srli_epi16(pixels, 8);  // U0 V0 U1 V1 U2 V2 U3 V3
    const __m128i half = _mm_set1_epi16(128);
    const __m128i u =
        _mm_sub_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, _MM_SHUFFLE(2, 2, 0, 0)),
                                          _MM_SHUFFLE(2, 2, 0, 0)),
                      half);
    const __m128i v =
        _mm_sub_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, _MM_SHUFFLE(3, 3, 1, 1)),
                                          _MM_SHUFFLE(3, 3, 1, 1)),
                      half);
    const __m128i y = _mm_mullo_epi16(_mm_sub_epi16(luma, _mm_set1_epi16(16)), _mm_set1_epi16(74));
    const __m128i blue =
        _mm_srai_epi16(_mm_adds_epi16(y, _mm_mullo_epi16(u, _mm_set1_epi16(129))), 6);
    const __m128i green =
        _mm_srai_epi16(_mm_sub_epi16(y, _mm_add_epi16(_mm_mullo_epi16(u, _mm_set1_epi16(25)),
                                                      _mm_mullo_epi16(v, _mm_set1_epi16(52)))),
                       6);
    const __m128i red =
        _mm_srai_epi16(_mm_add_epi16(y, _mm_mullo_epi16(v, _mm_set1_epi16(102))), 6);
    const __m128i zero = _mm_setzero_si128();
    // Bytes B G R 0 per pixel: 0x00RRGGBB little-endian.
    const __m128i blue_green =
        _mm_unpacklo_epi8(_mm_packus_epi16(blue, blue), _mm_packus_epi16(green, green));
    const __m128i red_zero = _mm_unpacklo_epi8(_mm_packus_epi16(red, red), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(blue_green, red_zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(blue_green, red_zero));
  }
#endif

  const bool primary_;
  const int width_;
  const int height_;
  LONG pitch_ = 0;
  std::vector<uint8_t> pixels_;
  std::vector<uint32_t> rgb_;  // the last blit's converted pixels
  std::atomic<bool> lost_{false};
  std::atomic<bool> locked_{false};
  DdClipper* clipper_ = nullptr;
};

HRESULT DdSurface::Blt(RECT* destination, IDirectDrawSurface7* source, RECT* source_rect,
                       DWORD /*flags*/, void* /*effects*/) {
  auto* from = static_cast<DdSurface*>(source);
  if (!primary_ || from == nullptr || from->primary_) return DDERR_INVALIDPARAMS;
  if (lost_ || from->lost_) return DDERR_SURFACELOST;
  if (from->locked_) return DDERR_SURFACEBUSY;
  const HWND window = clipper_ == nullptr ? nullptr : clipper_->window();
  if (window == nullptr || !IsWindow(window)) return DDERR_NOCLIPPERATTACHED;
  RECT area{0, 0, from->width_, from->height_};
  if (source_rect != nullptr) {
    const RECT whole = area;
    if (!IntersectRect(&area, source_rect, &whole)) return S_OK;
  }
  // The destination in the window's client coordinates; the window clips the drawing.
  RECT client{};
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  RECT target = client;
  if (destination != nullptr) {
    target = *destination;
    OffsetRect(&target, -origin.x, -origin.y);
  }
  if (IsRectEmpty(&target)) return S_OK;
  const std::vector<uint32_t>& rgb = from->ConvertToRgb(area);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = area.right - area.left;
  info.bmiHeader.biHeight = -(area.bottom - area.top);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC dc = GetDC(window);
  if (dc == nullptr) return DDERR_INVALIDOBJECT;
  const int previous_mode = SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, target.left, target.top, target.right - target.left, target.bottom - target.top,
                0, 0, area.right - area.left, area.bottom - area.top, rgb.data(), &info,
                DIB_RGB_COLORS, SRCCOPY);
  SetStretchBltMode(dc, previous_mode);
  ReleaseDC(window, dc);
  ++g_blt_count;
  return S_OK;
}

class DirectDraw final : public RefCounted<IDirectDraw7> {
 public:
  explicit DirectDraw(DWORD caps) : caps_(caps) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IDirectDraw7, object);
  }

  HRESULT SetCooperativeLevel(HWND /*window*/, DWORD flags) override {
    if (flags != DDSCL_NORMAL) return DDERR_INVALIDPARAMS;
    cooperative_ = true;
    return S_OK;
  }

  HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation) override {
    if (driver == nullptr && emulation == nullptr) return DDERR_INVALIDPARAMS;
    for (DDCAPS* caps : {driver, emulation}) {
      if (caps == nullptr) continue;
      if (caps->dwSize < offsetof(DDCAPS, dwCaps2)) return DDERR_INVALIDPARAMS;
      const DWORD size = std::min<DWORD>(caps->dwSize, sizeof(DDCAPS));
      std::memset(caps, 0, size);
      caps->dwSize = size;
    }
    if (driver != nullptr) driver->dwCaps = caps_;
    return S_OK;
  }

  HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface,
                        IUnknown* outer) override {
    if (surface == nullptr) return DDERR_INVALIDPARAMS;
    *surface = nullptr;
    if (desc == nullptr || outer != nullptr || (desc->dwFlags & DDSD_CAPS) == 0) {
      return DDERR_INVALIDPARAMS;
    }
    if (!cooperative_) return DDERR_INVALIDOBJECT;
    const bool primary = (desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) != 0;
    int width = 0;
    int height = 0;
    if (!primary) {
      const DWORD needed = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
      if ((desc->ddsCaps.dwCaps & DDSCAPS_OFFSCREENPLAIN) == 0 ||
          (desc->dwFlags & needed) != needed) {
        return DDERR_INVALIDPARAMS;
      }
      if ((desc->ddpfPixelFormat.dwFlags & DDPF_FOURCC) == 0 ||
          desc->ddpfPixelFormat.dwFourCC != kFourCcYuy2) {
        return DDERR_INVALIDPIXELFORMAT;
      }
      if (desc->dwWidth < 1 || desc->dwWidth > kMaxSurfaceSide || desc->dwHeight < 1 ||
          desc->dwHeight > kMaxSurfaceSide) {
        return DDERR_INVALIDPARAMS;
      }
      width = static_cast<int>(desc->dwWidth);
      height = static_cast<int>(desc->dwHeight);
    }
    if (TakeCreateFailure()) return DDERR_OUTOFMEMORY;
    auto* made = new (std::nothrow) DdSurface(primary, width, height);
    if (made == nullptr) return DDERR_OUTOFMEMORY;
    *surface = made;
    return S_OK;
  }

  HRESULT CreateClipper(DWORD /*flags*/, IDirectDrawClipper** clipper, IUnknown* outer) override {
    if (clipper == nullptr || outer != nullptr) return DDERR_INVALIDPARAMS;
    *clipper = new (std::nothrow) DdClipper();
    return *clipper == nullptr ? DDERR_OUTOFMEMORY : S_OK;
  }

 private:
  const DWORD caps_;
  bool cooperative_ = false;
};

}  // namespace

HRESULT DirectDrawCreateEx(GUID* driver, void** object, REFIID iid, IUnknown* outer) {
  if (object == nullptr) return DDERR_INVALIDPARAMS;
  *object = nullptr;
  if (driver != nullptr || outer != nullptr || iid != IID_IDirectDraw7) return DDERR_INVALIDPARAMS;
  auto* made = new (std::nothrow) DirectDraw(CurrentCaps());
  if (made == nullptr) return DDERR_OUTOFMEMORY;
  *object = static_cast<IDirectDraw7*>(made);
  return S_OK;
}

namespace platform {

void SetDirectDrawCaps(std::optional<DWORD> caps) {
  std::lock_guard lock(g_mutex);
  g_caps_override = caps;
}

void DirectDrawTestFailCreateSurface(int n) {
  std::lock_guard lock(g_mutex);
  g_fail_create_countdown = n;
}

void DirectDrawTestLoseSurfaces() {
  std::lock_guard lock(g_mutex);
  for (DdSurface* surface : LiveSurfacesLocked()) surface->Lose();
}

int64_t DirectDrawBltCount() { return g_blt_count.load(); }

int DirectDrawSurfaceCount() {
  std::lock_guard lock(g_mutex);
  return static_cast<int>(LiveSurfacesLocked().size());
}

}  // namespace platform
