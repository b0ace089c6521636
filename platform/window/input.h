#pragma once
// Input state (focus, active window, capture, cursor, key state, mouse tracking) and the
// injection calls through which the container delivers mouse and keyboard input.
// The input state is process-wide: there is one user.

#include "platform/base_types.h"
#include "platform/window/window.h"

#pragma GCC visibility push(default)

// Virtual keys.
inline constexpr UINT VK_LBUTTON = 0x01;
inline constexpr UINT VK_RBUTTON = 0x02;
inline constexpr UINT VK_MBUTTON = 0x04;
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_F1 = 0x70;
inline constexpr UINT VK_F4 = 0x73;

// Focus: sends WM_KILLFOCUS to the old window and WM_SETFOCUS to the new one. Returns the
// previous focus window.
HWND SetFocus(HWND window);
HWND GetFocus();
// Activates a top-level window (WM_ACTIVATE to both); returns the previous active window.
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
HWND GetForegroundWindow();

// Capture: mouse input goes to the capture window wherever the pointer is. The previous
// capture window gets WM_CAPTURECHANGED.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();

// Cursor.
HCURSOR SetCursor(HCURSOR cursor);  // returns the previous cursor
HCURSOR GetCursor();
BOOL GetCursorPos(POINT* point);  // screen coordinates of the last injected pointer position
BOOL SetCursorPos(int x, int y);

// Key state: the high bit (value < 0) while down, from injected input.
SHORT GetKeyState(int virtual_key);
SHORT GetAsyncKeyState(int virtual_key);

// WM_MOUSELEAVE when the pointer leaves a window.
inline constexpr DWORD TME_HOVER = 0x00000001;
inline constexpr DWORD TME_LEAVE = 0x00000002;
inline constexpr DWORD TME_CANCEL = 0x80000000;
inline constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;
struct TRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
};
// TME_LEAVE: WM_MOUSELEAVE when the pointer leaves the window; a window the pointer is not over
// gets it at once. TME_HOVER: one WM_MOUSEHOVER (client coordinates of the pointer) once the
// pointer has stayed over the window for the hover time (HOVER_DEFAULT: 400 ms) on the
// platform clock; leaving the window cancels it. TME_CANCEL with either flag cancels that
// request.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track);
BOOL _TrackMouseEvent(TRACKMOUSEEVENT* track);

namespace platform {

// Delivers one mouse message at `point`, given in the client coordinates of `top_level`:
// WM_MOUSEMOVE, WM_[LRM]BUTTON{DOWN,UP,DBLCLK} or WM_MOUSEWHEEL (with `wheel_delta`).
// The receiver is the capture window when there is one, else the deepest visible, enabled
// child under the point; it first gets WM_SETCURSOR (without capture), then the message is
// posted to its thread, in its own client coordinates (wheel: screen coordinates). A double
// click becomes a button-down for classes without CS_DBLCLKS. A window tracked for leaving
// gets WM_MOUSELEAVE when the pointer moves off it. `key_state` is the MK_ flags; the button
// flags are added from the button state. FALSE when nothing receives it.
BOOL InjectMouse(HWND top_level, UINT message, POINT point, WPARAM key_state = 0,
                 SHORT wheel_delta = 0);
// Posts WM_KEYDOWN, WM_KEYUP (a virtual key) or WM_CHAR (a UTF-16 unit) to the focus window,
// else to the active window. FALSE when there is neither.
BOOL InjectKey(UINT message, WPARAM key);

// Sends WM_SYSCOLORCHANGE to every window of the calling thread, as a change of the system's
// colours would (top-level windows and their descendants).
void BroadcastSysColorChange();

// The IDC_ number of the current cursor when it is a system cursor, else 0.
int CurrentCursorId();

}  // namespace platform

#pragma GCC visibility pop
