#pragma once
// The container's window: a platform top-level frame with the control's window as its child
// at (0, 0), sized by the page. Shown on screen through SDL2 when a display is there and the
// run is not headless, with the other top-level windows (menus, dialogs, tooltips, a
// full-screen window) in screen windows of their own (screen_windows.h); headless it keeps the
// same surfaces. Screenshots compose the frame as the user sees it and write it as PNG. Mouse
// and keyboard, from the script or from the screen, reach the control through the platform's
// input injection; the screen's input goes to the window it was given in.
//
// Threads: the UI thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "host/control_site.h"
#include "platform/base_types.h"

namespace host {

// What the script's window commands act on. The window is made when the script first needs
// it: leading `size` lines give the page's size before the control's window exists.
class HostWindow {
 public:
  virtual ~HostWindow() = default;
  // Makes the window when it is not there yet; true when it is there.
  virtual bool Realize(std::string* /*error*/) { return true; }
  // The frame's handle once made, else nullptr.
  virtual HWND Handle() const { return nullptr; }
  // Sizes the frame and the control to width x height (before Realize: the size to make).
  virtual bool Resize(int width, int height, std::string* error) = 0;
  // Writes the frame as the user sees it to a PNG file.
  virtual bool Screenshot(const std::string& path, std::string* error) = 0;
  // WM_MOUSEMOVE, WM_[LR]BUTTON{DOWN,UP,DBLCLK} or WM_MOUSEWHEEL at (x, y) of the frame.
  virtual bool Mouse(UINT message, int x, int y, short wheel_delta, std::string* error) = 0;
  // A key press and release by name ("enter", "escape", "a", "f1" ...).
  virtual bool Key(const std::string& name, std::string* error) = 0;
};

// The virtual key of a key name, 0 for an unknown name; *character receives the character a
// press types (0 for none).
UINT VirtualKeyFromName(const std::string& name, char16_t* character);

// Writes 0x00RRGGBB pixels (top row first) as an 8-bit RGB PNG file.
bool WritePng(const std::string& path, const uint32_t* pixels, int width, int height,
              std::string* error);

class FrameWindow : public HostWindow {
 public:
  FrameWindow();
  ~FrameWindow() override;
  FrameWindow(const FrameWindow&) = delete;
  FrameWindow& operator=(const FrameWindow&) = delete;

  // Remembers the control, the first size and whether to show on screen; the window itself is
  // made by Realize.
  void Open(ControlSite* site, int width, int height, bool on_screen);
  // Makes the frame and the control's window in it; on screen also the SDL2 window (falling
  // back to headless with a diagnostic when that fails).
  bool Realize(std::string* error) override;
  // Shows the latest pictures on screen and feeds the screen's input to the windows it was
  // given in; true once the user has closed the frame's screen window.
  bool PumpScreen();
  bool on_screen() const { return screen_ != nullptr; }
  HWND frame() const { return frame_; }
  HWND Handle() const override { return frame_; }
  // Destroys the screen window and the frame (the control's window must be gone already).
  void Close();

  bool Resize(int width, int height, std::string* error) override;
  // A control that sized its own window is shown at that size: the frame follows it. A page
  // of several controls keeps its own size.
  virtual void FollowControlSize();
  bool Screenshot(const std::string& path, std::string* error) override;
  bool Mouse(UINT message, int x, int y, short wheel_delta, std::string* error) override;
  bool Key(const std::string& name, std::string* error) override;

 protected:
  // Makes the controls' windows in the frame: here the one control, filling it.
  virtual bool MakeControls(HWND frame, int width, int height, std::string* error);
  // Places the controls again after the frame was sized to width x height.
  virtual bool PlaceControls(int width, int height, std::string* error);
  int width() const { return width_; }
  int height() const { return height_; }
  bool realized() const { return realized_; }

 private:
  struct Screen;
  // The platform top-level window an SDL2 window shows (the frame or another), else nullptr.
  HWND TopLevelOf(uint32_t sdl_window_id) const;
  // Delivers a mouse message (0: only remembers the pointer) given at `point` of an SDL2
  // window to the platform window shown there.
  void ScreenMouse(uint32_t sdl_window_id, UINT message, POINT point, short wheel_delta = 0);
  // Before a key typed into an SDL2 window: a dialog or full-screen window there becomes the
  // focus; typed into the frame, the frame's own focus comes back.
  void FocusForKeys(uint32_t sdl_window_id);
  // Whether the screen shows the windows as they are, or need not be shown again yet (once per
  // refresh of the display at most); false when it is to be composed and shown now.
  bool ScreenIsCurrent(bool input_seen);
  ControlSite* site_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  bool want_screen_ = false;
  bool realized_ = false;
  HWND frame_ = nullptr;
  std::unique_ptr<Screen> screen_;
};

}  // namespace host
