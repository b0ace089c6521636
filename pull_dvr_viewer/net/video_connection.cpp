#include "pull_dvr_viewer/net/video_connection.h"

#include <cstdio>

namespace kavrin {

namespace {
constexpr int kLoginAnswerTimeoutMs = 15000;
}  // namespace

CVideoConnection::CVideoConnection(int channel, std::string_view user_id, std::string_view password)
    : channel_(channel), login_(MakeCredentialBlock(user_id, password)) {}

CVideoConnection::~CVideoConnection() { Close(); }

void CVideoConnection::SignalLocked() {
  signalled_ = true;
  reply_event_.notify_all();
}

void CVideoConnection::SetStateLocked(int32_t state) {
  state_ = state;
  if (state == kStateLoggedIn || state == kStateDisconnected) SignalLocked();
}

void CVideoConnection::SetState(int32_t state) {
  std::lock_guard lock(lock_);
  SetStateLocked(state);
}

int32_t CVideoConnection::GetState() {
  std::lock_guard lock(lock_);
  return state_;
}

void CVideoConnection::Wake() {
  std::lock_guard lock(lock_);
  SignalLocked();
}

void CVideoConnection::ResetLogin() {
  std::lock_guard lock(lock_);
  login_.Reset();
  reply_.BeginRequest();
  signalled_ = false;
}

void CVideoConnection::BeginRequest() {
  std::lock_guard lock(lock_);
  reply_.BeginRequest();
}

CVideoConnection::Wait CVideoConnection::WaitReply(std::chrono::milliseconds timeout) {
  std::unique_lock lock(lock_);
  const bool signalled = reply_event_.wait_for(lock, timeout, [this] { return signalled_; });
  signalled_ = false;
  return signalled ? Wait::kSignalled : Wait::kTimedOut;
}

void CVideoConnection::WithPicture(const std::function<void(std::span<const uint8_t>)>& use) {
  std::lock_guard lock(lock_);
  use(reply_.picture());
}

void CVideoConnection::OnReceive(std::span<const uint8_t> chunk) {
  std::lock_guard lock(lock_);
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
      std::fprintf(stderr, "Kavrin: a picture reply announced more than %u bytes\n",
                   kMaxPictureBytes);
      SetStateLocked(kStateDisconnected);
      return;
  }
}

}  // namespace kavrin
