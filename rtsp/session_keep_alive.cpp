#include "rtsp/session_keep_alive.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "rtsp/rtsp_client.h"
#include "rtsp/usage_environment.h"

namespace {

// RFC 2326, 12.37: the timeout a server applies when its Session header states none.
constexpr int64_t kDefaultTimeoutMicroseconds = 60'000'000;
constexpr int64_t kMinPeriodMicroseconds = 500'000;
// A keep-alive that comes due inside another request tries again this much later.
constexpr int64_t kBusyRetryMicroseconds = 100'000;
// RFC 2326, 11.3.5: the server does not know the session (any more).
constexpr unsigned kSessionNotFound = 454;

// True when a Public header's comma-separated methods name GET_PARAMETER.
bool ListsGetParameter(std::string_view methods) {
  while (!methods.empty()) {
    const size_t comma = methods.find(',');
    std::string_view method = methods.substr(0, comma);
    while (!method.empty() && std::isspace(static_cast<unsigned char>(method.front()))) {
      method.remove_prefix(1);
    }
    while (!method.empty() && std::isspace(static_cast<unsigned char>(method.back()))) {
      method.remove_suffix(1);
    }
    if (method == "GET_PARAMETER") return true;
    if (comma == std::string_view::npos) break;
    methods.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

int64_t KeepAlivePeriodMicroseconds(unsigned timeout_seconds) {
  const int64_t timeout =
      timeout_seconds == 0 ? kDefaultTimeoutMicroseconds : int64_t{timeout_seconds} * 1'000'000;
  return std::max(timeout / 2, kMinPeriodMicroseconds);
}

SessionKeepAlive::SessionKeepAlive(RTSPClient& client, std::string url)
    : client_(client), url_(std::move(url)) {}

SessionKeepAlive::~SessionKeepAlive() { Stop(); }

void SessionKeepAlive::SetSessionLostHandler(SessionLostHandler handler, void* data) {
  lostHandler_ = handler;
  lostData_ = data;
}

void SessionKeepAlive::Start() {
  if (sessionLost_) return;
  stopped_ = false;
  Schedule(KeepAlivePeriodMicroseconds(client_.sessionTimeoutSeconds()));
}

void SessionKeepAlive::Stop() {
  stopped_ = true;
  client_.envir().taskScheduler().unscheduleDelayedTask(task_);
}

void SessionKeepAlive::Schedule(int64_t microseconds) {
  TaskScheduler& scheduler = client_.envir().taskScheduler();
  scheduler.unscheduleDelayedTask(task_);
  task_ = scheduler.scheduleDelayedTask(microseconds, &SessionKeepAlive::Fire, this);
}

void SessionKeepAlive::Fire(void* data) {
  auto* self = static_cast<SessionKeepAlive*>(data);
  self->task_ = nullptr;
  if (self->client_.requestInProgress()) {
    self->Schedule(kBusyRetryMicroseconds);
    return;
  }
  self->Round();
  // The requests ran the event loop; a Stop() meanwhile ends the schedule.
  if (self->stopped_ || self->sessionLost_) return;
  self->Schedule(KeepAlivePeriodMicroseconds(self->client_.sessionTimeoutSeconds()));
}

void SessionKeepAlive::Round() {
  if (method_ == Method::kGetParameter) {
    if (SendGetParameter() != Outcome::kRefused) return;
    // The server no longer takes GET_PARAMETER: this round's sign of life is OPTIONS.
    method_ = Method::kOptions;
    if (stopped_) return;
  }
  if (method_ == Method::kOptions) {
    (void)SendOptions(nullptr);
    return;
  }
  // NOTE: OPTIONS first, then GET_PARAMETER in the same round when offered: whichever of the
  // two the server counts, the session is renewed from the first round on.
  bool lists_get_parameter = false;
  if (SendOptions(&lists_get_parameter) != Outcome::kRenewed || stopped_) return;
  if (!lists_get_parameter) {
    method_ = Method::kOptions;
    return;
  }
  switch (SendGetParameter()) {
    case Outcome::kRenewed:
      method_ = Method::kGetParameter;
      break;
    case Outcome::kRefused:
      method_ = Method::kOptions;
      break;
    case Outcome::kSessionGone:
    case Outcome::kNoReply:
      break;
  }
}

SessionKeepAlive::Outcome SessionKeepAlive::SendOptions(bool* lists_get_parameter) {
  ++optionsSent_;
  char* methods = client_.sendOptionsCmd(url_.c_str());
  const bool answered = methods != nullptr;
  if (answered && lists_get_parameter != nullptr) {
    *lists_get_parameter = ListsGetParameter(methods);
  }
  delete[] methods;
  return OutcomeOfLastRequest(answered);
}

SessionKeepAlive::Outcome SessionKeepAlive::SendGetParameter() {
  ++getParameterSent_;
  return OutcomeOfLastRequest(client_.sendGetParameterCmd(url_.c_str()));
}

SessionKeepAlive::Outcome SessionKeepAlive::OutcomeOfLastRequest(bool succeeded) {
  const unsigned status = client_.lastStatusCode();
  if (status == kSessionNotFound) {
    if (!sessionLost_) {
      sessionLost_ = true;
      Stop();
      if (lostHandler_ != nullptr) lostHandler_(lostData_);
    }
    return Outcome::kSessionGone;
  }
  if (succeeded) return Outcome::kRenewed;
  return status == 0 ? Outcome::kNoReply : Outcome::kRefused;
}
