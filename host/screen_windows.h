#pragma once
// The platform's other top-level windows on a real screen: each visible top-level window of
// the UI thread other than the container's frame (popup menus, tooltips, dialogs, a control's
// full-screen window) gets an SDL2 window of its own at its screen position and size, made,
// moved and destroyed as the platform window appears, moves and hides, and painted from the
// platform's surfaces. Popup menus and tooltips are borderless popups that take no keyboard
// focus, a window covering the whole screen without a caption is shown in desktop full-screen
// mode, and a window with a caption (a dialog) is a normal window with its title.
//
// The platform's screen coordinates are the display's: the frame stands where its SDL2 window
// stands, so a menu opened at the pointer or a dialog centred on its owner appear there.
//
// Threads: the UI thread only, with SDL2's video subsystem initialised.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base_types.h"

namespace host {

// The visible top-level windows of the calling thread other than `frame`, in creation order
// (the newest last: it stands above the others).
std::vector<HWND> OtherTopLevels(HWND frame);

class ScreenWindows {
 public:
  ScreenWindows();
  ~ScreenWindows();
  ScreenWindows(const ScreenWindows&) = delete;
  ScreenWindows& operator=(const ScreenWindows&) = delete;

  // Brings the SDL2 windows in line with OtherTopLevels(frame): makes the missing ones, moves,
  // sizes and retitles the changed ones and destroys those whose platform window is gone or
  // hidden. A window SDL2 cannot make is reported once on stderr and left to the frame, which
  // draws it over itself as before.
  void Sync(HWND frame);
  // Paints every SDL2 window from its platform window's surfaces.
  void Present();
  // Destroys every SDL2 window.
  void Clear();

  // The platform window shown in the SDL2 window with this id, nullptr for none of these.
  HWND WindowOf(uint32_t sdl_window_id) const;
  // Whether `window` is shown in an SDL2 window of its own.
  bool Shows(HWND window) const;
  // Whether keys typed in `window`'s SDL2 window make it the platform's focus: not for popup
  // menus (their loop takes every key) and tooltips.
  bool TakesFocus(HWND window) const;
  // Whether `window`'s SDL2 window has a close box (a dialog's caption).
  bool HasCloseBox(HWND window) const;
  // The user moved `window`'s SDL2 window to (x, y): a normal window's platform window follows.
  void Moved(HWND window, int x, int y);

 private:
  struct Shown;
  Shown* Find(HWND window) const;
  std::vector<std::unique_ptr<Shown>> shown_;
  std::vector<HWND> refused_;  // SDL2 could not make their window; the frame draws them
};

}  // namespace host
