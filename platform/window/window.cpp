#include "platform/window/window.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "platform/gdi/gdi.h"
#include "platform/text/utf.h"
#include "platform/window/input.h"
#include "platform/window/internal/window_manager.h"
#include "platform/window/message_queue.h"

namespace platform::internal {
void RegisterControlClasses();  // the child controls' classes (controls/)
}  // namespace platform::internal

using namespace platform::internal;

namespace {

// Process-wide: one window manager per process, as the controls expect of the system.
struct Classes {
  std::map<std::string, std::unique_ptr<WindowClass>> by_name;  // guarded by the WM mutex
  WORD next_atom = 0xC000;
};

Classes& TheClasses() {
  static Classes classes;
  return classes;
}

std::string Lower(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void EnsureControlClasses() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterControlClasses(); });
}

uintptr_t g_next_window = 0x20000;  // guarded by the WM mutex

thread_local platform::WindowCreationHook t_creation_hook = nullptr;
thread_local void* t_creation_context = nullptr;

HDC g_screen_dc = nullptr;  // guarded by the WM mutex
std::unique_ptr<Surface> g_screen_surface;

// Post-order walk helpers need snapshots because procedures may change the tree.
std::vector<HWND> ChildrenOf(HWND window) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  return found == nullptr ? std::vector<HWND>{} : found->children;
}

void SendDestroyMessages(HWND window) {
  {
    std::lock_guard lock(WindowManagerMutex());
    Window* found = FindWindowLocked(window);
    if (found == nullptr || found->destroy_sent) return;
    found->destroy_sent = true;
    found->destroying = true;
  }
  ForgetWindowInput(window);
  SendMessage(window, WM_DESTROY, 0, 0);
  for (HWND child : ChildrenOf(window)) SendDestroyMessages(child);
}

void FreeWindow(HWND window) {
  for (HWND child : ChildrenOf(window)) FreeWindow(child);
  if (!IsWindow(window)) return;
  SendMessage(window, WM_NCDESTROY, 0, 0);
  HDC dc = nullptr;
  std::unique_ptr<Window> removed;
  std::vector<SentMessage*> orphans;
  {
    std::lock_guard lock(WindowManagerMutex());
    auto& windows = WindowsLocked();
    auto found = windows.find(reinterpret_cast<uintptr_t>(window));
    if (found == windows.end()) return;
    removed = std::move(found->second);
    windows.erase(found);
    if (Window* parent = FindWindowLocked(removed->parent)) {
      std::erase(parent->children, window);
    }
    auto& timers = TimersLocked();
    std::erase_if(timers, [window](const auto& entry) { return entry.first.first == window; });
    if (ThreadQueue* queue = FindQueueLocked(removed->thread_id)) {
      std::erase_if(queue->posted, [window](const MSG& message) { return message.hwnd == window; });
    }
    dc = removed->dc;
  }
  if (dc != nullptr) EndWindowDc(dc, std::move(removed->surface));
  ForgetWindowObject(window);
}

HBRUSH ClassBrush(const Window& window) {
  HBRUSH brush = window.window_class->info.hbrBackground;
  const auto value = reinterpret_cast<uintptr_t>(brush);
  if (value != 0 && value <= 64) return GetSysColorBrush(static_cast<int>(value) - 1);
  return brush;
}

// A window its parent painted over shows the parent's pixels, not its own, until it draws into
// itself again; its own children may have drawn since, and show.
void ComposeInto(Window& window, int origin_x, int origin_y, const RECT& clip,
                 std::vector<uint32_t>& pixels, int width, int height, bool covered = false) {
  Surface& surface = *window.surface;
  RECT area{origin_x, origin_y, origin_x + surface.width, origin_y + surface.height};
  RECT visible{};
  const RECT bounds{0, 0, width, height};
  IntersectRect(&visible, &area, &clip);
  IntersectRect(&visible, &visible, &bounds);
  if (!IsRectEmpty(&visible) && !covered) {
    std::lock_guard lock(surface.mutex);
    for (int y = visible.top; y < visible.bottom; ++y) {
      const uint32_t* row = surface.Row(y - origin_y) + (visible.left - origin_x);
      std::copy_n(row, visible.right - visible.left,
                  pixels.data() + static_cast<size_t>(y) * width + visible.left);
    }
  }
  for (auto child = window.children.rbegin(); child != window.children.rend(); ++child) {
    Window* found = FindWindowLocked(*child);
    if (found == nullptr || (found->style & WS_VISIBLE) == 0 || IsRectEmpty(&visible)) continue;
    ComposeInto(*found, origin_x + found->rect.left, origin_y + found->rect.top, visible, pixels,
                width, height, found->surface->covered_by_parent);
  }
}

