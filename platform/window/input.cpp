/*
 * Keeps one shared record of focus, activation, capture, cursor, pointer, pressed keys and mouse
 * tracking, and turns injected input into window messages. Mouse input updates the record, picks a
 * receiver by capture or hit test, and posts the message to it; key input goes to the focus or
 * active window. The window-manager mutex guards the record, and the functions release it before
 * sending or posting, since a handler may call back into them. State is therefore already changed
 * when a notification arrives.
 */
#include "platform/window/input.h"

#include <set>
#include <utility>

#include "platform/gdi/gdi.h"
#include "platform/gdi/resources.h"
#include "platform/window/internal/window_manager.h"
#include "platform/window/message_queue.h"

using namespace platform::internal;

namespace {

// Process-wide: there is one user, one pointer and one keyboard.
struct InputState {
  HWND focus = nullptr;
  // SetActiveWindow stores only top-level windows here; InjectKey falls back to this one when
  // there is no focus.
  HWND active = nullptr;
  HWND capture = nullptr;
  HCURSOR cursor = nullptr;
  // Held in screen coordinates, so it has to be reduced by a window's client origin before that
  // window can use it.
  POINT pointer{0, 0};
  // One slot for the whole process: a new request replaces another window's, and delivering the
  // leave message clears it, so the window must ask again.
  HWND tracked = nullptr;   // TME_LEAVE
  HWND hovering = nullptr;  // TME_HOVER, until its WM_MOUSEHOVER is sent
  // Holds mouse buttons as well as keyboard keys, all by virtual-key code.
  std::set<int> keys_down;
};

// Guarded by the window-manager mutex.
InputState& State() {
  static InputState state;
  return state;
}

}  // namespace

namespace platform::internal {

// The caller must already hold the window-manager mutex.
POINT PointerLocked() { return State().pointer; }

// Drops each reference to the window so that later input is not routed to its handle. Focus and
// activation are cleared without a message; only a lost capture is announced, after the mutex is
// released.
void ForgetWindowInput(HWND window) {
  HWND lost_capture = nullptr;
  {
    std::lock_guard lock(WindowManagerMutex());
    InputState& state = State();
    if (state.focus == window) state.focus = nullptr;
    if (state.active == window) state.active = nullptr;
    if (state.tracked == window) state.tracked = nullptr;
    if (state.hovering == window) state.hovering = nullptr;
    if (state.capture == window) {
      state.capture = nullptr;
      lost_capture = window;
    }
  }
  if (lost_capture != nullptr) SendMessage(lost_capture, WM_CAPTURECHANGED, 0, 0);
}

}  // namespace platform::internal

