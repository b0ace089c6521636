/*
 * Moves messages between threads and hands them to window procedures. Senders append to the
 * receiving thread's queue and notify it; the receiver looks at its queue through LookLocked,
 * sleeps in WaitSliceLocked when nothing fits, and passes what it fetched to DispatchMessage.
 * Queues, windows and timers share one window-manager mutex, which functions ending in Locked
 * expect to be held. That mutex is not recursive, so it is released before a window procedure
 * runs, and state read before such a call may have changed after it.
 */
#include "platform/window/message_queue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/window/clock.h"
#include "platform/window/input.h"
#include "platform/window/internal/window_manager.h"

using namespace platform::internal;

namespace {

// Bounds each single wait of a thread on its queue. Whatever a waiting thread must notice
// (posted and sent messages, paints, timers, clock switches, the end of a thread it sends to)
// wakes its queue; the bound only limits what a missed wake-up could cost, and a shorter one
// wakes every idle UI thread more often.
constexpr auto kWaitSlice = std::chrono::milliseconds(1000);

// A range of 0 to 0 means no filter; otherwise both bounds are inclusive.
bool InRange(UINT message, UINT first, UINT last) {
  if (first == 0 && last == 0) return true;
  return message >= first && message <= last;
}

// A null filter accepts everything, -1 accepts only messages without a window, and a handle
// accepts that window and its descendants at any depth. The climb looks each parent up again by
// handle and ends when one is no longer found.
bool WindowMatchesLocked(HWND message_window, HWND filter) {
  if (filter == nullptr) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return message_window == nullptr;
  if (message_window == filter) return true;
  const Window* window = FindWindowLocked(message_window);
  while (window != nullptr && window->parent != nullptr) {
    if (window->parent == filter) return true;
    window = FindWindowLocked(window->parent);
  }
  return false;
}

// Needs the window-manager lock.
MSG MakeMessageLocked(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  MSG made{};
  made.hwnd = window;
  made.message = message;
  made.wParam = wparam;
  made.lParam = lparam;
  made.time = GetTickCount();
  made.pt = PointerLocked();
  return made;
}

// Handles one message sent from another thread; the lock is held on entry and on return.
void HandleSent(std::unique_lock<std::mutex>& lock, ThreadQueue* queue) {
  // Popping before running is what tells SendAcross, on a time-out, that the receiver has started
  // and the sender may no longer free the message.
  SentMessage* sent = queue->incoming.front();
  queue->incoming.pop_front();
  lock.unlock();
  // A counter rather than a flag, because the procedure may itself send to another thread and
  // handle further messages while it waits. It is changed without the lock, as this code uses it
  // only on the queue's own thread.
  ++queue->handling_sent;
  const LRESULT result = CallProcedure(sent->window, sent->message, sent->wparam, sent->lparam);
  --queue->handling_sent;
  lock.lock();
  // Ownership is decided under the lock. Nobody waits for a notify message or an abandoned one, so
  // they are freed here; otherwise the sender frees it after seeing `done`, and `sent` must not be
  // touched once the lock is released again.
  if (sent->notify || sent->abandoned) {
    delete sent;
    return;
  }
  sent->result = result;
  sent->done = true;
  if (sent->sender != nullptr) sent->sender->wake.notify_all();
}

// Finds a window of this thread that needs painting, parents before children.
HWND PaintCandidateLocked(DWORD thread_id, HWND filter) {
  for (const auto& [handle, window] : WindowsLocked()) {
    // The update flag is only read, so the same window is offered on every look until something
    // else clears the flag, even when the caller asked for removal.
    if (window->thread_id != thread_id || !window->has_update || !IsVisibleLocked(*window))
      continue;
    if (!WindowMatchesLocked(window->handle, filter)) continue;
    return window->handle;
  }
  return nullptr;
}

// Finds a due timer of this thread; with `remove` it restarts it.
bool DueTimerLocked(DWORD thread_id, HWND filter, bool remove, MSG* out) {
  const uint64_t now = NowMilliseconds();
  Timer* due = nullptr;
  for (auto& [key, timer] : TimersLocked()) {
    if (timer.thread_id != thread_id || timer.due > now) continue;
    if (!WindowMatchesLocked(timer.window, filter)) continue;
    if (due == nullptr || timer.due < due->due) due = &timer;
  }
  if (due == nullptr) return false;
  *out = MakeMessageLocked(due->window, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->callback));
  // Restarting from now, not from the old due time, drops missed periods: a 100 ms timer due at
  // 1000 and fetched at 1350 gives one message and is next due at 1450. Without `remove` the timer
  // stays due and is found again.
  if (remove) due->due = now + due->interval;
  return true;
}