// A parent without WS_CLIPCHILDREN paints over its visible descendants where they overlap its
// update area: each of them shows the parent's pixels until it draws into itself again, and is
// invalidated there, as the system includes them all in the parent's update.
void CoverChildrenLocked(Window& parent, const RECT& update, bool erase) {
  for (HWND handle : parent.children) {
    Window* child = FindWindowLocked(handle);
    if (child == nullptr || (child->style & WS_VISIBLE) == 0) continue;
    RECT overlap{};
    if (!IntersectRect(&overlap, &update, &child->rect)) continue;
    child->surface->covered_by_parent = true;
    OffsetRect(&overlap, -child->rect.left, -child->rect.top);
    UnionRect(&child->update, child->has_update ? &child->update : &overlap, &overlap);
    child->has_update = true;
    if (erase) child->erase = true;
    if (ThreadQueue* queue = FindQueueLocked(child->thread_id)) queue->wake.notify_all();
    CoverChildrenLocked(*child, overlap, erase);
  }
}

}  // namespace

namespace platform {

void SetWindowCreationHook(WindowCreationHook hook, void* context) {
  t_creation_hook = hook;
  t_creation_context = context;
}

bool ComposeWindow(HWND window, std::vector<uint32_t>* pixels, int* width, int* height) {
  if (pixels == nullptr || width == nullptr || height == nullptr) return false;
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return false;
  *width = found->rect.right - found->rect.left;
  *height = found->rect.bottom - found->rect.top;
  pixels->assign(static_cast<size_t>(*width) * *height, 0);
  ComposeInto(*found, 0, 0, {0, 0, *width, *height}, *pixels, *width, *height);
  return true;
}

}  // namespace platform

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

WORD RegisterClass(const WNDCLASS* window_class) {
  if (window_class == nullptr || window_class->lpszClassName == nullptr ||
      window_class->lpfnWndProc == nullptr || window_class->cbWndExtra < 0 ||
      window_class->cbWndExtra > 1024) {
    return 0;
  }
  std::lock_guard lock(WindowManagerMutex());
  Classes& classes = TheClasses();
  const std::string key = Lower(window_class->lpszClassName);
  if (key.empty() || classes.by_name.contains(key)) return 0;
  auto entry = std::make_unique<WindowClass>();
  entry->info = *window_class;
  entry->name = window_class->lpszClassName;
  entry->info.lpszClassName = entry->name.c_str();
  entry->info.lpszMenuName = nullptr;
  classes.by_name[key] = std::move(entry);
  return classes.next_atom++;
}

BOOL UnregisterClass(LPCSTR class_name, HINSTANCE instance) {
  (void)instance;
  if (class_name == nullptr) return FALSE;
  std::lock_guard lock(WindowManagerMutex());
  Classes& classes = TheClasses();
  auto found = classes.by_name.find(Lower(class_name));
  if (found == classes.by_name.end()) return FALSE;
  for (const auto& [handle, window] : WindowsLocked()) {
    if (window->window_class == found->second.get()) return FALSE;
  }
  classes.by_name.erase(found);
  return TRUE;
}

BOOL GetClassInfo(HINSTANCE instance, LPCSTR class_name, WNDCLASS* window_class) {
  (void)instance;
  if (class_name == nullptr || window_class == nullptr) return FALSE;
  EnsureControlClasses();
  std::lock_guard lock(WindowManagerMutex());
  Classes& classes = TheClasses();
  auto found = classes.by_name.find(Lower(class_name));
  if (found == classes.by_name.end()) return FALSE;
  *window_class = found->second->info;
  return TRUE;
}

