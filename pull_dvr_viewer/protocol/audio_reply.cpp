#include "pull_dvr_viewer/protocol/audio_reply.h"

namespace kavrin {

namespace {
// The busy code arrives alone; a longer chunk is sound or a login reply.
constexpr size_t kBusyChunkBelow = 6;
// Camera channels carry sound; a higher number logs in but plays nothing.
constexpr int kLastSoundChannel = 16;
}  // namespace

AudioReplyHandler::Action AudioReplyHandler::Feed(std::span<const uint8_t> chunk) {
  if (chunk.empty()) return Action::kNone;
  if (chunk.size() < kBusyChunkBelow && FindCode(chunk, kCodeAudioBusy)) {
    state_ = kStateBusy;
    return Action::kBusy;
  }
  if (state_ == kStateLoggedIn) {
    return channel_ <= kLastSoundChannel ? Action::kQueue : Action::kNone;
  }
  if (state_ == kStateBusy) return Action::kNone;
  switch (login_.Feed(chunk)) {
    case LoginParser::Verdict::kNeedMore:
      return Action::kNone;
    case LoginParser::Verdict::kAccepted:
      state_ = kStateLoggedIn;
      return Action::kLoggedIn;
    case LoginParser::Verdict::kChallenge:
      state_ = kStateChallengeAnswered;
      return Action::kSendAnswer;
    case LoginParser::Verdict::kRefused:
      state_ = kStateRefused;
      return Action::kRefused;
    case LoginParser::Verdict::kFailed:
      state_ = kStateLoginFailed;
      return Action::kFailed;
  }
  return Action::kNone;
}

}  // namespace kavrin
