// Window classes: registered by name, matched without regard to case.

#include "platform/window/internal/window_class.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/window/window.h"

namespace platform::internal {

void RegisterControlClasses();  // the child controls' classes (controls/)

namespace {

// Process-wide: one window manager per process, as the controls expect of the system.
struct Classes {
  // Keys are lower-cased names. Each class sits behind a unique_ptr, so its address stays put
  // while the map grows; windows refer to their class by that address.
  std::map<std::string, std::unique_ptr<WindowClass>> by_name;  // guarded by the WM mutex
  // The first class registered gets 0xC000 and the next 0xC001; a refused registration uses up no
  // number.
  WORD next_atom = 0xC000;
};

Classes& TheClasses() {
  static Classes classes;
  return classes;
}

std::string Lower(std::string_view name) {
  std::string out(name);
  // The cast matters: std::tolower is undefined for a negative char, which a byte above 0x7F can
  // be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

void EnsureControlClasses() {
  // GetClassInfo calls this before it locks the WM mutex, because RegisterClass takes that
  // non-recursive mutex itself.
  static std::once_flag once;
  std::call_once(once, [] { RegisterControlClasses(); });
}

// The caller holds the WM mutex and passes a non-null name. The pointer stays valid until
// UnregisterClass erases the entry.
const WindowClass* FindClassLocked(LPCSTR name) {
  auto found = TheClasses().by_name.find(Lower(name));
  return found == TheClasses().by_name.end() ? nullptr : found->second.get();
}

}  // namespace platform::internal

using namespace platform::internal;

WORD RegisterClass(const WNDCLASS* window_class) {
  if (window_class == nullptr || window_class->lpszClassName == nullptr ||
      window_class->lpfnWndProc == nullptr || window_class->cbWndExtra < 0 ||
      window_class->cbWndExtra > 1024) {
    return 0;
  }
  std::lock_guard lock(WindowManagerMutex());
  Classes& classes = TheClasses();
  const std::string key = Lower(window_class->lpszClassName);
  // Since keys are lower-cased, "Button" is refused once "BUTTON" exists.
  if (key.empty() || classes.by_name.contains(key)) return 0;
  auto entry = std::make_unique<WindowClass>();
  entry->info = *window_class;
  entry->name = window_class->lpszClassName;
  // The copied struct still points at the caller's string, so it is redirected to the entry's own
  // copy, which has to be filled first.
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
  // Windows hold a raw pointer to their class; erasing one still in use would leave that pointer
  // dangling.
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
  // The struct handed out keeps lpszClassName pointing into the registry entry, so that string
  // lasts only as long as the class stays registered.
  const WindowClass* found = FindClassLocked(class_name);
  if (found == nullptr) return FALSE;
  *window_class = found->info;
  return TRUE;
}

int GetClassName(HWND window, LPSTR buffer, int buffer_size) {
  if (buffer == nullptr || buffer_size <= 0) return 0;
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return 0;
  const std::string& name = found->window_class->name;
  // One byte is kept for the terminator: "AudioMenu" with a buffer of 5 gives "Audi" and returns
  // 4. The spelling is the registered one, not the lower-cased key.
  const int length = std::min<int>(static_cast<int>(name.size()), buffer_size - 1);
  std::memcpy(buffer, name.data(), static_cast<size_t>(length));
  buffer[length] = '\0';
  return length;
}
