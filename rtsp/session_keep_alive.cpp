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

void SessionKeepAlive::Start() {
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
  if (self->getParameterListed_) {
    ++self->getParameterSent_;
    (void)self->client_.sendGetParameterCmd(self->url_.c_str());
  } else {
    ++self->optionsSent_;
    char* methods = self->client_.sendOptionsCmd(self->url_.c_str());
    if (methods != nullptr) self->getParameterListed_ = ListsGetParameter(methods);
    delete[] methods;
  }
  // The request ran the event loop; a Stop() meanwhile ends the schedule.
  if (self->stopped_) return;
  self->Schedule(KeepAlivePeriodMicroseconds(self->client_.sessionTimeoutSeconds()));
}
