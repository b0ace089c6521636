// Windows: creation and destruction, and the values a window keeps (GetWindowLongPtr).

#include "platform/window/window.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/window/input.h"
#include "platform/window/internal/window_class.h"
#include "platform/window/internal/window_manager.h"
#include "platform/window/internal/window_tree.h"
#include "platform/window/message_queue.h"

using namespace platform::internal;

namespace {

// Window records live in one table behind the window manager mutex, and the code here fills, reads
// and empties it. The mutex is held for short lookups and edits and released before a message is
// sent, because a window procedure may call back into these functions. After a message the code
// therefore looks the handle up again instead of keeping a pointer. Creation registers the window,
// gives it a device context, then sends its first messages; destruction sends WM_DESTROY down the
// tree, then WM_NCDESTROY up it while removing the records.
uintptr_t g_next_window = 0x20000;  // guarded by the WM mutex

thread_local platform::WindowCreationHook t_creation_hook = nullptr;
thread_local void* t_creation_context = nullptr;

// Marks the window before its WM_DESTROY goes out, so a handler that calls DestroyWindow on it
// again gets TRUE and starts nothing. The children are listed after the message, so those the
// handler has already destroyed are not visited.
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

// Works from the leaves up: a window's record is still in the table during its own WM_NCDESTROY,
// so the procedure can read its stored values, and its children are gone by then.
void FreeWindow(HWND window) {
  for (HWND child : ChildrenOf(window)) FreeWindow(child);
  if (!IsWindow(window)) return;
  SendMessage(window, WM_NCDESTROY, 0, 0);
  HDC dc = nullptr;
  // Declared outside the locked block so that the record is destroyed after the mutex is released.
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
    // Timers and posted messages that name the handle go in the same locked step as the record, so
    // the queue keeps none for a dead window.
    auto& timers = TimersLocked();
    std::erase_if(timers, [window](const auto& entry) { return entry.first.first == window; });
    if (ThreadQueue* queue = FindQueueLocked(removed->thread_id)) {
      std::erase_if(queue->posted, [window](const MSG& message) { return message.hwnd == window; });
    }
    dc = removed->dc;
  }
  // The device context draws into the surface, so both are handed over together instead of letting
  // the surface die with the record.
  if (dc != nullptr) EndWindowDc(dc, std::move(removed->surface));
  ForgetWindowObject(window);
}

}  // namespace

namespace platform {

// A second call before a window is created replaces the first, and a null hook cancels it.
void SetWindowCreationHook(WindowCreationHook hook, void* context) {
  t_creation_hook = hook;
  t_creation_context = context;
}

}  // namespace platform

HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    LPVOID param) {
  if (class_name == nullptr) return nullptr;
  EnsureControlClasses();
  // A default x also discards y, and a default width also discards height. CW_USEDEFAULT as height
  // alone is a negative number, so the clamp turns it into 0.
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
    const WindowClass* window_class = FindClassLocked(class_name);
    if (window_class == nullptr) return nullptr;
    auto window = std::make_unique<Window>();
    window->window_class = window_class;
    window->procedure = window_class->info.lpfnWndProc;
    window->extra.resize(static_cast<size_t>(window_class->info.cbWndExtra));
    // WS_VISIBLE is held back until ShowWindow at the end, so the window is still hidden during
    // WM_CREATE, although CREATESTRUCT carries the style as requested.
    window->style = style & ~WS_VISIBLE;
    window->ex_style = ex_style;
    window->instance = instance;
    if (style & WS_CHILD) {
      if (FindWindowLocked(parent) == nullptr) return nullptr;
      window->parent = parent;
      window->id = reinterpret_cast<LONG_PTR>(menu);
    } else if (parent != nullptr && parent != HWND_MESSAGE) {
      // Climbs from a child to its top-level window: passing a button inside a dialog makes the
      // dialog the owner.
      Window* owner = FindWindowLocked(parent);
      if (owner == nullptr) return nullptr;
      while (owner->parent != nullptr) owner = FindWindowLocked(owner->parent);
      window->owner = owner->handle;
    }
    window->rect = {x, y, x + width, y + height};
    window->surface = std::make_unique<Surface>();
    window->surface->Resize(width, height);
    // This pointer stays valid when the record moves into the table, since the surface is a
    // separate heap object.
    surface = window->surface.get();
    window->thread_id = CurrentQueueLocked()->thread_id;
    handle = reinterpret_cast<HWND>(g_next_window);
    g_next_window += 4;
    window->handle = handle;
    if (Window* parent_window = FindWindowLocked(window->parent)) {
      // The newest child goes to the front of its siblings.
      parent_window->children.insert(parent_window->children.begin(), handle);
    }
    WindowsLocked()[reinterpret_cast<uintptr_t>(handle)] = std::move(window);
  }
  HDC dc = CreateWindowDc(handle, surface, DcKind::kWindow, nullptr);
  {
    std::lock_guard lock(WindowManagerMutex());
    FindWindowLocked(handle)->dc = dc;
  }
  // The hook is cleared before it runs, so a window created inside it does not trigger it again.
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
  // A zero from WM_NCCREATE skips WM_CREATE. Either failure goes through DestroyWindow, so the
  // procedure still receives WM_DESTROY and WM_NCDESTROY and can release what it set up.
  if (SendMessage(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0 ||
      SendMessage(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  // The procedure may have destroyed its own window while handling WM_CREATE; the last line checks
  // again for the same reason.
  if (!IsWindow(handle)) return nullptr;
  // Width is in the low word and height in the high word: 640 by 480 gives 0x01E00280.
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
    // TRUE when destruction is already under way, FALSE for an unknown handle.
    if (found == nullptr || found->destroying) return found != nullptr;
    if (found->thread_id != CurrentQueueLocked()->thread_id) return FALSE;
    for (const auto& [handle, other] : WindowsLocked()) {
      if (other->owner == window) owned.push_back(other->handle);
    }
  }
  // Done after the scan because destroying a window erases it from the table being iterated.
  for (HWND owned_window : owned) DestroyWindow(owned_window);
  SendDestroyMessages(window);
  FreeWindow(window);
  return TRUE;
}

// For another thread's window the answer can be out of date on return; the owner thread can rely
// on it until it next runs code that may destroy the window.
BOOL IsWindow(HWND window) {
  std::lock_guard lock(WindowManagerMutex());
  return FindWindowLocked(window) != nullptr;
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
      // Other indexes are byte offsets into the extra bytes, and the whole value must fit: with 16
      // extra bytes and an 8-byte LONG_PTR, 8 is the last valid index and 9 yields 0. The copy
      // allows unaligned offsets.
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= found->extra.size()) {
        LONG_PTR value = 0;
        std::memcpy(&value, found->extra.data() + index, sizeof(value));
        return value;
      }
      return 0;
  }
}

// Changes the stored value without sending a message or repainting. The instance and the parent or
// owner can be read but not set here: their indexes are negative, so they reach the default case
// and return 0.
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
