/*
 * Sockets here are non-blocking and wait in poll, so that a deadline or Abort can end a connect or
 * a send. Connect publishes the descriptor in socket_, and StartReceiveThread then starts the loop
 * that feeds OnReceive. Ending is split in two: a shutdown wakes whoever is waiting while the
 * number stays valid, and Close releases the number after the join. Abort stays in force until
 * ClearAbort, which has to come before the next Connect.
 */
#include "pull_dvr_viewer/net/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace kavrin {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  // Cut to whole milliseconds, so 0.7 ms left counts as 0, which callers take as expired. A passed
  // deadline also gives 0, because poll would read a negative time as no limit.
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// When eventfd fails this stays -1; the polls then leave it out and notice an abort through
// aborted_ between their rounds of at most 100 ms.
CTcpSocket::CTcpSocket() : wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CTcpSocket::~CTcpSocket() {
  Close();
  if (wake_fd_ >= 0) close(wake_fd_);
}

uint16_t CTcpSocket::ResolvePort(std::string_view text) {
  if (text.empty()) return 0;
  if (text[0] >= '0' && text[0] <= '9') {
    uint32_t value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') break;
      value = value * 10 + static_cast<uint32_t>(c - '0');
      // Tested after each digit, so the value never exceeds 655359 and cannot overflow. "70000" is
      // refused at its fifth digit, while "80x" gives 80.
      if (value > 65535) return 0;  // NOTE: a port out of range is refused, not wrapped
    }
    return static_cast<uint16_t>(value);
  }
  const std::string name(text);
  servent entry{};
  servent* found = nullptr;
  char scratch[1024];
  if (getservbyname_r(name.c_str(), nullptr, &entry, scratch, sizeof scratch, &found) != 0 ||
      found == nullptr) {
    return 0;
  }
  // The services database holds the port in network order; both paths return host order, which
  // Connect converts with htons.
  return ntohs(static_cast<uint16_t>(found->s_port));
}

uint32_t CTcpSocket::ResolveHost(std::string_view text) {
  const std::string name(text);
  if (name == "255.255.255.255") return INADDR_NONE;
  in_addr address{};
  if (inet_pton(AF_INET, name.c_str(), &address) == 1) return address.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &results) != 0 || results == nullptr) {
    return INADDR_NONE;
  }
  const uint32_t first = reinterpret_cast<sockaddr_in*>(results->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(results);
  return first;
}

