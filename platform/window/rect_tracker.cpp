/*
 * Draws a rectangle with resize handles, finds which part of it a point hits, and lets the user
 * drag that part with the mouse. One numbering ties the code together: a handle's number is its
 * bit in the mask, its case in HandleRect, the result of HitTest and its row in the edge table.
 * Track starts from HitTest, then runs its own message loop until the drag ends, reading and
 * writing the rectangle through LoadRect and StoreRect.
 */
#include "platform/window/rect_tracker.h"

#include <algorithm>

#include "platform/window/cwnd.h"
#include "platform/window/menu.h"

namespace {

// Which edges a handle moves: left, top, right, bottom.
struct HandleEdges {
  bool left, top, right, bottom;
};
// Track indexes this with the HitTest result, so the rows must stay in the order of the hit codes.
constexpr HandleEdges kHandleEdges[] = {
    {true, true, false, false},   // top left
    {false, true, true, false},   // top right
    {false, false, true, true},   // bottom right
    {true, false, false, true},   // bottom left
    {false, true, false, false},  // top
    {false, false, true, false},  // right
    {false, false, false, true},  // bottom
    {true, false, false, false},  // left
    {true, true, true, true},     // middle: all four, a move
};

}  // namespace

CRectTracker::CRectTracker(LPCRECT rect, UINT style) : m_nStyle(style) {
  if (rect != nullptr) m_rect = *rect;
}

int CRectTracker::GetHandleSize(LPCRECT /*rect*/) const { return m_nHandleSize; }

UINT CRectTracker::GetHandleMask() const {
  // Corners always; the side handles only where there is room for three handles.
  UINT mask = 0x0F;
  // The width decides about top and bottom (bits 4 and 6), the height about right and left (bits 5
  // and 7). With size 6, a width of 18 shows the top handle and 17 does not. The rectangle may be
  // inverted, hence the absolute values.
  const CRect rect = LoadRect();
  const int size = GetHandleSize();
  if (std::abs(rect.Width()) >= 3 * size) mask |= 0x50;   // top, bottom
  if (std::abs(rect.Height()) >= 3 * size) mask |= 0xA0;  // right, left
  return mask;
}

CRect CRectTracker::HandleRect(int handle, const CRect& rect) const {
  CRect bounds = rect;
  bounds.NormalizeRect();
  const int size = GetHandleSize(&bounds);
  // Growing by one handle size puts the squares just outside the edges: for left 10, right 50 and
  // size 6 the bounds become 4 to 56, so the left squares cover 4 to 10 and the right ones 50 to
  // 56.
  if (m_nStyle & resizeOutside) bounds.InflateRect(size, size);
  const int center_x = (bounds.left + bounds.right) / 2 - size / 2;
  const int center_y = (bounds.top + bounds.bottom) / 2 - size / 2;
  int x = bounds.left;
  int y = bounds.top;
  switch (handle) {
    case hitTopLeft:
      break;
    case hitTopRight:
      x = bounds.right - size;
      break;
    case hitBottomRight:
      x = bounds.right - size;
      y = bounds.bottom - size;
      break;
    case hitBottomLeft:
      y = bounds.bottom - size;
      break;
    case hitTop:
      x = center_x;
      break;
    case hitRight:
      x = bounds.right - size;
      y = center_y;
      break;
    case hitBottom:
      x = center_x;
      y = bounds.bottom - size;
      break;
    case hitLeft:
      y = center_y;
      break;
    default:
      // The middle has no square; an empty rectangle contains no point.
      return CRect();
  }
  return CRect(x, y, x + size, y + size);
}

void CRectTracker::Draw(CDC* dc) const {
  if (dc != nullptr) Draw(dc->m_hDC);
}

