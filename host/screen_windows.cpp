/*
 * Keeps a set of SDL2 windows in step with the platform's other top-level windows, in two passes:
 * Sync settles which windows exist, where and with what title, and Present fills them with pixels.
 * Both work on shown_, which Sync alone adds to and which the lookups search by platform handle or
 * SDL2 window id. A window's kind, worked out from its style, class and rectangle, picks the SDL2
 * flags at creation and later decides whether the window takes focus, has a close box or reports
 * moves. Present paints what the last Sync left, so Sync has to come first for a new window to be
 * seen.
 */
#include "host/screen_windows.h"

#include <SDL.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/controls/tooltip.h"
#include "platform/gdi/gdi.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace host {

namespace {

enum class Kind { kPopup, kTooltip, kFullScreen, kDialog };

std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassName(window, name, sizeof name);
  return name;
}

// The order of the tests matters: a captioned window that covers the screen is still a dialog,
// since the caption is tested first. WS_CAPTION is made of two style bits, so both must be set; a
// window with WS_BORDER alone falls through. On a 1024 by 768 screen, a bare window at (0, 0,
// 1024, 768) is full-screen, while one ending at 740 is a popup.
Kind KindOf(HWND window, const RECT& rect) {
  const DWORD style = static_cast<DWORD>(GetWindowLong(window, GWL_STYLE));
  if ((style & WS_CAPTION) == WS_CAPTION) return Kind::kDialog;
  if (strcasecmp(ClassOf(window).c_str(), TOOLTIPS_CLASS) == 0) return Kind::kTooltip;
  const SIZE screen = platform::ScreenSize();
  if (rect.left <= 0 && rect.top <= 0 && rect.right >= screen.cx && rect.bottom >= screen.cy) {
    return Kind::kFullScreen;
  }
  return Kind::kPopup;
}

