#pragma once
// Test helpers: a child process whose standard output lines are collected on a thread and
// whose standard input takes lines, and the built container run that way with a script fed
// one line at a time, so a test waits on the container's answers (a picture count, an event)
// instead of fixed sleeps. Every wait is bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/child_process.h"
#include "platform/tests/time_scale.h"

namespace host_test {

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A child process whose standard output lines are collected on a thread and whose standard
// input takes lines.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    Kill();
    if (reader_.joinable()) reader_.join();
    for (int fd : stop_reading_) {
      if (fd >= 0) close(fd);
    }
  }

  bool Start(const std::vector<std::string>& argv, const std::string& error_file) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int out[2];
    int in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(stop_reading_, O_CLOEXEC) != 0) stop_reading_[0] = stop_reading_[1] = -1;
    const int errors = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(in[0], STDIN_FILENO);
      if (errors >= 0) dup2(errors, STDERR_FILENO);
      execv(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    if (errors >= 0) close(errors);
    input_ = in[1];
    if (pid_ < 0) {
      close(out[0]);
      return false;
    }
    reader_ = std::thread([this, fd = out[0]] { Read(fd); });
    return true;
  }

  void Send(const std::string& line) { Write(line + "\n"); }
  // Writes `bytes` as they are: a part of a line, or several lines at once.
  void Write(const std::string& bytes) {
    if (input_ >= 0 && write(input_, bytes.data(), bytes.size()) < 0) CloseInput();
  }
  void CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  // Closes this end of the child's standard output, as a reader that goes away does: the
  // child's next write to it fails, and a poll on its end reports the hang-up at once. The
  // lines read so far stay.
  void CloseOutput() {
    const char stop = 1;
    if (stop_reading_[1] >= 0) (void)!write(stop_reading_[1], &stop, 1);
    if (reader_.joinable()) reader_.join();
  }
  // Sends signal `number` to the child.
  void Signal(int number) {
    if (pid_ > 0) kill(pid_, number);
  }

  // Waits up to `limit` for a line at index `from` or later that `matches`; its index, or -1.
  int WaitLine(size_t from, const std::function<bool(const std::string&)>& matches,
               std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (size_t i = from;; ++i) {
      while (i >= lines_.size()) {
        if (ended_ || changed_.wait_until(lock, deadline) == std::cv_status::timeout) return -1;
      }
      if (matches(lines_[i])) return static_cast<int>(i);
    }
  }
  size_t LineCount() {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }
  std::string Line(size_t index) {
    std::lock_guard lock(mutex_);
    return index < lines_.size() ? lines_[index] : "";
  }
  std::string Output() {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const std::string& line : lines_) text += line + "\n";
    return text;
  }

  // Waits up to `limit` for the process to end; its exit status, or -1 (then it is killed).
  int Wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Kill();
    return -1;
  }

  void Kill() {
    CloseInput();
    StopChildProcess(pid_);
    pid_ = -1;
  }

 private:
  void Read(int fd) {
    std::string line;
    char buffer[4096];
    for (;;) {
      // NOTE: the reader waits in poll, not in read: a pipe's end closed by another thread
      // stays open while a read on it waits, so the child would see no hang-up.
      struct pollfd watched[2] = {{fd, POLLIN, 0}, {stop_reading_[0], POLLIN, 0}};
      if (poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (watched[1].revents != 0) break;
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      std::lock_guard lock(mutex_);
      for (ssize_t i = 0; i < got; ++i) {
        if (buffer[i] != '\n') {
          line += buffer[i];
          continue;
        }
        lines_.push_back(line);
        line.clear();
      }
      changed_.notify_all();
    }
    close(fd);
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int stop_reading_[2] = {-1, -1};  // a byte written ends the reader (CloseOutput)
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};

// The built container (`controlhost ARGUMENTS --headless --script -`, with `folder` as its
// registry and home) driven one script line at a time. `environment` adds VAR=VALUE words
// (DISPLAY=:N for a run on a screen).
class ScriptedContainer {
 public:
  ScriptedContainer(const std::string& folder, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment = {})
      : folder_(folder) {
    std::vector<std::string> argv = {"/usr/bin/env", "PLATFORM_REGISTRY_DIR=" + folder,
                                     "HOME=" + folder};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(std::string(PROJECT_BINARY_DIR) + "/bin/controlhost");
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    started_ = child_.Start(argv, folder + "/container-err.txt");
  }
  bool started() const { return started_; }
  Child& child() { return child_; }

  void Send(const std::string& line) { child_.Send(line); }

  // Sends `line` and waits for its answer: the next line that is not an event and carries the
  // line's command ("wait 100" is answered by {"wait":100}, "cam1: get X" by
  // {"control":"cam1","get":"X",...}); "" after `limit`.
  std::string Ask(const std::string& line,
                  std::chrono::milliseconds limit = Scaled(std::chrono::seconds(20))) {
    std::string command = line;
    const size_t colon = command.find(": ");
    if (colon != std::string::npos && command.find(' ') > colon) command.erase(0, colon + 2);
    command = "\"" + command.substr(0, command.find(' ')) + "\":";
    const size_t from = child_.LineCount();
    child_.Send(line);
    const int at = child_.WaitLine(
        from,
        [&](const std::string& answer) {
          return !Contains(answer, "\"event\":") && Contains(answer, command);
        },
        limit);
    return at < 0 ? "" : child_.Line(at);
  }

  // How many pictures `control` drew so far ("" for the only control of a `run`); -1 when the
  // container did not answer.
  long Pictures(const std::string& control = "") {
    const std::string prefix =
        control.empty() ? "{\"pictures\":" : "{\"control\":\"" + control + "\",\"pictures\":";
    const size_t from = child_.LineCount();
    child_.Send(control.empty() ? "pictures" : control + ": pictures");
    const int at = child_.WaitLine(
        from, [&](const std::string& line) { return line.rfind(prefix, 0) == 0; },
        Scaled(std::chrono::seconds(20)));
    return at < 0 ? -1 : std::atol(child_.Line(at).c_str() + prefix.size());
  }

  // Lets the container run until every control of `controls` drew `more` pictures beyond
  // `since` (its count then); false when one did not within `limit`.
  bool AwaitPictures(const std::vector<std::string>& controls, std::vector<long>* since, long more,
                     std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (size_t i = 0; i < controls.size(); ++i) {
      for (;;) {
        const long now = Pictures(controls[i]);
        if (now < 0) return false;
        if (now >= (*since)[i] + more) {
          (*since)[i] = now;
          break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        Ask("wait 100");
      }
    }
    return true;
  }

  // How many output lines so far contain `part`.
  int Count(const std::string& part) {
    int count = 0;
    for (size_t i = 0, n = child_.LineCount(); i < n; ++i) count += Contains(child_.Line(i), part);
    return count;
  }

  std::string Errors() const {
    std::ifstream file(folder_ + "/container-err.txt");
    return std::string((std::istreambuf_iterator<char>(file)), {});
  }

 private:
  std::string folder_;
  Child child_;
  bool started_ = false;
};

}  // namespace host_test
