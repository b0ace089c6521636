/*
 * A stop and the start of an attempt take the same lock, so neither can slip past the other. After
 * Arm, the connection's thread goes through ConnectOnce, AwaitLogin and Pause, and each reports a
 * stop in its own result. Stop then waits for that thread to end.
 */
#include "pull_dvr_viewer/net/connection_keeper.h"

#include <sys/socket.h>

namespace kavrin {

void ConnectionKeeper::Arm() {
  std::lock_guard lock(lock_);
  stop_ = false;
}

void ConnectionKeeper::Stop(CLoginConnection* connection, std::thread& thread) {
  {
    std::lock_guard lock(lock_);
    stop_ = true;
    if (connection != nullptr) connection->Abort();
  }
  stop_event_.notify_all();
  if (connection != nullptr) connection->Wake();
  if (thread.joinable()) thread.join();
  // Closed only after the join, since until then the connection's thread may itself be inside
  // Connect or Close.
  if (connection != nullptr) connection->Close();
}

bool ConnectionKeeper::Stopping() {
  std::lock_guard lock(lock_);
  return stop_;
}

bool ConnectionKeeper::Pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(lock_);
  // A pause of 0 only looks at the flag: a wait that has already timed out still costs a
  // system call on every picture.
  if (duration <= std::chrono::milliseconds::zero()) return !stop_;
  return !stop_event_.wait_for(lock, duration, [this] { return stop_; });
}

ConnectionKeeper::Attempt ConnectionKeeper::ConnectOnce(CLoginConnection& connection,
                                                        const std::string& host,
                                                        const std::string& port) {
  {
    std::lock_guard lock(lock_);
    if (stop_) return Attempt::kStopped;
    connection.ClearAbort();
    connection.ResetLogin();
  }
  if (connection.Connect(host, port, AF_INET, SOCK_STREAM) && connection.StartReceiveThread()) {
    return Attempt::kConnected;
  }
  // Also reached when Connect worked but the receive thread did not start; a descriptor left open
  // would make the next Connect refuse.
  connection.Close();
  return Attempt::kFailed;
}

std::optional<int32_t> ConnectionKeeper::AwaitLogin(CLoginConnection& connection) {
  const auto verdict = connection.WaitReply(kLoginWait);
  // Looked at before the verdict, because the Wake in Stop ends the wait as kSignalled, just as a
  // reply does.
  if (Stopping()) return std::nullopt;
  if (verdict == CLoginConnection::Wait::kTimedOut) return kStateDisconnected;
  return connection.GetState();
}

}  // namespace kavrin
