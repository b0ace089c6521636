#pragma once
// CAudioConnection: the connection to the DVR's audio port. Its receive thread runs the
// login (answering a challenge itself), notices the busy code, and hands every chunk of
// sound that arrives once logged in to the owner's sink; the reply event tells the owner
// (the audio session) of a verdict, the busy code or a lost connection.
//
// Threads: OnReceive and SetState run on the receive thread under the connection's lock,
// and the sink is called under it; the owner waits and reads the state; Wake may be called
// from any thread.

#include <functional>
#include <span>
#include <string_view>

#include "pull_dvr_viewer/net/login_connection.h"
#include "pull_dvr_viewer/protocol/audio_reply.h"

namespace kavrin {

class CAudioConnection : public CLoginConnection {
 public:
  using SoundSink = std::function<void(std::span<const uint8_t>)>;

  CAudioConnection(int channel, std::string_view user_id, std::string_view password,
                   SoundSink sink);
  ~CAudioConnection() override;

 protected:
  void OnReceive(std::span<const uint8_t> chunk) override;
  int32_t StateLocked() const override { return handler_.state(); }
  void StoreStateLocked(int32_t state) override { handler_.set_state(state); }
  // The state and the partial login.
  void ResetLoginLocked() override { handler_.Reset(); }

 private:
  AudioReplyHandler handler_;  // guarded by lock_
  const SoundSink sink_;
};

}  // namespace kavrin
