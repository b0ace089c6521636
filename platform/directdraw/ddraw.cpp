/*
 * Keeps DirectDraw-style objects in ordinary memory and draws their pictures into windows through
 * GDI. DirectDrawCreateEx makes the display object, which in turn makes surfaces and clippers. A
 * caller writes YUY2 pixels into an off-screen surface, then calls Blt on the primary one, which
 * finds its window through the clipper and has the rows converted while they are stretched.
 * SetCooperativeLevel has to come before CreateSurface, and Blt needs an unlocked source and a
 * clipper with a live window. The capability override, the failure countdown and the list of live
 * surfaces are shared by the process under g_mutex.
 */
#include "platform/directdraw/ddraw.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/internal/gdi_access.h"
#include "platform/gdi/internal/pixel_rows.h"
#include "platform/window/window.h"

namespace {

constexpr int kMaxSurfaceSide = 4096;

// Process-wide, like the display driver it stands for.
std::mutex g_mutex;
std::optional<DWORD> g_caps_override;  // guarded by g_mutex
int g_fail_create_countdown = 0;       // guarded by g_mutex
std::atomic<int64_t> g_blt_count{0};   // blits drawn into a window

class DdSurface;
// The caller must hold g_mutex for as long as it uses the returned reference. The list holds plain
// pointers without a reference count, so each surface adds itself when constructed and takes
// itself out when destroyed.
std::vector<DdSurface*>& LiveSurfacesLocked() {
  static std::vector<DdSurface*> surfaces;
  return surfaces;
}

// Looks first at the override, then at the environment, then falls back to the full set. Base 0
// lets strtoul read "64" and "0x40" as the same mask, and a leading 0 as octal. Text with anything
// left over, such as "64x", is ignored as a whole and gives the full set.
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

// Counts one creation attempt and tells whether it is the one to fail. After arming with 3, two
// calls return false, the third brings the count to 0 and returns true, and later calls stop at
// the first test, so one arming fails one creation.
bool TakeCreateFailure() {
  std::lock_guard lock(g_mutex);
  if (g_fail_create_countdown <= 0) return false;
  return --g_fail_create_countdown == 0;
}

// Shared COM identity and lifetime for the objects below. The count starts at 1, which is the
// reference the creator hands to its caller, and the protected destructor leaves Release as the
// way to destroy an object.
template <typename Interface>
class RefCounted : public Interface {
 public:
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The new count is kept in a local because the member is gone once the object has deleted
    // itself.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~RefCounted() = default;
  // Common body of QueryInterface: an object answers to IUnknown and to its one own interface.
  // Success adds a reference that the caller must release; an unknown id sets the result to null.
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

// Remembers a window for Blt without owning it. Until SetHWnd is called, or after it is given
// null, a Blt through this clipper reports DDERR_NOCLIPPERATTACHED.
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

// Either a primary surface, which has no pixels or size of its own and only serves as the target
// of Blt, or an off-screen YUY2 picture that can be locked and used as a source.
class DdSurface final : public RefCounted<IDirectDrawSurface7> {
 public:
  DdSurface(bool primary, int width, int height)
      : primary_(primary), width_(width), height_(height) {
    if (!primary) {
      // Two bytes per pixel, rounded up to a multiple of four so that an odd width still has room
      // for its whole last pair: width 3 needs 6 bytes and gets a pitch of 8.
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
    // Registers the surface so that DirectDrawTestLoseSurfaces can reach it. The mutex is not
    // recursive, so no surface may be constructed while g_mutex is held.
    std::lock_guard lock(g_mutex);
    LiveSurfacesLocked().push_back(this);
  }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IDirectDrawSurface7, object);
  }

  HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD /*flags*/, HANDLE /*event*/) override {
    if (desc == nullptr || rect != nullptr || primary_) return DDERR_INVALIDPARAMS;
    // Tested before the lock flag is taken, so that a refused call does not leave the surface
    // marked as locked.
    if (lost_) return DDERR_SURFACELOST;
    // The exchange tests and sets in one step, so of two threads calling at once only one gets the
    // pixels.
    if (locked_.exchange(true)) return DDERR_SURFACEBUSY;
    Describe(desc);
    // Must follow Describe, which clears the whole structure.
    desc->lpSurface = pixels();
    return S_OK;
  }