// The earliest moment a timer of this thread falls due, for the waiting thread.
uint64_t NextTimerLocked(DWORD thread_id) {
  // Stays UINT64_MAX when the thread has no timer, which WaitSliceLocked takes as no reason to
  // shorten its wait.
  uint64_t next = UINT64_MAX;
  for (const auto& [key, timer] : TimersLocked()) {
    if (timer.thread_id == thread_id) next = std::min(next, timer.due);
  }
  return next;
}

enum class Fetch { kMessage, kNone };

// One look at the queue (sent messages are handled here); the lock is held.
Fetch LookLocked(std::unique_lock<std::mutex>& lock, ThreadQueue* queue, MSG* out, HWND filter,
                 UINT first, UINT last, bool remove) {
  while (!queue->incoming.empty()) HandleSent(lock, queue);
  // HandleSent gave up the lock while procedures ran, so the rest of the queue is read only after
  // it, and then under one unbroken hold. Posted messages that fail the filter keep their place
  // for a later look.
  for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
    if (!InRange(it->message, first, last) || !WindowMatchesLocked(it->hwnd, filter)) continue;
    *out = *it;
    if (remove) queue->posted.erase(it);
    return Fetch::kMessage;
  }
  // Quit is a flag, not a queued message, and ignores both filters. It is reached only when no
  // posted message matches, and a look without `remove` leaves it set.
  if (queue->quit) {
    *out = MakeMessageLocked(nullptr, WM_QUIT, static_cast<WPARAM>(queue->quit_code), 0);
    if (remove) queue->quit = false;
    return Fetch::kMessage;
  }
  // Paint and timer messages are made on the spot from window and timer state; they are not stored
  // in the queue.
  if (InRange(WM_PAINT, first, last)) {
    if (HWND window = PaintCandidateLocked(queue->thread_id, filter)) {
      *out = MakeMessageLocked(window, WM_PAINT, 0, 0);
      return Fetch::kMessage;
    }
  }
  if (InRange(WM_TIMER, first, last) && DueTimerLocked(queue->thread_id, filter, remove, out)) {
    return Fetch::kMessage;
  }
  return Fetch::kNone;
}

// Waits on the queue for at most one slice, until the next real-clock timer or until `until`.
void WaitSliceLocked(
    std::unique_lock<std::mutex>& lock, ThreadQueue* queue,
    std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max()) {
  auto slice = kWaitSlice;
  // Under a manual clock the distance to a timer says nothing about real time, so only the fixed
  // slice applies. With the real clock a timer 250 ms away cuts the slice to 250, while one 5000
  // ms away leaves it at 1000.
  if (!platform::IsManualClock()) {
    const uint64_t next = NextTimerLocked(queue->thread_id);
    const uint64_t now = NowMilliseconds();
    if (next != UINT64_MAX) {
      const auto until = std::chrono::milliseconds(next > now ? next - now : 0);
      slice = std::min<std::chrono::milliseconds>(slice, until);
    }
  }
  if (slice.count() <= 0) return;
  // Releases the lock while asleep. It can return early or for an unrelated reason, so callers
  // look at the queue again in a loop.
  queue->wake.wait_until(lock, std::min(std::chrono::steady_clock::now() + slice, until));
}

