/*
 * Passes each chunk received from the audio port to the reply handler, whose action decides
 * whether it is ignored, played, answered or reported to the owner.
 */
#include "pull_dvr_viewer/net/audio_connection.h"

#include <utility>

namespace kavrin {

CAudioConnection::CAudioConnection(int channel, std::string_view user_id, std::string_view password,
                                   SoundSink sink)
    : handler_(MakeCredentialBlock(user_id, password), channel), sink_(std::move(sink)) {}

// Closed here, because handler_ and sink_, which OnReceive uses, are gone when the base destructor
// runs.
CAudioConnection::~CAudioConnection() { Close(); }

void CAudioConnection::OnReceive(std::span<const uint8_t> chunk) {
  std::lock_guard lock(lock_);
  switch (handler_.Feed(chunk)) {
    case AudioReplyHandler::Action::kNone:
      return;
    case AudioReplyHandler::Action::kQueue:
      // Without a sink the sound is dropped.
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
