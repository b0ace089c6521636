#pragma once
// CWinThread: a worker thread with a message queue of its own. The thread runs InitInstance,
// then takes its messages one by one and hands each to OnThreadMessage until WM_QUIT (posted
// by Quit or PostQuitMessage on the thread), then runs ExitInstance. The object belongs to
// whoever created it: it outlives the thread and is deleted after Join.
//
// Threads: CreateThread, PostThreadMessage, Join and the destructor are called from the
// owning thread; the virtual handlers run on the new thread.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/base_types.h"
#include "platform/window/message_queue.h"

#pragma GCC visibility push(default)

class CWinThread {
 public:
  CWinThread() = default;
  // Joins a thread still running (a caller's bug: Join first).
  virtual ~CWinThread();
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

  // Starts the thread; returns once its queue exists and InitInstance has run, so messages
  // posted after the call reach it. FALSE when it cannot be started or was started before.
  BOOL CreateThread();
  // Posts a thread message; FALSE when the thread is not running.
  BOOL PostThreadMessage(UINT message, WPARAM wparam, LPARAM lparam);
  // Waits up to `milliseconds` (real time) for the thread to end. TRUE when it ended (or
  // never ran): it is then joined. FALSE leaves it running.
  BOOL Join(DWORD milliseconds);
  // Join without a bound: every thread is joined before its object goes.
  void JoinForever();

  DWORD m_nThreadID = 0;

 protected:
  // Runs first on the new thread; FALSE ends the thread at once (ExitInstance still runs).
  virtual BOOL InitInstance() { return TRUE; }
  // One message of the thread's queue (hwnd null); FALSE when it is not handled.
  virtual BOOL OnThreadMessage(const MSG& /*message*/) { return FALSE; }
  virtual int ExitInstance() { return 0; }

 private:
  void Run();

  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool started_ = false;  // guarded by lock_: InitInstance has run
  bool ended_ = false;    // guarded by lock_
};

#pragma GCC visibility pop
