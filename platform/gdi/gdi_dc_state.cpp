// A device context's state: colours, modes, the viewport origin and the clip rectangle.

#include <utility>

#include "platform/gdi/gdi.h"
#include "platform/gdi/internal/gdi_access.h"

using namespace platform::internal;

// Reads and changes a device context's drawing state by handing WithDc a small function to run on
// that state, plus the value to return on failure. The colour, mode and alignment setters return
// the old value through std::exchange. The clip is stored in device coordinates while callers pass
// and receive logical ones, so the viewport origin is added on the way in and taken off on the way
// out.
COLORREF SetTextColor(HDC dc, COLORREF color) {
  return WithDc(dc, CLR_INVALID, [color](DcObject& state) {
    // Dropping the top byte keeps a stored colour from equalling CLR_INVALID, which callers read
    // as failure.
    return std::exchange(state.text_color, color & 0x00FFFFFF);
  });
}

COLORREF GetTextColor(HDC dc) {
  return WithDc(dc, CLR_INVALID, [](DcObject& state) { return state.text_color; });
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  return WithDc(dc, CLR_INVALID, [color](DcObject& state) {
    return std::exchange(state.bk_color, color & 0x00FFFFFF);
  });
}

COLORREF GetBkColor(HDC dc) {
  return WithDc(dc, CLR_INVALID, [](DcObject& state) { return state.bk_color; });
}

int SetBkMode(HDC dc, int mode) {
  // Refused before the state is touched; 0 is neither mode, so it can only mean failure.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return WithDc(dc, 0, [mode](DcObject& state) { return std::exchange(state.bk_mode, mode); });
}

int GetBkMode(HDC dc) {
  return WithDc(dc, 0, [](DcObject& state) { return state.bk_mode; });
}

UINT SetTextAlign(HDC dc, UINT align) {
  return WithDc(dc, GDI_ERROR,
                [align](DcObject& state) { return std::exchange(state.text_align, align); });
}

int SetStretchBltMode(HDC dc, int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return WithDc(dc, 0, [mode](DcObject& state) { return std::exchange(state.stretch_mode, mode); });
}

int GetStretchBltMode(HDC dc) {
  return WithDc(dc, 0, [](DcObject& state) { return state.stretch_mode; });
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
  return WithDc(dc, FALSE, [&](DcObject& state) {
    if (previous != nullptr) *previous = state.viewport;
    state.viewport = {x, y};
    return TRUE;
  });
}

BOOL GetViewportOrgEx(HDC dc, POINT* origin) {
  if (origin == nullptr) return FALSE;
  return WithDc(dc, FALSE, [&](DcObject& state) {
    *origin = state.viewport;
    return TRUE;
  });
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  return WithDc(dc, ERROR, [&](DcObject& state) {
    // The origin is applied now, so moving the viewport later does not move a clip already stored.
    RECT rect{left + state.viewport.x, top + state.viewport.y, right + state.viewport.x,
              bottom + state.viewport.y};
    // Repeated calls can only shrink the clip. Disjoint rectangles leave {0,0,0,0} with has_clip
    // set, which is an empty clip, not the absence of one.
    if (state.has_clip) IntersectRect(&rect, &rect, &state.clip);
    state.has_clip = true;
    state.clip = rect;
    return IsRectEmpty(&rect) ? NULLREGION : SIMPLEREGION;
  });
}

int GetClipBox(HDC dc, LPRECT rect) {
  if (rect == nullptr) return ERROR;
  auto target = CaptureTarget(dc);
  if (!target) return ERROR;
  std::lock_guard lock(target->surface->mutex);
  RECT box{0, 0, target->surface->width, target->surface->height};
  IntersectRect(&box, &box, &target->clip);
  // Back to logical coordinates: an unclipped 100x80 surface with the viewport at (10,5) reports
  // {-10,-5,90,75}.
  OffsetRect(&box, -target->state.viewport.x, -target->state.viewport.y);
  *rect = box;
  return IsRectEmpty(&box) ? NULLREGION : SIMPLEREGION;
}

int SelectClipRgn(HDC dc, HRGN region) {
  // Only a null region is accepted, and it removes the clip.
  if (region != nullptr) return ERROR;
  return WithDc(dc, ERROR, [](DcObject& state) {
    state.has_clip = false;
    return SIMPLEREGION;
  });
}
