// RTSPClient exchanges with a scripted server whose replies arrive in random chunks: the
// request sequence of a session, time limits, abort, and replies no server may send.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "rtsp/base64.h"
#include "rtsp/media_session.h"
#include "rtsp/rtsp_client.h"
#include "rtsp/tests/flooding_server.h"
#include "rtsp/tests/loopback_listener.h"
#include "rtsp/tests/scripted_server.h"

namespace {

using rtsp_test::ScriptedServer;

constexpr char kSdp[] =
    "v=0\r\n"
    "s=test\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=control:*\r\n"
    "m=video 0 RTP/AVP 96\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=control:stream=0\r\n";

std::string DescribeReply() {
  return "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Base: rtsp://127.0.0.1/live/\r\n"
         "Content-Type: application/sdp\r\nContent-Length: " +
         std::to_string(sizeof kSdp - 1) + "\r\n\r\n" + kSdp;
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scheduler_.reset(BasicTaskScheduler::createNew());
    ASSERT_NE(scheduler_, nullptr);
    env_ = BasicUsageEnvironment::createNew(*scheduler_);
    env_->setErrorStream(nullptr);
    client_ = RTSPClient::createNew(*env_);
  }
  void TearDown() override {
    Medium::close(session_);
    Medium::close(client_);
    EXPECT_TRUE(env_->reclaim());
  }

  std::unique_ptr<BasicTaskScheduler> scheduler_;
  BasicUsageEnvironment* env_ = nullptr;
  RTSPClient* client_ = nullptr;
  MediaSession* session_ = nullptr;
};

TEST_F(ClientTest, DescribeSetupOverTcpPlayAndTeardown) {
  // An interleaved frame on a channel nobody set up arrives before the PLAY reply; it is
  // drained and the reply still read.
  std::string stray = std::string("$\x07\x00\x04", 4) + "abcd";
  ScriptedServer server(
      {
          {DescribeReply()},
          {"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 47112344;timeout=60\r\n"
           "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n"},
          {stray + "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 47112344\r\n\r\n"},
          {"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n\r\n"},
      },
      rtsp_test::TestSeed());
  std::unique_ptr<char[]> sdp(client_->describeURL(server.url().c_str()));
  ASSERT_NE(sdp, nullptr) << env_->getResultMsg();
  EXPECT_STREQ(sdp.get(), kSdp);
  session_ = MediaSession::createNew(*env_, sdp.get());
  ASSERT_NE(session_, nullptr);
  MediaSubsession* video = session_->subsession(0);
  ASSERT_TRUE(client_->setupMediaSubsession(*video, false, /*streamUsingTCP=*/true))
      << env_->getResultMsg();
  EXPECT_STREQ(video->sessionId(), "47112344");
  ASSERT_TRUE(client_->playMediaSession(*session_)) << env_->getResultMsg();
  ASSERT_TRUE(client_->teardownMediaSession(*session_)) << env_->getResultMsg();
  EXPECT_FALSE(video->hasSessionId());
  server.Stop();

  struct Expected {
    char const* requestLine;
    char const* header;
  };
  Expected const expected[] = {
      {"DESCRIBE rtsp://127.0.0.1:", "Accept: application/sdp\r\n"},
      {"SETUP rtsp://127.0.0.1/live/stream=0 RTSP/1.0\r\n",
       "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"},
      {"PLAY rtsp://127.0.0.1/live/ RTSP/1.0\r\n", "Session: 47112344\r\n"},
      {"TEARDOWN rtsp://127.0.0.1/live/ RTSP/1.0\r\n", "Session: 47112344\r\n"},
  };
  std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), std::size(expected));
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].rfind(expected[i].requestLine, 0), 0u) << requests[i];
    EXPECT_NE(requests[i].find(expected[i].header), std::string::npos) << requests[i];
    EXPECT_NE(requests[i].find("CSeq: " + std::to_string(i + 1) + "\r\n"), std::string::npos);
  }
  EXPECT_NE(requests[2].find("Range: npt=0.000-\r\n"), std::string::npos);
}