void CRectTracker::Draw(HDC hdc) const {
  if (hdc == nullptr) return;
  const CRect rect = LoadRect();
  if (m_nStyle & (solidLine | dottedLine)) {
    HPEN pen = ::CreatePen((m_nStyle & dottedLine) ? PS_DOT : PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ old_pen = ::SelectObject(hdc, pen);
    // The null brush keeps the inside unpainted. Both old objects are selected back before the pen
    // is deleted, as a pen must not be deleted while a device context uses it.
    HGDIOBJ old_brush = ::SelectObject(hdc, ::GetStockObject(NULL_BRUSH));
    ::Rectangle(hdc, rect.left, rect.top, rect.right, rect.bottom);
    ::SelectObject(hdc, old_brush);
    ::SelectObject(hdc, old_pen);
    ::DeleteObject(pen);
  }
  if ((m_nStyle & (resizeInside | resizeOutside)) == 0 || GetHandleSize() <= 0) return;
  const UINT mask = GetHandleMask();
  // Squares invert what is beneath them, so drawing them a second time in the same place removes
  // them.
  for (int handle = 0; handle < 8; ++handle) {
    if ((mask & (1u << handle)) == 0) continue;
    const CRect square = HandleRect(handle, rect);
    ::PatBlt(hdc, square.left, square.top, square.Width(), square.Height(), DSTINVERT);
  }
}

int CRectTracker::HitTest(CPoint point) const {
  CRect rect = LoadRect();
  // Handles are tried before the interior, which they overlap when drawn inside. Where squares
  // overlap each other the lower number wins, so corners beat sides.
  if (m_nStyle & (resizeInside | resizeOutside)) {
    const UINT mask = GetHandleMask();
    for (int handle = 0; handle < 8; ++handle) {
      if ((mask & (1u << handle)) != 0 && HandleRect(handle, rect).PtInRect(point)) return handle;
    }
  }
  // PtInRect finds no point in an inverted rectangle.
  rect.NormalizeRect();
  return rect.PtInRect(point) ? hitMiddle : hitNothing;
}

void CRectTracker::DrawTrackerRect(LPCRECT /*rect*/, CWnd* /*clip*/, CDC* /*dc*/,
                                   CWnd* /*window*/) {}

// Track calls this after applying the minimum size and before comparing and storing, so a change
// made to the rectangle here is final.
void CRectTracker::AdjustRect(int /*handle*/, LPRECT /*rect*/) {}

void CRectTracker::OnChangedRect(const CRect& /*old_rect*/) {}

BOOL CRectTracker::Track(CWnd* window, CPoint point, BOOL allow_invert, CWnd* clip) {
  const int handle = HitTest(point);
  if (handle == hitNothing || window == nullptr || window->m_hWnd == nullptr) return FALSE;
  HWND hwnd = window->m_hWnd;
  m_bAllowInvert = allow_invert;
  const CRect saved = LoadRect();
  m_rectLast = saved;
  m_sizeLast = saved.Size();
  const HandleEdges edges = kHandleEdges[handle];
  ::SetCapture(hwnd);
  bool changed = false;
  bool cancelled = false;
  bool done = false;
  while (!done) {
    MSG message;
    // Takes messages for all windows of the thread; those the drag does not use are dispatched
    // below, so other windows keep painting during it.
    if (::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
      switch (message.message) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP: {
          // Coordinates are signed: with the mouse captured, the pointer can be left of or above
          // the window, where 0xFFFB means -5.
          const CPoint now(static_cast<SHORT>(LOWORD(message.lParam)),
                           static_cast<SHORT>(HIWORD(message.lParam)));
          const int dx = now.x - point.x;
          const int dy = now.y - point.y;
          // Each move starts again from the saved rectangle and the total offset, so clamping or
          // adjusting does not build up error. With left 10, right 50 and a minimum width of 8,
          // dragging the left edge by 60 gives 70, held at 42.
          CRect rect = saved;
          if (edges.left) rect.left += dx;
          if (edges.top) rect.top += dy;
          if (edges.right) rect.right += dx;
          if (edges.bottom) rect.bottom += dy;
          if (!allow_invert && handle != hitMiddle) {
            // A side stops at the minimum size from the opposite one.
            if (edges.left) rect.left = std::min<LONG>(rect.left, rect.right - m_sizeMin.cx);
            if (edges.right) rect.right = std::max<LONG>(rect.right, rect.left + m_sizeMin.cx);
            if (edges.top) rect.top = std::min<LONG>(rect.top, rect.bottom - m_sizeMin.cy);
            if (edges.bottom) rect.bottom = std::max<LONG>(rect.bottom, rect.top + m_sizeMin.cy);
          }
          AdjustRect(handle, &rect);
          const CRect old = LoadRect();
          if (!(rect == old)) {
            StoreRect(rect);
            OnChangedRect(old);
            CDC* dc = window->GetDC();
            DrawTrackerRect(&rect, clip, dc, window);
            window->ReleaseDC(dc);
          }
          m_rectLast = rect;
          m_sizeLast = rect.Size();
          if (message.message == WM_LBUTTONUP) done = true;
          break;
        }
        case WM_KEYDOWN:
          if (message.wParam == VK_ESCAPE) cancelled = done = true;
          break;
        case WM_RBUTTONDOWN:
          cancelled = done = true;
          break;
        case WM_CHAR:
        case WM_KEYUP:
          break;
        // Fetching removed the quit, so it is set again for the outer message loop to see.
        case WM_QUIT:
          ::PostQuitMessage(static_cast<int>(message.wParam));
          cancelled = done = true;
          break;
        default:
          ::DispatchMessage(&message);
          break;
      }
      continue;
    }
    // Reached only when no message is waiting. A dispatched message may have taken the capture or
    // destroyed the window, and then no button release can be relied on to end the loop.
    if (::GetCapture() != hwnd || !::IsWindow(hwnd)) {
      cancelled = done = true;
      break;
    }
    bool has_hook = false;
    if (!platform::RunIdleHook(&has_hook)) {
      cancelled = done = true;
      break;
    }
    // The 50 ms limit makes the capture check above run again even if no message comes. With an
    // idle hook the loop goes round without this wait.
    if (!has_hook) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  // Released only if still held here, so a capture taken by another window is left alone.
  if (::GetCapture() == hwnd) ::ReleaseCapture();
  if (cancelled) {
    StoreRect(saved);
    return FALSE;
  }
  const CRect final_rect = LoadRect();
  // Compares with the start, so a drag that returns to where it began gives FALSE.
  changed = !(final_rect == saved);
  return changed ? TRUE : FALSE;
}
