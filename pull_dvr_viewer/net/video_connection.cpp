#include "pull_dvr_viewer/net/video_connection.h"

namespace kavrin {

CVideoConnection::CVideoConnection(int channel, std::string_view user_id, std::string_view password)
    : channel_(channel), login_(MakeCredentialBlock(user_id, password)) {}

CVideoConnection::~CVideoConnection() { Close(); }

void CVideoConnection::ResetLoginLocked() {
  login_.Reset();
  reply_.BeginRequest();
  hung_up_ = false;
}

void CVideoConnection::BeginRequest() {
  std::lock_guard lock(lock_);
  reply_.BeginRequest();
}

void CVideoConnection::WithPicture(const std::function<void(std::span<const uint8_t>)>& use) {
  std::lock_guard lock(lock_);
  use(reply_.picture());
}

void CVideoConnection::OnReceive(std::span<const uint8_t> chunk) {
  std::lock_guard lock(lock_);
  // NOTE: nothing that follows a refused reply is read (its own rest, later replies): taken
  // for a login reply, it would make the connection a failed login, which ends the channel.
  if (hung_up_) return;
  if (state_ != kStateLoggedIn) {
    switch (login_.Feed(chunk)) {
      case LoginParser::Verdict::kNeedMore:
        return;
      case LoginParser::Verdict::kAccepted:
        SetStateLocked(kStateLoggedIn);
        return;
      case LoginParser::Verdict::kChallenge:
        Send(login_.answer(), kLoginAnswerTimeoutMs);
        state_ = kStateChallengeAnswered;
        return;
      case LoginParser::Verdict::kRefused:
        state_ = kStateRefused;
        SignalLocked();
        return;
      case LoginParser::Verdict::kFailed:
        state_ = kStateLoginFailed;
        SignalLocked();
        return;
    }
    return;
  }
  if (channel_ > 16) {
    if (FindCode(chunk, kCodeControlStatus)) SignalLocked();
    return;
  }
  switch (reply_.Feed(chunk)) {
    case ReplyAssembler::Event::kNone:
      return;
    case ReplyAssembler::Event::kPicture:
    case ReplyAssembler::Event::kNoPicture:
      SignalLocked();
      return;
    case ReplyAssembler::Event::kTooLarge:
      diagnostics_.Report("Kavrin picture replies announced too long",
                          "Kavrin: a picture reply announced more than %u bytes", kMaxPictureBytes);
      // The connection is lost from here on: the owner is woken to connect again, and the DVR
      // is hung up on, as it would be by a close.
      hung_up_ = true;
      SetStateLocked(kStateDisconnected);
      DropConnection();
      return;
  }
}

}  // namespace kavrin