LRESULT SendAcross(HWND window, DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam,
                   const std::chrono::milliseconds* limit, bool* timed_out) {
  std::unique_lock lock(WindowManagerMutex());
  ThreadQueue* target = FindQueueLocked(thread_id);
  if (target == nullptr) return 0;
  ThreadQueue* self = CurrentQueueLocked();
  // On the heap because after a time-out the message can outlive this call while the receiver
  // still runs it.
  auto* sent = new SentMessage{window, message, wparam, lparam, 0, false, false, false, self};
  target->incoming.push_back(sent);
  target->wake.notify_all();
  const auto deadline = limit != nullptr ? std::chrono::steady_clock::now() + *limit
                                         : std::chrono::steady_clock::time_point::max();
  // `done` is tested before the deadline on each pass, so a reply that came in while this thread
  // handled another message is still taken, even if the limit has passed.
  while (!sent->done) {
    // Keep answering messages sent to this thread, so two threads sending to each other
    // cannot deadlock.
    if (!self->incoming.empty()) {
      HandleSent(lock, self);
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // Waiting released the lock, so the receiver's queue is looked up afresh instead of trusting
      // `target`. A message still in `incoming` was not started and can be withdrawn, so the
      // receiver will not run it later.
      ThreadQueue* still = FindQueueLocked(thread_id);
      bool queued = false;
      if (still != nullptr) {
        auto pending = std::find(still->incoming.begin(), still->incoming.end(), sent);
        if (pending != still->incoming.end()) {
          still->incoming.erase(pending);
          queued = true;
        }
      }
      if (queued) {
        delete sent;
      } else {
        sent->abandoned = true;  // the receiver is running it and frees it
      }
      if (timed_out != nullptr) *timed_out = true;
      return 0;
    }
    // The wait is on this thread's own queue: HandleSent notifies the sender's queue when the
    // reply is ready, and new messages to this thread wake the same condition.
    self->wake.wait_until(lock, std::min(std::chrono::steady_clock::now() + kWaitSlice, deadline));
  }
  const LRESULT result = sent->result;
  delete sent;
  return result;
}

}  // namespace

namespace platform::internal {

// Copies the procedure pointer under the lock and calls it without, so the procedure may send,
// post, set timers or destroy its own window. A window that is already gone gives 0. Callers must
// not hold the mutex.
LRESULT CallProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC procedure = nullptr;
  {
    std::lock_guard lock(WindowManagerMutex());
    Window* found = FindWindowLocked(window);
    if (found == nullptr) return 0;
    procedure = found->procedure;
  }
  return procedure(window, message, wparam, lparam);
}

}  // namespace platform::internal

// The kernel's thread id, the same number that windows, timers and queue lookups use to name a
// thread.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

DWORD GetWindowThreadProcessId(HWND window, DWORD* process_id) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return 0;
  // Left unwritten for a bad handle.
  if (process_id != nullptr) *process_id = static_cast<DWORD>(getpid());
  return found->thread_id;
}

BOOL GetMessage(LPMSG message, HWND window, UINT first, UINT last) {
  // -1 is distinct from both normal results, yet it counts as true in a plain loop condition.
  if (message == nullptr) return -1;
  std::unique_lock lock(WindowManagerMutex());
  ThreadQueue* queue = CurrentQueueLocked();
  while (LookLocked(lock, queue, message, window, first, last, true) == Fetch::kNone) {
    WaitSliceLocked(lock, queue);
  }
  // Tests the message itself, so a WM_QUIT that was posted like an ordinary message also gives
  // FALSE.
  return message->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(LPMSG message, HWND window, UINT first, UINT last, UINT remove) {
  if (message == nullptr) return FALSE;
  std::unique_lock lock(WindowManagerMutex());
  ThreadQueue* queue = CurrentQueueLocked();
  // Only the PM_REMOVE bit is used. Even a look without it runs the messages sent from other
  // threads.
  return LookLocked(lock, queue, message, window, first, last, (remove & PM_REMOVE) != 0) ==
                 Fetch::kMessage
             ? TRUE
             : FALSE;
}

BOOL TranslateMessage(const MSG* message) {
  if (message == nullptr || message->message != WM_KEYDOWN) return FALSE;
  const UINT key = static_cast<UINT>(message->wParam);
  char16_t character = 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  // Key codes for letters and digits equal their upper-case ASCII codes, so 'A' (65) without shift
  // becomes 'a' (97). Shift affects letters only.
  if (key >= 'A' && key <= 'Z') {
    character = static_cast<char16_t>(shift ? key : key - 'A' + 'a');
  } else if (key >= '0' && key <= '9') {
    character = static_cast<char16_t>(key);
  } else if (key == VK_SPACE || key == VK_RETURN || key == VK_BACK || key == VK_TAB ||
             key == VK_ESCAPE) {
    character = static_cast<char16_t>(key == VK_RETURN ? '\r' : key);
  }
  if (character == 0) return FALSE;
  // Goes to the back of the posted messages, so the character arrives after those already waiting.
  PostMessage(message->hwnd, WM_CHAR, character, message->lParam);
  return TRUE;
}

LRESULT DispatchMessage(const MSG* message) {
  // Without a window only a timer callback can run, taken from lParam where DueTimerLocked put it;
  // other such messages are dropped with result 0.
  if (message == nullptr || message->hwnd == nullptr) {
    if (message != nullptr && message->message == WM_TIMER && message->lParam != 0) {
      reinterpret_cast<TIMERPROC>(message->lParam)(nullptr, WM_TIMER, message->wParam,
                                                   GetTickCount());
    }
    return 0;
  }
  if (message->message == WM_TIMER && message->lParam != 0) {
    reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam,
                                                 GetTickCount());
    return 0;
  }
  return CallProcedure(message->hwnd, message->message, message->wParam, message->lParam);
}

