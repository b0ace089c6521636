// Window geometry, visibility, enabling and hit-testing, and the system metrics.

#include <algorithm>
#include <mutex>

#include "platform/gdi/gdi.h"
#include "platform/window/input.h"
#include "platform/window/internal/window_manager.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

using namespace platform::internal;

// Sizes come from the platform screen on each call, so nothing is cached here. An index outside
// the four handled ones yields 0.
int GetSystemMetrics(int index) {
  const SIZE screen = platform::ScreenSize();
  switch (index) {
    case SM_CXSCREEN:
      return screen.cx;
    case SM_CYSCREEN:
      return screen.cy;
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    default:
      return 0;
  }
}

// The stored rectangle is relative to the parent, so only its size is used: {10, 20, 110, 70}
// gives {0, 0, 100, 50}. There is no separate frame, so GetWindowRect reports the same size.
BOOL GetClientRect(HWND window, LPRECT rect) {
  if (rect == nullptr) return FALSE;
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return FALSE;
  *rect = {0, 0, found->rect.right - found->rect.left, found->rect.bottom - found->rect.top};
  return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
  if (rect == nullptr) return FALSE;
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return FALSE;
  // The origin already includes this window's own left and top plus those of its ancestors, so
  // only the width and height are added to it.
  const POINT origin = ClientOriginLocked(*found);
  *rect = {origin.x, origin.y, origin.x + found->rect.right - found->rect.left,
           origin.y + found->rect.bottom - found->rect.top};
  return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
  if (point == nullptr) return FALSE;
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return FALSE;
  const POINT origin = ClientOriginLocked(*found);
  point->x += origin.x;
  point->y += origin.y;
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  if (point == nullptr) return FALSE;
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return FALSE;
  const POINT origin = ClientOriginLocked(*found);
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

// Adds one common offset to the points: the origin of `from` minus the origin of `to`, where a
// null handle stands for the screen. With origins (100, 50) and (30, 20) the offset is (70, 30),
// and the point (5, 5) becomes (75, 35). Both handles are resolved before the loop, so a failed
// call leaves the points untouched.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  if (points == nullptr && count > 0) return 0;
  std::lock_guard lock(WindowManagerMutex());
  POINT offset{0, 0};
  if (from != nullptr) {
    Window* found = FindWindowLocked(from);
    if (found == nullptr) return 0;
    const POINT origin = ClientOriginLocked(*found);
    offset.x += origin.x;
    offset.y += origin.y;
  }
  if (to != nullptr) {
    Window* found = FindWindowLocked(to);
    if (found == nullptr) return 0;
    const POINT origin = ClientOriginLocked(*found);
    offset.x -= origin.x;
    offset.y -= origin.y;
  }
  for (UINT i = 0; i < count; ++i) {
    points[i].x += offset.x;
    points[i].y += offset.y;
  }
  // The offset is packed as two 16-bit halves, so a negative shift wraps: -1 becomes 0xFFFF. A
  // result of 0 can mean failure or a zero offset.
  return MAKELONG(static_cast<WORD>(offset.x), static_cast<WORD>(offset.y));
}

