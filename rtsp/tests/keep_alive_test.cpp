// The session keep-alive: the timeout a SETUP reply states, the period it gives, and its
// exchanges with a scripted server: what it sends in each round, against servers that offer
// GET_PARAMETER, leave it out, refuse it, or no longer know the session.
#include "rtsp/session_keep_alive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "rtsp/media_session.h"
#include "rtsp/rtsp_client.h"
#include "rtsp/rtsp_reply.h"
#include "rtsp/tests/scripted_server.h"

namespace {

using rtsp_test::ScriptedServer;

// Feeds each header through ParseSessionTimeout and its result through
// KeepAlivePeriodMicroseconds. The period is half the timeout, so 4 s gives 2'000'000 us, while a
// result of 0 means no usable timeout and gives the 30 s that belong to 60 s.
TEST(SessionTimeout, StatedTimeoutAndItsPeriod) {
  struct TimeoutCase {
    const char* header;
    unsigned seconds;
    // 64 bits wide because a day's timeout gives 43'200'000'000 us, far past what 32 bits hold.
    int64_t period_us;
  };
  // The rows pin the tolerance and the limits: letter case and spaces around "=" don't matter, and
  // 86400 is the last value taken. Zero, a negative number, letters and 86401 all read as 0, the
  // same as no timeout at all.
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

// One video track is enough, as the test sets up subsession(0) alone. The session-level control
// "*" leaves the session's URL equal to the Content-Base of the DESCRIBE reply.
constexpr char kSdp[] =
    "v=0\r\ns=test\r\nc=IN IP4 0.0.0.0\r\na=control:*\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:stream=0\r\n";

// A keep-alive exchange after DESCRIBE, SETUP (stating a 1-second timeout, so rounds are
// 0.5 s apart) and PLAY. `replies` answers the keep-alive requests in order:
//   "200+GP"  200 with a Public header that lists GET_PARAMETER
//   "200"     200 (to OPTIONS: a Public header without GET_PARAMETER)
//   "405", "454", "501"  that status
//   "-"       no answer (the request's time limit, 0.2 s here, runs out)
// `wire` is what the server reads, round by round ("|" between rounds).
struct ExchangeCase {
  // Becomes the last part of the test's name, so it must be unique among the rows and made of
  // characters GoogleTest accepts there, such as letters and digits.
  const char* name;
  // The k-th reply answers the k-th method named in `wire`, so a row needs as many replies as
  // `wire` has methods.
  std::vector<const char*> replies;
  const char* wire;
  bool session_lost;
};

// The refusal rows differ in when the refusal comes. In the first round OPTIONS has just been
// answered, so a 405 or 501 to GET_PARAMETER adds no request. In RefusesGetParameterLater the
// second round began with GET_PARAMETER, so its 501 is followed by an OPTIONS in that same round,
// and later rounds start with OPTIONS.
const ExchangeCase kExchanges[] = {
    {"OffersGetParameter",
     {"200+GP", "200", "200", "200"},
     "OPTIONS GET_PARAMETER | GET_PARAMETER | GET_PARAMETER",
     false},
    {"LeavesGetParameterOutOfPublic", {"200", "200", "200"}, "OPTIONS | OPTIONS | OPTIONS", false},
    {"ListsButRefusesGetParameter405",
     {"200+GP", "405", "200", "200"},
     "OPTIONS GET_PARAMETER | OPTIONS | OPTIONS",
     false},
    {"ListsButRefusesGetParameter501",
     {"200+GP", "501", "200", "200"},
     "OPTIONS GET_PARAMETER | OPTIONS | OPTIONS",
     false},
    {"RefusesGetParameterLater",
     {"200+GP", "200", "501", "200", "200"},
     "OPTIONS GET_PARAMETER | GET_PARAMETER OPTIONS | OPTIONS",
     false},
    {"UnansweredOptionsDecidesNothing",
     {"-", "200+GP", "200", "200"},
     "OPTIONS | OPTIONS GET_PARAMETER | GET_PARAMETER",
     false},
    {"SessionGoneAtOptions", {"454"}, "OPTIONS", true},
    {"SessionGoneAtFirstGetParameter", {"200+GP", "454"}, "OPTIONS GET_PARAMETER", true},
    {"SessionGoneLater", {"200+GP", "200", "454"}, "OPTIONS GET_PARAMETER | GET_PARAMETER", true},
    {"SessionGoneWhileOnOptions", {"200", "454"}, "OPTIONS | OPTIONS", true},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExchangeCase; without it a failing row would be printed as raw bytes.
void PrintTo(const ExchangeCase& c, std::ostream* out) { *out << c.wire; }

// Splits on whitespace, and a lone "|" opens the next round, so the bar needs a space on both
// sides. "OPTIONS GET_PARAMETER | GET_PARAMETER" gives two rounds, of two requests and of one; an
// empty string gives one empty round.
std::vector<std::vector<std::string>> Rounds(const std::string& wire) {
  std::vector<std::vector<std::string>> rounds(1);
  std::istringstream words(wire);
  for (std::string word; words >> word;) {
    if (word == "|") {
      rounds.emplace_back();
    } else {
      rounds.back().push_back(word);
    }
  }
  return rounds;
}

// Turns a code from `replies` into a server step. A code that matches none of the special forms is
// put into the status line as it stands, so "454" gives "RTSP/1.0 454 Refused"; a new status needs
// no change here.
ScriptedServer::Step Reply(const std::string& code) {
  if (code == "-") return {"", /*answer=*/false};
  if (code == "200+GP") {
    return {
        "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n"
        "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n\r\n"};
  }
  if (code == "200") {
    // Serves as the answer to GET_PARAMETER as well as to OPTIONS. A Public header in a
    // GET_PARAMETER reply must therefore not send the keep-alive back to OPTIONS:
    // OffersGetParameter expects GET_PARAMETER to go on after this reply.
    return {
        "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 7;timeout=1\r\n"
        "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n"};
  }
  return {"RTSP/1.0 " + code + " Refused\r\nCSeq: {cseq}\r\n\r\n"};
}

class KeepAliveExchange : public testing::TestWithParam<ExchangeCase> {
 protected:
  void SetUp() override {
    scheduler_.reset(BasicTaskScheduler::createNew());
    env_ = BasicUsageEnvironment::createNew(*scheduler_);
    env_->setErrorStream(nullptr);
    client_ = RTSPClient::createNew(*env_);
  }
  // Session and client live in the environment, so they are closed before it is reclaimed. The
  // scheduler goes last, with the fixture itself, because the environment refers to it.
  void TearDown() override {
    Medium::close(session_);
    Medium::close(client_);
    EXPECT_TRUE(env_->reclaim());
  }
  // Runs the client's loop until `done()` or `limit` has passed.
  template <typename Predicate>
  void RunUntil(Predicate done, std::chrono::milliseconds limit) {
    struct Watch {
      Predicate* done;
      TaskScheduler* scheduler;
      std::atomic<char> stop{0};
      // The scheduler takes a plain function and a void pointer, hence the static method and the
      // cast. The predicate is asked on the loop's own thread, between the client's tasks.
      static void Check(void* data) {
        auto* watch = static_cast<Watch*>(data);
        if ((*watch->done)()) {
          watch->stop = 1;
          return;
        }
        watch->scheduler->scheduleDelayedTask(10'000, Check, watch);
      }
    };
    Watch watch{&done, scheduler_.get()};
    TaskToken check = scheduler_->scheduleDelayedTask(0, Watch::Check, &watch);
    TaskToken limit_task = scheduler_->scheduleDelayedTask(
        std::chrono::microseconds(limit).count(),
        [](void* flag) { static_cast<std::atomic<char>*>(flag)->store(1); }, &watch.stop);
    // Returns once `stop` is nonzero, whether the predicate or the time limit set it. The caller
    // isn't told which, so it must check the outcome itself.
    scheduler_->doEventLoop(&watch.stop);
    scheduler_->unscheduleDelayedTask(check);
    scheduler_->unscheduleDelayedTask(limit_task);
  }

  std::unique_ptr<BasicTaskScheduler> scheduler_;
  BasicUsageEnvironment* env_ = nullptr;
  RTSPClient* client_ = nullptr;
  MediaSession* session_ = nullptr;
};

TEST_P(KeepAliveExchange, EveryRoundRenewsWhateverTheServerCounts) {
  const ExchangeCase& c = GetParam();
  // Answers to DESCRIBE, SETUP and PLAY, in that order. Content-Length is sizeof kSdp - 1 to leave
  // out the terminating NUL, and Content-Base is the URL that the keep-alive requests must carry.
  std::vector<ScriptedServer::Step> steps = {
      {"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Base: rtsp://127.0.0.1/live/\r\n"
       "Content-Length: " +
       std::to_string(sizeof kSdp - 1) + "\r\n\r\n" + kSdp},
      {"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 7;timeout=1\r\n"
       "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n"},
      {"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 7;timeout=1\r\n\r\n"},
  };
  // Must equal the number of steps above: it is the index of the first keep-alive request in the
  // server's record.
  constexpr size_t kSessionRequests = 3;
  for (const char* reply : c.replies) steps.push_back(Reply(reply));
  ScriptedServer server(steps, rtsp_test::TestSeed());
  std::unique_ptr<char[]> sdp(client_->describeURL(server.url().c_str()));
  ASSERT_NE(sdp, nullptr) << env_->getResultMsg();
  session_ = MediaSession::createNew(*env_, sdp.get());
  ASSERT_NE(session_, nullptr);
  ASSERT_TRUE(client_->setupMediaSubsession(*session_->subsession(0), false, true));
  EXPECT_EQ(client_->sessionTimeoutSeconds(), 1u);
  ASSERT_TRUE(client_->playMediaSession(*session_));
  // Set after PLAY, so the short limit doesn't apply to the session's own setup. At 200 ms it runs
  // out well within the 500 ms period.
  client_->setRequestTimeout(200);

  SessionKeepAlive keep_alive(*client_, client_->sessionURL(*session_));
  int lost_calls = 0;
  keep_alive.SetSessionLostHandler([](void* calls) { ++*static_cast<int*>(calls); }, &lost_calls);
  keep_alive.Start();
  const std::vector<std::vector<std::string>> rounds = Rounds(c.wire);
  size_t expected_requests = 0;
  for (const auto& round : rounds) expected_requests += round.size();
  auto sent = [&] { return keep_alive.optionsSent() + keep_alive.getParameterSent(); };
  // Counting requests isn't enough: the last one may still await its reply, and a 454 there is
  // what marks the session lost. If the 10 seconds run out, the comparison of the counts below
  // fails.
  RunUntil([&] { return sent() == expected_requests && !client_->requestInProgress(); },
           std::chrono::seconds(10));
  if (c.session_lost) {
    // Two more periods: nothing more is sent to a session that is gone.
    RunUntil([] { return false; }, std::chrono::milliseconds(1100));
  }
  keep_alive.Stop();
  server.Stop();

  EXPECT_EQ(sent(), expected_requests);
  EXPECT_EQ(keep_alive.sessionLost(), c.session_lost);
  EXPECT_EQ(lost_calls, c.session_lost ? 1 : 0);
  const std::vector<std::string> requests = server.requests();
  const auto times = server.requestTimes();
  // Has to be an ASSERT, since the loop below indexes the record by the expected rounds and would
  // run past its end if requests were missing.
  ASSERT_EQ(requests.size(), kSessionRequests + expected_requests);
  // Runs on across rounds and starts at 3, so index - 1 is valid from the start. The first gap is
  // measured from the PLAY request, which means Start() must wait a period before it sends.
  size_t index = kSessionRequests;
  for (size_t round = 0; round < rounds.size(); ++round) {
    for (size_t i = 0; i < rounds[round].size(); ++i, ++index) {
      SCOPED_TRACE("round " + std::to_string(round) + ", request " + std::to_string(i));
      const std::string expected = rounds[round][i] + " rtsp://127.0.0.1/live/ RTSP/1.0\r\n";
      EXPECT_EQ(requests[index].substr(0, expected.size()), expected) << requests[index];
      // The line end right after the 7 shows that ";timeout=1" was cut from the session id before
      // it was sent back.
      EXPECT_NE(requests[index].find("\r\nSession: 7\r\n"), std::string::npos);
      EXPECT_EQ(requests[index].find("Content-Length"), std::string::npos) << "an empty body";
      // A round's requests go out together; rounds are a period (0.5 s) apart.
      const auto gap =
          std::chrono::duration_cast<std::chrono::milliseconds>(times[index] - times[index - 1]);
      // With a 500 ms period, 250 ms separates the two cases clearly, and 450 ms leaves 50 ms for
      // timer and scheduling jitter.
      if (i > 0) {
        EXPECT_LT(gap.count(), 250) << "the same round";
      } else {
        EXPECT_GE(gap.count(), 450) << "a period after the last request";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, KeepAliveExchange, testing::ValuesIn(kExchanges),
                         [](const testing::TestParamInfo<ExchangeCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
