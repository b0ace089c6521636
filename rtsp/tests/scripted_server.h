#pragma once

// A one-connection RTSP server on loopback for exchange tests: it reads each request and
// answers with the script's next reply, cut into random chunks (the seed is printed, so a
// failing order can be replayed). "{cseq}" in a reply becomes the request's CSeq.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "rtsp/tests/loopback_listener.h"

namespace rtsp_test {

class ScriptedServer {
 public:
  struct Step {
    std::string reply;   // sent after the request was read
    bool answer = true;  // false: read the request and stay silent
  };

  ScriptedServer(std::vector<Step> steps, uint32_t seed) : steps_(std::move(steps)), seed_(seed) {
    std::printf("ScriptedServer seed %u\n", seed);
    thread_ = std::thread([this] { Run(); });
  }

  ~ScriptedServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  uint16_t port() const { return listener_.port(); }
  std::string url(std::string const& path = "/stream") const {
    return "rtsp://127.0.0.1:" + std::to_string(listener_.port()) + path;
  }

  // The requests read so far (after Stop(), all of them).
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // When each of them was read whole, in the same order.
  std::vector<std::chrono::steady_clock::time_point> requestTimes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return request_times_;
  }

  // Ends the server once the script is done or the peer went; joins the thread.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Every wait of the server thread is bounded by this.
  static constexpr int kMaxWaitMs = 5000;

  bool WaitReadable(int fd) {
    for (int waited = 0; waited < kMaxWaitMs && !stop_; waited += 20) {
      struct pollfd pfd = {fd, POLLIN, 0};
      if (poll(&pfd, 1, 20) > 0) return true;
    }
    return false;
  }

  bool ReadRequest(int fd, std::string& pending, std::string& request) {
    while (true) {
      size_t end = pending.find("\r\n\r\n");
      if (end != std::string::npos) {
        request = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        return true;
      }
      if (!WaitReadable(fd)) return false;
      char buffer[4096];
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      pending.append(buffer, static_cast<size_t>(n));
    }
  }

  void SendInChunks(int fd, std::string const& bytes, std::mt19937& random) {
    size_t offset = 0;
    while (offset < bytes.size()) {
      size_t chunk = std::min<size_t>(bytes.size() - offset, 1 + random() % 40);
      if (send(fd, bytes.data() + offset, chunk, MSG_NOSIGNAL) <= 0) return;
      offset += chunk;
      if (random() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  }

  void Run() {
    if (!WaitReadable(listener_.fd())) return;
    int fd = accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::mt19937 random(seed_);
    std::string pending;
    for (Step const& step : steps_) {
      std::string request;
      if (!ReadRequest(fd, pending, request)) break;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        request_times_.push_back(std::chrono::steady_clock::now());
      }
      if (!step.answer) continue;
      std::string reply = step.reply;
      size_t cseqAt = request.find("CSeq: ");
      std::string cseq =
          cseqAt == std::string::npos
              ? "0"
              : request.substr(cseqAt + 6, request.find("\r\n", cseqAt) - cseqAt - 6);
      for (size_t at = reply.find("{cseq}"); at != std::string::npos; at = reply.find("{cseq}")) {
        reply.replace(at, 6, cseq);
      }
      SendInChunks(fd, reply, random);
    }
    // Keep reading (and recording) until told to stop or the peer closes.
    while (!stop_) {
      struct pollfd pfd = {fd, POLLIN, 0};
      if (poll(&pfd, 1, 20) <= 0) continue;
      std::string request;
      if (!ReadRequest(fd, pending, request)) break;
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      request_times_.push_back(std::chrono::steady_clock::now());
    }
    close(fd);
  }

  std::vector<Step> steps_;
  uint32_t seed_;
  LoopbackListener listener_{4};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;                                 // guarded by mutex_
  std::vector<std::chrono::steady_clock::time_point> request_times_;  // guarded by mutex_
  std::thread thread_;
};

// A seed from the clock, printed by the server; set RTSP_TEST_SEED to replay one.
inline uint32_t TestSeed() {
  if (char const* fixed = std::getenv("RTSP_TEST_SEED"))
    return static_cast<uint32_t>(std::strtoul(fixed, nullptr, 10));
  return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace rtsp_test
