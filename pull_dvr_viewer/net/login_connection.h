#pragma once
// CLoginConnection: what the DVR's camera and audio connections share. Each logs in on its
// receive thread and tells its owner of what matters (a login verdict, a reply, a lost
// connection) through one reply event, which the owner waits on and resets. The derived class
// keeps the connection's state and its partial login, and reads its chunks.
//
// Threads: OnReceive and SetState run on the receive thread under the connection's lock; the
// owner waits and reads the state; Wake may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "pull_dvr_viewer/net/tcp_socket.h"
#include "pull_dvr_viewer/protocol/pull_protocol.h"

namespace kavrin {

class CLoginConnection : public CTcpSocket {
 public:
  enum class Wait { kSignalled, kTimedOut };

  // Waits for the reply event at most `timeout`, then resets it.
  Wait WaitReply(std::chrono::milliseconds timeout);
  // Sets the reply event, so that a waiting owner wakes at once: an owner being stopped, and
  // the sound session's streaming loop, which waits on the event between uploads and is woken
  // for each buffer the capture thread queues.
  void Wake();
  int32_t GetState();
  bool IsDisconnected() { return GetState() == kStateDisconnected; }
  // A fresh connection: the partial login (and what the derived class keeps with it) is
  // forgotten, and so is a reply event not yet waited for.
  void ResetLogin();

 protected:
  // How long the answer to a login challenge may take to send.
  static constexpr int kLoginAnswerTimeoutMs = 15000;

  // Stores the state; being logged in or disconnected wakes the owner.
  void SetState(int32_t state) override;
  void SetStateLocked(int32_t state);
  void SignalLocked();

  // The derived class's state and login, under lock_.
  virtual int32_t StateLocked() const = 0;
  virtual void StoreStateLocked(int32_t state) = 0;
  virtual void ResetLoginLocked() = 0;

  std::mutex lock_;

 private:
  std::condition_variable reply_event_;
  bool signalled_ = false;  // guarded by lock_
};

}  // namespace kavrin
