#pragma once
// Handle look-up and drawing targets shared by the GDI units.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/gdi/internal/gdi_objects.h"

namespace platform::internal {

// Guards the handle tables (not the pixels).
std::mutex& GdiTableMutex();

// Look-ups need GdiTableMutex() held. They return nullptr for unknown handles or the wrong kind.
DcObject* FindDc(HDC dc);
GdiObject* FindObject(HGDIOBJ object);
template <typename T>
T* FindAs(HGDIOBJ object, ObjectKind kind) {
  GdiObject* found = FindObject(object);
  return found != nullptr && found->kind == kind ? static_cast<T*>(found) : nullptr;
}
// Adds an object to the handle table and returns its handle. Needs GdiTableMutex() held.
uintptr_t AddObject(std::unique_ptr<GdiObject> object);

// Runs `change` on the device context's state under the table lock (call with it NOT held);
// `failure` for a bad handle.
template <typename Result, typename Change>
Result WithDc(HDC dc, Result failure, Change change) {
  std::lock_guard lock(GdiTableMutex());
  DcObject* state = FindDc(dc);
  return state == nullptr ? failure : change(*state);
}

// Whether a bitmap or icon of this size may be made.
inline bool ValidSize(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxSurfaceSide && height <= kMaxSurfaceSide;
}

// What one drawing call works on, captured under the table lock: the surface, the device
// state it needs, and the device-coordinate clip.
struct DrawTarget {
  Surface* surface = nullptr;
  DcObject state;   // a copy of the device context's state
  RECT clip{};      // device coordinates, within the surface
  FontObject font;  // the selected font's description
  bool has_brush = false;
  BrushObject brush;
  PenObject pen;
};

// Captures the target of `dc` (call with GdiTableMutex() NOT held). Empty for a bad handle.
// A target captured for drawing into a window uncovers that window (see Surface).
enum class TargetUse { kDraw, kRead };
std::optional<DrawTarget> CaptureTarget(HDC dc, TargetUse use = TargetUse::kDraw);

// A picture that only its owner can read, one row at a time: `read(context, row, first, count,
// out)` writes `count` 0x00RRGGBB pixels of top-down row `row`, from column `first`, to `out`.
struct SourceRows {
  int width = 0;
  int height = 0;
  const void* context = nullptr;
  void (*read)(const void* context, int row, int first, int count, uint32_t* out) = nullptr;
};

// StretchDIBits with SRCCOPY (nearest pixels, a negative size mirrors) for such a picture, the
// whole of it onto the logical rectangle at (x, y) of `dc`, clipped, recorded as a blit in the
// drawing journal. FALSE for a bad device context or a monochrome one.
BOOL StretchSourceRows(HDC dc, int x, int y, int width, int height, const SourceRows& source);

// Fills a device rectangle, clipped, with the surface locked by the caller.
void FillDeviceRect(Surface& surface, const RECT& clip, RECT rect, uint32_t pixel);

inline uint32_t PixelFromColor(COLORREF color) {
  return (static_cast<uint32_t>(GetRValue(color)) << 16) |
         (static_cast<uint32_t>(GetGValue(color)) << 8) | GetBValue(color);
}
inline COLORREF ColorFromPixel(uint32_t pixel) {
  return RGB(static_cast<BYTE>(pixel >> 16), static_cast<BYTE>(pixel >> 8),
             static_cast<BYTE>(pixel));
}

// The default font of device contexts and controls.
LOGFONT DefaultLogFont();

}  // namespace platform::internal
