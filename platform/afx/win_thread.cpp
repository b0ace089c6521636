/*
 * Runs a thread with a message loop and lets its owner start it, post to it and wait for its end.
 * CreateThread launches Run and blocks on changed_ until Run sets started_; Join waits the same
 * way for ended_. Both flags and the thread id are written under lock_, which PostThreadMessage
 * takes to read them. A process-wide countdown can make a chosen start fail before a thread is
 * made.
 */
#include "platform/afx/win_thread.h"

#include <chrono>
#include <cstdlib>
#include <system_error>

#include "platform/afx/win_thread_testing.h"

namespace {

struct StartHook {
  std::mutex lock;
  bool loaded = false;
  int64_t fail_countdown = 0;  // > 0: the start that brings it to 0 fails
};

StartHook& TheStartHook() {
  // Process-wide, like the other fault hooks: the environment arms it for child programs.
  static StartHook* hook = new StartHook;
  return *hook;
}

void LoadEnvironmentLocked(StartHook& hook) {
  if (hook.loaded) return;
  hook.loaded = true;
  if (const char* fail = std::getenv("PLATFORM_WIN_THREAD_FAIL_START")) {
    hook.fail_countdown = std::strtoll(fail, nullptr, 10);
  }
}

bool HookFailsThisStart() {
  StartHook& hook = TheStartHook();
  std::lock_guard hold(hook.lock);
  LoadEnvironmentLocked(hook);
  if (hook.fail_countdown <= 0) return false;
  // With a countdown of 2, the first start leaves 1 and goes on, the second reaches 0 and fails;
  // at 0 the hook stays disarmed.
  return --hook.fail_countdown == 0;
}

}  // namespace

void WinThreadTestFailStart(int64_t n) {
  StartHook& hook = TheStartHook();
  std::lock_guard hold(hook.lock);
  // Loaded first, so that a later start cannot overwrite `n` with the environment's value.
  LoadEnvironmentLocked(hook);
  hook.fail_countdown = n;
}

CWinThread::~CWinThread() { JoinForever(); }

BOOL CWinThread::CreateThread() {
  if (thread_.joinable()) return FALSE;
  if (HookFailsThisStart()) return FALSE;
  {
    std::lock_guard hold(lock_);
    // A joined object can start again: a stale started_ would end the wait below too early.
    started_ = false;
    ended_ = false;
  }
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return FALSE;
  }
  std::unique_lock hold(lock_);
  changed_.wait(hold, [this] { return started_; });
  return TRUE;
}

void CWinThread::Run() {
  MSG message{};
  // The first message call makes the thread's queue.
  ::PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE);
  {
    std::lock_guard hold(lock_);
    m_nThreadID = GetCurrentThreadId();
  }
  const BOOL initialised = InitInstance();
  {
    std::lock_guard hold(lock_);
    // Set even when InitInstance returned FALSE, so CreateThread still returns TRUE then.
    started_ = true;
  }
  changed_.notify_all();
  if (initialised) {
    while (::GetMessage(&message, nullptr, 0, 0)) {
      if (message.hwnd == nullptr) {
        OnThreadMessage(message);
      } else {
        ::DispatchMessage(&message);
      }
    }
  }
  ExitInstance();
  {
    std::lock_guard hold(lock_);
    ended_ = true;
  }
  changed_.notify_all();
}

BOOL CWinThread::PostThreadMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD thread_id = 0;
  {
    std::lock_guard hold(lock_);
    // Posts made from within InitInstance are refused too, as started_ is not yet set.
    if (!started_ || ended_) return FALSE;
    thread_id = m_nThreadID;
  }
  return ::PostThreadMessage(thread_id, message, wparam, lparam);
}

BOOL CWinThread::Join(DWORD milliseconds) {
  if (!thread_.joinable()) return TRUE;
  {
    std::unique_lock hold(lock_);
    // std::thread has no timed join, so the bound applies to ended_; the join after it only waits
    // for Run to return.
    if (!changed_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                           [this] { return ended_; })) {
      return FALSE;
    }
  }
  thread_.join();
  return TRUE;
}

void CWinThread::JoinForever() {
  if (thread_.joinable()) thread_.join();
}
