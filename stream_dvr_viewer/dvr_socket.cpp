#include "stream_dvr_viewer/dvr_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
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

namespace {

// Process-wide, because the flags the sleepers watch belong to several objects of every control
// in the process; a wake-up is rare (a thread being stopped) and each sleeper looks only at its
// own flag.
struct Sleepers {
  std::mutex mutex;
  std::condition_variable woken;
};

// The module's own: every thread that sleeps here is joined before its control is destroyed,
// so it is freed with the module when the library unloads (one made with new would be lost at
// every unload).
Sleepers& TheSleepers() {
  static Sleepers sleepers;
  return sleepers;
}

}  // namespace

bool SleepWhile(std::chrono::milliseconds duration, const std::atomic<bool>& keep_going) {
  Sleepers& sleepers = TheSleepers();
  std::unique_lock lock(sleepers.mutex);
  return !sleepers.woken.wait_for(lock, duration, [&] { return !keep_going.load(); });
}

void WakeSleepers() {
  Sleepers& sleepers = TheSleepers();
  // Taking the mutex orders this after any sleeper's look at its flag: a sleeper that saw the
  // flag still set is waiting by now and gets the notification.
  { std::lock_guard lock(sleepers.mutex); }
  sleepers.woken.notify_all();
}
