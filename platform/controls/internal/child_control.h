#pragma once
// What the child controls share: the state each keeps behind its window, the notification of
// its parent, the parent's background brush and the default font; and their window procedures,
// which controls.cpp registers.

#include <string>

#include "platform/base_types.h"
#include "platform/window/window.h"

namespace platform::internal {

// Each control keeps its state behind the first pointer of its window's extra bytes, made at
// WM_NCCREATE and freed at WM_NCDESTROY.
template <typename State>
State* StateOf(HWND window) {
  return reinterpret_cast<State*>(GetWindowLongPtr(window, 0));
}

template <typename State>
LRESULT LifeCycle(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool* done) {
  *done = true;
  if (message == WM_NCCREATE) {
    SetWindowLongPtr(window, 0, reinterpret_cast<LONG_PTR>(new State));
    return DefWindowProc(window, message, wparam, lparam);
  }
  if (message == WM_NCDESTROY) {
    delete StateOf<State>(window);
    SetWindowLongPtr(window, 0, 0);
    return 0;
  }
  *done = StateOf<State>(window) == nullptr;
  return *done ? DefWindowProc(window, message, wparam, lparam) : 0;
}

DWORD StyleOf(HWND window);
std::string TextOf(HWND window);
// Tells the parent (WM_COMMAND) of a notification from the control.
void Notify(HWND window, UINT code);
// The parent's background brush for the control (WM_CTLCOLOR*), which also sets the colours.
HBRUSH ParentBrush(HWND window, HDC dc, UINT message);
// `font`, or the default GUI font when it is null.
HFONT FontOr(HFONT font);

// The window procedures, each in the file named after its control (button.cpp, trackbar.cpp,
// edit.cpp, static_control.cpp, combo_box.cpp), and the tab control's registration
// (tab_control.cpp).
LRESULT ButtonProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT TrackbarProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT EditProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT StaticProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT ComboProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT ComboListProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void RegisterTabControlClass();

}  // namespace platform::internal
