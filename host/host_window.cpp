#include "host/host_window.h"

#include <SDL.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "host/screen_windows.h"
#include "platform/gdi/gdi.h"
#include "platform/window/input.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace host {

namespace {

constexpr char kFrameClass[] = "ControlHostFrame";
constexpr int kMaxSide = 16384;
// The screen is shown again this often even when nothing seems to have changed.
constexpr std::chrono::milliseconds kScreenRefreshAnyway{1000};

bool RegisterFrameClass() {
  WNDCLASS existing{};
  if (GetClassInfo(nullptr, kFrameClass, &existing)) return true;
  WNDCLASS frame_class{};
  frame_class.style = CS_DBLCLKS;
  frame_class.lpfnWndProc = &DefWindowProc;
  frame_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  frame_class.lpszClassName = kFrameClass;
  return RegisterClass(&frame_class) != 0;
}

struct PngFile {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngFile() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    if (file != nullptr) std::fclose(file);
  }
};

}  // namespace

UINT VirtualKeyFromName(const std::string& name, char16_t* character) {
  *character = 0;
  struct Named {
    const char* name;
    UINT key;
    char16_t character;
  };
  static const Named kNames[] = {
      {"enter", VK_RETURN, u'\r'}, {"return", VK_RETURN, u'\r'},
      {"escape", VK_ESCAPE, 0x1B}, {"tab", VK_TAB, u'\t'},
      {"space", VK_SPACE, u' '},   {"backspace", VK_BACK, 0x08},
      {"delete", VK_DELETE, 0},    {"left", VK_LEFT, 0},
      {"right", VK_RIGHT, 0},      {"up", VK_UP, 0},
      {"down", VK_DOWN, 0},        {"home", VK_HOME, 0},
      {"end", VK_END, 0},          {"pageup", VK_PRIOR, 0},
      {"pagedown", VK_NEXT, 0},    {"shift", VK_SHIFT, 0},
      {"control", VK_CONTROL, 0},  {"alt", VK_MENU, 0},
  };
  for (const Named& named : kNames) {
    if (name == named.name) {
      *character = named.character;
      return named.key;
    }
  }
  if (name.size() >= 2 && name.size() <= 3 && (name[0] == 'f' || name[0] == 'F')) {
    int number = std::atoi(name.c_str() + 1);
    if (number >= 1 && number <= 12) return VK_F1 + static_cast<UINT>(number - 1);
  }
  if (name.size() == 1) {
    char c = name[0];
    if (c >= 'a' && c <= 'z') {
      *character = static_cast<char16_t>(c);
      return static_cast<UINT>(c - 'a' + 'A');
    }
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      *character = static_cast<char16_t>(c);
      return static_cast<UINT>(c);
    }
  }
  return 0;
}

namespace {

// The picture's rows through libpng, which reports its errors by a long jump; false after one.
// Nothing here is made or changed between the jump's mark and the jump that the way back would
// need (a message is made by the caller).
bool WritePngRows(PngFile& out, const uint32_t* pixels, int width, int height) {
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  if (setjmp(png_jmpbuf(out.png)) != 0) return false;
  png_init_io(out.png, out.file);
  png_set_IHDR(out.png, out.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(out.png, out.info);
  for (int y = 0; y < height; ++y) {
    const uint32_t* line = pixels + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      row[x * 3] = static_cast<png_byte>(line[x] >> 16);
      row[x * 3 + 1] = static_cast<png_byte>(line[x] >> 8);
      row[x * 3 + 2] = static_cast<png_byte>(line[x]);
    }
    png_write_row(out.png, row.data());
  }
  png_write_end(out.png, nullptr);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const uint32_t* pixels, int width, int height,
              std::string* error) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    *error = "nothing to write";
    return false;
  }
  PngFile out;
  out.file = std::fopen(path.c_str(), "wb");
  if (out.file == nullptr) {
    *error = "cannot write " + path;
    return false;
  }
  out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (out.png == nullptr) {
    *error = "out of memory";
    return false;
  }
  out.info = png_create_info_struct(out.png);
  if (out.info == nullptr) {
    *error = "out of memory";
    return false;
  }
  if (!WritePngRows(out, pixels, width, height) || std::fflush(out.file) != 0) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

