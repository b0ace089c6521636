#pragma once
// Test helper: a camera or audio connection that knows when its receive thread has reported the
// end of the connection, so a test can wait for that report before it reads what the owner
// would read then.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "pull_dvr_viewer/net/login_connection.h"

namespace kavrin_test {

template <typename Connection>
class WatchedConnection : public Connection {
 public:
  using Connection::Connection;

  void SetState(int32_t state) override {
    Connection::SetState(state);
    if (state == kavrin::kStateDisconnected) close_reported_ = true;
  }

  // True once the end was reported, waiting at most `bound` for it.
  bool AwaitCloseReport(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!close_reported_ && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return close_reported_;
  }

 private:
  std::atomic<bool> close_reported_{false};
};

}  // namespace kavrin_test
