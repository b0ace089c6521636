#pragma once

// A hostile RTSP server on loopback: on every connection it reads the first request, answers
// it with a given reply ("{cseq}" becomes the request's CSeq), then sends RTSP requests of
// its own ("ANNOUNCE ... CSeq: N") as fast as the connection takes them, up to a budget of
// bytes, and never reads again. A client that answers each request and waits for each
// answer to go out is held for as long as the server likes, once the answers have filled
// the connection (on loopback the client's send buffer alone takes a few megabytes: about
// 50,000 answers).

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "rtsp/tests/loopback_listener.h"

namespace rtsp_test {

class FloodingServer {
 public:
  FloodingServer(std::string first_reply, size_t flood_bytes)
      : first_reply_(std::move(first_reply)), flood_bytes_(flood_bytes) {
    thread_ = std::thread([this] { Run(); });
  }
  ~FloodingServer() { Stop(); }
  FloodingServer(const FloodingServer&) = delete;
  FloodingServer& operator=(const FloodingServer&) = delete;

  uint16_t port() const { return listener_.port(); }
  std::string url(std::string const& path = "/live") const {
    return "rtsp://127.0.0.1:" + std::to_string(listener_.port()) + path;
  }
  // Requests sent so far, on all connections.
  size_t requestsSent() const { return requests_sent_.load(); }
  // True once a connection has had its whole budget.
  bool floodDone() const { return flood_done_.load(); }

  // Ends the server thread and closes every connection.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Every wait of the server thread is a slice of this, so Stop() is quick.
  static constexpr int kSliceMs = 20;
  static constexpr int kMaxRequestWaitMs = 5000;

  void Run() {
    std::vector<int> connections;
    while (!stop_) {
      struct pollfd pfd = {listener_.fd(), POLLIN, 0};
      if (poll(&pfd, 1, kSliceMs) <= 0) continue;
      int fd = accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      connections.push_back(fd);
      std::string cseq;
      if (ReadFirstRequest(fd, cseq) && SendAll(fd, WithCSeq(first_reply_, cseq))) Flood(fd);
    }
    for (int fd : connections) close(fd);
  }

  bool ReadFirstRequest(int fd, std::string& cseq) {
    std::string text;
    for (int waited = 0; waited < kMaxRequestWaitMs && !stop_; waited += kSliceMs) {
      struct pollfd pfd = {fd, POLLIN, 0};
      if (poll(&pfd, 1, kSliceMs) <= 0) continue;
      char buffer[4096];
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      text.append(buffer, static_cast<size_t>(n));
      if (text.find("\r\n\r\n") == std::string::npos) continue;
      size_t at = text.find("CSeq: ");
      cseq = at == std::string::npos ? "0" : text.substr(at + 6, text.find("\r\n", at) - at - 6);
      return true;
    }
    return false;
  }

  static std::string WithCSeq(std::string text, std::string const& cseq) {
    for (size_t at = text.find("{cseq}"); at != std::string::npos; at = text.find("{cseq}")) {
      text.replace(at, 6, cseq);
    }
    return text;
  }

  // False when the peer went or Stop() came first.
  bool SendAll(int fd, std::string const& bytes) {
    size_t offset = 0;
    while (offset < bytes.size()) {
      if (stop_) return false;
      ssize_t n =
          send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        offset += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      struct pollfd pfd = {fd, POLLOUT, 0};
      poll(&pfd, 1, kSliceMs);
    }
    return true;
  }

  void Flood(int fd) {
    size_t sent = 0;
    unsigned cseq = 1;
    while (sent < flood_bytes_) {
      std::string batch;
      unsigned in_batch = 0;
      for (; in_batch < 256; ++in_batch, ++cseq) {
        batch +=
            "ANNOUNCE rtsp://127.0.0.1/live RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n\r\n";
      }
      if (!SendAll(fd, batch)) return;
      sent += batch.size();
      requests_sent_ += in_batch;
    }
    flood_done_ = true;
  }

  std::string first_reply_;
  size_t flood_bytes_;
  LoopbackListener listener_{8};
  std::atomic<bool> stop_{false};
  std::atomic<size_t> requests_sent_{0};
  std::atomic<bool> flood_done_{false};
  std::thread thread_;
};

}  // namespace rtsp_test
