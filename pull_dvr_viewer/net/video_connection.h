#pragma once
// CVideoConnection: a camera or control connection to the DVR's video port. It runs the
// login on its receive thread (answering a challenge itself), then reassembles picture
// replies (camera channels 0 to 16) or notices status replies (the control channel), and
// signals its owner through the reply event. A picture reply announced above
// kMaxPictureBytes drops the connection: the owner finds it lost, as after a close. The owner
// keeps one object for all the logins of its channel, connecting it again after each loss, so
// a DVR that sends such a reply after every login costs a line and then a count a second.
//
// Threads: OnReceive and SetState run on the receive thread under the connection's lock;
// the owner (the channel thread) begins requests, waits and reads pictures under the same
// lock; Wake may be called from any thread.

#include <functional>
#include <span>
#include <string_view>

#include "platform/debug/diagnostic_limiter.h"
#include "pull_dvr_viewer/net/login_connection.h"
#include "pull_dvr_viewer/protocol/pull_protocol.h"

namespace kavrin {

class CVideoConnection : public CLoginConnection {
 public:
  CVideoConnection(int channel, std::string_view user_id, std::string_view password);
  ~CVideoConnection() override;

  // Before a picture request: the previous reply is forgotten.
  void BeginRequest();
  // Runs `use` with the completed picture (empty when none) under the connection's lock,
  // so no late chunk can change it meanwhile.
  void WithPicture(const std::function<void(std::span<const uint8_t>)>& use);

 protected:
  void OnReceive(std::span<const uint8_t> chunk) override;
  int32_t StateLocked() const override { return state_; }
  void StoreStateLocked(int32_t state) override { state_ = state; }
  // The partial login, the reply and a refusal; the state stays until the next verdict.
  void ResetLoginLocked() override;

 private:
  const int channel_;
  int32_t state_ = kStateNew;  // guarded by lock_
  LoginParser login_;          // guarded by lock_
  ReplyAssembler reply_;       // guarded by lock_
  // A reply was refused and the connection dropped: nothing more it brings is read, until
  // the next connection. Guarded by lock_.
  bool hung_up_ = false;
  // Spans the object's connections: each refused reply ends one. Its own lock.
  platform::DiagnosticLimiter diagnostics_;
};

}  // namespace kavrin