int GetClassName(HWND window, LPSTR buffer, int buffer_size) {
  if (buffer == nullptr || buffer_size <= 0) return 0;
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return 0;
  const std::string& name = found->window_class->name;
  const int length = std::min<int>(static_cast<int>(name.size()), buffer_size - 1);
  std::memcpy(buffer, name.data(), static_cast<size_t>(length));
  buffer[length] = '\0';
  return length;
}

HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    LPVOID param) {
  if (class_name == nullptr) return nullptr;
  EnsureControlClasses();
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) {
    width = 640;
    height = 480;
  }
  width = std::clamp(width, 0, kMaxSurfaceSide);
  height = std::clamp(height, 0, kMaxSurfaceSide);
  HWND handle = nullptr;
  Surface* surface = nullptr;
  {
    std::lock_guard lock(WindowManagerMutex());
    auto found = TheClasses().by_name.find(Lower(class_name));
    if (found == TheClasses().by_name.end()) return nullptr;
    auto window = std::make_unique<Window>();
    window->window_class = found->second.get();
    window->procedure = found->second->info.lpfnWndProc;
    window->extra.resize(static_cast<size_t>(found->second->info.cbWndExtra));
    window->style = style & ~WS_VISIBLE;
    window->ex_style = ex_style;
    window->instance = instance;
    if (style & WS_CHILD) {
      if (FindWindowLocked(parent) == nullptr) return nullptr;
      window->parent = parent;
      window->id = reinterpret_cast<LONG_PTR>(menu);
    } else if (parent != nullptr && parent != HWND_MESSAGE) {
      Window* owner = FindWindowLocked(parent);
      if (owner == nullptr) return nullptr;
      while (owner->parent != nullptr) owner = FindWindowLocked(owner->parent);
      window->owner = owner->handle;
    }
    window->rect = {x, y, x + width, y + height};
    window->surface = std::make_unique<Surface>();
    window->surface->Resize(width, height);
    surface = window->surface.get();
    window->thread_id = CurrentQueueLocked()->thread_id;
    handle = reinterpret_cast<HWND>(g_next_window);
    g_next_window += 4;
    window->handle = handle;
    if (Window* parent_window = FindWindowLocked(window->parent)) {
      parent_window->children.insert(parent_window->children.begin(), handle);
    }
    WindowsLocked()[reinterpret_cast<uintptr_t>(handle)] = std::move(window);
  }
  HDC dc = CreateWindowDc(handle, surface, DcKind::kWindow, nullptr);
  {
    std::lock_guard lock(WindowManagerMutex());
    FindWindowLocked(handle)->dc = dc;
  }
  if (t_creation_hook != nullptr) {
    auto hook = std::exchange(t_creation_hook, nullptr);
    hook(handle, std::exchange(t_creation_context, nullptr));
  }
  CREATESTRUCT create{};
  create.lpCreateParams = param;
  create.hInstance = instance;
  create.hMenu = menu;
  create.hwndParent = parent;
  create.cx = width;
  create.cy = height;
  create.x = x;
  create.y = y;
  create.style = static_cast<LONG>(style);
  create.lpszName = window_name;
  create.lpszClass = class_name;
  create.dwExStyle = ex_style;
  if (SendMessage(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0 ||
      SendMessage(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  if (!IsWindow(handle)) return nullptr;
  SendMessage(handle, WM_SIZE, SIZE_RESTORED,
              MAKELONG(static_cast<WORD>(width), static_cast<WORD>(height)));
  SendMessage(handle, WM_MOVE, 0, MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y)));
  if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
  return IsWindow(handle) ? handle : nullptr;
}

BOOL DestroyWindow(HWND window) {
  std::vector<HWND> owned;
  {
    std::lock_guard lock(WindowManagerMutex());
    Window* found = FindWindowLocked(window);
    if (found == nullptr || found->destroying) return found != nullptr;
    if (found->thread_id != CurrentQueueLocked()->thread_id) return FALSE;
    for (const auto& [handle, other] : WindowsLocked()) {
      if (other->owner == window) owned.push_back(other->handle);
    }
  }
  for (HWND owned_window : owned) DestroyWindow(owned_window);
  SendDestroyMessages(window);
  FreeWindow(window);
  return TRUE;
}

