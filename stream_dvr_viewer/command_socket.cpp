/*
 * Keeps m_socket and m_connected in step: each path that replaces or drops the descriptor does so
 * under m_mutex. A failed send leaves m_socket at -1, and later sends then return at once until
 * Connect installs a new descriptor.
 */
#include "stream_dvr_viewer/command_socket.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "stream_dvr_viewer/dvr_socket.h"

namespace {
// How long one command may take to leave when the DVR stops reading.
constexpr std::chrono::milliseconds kSendLimit{500};
}  // namespace

CCommandSocket::~CCommandSocket() { Close(); }

int CCommandSocket::Connect(const char* address, int port, const std::atomic<bool>* keep_going) {
  {
    std::lock_guard lock(m_mutex);
    CloseSocket();
  }
  // The connect waits without the lock, so a command meanwhile finds no socket.
  const int fd = ConnectWithin(address, port, kConnectLimit, keep_going);
  std::lock_guard lock(m_mutex);
  CloseSocket();
  if (fd < 0) {
    m_connected = 0;
    return 0;
  }
  m_socket = fd;
  m_connected = 1;
  return 1;
}

void CCommandSocket::Close() {
  std::lock_guard lock(m_mutex);
  m_connected = 0;
  CloseSocket();
}

int CCommandSocket::Send(const uint8_t* data, size_t length) {
  std::lock_guard lock(m_mutex);
  if (m_socket < 0) return 1;
  // One deadline covers the whole command, so partial sends do not each start a fresh 500 ms.
  const auto deadline = std::chrono::steady_clock::now() + kSendLimit;
  size_t sent = 0;
  while (sent < length) {
    const ssize_t n = send(m_socket, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A full send buffer is waited out only for the time left; poll's result is ignored because
    // the next send shows whether there is room.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && left.count() > 0) {
      pollfd waiting{m_socket, POLLOUT, 0};
      poll(&waiting, 1, static_cast<int>(left.count()));
      continue;
    }
    // Part of the packet may already be out, so the stream is dropped rather than letting the next
    // command continue a torn one.
    m_connected = 0;
    CloseSocket();
    break;
  }
  return 1;
}

void CCommandSocket::CloseSocket() {
  CloseAbortively(m_socket);
  m_socket = -1;
}
