#pragma once
// What the audio connection does with each chunk the DVR sends on the audio port, apart
// from the socket: the busy code, the login (parsed as on a camera connection), then raw
// GSM 06.10 sound to be queued for playback.

#include <cstdint>
#include <span>

#include "pull_dvr_viewer/protocol/pull_protocol.h"

namespace kavrin {

class AudioReplyHandler {
 public:
  enum class Action {
    kNone,        // nothing to do (more login bytes awaited, or the chunk is ignored)
    kBusy,        // "1103": the DVR's sound is taken; state busy, wake the session
    kQueue,       // logged in: the chunk is sound, queue it for playback
    kSendAnswer,  // a login challenge: send answer()
    kLoggedIn,    // login accepted: wake the session
    kRefused,     // login refused: wake the session
    kFailed,      // any other login reply: wake the session
  };

  AudioReplyHandler(const CredentialBlock& credentials, int channel)
      : channel_(channel), login_(credentials) {}

  // Handles one received chunk and updates the state.
  Action Feed(std::span<const uint8_t> chunk);

  int32_t state() const { return state_; }
  void set_state(int32_t state) { state_ = state; }
  const std::array<uint8_t, kLoginAnswerBytes>& answer() const { return login_.answer(); }
  // A new connection: state and partial login forgotten.
  void Reset() {
    state_ = kStateNew;
    login_.Reset();
  }

 private:
  const int channel_;
  int32_t state_ = kStateNew;
  LoginParser login_;
};

}  // namespace kavrin
