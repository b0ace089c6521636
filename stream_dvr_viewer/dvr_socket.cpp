#include "stream_dvr_viewer/dvr_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace {
constexpr std::chrono::milliseconds kStep{20};
}  // namespace

int ConnectWithin(const char* address, int port, std::chrono::milliseconds limit,
                  const std::atomic<bool>* keep_going) {
  if (address == nullptr || port < 1 || port > 65535) return -1;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address, &peer.sin_addr) != 1) return -1;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) != 0 &&
      errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pollfd waiting{fd, POLLOUT, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(kStep.count()));
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) {
      close(fd);
      return -1;
    }
    if ((keep_going != nullptr && !keep_going->load()) ||
        std::chrono::steady_clock::now() >= deadline) {
      CloseAbortively(fd);
      return -1;
    }
  }
  int error = 0;
  socklen_t length = sizeof(error);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
    close(fd);
    return -1;
  }
  // Blocking from here: reads and writes wait with poll or are woken by shutdown.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void CloseAbortively(int socket) {
  if (socket < 0) return;
  linger option{1, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
  close(socket);
}

bool SleepWhile(std::chrono::milliseconds duration, const std::atomic<bool>& keep_going) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (keep_going.load()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(deadline - now, kStep));
  }
  return false;
}