TEST_F(ClientTest, RepliesNoServerMaySendFailTheRequest) {
  struct Case {
    char const* name;
    std::string reply;
  };
  Case const cases[] = {
      {"garbage", "SPAM SPAM SPAM\r\n\r\n"},
      {"huge Content-Length",
       "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Length: 4000000000\r\n\r\nv=0\r\n"},
      {"a body that never completes",
       "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Length: 100\r\n\r\nv=0\r\n"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    {
      ScriptedServer server({{c.reply}}, rtsp_test::TestSeed());
      client_->setRequestTimeout(2000);
      if (std::string(c.name).find("never completes") != std::string::npos) {
        client_->setRequestTimeout(300);
      }
      char* sdp = client_->describeURL(server.url().c_str());
      EXPECT_EQ(sdp, nullptr);
      delete[] sdp;
    }
    client_->reset();
  }
}

TEST_F(ClientTest, AServerThatNeverAnswersTimesOut) {
  ScriptedServer server({{"", /*answer=*/false}}, rtsp_test::TestSeed());
  client_->setRequestTimeout(300);
  char* sdp = client_->describeURL(server.url().c_str());
  EXPECT_EQ(sdp, nullptr);
  EXPECT_NE(std::string(env_->getResultMsg()).find("Timed out"), std::string::npos)
      << env_->getResultMsg();
}

TEST_F(ClientTest, TheWatchVariableAbortsAWaitingRequest) {
  ScriptedServer server({{"", /*answer=*/false}}, rtsp_test::TestSeed());
  static std::atomic<char> watch{0};
  watch = 0;
  client_->setAbortWatchVariable(&watch);
  scheduler_->scheduleDelayedTask(
      50000, [](void*) { watch = 1; }, nullptr);
  char* sdp = client_->describeURL(server.url().c_str(), nullptr, false, /*timeoutSeconds=*/30);
  EXPECT_EQ(sdp, nullptr);
  EXPECT_STREQ(env_->getResultMsg(), "Request aborted");
}

TEST_F(ClientTest, NobodyAcceptingAndBadUrlsFail) {
  ScriptedServer server({}, rtsp_test::TestSeed());
  uint16_t port = server.port();
  server.Stop();  // the listening socket stays open but nobody accepts: the request times out
  client_->setRequestTimeout(300);
  char* sdp = client_->describeURL(("rtsp://127.0.0.1:" + std::to_string(port) + "/x").c_str());
  EXPECT_EQ(sdp, nullptr);
  EXPECT_EQ(client_->describeURL("http://127.0.0.1/x"), nullptr);
  EXPECT_EQ(client_->describeURL("rtsp://127.0.0.1:99999/x"), nullptr);
}

}  // namespace

namespace {

TEST_F(ClientTest, CredentialsInTheUrlAreNeverSentInIt) {
  ScriptedServer server({{DescribeReply()}}, rtsp_test::TestSeed());
  std::string url = "rtsp://viewer:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/cam";
  std::unique_ptr<char[]> sdp(client_->describeURL(url.c_str()));
  ASSERT_NE(sdp, nullptr) << env_->getResultMsg();
  EXPECT_EQ(client_->currentAuthenticator().username(), "viewer");
  server.Stop();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].rfind("DESCRIBE " + server.url("/cam") + " RTSP/1.0\r\n", 0), 0u);
  EXPECT_EQ(server.requests()[0].find("s3cret"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ClientTest, RequestsFromTheServerGetAnAnswerAndTheStreamGoesOn) {
  std::string serverRequest =
      "SET_PARAMETER rtsp://127.0.0.1/live RTSP/1.0\r\nCSeq: 9\r\nContent-Length: 5\r\n\r\nx: 1\n";
  ScriptedServer server({{DescribeReply() + serverRequest}, {"", /*answer=*/false}},
                        rtsp_test::TestSeed());
  std::unique_ptr<char[]> sdp(client_->describeURL(server.url().c_str()));
  ASSERT_NE(sdp, nullptr) << env_->getResultMsg();
  // The request may still be on its way: run the loop (bounded) until it was answered.
  for (int i = 0; i < 200 && server.requests().size() < 2; ++i) scheduler_->singleStep(10000);
  server.Stop();
  std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].rfind("RTSP/1.0 501 Not Implemented\r\nCSeq: 9\r\n", 0), 0u);
}

