#pragma once
// Runs the test camera (testbed/rtsp_server.py, a real RTSP server) or the silent listener as
// a child process for one test, and reads the camera's request log. Every wait is bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/child_process.h"

namespace lumivo_test {

// One request as the camera logged it.
struct LoggedRequest {
  std::string method;
  std::string url;
  std::string transport;  // empty when the request had no Transport header
  bool tunnel = false;
  bool authorized = false;  // an Authorization header was sent
};

class TestProcess {
 public:
  TestProcess() = default;
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;
  ~TestProcess() { Stop(); }

  // Starts `argv` and waits up to `limit` for a line beginning with "READY "; returns the
  // rest of that line, or "" when the process did not get ready.
  std::string Start(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    // Everything the child needs is made before fork: it only calls async-signal-safe code.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return "";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipe_fds[1], STDOUT_FILENO);
      execv(args[0], args.data());
      _exit(127);
    }
    close(pipe_fds[1]);
    output_ = pipe_fds[0];
    if (pid_ < 0) return "";
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      struct pollfd pfd = {output_, POLLIN, 0};
      if (poll(&pfd, 1, 100) <= 0) continue;
      char c = 0;
      if (read(output_, &c, 1) != 1) return "";
      if (c != '\n') {
        line += c;
        continue;
      }
      if (line.rfind("READY ", 0) == 0) return line.substr(6);
      line.clear();
    }
    return "";
  }

  void Stop() {
    StopChildProcess(pid_);
    pid_ = -1;
    if (output_ >= 0) close(output_);
    output_ = -1;
  }

  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int output_ = -1;
};

// The test camera with a request log of its own. Its clips are kept in the build tree and
// shared by every test (they are made once, written under a temporary name and renamed), so a
// first DESCRIBE does not wait for ffmpeg on a busy machine.
class TestCamera {
 public:
  // `extra` adds options such as "--user", "u", "--password", "p" or "--stall-after", "1".
  explicit TestCamera(const std::vector<std::string>& extra = {}) {
    char pattern[] = "/tmp/lumivo-camera-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    log_ = folder_ + "/requests.log";
    clips_ = std::string(PROJECT_BINARY_DIR) + "/test-clips/session";
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     std::string(PROJECT_SOURCE_DIR) + "/testbed/rtsp_server.py",
                                     "--port",
                                     "0",
                                     "--clip-dir",
                                     clips_,
                                     "--clip-seconds",
                                     "4",
                                     "--log",
                                     log_};
    argv.insert(argv.end(), extra.begin(), extra.end());
    base_url_ = process_.Start(argv, std::chrono::seconds(20));
    const size_t colon = base_url_.rfind(':');
    if (colon != std::string::npos) port_ = std::atoi(base_url_.c_str() + colon + 1);
  }
  ~TestCamera() {
    process_.Stop();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  bool ready() const { return port_ > 0; }
  // The folder the camera makes its clips in.
  const std::string& folder() const { return clips_; }
  // "rtsp://127.0.0.1:PORT"
  const std::string& baseUrl() const { return base_url_; }
  int port() const { return port_; }
  // Stalls every stream: no RTP or RTCP any more, requests still answered.
  void Stall() const { kill(process_.pid(), SIGUSR1); }

  std::vector<LoggedRequest> Requests() const {
    std::vector<LoggedRequest> requests;
    std::ifstream log(log_);
    std::string line;
    static const std::regex kMethod(R"re("method": "([A-Z_]+)")re");
    static const std::regex kUrl(R"re("url": "([^"]*)")re");
    static const std::regex kTransport(R"re("transport": "([^"]*)")re");
    std::smatch match;
    while (std::getline(log, line)) {
      LoggedRequest request;
      if (std::regex_search(line, match, kMethod)) request.method = match[1];
      if (std::regex_search(line, match, kUrl)) request.url = match[1];
      if (std::regex_search(line, match, kTransport)) request.transport = match[1];
      request.tunnel = line.find("\"tunnel\": true") != std::string::npos;
      request.authorized = line.find("\"auth\": null") == std::string::npos &&
                           line.find("\"auth\":") != std::string::npos;
      requests.push_back(request);
    }
    return requests;
  }

  int Count(const std::string& method) const {
    int count = 0;
    for (const LoggedRequest& request : Requests()) count += request.method == method;
    return count;
  }

  // Waits up to `limit` until the camera logged `count` requests of `method`.
  bool AwaitCount(const std::string& method, int count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Count(method) < count) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  TestProcess process_;
  std::string folder_;
  std::string clips_;
  std::string log_;
  std::string base_url_;
  int port_ = 0;
};

// A listener that accepts connections and never answers.
class SilentListener {
 public:
  SilentListener() {
    std::string ready = process_.Start(
        {"/usr/bin/python3", std::string(PROJECT_SOURCE_DIR) + "/testbed/silent_listener.py",
         "--port", "0"},
        std::chrono::seconds(10));
    const size_t colon = ready.rfind(':');
    if (colon != std::string::npos) port_ = std::atoi(ready.c_str() + colon + 1);
  }
  bool ready() const { return port_ > 0; }
  int port() const { return port_; }

 private:
  TestProcess process_;
  int port_ = 0;
};

}  // namespace lumivo_test
