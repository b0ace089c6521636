// Pixels, fills, frames, edges and lines.

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/gdi/gdi.h"
#include "platform/gdi/internal/gdi_access.h"
#include "platform/gdi/journal.h"

namespace platform::internal {

// Draws solid shapes and lines straight into a surface's pixels. CaptureTarget supplies the
// surface, clip, pen, brush and state; logical coordinates are then shifted by the viewport origin
// and limited to the surface and the clip. Rectangular shapes go through FillLogical, which locks
// the surface, calls FillDeviceRect and then records the fill in the drawing journal.
// FillDeviceRect takes no lock itself, so its caller must hold the surface mutex. MoveToEx and
// LineTo share the pen position kept in the device context.
void FillDeviceRect(Surface& surface, const RECT& clip, RECT rect, uint32_t pixel) {
  const RECT bounds{0, 0, surface.width, surface.height};
  // Limiting to the surface keeps row and column inside the pixel memory whatever the caller
  // passes. An empty overlap becomes {0,0,0,0}, so the loop does not run.
  IntersectRect(&rect, &rect, &bounds);
  IntersectRect(&rect, &rect, &clip);
  for (int y = rect.top; y < rect.bottom; ++y) {
    std::fill(surface.Row(y) + rect.left, surface.Row(y) + rect.right, pixel);
  }
}

}  // namespace platform::internal

using namespace platform::internal;

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  auto target = CaptureTarget(dc);
  if (!target) return CLR_INVALID;
  Surface& surface = *target->surface;
  std::lock_guard lock(surface.mutex);
  const POINT device{x + target->state.viewport.x, y + target->state.viewport.y};
  const RECT bounds{0, 0, surface.width, surface.height};
  // The bounds test protects the memory access and the second test applies the clip; a point
  // failing either is not written.
  if (!PtInRect(&bounds, device) || !PtInRect(&target->clip, device)) return CLR_INVALID;
  uint32_t pixel = PixelFromColor(color);
  // A monochrome surface holds only white and black, so anything but exact white becomes black.
  if (surface.monochrome) pixel = pixel == 0x00FFFFFF ? pixel : 0;
  surface.Row(device.y)[device.x] = pixel;
  // Reports the colour actually stored, which on a monochrome surface may differ from the one
  // requested.
  return ColorFromPixel(pixel);
}

COLORREF GetPixel(HDC dc, int x, int y) {
  auto target = CaptureTarget(dc, TargetUse::kRead);
  if (!target) return CLR_INVALID;
  Surface& surface = *target->surface;
  std::lock_guard lock(surface.mutex);
  const POINT device{x + target->state.viewport.x, y + target->state.viewport.y};
  const RECT bounds{0, 0, surface.width, surface.height};
  // Unlike SetPixel, reading ignores the clip and fails only outside the surface.
  if (!PtInRect(&bounds, device)) return CLR_INVALID;
  return ColorFromPixel(surface.Row(device.y)[device.x]);
}

namespace {

void RecordFill(HDC dc, const DrawTarget& target, const RECT& rect, COLORREF color) {
  // Checked first so that no entry is built when the journal is off.
  if (!platform::DrawingJournalEnabled()) return;
  platform::JournalEntry entry;
  entry.kind = platform::JournalKind::kFill;
  entry.dc = dc;
  entry.window = target.state.window;
  entry.rect = rect;
  entry.color = color;
  platform::RecordDrawing(std::move(entry));
}

// Fills a logical rectangle with a colour.
BOOL FillLogical(HDC dc, const DrawTarget& target, const RECT& rect, COLORREF color) {
  // A shifted copy is used for drawing, since the journal gets the logical rectangle and the
  // requested colour, before clipping or monochrome conversion.
  RECT device = rect;
  OffsetRect(&device, target.state.viewport.x, target.state.viewport.y);
  Surface& surface = *target.surface;
  {
    // The scope frees the surface before RecordFill runs, so the journal is never called with the
    // pixels locked.
    std::lock_guard lock(surface.mutex);
    uint32_t pixel = PixelFromColor(color);
    if (surface.monochrome) pixel = pixel == 0x00FFFFFF ? pixel : 0;
    FillDeviceRect(surface, target.clip, device, pixel);
  }
  RecordFill(dc, target, rect, color);
  return TRUE;
}

}  // namespace

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (rect == nullptr) return 0;
  auto target = CaptureTarget(dc);
  if (!target) return 0;
  COLORREF color = 0;
  {
    // The colour is copied out under the table lock, which is released before FillLogical locks
    // the surface.
    std::lock_guard lock(GdiTableMutex());
    auto* object = FindAs<BrushObject>(brush, ObjectKind::kBrush);
    if (object == nullptr) return 0;
    // A hollow brush counts as success but paints nothing and leaves no journal entry.
    if (object->hollow) return 1;
    color = object->color;
  }
  return FillLogical(dc, *target, *rect, color);
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (rect == nullptr || IsRectEmpty(rect)) return 0;
  const RECT& r = *rect;
  // Four strips one unit thick, just inside the rectangle: {0,0,10,5} has its top at {0,0,10,1}
  // and its bottom at {0,4,10,5}. Corners are painted twice in the same colour. Each strip is a
  // separate FillRect, so each gets its own journal entry.
  const RECT sides[] = {{r.left, r.top, r.right, r.top + 1},
                        {r.left, r.bottom - 1, r.right, r.bottom},
                        {r.left, r.top, r.left + 1, r.bottom},
                        {r.right - 1, r.top, r.right, r.bottom}};
  for (const RECT& side : sides) {
    if (FillRect(dc, &side, brush) == 0) return 0;
  }
  return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  auto target = CaptureTarget(dc);
  if (!target) return FALSE;
  // Corners may come in any order; the insets below need left <= right and top <= bottom.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (target->has_brush && !target->brush.hollow) {
    // The interior is inset by one whatever the pen width: (0,0,10,10) fills {1,1,9,9}. The border
    // must come afterwards so that a thicker pen covers the fill.
    FillLogical(dc, *target, {left + 1, top + 1, right - 1, bottom - 1}, target->brush.color);
  }
  if (target->pen.style != PS_NULL) {
    const COLORREF color = target->pen.color;
    const int w = target->pen.width;
    FillLogical(dc, *target, {left, top, right, top + w}, color);
    FillLogical(dc, *target, {left, bottom - w, right, bottom}, color);
    FillLogical(dc, *target, {left, top, left + w, bottom}, color);
    FillLogical(dc, *target, {right - w, top, right, bottom}, color);
  }
  return TRUE;
}

BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags) {
  if (rect == nullptr) return FALSE;
  auto target = CaptureTarget(dc);
  if (!target) return FALSE;
  // A working copy that shrinks ring by ring; the caller's rectangle changes only with BF_ADJUST.
  RECT r = *rect;
  const COLORREF light = GetSysColor(COLOR_3DLIGHT);
  const COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF dark = GetSysColor(COLOR_3DDKSHADOW);
  // Each ring is drawn as top-left and bottom-right colours, outer ring first.
  struct Ring {
    UINT raised;
    UINT sunken;
    COLORREF raised_top_left, raised_bottom_right, sunken_top_left, sunken_bottom_right;
  };
  const Ring rings[] = {{BDR_RAISEDOUTER, BDR_SUNKENOUTER, light, dark, shadow, highlight},
                        {BDR_RAISEDINNER, BDR_SUNKENINNER, highlight, shadow, dark, light}};
  for (const Ring& ring : rings) {
    COLORREF top_left = 0;
    COLORREF bottom_right = 0;
    // If both the raised and sunken bits of a ring are set, raised wins.
    if (edge & ring.raised) {
      top_left = ring.raised_top_left;
      bottom_right = ring.raised_bottom_right;
    } else if (edge & ring.sunken) {
      top_left = ring.sunken_top_left;
      bottom_right = ring.sunken_bottom_right;
    } else {
      // A ring that was not asked for takes no space, so the next one is drawn at the same
      // position.
      continue;
    }
    if (IsRectEmpty(&r)) break;
    // Top and left come first, so the bottom and right colours own the top-right and bottom-left
    // corners they share.
    if (flags & BF_TOP) FillLogical(dc, *target, {r.left, r.top, r.right, r.top + 1}, top_left);
    if (flags & BF_LEFT) FillLogical(dc, *target, {r.left, r.top, r.left + 1, r.bottom}, top_left);
    if (flags & BF_BOTTOM) {
      FillLogical(dc, *target, {r.left, r.bottom - 1, r.right, r.bottom}, bottom_right);
    }
    if (flags & BF_RIGHT) {
      FillLogical(dc, *target, {r.right - 1, r.top, r.right, r.bottom}, bottom_right);
    }
    // Only the requested sides move inwards, placing the next ring inside this one. Two rings on
    // all four sides turn {0,0,20,10} into {2,2,18,8}.
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
  }
  // Runs after the rings, so r is exactly the area they left over.
  if (flags & BF_MIDDLE) FillLogical(dc, *target, r, GetSysColor(COLOR_BTNFACE));
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  return WithDc(dc, FALSE, [&](DcObject& state) {
    if (previous != nullptr) *previous = state.pen_position;
    // Stored in logical coordinates; LineTo adds the viewport origin in force when it draws.
    state.pen_position = {x, y};
    return TRUE;
  });
}

BOOL LineTo(HDC dc, int x, int y) {
  auto target = CaptureTarget(dc);
  if (!target) return FALSE;
  POINT from = target->state.pen_position;
  // The position moves before the pen is examined, so a PS_NULL line still advances it. It is also
  // done before the surface lock is taken.
  WithDc(dc, FALSE, [&](DcObject& state) {
    state.pen_position = {x, y};
    return TRUE;
  });
  if (target->pen.style == PS_NULL) return TRUE;
  Surface& surface = *target->surface;
  std::lock_guard lock(surface.mutex);
  const uint32_t pixel = PixelFromColor(target->pen.color);
  RECT clip{0, 0, surface.width, surface.height};
  IntersectRect(&clip, &clip, &target->clip);
  // Bresenham; the end point itself is not drawn.
  int x0 = from.x + target->state.viewport.x;
  int y0 = from.y + target->state.viewport.y;
  const int x1 = x + target->state.viewport.x;
  const int y1 = y + target->state.viewport.y;
  const int dx = std::abs(x1 - x0);
  // Kept negative so that one error term serves both axes: x steps when twice the error is at
  // least dy, y when it is at most dx.
  const int dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int error = dx + dy;
  // The cap bounds how long a distant end point can keep the surface locked; points outside the
  // clip count as steps too.
  for (int steps = 0; steps < 4 * kMaxSurfaceSide && (x0 != x1 || y0 != y1); ++steps) {
    if (PtInRect(&clip, {x0, y0})) surface.Row(y0)[x0] = pixel;
    // Taken once so both tests see the same error and one step can be diagonal. From (0,0) to
    // (4,2) this draws (0,0), (1,1), (2,1) and (3,2).
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x0 += sx;
    }
    if (twice <= dx) {
      error += dx;
      y0 += sy;
    }
  }
  return TRUE;
}