// The server answers DESCRIBE, then sends about 150,000 requests and reads none of the
// answers. The client reads the whole flood while its next request waits, answering only a
// few of each read, so it never waits on a connection the server does not empty; the
// watch variable then ends that request at once.
TEST_F(ClientTest, AServerFloodingRequestsAndReadingNothingHoldsNoRequest) {
  rtsp_test::FloodingServer server(DescribeReply(), 8 << 20);
  static std::atomic<char> watch{0};
  watch = 0;
  client_->setAbortWatchVariable(&watch);
  client_->setRequestTimeout(60000);
  std::unique_ptr<char[]> sdp(client_->describeURL(server.url().c_str()));
  ASSERT_NE(sdp, nullptr) << env_->getResultMsg();
  struct Watch {
    rtsp_test::FloodingServer* server;
    TaskScheduler* scheduler;
    static void Check(void* data) {
      auto* self = static_cast<Watch*>(data);
      if (self->server->floodDone()) {
        watch = 1;
        return;
      }
      self->scheduler->scheduleDelayedTask(10'000, Check, self);
    }
  } check{&server, scheduler_.get()};
  scheduler_->scheduleDelayedTask(10'000, Watch::Check, &check);
  auto const start = std::chrono::steady_clock::now();
  std::unique_ptr<char[]> methods(client_->sendOptionsCmd(server.url().c_str()));
  auto const took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(methods, nullptr);
  EXPECT_TRUE(server.floodDone()) << server.requestsSent() << " requests sent";
  EXPECT_STREQ(env_->getResultMsg(), "Request aborted");
  // Generous for a slowed build: a client held by the flood never returns at all.
  EXPECT_LT(took, std::chrono::seconds(20));
}

// A request the connection cannot take (the server accepted nothing and reads nothing):
// the watch variable ends the send, and the connection is given up, so the next request
// connects again instead of following half a request.
TEST_F(ClientTest, ASendThatCannotGoOutBreaksTheConnection) {
  rtsp_test::LoopbackListener listener(4, SOCK_NONBLOCK);
  ASSERT_GE(listener.fd(), 0);
  std::string url = "rtsp://127.0.0.1:" + std::to_string(listener.port()) + "/live";

  static std::atomic<char> watch{0};
  watch = 0;
  client_->setAbortWatchVariable(&watch);
  client_->setRequestTimeout(200);
  EXPECT_EQ(client_->sendOptionsCmd(url.c_str()), nullptr);  // connected, never answered
  std::thread aborter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    watch = 1;
  });
  auto const start = std::chrono::steady_clock::now();
  std::string huge = "SET_PARAMETER " + url + " RTSP/1.0\r\nCSeq: 9\r\nContent-Length: 16777216" +
                     "\r\n\r\n" + std::string(16 << 20, 'x');
  EXPECT_FALSE(client_->sendRequestText(huge));
  auto const took = std::chrono::steady_clock::now() - start;
  aborter.join();
  EXPECT_STREQ(env_->getResultMsg(), "Request aborted");
  // The abort is noticed within 100 ms; without it the send would wait its whole 5 s.
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  EXPECT_FALSE(client_->sendRequestText("OPTIONS * RTSP/1.0\r\nCSeq: 10\r\n\r\n"));

  watch = 0;
  EXPECT_EQ(client_->sendOptionsCmd(url.c_str()), nullptr);
  int connections = 0;
  for (int fd; (fd = accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++connections) {
    close(fd);
  }
  EXPECT_EQ(connections, 2);
}

TEST(ReplyParserRequests, AServerRequestIsReadWhole) {
  std::string text = "OPTIONS * RTSP/1.0\r\nCSeq: 3\r\n\r\n$";
  rtsp::StreamUnit unit;
  ASSERT_EQ(rtsp::ParseStreamUnit(std::span<const uint8_t>(
                                      reinterpret_cast<uint8_t const*>(text.data()), text.size()),
                                  unit),
            rtsp::ParseStatus::kOk);
  EXPECT_EQ(unit.kind, rtsp::StreamUnit::Kind::kRequest);
  EXPECT_EQ(unit.reply.protocol, "OPTIONS");
  EXPECT_EQ(unit.consumed, text.size() - 1);
}

}  // namespace