// Sets the caller's own queue, and the caller is running, so no wake-up is needed. Calling it
// again before the quit is fetched keeps one WM_QUIT with the latest code.
void PostQuitMessage(int exit_code) {
  std::lock_guard lock(WindowManagerMutex());
  ThreadQueue* queue = CurrentQueueLocked();
  queue->quit = true;
  queue->quit_code = exit_code;
}

BOOL WaitMessage() {
  std::unique_lock lock(WindowManagerMutex());
  ThreadQueue* queue = CurrentQueueLocked();
  MSG message;
  // Looks without removing, so the message found is still there for the next GetMessage or
  // PeekMessage.
  while (LookLocked(lock, queue, &message, nullptr, 0, 0, false) == Fetch::kNone) {
    WaitSliceLocked(lock, queue);
  }
  return TRUE;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                                DWORD milliseconds, DWORD wake_mask) {
  (void)handles;
  (void)wait_all;
  (void)wake_mask;
  if (count != 0) return WAIT_FAILED;
  // Two deadlines, because a manual clock may stand still: a 50 ms wait then ends after 50 ms of
  // real time. INFINITE maps to the largest values instead of being added, which would give an
  // ordinary finite deadline.
  const uint64_t clock_deadline =
      milliseconds == INFINITE ? UINT64_MAX : NowMilliseconds() + milliseconds;
  const auto real_deadline = milliseconds == INFINITE ? std::chrono::steady_clock::time_point::max()
                                                      : std::chrono::steady_clock::now() +
                                                            std::chrono::milliseconds(milliseconds);
  std::unique_lock lock(WindowManagerMutex());
  ThreadQueue* queue = CurrentQueueLocked();
  MSG message;
  while (true) {
    // A message sent by another thread ends the wait once it has been handled, as a posted
    // one does when it arrives: the caller may be waiting for what the message did.
    const bool sent = !queue->incoming.empty();
    if (LookLocked(lock, queue, &message, nullptr, 0, 0, false) == Fetch::kMessage || sent) {
      return WAIT_OBJECT_0 + count;
    }
    // Checked after the look, so a wait of 0 ms still reports a message that is already there.
    if (NowMilliseconds() >= clock_deadline || std::chrono::steady_clock::now() >= real_deadline) {
      return WAIT_TIMEOUT;
    }
    WaitSliceLocked(lock, queue, real_deadline);
  }
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD owner = 0;
  {
    std::lock_guard lock(WindowManagerMutex());
    Window* found = FindWindowLocked(window);
    if (found == nullptr) return 0;
    owner = found->thread_id;
  }
  // A direct call bypasses the queue, so InSendMessage does not count it. The lock had to be
  // dropped first because CallProcedure takes it.
  if (owner == GetCurrentThreadId()) return CallProcedure(window, message, wparam, lparam);
  return SendAcross(window, owner, message, wparam, lparam, nullptr, nullptr);
}

LRESULT SendMessageTimeout(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT flags,
                           UINT timeout_milliseconds, ULONG_PTR* result) {
  (void)flags;
  DWORD owner = 0;
  {
    std::lock_guard lock(WindowManagerMutex());
    Window* found = FindWindowLocked(window);
    if (found == nullptr) return 0;
    owner = found->thread_id;
  }
  LRESULT answer = 0;
  // The limit does not apply on the same thread, where the procedure runs to its end.
  if (owner == GetCurrentThreadId()) {
    answer = CallProcedure(window, message, wparam, lparam);
  } else {
    bool timed_out = false;
    const std::chrono::milliseconds limit(timeout_milliseconds);
    answer = SendAcross(window, owner, message, wparam, lparam, &limit, &timed_out);
    if (timed_out) return 0;
  }
  // The answer travels through `result` so that a procedure answering 0 can be told from a
  // time-out.
  if (result != nullptr) *result = static_cast<ULONG_PTR>(answer);
  return 1;
}

