#pragma once
// Test helper: a listening TCP socket on a free loopback port, the peer's end in tests of the
// connections. It accepts only when asked, so a test decides when a connection has its peer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace kavrin_test {

class Listener {
 public:
  // `backlog`: how many handshakes the system completes before one is accepted (0 lets a test
  // fill the queue with a few connects).
  explicit Listener(int backlog = 8) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, backlog);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // The next connection's socket (the caller closes it), waiting for one; -1 on failure.
  int Accept() { return accept(fd_, nullptr, nullptr); }
  // The port as the connections take it: text.
  std::string port() const { return std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace kavrin_test