namespace {

// Reads from `fd` until `text` holds `marker`, for at most `rounds` × 10 ms.
bool ReadUntil(int fd, std::string& text, std::string const& marker, int rounds = 200) {
  for (int i = 0; i < rounds && text.find(marker) == std::string::npos; ++i) {
    struct pollfd pfd = {fd, POLLIN, 0};
    if (poll(&pfd, 1, 10) <= 0) continue;
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text.find(marker) != std::string::npos;
}

// Accepts one connection, waiting at most two seconds; -1 when none came.
int AcceptWithin(int listener) {
  struct pollfd pfd = {listener, POLLIN, 0};
  if (poll(&pfd, 1, 2000) <= 0) return -1;
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

TEST_F(ClientTest, TunnelsThroughAnHttpGetAndPostPair) {
  rtsp_test::LoopbackListener listener(4);
  ASSERT_GE(listener.fd(), 0);
  uint16_t port = listener.port();

  std::string get, post;
  std::thread server([&] {
    int getFd = AcceptWithin(listener.fd());
    if (getFd < 0 || !ReadUntil(getFd, get, "\r\n\r\n")) return;
    std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n";
    send(getFd, answer.data(), answer.size(), MSG_NOSIGNAL);
    int postFd = AcceptWithin(listener.fd());
    // The POST header, then the DESCRIBE in base64, read until it decodes to a whole request.
    auto requestComplete = [&] {
      size_t bodyAt = post.find("\r\n\r\n");
      if (bodyAt == std::string::npos) return false;
      auto decoded = rtsp::Base64Decode(post.substr(bodyAt + 4));
      return decoded.has_value() &&
             std::string(decoded->begin(), decoded->end()).find("\r\n\r\n") != std::string::npos;
    };
    for (int i = 0; postFd >= 0 && i < 200 && !requestComplete(); ++i) {
      ReadUntil(postFd, post, "never", /*rounds=*/1);
    }
    if (requestComplete()) {
      std::string reply = DescribeReply();
      size_t at = reply.find("{cseq}");
      reply.replace(at, 6, "1");
      send(getFd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    std::string rest;
    ReadUntil(getFd, rest, "never");  // hold the connection until the client closes it
    if (postFd >= 0) close(postFd);
    close(getFd);
  });
  RTSPClient* tunnelled = RTSPClient::createNew(*env_, 0, nullptr, port);
  tunnelled->setRequestTimeout(2000);
  std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/cam";
  std::unique_ptr<char[]> sdp(tunnelled->describeURL(url.c_str()));
  EXPECT_NE(sdp, nullptr) << env_->getResultMsg();
  Medium::close(tunnelled);
  server.join();

  EXPECT_EQ(get.rfind("GET /cam HTTP/1.0\r\n", 0), 0u) << get;
  EXPECT_NE(get.find("Accept: application/x-rtsp-tunnelled\r\n"), std::string::npos);
  size_t cookieAt = get.find("x-sessioncookie: ");
  ASSERT_NE(cookieAt, std::string::npos);
  std::string cookie = get.substr(cookieAt, get.find("\r\n", cookieAt) - cookieAt);
  EXPECT_EQ(post.rfind("POST /cam HTTP/1.0\r\n", 0), 0u) << post;
  EXPECT_NE(post.find(cookie + "\r\n"), std::string::npos);
  std::string body = post.substr(post.find("\r\n\r\n") + 4);
  auto decoded = rtsp::Base64Decode(body);
  ASSERT_TRUE(decoded.has_value());
  std::string request(decoded->begin(), decoded->end());
  EXPECT_EQ(request.rfind("DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\n", 0), 0u) << request;
}

}  // namespace
