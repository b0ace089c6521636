// CVideoConnection against a peer on loopback: the state its owner reads once the peer has
// said its last (a verdict it hangs up after, a lost connection, a picture reply announced
// too long), and a connection that comes back after a refused reply.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pull_dvr_viewer/net/connection_keeper.h"
#include "pull_dvr_viewer/net/video_connection.h"
#include "pull_dvr_viewer/tests/loopback_listener.h"
#include "pull_dvr_viewer/tests/watched_connection.h"

namespace {

using kavrin::CVideoConnection;
using kavrin_test::Listener;
using WatchedConnection = kavrin_test::WatchedConnection<CVideoConnection>;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }

// "0701" and a little-endian length: a picture reply's header.
Bytes ReplyHeader(uint32_t length) {
  Bytes header = B("0701");
  for (int shift = 0; shift < 32; shift += 8)
    header.push_back(static_cast<uint8_t>(length >> shift));
  return header;
}

// Sends what it can: the client may have hung up already.
void SendSome(int fd, const Bytes& bytes) {
  [[maybe_unused]] ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// True when the client ends the connection within `bound` (what it sent before is skipped).
bool PeerSeesHangUp(int fd, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  uint8_t scratch[256];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 20) <= 0) continue;
    const ssize_t got = recv(fd, scratch, sizeof scratch, 0);
    if (got <= 0) return true;
  }
  return false;
}

TEST(VideoConnection, TheStateTheOwnerReadsAfterThePeersLastWord) {
  // A verdict the DVR hangs up after stays the verdict. A picture reply announced longer than
  // any picture is a lost connection, whatever follows it: its rest, read as a login reply,
  // once made it a failed login, and the channel asked for no picture again.
  struct Case {
    const char* name;
    Bytes login;
    std::vector<Bytes> then;  // sent one by one, each in a read of its own
    bool client_hangs_up;     // by itself, before its owner closes anything
    int32_t state;
  };
  Bytes rest(3000);  // the announced picture's first bytes
  for (size_t i = 0; i < rest.size(); ++i) rest[i] = static_cast<uint8_t>(0x80 | (i * 7));
  const Case cases[] = {
      {"refused", B("0503"), {}, false, kavrin::kStateRefused},
      {"junk login", B("HTTP/1.0 404 Not here\r\n\r\n"), {}, false, kavrin::kStateLoginFailed},
      {"closed after the login", B("0200"), {}, false, kavrin::kStateDisconnected},
      {"picture announced too long",
       B("0200"),
       {ReplyHeader(kavrin::kMaxPictureBytes + 1), rest, B("0000")},
       true,
       kavrin::kStateDisconnected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Listener listener;
    WatchedConnection connection(0, "admin", "1234");
    ASSERT_TRUE(connection.Connect("127.0.0.1", listener.port(), AF_INET, SOCK_STREAM));
    const int peer = listener.Accept();
    ASSERT_TRUE(connection.StartReceiveThread());
    SendSome(peer, c.login);
    if (!c.then.empty()) {
      ASSERT_EQ(connection.WaitReply(5s), CVideoConnection::Wait::kSignalled);
      ASSERT_EQ(connection.GetState(), kavrin::kStateLoggedIn);
      connection.BeginRequest();
    }
    for (const Bytes& bytes : c.then) {
      SendSome(peer, bytes);
      std::this_thread::sleep_for(30ms);
    }
    if (c.client_hangs_up) {
      EXPECT_TRUE(PeerSeesHangUp(peer, 5s));
    }
    close(peer);  // the DVR goes too (or first)
    ASSERT_TRUE(connection.AwaitCloseReport(10s));
    EXPECT_EQ(connection.WaitReply(0ms), CVideoConnection::Wait::kSignalled);
    EXPECT_EQ(connection.GetState(), c.state);
    connection.WithPicture([](std::span<const uint8_t> picture) { EXPECT_TRUE(picture.empty()); });
    connection.Close();
  }
}

TEST(VideoConnection, ComesBackAfterARefusedReplyAndReadsPicturesAgain) {
  Listener listener;
  CVideoConnection connection(0, "admin", "1234");
  kavrin::ConnectionKeeper keeper;
  keeper.Arm();
  const Bytes picture = {0x00, 0x00, 0x01, 0xb6, 0x12, 0x34, 0x56};
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "refused reply" : "after it");
    ASSERT_EQ(keeper.ConnectOnce(connection, "127.0.0.1", listener.port()),
              kavrin::ConnectionKeeper::Attempt::kConnected);
    const int peer = listener.Accept();
    SendSome(peer, B("0200"));
    ASSERT_EQ(keeper.AwaitLogin(connection), kavrin::kStateLoggedIn);
    connection.BeginRequest();
    if (refused) {
      SendSome(peer, ReplyHeader(kavrin::kMaxPictureBytes + 1));
      ASSERT_EQ(connection.WaitReply(5s), CVideoConnection::Wait::kSignalled);
      EXPECT_TRUE(connection.IsDisconnected());
      EXPECT_TRUE(PeerSeesHangUp(peer, 5s));
    } else {
      Bytes reply = ReplyHeader(static_cast<uint32_t>(picture.size()));
      reply.insert(reply.end(), picture.begin(), picture.end());
      SendSome(peer, reply);
      ASSERT_EQ(connection.WaitReply(5s), CVideoConnection::Wait::kSignalled);
      connection.WithPicture(
          [&](std::span<const uint8_t> got) { EXPECT_EQ(Bytes(got.begin(), got.end()), picture); });
    }
    connection.Close();
    close(peer);
  }
}

}  // namespace
