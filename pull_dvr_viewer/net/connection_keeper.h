#pragma once
// ConnectionKeeper: what a thread that keeps one DVR connection shares with the owner that
// stops it: the stop flag and the event that ends its pauses, and the steps of its
// connect-and-login loop that depend on them. The camera channels and the audio session each
// run one such thread.
//
// Threads: Arm and Stop run on the owner's thread; Stopping and Pause on any; ConnectOnce and
// AwaitLogin on the connection's thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "pull_dvr_viewer/net/login_connection.h"

namespace kavrin {

class ConnectionKeeper {
 public:
  // NOTE: the login verdict is awaited at most this long; then the connection counts as lost.
  static constexpr std::chrono::milliseconds kLoginWait{15000};

  enum class Attempt { kStopped, kFailed, kConnected };

  // Clears the stop flag. Called before the thread exists, so that a stop that comes early is
  // never lost.
  void Arm();
  // Ends the thread: the flag is set and `connection` (may be null) aborted under the stop
  // lock, pauses and waits are woken, the thread is joined, then the connection is closed.
  void Stop(CLoginConnection* connection, std::thread& thread);
  bool Stopping();
  // Waits `duration` of real time unless stopped; false when stopped.
  bool Pause(std::chrono::milliseconds duration);

  // One connection attempt: the connection's abort and login are cleared under the stop lock
  // (so that a stop comes either before, and ends the thread here, or after, and aborts the
  // connect and wakes the waits that follow); then it connects to `host`:`port` and starts
  // its receive thread. A failed attempt leaves the connection closed.
  Attempt ConnectOnce(CLoginConnection& connection, const std::string& host,
                      const std::string& port);
  // The login's verdict: the connection's state once its reply event comes, or
  // kStateDisconnected when none comes within kLoginWait; nullopt when stopped meanwhile.
  std::optional<int32_t> AwaitLogin(CLoginConnection& connection);

 private:
  std::mutex lock_;
  std::condition_variable stop_event_;
  bool stop_ = false;  // guarded by lock_
};

}  // namespace kavrin
