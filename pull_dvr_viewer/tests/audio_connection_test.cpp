// CAudioConnection against a peer on loopback: the login with a challenge answered, sound
// handed to the sink as it arrives, the busy code, a peer that goes away, and a verdict the
// peer hangs up after.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pull_dvr_viewer/net/audio_connection.h"
#include "pull_dvr_viewer/tests/loopback_listener.h"
#include "pull_dvr_viewer/tests/watched_connection.h"

namespace {

using kavrin::CAudioConnection;
using kavrin_test::Listener;
using WatchedConnection = kavrin_test::WatchedConnection<CAudioConnection>;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

void SendAll(int fd, const Bytes& bytes) {
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }

// What the sink was handed, joined.
struct Sink {
  std::mutex lock;
  Bytes received;
  CAudioConnection::SoundSink callback() {
    return [this](std::span<const uint8_t> chunk) {
      std::lock_guard guard(lock);
      received.insert(received.end(), chunk.begin(), chunk.end());
    };
  }
  // Waits (bounded) until `count` bytes arrived.
  Bytes WaitFor(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard guard(lock);
        if (received.size() >= count) return received;
      }
      std::this_thread::sleep_for(2ms);
    }
    std::lock_guard guard(lock);
    return received;
  }
};

TEST(AudioConnection, ChallengeAnsweredThenSoundToTheSink) {
  Listener listener;
  Sink sink;
  CAudioConnection connection(3, "admin", "1234", sink.callback());
  ASSERT_TRUE(connection.Connect("127.0.0.1", listener.port(), AF_INET, SOCK_STREAM));
  const int peer = listener.Accept();
  ASSERT_TRUE(connection.StartReceiveThread());
  Bytes challenge = B("0301");
  for (int k = 0; k < 126; ++k) challenge.push_back(static_cast<uint8_t>(k * 5));
  SendAll(peer, challenge);
  Bytes answer(24);
  ASSERT_EQ(recv(peer, answer.data(), answer.size(), MSG_WAITALL), 24);
  const auto expected = kavrin::MakeLoginAnswer(
      kavrin::MakeCredentialBlock("admin", "1234"),
      std::span<const uint8_t>(challenge).subspan<4, kavrin::kChallengeBytesUsed>());
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 4), B("0001"));
  EXPECT_EQ(Bytes(answer.begin() + 4, answer.end()), Bytes(expected.begin(), expected.end()));
  SendAll(peer, B("0200"));
  ASSERT_EQ(connection.WaitReply(5s), CAudioConnection::Wait::kSignalled);
  EXPECT_EQ(connection.GetState(), kavrin::kStateLoggedIn);
  Bytes sound(6500);
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<uint8_t>(0x80 | (i * 7));
  SendAll(peer, sound);
  EXPECT_EQ(sink.WaitFor(sound.size()), sound);
  // The peer goes: the owner is woken and sees the connection lost.
  close(peer);
  ASSERT_EQ(connection.WaitReply(5s), CAudioConnection::Wait::kSignalled);
  EXPECT_TRUE(connection.IsDisconnected());
  connection.Close();
}

TEST(AudioConnection, BusyCodeWakesTheOwnerAndNothingIsQueued) {
  Listener listener;
  Sink sink;
  CAudioConnection connection(0, "admin", "1234", sink.callback());
  ASSERT_TRUE(connection.Connect("127.0.0.1", listener.port(), AF_INET, SOCK_STREAM));
  const int peer = listener.Accept();
  ASSERT_TRUE(connection.StartReceiveThread());
  SendAll(peer, B("1103"));
  ASSERT_EQ(connection.WaitReply(5s), CAudioConnection::Wait::kSignalled);
  EXPECT_EQ(connection.GetState(), kavrin::kStateBusy);
  SendAll(peer, Bytes(100, 0x90));
  // Nothing comes of later bytes; the wait ends at its bound.
  EXPECT_EQ(connection.WaitReply(100ms), CAudioConnection::Wait::kTimedOut);
  EXPECT_TRUE(sink.WaitFor(0).empty());
  connection.Close();
  close(peer);
}

TEST(AudioConnection, AVerdictTheDvrHangsUpAfterIsTheStateTheOwnerReads) {
  // The DVR closes the connection right after a refusal, a busy code or a reply it cannot
  // make sense of; the owner, slower than the receive thread, must still read the verdict
  // (read as a lost connection, a refused login is tried again with the same password).
  struct Case {
    const char* reply;
    int32_t state;
  };
  const Case cases[] = {
      {"0503", kavrin::kStateRefused},
      {"1103", kavrin::kStateBusy},
      {"HTTP/1.0 404 Not here\r\n\r\n", kavrin::kStateLoginFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Listener listener;
    Sink sink;
    WatchedConnection connection(0, "admin", "1234", sink.callback());
    ASSERT_TRUE(connection.Connect("127.0.0.1", listener.port(), AF_INET, SOCK_STREAM));
    const int peer = listener.Accept();
    ASSERT_TRUE(connection.StartReceiveThread());
    SendAll(peer, B(c.reply));
    close(peer);
    ASSERT_TRUE(connection.AwaitCloseReport(10s));
    EXPECT_EQ(connection.WaitReply(0ms), CAudioConnection::Wait::kSignalled);
    EXPECT_EQ(connection.GetState(), c.state);
    connection.Close();
  }
}

}  // namespace
