// The session thread against the test camera and the silent listener.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera_viewer/session/rtsp_session_thread.h"
#include "camera_viewer/session/tests/test_camera.h"
#include "platform/tests/time_scale.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class SessionRun {
 public:
  SessionRun() {
    observer_.onState = &SessionRun::Record;
    observer_.data = this;
  }
  ~SessionRun() { Stop(); }

  // Fills the block as the control's connect routine does and starts the thread.
  void Start(int port, const std::string& path, int16_t tcp_mode, int16_t transport_mode,
             const std::string& user = "", const std::string& password = "") {
    context.hostAddress = "127.0.0.1";
    context.rtspPort = port;
    context.path = path;
    context.httpPort = port;  // the test camera tunnels on its RTSP port
    context.tcpMode = tcp_mode;
    context.transportMode = transport_mode;
    context.userName = user;
    context.password = password;
    // Generous: the camera may still be making a clip for its first DESCRIBE.
    context.requestTimeoutMs = 15000;
    context.stopFlag.store(0);
    context.state.store(kSessionStarting);
    thread_ = std::thread(RtspSessionThread, &context, &observer_);
  }

  template <typename Predicate>
  bool Await(Predicate done, milliseconds limit) {
    const auto deadline = steady_clock::now() + limit;
    while (!done()) {
      if (steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
  }

  // Asks the thread to stop as the control does and joins it; the time it took.
  milliseconds Stop() {
    const auto start = steady_clock::now();
    if (!thread_.joinable()) return milliseconds(0);
    context.stopFlag.store(1);
    int32_t describing = kSessionDescribePending;
    context.state.compare_exchange_strong(describing, kSessionAbortRequested);
    thread_.join();
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
  }

  std::vector<int32_t> States() {
    std::lock_guard<std::mutex> guard(lock_);
    return states_;
  }

  ConnectionContext context;

 private:
  static void Record(void* data, int32_t state) {
    auto* self = static_cast<SessionRun*>(data);
    std::lock_guard<std::mutex> guard(self->lock_);
    self->states_.push_back(state);
  }

  SessionStateObserver observer_;
  std::thread thread_;
  std::mutex lock_;
  std::vector<int32_t> states_;
};

const std::vector<int32_t> kPlayedStates = {401, 200, 500, 600, 800, 900, 1000};

struct TransportCase {
  const char* name;
  int16_t tcp_mode;
  int16_t transport_mode;
  const char* setup_transport;  // what the camera must see in SETUP's Transport header
  bool tunnel;
};

class SessionTransportTest : public testing::TestWithParam<TransportCase> {};

TEST_P(SessionTransportTest, PlaysOverItsTransportAndTearsDownInOrder) {
  const TransportCase& c = GetParam();
  lumivo_test::TestCamera camera;
  ASSERT_TRUE(camera.ready());
  SessionRun run;
  testing::internal::CaptureStderr();
  run.Start(camera.port(), "/mpeg4/320x240/pcmu", c.tcp_mode, c.transport_mode);
  const bool frames = run.Await([&] { return run.context.statistics.framesReceived.load() > 3; },
                                milliseconds(20000));
  EXPECT_EQ(run.context.rtspClient.load() != nullptr, true);
  run.Stop();
  const std::string diagnostics = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(frames) << diagnostics;

  EXPECT_EQ(run.States(), kPlayedStates);
  EXPECT_EQ(run.context.url, camera.baseUrl() + "/mpeg4/320x240/pcmu");
  EXPECT_EQ(run.context.currentPicture.load(), nullptr);
  // Both subsessions were set up over the transport; the sound one's sink plays nowhere, the
  // block having no wave-out ring.
  ASSERT_TRUE(camera.AwaitCount("TEARDOWN", 1, milliseconds(3000)));
  int setups = 0;
  for (const lumivo_test::LoggedRequest& request : camera.Requests()) {
    EXPECT_EQ(request.tunnel, c.tunnel) << request.method;
    if (request.method != "SETUP") continue;
    ++setups;
    EXPECT_NE(request.transport.find(c.setup_transport), std::string::npos) << request.transport;
  }
  EXPECT_EQ(setups, 2);
  EXPECT_EQ(camera.Count("DESCRIBE"), 1);
  EXPECT_EQ(camera.Count("PLAY"), 1);
  EXPECT_EQ(camera.Count("TEARDOWN"), 1);
  // Every sink and the MPEG-4 framer were closed: the environment could be released.
  EXPECT_EQ(diagnostics.find("still alive"), std::string::npos) << diagnostics;
  EXPECT_NE(diagnostics.find("Changed socket receive buffer size for the \"video/MP4V-ES\""),
            std::string::npos);
}

// The camera holds the reply to each keep-alive until the TEARDOWN has arrived, so the stop
// always lands while a round is in flight; through the HTTP tunnel it then ends the tunnel
// without reading the POST connection when the GET connection has gone, as a server may. The
// TEARDOWN must reach it over every transport, and the stop stays quick.
TEST_P(SessionTransportTest, StopDuringAKeepAliveRoundStillTearsTheSessionDown) {
  const TransportCase& c = GetParam();
  lumivo_test::TestCamera camera({"--session-timeout", "2", "--hold-keep-alive", "5"});
  ASSERT_TRUE(camera.ready());
  SessionRun run;
  run.Start(camera.port(), "/h264/320x240", c.tcp_mode, c.transport_mode);
  // The first round, OPTIONS, goes out a second after PLAY; the camera logs it and holds it.
  ASSERT_TRUE(camera.AwaitCount("OPTIONS", 1, milliseconds(25000)));
  const milliseconds took = run.Stop();
  EXPECT_TRUE(camera.AwaitCount("TEARDOWN", 1, milliseconds(3000)))
      << "the camera never read the TEARDOWN";
  EXPECT_EQ(camera.Count("OPTIONS"), 1);
  EXPECT_EQ(run.States(), kPlayedStates);
  EXPECT_LT(took, Scaled(milliseconds(2500)));
}

INSTANTIATE_TEST_SUITE_P(
    Transports, SessionTransportTest,
    testing::Values(TransportCase{"Udp", 0, 0, "RTP/AVP;unicast;client_port=", false},
                    TransportCase{"Tcp", 1, 0, "RTP/AVP/TCP;unicast;interleaved=", false},
                    TransportCase{"Http", 1, 1, "RTP/AVP/TCP;unicast;interleaved=", true}),
    [](const testing::TestParamInfo<TransportCase>& info) { return info.param.name; });

TEST(SessionThread, KeepAliveGoesOutFromTheLoop) {
  lumivo_test::TestCamera camera;
  ASSERT_TRUE(camera.ready());
  SessionRun run;
  run.Start(camera.port(), "/h264/320x240", kTcpModeTcp, kTransportUdpOrTcp);
  ASSERT_TRUE(
      run.Await([&] { return run.context.rtspClient.load() != nullptr; }, milliseconds(20000)));
  const int options_before = camera.Count("OPTIONS");
  EXPECT_TRUE(RequestKeepAlive(run.context));
  EXPECT_TRUE(camera.AwaitCount("OPTIONS", options_before + 1, milliseconds(3000)));
  run.Stop();
  EXPECT_FALSE(RequestKeepAlive(run.context));
}

TEST(SessionThread, RefusedCredentialsEndAfterOneDescribe) {
  lumivo_test::TestCamera camera({"--user", "viewer", "--password", "right"});
  ASSERT_TRUE(camera.ready());
  SessionRun run;
  const auto start = steady_clock::now();
  run.Start(camera.port(), "/basic/h264/320x240", kTcpModeTcp, kTransportUdpOrTcp, "viewer",
            "wrong");
  ASSERT_TRUE(
      run.Await([&] { return run.context.state.load() == kSessionFinished; }, milliseconds(8000)));
  EXPECT_GE(steady_clock::now() - start, milliseconds(300));
  run.Stop();
  EXPECT_EQ(run.States(), (std::vector<int32_t>{401, 1000}));
  EXPECT_EQ(run.context.stopFlag.load(), 1);
  // The challenge is answered once; the refused answer is not tried again.
  int answered = 0;
  for (const lumivo_test::LoggedRequest& request : camera.Requests()) {
    EXPECT_EQ(request.method, "DESCRIBE");
    answered += request.authorized;
  }
  EXPECT_EQ(answered, 1);
  EXPECT_LE(camera.Count("DESCRIBE"), 2);
}

TEST(SessionThread, StopDuringAnUnansweredDescribeEndsAtOnce) {
  lumivo_test::SilentListener listener;
  ASSERT_TRUE(listener.ready());
  SessionRun run;
  run.Start(listener.port(), "/live", kTcpModeTcp, kTransportUdpOrTcp);
  ASSERT_TRUE(run.Await([&] { return run.context.state.load() == kSessionDescribePending; },
                        milliseconds(3000)));
  std::this_thread::sleep_for(milliseconds(200));
  // The request limit is 15 s; the stop flag ends the request, then the 300 ms pause.
  EXPECT_LT(run.Stop(), milliseconds(1500));
  EXPECT_EQ(run.context.state.load(), kSessionFinished);
}

}  // namespace
