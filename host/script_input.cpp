/*
 * Supplies script lines from one of two sources: a stream read on the spot, or a descriptor that a
 * background thread drains into a queue. Open chooses by file type, and TryLine tells the two
 * apart by whether stream_ is set. The reader cuts the bytes into lines, queues them and the end
 * mark under lock_, then calls the wake-up. The destructor joins the reader before it closes the
 * descriptors the reader polls.
 */
#include "host/script_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace host {

ScriptInput::ScriptInput(std::istream& stream) : stream_(&stream) {}

ScriptInput::ScriptInput(int fd, bool owned, WakeUp wake)
    : fd_(fd), owns_fd_(owned), wake_(std::move(wake)) {
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    stop_pipe_[0] = stop_pipe_[1] = -1;
  }
  // Started last, because ReadLoop uses the descriptors and the stop pipe at once.
  reader_ = std::thread([this] { ReadLoop(); });
}

ScriptInput::~ScriptInput() {
  if (reader_.joinable()) {
    // The reader waits in poll on the script and this pipe; a byte ends it.
    const char stop = 1;
    if (stop_pipe_[1] >= 0) (void)!write(stop_pipe_[1], &stop, 1);
    reader_.join();
  }
  for (int fd : stop_pipe_) {
    if (fd >= 0) close(fd);
  }
  if (owns_fd_ && fd_ >= 0) close(fd_);
}

std::unique_ptr<ScriptInput> ScriptInput::Open(const std::string& path, WakeUp wake,
                                               std::string* error) {
  int fd = STDIN_FILENO;
  bool owned = false;
  if (path != "-") {
    // Without O_NONBLOCK, opening a FIFO waits for its writer, and nothing else could run.
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      *error = "cannot read script " + path + ": " + std::strerror(errno);
      return nullptr;
    }
    owned = true;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    *error = "cannot read script " + path + ": " + std::strerror(errno);
    if (owned) close(fd);
    return nullptr;
  }
  if (S_ISREG(info.st_mode)) {
    std::unique_ptr<ScriptInput> input;
    if (path == "-") {
      input.reset(new ScriptInput(std::cin));
    } else {
      // The descriptor only served to learn the file type; a regular file is opened again as a
      // stream.
      close(fd);
      auto file = std::make_unique<std::ifstream>(path);
      if (!*file) {
        *error = "cannot read script " + path;
        return nullptr;
      }
      input.reset(new ScriptInput(*file));
      input->owned_stream_ = std::move(file);
    }
    return input;
  }
  if (owned) {
    // The reader waits in poll; its reads then never block.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return std::unique_ptr<ScriptInput>(new ScriptInput(fd, owned, std::move(wake)));
}

ScriptInput::Next ScriptInput::TryLine(std::string* line) {
  if (stream_ != nullptr) return std::getline(*stream_, *line) ? Next::kLine : Next::kEnd;
  std::lock_guard hold(lock_);
  // Queued lines go out before the end is reported: input "a\nb" gives two lines and then kEnd,
  // even if the reader has already finished.
  if (!lines_.empty()) {
    *line = std::move(lines_.front());
    lines_.pop_front();
    return Next::kLine;
  }
  return ended_ ? Next::kEnd : Next::kNotYet;
}

void ScriptInput::ReadLoop() {
  // Holds an unfinished line between reads: "one\ntw" queues "one" and keeps "tw", and a following
  // "o\n" makes it "two".
  std::string partial;
  char buffer[65536];
  for (;;) {
    struct pollfd watched[2] = {{fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    // When the stop pipe is left out of the poll, its revents keeps the zero it was given above.
    const int ready = poll(watched, stop_pipe_[0] >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (watched[1].revents & POLLIN) != 0) return;
    if (watched[0].revents == 0) continue;
    // POLLHUP alone (a FIFO's writer gone) still reads what is left, then the end.
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    std::deque<std::string> complete;
    if (got > 0) {
      partial.append(buffer, static_cast<size_t>(got));
      size_t start = 0;
      for (size_t newline; (newline = partial.find('\n', start)) != std::string::npos;
           start = newline + 1) {
        complete.push_back(partial.substr(start, newline - start));
      }
      partial.erase(0, start);
    } else if (!partial.empty()) {
      complete.push_back(std::move(partial));
    }
    {
      // The lines and the end mark go in under one lock, so TryLine cannot see the end without the
      // last lines. A read error counts as the end.
      std::lock_guard hold(lock_);
      for (std::string& text : complete) lines_.push_back(std::move(text));
      if (got <= 0) ended_ = true;
    }
    // Called with the lock released, so the callback may itself take it. The strings were moved
    // out, but complete keeps its length and still tells whether lines came.
    if ((!complete.empty() || got <= 0) && wake_) wake_();
    if (got <= 0) return;
  }
}

}  // namespace host
