/*
 * Counts library starts and cleanups under one process-wide lock and settles which version a
 * caller gets. WinsockModuleStart sits on top and holds at most one counted start at a time. The
 * test calls change the same guarded state, so they steer later starts made by either path.
 */
#include "platform/sockets/winsock.h"

#include <cstring>
#include <deque>
#include <mutex>

namespace {

constexpr WORD kHighestVersion = 0x0202;  // 2.2

// Process-wide, as the library's start count is in the system.
std::mutex g_mutex;
int g_starts = 0;                   // guarded by g_mutex
std::deque<WORD> g_failing_starts;  // guarded by g_mutex; the versions they report
WORD g_highest = kHighestVersion;   // guarded by g_mutex
thread_local int t_last_error = 0;

// Versions compare by major (low byte), then minor (high byte).
int VersionOrder(WORD version) { return (version & 0xFF) * 256 + (version >> 8); }

}  // namespace

int WSAStartup(WORD version_requested, LPWSADATA data) {
  if (data == nullptr) return WSAEFAULT;
  std::memset(data, 0, sizeof(*data));
  std::lock_guard lock(g_mutex);
  data->wHighVersion = g_highest;
  // A queued failure is used up by the first start with a non-null `data`, before its version is
  // looked at.
  if (!g_failing_starts.empty()) {
    data->wVersion = g_failing_starts.front();
    g_failing_starts.pop_front();
    return WSASYSNOTREADY;
  }
  if (VersionOrder(version_requested) < VersionOrder(0x0001)) {
    data->wVersion = g_highest;
    return WSAVERNOTSUPPORTED;
  }
  // Capped, not refused: with 2.2 as the highest, 3.0 (0x0003) orders as 768 against 514 and gets
  // 0x0202, while 1.1 (0x0101) orders as 257 and is kept.
  data->wVersion =
      VersionOrder(version_requested) > VersionOrder(g_highest) ? g_highest : version_requested;
  std::strcpy(data->szDescription, "Sockets 2.2");
  std::strcpy(data->szSystemStatus, "Running");
  ++g_starts;
  return 0;
}

int WSACleanup() {
  std::lock_guard lock(g_mutex);
  if (g_starts == 0) {
    t_last_error = WSANOTINITIALISED;
    return SOCKET_ERROR;
  }
  --g_starts;
  return 0;
}

// Only WSACleanup records an error here; WSAStartup hands its code straight back.
int WSAGetLastError() { return t_last_error; }

namespace platform {

int WinsockModuleStart::Start(WORD version, WORD* reported) {
  // Held across WSAStartup, so two threads cannot both find started_ false and count two starts.
  std::lock_guard hold(lock_);
  if (started_) return 0;
  WSADATA data;
  const int result = WSAStartup(version, &data);
  if (result == 0) {
    started_ = true;
  } else if (reported != nullptr) {
    *reported = data.wVersion;
  }
  return result;
}

void WinsockModuleStart::End() {
  std::lock_guard hold(lock_);
  if (started_) WSACleanup();
  started_ = false;
}

int WinsockStartCount() {
  std::lock_guard lock(g_mutex);
  return g_starts;
}

void WinsockTestFailNextStartup(WORD reported_version) {
  std::lock_guard lock(g_mutex);
  g_failing_starts.push_back(reported_version);
}

void WinsockTestSetHighestVersion(WORD highest) {
  std::lock_guard lock(g_mutex);
  g_highest = highest == 0 ? kHighestVersion : highest;
}

}  // namespace platform