  HRESULT Unlock(RECT* /*rect*/) override {
    // Does not look at lost_, so a surface that was lost while locked can still be unlocked.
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
    // The new clipper is referenced before the old one is released; setting the same clipper again
    // could otherwise destroy it in between. Null detaches the current one. The cast requires a
    // clipper made by CreateClipper.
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

  HRESULT SetSurfaceDesc(DDSURFACEDESC2* desc, DWORD flags) override {
    // The flags must be exactly these two, with no others added. The pitch may be larger than a
    // row but not smaller: a width of 5 needs at least 10 bytes.
    if (desc == nullptr || flags != 0 || primary_ ||
        desc->dwFlags != (DDSD_LPSURFACE | DDSD_PITCH) || desc->lpSurface == nullptr ||
        desc->lPitch < width_ * 2) {
      return DDERR_INVALIDPARAMS;
    }
    // Lock has handed out a pointer to the current pixels, so they may not be replaced until
    // Unlock.
    if (locked_) return DDERR_SURFACEBUSY;
    memory_ = static_cast<uint8_t*>(desc->lpSurface);
    pitch_ = desc->lPitch;
    // The old picture is dropped, not copied into the caller's memory. Since null memory is
    // refused above, a surface never returns to pixels of its own.
    pixels_.clear();
    pixels_.shrink_to_fit();
    return S_OK;
  }

  // Sets only the mark; the pixels stay as they are and Restore clears the mark again.
  void Lose() { lost_ = true; }

 private:
  uint8_t* pixels() { return memory_ != nullptr ? memory_ : pixels_.data(); }

  // Leaves the list under the mutex, so that a walk over the live surfaces does not meet a
  // destroyed one.
  ~DdSurface() override {
    if (clipper_ != nullptr) clipper_->Release();
    std::lock_guard lock(g_mutex);
    std::erase(LiveSurfacesLocked(), this);
  }

  // Clears and fills the full structure whatever dwSize the caller set, so `desc` must have room
  // for all of DDSURFACEDESC2.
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

  // Source rows of the part `area` of the YUY2 pixels, for the window's drawing: each pixel
  // by the integer form of ITU-R BT.601 studio range that the controls' own converters use
  // (platform/gdi/internal/pixel_rows.h), so a picture shown through a surface has the same
  // pixels as the same picture converted and drawn with GDI.
  struct Yuy2Area {
    // Points at the first byte of the surface, not of the part; ReadYuy2Row adds left and top,
    // which count pixels.
    const uint8_t* pixels;
    ptrdiff_t pitch;
    int left;
    int top;
  };

  // Converts `count` pixels of one row, starting `first` pixels into the part. Two neighbouring
  // pixels share four bytes, so conversion has to begin on an even column. With left 3 and first 2
  // the column is 5: the pair at byte 8 is converted and its second pixel kept, then the rest goes
  // on from column 6 at byte 12.
  static void ReadYuy2Row(const void* context, int row, int first, int count, uint32_t* out) {
    const auto& area = *static_cast<const Yuy2Area*>(context);
    const uint8_t* line = area.pixels + static_cast<ptrdiff_t>(area.top + row) * area.pitch;
    int column = area.left + first;
    if (count <= 0) return;
    if ((column & 1) != 0) {
      // The second pixel of a pair: its pair converted whole.
      uint32_t pair[2];
      platform::internal::Yuy2ToPixelsPlain(line + 2 * (column - 1), pair, 2);
      *out++ = pair[1];
      ++column;
      --count;
    }
    if (count > 0) {
      platform::internal::ActivePixelRowKernels().yuy2_to_pixels(line + 2 * column, out,
                                                                 static_cast<size_t>(count));
    }
  }

  const bool primary_;
  const int width_;
  const int height_;
  // Bytes from one row to the next; stays 0 for a primary surface.
  LONG pitch_ = 0;
  std::vector<uint8_t> pixels_;  // the surface's own pixels, until memory_ is given
  uint8_t* memory_ = nullptr;    // the caller's pixels (SetSurfaceDesc)
  std::atomic<bool> lost_{false};
  std::atomic<bool> locked_{false};
  // Holds one reference, released by SetClipper or the destructor.
  DdClipper* clipper_ = nullptr;
};

HRESULT DdSurface::Blt(RECT* destination, IDirectDrawSurface7* source, RECT* source_rect,
                       DWORD /*flags*/, void* /*effects*/) {
  // The cast requires a source made by this display object's CreateSurface code; another
  // implementation of the interface would be misread here.
  auto* from = static_cast<DdSurface*>(source);
  if (!primary_ || from == nullptr || from->primary_) return DDERR_INVALIDPARAMS;
  if (lost_ || from->lost_) return DDERR_SURFACELOST;
  if (from->locked_) return DDERR_SURFACEBUSY;
  const HWND window = clipper_ == nullptr ? nullptr : clipper_->window();
  // The window may have been destroyed since it was bound, so it is checked at each blit.
  if (window == nullptr || !IsWindow(window)) return DDERR_NOCLIPPERATTACHED;
  RECT area{0, 0, from->width_, from->height_};
  if (source_rect != nullptr) {
    const RECT whole = area;
    // The source part is cut to the surface: on a 320 by 240 picture, (300, 0, 400, 240) becomes
    // (300, 0, 320, 240). Nothing in common counts as success with nothing drawn.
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
    // Turns screen into client coordinates. With the client area's corner at (100, 50) on the
    // screen, (110, 60, 210, 160) becomes (10, 10, 110, 110).
    OffsetRect(&target, -origin.x, -origin.y);
  }
  if (IsRectEmpty(&target)) return S_OK;
  // Lives on this stack frame and is reached by the row reader through `context`, so the rows must
  // be read before Blt returns.
  const Yuy2Area yuy2{from->pixels(), from->pitch_, area.left, area.top};
  const platform::internal::SourceRows rows{.width = area.right - area.left,
                                            .height = area.bottom - area.top,
                                            .context = &yuy2,
                                            .read = &DdSurface::ReadYuy2Row};
  HDC dc = GetDC(window);
  if (dc == nullptr) return DDERR_INVALIDOBJECT;
  platform::internal::StretchSourceRows(dc, target.left, target.top, target.right - target.left,
                                        target.bottom - target.top, rows);
  ReleaseDC(window, dc);
  // Reached only after drawing; the early returns above, successful ones included, do not count.
  ++g_blt_count;
  return S_OK;
}

class DirectDraw final : public RefCounted<IDirectDraw7> {
 public:
  // The capabilities are fixed here, so a later change of the override does not alter an existing
  // object.
  explicit DirectDraw(DWORD caps) : caps_(caps) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, IID_IDirectDraw7, object);
  }

  HRESULT SetCooperativeLevel(HWND /*window*/, DWORD flags) override {
    // Normal mode is the one level accepted; the window is not used. CreateSurface refuses to work
    // until this has succeeded.
    if (flags != DDSCL_NORMAL) return DDERR_INVALIDPARAMS;
    cooperative_ = true;
    return S_OK;
  }

  HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation) override {
    if (driver == nullptr && emulation == nullptr) return DDERR_INVALIDPARAMS;
    for (DDCAPS* caps : {driver, emulation}) {
      if (caps == nullptr) continue;
      // The size must cover at least dwSize and dwCaps, 8 bytes. Shorter structures than DDCAPS
      // are cleared only up to their own size, and larger sizes are cut to sizeof(DDCAPS), which
      // is written back.
      if (caps->dwSize < offsetof(DDCAPS, dwCaps2)) return DDERR_INVALIDPARAMS;
      const DWORD size = std::min<DWORD>(caps->dwSize, sizeof(DDCAPS));
      std::memset(caps, 0, size);
      caps->dwSize = size;
    }
    // Only the driver's structure gets capabilities; the emulation's stays all zero.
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
    // The primary bit decides: when it is set, size, format and the off-screen bit are not looked
    // at.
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
      // Checked while still unsigned, so a huge value is refused instead of turning negative in
      // the casts below. The largest surface is 8192 bytes by 4096 rows, 32 MiB.
      if (desc->dwWidth < 1 || desc->dwWidth > kMaxSurfaceSide || desc->dwHeight < 1 ||
          desc->dwHeight > kMaxSurfaceSide) {
        return DDERR_INVALIDPARAMS;
      }
      width = static_cast<int>(desc->dwWidth);
      height = static_cast<int>(desc->dwHeight);
    }
    // Comes after the argument checks, so malformed requests do not use up the countdown.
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
  // The capabilities are worked out at each creation, and the new object's first reference passes
  // to the caller.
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
  // Replaces any countdown still running; zero or a negative number disarms it.
  g_fail_create_countdown = n;
}

void DirectDrawTestLoseSurfaces() {
  std::lock_guard lock(g_mutex);
  // Surfaces made later start out usable, as the mark is set only on those in the list now.
  for (DdSurface* surface : LiveSurfacesLocked()) surface->Lose();
}

int64_t DirectDrawBltCount() { return g_blt_count.load(); }

int DirectDrawSurfaceCount() {
  std::lock_guard lock(g_mutex);
  // Includes primary surfaces, and any surface on which someone still holds a reference.
  return static_cast<int>(LiveSurfacesLocked().size());
}

}  // namespace platform
