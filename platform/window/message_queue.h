#pragma once
// Message queues, one per user-interface thread (made on a thread's first window or message
// call), and the calls that move messages between threads.
//
// Order in which a queue gives messages, as the system does: messages sent from other threads
// are handled first and never returned; then posted messages in order; then WM_QUIT; then
// WM_PAINT for a visible window with something to paint; then WM_TIMER for a due timer.
// Timers do not pile up: a timer that fell due several times gives one WM_TIMER.

#include "platform/base_types.h"
#include "platform/window/window.h"

#pragma GCC visibility push(default)

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr DWORD QS_ALLINPUT = 0x04FF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr UINT USER_TIMER_MINIMUM = 10;

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

DWORD GetCurrentThreadId();
// The thread that owns the window; 0 for a bad handle. `process_id` may be null.
DWORD GetWindowThreadProcessId(HWND window, DWORD* process_id);

// Waits for a message (handling messages sent from other threads meanwhile). Returns 0 for
// WM_QUIT, 1 for any other message. `window` filters to one window (null: all).
BOOL GetMessage(LPMSG message, HWND window, UINT first, UINT last);
// As GetMessage without waiting; FALSE when nothing is there.
BOOL PeekMessage(LPMSG message, HWND window, UINT first, UINT last, UINT remove);
// Posts WM_CHAR for a key-down message of a character key.
BOOL TranslateMessage(const MSG* message);
// Runs the window procedure for the message (a WM_TIMER with a callback runs the callback).
LRESULT DispatchMessage(const MSG* message);
void PostQuitMessage(int exit_code);
// Waits until the queue has a message to give.
BOOL WaitMessage();
// Only `count` 0 is supported (no handles): waits up to `milliseconds` (by the platform
// clock, and never longer than that in real time) for a message; returns WAIT_OBJECT_0 when
// one is there, else WAIT_TIMEOUT; WAIT_FAILED for handles.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                                DWORD milliseconds, DWORD wake_mask);

// Runs the window procedure and returns its result. For a window of another thread, the
// message is queued for that thread and the caller waits, handling messages sent to its own
// thread meanwhile, so two threads sending to each other do not deadlock. The wait ends when
// the other thread handles it or ends (result 0).
LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
inline constexpr UINT SMTO_NORMAL = 0;
inline constexpr UINT SMTO_BLOCK = 1;
inline constexpr UINT SMTO_ABORTIFHUNG = 2;
// SendMessage with a time limit; returns 0 (and leaves *result alone) on time-out.
LRESULT SendMessageTimeout(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT flags,
                           UINT timeout_milliseconds, ULONG_PTR* result);
// Same thread: as SendMessage. Another thread: queued for it; never waits.
BOOL SendNotifyMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Queues the message for the window's thread and returns; FALSE for a bad handle.
BOOL PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// A message without a window for a thread that has a queue; FALSE otherwise.
BOOL PostThreadMessage(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam);
// TRUE while the thread handles a message sent from another thread.
BOOL InSendMessage();

// Timers, on the platform clock. For a window, `id` names the timer and is returned; without
// a window a new id is made. The interval is at least USER_TIMER_MINIMUM. Setting an existing
// timer again restarts it. 0 on failure.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC callback);
BOOL KillTimer(HWND window, UINT_PTR id);

#pragma GCC visibility pop
