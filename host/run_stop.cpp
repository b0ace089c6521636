#include "host/run_stop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>

namespace host {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The first reason wins: a second signal during the orderly end changes nothing.
std::atomic<int> g_reason{0};

struct Watch {
  int signal_fd = -1;
  int stop_pipe[2] = {-1, -1};
  std::function<void()> wake;
  std::thread thread;
};
Watch* g_watch = nullptr;  // made and ended on the main thread; the watch thread only reads it

void Request(int reason, const std::function<void()>& wake) {
  int none = 0;
  if (g_reason.compare_exchange_strong(none, reason) && wake) wake();
}

bool WatchesOutput() {
  struct stat info {};
  return fstat(STDOUT_FILENO, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

void WatchLoop(Watch& watch) {
  bool watch_output = WatchesOutput();
  for (;;) {
    // With no events asked, poll reports only a pipe's or a socket's error or hang-up: the
    // reader is gone.
    struct pollfd watched[3] = {{watch.stop_pipe[0], POLLIN, 0},
                                {watch.signal_fd, POLLIN, 0},
                                {watch_output ? STDOUT_FILENO : -1, 0, 0}};
    if (poll(watched, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[0].revents != 0) return;
    if ((watched[1].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (read(watch.signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        Request(static_cast<int>(info.ssi_signo), watch.wake);
      }
    }
    if (watched[2].revents != 0) {
      // Reported until the end of the run: asked once.
      watch_output = false;
      Request(kOutputClosed, watch.wake);
    }
  }
}

}  // namespace

bool StartRunStopWatch(std::function<void()> wake, std::string* error) {
  if (g_watch != nullptr) return true;
  signal(SIGPIPE, SIG_IGN);
  sigset_t ending;
  sigemptyset(&ending);
  for (int number : kEndingSignals) sigaddset(&ending, number);
  if (pthread_sigmask(SIG_BLOCK, &ending, nullptr) != 0) {
    *error = "cannot block the ending signals";
    return false;
  }
  auto watch = std::make_unique<Watch>();
  watch->wake = std::move(wake);
  watch->signal_fd = signalfd(-1, &ending, SFD_CLOEXEC);
  if (watch->signal_fd < 0 || pipe2(watch->stop_pipe, O_CLOEXEC) != 0) {
    *error = std::string("cannot watch for signals: ") + std::strerror(errno);
    if (watch->signal_fd >= 0) close(watch->signal_fd);
    return false;
  }
  g_watch = watch.release();
  g_watch->thread = std::thread([] { WatchLoop(*g_watch); });
  return true;
}

void StopRunStopWatch() {
  if (g_watch == nullptr) return;
  const char stop = 1;
  (void)!write(g_watch->stop_pipe[1], &stop, 1);
  g_watch->thread.join();
  close(g_watch->signal_fd);
  close(g_watch->stop_pipe[0]);
  close(g_watch->stop_pipe[1]);
  delete g_watch;
  g_watch = nullptr;
}

int RunStopReason() { return g_reason.load(); }

bool RunStopRequested() {
  if (g_reason.load() != 0) return true;
  // A write that failed: a regular file on a full disk, a terminal gone, or a pipe whose reader
  // left before the watch saw it.
  if (g_watch != nullptr && std::cout.fail()) Request(kOutputClosed, nullptr);
  return g_reason.load() != 0;
}

int RunStopExitStatus(int reason) { return reason > 0 ? 128 + reason : 1; }

std::string RunStopText(int reason) {
  if (reason == kOutputClosed)
    return "controlhost: the output can no longer be written; the run ends";
  const char* name = sigabbrev_np(reason);
  return std::string("controlhost: SIG") + (name != nullptr ? name : "?") +
         " received; the run ends";
}

}  // namespace host