struct FrameWindow::Screen {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int texture_width = 0;
  int texture_height = 0;
  // The last pointer position: the window under it and the point in its client coordinates.
  HWND pointer_window = nullptr;
  POINT pointer{0, 0};
  // The frame's focus when keys moved the focus to another top-level window.
  HWND frame_focus = nullptr;
  // The other top-level windows' own screen windows.
  ScreenWindows windows;
  // What the screen shows: composed when the windows' drawing count and arrangement were
  // these, at that time; shown again at most once per refresh of the display.
  uint64_t shown_draws = 0;
  uint64_t shown_arrangement = 0;
  std::chrono::steady_clock::time_point shown_at{};
  bool settling = false;
  std::chrono::milliseconds refresh_interval{16};

  ~Screen() {
    windows.Clear();
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

FrameWindow::FrameWindow() = default;

FrameWindow::~FrameWindow() { Close(); }

void FrameWindow::Open(ControlSite* site, int width, int height, bool on_screen) {
  site_ = site;
  width_ = width;
  height_ = height;
  want_screen_ = on_screen;
}

bool FrameWindow::Realize(std::string* error) {
  if (realized_) return true;
  if (site_ == nullptr) {
    *error = "no control";
    return false;
  }
  realized_ = true;
  const int width = width_;
  const int height = height_;
  if (!RegisterFrameClass()) {
    *error = "cannot register the frame's window class";
    return false;
  }
  frame_ = CreateWindowEx(0, kFrameClass, "controlhost", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                          nullptr, nullptr, nullptr, nullptr);
  if (frame_ == nullptr) {
    *error = "cannot make the frame window";
    return false;
  }
  SetActiveWindow(frame_);
  if (!MakeControls(frame_, width, height, error)) return false;
  if (want_screen_) {
    auto screen = std::make_unique<Screen>();
    // A click that gives a window the focus is still a click, as on the system the controls
    // were made for. SDL2 drops one that comes within 10 ms of the focus by default, and a
    // busy container reads the focus and the click together: a menu item clicked just after
    // the pointer entered the menu (focus following the pointer) was never chosen.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      std::fprintf(stderr, "controlhost: no screen (%s); running headless\n", SDL_GetError());
      return true;
    }
    screen->window = SDL_CreateWindow("controlhost", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      width, height, SDL_WINDOW_SHOWN);
    if (screen->window != nullptr) {
      // SDL2's software renderer onto the window's own surface: a picture the size of the
      // window needs no graphics context, and none is made (a GL driver's threads would run
      // in the process, and the window would be made again for its context).
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      screen->renderer = SDL_CreateRenderer(screen->window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (screen->renderer == nullptr) {
      std::fprintf(stderr, "controlhost: no screen (%s); running headless\n", SDL_GetError());
      return true;
    }
    // The platform's screen is the display: full-screen windows cover it, and the frame
    // stands where its screen window stands.
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
      platform::SetScreenSize(desktop.w, desktop.h);
      // Pictures are shown at most at the display's pace (60 a second when it does not say).
      if (desktop.refresh_rate > 0) {
        screen->refresh_interval = std::chrono::milliseconds(1000 / desktop.refresh_rate);
      }
    }
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(screen->window, &x, &y);
    SetWindowPos(frame_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SDL_StartTextInput();
    screen_ = std::move(screen);
  }
  return true;
}

bool FrameWindow::MakeControls(HWND frame, int width, int height, std::string* error) {
  RECT position{0, 0, width, height};
  if (FAILED(site_->CreateWindowIn(frame, position, error))) return false;
  // The control is the page's active element: keys go to it.
  if (site_->window() != nullptr) SetFocus(site_->window());
  return true;
}

bool FrameWindow::PlaceControls(int width, int height, std::string* error) {
  RECT position{0, 0, width, height};
  return SUCCEEDED(site_->SetRect(position, error));
}

namespace {

// The window that takes screen input at a point of the frame: the newest other top-level window
// under it that has no screen window of its own (the frame draws those over itself), else the
// frame; `local` becomes the point in that window's client coordinates.
HWND InputTarget(HWND frame, const ScreenWindows& windows, POINT point, POINT* local) {
  *local = point;
  const std::vector<HWND> others = OtherTopLevels(frame);
  RECT frame_rect{};
  GetWindowRect(frame, &frame_rect);
  const POINT on_screen{frame_rect.left + point.x, frame_rect.top + point.y};
  for (auto it = others.rbegin(); it != others.rend(); ++it) {
    if (windows.Shows(*it)) continue;
    RECT rect{};
    GetWindowRect(*it, &rect);
    if (PtInRect(&rect, on_screen)) {
      *local = POINT{on_screen.x - rect.left, on_screen.y - rect.top};
      return *it;
    }
  }
  return frame;
}

UINT ButtonMessage(const SDL_MouseButtonEvent& button, bool down) {
  switch (button.button) {
    case SDL_BUTTON_LEFT:
      return down ? (button.clicks == 2 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP;
    case SDL_BUTTON_RIGHT:
      return down ? (button.clicks == 2 ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP;
    case SDL_BUTTON_MIDDLE:
      return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    default:
      return 0;
  }
}

bool Within(HWND top_level, HWND window) {
  return window != nullptr && (window == top_level || IsChild(top_level, window));
}

}  // namespace

HWND FrameWindow::TopLevelOf(uint32_t sdl_window_id) const {
  if (sdl_window_id == SDL_GetWindowID(screen_->window)) return frame_;
  return screen_->windows.WindowOf(sdl_window_id);
}

void FrameWindow::ScreenMouse(uint32_t sdl_window_id, UINT message, POINT point,
                              short wheel_delta) {
  HWND top_level = TopLevelOf(sdl_window_id);
  if (top_level == nullptr) return;
  POINT local = point;
  if (top_level == frame_) top_level = InputTarget(frame_, screen_->windows, point, &local);
  screen_->pointer_window = top_level;
  screen_->pointer = local;
  if (message != 0) platform::InjectMouse(top_level, message, local, 0, wheel_delta);
}

void FrameWindow::FocusForKeys(uint32_t sdl_window_id) {
  HWND top_level = TopLevelOf(sdl_window_id);
  if (top_level == nullptr) return;
  const HWND focus = GetFocus();
  if (top_level == frame_) {
    // Back from another window: the frame's own focus again, unless a modal dialog has
    // disabled the frame.
    if (!Within(frame_, focus) && IsWindowEnabled(frame_) && IsWindow(screen_->frame_focus) &&
        Within(frame_, screen_->frame_focus)) {
      SetFocus(screen_->frame_focus);
    }
    return;
  }
  // Keys typed into a dialog or the full-screen window go to it as the focus, as the
  // script's keys aimed at a window do.
  if (!screen_->windows.TakesFocus(top_level) || Within(top_level, focus)) return;
  if (Within(frame_, focus)) screen_->frame_focus = focus;
  SetFocus(top_level);
}

bool FrameWindow::PumpScreen() {
  if (screen_ == nullptr) return false;
  bool closed = false;
  bool input_seen = false;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    input_seen = true;
    switch (event.type) {
      case SDL_QUIT:
        closed = true;
        break;
      case SDL_WINDOWEVENT: {
        const HWND window = TopLevelOf(event.window.windowID);
        if (window == nullptr) break;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          if (window == frame_) {
            closed = true;
          } else if (screen_->windows.HasCloseBox(window)) {
            PostMessage(window, WM_CLOSE, 0, 0);
          }
        } else if (event.window.event == SDL_WINDOWEVENT_MOVED) {
          if (window == frame_) {
            SetWindowPos(frame_, nullptr, event.window.data1, event.window.data2, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
          } else {
            screen_->windows.Moved(window, event.window.data1, event.window.data2);
          }
        }
        break;
      }
      case SDL_MOUSEMOTION:
        ScreenMouse(event.motion.windowID, WM_MOUSEMOVE, POINT{event.motion.x, event.motion.y});
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        ScreenMouse(event.button.windowID,
                    ButtonMessage(event.button, event.type == SDL_MOUSEBUTTONDOWN),
                    POINT{event.button.x, event.button.y});
        break;
      case SDL_MOUSEWHEEL:
        // At the pointer's last place.
        if (screen_->pointer_window != nullptr && IsWindow(screen_->pointer_window)) {
          platform::InjectMouse(screen_->pointer_window, WM_MOUSEWHEEL, screen_->pointer, 0,
                                static_cast<SHORT>(event.wheel.y * WHEEL_DELTA));
        } else {
          platform::InjectMouse(frame_, WM_MOUSEWHEEL, screen_->pointer, 0,
                                static_cast<SHORT>(event.wheel.y * WHEEL_DELTA));
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        FocusForKeys(event.key.windowID);
        const char* name = SDL_GetKeyName(event.key.keysym.sym);
        std::string lower;
        for (const char* c = name; *c != 0; ++c) {
          lower += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
        }
        char16_t character = 0;
        UINT key = VirtualKeyFromName(lower, &character);
        if (key != 0) {
          platform::InjectKey(event.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, key);
        }
        break;
      }
      case SDL_TEXTINPUT: {
        FocusForKeys(event.text.windowID);
        // ASCII characters; others are typed by name.
        for (const char* c = event.text.text; *c != 0; ++c) {
          if (static_cast<unsigned char>(*c) < 0x80) {
            platform::InjectKey(WM_CHAR, static_cast<WPARAM>(*c));
          }
        }
        break;
      }
      default:
        break;
    }
  }
  FollowControlSize();
  screen_->windows.Sync(frame_);
  if (ScreenIsCurrent(input_seen)) return closed;
  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
  if (platform::ComposeWindow(frame_, &pixels, &width, &height) && width > 0 && height > 0) {
    // Other top-level windows without a screen window of their own are drawn over the frame
    // where they stand.
    RECT frame_rect{};
    GetWindowRect(frame_, &frame_rect);
    for (HWND other : OtherTopLevels(frame_)) {
      if (screen_->windows.Shows(other)) continue;
      std::vector<uint32_t> above;
      int above_width = 0;
      int above_height = 0;
      RECT rect{};
      GetWindowRect(other, &rect);
      OffsetRect(&rect, -frame_rect.left, -frame_rect.top);
      if (!platform::ComposeWindow(other, &above, &above_width, &above_height)) continue;
      for (int y = 0; y < above_height; ++y) {
        const int to_y = rect.top + y;
        if (to_y < 0 || to_y >= height) continue;
        for (int x = 0; x < above_width; ++x) {
          const int to_x = rect.left + x;
          if (to_x < 0 || to_x >= width) continue;
          pixels[static_cast<size_t>(to_y) * width + to_x] =
              above[static_cast<size_t>(y) * above_width + x];
        }
      }
    }
    if (screen_->texture == nullptr || screen_->texture_width != width ||
        screen_->texture_height != height) {
      if (screen_->texture != nullptr) SDL_DestroyTexture(screen_->texture);
      screen_->texture = SDL_CreateTexture(screen_->renderer, SDL_PIXELFORMAT_RGB888,
                                           SDL_TEXTUREACCESS_STREAMING, width, height);
      screen_->texture_width = width;
      screen_->texture_height = height;
    }
    if (screen_->texture != nullptr) {
      SDL_UpdateTexture(screen_->texture, nullptr, pixels.data(), width * 4);
      SDL_RenderClear(screen_->renderer);
      SDL_RenderCopy(screen_->renderer, screen_->texture, nullptr, nullptr);
      SDL_RenderPresent(screen_->renderer);
    }
  }
  screen_->windows.Present();
  return closed;
}

bool FrameWindow::ScreenIsCurrent(bool input_seen) {
  Screen& screen = *screen_;
  const auto now = std::chrono::steady_clock::now();
  // The windows' arrangement: top-level windows shown, hidden, moved or sized change what the
  // screen shows without drawing anything.
  uint64_t arrangement = 0;
  const auto mix = [&arrangement](uint64_t value) {
    arrangement = (arrangement ^ value) * 0x100000001B3ull;  // FNV-1a's prime
  };
  for (HWND window : OtherTopLevels(nullptr)) {
    RECT rect{};
    GetWindowRect(window, &rect);
    mix(reinterpret_cast<uintptr_t>(window));
    for (LONG side : {rect.left, rect.top, rect.right, rect.bottom}) {
      mix(static_cast<uint32_t>(side));
    }
  }
  // Taken before composing: a drawing call that ends while the screen is composed moves it again.
  const uint64_t draws = platform::WindowDrawCount();
  const bool changed =
      draws != screen.shown_draws || arrangement != screen.shown_arrangement || input_seen;
  // A drawing call that had begun when the last picture was composed may have finished its
  // pixels only after: one more picture follows every change. A slow refresh covers what no
  // count can see.
  const bool due = changed || screen.settling || now - screen.shown_at >= kScreenRefreshAnyway;
  if (!due || now - screen.shown_at < screen.refresh_interval) return true;
  screen.settling = changed;
  screen.shown_draws = draws;
  screen.shown_arrangement = arrangement;
  screen.shown_at = now;
  return false;
}

void FrameWindow::Close() {
  screen_.reset();
  if (frame_ != nullptr && IsWindow(frame_)) DestroyWindow(frame_);
  frame_ = nullptr;
}

bool FrameWindow::Resize(int width, int height, std::string* error) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    *error = "size out of range";
    return false;
  }
  width_ = width;
  height_ = height;
  if (!realized_) return true;
  RECT at{};
  GetWindowRect(frame_, &at);
  MoveWindow(frame_, at.left, at.top, width, height, TRUE);
  if (!PlaceControls(width, height, error)) return false;
  if (screen_ != nullptr) SDL_SetWindowSize(screen_->window, width, height);
  return true;
}

void FrameWindow::FollowControlSize() {
  if (!realized_ || site_ == nullptr || site_->window() == nullptr) return;
  RECT control{};
  if (!GetWindowRect(site_->window(), &control)) return;
  const int width = control.right - control.left;
  const int height = control.bottom - control.top;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return;
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  RECT at{};
  GetWindowRect(frame_, &at);
  MoveWindow(frame_, at.left, at.top, width, height, TRUE);
  if (screen_ != nullptr) SDL_SetWindowSize(screen_->window, width, height);
}

bool FrameWindow::Screenshot(const std::string& path, std::string* error) {
  if (!Realize(error)) return false;
  FollowControlSize();
  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
  if (!platform::ComposeWindow(frame_, &pixels, &width, &height)) {
    *error = "no window to take";
    return false;
  }
  return WritePng(path, pixels.data(), width, height, error);
}

bool FrameWindow::Mouse(UINT message, int x, int y, short wheel_delta, std::string* error) {
  if (!Realize(error)) return false;
  if (!platform::InjectMouse(frame_, message, POINT{x, y}, 0, wheel_delta)) {
    *error = "nothing under the pointer";
    return false;
  }
  return true;
}

bool FrameWindow::Key(const std::string& name, std::string* error) {
  if (!Realize(error)) return false;
  char16_t character = 0;
  UINT key = VirtualKeyFromName(name, &character);
  if (key == 0) {
    *error = "unknown key \"" + name + "\"";
    return false;
  }
  if (!platform::InjectKey(WM_KEYDOWN, key)) {
    *error = "no window takes keys";
    return false;
  }
  if (character != 0) platform::InjectKey(WM_CHAR, character);
  platform::InjectKey(WM_KEYUP, key);
  return true;
}

}  // namespace host