HWND SetFocus(HWND window) {
  HWND previous = nullptr;
  {
    std::lock_guard lock(WindowManagerMutex());
    // Null is allowed and clears the focus, while an unknown handle leaves it unchanged.
    if (window != nullptr && FindWindowLocked(window) == nullptr) return nullptr;
    previous = State().focus;
    if (previous == window) return previous;
    // Stored before either message goes out, so GetFocus called from the WM_KILLFOCUS handler
    // already returns the new window.
    State().focus = window;
  }
  if (previous != nullptr) SendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  if (window != nullptr) SendMessage(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus() {
  std::lock_guard lock(WindowManagerMutex());
  return State().focus;
}

HWND SetActiveWindow(HWND window) {
  HWND previous = nullptr;
  {
    std::lock_guard lock(WindowManagerMutex());
    Window* found = FindWindowLocked(window);
    if (window != nullptr && found == nullptr) return nullptr;
    while (found != nullptr && found->parent != nullptr) found = FindWindowLocked(found->parent);
    // From here on the handle is the top-level ancestor found by the climb. Activating a child of
    // the already active window therefore counts as no change and sends nothing.
    window = found == nullptr ? nullptr : found->handle;
    previous = State().active;
    if (previous == window) return previous;
    State().active = window;
  }
  if (previous != nullptr) {
    SendMessage(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
  }
  if (window != nullptr) {
    SendMessage(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
  }
  return previous;
}

HWND GetActiveWindow() {
  std::lock_guard lock(WindowManagerMutex());
  return State().active;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND SetCapture(HWND window) {
  HWND previous = nullptr;
  {
    std::lock_guard lock(WindowManagerMutex());
    // An unknown handle is refused and the present capture stays; giving it up goes through
    // ReleaseCapture.
    if (FindWindowLocked(window) == nullptr) return nullptr;
    previous = State().capture;
    State().capture = window;
  }
  if (previous != nullptr && previous != window) {
    SendMessage(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
  }
  return previous;
}

BOOL ReleaseCapture() {
  HWND previous = nullptr;
  {
    std::lock_guard lock(WindowManagerMutex());
    // Reading and clearing in one step under the lock means that two competing calls can't both
    // notify the same window.
    previous = std::exchange(State().capture, nullptr);
  }
  if (previous != nullptr) SendMessage(previous, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard lock(WindowManagerMutex());
  return State().capture;
}

HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard lock(WindowManagerMutex());
  return std::exchange(State().cursor, cursor);
}

HCURSOR GetCursor() {
  std::lock_guard lock(WindowManagerMutex());
  return State().cursor;
}

BOOL GetCursorPos(POINT* point) {
  if (point == nullptr) return FALSE;
  std::lock_guard lock(WindowManagerMutex());
  *point = State().pointer;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  std::lock_guard lock(WindowManagerMutex());
  // Only the stored position changes: no mouse message is produced, and leave and hover requests
  // are not re-examined.
  State().pointer = {x, y};
  return TRUE;
}

SHORT GetKeyState(int virtual_key) {
  std::lock_guard lock(WindowManagerMutex());
  // As a SHORT, 0x8000 is negative, which is what callers test for. The low bit is never set, so
  // no toggle state is reported.
  return State().keys_down.contains(virtual_key) ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetAsyncKeyState(int virtual_key) { return GetKeyState(virtual_key); }

namespace {

// The timer of a hover request, on the tracked window; the callback runs on its thread.
constexpr UINT_PTR kHoverTimerId = 0x484F5652;  // "HOVR"
constexpr DWORD kDefaultHoverMilliseconds = 400;

void HoverDue(HWND window, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
  // Timers repeat, so this one is stopped on its first tick, even if the request has been
  // cancelled meanwhile.
  KillTimer(window, id);
  POINT client{};
  {
    std::lock_guard lock(WindowManagerMutex());
    InputState& state = State();
    // Cancelling or moving off the window only clears this field and leaves the timer running; the
    // late tick is discarded here.
    if (state.hovering != window) return;
    state.hovering = nullptr;
    Window* found = FindWindowLocked(window);
    if (found == nullptr) return;
    const POINT origin = ClientOriginLocked(*found);
    // With the pointer at (130, 90) and the client origin at (100, 50), the message carries (30,
    // 40).
    client = {state.pointer.x - origin.x, state.pointer.y - origin.y};
  }
  PostMessage(window, WM_MOUSEHOVER, 0,
              MAKELONG(static_cast<WORD>(client.x), static_cast<WORD>(client.y)));
}

}  // namespace

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
  if (track == nullptr || track->cbSize != sizeof(TRACKMOUSEEVENT)) return FALSE;
  bool leave_now = false;
  bool hover = false;
  {
    std::lock_guard lock(WindowManagerMutex());
    InputState& state = State();
    Window* window = FindWindowLocked(track->hwndTrack);
    if (window == nullptr) return FALSE;
    // A cancel touches only requests held by the named window, and succeeds even when there was
    // none.
    if (track->dwFlags & TME_CANCEL) {
      if ((track->dwFlags & TME_LEAVE) && state.tracked == track->hwndTrack)
        state.tracked = nullptr;
      if ((track->dwFlags & TME_HOVER) && state.hovering == track->hwndTrack)
        state.hovering = nullptr;
      return TRUE;
    }
    if (!(track->dwFlags & (TME_LEAVE | TME_HOVER))) return TRUE;
    const POINT origin = ClientOriginLocked(*window);
    // The position comes from the client origin and only the size from the window's rectangle. An
    // origin of (100, 50) and a size of 200 by 100 give a range of 100 to 300 across and 50 to 150
    // down, with the right and bottom edges excluded.
    const RECT screen{origin.x, origin.y, origin.x + window->rect.right - window->rect.left,
                      origin.y + window->rect.bottom - window->rect.top};
    if (PtInRect(&screen, state.pointer)) {
      if (track->dwFlags & TME_LEAVE) state.tracked = track->hwndTrack;
      if (track->dwFlags & TME_HOVER) {
        state.hovering = track->hwndTrack;
        hover = true;
      }
    } else {
      // With the pointer outside, the leave request is answered at once and not stored, and a
      // hover request is dropped.
      leave_now = (track->dwFlags & TME_LEAVE) != 0;
    }
  }
  if (hover) {
    const DWORD delay =
        track->dwHoverTime == HOVER_DEFAULT ? kDefaultHoverMilliseconds : track->dwHoverTime;
    SetTimer(track->hwndTrack, kHoverTimerId, delay, &HoverDue);
  }
  if (leave_now) PostMessage(track->hwndTrack, WM_MOUSELEAVE, 0, 0);
  return TRUE;
}

BOOL _TrackMouseEvent(TRACKMOUSEEVENT* track) { return TrackMouseEvent(track); }

namespace platform {

BOOL InjectMouse(HWND top_level, UINT message, POINT point, WPARAM key_state, SHORT wheel_delta) {
  HWND target = nullptr;
  HWND left = nullptr;
  POINT screen{};
  POINT client{};
  bool captured = false;
  UINT class_style = 0;
  {
    std::lock_guard lock(WindowManagerMutex());
    InputState& state = State();
    Window* top = FindWindowLocked(top_level);
    if (top == nullptr) return FALSE;
    const POINT origin = ClientOriginLocked(*top);
    screen = {origin.x + point.x, origin.y + point.y};
    // Recorded before a receiver is looked for, so the position is kept even when the call returns
    // FALSE.
    state.pointer = screen;
    int button = 0;
    bool down = false;
    switch (message) {
      case WM_LBUTTONDOWN:
      // A double click stands in place of the second press, so it also marks the button as down.
      case WM_LBUTTONDBLCLK:
        button = VK_LBUTTON;
        down = true;
        break;
      case WM_LBUTTONUP:
        button = VK_LBUTTON;
        break;
      case WM_RBUTTONDOWN:
      case WM_RBUTTONDBLCLK:
        button = VK_RBUTTON;
        down = true;
        break;
      case WM_RBUTTONUP:
        button = VK_RBUTTON;
        break;
      case WM_MBUTTONDOWN:
      case WM_MBUTTONDBLCLK:
        button = VK_MBUTTON;
        down = true;
        break;
      case WM_MBUTTONUP:
        button = VK_MBUTTON;
        break;
      default:
        break;
    }
    if (button != 0) {
      if (down) {
        state.keys_down.insert(button);
      } else {
        state.keys_down.erase(button);
      }
    }
    // The flags describe the state after this message: a left press includes MK_LBUTTON, its
    // release does not add it. Flags passed by the caller are kept.
    if (state.keys_down.contains(VK_LBUTTON)) key_state |= MK_LBUTTON;
    if (state.keys_down.contains(VK_RBUTTON)) key_state |= MK_RBUTTON;
    if (state.keys_down.contains(VK_MBUTTON)) key_state |= MK_MBUTTON;
    if (state.keys_down.contains(VK_SHIFT)) key_state |= MK_SHIFT;
    if (state.keys_down.contains(VK_CONTROL)) key_state |= MK_CONTROL;
    // Capture overrides the hit test, so the receiver may lie outside the point or even outside
    // this top-level window.
    Window* receiver = FindWindowLocked(state.capture);
    captured = receiver != nullptr;
    if (receiver == nullptr) {
      const RECT bounds{0, 0, top->rect.right - top->rect.left, top->rect.bottom - top->rect.top};
      if (!PtInRect(&bounds, point)) {
        // Outside the top-level window with no capture, the tracked window is told that the
        // pointer left, and the message itself has no receiver.
        if (state.tracked != nullptr) left = std::exchange(state.tracked, nullptr);
        state.hovering = nullptr;
      } else {
        receiver = top;
        POINT local = point;
        bool descended = true;
        while (descended) {
          descended = false;
          // The first matching child in list order wins where siblings overlap. Hidden and
          // disabled children are passed over, so the point falls to a sibling behind them or to
          // the parent.
          for (HWND child : receiver->children) {
            Window* found = FindWindowLocked(child);
            if (found == nullptr || (found->style & WS_VISIBLE) == 0 ||
                (found->style & WS_DISABLED) != 0 || !PtInRect(&found->rect, local)) {
              continue;
            }
            // Child rectangles are relative to their parent, so the point is shifted at each
            // level. The point (50, 40) in a child at (10, 20) becomes (40, 20) for testing its
            // own children.
            local = {local.x - found->rect.left, local.y - found->rect.top};
            receiver = found;
            descended = true;
            // The loop is still walking the former parent's list, so it has to stop before the
            // search restarts in the new receiver.
            break;
          }
        }
      }
    }
    if (receiver != nullptr) {
      target = receiver->handle;
      class_style = receiver->window_class->info.style;
      const POINT target_origin = ClientOriginLocked(*receiver);
      // Under capture this can be negative: screen (90, 60) with an origin of (100, 50) gives
      // (-10, 10). The value is packed into 16 bits and must be read back as signed.
      client = {screen.x - target_origin.x, screen.y - target_origin.y};
      // Moving from a tracked window onto one of its own children also counts as leaving it.
      if (state.tracked != nullptr && state.tracked != target) {
        left = std::exchange(state.tracked, nullptr);
      }
      if (state.hovering != nullptr && state.hovering != target) state.hovering = nullptr;
    }
  }
  // Posted ahead of the early return, so the window that was left hears of it even when nothing
  // receives the mouse message.
  if (left != nullptr) PostMessage(left, WM_MOUSELEAVE, 0, 0);
  if (target == nullptr) return FALSE;
  if (!(class_style & CS_DBLCLKS)) {
    if (message == WM_LBUTTONDBLCLK) message = WM_LBUTTONDOWN;
    if (message == WM_RBUTTONDBLCLK) message = WM_RBUTTONDOWN;
    if (message == WM_MBUTTONDBLCLK) message = WM_MBUTTONDOWN;
  }
  if (!captured) {
    // Sent rather than posted, so the cursor is settled before this function returns. The message
    // number in the high word is the one after any double-click conversion.
    SendMessage(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                MAKELONG(static_cast<WORD>(HTCLIENT), static_cast<WORD>(message)));
  }
  if (message == WM_MOUSEWHEEL) {
    return PostMessage(target, message,
                       static_cast<WPARAM>(static_cast<DWORD>(
                           MAKELONG(static_cast<WORD>(key_state), static_cast<WORD>(wheel_delta)))),
                       MAKELONG(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
  }
  return PostMessage(target, message, key_state,
                     MAKELONG(static_cast<WORD>(client.x), static_cast<WORD>(client.y)));
}

BOOL InjectKey(UINT message, WPARAM key) {
  HWND target = nullptr;
  {
    std::lock_guard lock(WindowManagerMutex());
    InputState& state = State();
    // Key state follows only key-down and key-up messages, and changes even if no window can
    // receive them. A repeated key-down adds nothing, and WM_CHAR leaves the state alone.
    if (message == WM_KEYDOWN) state.keys_down.insert(static_cast<int>(key));
    if (message == WM_KEYUP) state.keys_down.erase(static_cast<int>(key));
    target = state.focus != nullptr ? state.focus : state.active;
  }
  if (target == nullptr) return FALSE;
  const LPARAM flags = message == WM_KEYUP ? static_cast<LPARAM>(0xC0000001) : 1;
  return PostMessage(target, message, key, flags);
}

int CurrentCursorId() { return SystemCursorId(GetCursor()); }

void BroadcastSysColorChange() {
  // Every window of the thread, children included: each control keeps colours of its own.
  for (HWND window : WindowsOfThread(GetCurrentThreadId())) {
    // A handler may destroy windows that come later in the list, so each handle is checked just
    // before its turn.
    if (IsWindow(window)) SendMessage(window, WM_SYSCOLORCHANGE, 0, 0);
  }
}

}  // namespace platform