bool CTcpSocket::Connect(std::string_view host, std::string_view port, int family, int type) {
  if (IsOpen() || aborted_.load()) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(ResolvePort(port));
  // NOTE: an empty host would mean 0.0.0.0, which Linux takes as this machine; it is
  // refused like an unresolvable one.
  address.sin_addr.s_addr = host.empty() ? INADDR_ANY : ResolveHost(host);
  if (address.sin_port == 0 || address.sin_addr.s_addr == INADDR_NONE ||
      address.sin_addr.s_addr == INADDR_ANY) {
    return false;
  }
  const int fd = socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return false;
  {
    std::lock_guard lock(descriptor_mutex_);
    // Checked under the mutex that Abort holds: an earlier Abort is seen here, and a later one
    // finds the descriptor in socket_ and shuts it down.
    if (aborted_.load()) {
      close(fd);
      return false;
    }
    socket_.store(fd);
  }
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (!connected && errno == EINPROGRESS) {
    // Bounded, and ended early by Abort (the wake descriptor).
    const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    while (!aborted_.load()) {
      pollfd waits[2] = {{fd, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
      // When only the wake descriptor is ready, no branch below applies and the loop condition
      // sees aborted_.
      const int ready = poll(waits, wake_fd_ >= 0 ? 2 : 1, std::min(RemainingMs(deadline), 100));
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0 && (waits[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
        int error = 0;
        socklen_t length = sizeof error;
        // Being writable only means that the attempt is over; SO_ERROR tells how, with 0 for
        // connected.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        connected = error == 0;
        break;
      }
      if (RemainingMs(deadline) == 0) break;
    }
  }
  if (!connected || aborted_.load()) {
    std::lock_guard lock(descriptor_mutex_);
    // Withdrawn before the close and under the mutex, so Abort cannot shut down a number already
    // reused elsewhere.
    socket_.store(-1);
    close(fd);
    return false;
  }
  return true;
}

void CTcpSocket::WakeWaiters() {
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    // The counter stays readable until ClearAbort drains it, so a poll that starts after the abort
    // returns at once too.
    [[maybe_unused]] ssize_t written = write(wake_fd_, &one, sizeof one);
  }
}

void CTcpSocket::Abort() {
  std::lock_guard lock(descriptor_mutex_);
  aborted_.store(true);
  closing_.store(true);
  if (const int fd = socket_.load(); fd >= 0) shutdown(fd, SHUT_RDWR);
  WakeWaiters();
}

void CTcpSocket::ClearAbort() {
  aborted_.store(false);
  if (wake_fd_ >= 0) {
    uint64_t drained = 0;
    // One read sets the counter back to zero however many aborts added to it, and returns at once
    // when there were none.
    [[maybe_unused]] ssize_t read_bytes = read(wake_fd_, &drained, sizeof drained);
  }
}

bool CTcpSocket::StartReceiveThread() {
  // Assigning to a std::thread that is still joinable would terminate the program, so Close must
  // have joined the previous one.
  if (HasThread() || !IsOpen()) return false;
  // A previous Close or Abort left this true, which would end the new loop before its first read.
  closing_.store(false);
  receive_thread_ = std::thread([this] { ReceiveLoop(); });
  return true;
}

void CTcpSocket::Disconnect() {
  std::lock_guard lock(descriptor_mutex_);
  const int fd = socket_.exchange(-1);
  if (fd >= 0) {
    shutdown(fd, SHUT_RDWR);
    close(fd);
  }
}

void CTcpSocket::DropConnection() {
  std::lock_guard lock(descriptor_mutex_);
  if (const int fd = socket_.load(); fd >= 0) shutdown(fd, SHUT_RDWR);
}

void CTcpSocket::Close() {
  {
    std::lock_guard lock(descriptor_mutex_);
    // Set before the shutdown, which makes Receive return -1: the loop must then find the flag
    // set, or it would report a lost connection.
    closing_.store(true);
    if (const int fd = socket_.load(); fd >= 0) shutdown(fd, SHUT_RDWR);
  }
  if (receive_thread_.joinable()) receive_thread_.join();
  Disconnect();
}

int CTcpSocket::Receive(std::span<uint8_t> buffer, int timeout_ms) {
  // A recv of zero bytes returns 0, which would be mistaken below for the peer's close.
  if (buffer.empty()) return 0;
  const int fd = socket_.load();
  if (fd < 0) return -1;
  pollfd wait{fd, POLLIN, 0};
  const int ready = poll(&wait, 1, timeout_ms);
  if (ready == 0) return 0;
  if (ready < 0) return errno == EINTR ? 0 : -1;
  const ssize_t received = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (received > 0) return static_cast<int>(received);
  if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  // A recv result of 0 is the peer's orderly close and becomes -1, since 0 already means that
  // nothing has arrived yet.
  return -1;
}

int CTcpSocket::Send(std::span<const uint8_t> data, int timeout_ms) {
  const int fd = socket_.load();
  if (fd < 0) return kNotOpen;
  const bool limited = timeout_ms >= 0;
  // One deadline covers the whole of the data, however many pieces it goes out in.
  const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeout_ms : 0);
  size_t sent = 0;
  while (sent < data.size()) {
    if (aborted_.load()) return kTimedOut;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE, which
    // by default ends the process.
    const ssize_t count =
        send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count > 0) {
      sent += static_cast<size_t>(count);
      continue;
    }
    if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return kFailed;
    // With 250 ms and a full send buffer the waits are about 100, 100 and 50 ms. A time-out of 0
    // still gets one attempt to write.
    const int wait_ms = limited ? std::min(RemainingMs(deadline), 100) : 100;
    if (limited && wait_ms == 0) return kTimedOut;
    pollfd waits[2] = {{fd, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(waits, wake_fd_ >= 0 ? 2 : 1, wait_ms) < 0 && errno != EINTR) return kFailed;
    if (waits[0].revents & (POLLERR | POLLHUP)) return kFailed;
  }
  return kSent;
}

void CTcpSocket::OnReceive(std::span<const uint8_t> /*chunk*/) {}

void CTcpSocket::SetState(int32_t /*state*/) {}

void CTcpSocket::ReceiveLoop() {
  // Reused for each chunk, so the span given to OnReceive holds its bytes only during that call.
  uint8_t buffer[kChunkBytes];
  while (!closing_.load()) {
    const int received = Receive(buffer, 100);
    if (received < 0) break;
    if (received > 0) OnReceive(std::span<const uint8_t>(buffer, static_cast<size_t>(received)));
  }
  // The peer closed the connection or it failed; the owner's own close reports nothing.
  if (!closing_.load()) SetState(3);
}

}  // namespace kavrin
