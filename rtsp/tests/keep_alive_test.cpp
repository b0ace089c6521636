// The session keep-alive: the timeout a SETUP reply states, the period it gives, and the
// requests sent to a scripted server, which lists GET_PARAMETER in its Public header or not.
#include "rtsp/session_keep_alive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "rtsp/media_session.h"
#include "rtsp/rtsp_client.h"
#include "rtsp/rtsp_reply.h"
#include "rtsp/tests/scripted_server.h"

namespace {

using rtsp_test::ScriptedServer;

TEST(SessionTimeout, StatedTimeoutAndItsPeriod) {
  struct TimeoutCase {
    const char* header;
    unsigned seconds;
    int64_t period_us;
  };
  constexpr TimeoutCase kCases[] = {
      {"47112344", 0, 30'000'000},  // none stated: RFC 2326's 60 s
      {"47112344;timeout=4", 4, 2'000'000},
      {"47112344; Timeout = 1", 1, 500'000},
      {"47112344;timeout=0", 0, 30'000'000},
      {"47112344;timeout=abc", 0, 30'000'000},
      {"47112344;timeout=86401", 0, 30'000'000},  // beyond a day: not taken
      {"47112344;timeout=86400", 86400, 43'200'000'000},
      {"47112344;timeout=-5", 0, 30'000'000},
  };
  for (const TimeoutCase& c : kCases) {
    const unsigned seconds = rtsp::ParseSessionTimeout(c.header);
    EXPECT_EQ(seconds, c.seconds) << c.header;
    EXPECT_EQ(KeepAlivePeriodMicroseconds(seconds), c.period_us) << c.header;
  }
}

constexpr char kSdp[] =
    "v=0\r\ns=test\r\nc=IN IP4 0.0.0.0\r\na=control:*\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:stream=0\r\n";

class KeepAliveExchange : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    scheduler_.reset(BasicTaskScheduler::createNew());
    env_ = BasicUsageEnvironment::createNew(*scheduler_);
    env_->setErrorStream(nullptr);
    client_ = RTSPClient::createNew(*env_);
  }
  void TearDown() override {
    Medium::close(session_);
    Medium::close(client_);
    EXPECT_TRUE(env_->reclaim());
  }
  // Runs the client's loop for `microseconds`.
  void RunFor(int64_t microseconds) {
    std::atomic<char> done{0};
    scheduler_->scheduleDelayedTask(
        microseconds, [](void* flag) { static_cast<std::atomic<char>*>(flag)->store(1); }, &done);
    scheduler_->doEventLoop(&done);
  }

  std::unique_ptr<BasicTaskScheduler> scheduler_;
  BasicUsageEnvironment* env_ = nullptr;
  RTSPClient* client_ = nullptr;
  MediaSession* session_ = nullptr;
};

// A session stating a 1-second timeout gets a keep-alive every half second: OPTIONS with its
// identifier, and, from the moment a reply lists it, GET_PARAMETER on the aggregate URL.
TEST_P(KeepAliveExchange, HalfTheTimeoutApartOptionsUntilGetParameterIsListed) {
  const bool lists_get_parameter = GetParam();
  const std::string public_methods = lists_get_parameter
                                         ? "OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER"
                                         : "OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN";
  const std::string options_reply =
      "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nPublic: " + public_methods + "\r\n\r\n";
  const std::string ok = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 7;timeout=1\r\n\r\n";
  ScriptedServer server(
      {
          {"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Base: rtsp://127.0.0.1/live/\r\n"
           "Content-Length: " +
           std::to_string(sizeof kSdp - 1) + "\r\n\r\n" + kSdp},
          {"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 7;timeout=1\r\n"
           "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n"},
          {ok},
          {options_reply},
          {lists_get_parameter ? ok : options_reply},
          {lists_get_parameter ? ok : options_reply},
      },
      rtsp_test::TestSeed());
  std::unique_ptr<char[]> sdp(client_->describeURL(server.url().c_str()));
  ASSERT_NE(sdp, nullptr) << env_->getResultMsg();
  session_ = MediaSession::createNew(*env_, sdp.get());
  ASSERT_NE(session_, nullptr);
  ASSERT_TRUE(client_->setupMediaSubsession(*session_->subsession(0), false, true));
  EXPECT_EQ(client_->sessionTimeoutSeconds(), 1u);
  ASSERT_TRUE(client_->playMediaSession(*session_));

  SessionKeepAlive keep_alive(*client_, client_->sessionURL(*session_));
  keep_alive.Start();
  RunFor(1'700'000);  // keep-alives due at 0.5, 1.0 and 1.5 s
  keep_alive.Stop();
  server.Stop();

  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 6u);
  for (size_t i = 3; i < requests.size(); ++i) {
    const std::string expected = i == 3 || !lists_get_parameter
                                     ? "OPTIONS rtsp://127.0.0.1/live/ RTSP/1.0\r\n"
                                     : "GET_PARAMETER rtsp://127.0.0.1/live/ RTSP/1.0\r\n";
    EXPECT_EQ(requests[i].substr(0, expected.size()), expected) << requests[i];
    EXPECT_NE(requests[i].find("\r\nSession: 7\r\n"), std::string::npos) << requests[i];
    EXPECT_EQ(requests[i].find("Content-Length"), std::string::npos) << "an empty body";
  }
  EXPECT_EQ(keep_alive.optionsSent() + keep_alive.getParameterSent(), 3u);
}

INSTANTIATE_TEST_SUITE_P(PublicHeader, KeepAliveExchange, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ListsGetParameter" : "OptionsOnly");
                         });

}  // namespace