// The SDL2 window's title: the window's text, else its class name, so that the user's tools
// can tell the windows apart.
std::string TitleOf(HWND window) {
  char text[256] = {};
  // A text longer than the buffer is cut to 255 characters and the closing zero.
  GetWindowTextA(window, text, sizeof text);
  return text[0] != 0 ? std::string(text) : ClassOf(window);
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

std::vector<HWND> OtherTopLevels(HWND frame) {
  std::vector<HWND> windows;
  for (HWND window : WindowsOfThread(GetCurrentThreadId())) {
    if (window == frame || (GetWindowLong(window, GWL_STYLE) & static_cast<LONG>(WS_CHILD)) != 0 ||
        !IsWindowVisible(window)) {
      continue;
    }
    windows.push_back(window);
  }
  return windows;
}

struct ScreenWindows::Shown {
  HWND window = nullptr;
  Kind kind = Kind::kPopup;
  RECT rect{};  // where the SDL2 window was last put, screen coordinates
  std::string title;
  SDL_Window* sdl = nullptr;

  // The entry owns its SDL2 window, so erasing it from shown_ is what closes the window on screen.
  // sdl is still null when creation failed.
  ~Shown() {
    if (sdl != nullptr) SDL_DestroyWindow(sdl);
  }
};

ScreenWindows::ScreenWindows() = default;

ScreenWindows::~ScreenWindows() { Clear(); }

// Forgetting the refusals too means the next Sync tries those windows again.
void ScreenWindows::Clear() {
  shown_.clear();
  refused_.clear();
}

ScreenWindows::Shown* ScreenWindows::Find(HWND window) const {
  for (const auto& shown : shown_) {
    if (shown->window == window) return shown.get();
  }
  return nullptr;
}

void ScreenWindows::Sync(HWND frame) {
  const std::vector<HWND> others = OtherTopLevels(frame);
  const auto gone = [&others](HWND window) {
    return std::find(others.begin(), others.end(), window) == others.end();
  };
  // Both lists lose the handles that are no longer visible before the loop looks at the rest. A
  // refused window that hides and comes back is therefore tried afresh.
  std::erase_if(shown_,
                [&gone](const std::unique_ptr<Shown>& shown) { return gone(shown->window); });
  std::erase_if(refused_, gone);
  for (HWND window : others) {
    RECT rect{};
    GetWindowRect(window, &rect);
    const bool empty = rect.right <= rect.left || rect.bottom <= rect.top;
    // Skipped while it stays visible, so the failure is not printed again at each Sync.
    if (std::find(refused_.begin(), refused_.end(), window) != refused_.end()) continue;
    const Kind kind = KindOf(window, rect);
    Shown* shown = Find(window);
    // The SDL2 flags are chosen at creation, so a window whose kind changed is destroyed and made
    // anew below. The erase frees what shown points to, hence the reset to null, which also leads
    // into the creation branch.
    if (shown != nullptr && (empty || shown->kind != kind)) {
      std::erase_if(shown_,
                    [window](const std::unique_ptr<Shown>& s) { return s->window == window; });
      shown = nullptr;
    }
    // A window of no size (a tooltip before its first text) waits until it has one.
    if (empty) continue;
    const std::string title = TitleOf(window);
    if (shown == nullptr) {
      auto made = std::make_unique<Shown>();
      made->window = window;
      made->kind = kind;
      made->rect = rect;
      made->title = title;
      Uint32 flags = SDL_WINDOW_SHOWN;
      int x = rect.left;
      int y = rect.top;
      int width = rect.right - rect.left;
      int height = rect.bottom - rect.top;
      switch (kind) {
        case Kind::kPopup:
          flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU | SDL_WINDOW_ALWAYS_ON_TOP |
                   SDL_WINDOW_SKIP_TASKBAR;
          break;
        case Kind::kTooltip:
          flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_TOOLTIP | SDL_WINDOW_ALWAYS_ON_TOP |
                   SDL_WINDOW_SKIP_TASKBAR;
          break;
        case Kind::kFullScreen: {
          flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
          // Starts as the platform window's size at the origin; the display's own bounds then take
          // its place.
          SDL_Rect bounds{0, 0, width, height};
          SDL_GetDisplayBounds(0, &bounds);
          x = bounds.x;
          y = bounds.y;
          width = bounds.w;
          height = bounds.h;
          break;
        }
        case Kind::kDialog:
          break;
      }
      // Painted through SDL2's own window surface, not a renderer's: a renderer would make
      // the window again for its graphics context, which the user's tools see as a new window.
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      made->sdl = SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
      if (made->sdl == nullptr) {
        std::fprintf(stderr, "controlhost: no screen window for \"%s\" (%s); drawn in the frame\n",
                     title.c_str(), SDL_GetError());
        // Remembered by handle and not added to shown_, so Shows answers false for this window.
        refused_.push_back(window);
        continue;
      }
      // Dialogs and the full-screen window come up in front, as a desktop shows new windows.
      if (kind == Kind::kDialog || kind == Kind::kFullScreen) SDL_RaiseWindow(made->sdl);
      shown_.push_back(std::move(made));
      continue;
    }
    // Compared with where the SDL2 window was last put, so an unmoved window costs no SDL2 calls.
    // The full-screen window keeps the display's bounds whatever the platform rectangle says.
    if (!SameRect(shown->rect, rect) && kind != Kind::kFullScreen) {
      SDL_SetWindowPosition(shown->sdl, rect.left, rect.top);
      SDL_SetWindowSize(shown->sdl, rect.right - rect.left, rect.bottom - rect.top);
    }
    shown->rect = rect;
    if (shown->title != title) {
      SDL_SetWindowTitle(shown->sdl, title.c_str());
      shown->title = title;
    }
  }
}

void ScreenWindows::Present() {
  for (const auto& shown : shown_) {
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    if (!platform::ComposeWindow(shown->window, &pixels, &width, &height) || width <= 0 ||
        height <= 0) {
      continue;
    }
    // Fetched on each pass, because SDL2 invalidates a window's surface when the window is
    // resized.
    SDL_Surface* target = SDL_GetWindowSurface(shown->sdl);
    if (target == nullptr) continue;
    // The surface borrows the memory of pixels and does not copy it, so the vector must outlive
    // it; both last for one turn of the loop. A row is width * 4 bytes, 800 for 200 pixels.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), width, height, 32,
                                                             width * 4, SDL_PIXELFORMAT_RGB888);
    if (source == nullptr) continue;
    // The full-screen window fills the display even where its platform size differs.
    if (source->w == target->w && source->h == target->h) {
      SDL_BlitSurface(source, nullptr, target, nullptr);
    } else {
      SDL_BlitScaled(source, nullptr, target, nullptr);
    }
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(shown->sdl);
  }
}

HWND ScreenWindows::WindowOf(uint32_t sdl_window_id) const {
  for (const auto& shown : shown_) {
    if (SDL_GetWindowID(shown->sdl) == sdl_window_id) return shown->window;
  }
  return nullptr;
}

bool ScreenWindows::Shows(HWND window) const { return Find(window) != nullptr; }

bool ScreenWindows::TakesFocus(HWND window) const {
  const Shown* shown = Find(window);
  return shown != nullptr && (shown->kind == Kind::kDialog || shown->kind == Kind::kFullScreen);
}

bool ScreenWindows::HasCloseBox(HWND window) const {
  const Shown* shown = Find(window);
  return shown != nullptr && shown->kind == Kind::kDialog;
}

void ScreenWindows::Moved(HWND window, int x, int y) {
  Shown* shown = Find(window);
  if (shown == nullptr || shown->kind != Kind::kDialog) return;
  if (shown->rect.left == x && shown->rect.top == y) return;
  const int width = shown->rect.right - shown->rect.left;
  const int height = shown->rect.bottom - shown->rect.top;
  // Recorded before the platform window moves, so the next Sync finds equal rectangles and does
  // not push the SDL2 window again while the user drags it. A dialog at (100, 100, 400, 300) moved
  // to (120, 90) becomes (120, 90, 420, 290).
  shown->rect = RECT{x, y, x + width, y + height};
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace host