BOOL SendNotifyMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD owner = 0;
  {
    std::lock_guard lock(WindowManagerMutex());
    Window* found = FindWindowLocked(window);
    if (found == nullptr) return FALSE;
    owner = found->thread_id;
    // Lookup and queueing share one hold of the lock, so the window cannot go away between them.
    // The message has no sender to wake, and HandleSent frees it.
    if (owner != GetCurrentThreadId()) {
      ThreadQueue* target = FindQueueLocked(owner);
      if (target == nullptr) return FALSE;
      target->incoming.push_back(
          new SentMessage{window, message, wparam, lparam, 0, false, false, true, nullptr});
      target->wake.notify_all();
      return TRUE;
    }
  }
  CallProcedure(window, message, wparam, lparam);
  return TRUE;
}

BOOL PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Must come before the lock is taken, since PostThreadMessage locks the same mutex.
  if (window == nullptr) return PostThreadMessage(GetCurrentThreadId(), message, wparam, lparam);
  std::lock_guard lock(WindowManagerMutex());
  // Time and pointer position are those of posting, not of fetching.
  const MSG made = MakeMessageLocked(window, message, wparam, lparam);
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return FALSE;
  ThreadQueue* queue = FindQueueLocked(found->thread_id);
  if (queue == nullptr) return FALSE;
  queue->posted.push_back(made);
  queue->wake.notify_all();
  return TRUE;
}

BOOL PostThreadMessage(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
  std::lock_guard lock(WindowManagerMutex());
  const MSG made = MakeMessageLocked(nullptr, message, wparam, lparam);
  ThreadQueue* queue = FindQueueLocked(thread_id);
  if (queue == nullptr) return FALSE;
  queue->posted.push_back(made);
  queue->wake.notify_all();
  return TRUE;
}

BOOL InSendMessage() {
  std::lock_guard lock(WindowManagerMutex());
  return CurrentQueueLocked()->handling_sent > 0 ? TRUE : FALSE;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC callback) {
  static UINT_PTR next_free_id = 0x7000;  // guarded by the window-manager mutex
  std::lock_guard lock(WindowManagerMutex());
  DWORD thread_id = 0;
  if (window != nullptr) {
    Window* found = FindWindowLocked(window);
    if (found == nullptr) return 0;
    // The timer belongs to the window's thread, which gets the WM_TIMER even if another thread set
    // it.
    thread_id = found->thread_id;
  } else {
    thread_id = CurrentQueueLocked()->thread_id;
    // Without a window, an id is kept only if such a timer exists, which restarts it. Passing 5
    // when there is no timer 5 gives a fresh id, the first being 0x7000; passing 0x7000 later
    // restarts that one.
    if (id == 0 || !TimersLocked().contains({nullptr, id})) id = next_free_id++;
  }
  Timer& timer = TimersLocked()[{window, id}];
  timer.window = window;
  timer.id = id;
  timer.interval = std::max(milliseconds, USER_TIMER_MINIMUM);
  timer.due = NowMilliseconds() + timer.interval;
  timer.callback = callback;
  timer.thread_id = thread_id;
  // The thread may be asleep in a slice computed before this timer existed, so it must wake and
  // compute a new one.
  if (ThreadQueue* queue = FindQueueLocked(thread_id)) queue->wake.notify_all();
  // A window timer may have id 0, but returning 0 would read as failure, so 1 is returned. The
  // timer is still stored under 0, the id KillTimer needs.
  return window != nullptr && id == 0 ? 1 : id;
}

// No wake-up is needed: a thread that wakes for a removed timer finds nothing due and waits again.
// As WM_TIMER is made only when fetched, none is left in the queue.
BOOL KillTimer(HWND window, UINT_PTR id) {
  std::lock_guard lock(WindowManagerMutex());
  return TimersLocked().erase({window, id}) > 0 ? TRUE : FALSE;
}
