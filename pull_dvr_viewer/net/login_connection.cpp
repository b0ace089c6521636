#include "pull_dvr_viewer/net/login_connection.h"

namespace kavrin {

void CLoginConnection::SignalLocked() {
  signalled_ = true;
  reply_event_.notify_all();
}

void CLoginConnection::SetStateLocked(int32_t state) {
  StoreStateLocked(state);
  if (state == kStateLoggedIn || state == kStateDisconnected) SignalLocked();
}

void CLoginConnection::SetState(int32_t state) {
  std::lock_guard lock(lock_);
  SetStateLocked(state);
}

int32_t CLoginConnection::GetState() {
  std::lock_guard lock(lock_);
  return StateLocked();
}

void CLoginConnection::Wake() {
  std::lock_guard lock(lock_);
  SignalLocked();
}

void CLoginConnection::ResetLogin() {
  std::lock_guard lock(lock_);
  ResetLoginLocked();
  signalled_ = false;
}

CLoginConnection::Wait CLoginConnection::WaitReply(std::chrono::milliseconds timeout) {
  std::unique_lock lock(lock_);
  const bool signalled = reply_event_.wait_for(lock, timeout, [this] { return signalled_; });
  signalled_ = false;
  return signalled ? Wait::kSignalled : Wait::kTimedOut;
}

}  // namespace kavrin
