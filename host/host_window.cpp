#include "host/host_window.h"

#include <SDL.h>
#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/window/input.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace host {

namespace {

constexpr char kFrameClass[] = "ControlHostFrame";
constexpr int kMaxSide = 16384;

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
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  // libpng reports its errors by a long jump back here.
  if (setjmp(png_jmpbuf(out.png)) != 0) {
    *error = "cannot write " + path;
    return false;
  }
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
  if (std::fflush(out.file) != 0) {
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
  POINT pointer{0, 0};

  ~Screen() {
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
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      std::fprintf(stderr, "controlhost: no screen (%s); running headless\n", SDL_GetError());
      return true;
    }
    screen->window = SDL_CreateWindow("controlhost", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      width, height, SDL_WINDOW_SHOWN);
    if (screen->window != nullptr) {
      screen->renderer = SDL_CreateRenderer(screen->window, -1, 0);
    }
    if (screen->renderer == nullptr) {
      std::fprintf(stderr, "controlhost: no screen (%s); running headless\n", SDL_GetError());
      return true;
    }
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

// The other visible top-level windows of this thread (popup menus, full-screen windows), in
// creation order; they stand above the frame.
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

// The window that takes screen input at a point of the frame: the newest other top-level window
// under it, else the frame; `local` becomes the point in that window's client coordinates.
HWND InputTarget(HWND frame, POINT point, POINT* local) {
  *local = point;
  const std::vector<HWND> others = OtherTopLevels(frame);
  for (auto it = others.rbegin(); it != others.rend(); ++it) {
    RECT rect{};
    GetWindowRect(*it, &rect);
    if (PtInRect(&rect, point)) {
      *local = POINT{point.x - rect.left, point.y - rect.top};
      return *it;
    }
  }
  return frame;
}

}  // namespace

bool FrameWindow::PumpScreen() {
  if (screen_ == nullptr) return false;
  bool closed = false;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT:
        closed = true;
        break;
      case SDL_MOUSEMOTION: {
        screen_->pointer = {event.motion.x, event.motion.y};
        POINT local{};
        HWND target = InputTarget(frame_, screen_->pointer, &local);
        platform::InjectMouse(target, WM_MOUSEMOVE, local);
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        screen_->pointer = {event.button.x, event.button.y};
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        UINT message = 0;
        if (event.button.button == SDL_BUTTON_LEFT) {
          message =
              down ? (event.button.clicks == 2 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP;
        } else if (event.button.button == SDL_BUTTON_RIGHT) {
          message =
              down ? (event.button.clicks == 2 ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP;
        } else if (event.button.button == SDL_BUTTON_MIDDLE) {
          message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        }
        POINT local{};
        HWND target = InputTarget(frame_, screen_->pointer, &local);
        if (message != 0) platform::InjectMouse(target, message, local);
        break;
      }
      case SDL_MOUSEWHEEL:
        platform::InjectMouse(frame_, WM_MOUSEWHEEL, screen_->pointer, 0,
                              static_cast<SHORT>(event.wheel.y * WHEEL_DELTA));
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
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
  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
  if (platform::ComposeWindow(frame_, &pixels, &width, &height) && width > 0 && height > 0) {
    // Popup menus and other top-level windows are drawn over the frame where they stand.
    for (HWND other : OtherTopLevels(frame_)) {
      std::vector<uint32_t> above;
      int above_width = 0;
      int above_height = 0;
      RECT rect{};
      GetWindowRect(other, &rect);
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
  return closed;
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
  MoveWindow(frame_, 0, 0, width, height, TRUE);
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
  MoveWindow(frame_, 0, 0, width, height, TRUE);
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