// Works in two phases. The rectangle, the surface and the sibling order change under the WM mutex;
// then the lock is dropped and the messages go out. The order matters, because window procedures
// call back into functions that lock the same non-recursive mutex. `moved`, `sized` and the local
// `rect` carry the outcome across.
BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int width, int height, UINT flags) {
  bool moved = false;
  bool sized = false;
  RECT rect{};
  {
    std::lock_guard lock(WindowManagerMutex());
    Window* found = FindWindowLocked(window);
    if (found == nullptr) return FALSE;
    rect = found->rect;
    if (!(flags & SWP_NOMOVE)) {
      moved = x != rect.left || y != rect.top;
      // The right-hand side is evaluated from the old rectangle before the assignment, so the size
      // survives: {10, 20, 110, 70} moved to (30, 40) becomes {30, 40, 130, 90}.
      rect = {x, y, x + rect.right - rect.left, y + rect.bottom - rect.top};
    }
    if (!(flags & SWP_NOSIZE)) {
      // The clamp bounds the surface allocation and turns a negative size into 0. Resizing starts
      // from the corner that the move step may just have changed.
      width = std::clamp(width, 0, kMaxSurfaceSide);
      height = std::clamp(height, 0, kMaxSurfaceSide);
      sized = width != rect.right - rect.left || height != rect.bottom - rect.top;
      rect.right = rect.left + width;
      rect.bottom = rect.top + height;
    }
    found->rect = rect;
    if (sized) {
      // The surface mutex is taken inside the WM mutex, in the same order as when a picture is
      // composed; reversing it could deadlock.
      std::lock_guard surface_lock(found->surface->mutex);
      found->surface->Resize(rect.right - rect.left, rect.bottom - rect.top);
      RECT client{0, 0, rect.right - rect.left, rect.bottom - rect.top};
      // A pending update may reach past a client area that has shrunk, so it is cut back; if
      // nothing is left, the window no longer needs painting.
      IntersectRect(&found->update, &found->update, &client);
      found->has_update = !IsRectEmpty(&found->update);
    }
    if (!(flags & SWP_NOZORDER)) {
      // The front of `children` is the top of the z-order. A window without a parent is in no such
      // list, so its order is left alone.
      if (Window* parent = FindWindowLocked(found->parent)) {
        auto& siblings = parent->children;
        std::erase(siblings, window);
        if (insert_after == HWND_BOTTOM) {
          siblings.push_back(window);
        } else if (insert_after == HWND_TOP || insert_after == HWND_TOPMOST ||
                   insert_after == HWND_NOTOPMOST) {
          siblings.insert(siblings.begin(), window);
        } else {
          // The window goes directly below `insert_after`: with siblings A, B, C, moving C after A
          // gives A, C, B. If the handle is not among the siblings, the window goes to the top.
          auto at = std::find(siblings.begin(), siblings.end(), insert_after);
          siblings.insert(at == siblings.end() ? siblings.begin() : at + 1, window);
        }
      }
    }
  }
  if (moved) {
    SendMessage(window, WM_MOVE, 0,
                MAKELONG(static_cast<WORD>(rect.left), static_cast<WORD>(rect.top)));
  }
  if (sized) {
    SendMessage(window, WM_SIZE, SIZE_RESTORED,
                MAKELONG(static_cast<WORD>(rect.right - rect.left),
                         static_cast<WORD>(rect.bottom - rect.top)));
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(window, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
  // Even a pure move invalidates the whole client area. SWP_NOREDRAW suppresses this step but not
  // WM_MOVE or WM_SIZE.
  if ((moved || sized || (flags & SWP_FRAMECHANGED)) && !(flags & SWP_NOREDRAW)) {
    InvalidateRect(window, nullptr, TRUE);
  }
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(window, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Returns the previous state of the window's own WS_VISIBLE bit, ignoring hidden ancestors.
// Commands other than SW_HIDE count as showing, and a call that changes nothing sends no message.
BOOL ShowWindow(HWND window, int command) {
  bool was_visible = false;
  const bool show = command != SW_HIDE;
  {
    std::lock_guard lock(WindowManagerMutex());
    Window* found = FindWindowLocked(window);
    if (found == nullptr) return FALSE;
    was_visible = (found->style & WS_VISIBLE) != 0;
  }
  if (was_visible == show) return was_visible;
  // The style bit changes after this message, so a handler that asks still sees the old state.
  SendMessage(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  {
    std::lock_guard lock(WindowManagerMutex());
    // Looked up again because the procedure may have destroyed the window while the lock was
    // released.
    Window* found = FindWindowLocked(window);
    if (found == nullptr) return was_visible;
    if (show) {
      found->style |= WS_VISIBLE;
    } else {
      found->style &= ~WS_VISIBLE;
    }
  }
  if (show) RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  return was_visible;
}

BOOL IsWindowVisible(HWND window) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  return found != nullptr && IsVisibleLocked(*found);
}

BOOL EnableWindow(HWND window, BOOL enable) {
  bool was_disabled = false;
  {
    std::lock_guard lock(WindowManagerMutex());
    Window* found = FindWindowLocked(window);
    if (found == nullptr) return FALSE;
    was_disabled = (found->style & WS_DISABLED) != 0;
    // `was_disabled` is the opposite sense of `enable`, so equality with !enable means the state
    // already matches: disabling a disabled window returns here with TRUE and sends nothing.
    if (was_disabled == !enable) return was_disabled;
    if (enable) {
      found->style &= ~WS_DISABLED;
    } else {
      found->style |= WS_DISABLED;
    }
  }
  // Focus is taken away after the disabled bit is set and with the mutex released, before the
  // window hears WM_ENABLE.
  if (!enable && (GetFocus() == window)) SetFocus(nullptr);
  SendMessage(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  InvalidateRect(window, nullptr, TRUE);
  return was_disabled;
}

BOOL IsWindowEnabled(HWND window) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  return found != nullptr && (found->style & WS_DISABLED) == 0;
}

namespace {
// Walks down from `window`, whose client coordinates `client` uses. Children are tried from the
// top of the z-order, and the first that contains the point decides the branch; siblings below it
// are not tried even if nothing deeper matches. The point is rebased at each level: (50, 40) in a
// child at (20, 10) becomes (30, 30).
HWND DeepestChildLocked(Window& window, POINT client, UINT flags) {
  for (HWND child : window.children) {
    Window* found = FindWindowLocked(child);
    if (found == nullptr) continue;
    if ((flags & CWP_SKIPINVISIBLE) && (found->style & WS_VISIBLE) == 0) continue;
    if ((flags & CWP_SKIPDISABLED) && (found->style & WS_DISABLED) != 0) continue;
    if (!PtInRect(&found->rect, client)) continue;
    return DeepestChildLocked(*found, {client.x - found->rect.left, client.y - found->rect.top},
                              flags);
  }
  return window.handle;
}
}  // namespace

HWND WindowFromPoint(POINT screen_point) {
  std::lock_guard lock(WindowManagerMutex());
  // Top-level windows are tried in ascending handle order, the order of the map. Their rectangles
  // need no conversion, since without a parent they are already in screen coordinates.
  for (const auto& [handle, window] : WindowsLocked()) {
    if (window->parent != nullptr || (window->style & WS_VISIBLE) == 0) continue;
    if (!PtInRect(&window->rect, screen_point)) continue;
    return DeepestChildLocked(
        *window, {screen_point.x - window->rect.left, screen_point.y - window->rect.top},
        CWP_SKIPINVISIBLE | CWP_SKIPDISABLED);
  }
  return nullptr;
}

// Looks one level deep only, unlike WindowFromPoint. A point outside the client area gives null;
// one inside that hits no eligible child gives the parent itself.
HWND ChildWindowFromPointEx(HWND parent, POINT client_point, UINT flags) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(parent);
  if (found == nullptr) return nullptr;
  const RECT client{0, 0, found->rect.right - found->rect.left,
                    found->rect.bottom - found->rect.top};
  if (!PtInRect(&client, client_point)) return nullptr;
  for (HWND child : found->children) {
    Window* child_window = FindWindowLocked(child);
    if (child_window == nullptr) continue;
    if ((flags & CWP_SKIPINVISIBLE) && (child_window->style & WS_VISIBLE) == 0) continue;
    if ((flags & CWP_SKIPDISABLED) && (child_window->style & WS_DISABLED) != 0) continue;
    if (PtInRect(&child_window->rect, client_point)) return child;
  }
  return parent;
}