BOOL IsWindow(HWND window) {
  std::lock_guard lock(WindowManagerMutex());
  return FindWindowLocked(window) != nullptr;
}

LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return procedure == nullptr ? 0 : procedure(window, message, wparam, lparam);
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCT*>(lparam);
      if (create != nullptr && create->lpszName != nullptr) {
        std::lock_guard lock(WindowManagerMutex());
        if (Window* found = FindWindowLocked(window)) found->text = create->lpszName;
      }
      return TRUE;
    }
    case WM_SETTEXT: {
      std::lock_guard lock(WindowManagerMutex());
      Window* found = FindWindowLocked(window);
      if (found == nullptr) return FALSE;
      found->text = lparam == 0 ? "" : reinterpret_cast<LPCSTR>(lparam);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPSTR>(lparam);
      if (buffer == nullptr || wparam == 0) return 0;
      std::lock_guard lock(WindowManagerMutex());
      Window* found = FindWindowLocked(window);
      if (found == nullptr) {
        buffer[0] = '\0';
        return 0;
      }
      const size_t length = std::min(found->text.size(), static_cast<size_t>(wparam) - 1);
      std::memcpy(buffer, found->text.data(), length);
      buffer[length] = '\0';
      return static_cast<LRESULT>(length);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard lock(WindowManagerMutex());
      Window* found = FindWindowLocked(window);
      return found == nullptr ? 0 : static_cast<LRESULT>(found->text.size());
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush = nullptr;
      {
        std::lock_guard lock(WindowManagerMutex());
        Window* found = FindWindowLocked(window);
        if (found == nullptr) return 0;
        brush = ClassBrush(*found);
      }
      if (brush == nullptr) return 0;
      RECT client;
      GetClientRect(window, &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
      return 1;
    }
    case WM_SETCURSOR: {
      HWND parent = nullptr;
      HCURSOR cursor = nullptr;
      {
        std::lock_guard lock(WindowManagerMutex());
        Window* found = FindWindowLocked(window);
        if (found == nullptr) return FALSE;
        parent = found->parent;
        cursor = found->window_class->info.hCursor;
      }
      if (parent != nullptr && SendMessage(parent, WM_SETCURSOR, wparam, lparam) != 0) return TRUE;
      if (LOWORD(static_cast<uintptr_t>(lparam)) == HTCLIENT && cursor != nullptr) {
        SetCursor(cursor);
        return TRUE;
      }
      return FALSE;
    }
    case WM_RBUTTONUP: {
      // The release of the right button asks for the context menu, at the screen point.
      POINT point{static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))};
      ClientToScreen(window, &point);
      SendMessage(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window),
                  MAKELONG(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
      return 0;
    }
    case WM_CONTEXTMENU: {
      // A child without a menu of its own lets its parent offer one.
      HWND parent = nullptr;
      {
        std::lock_guard lock(WindowManagerMutex());
        Window* found = FindWindowLocked(window);
        if (found != nullptr) parent = found->parent;
      }
      return parent != nullptr ? SendMessage(parent, message, wparam, lparam) : 0;
    }
    case WM_MOUSEWHEEL: {
      HWND parent = GetAncestor(window, GA_PARENT);
      return parent != nullptr ? SendMessage(parent, message, wparam, lparam) : 0;
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_MOUSEACTIVATE:
      return 1;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      const int background = message == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_BTNFACE;
      SetBkColor(dc, GetSysColor(background));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(background));
    }
    default:
      return 0;
  }
}

LONG_PTR GetWindowLongPtr(HWND window, int index) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(found->procedure);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(found->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(found->parent != nullptr ? found->parent : found->owner);
    case GWLP_ID:
      return found->id;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(found->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(found->ex_style);
    case GWLP_USERDATA:
      return found->user_data;
    default:
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= found->extra.size()) {
        LONG_PTR value = 0;
        std::memcpy(&value, found->extra.data() + index, sizeof(value));
        return value;
      }
      return 0;
  }
}

LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      if (value == 0) return 0;
      return reinterpret_cast<LONG_PTR>(  // previous procedure
          std::exchange(found->procedure, reinterpret_cast<WNDPROC>(value)));
    case GWLP_ID:
      return std::exchange(found->id, value);
    case GWL_STYLE: {
      // Visibility changes go through ShowWindow; the bit itself is kept as it was.
      const DWORD visible = found->style & WS_VISIBLE;
      const DWORD previous = found->style;
      found->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | visible;
      return static_cast<LONG_PTR>(previous);
    }
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(std::exchange(found->ex_style, static_cast<DWORD>(value)));
    case GWLP_USERDATA:
      return std::exchange(found->user_data, value);
    default:
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= found->extra.size()) {
        LONG_PTR previous = 0;
        std::memcpy(&previous, found->extra.data() + index, sizeof(previous));
        std::memcpy(found->extra.data() + index, &value, sizeof(value));
        return previous;
      }
      return 0;
  }
}

HWND GetParent(HWND window) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return nullptr;
  return found->parent != nullptr ? found->parent : found->owner;
}

HWND GetAncestor(HWND window, UINT flags) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return nullptr;
  if (flags == GA_PARENT) return found->parent;
  while (found->parent != nullptr) found = FindWindowLocked(found->parent);
  return found->handle;
}

HWND GetWindow(HWND window, UINT relation) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return nullptr;
  if (relation == GW_OWNER) return found->owner;
  if (relation == GW_CHILD) return found->children.empty() ? nullptr : found->children.front();
  Window* parent = FindWindowLocked(found->parent);
  if (parent == nullptr) return nullptr;
  const auto& siblings = parent->children;
  auto at = std::find(siblings.begin(), siblings.end(), window);
  switch (relation) {
    case GW_HWNDFIRST:
      return siblings.front();
    case GW_HWNDLAST:
      return siblings.back();
    case GW_HWNDNEXT:
      return at + 1 < siblings.end() ? *(at + 1) : nullptr;
    case GW_HWNDPREV:
      return at != siblings.begin() ? *(at - 1) : nullptr;
    default:
      return nullptr;
  }
}

HWND GetTopWindow(HWND window) { return GetWindow(window, GW_CHILD); }

BOOL IsChild(HWND parent, HWND window) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  while (found != nullptr && found->parent != nullptr) {
    if (found->parent == parent) return TRUE;
    found = FindWindowLocked(found->parent);
  }
  return FALSE;
}

HWND GetDlgItem(HWND parent, int id) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(parent);
  if (found == nullptr) return nullptr;
  for (HWND child : found->children) {
    Window* child_window = FindWindowLocked(child);
    if (child_window != nullptr && child_window->id == id) return child;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND window) { return static_cast<int>(GetWindowLongPtr(window, GWLP_ID)); }

HWND SetParent(HWND window, HWND new_parent) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  Window* parent = FindWindowLocked(new_parent);
  if (found == nullptr || (new_parent != nullptr && parent == nullptr)) return nullptr;
  HWND previous = found->parent;
  if (Window* old = FindWindowLocked(previous)) std::erase(old->children, window);
  found->parent = new_parent;
  if (parent != nullptr) parent->children.insert(parent->children.begin(), window);
  return previous;
}

