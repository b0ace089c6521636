#pragma once
// CVideoConnection: a camera or control connection to the DVR's video port. It runs the
// login on its receive thread (answering a challenge itself), then reassembles picture
// replies (camera channels 0 to 16) or notices status replies (the control channel), and
// signals its owner through the reply event.
//
// Threads: OnReceive and SetState run on the receive thread under the connection's lock;
// the owner (the channel thread) begins requests, waits and reads pictures under the same
// lock; Wake may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>
#include <string>

#include "pull_dvr_viewer/net/tcp_socket.h"
#include "pull_dvr_viewer/protocol/pull_protocol.h"

namespace kavrin {

class CVideoConnection : public CTcpSocket {
 public:
  enum class Wait { kSignalled, kTimedOut };

  CVideoConnection(int channel, std::string_view user_id, std::string_view password);
  ~CVideoConnection() override;

  // Waits for the reply event at most `timeout`, then resets it.
  Wait WaitReply(std::chrono::milliseconds timeout);
  // Sets the reply event (to wake a waiting owner that is being stopped).
  void Wake();
  int32_t GetState();
  bool IsDisconnected() { return GetState() == kStateDisconnected; }
  // A fresh connection: state and partial login forgotten.
  void ResetLogin();
  // Before a picture request: the previous reply is forgotten.
  void BeginRequest();
  // Runs `use` with the completed picture (empty when none) under the connection's lock,
  // so no late chunk can change it meanwhile.
  void WithPicture(const std::function<void(std::span<const uint8_t>)>& use);

 protected:
  void OnReceive(std::span<const uint8_t> chunk) override;
  void SetState(int32_t state) override;

 private:
  void SignalLocked();
  void SetStateLocked(int32_t state);

  const int channel_;
  std::mutex lock_;
  std::condition_variable reply_event_;
  bool signalled_ = false;     // guarded by lock_
  int32_t state_ = kStateNew;  // guarded by lock_
  LoginParser login_;          // guarded by lock_
  ReplyAssembler reply_;       // guarded by lock_
};

}  // namespace kavrin
