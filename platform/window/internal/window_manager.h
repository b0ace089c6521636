#pragma once
// The window manager's state, shared by the window, queue, clock and input units.

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/internal/gdi_objects.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace platform::internal {

struct ThreadQueue;

struct WindowClass {
  WNDCLASS info{};
  std::string name;
};

struct Window {
  HWND handle = nullptr;
  const WindowClass* window_class = nullptr;
  WNDPROC procedure = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  LONG_PTR id = 0;
  LONG_PTR user_data = 0;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;
  HWND owner = nullptr;
  std::vector<HWND> children;  // z-order, topmost first
  RECT rect{};                 // parent client or screen coordinates
  std::string text;            // UTF-8
  std::vector<uint8_t> extra;  // cbWndExtra bytes
  std::unique_ptr<Surface> surface;
  HDC dc = nullptr;
  bool has_update = false;
  bool erase = false;
  RECT update{};
  bool destroy_sent = false;
  bool destroying = false;
  DWORD thread_id = 0;
};

// A message sent to another thread. Owned by the sender while it waits; by the receiver when
// nobody waits (SendNotifyMessage, or a sender that timed out: `abandoned`).
struct SentMessage {
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  LRESULT result = 0;
  bool done = false;
  bool abandoned = false;
  bool notify = false;
  ThreadQueue* sender = nullptr;
};

struct Timer {
  HWND window = nullptr;
  UINT_PTR id = 0;
  UINT interval = 0;
  uint64_t due = 0;
  TIMERPROC callback = nullptr;
  DWORD thread_id = 0;
};

struct ThreadQueue {
  DWORD thread_id = 0;
  std::condition_variable wake;
  std::deque<MSG> posted;
  std::deque<SentMessage*> incoming;
  bool quit = false;
  int quit_code = 0;
  int handling_sent = 0;
};

// Everything below is guarded by WindowManagerMutex(); window procedures are never called
// with it held.
std::mutex& WindowManagerMutex();
Window* FindWindowLocked(HWND window);
ThreadQueue* FindQueueLocked(DWORD thread_id);
// The calling thread's queue, made on first use.
ThreadQueue* CurrentQueueLocked();
std::map<uintptr_t, std::unique_ptr<Window>>& WindowsLocked();
std::map<std::pair<HWND, UINT_PTR>, Timer>& TimersLocked();
void WakeAllQueuesLocked();
// Screen position of a window's client origin.
POINT ClientOriginLocked(const Window& window);
bool IsVisibleLocked(const Window& window);
bool IsEnabledLocked(const Window& window);

// Runs a window's procedure on this thread (the caller owns the window).
LRESULT CallProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Clock reading in milliseconds (platform clock).
uint64_t NowMilliseconds();

// The pointer's screen position.
POINT PointerLocked();

// Drops a window's temporary MFC-style wrapper (cwnd.cpp).
void ForgetWindowObject(HWND window);

// Input-state hooks for destruction.
void ForgetWindowInput(HWND window);

}  // namespace platform::internal
