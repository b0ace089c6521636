#include "pull_dvr_viewer/net/audio_connection.h"

#include <utility>

namespace kavrin {

namespace {
constexpr int kLoginAnswerTimeoutMs = 15000;
}  // namespace

CAudioConnection::CAudioConnection(int channel, std::string_view user_id, std::string_view password,
                                   SoundSink sink)
    : handler_(MakeCredentialBlock(user_id, password), channel), sink_(std::move(sink)) {}

CAudioConnection::~CAudioConnection() { Close(); }

void CAudioConnection::SignalLocked() {
  signalled_ = true;
  reply_event_.notify_all();
}

void CAudioConnection::SetState(int32_t state) {
  std::lock_guard lock(lock_);
  handler_.set_state(state);
  if (state == kStateLoggedIn || state == kStateDisconnected) SignalLocked();
}

int32_t CAudioConnection::GetState() {
  std::lock_guard lock(lock_);
  return handler_.state();
}

void CAudioConnection::Wake() {
  std::lock_guard lock(lock_);
  SignalLocked();
}

void CAudioConnection::ResetLogin() {
  std::lock_guard lock(lock_);
  handler_.Reset();
  signalled_ = false;
}

CAudioConnection::Wait CAudioConnection::WaitReply(std::chrono::milliseconds timeout) {
  std::unique_lock lock(lock_);
  const bool signalled = reply_event_.wait_for(lock, timeout, [this] { return signalled_; });
  signalled_ = false;
  return signalled ? Wait::kSignalled : Wait::kTimedOut;
}

void CAudioConnection::OnReceive(std::span<const uint8_t> chunk) {
  std::lock_guard lock(lock_);
  switch (handler_.Feed(chunk)) {
    case AudioReplyHandler::Action::kNone:
      return;
    case AudioReplyHandler::Action::kQueue:
      if (sink_) sink_(chunk);
      return;
    case AudioReplyHandler::Action::kSendAnswer:
      Send(handler_.answer(), kLoginAnswerTimeoutMs);
      return;
    case AudioReplyHandler::Action::kBusy:
    case AudioReplyHandler::Action::kLoggedIn:
    case AudioReplyHandler::Action::kRefused:
    case AudioReplyHandler::Action::kFailed:
      SignalLocked();
      return;
  }
}

}  // namespace kavrin
