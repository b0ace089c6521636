#pragma once
// CAudioConnection: the connection to the DVR's audio port. Its receive thread runs the
// login (answering a challenge itself), notices the busy code, and hands every chunk of
// sound that arrives once logged in to the owner's sink; the reply event tells the owner
// (the audio session) of a verdict, the busy code or a lost connection.
//
// Threads: OnReceive and SetState run on the receive thread under the connection's lock,
// and the sink is called under it; the owner waits and reads the state; Wake may be called
// from any thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>

#include "pull_dvr_viewer/net/tcp_socket.h"
#include "pull_dvr_viewer/protocol/audio_reply.h"

namespace kavrin {

class CAudioConnection : public CTcpSocket {
 public:
  enum class Wait { kSignalled, kTimedOut };
  using SoundSink = std::function<void(std::span<const uint8_t>)>;

  CAudioConnection(int channel, std::string_view user_id, std::string_view password,
                   SoundSink sink);
  ~CAudioConnection() override;

  // Waits for the reply event at most `timeout`, then resets it.
  Wait WaitReply(std::chrono::milliseconds timeout);
  // Sets the reply event (to wake a waiting owner that is being stopped).
  void Wake();
  int32_t GetState();
  bool IsDisconnected() { return GetState() == kStateDisconnected; }
  // A fresh connection: state and partial login forgotten.
  void ResetLogin();

 protected:
  void OnReceive(std::span<const uint8_t> chunk) override;
  void SetState(int32_t state) override;

 private:
  void SignalLocked();

  std::mutex lock_;
  std::condition_variable reply_event_;
  bool signalled_ = false;     // guarded by lock_
  AudioReplyHandler handler_;  // guarded by lock_
  const SoundSink sink_;
};

}  // namespace kavrin
