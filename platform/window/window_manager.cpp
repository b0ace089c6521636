/*
 * Holds the process-wide tables of windows, thread queues and timers, together with the one mutex
 * that guards them. Functions ending in Locked expect the caller to hold that mutex already; it is
 * not recursive, so they do not lock it themselves. Windows are owned by their table, while a
 * queue belongs to its thread and is listed here by raw pointer. A thread's queue is created on
 * first use and removed from the tables when the thread ends.
 */
#include "platform/window/internal/window_manager.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform::internal {
namespace {

// Process-wide: one window manager per process, shared by the container and every control.
struct State {
  std::mutex mutex;
  std::map<uintptr_t, std::unique_ptr<Window>> windows;
  std::map<DWORD, ThreadQueue*> queues;
  std::map<std::pair<HWND, UINT_PTR>, Timer> timers;
};

State& TheState() {
  static State* state = new State;  // outlives the threads that end after main returns
  return *state;
}

// Ends the thread's queue when the thread ends: messages sent to it are answered with 0 so
// their senders stop waiting, and its timers go.
struct QueueOwner {
  std::unique_ptr<ThreadQueue> queue;
  ~QueueOwner() {
    if (!queue) return;
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    // A sent message with `notify` or `abandoned` set is deleted here. For the others the result
    // is stored before the wake-up, so a waiting sender finds it complete.
    for (SentMessage* sent : queue->incoming) {
      if (sent->notify || sent->abandoned) {
        delete sent;
      } else {
        sent->done = true;
        sent->result = 0;
        if (sent->sender != nullptr) sent->sender->wake.notify_all();
      }
    }
    queue->incoming.clear();
    std::erase_if(state.timers,
                  [this](const auto& entry) { return entry.second.thread_id == queue->thread_id; });
    // The queue leaves the table in the destructor body, before the member that owns it is
    // destroyed, so lookups under the mutex cannot find a freed queue.
    state.queues.erase(queue->thread_id);
  }
};

thread_local QueueOwner t_queue;

}  // namespace

std::mutex& WindowManagerMutex() { return TheState().mutex; }

// Null and unknown handles both give null. The pointer should not outlive the lock: look the
// handle up again after releasing it.
Window* FindWindowLocked(HWND window) {
  if (window == nullptr) return nullptr;
  auto& windows = TheState().windows;
  auto found = windows.find(reinterpret_cast<uintptr_t>(window));
  return found == windows.end() ? nullptr : found->second.get();
}

ThreadQueue* FindQueueLocked(DWORD thread_id) {
  auto& queues = TheState().queues;
  auto found = queues.find(thread_id);
  return found == queues.end() ? nullptr : found->second;
}

ThreadQueue* CurrentQueueLocked() {
  // The first call on a thread creates its queue and publishes it under the kernel thread id,
  // which is how FindQueueLocked finds it from other threads.
  if (!t_queue.queue) {
    t_queue.queue = std::make_unique<ThreadQueue>();
    t_queue.queue->thread_id = static_cast<DWORD>(syscall(SYS_gettid));
    TheState().queues[t_queue.queue->thread_id] = t_queue.queue.get();
  }
  return t_queue.queue.get();
}

std::map<uintptr_t, std::unique_ptr<Window>>& WindowsLocked() { return TheState().windows; }

std::map<std::pair<HWND, UINT_PTR>, Timer>& TimersLocked() { return TheState().timers; }

void WakeAllQueuesLocked() {
  for (auto& [id, queue] : TheState().queues) queue->wake.notify_all();
}

// Child rectangles are relative to their parent, so the offsets add up: a child at (10, 20) in a
// top-level window at (100, 50) has its origin at (110, 70).
POINT ClientOriginLocked(const Window& window) {
  POINT origin{window.rect.left, window.rect.top};
  const Window* parent = FindWindowLocked(window.parent);
  while (parent != nullptr) {
    origin.x += parent->rect.left;
    origin.y += parent->rect.top;
    parent = FindWindowLocked(parent->parent);
  }
  return origin;
}

// One hidden ancestor is enough to make the window count as hidden, whatever its own bit says.
bool IsVisibleLocked(const Window& window) {
  const Window* current = &window;
  while (current != nullptr) {
    if ((current->style & WS_VISIBLE) == 0) return false;
    current = FindWindowLocked(current->parent);
  }
  return true;
}

bool IsEnabledLocked(const Window& window) { return (window.style & WS_DISABLED) == 0; }

}  // namespace platform::internal
