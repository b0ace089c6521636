// CTcpSocket against listeners on loopback: name and port resolution, prompt closing, the
// peer's close reported once, a large send to a slow reader, a reset peer, and a connect
// that cannot complete ending at its bound.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pull_dvr_viewer/net/tcp_socket.h"
#include "pull_dvr_viewer/tests/loopback_listener.h"

namespace {

using kavrin::CTcpSocket;
using kavrin_test::Listener;
using Clock = std::chrono::steady_clock;

// Counts what the base reports.
class Recording : public CTcpSocket {
 public:
  // The receive thread calls the overrides below, so it has to be ended while this derived part
  // still exists; a close left to the base destructor would come after the counters are gone.
  ~Recording() override { Close(); }
  // Atomic because the receive thread adds to the counters while the test's thread reads them.
  std::atomic<int> states{0};
  std::atomic<size_t> received{0};

 protected:
  void OnReceive(std::span<const uint8_t> chunk) override { received += chunk.size(); }
  void SetState(int32_t state) override {
    // Other states are passed over, so the count stays 0 unless state 3 is reported.
    if (state == 3) ++states;
  }
};

TEST(TcpSocket, ResolvesPortsAndHosts) {
  struct PortCase {
    const char* text;
    uint16_t port;
  };
  // Leading digits are enough, so "80abc" gives 80. Zero doubles as the failure result: 65536 is
  // one past what 16 bits hold and gives 0 rather than wrapping, as do an unknown name and an
  // empty text.
  const PortCase ports[] = {{"8000", 8000}, {"80abc", 80},      {"0", 0},
                            {"65536", 0},   {"99999999999", 0}, {"no-such-service-x", 0},
                            {"", 0}};
  for (const PortCase& c : ports) EXPECT_EQ(CTcpSocket::ResolvePort(c.text), c.port) << c.text;
  // A name the system's services table knows.
  EXPECT_EQ(CTcpSocket::ResolvePort("ssh"), 22);
  // The address comes back in network byte order, hence the htonl on the expected side.
  EXPECT_EQ(CTcpSocket::ResolveHost("127.0.0.1"), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(CTcpSocket::ResolveHost("localhost"), htonl(INADDR_LOOPBACK));
  // This address has the same bits as INADDR_NONE, so it can't be told from a failed lookup, and
  // Connect below refuses it too.
  EXPECT_EQ(CTcpSocket::ResolveHost("255.255.255.255"), INADDR_NONE);
  EXPECT_EQ(CTcpSocket::ResolveHost("no-such-host.invalid"), INADDR_NONE);

  Recording socket;
  EXPECT_FALSE(socket.Connect("127.0.0.1", "0", AF_INET, SOCK_STREAM));
  EXPECT_FALSE(socket.Connect("", "80", AF_INET, SOCK_STREAM));
  EXPECT_FALSE(socket.Connect("255.255.255.255", "80", AF_INET, SOCK_STREAM));
}

TEST(TcpSocket, CloseWithThePeerOpenEndsAtOnceAndReportsNothing) {
  Listener listener;
  Recording socket;
  ASSERT_TRUE(socket.Connect("127.0.0.1", listener.port(), AF_INET, SOCK_STREAM));
  // The peer's end stays open until the test's last line, so nothing but Close itself can end the
  // receive thread.
  const int peer = listener.Accept();
  ASSERT_TRUE(socket.StartReceiveThread());
  const auto started = Clock::now();
  socket.Close();
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(100));
  EXPECT_FALSE(socket.IsOpen());
  EXPECT_FALSE(socket.HasThread());
  EXPECT_EQ(socket.states, 0);
  // The same object connects again.
  ASSERT_TRUE(socket.Connect("127.0.0.1", listener.port(), AF_INET, SOCK_STREAM));
  close(listener.Accept());
  close(peer);
}

TEST(TcpSocket, ThePeersCloseIsReportedOnce) {
  Listener listener;
  Recording socket;
  ASSERT_TRUE(socket.Connect("127.0.0.1", listener.port(), AF_INET, SOCK_STREAM));
  const int peer = listener.Accept();
  ASSERT_TRUE(socket.StartReceiveThread());
  const char hello[] = "0200";
  // Four bytes: the array's terminating zero is not sent, which the received count below relies
  // on.
  ASSERT_EQ(send(peer, hello, 4, 0), 4);
  close(peer);
  // Waits up to 200 x 10 ms, 2 seconds, for the first report; the further 150 ms below give a
  // wrong second one time to show.
  for (int i = 0; i < 200 && socket.states == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(socket.states, 1);
  EXPECT_EQ(socket.received, 4u);
  socket.Close();
  EXPECT_EQ(socket.states, 1);
}

TEST(TcpSocket, AMebibyteToASlowReaderArrivesWhole) {
  Listener listener;
  Recording socket;
  ASSERT_TRUE(socket.Connect("127.0.0.1", listener.port(), AF_INET, SOCK_STREAM));
  const int peer = listener.Accept();
  std::vector<uint8_t> data(1 << 20);
  // i * 31 alone repeats every 256 bytes; adding i >> 12 shifts the pattern by one in each
  // 4096-byte block. Byte 0 is 0 and byte 4096 is 1, so no two of the 256 blocks are alike and a
  // lost or swapped one shows.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
  std::vector<uint8_t> got;
  std::thread reader([&] {
    uint8_t buffer[8192];
    while (got.size() < data.size()) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      const ssize_t n = recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
  });
  EXPECT_EQ(socket.Send(data, 20000), CTcpSocket::kSent);
  // The reader fills got without a lock, so it may be compared only after the join.
  reader.join();
  EXPECT_TRUE(got == data);
  close(peer);
}

TEST(TcpSocket, AResetPeerFailsTheSendWithoutEndingTheProcess) {
  Listener listener;
  Recording socket;
  ASSERT_TRUE(socket.Connect("127.0.0.1", listener.port(), AF_INET, SOCK_STREAM));
  const int peer = listener.Accept();
  // Lingering switched on with a time of zero makes close reset the connection instead of ending
  // it in order.
  linger reset{1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(peer);  // RST
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<uint8_t> data(256 * 1024, 7);
  int result = CTcpSocket::kSent;
  // A send can succeed by merely filling the system's buffer, so it is tried up to five times
  // until one fails.
  for (int i = 0; i < 5 && result == CTcpSocket::kSent; ++i) result = socket.Send(data, 2000);
  EXPECT_EQ(result, CTcpSocket::kFailed);
  CTcpSocket closed;
  EXPECT_EQ(closed.Send(data, 10), CTcpSocket::kNotOpen);
}

TEST(TcpSocket, AConnectThatCannotCompleteEndsAtItsBoundOrWhenAborted) {
  // A listener that never accepts, with its queue filled: further handshakes go unanswered.
  Listener listener(0);
  std::vector<int> fillers;
  for (int i = 0; i < 64; ++i) {
    // Non-blocking, so that connect returns at once even when the full queue leaves its handshake
    // unanswered.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(listener.port())));
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Recording bounded;
  auto started = Clock::now();
  const bool connected = bounded.Connect("127.0.0.1", listener.port(), AF_INET, SOCK_STREAM);
  const auto took = Clock::now() - started;
  if (connected) GTEST_SKIP() << "the system accepted past a full queue";
  EXPECT_GE(took, std::chrono::milliseconds(CTcpSocket::kConnectTimeoutMs - 100));
  EXPECT_LT(took, std::chrono::milliseconds(CTcpSocket::kConnectTimeoutMs + 1000));

  Recording aborted;
  std::thread aborter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Called from a second thread, as the test's own is held inside Connect by then.
    aborted.Abort();
  });
  started = Clock::now();
  EXPECT_FALSE(aborted.Connect("127.0.0.1", listener.port(), AF_INET, SOCK_STREAM));
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1000));
  aborter.join();
  // The fillers stay open until both attempts are over, to keep the queue full for the second as
  // well.
  for (int fd : fillers) close(fd);
}

}  // namespace
