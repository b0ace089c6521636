#pragma once
// The objects behind GDI handles, shared by the drawing code and the window system.
// Not for the controls: they see handles only.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base_types.h"
#include "platform/gdi/gdi.h"

namespace platform::internal {

inline constexpr int kMaxSurfaceSide = 16384;

// A picture of 32-bit 0x00RRGGBB pixels. Row 0 is the top row; `stride` (in pixels) may be
// negative when the memory holds the rows bottom-up (device-independent sections).
struct Surface {
  std::mutex mutex;  // guards everything below while a drawing call runs
  int width = 0;
  int height = 0;
  bool monochrome = false;
  uint32_t* top_row = nullptr;
  ptrdiff_t stride = 0;
  std::vector<uint32_t> owned;  // the pixels unless they are a section's caller-visible memory
  std::unique_ptr<uint8_t[]> section;
  // A window's surface only: its parent (lacking WS_CLIPCHILDREN) painted over it, so the
  // parent's pixels show in its place until the window draws into itself again.
  std::atomic<bool> covered_by_parent{false};
  // A window's surface only: the pictures blitted into it since the window was made, counted
  // at every blit whether or not the drawing journal is on.
  std::atomic<int64_t> pictures{0};

  uint32_t* Row(int y) { return top_row + static_cast<ptrdiff_t>(y) * stride; }
  // Resizes owned pixels, keeping the overlapping top-left part; new pixels are zero.
  void Resize(int new_width, int new_height);
};

// Drawing calls into any window's surface since the process started, from every thread (a
// screen that shows the windows composes them again only when this moved).
std::atomic<uint64_t>& WindowSurfaceDraws();

enum class ObjectKind { kBitmap, kBrush, kPen, kFont, kIcon };

struct GdiObject {
  explicit GdiObject(ObjectKind object_kind) : kind(object_kind) {}
  virtual ~GdiObject() = default;
  ObjectKind kind;
  bool stock = false;
  int selected = 0;  // number of device contexts it is selected into
};

struct BitmapObject : GdiObject {
  BitmapObject() : GdiObject(ObjectKind::kBitmap) {}
  Surface surface;
};

struct BrushObject : GdiObject {
  BrushObject() : GdiObject(ObjectKind::kBrush) {}
  COLORREF color = 0;
  bool hollow = false;
};

struct PenObject : GdiObject {
  PenObject() : GdiObject(ObjectKind::kPen) {}
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct FontObject : GdiObject {
  FontObject() : GdiObject(ObjectKind::kFont) {}
  LOGFONT logfont{};
};

// Icons and cursors: straight-alpha 0xAARRGGBB pixels, top row first.
struct IconObject : GdiObject {
  IconObject() : GdiObject(ObjectKind::kIcon) {}
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
  bool is_cursor = false;
  int cursor_shape = 0;  // platform::CursorShape for system cursors
};

enum class DcKind { kMemory, kWindow, kPaint };

struct DcObject {
  DcKind kind = DcKind::kMemory;
  HWND window = nullptr;
  Surface* window_surface = nullptr;  // window and paint DCs: the window's surface
  HBITMAP bitmap = nullptr;           // memory DCs: the selected bitmap
  HFONT font = nullptr;
  HBRUSH brush = nullptr;
  HPEN pen = nullptr;
  COLORREF text_color = 0x000000;
  COLORREF bk_color = 0xFFFFFF;
  int bk_mode = OPAQUE;
  int stretch_mode = BLACKONWHITE;
  UINT text_align = TA_LEFT | TA_TOP;
  POINT viewport{0, 0};
  POINT pen_position{0, 0};
  bool has_clip = false;
  RECT clip{};  // logical clip from IntersectClipRect, device coordinates
  bool has_paint_clip = false;
  RECT paint_clip{};  // device coordinates
  // Window DCs: GetDC calls not yet matched by ReleaseDC. A window destroyed while some are
  // outstanding leaves its DC alive, drawing into its emptied surface (kept by the GDI),
  // until the last ReleaseDC.
  int taken = 0;
  bool orphaned = false;
};

// Device contexts of windows, made and ended by the window system.
HDC CreateWindowDc(HWND window, Surface* surface, DcKind kind, const RECT* paint_clip);
void DestroyWindowDc(HDC dc);
// GetDC and ReleaseDC of a window DC: count the holders.
void TakeWindowDc(HDC dc);
void ReleaseWindowDc(HDC dc);
// The window of `dc` is gone: the DC ends now, or at its last ReleaseDC when another
// thread may still hold it (then it keeps the surface, emptied, until then).
void EndWindowDc(HDC dc, std::unique_ptr<Surface> surface);

// Icon pixels for the window system (cursor shapes) and composition; nullptr when unknown.
// The pointer is valid until the icon is destroyed.
IconObject* LookUpIcon(HICON icon);

// Drops the MFC-style temporary wrappers of a handle that is going away (afx_gdi.cpp).
void ForgetTemporaryDc(HDC dc);
void ForgetTemporaryObject(HGDIOBJ object);

// Wraps straight-alpha pixels as a new icon.
HICON CreateIconFromPixels(int width, int height, std::vector<uint32_t> argb, bool is_cursor);

}  // namespace platform::internal