std::vector<HWND> WindowsOfThread(DWORD thread_id) {
  std::lock_guard lock(WindowManagerMutex());
  std::vector<HWND> top;
  std::vector<HWND> rest;
  for (const auto& [handle, window] : WindowsLocked()) {
    if (window->thread_id != thread_id) continue;
    (window->parent == nullptr ? top : rest).push_back(window->handle);
  }
  top.insert(top.end(), rest.begin(), rest.end());
  return top;
}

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
  return MAKELONG(static_cast<WORD>(offset.x), static_cast<WORD>(offset.y));
}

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
      rect = {x, y, x + rect.right - rect.left, y + rect.bottom - rect.top};
    }
    if (!(flags & SWP_NOSIZE)) {
      width = std::clamp(width, 0, kMaxSurfaceSide);
      height = std::clamp(height, 0, kMaxSurfaceSide);
      sized = width != rect.right - rect.left || height != rect.bottom - rect.top;
      rect.right = rect.left + width;
      rect.bottom = rect.top + height;
    }
    found->rect = rect;
    if (sized) {
      std::lock_guard surface_lock(found->surface->mutex);
      found->surface->Resize(rect.right - rect.left, rect.bottom - rect.top);
      RECT client{0, 0, rect.right - rect.left, rect.bottom - rect.top};
      IntersectRect(&found->update, &found->update, &client);
      found->has_update = !IsRectEmpty(&found->update);
    }
    if (!(flags & SWP_NOZORDER)) {
      if (Window* parent = FindWindowLocked(found->parent)) {
        auto& siblings = parent->children;
        std::erase(siblings, window);
        if (insert_after == HWND_BOTTOM) {
          siblings.push_back(window);
        } else if (insert_after == HWND_TOP || insert_after == HWND_TOPMOST ||
                   insert_after == HWND_NOTOPMOST) {
          siblings.insert(siblings.begin(), window);
        } else {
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
  if ((moved || sized || (flags & SWP_FRAMECHANGED)) && !(flags & SWP_NOREDRAW)) {
    InvalidateRect(window, nullptr, TRUE);
  }
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(window, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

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
  SendMessage(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  {
    std::lock_guard lock(WindowManagerMutex());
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
    if (was_disabled == !enable) return was_disabled;
    if (enable) {
      found->style &= ~WS_DISABLED;
    } else {
      found->style |= WS_DISABLED;
    }
  }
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
  for (const auto& [handle, window] : WindowsLocked()) {
    if (window->parent != nullptr || (window->style & WS_VISIBLE) == 0) continue;
    if (!PtInRect(&window->rect, screen_point)) continue;
    return DeepestChildLocked(
        *window, {screen_point.x - window->rect.left, screen_point.y - window->rect.top},
        CWP_SKIPINVISIBLE | CWP_SKIPDISABLED);
  }
  return nullptr;
}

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

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (!IsWindow(window)) return FALSE;
  return SendMessage(window, WM_SETTEXT, 0,
                     reinterpret_cast<LPARAM>(text == nullptr ? "" : text)) != 0
             ? TRUE
             : FALSE;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  const std::string narrow = text == nullptr ? std::string() : platform::Utf16ToUtf8(text);
  return SetWindowTextA(window, narrow.c_str());
}

namespace {
std::string WindowText(HWND window) {
  const LRESULT length = SendMessage(window, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const LRESULT copied =
      SendMessage(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(std::clamp<LRESULT>(copied, 0, length)));
  return text;
}
}  // namespace

int GetWindowTextA(HWND window, LPSTR buffer, int buffer_size) {
  if (buffer == nullptr || buffer_size <= 0) return 0;
  if (!IsWindow(window)) {
    buffer[0] = '\0';
    return 0;
  }
  return static_cast<int>(SendMessage(window, WM_GETTEXT, static_cast<WPARAM>(buffer_size),
                                      reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextW(HWND window, LPWSTR buffer, int buffer_size) {
  if (buffer == nullptr || buffer_size <= 0) return 0;
  const std::u16string wide = platform::Utf8ToUtf16(WindowText(window));
  const int length = std::min<int>(static_cast<int>(wide.size()), buffer_size - 1);
  std::copy_n(wide.data(), length, buffer);
  buffer[length] = u'\0';
  return length;
}

int GetWindowTextLengthA(HWND window) {
  return static_cast<int>(SendMessage(window, WM_GETTEXTLENGTH, 0, 0));
}

int GetWindowTextLengthW(HWND window) {
  return static_cast<int>(platform::Utf8ToUtf16(WindowText(window)).size());
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return FALSE;
  const RECT client{0, 0, found->rect.right - found->rect.left,
                    found->rect.bottom - found->rect.top};
  RECT area = client;
  if (rect != nullptr) IntersectRect(&area, rect, &client);
  if (IsRectEmpty(&area)) return TRUE;
  UnionRect(&found->update, &found->update, &area);
  found->has_update = true;
  if (erase) found->erase = true;
  if (ThreadQueue* queue = FindQueueLocked(found->thread_id)) queue->wake.notify_all();
  return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return FALSE;
  if (rect == nullptr) {
    found->has_update = false;
    found->erase = false;
    found->update = {};
    return TRUE;
  }
  RECT& update = found->update;
  // The update area is one rectangle: take away the part covered on a whole side.
  if (rect->left <= update.left && rect->right >= update.right) {
    if (rect->top <= update.top && rect->bottom > update.top) update.top = rect->bottom;
    if (rect->bottom >= update.bottom && rect->top < update.bottom) update.bottom = rect->top;
  } else if (rect->top <= update.top && rect->bottom >= update.bottom) {
    if (rect->left <= update.left && rect->right > update.left) update.left = rect->right;
    if (rect->right >= update.right && rect->left < update.right) update.right = rect->left;
  }
  if (IsRectEmpty(&update)) {
    found->has_update = false;
    found->erase = false;
    update = {};
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase) {
  bool has_update = false;
  {
    std::lock_guard lock(WindowManagerMutex());
    Window* found = FindWindowLocked(window);
    if (found == nullptr) return FALSE;
    has_update = found->has_update;
    if (rect != nullptr) *rect = has_update ? found->update : RECT{0, 0, 0, 0};
  }
  if (has_update && erase) {
    HDC dc = GetDC(window);
    SendMessage(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    ReleaseDC(window, dc);
    std::lock_guard lock(WindowManagerMutex());
    if (Window* found = FindWindowLocked(window)) found->erase = false;
  }
  return has_update ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
  {
    std::lock_guard lock(WindowManagerMutex());
    Window* found = FindWindowLocked(window);
    if (found == nullptr) return FALSE;
    if (!found->has_update || !IsVisibleLocked(*found)) return TRUE;
  }
  SendMessage(window, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags) {
  (void)region;
  if (!IsWindow(window)) return FALSE;
  if (flags & RDW_INVALIDATE) InvalidateRect(window, rect, (flags & RDW_ERASE) ? TRUE : FALSE);
  if (flags & RDW_VALIDATE) ValidateRect(window, rect);
  if (flags & RDW_ALLCHILDREN) {
    for (HWND child : ChildrenOf(window)) {
      RedrawWindow(child, nullptr, nullptr, flags & ~RDW_UPDATENOW & ~RDW_ERASENOW);
    }
  }
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
    UpdateWindow(window);
    if (flags & RDW_ALLCHILDREN) {
      std::vector<HWND> pending = ChildrenOf(window);
      while (!pending.empty()) {
        HWND child = pending.back();
        pending.pop_back();
        UpdateWindow(child);
        for (HWND grandchild : ChildrenOf(child)) pending.push_back(grandchild);
      }
    }
  }
  return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (paint == nullptr) return nullptr;
  *paint = {};
  RECT update{};
  bool erase = false;
  Surface* surface = nullptr;
  {
    std::lock_guard lock(WindowManagerMutex());
    Window* found = FindWindowLocked(window);
    if (found == nullptr) return nullptr;
    update = found->has_update ? found->update : RECT{0, 0, 0, 0};
    erase = found->erase;
    found->has_update = false;
    found->erase = false;
    found->update = {};
    surface = found->surface.get();
    if ((found->style & WS_CLIPCHILDREN) == 0) CoverChildrenLocked(*found, update, erase);
  }
  HDC dc = CreateWindowDc(window, surface, DcKind::kPaint, &update);
  paint->hdc = dc;
  paint->rcPaint = update;
  paint->fErase = TRUE;
  if (erase) {
    paint->fErase =
        SendMessage(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0 ? FALSE : TRUE;
  }
  return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  (void)window;
  if (paint == nullptr || paint->hdc == nullptr) return FALSE;
  DestroyWindowDc(paint->hdc);
  return TRUE;
}

HDC GetDC(HWND window) {
  std::lock_guard lock(WindowManagerMutex());
  if (window == nullptr) {
    if (g_screen_dc == nullptr) {
      g_screen_surface = std::make_unique<Surface>();
      g_screen_surface->Resize(1, 1);
      g_screen_dc = CreateWindowDc(nullptr, g_screen_surface.get(), DcKind::kWindow, nullptr);
    }
    return g_screen_dc;
  }
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return nullptr;
  TakeWindowDc(found->dc);
  return found->dc;
}

HDC GetWindowDC(HWND window) { return GetDC(window); }

int ReleaseDC(HWND window, HDC dc) {
  (void)window;
  if (dc == nullptr) return 0;
  ReleaseWindowDc(dc);
  return 1;
}
