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
  // The DVR hangs up once it has refused a login or said it is busy: the owner, woken by that
  // verdict, must read the verdict and not the close that followed it (read as a lost
  // connection, a refused login was tried again and again with the same password).
  const int32_t now = StateLocked();
  if (state == kStateDisconnected &&
      (now == kStateRefused || now == kStateLoginFailed || now == kStateBusy)) {
    SignalLocked();
    return;
  }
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
