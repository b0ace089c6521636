/*
 * Polls a DVR over one TCP connection and keeps the latest result in atomic flags that other
 * threads can read without a lock. Connect stores the address and opens the socket,
 * StartPollThread then runs PollLoop, and Close ends both. Each turn of the loop calls PollOnce,
 * which sends a request through SendWithRetry and judges what ReceiveUntil collected. The loop
 * reuses the stored address and port to reconnect, so Connect has to come before StartPollThread.
 */
#include "stream_dvr_viewer/status_socket.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "stream_dvr_viewer/dvr_packets.h"
#include "stream_dvr_viewer/dvr_socket.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kPollTimeout = 30000us;
constexpr auto kPollInterval = 100ms;
constexpr int kSendRetries = 10;
constexpr int kFailuresBeforeReconnect = 10;

// Rounds up, so 0.4 ms left waits 1 ms instead of spinning. A passed deadline gives 0, since a
// negative timeout would make poll wait without limit.
int RemainingMilliseconds(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

CStatusSocket::~CStatusSocket() { Close(); }

BOOL CStatusSocket::Connect(const char* address, int port, const std::atomic<bool>* keep_going) {
  // A refused address leaves the stored address and the open socket as they were; only the cleared
  // flag stops further sends.
  if (address == nullptr || std::strlen(address) >= sizeof(address_)) {
    connected_ = false;
    return FALSE;
  }
  std::memcpy(address_, address, std::strlen(address) + 1);
  port_ = port;
  CloseSocket();
  // Runs without the mutex, so that Close can take it while a connect is still waiting.
  const int fd = ConnectWithin(address_, port_, kConnectLimit, keep_going);
  if (fd < 0) {
    connected_ = false;
    return FALSE;
  }
  {
    std::lock_guard lock(socket_mutex_);
    socket_ = fd;
  }
  // Set only after the descriptor is stored, so a poll that sees the flag also finds the socket.
  connected_ = true;
  return TRUE;
}

BOOL CStatusSocket::StartPollThread() {
  if (thread_.joinable()) {
    if (run_) return TRUE;
    // A thread whose loop has ended stays joinable, and assigning to a joinable std::thread would
    // terminate the program.
    thread_.join();
  }
  run_ = true;
  polled_ = false;
  thread_ = std::thread([this] { PollLoop(); });
  return TRUE;
}

void CStatusSocket::Close() {
  connected_ = false;
  // Cleared before the wake, so that a woken wait finds the flag already false.
  run_ = false;
  WakeSleepers();
  {
    std::lock_guard lock(socket_mutex_);
    // Wakes a blocked read without a FIN: the close that follows resets the connection.
    if (socket_ >= 0) shutdown(socket_, SHUT_RD);
  }
  // The poll thread works on a copy of the descriptor, so the socket is closed only after the
  // join; otherwise the number could be reused under it.
  if (thread_.joinable()) thread_.join();
  connected_ = false;  // a reconnect of the ending poll thread may have set it again
  CloseSocket();
}

void CStatusSocket::CloseSocket() {
  std::lock_guard lock(socket_mutex_);
  CloseAbortively(socket_);
  socket_ = -1;
}

BOOL CStatusSocket::SendWithRetry(const uint8_t* data, size_t length,
                                  std::chrono::microseconds timeout) {
  if (!connected_) return FALSE;
  const int fd = socket_;
  // NOTE: no wait on a closed handle: the poll that follows a dropped connection fails at once.
  if (fd < 0) return FALSE;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::ceil<std::chrono::milliseconds>(timeout);
  pollfd waiting{fd, POLLOUT, 0};
  if (poll(&waiting, 1, RemainingMilliseconds(deadline)) <= 0) return FALSE;
  size_t sent = 0;
  for (int attempt = 0; attempt <= kSendRetries && sent < length; ++attempt) {
    // MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE that would
    // end the process.
    const ssize_t result = send(fd, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (result > 0) {
      sent += static_cast<size_t>(result);
      continue;
    }
    if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
    std::this_thread::sleep_for(5ms);
  }
  // NOTE: success only when every byte went out: a request that did not go cannot be answered.
  return sent == length ? TRUE : FALSE;
}

size_t CStatusSocket::ReceiveUntil(uint8_t* buffer, size_t size,
                                   std::chrono::microseconds timeout) {
  if (!connected_ || buffer == nullptr || size == 0) return 0;
  const int fd = socket_;
  if (fd < 0) return 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::ceil<std::chrono::milliseconds>(timeout);
  size_t received = 0;
  // NOTE: the reply is read until it is whole or the time is up, so that a reply split by TCP
  // is judged whole.
  while (received < size) {
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, RemainingMilliseconds(deadline));
    // A timeout is not an error here: the bytes that came so far are returned, and PollOnce judges
    // the short reply.
    if (ready <= 0) break;
    const ssize_t result = recv(fd, buffer + received, size - received, MSG_DONTWAIT);
    if (result <= 0) {
      if (result < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // A closed connection or hard error discards the bytes already read, so a partial reply from
      // a dead connection is not judged.
      return 0;
    }
    received += static_cast<size_t>(result);
  }
  return received;
}

BOOL CStatusSocket::PollOnce() {
  if (!connected_) return FALSE;
  const auto request = BuildStatusPollRequest();
  uint8_t reply[kStatusPollBytes] = {};
  if (!SendWithRetry(request.data(), request.size(), kPollTimeout)) return FALSE;
  const size_t received = ReceiveUntil(reply, sizeof(reply), kPollTimeout);
  if (received == 0) return FALSE;
  return IsStatusReplyAccepted(std::span<const uint8_t>(reply, received)) ? TRUE : FALSE;
}

void CStatusSocket::PollLoop() {
  int failures = 0;
  while (run_) {
    const bool ok = PollOnce() != FALSE;
    // Stored before polled_, so a reader that sees a finished poll also gets its result.
    failed_ = !ok;
    polled_ = true;
    if (!ok) {
      // The first failure drops the socket and sets the count to 1. Failures 2 to 11 raise it to
      // 11, with their polls failing at once for want of a socket, and failure 12 reconnects. A
      // failed reconnect also starts the count again at 0.
      if (failures == 0) {
        CloseSocket();
        failures = 1;
      } else if (failures > kFailuresBeforeReconnect) {
        Connect(address_, port_, &run_);
        failures = 0;
      } else {
        ++failures;
      }
    } else {
      failures = 0;
    }
    SleepWhile(kPollInterval, run_);
  }
}
