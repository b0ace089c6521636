// The control's connections against the test camera (a real RTSP server) and the silent
// listener, through the calls a container makes: the control in a window, its methods and
// properties through IDispatch, its events through the connection point, time from the
// platform's manual clock, message boxes answered and recorded.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camera_viewer/movani_ctrl.h"
#include "camera_viewer/movani_ids.h"
#include "camera_viewer/session/tests/test_camera.h"
#include "camera_viewer/tests/movani_test_support.h"
#include "platform/com/persist.h"
#include "platform/gdi/journal.h"
#include "platform/host_services/host_services.h"
#include "platform/sound/wave_in.h"
#include "platform/tests/time_scale.h"
#include "platform/tests/wave_test_file.h"
#include "platform/window/clock.h"
#include "platform/window/cwnd.h"
#include "rtsp/tests/flooding_server.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Records the control's events as "OnConnected", "OnDisconnected", "OnError 512".
class EventRecorder final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_DMovaniEvents) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }  // lives in the test fixture
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    if (member == kEventOnConnected) events.push_back("OnConnected");
    if (member == kEventOnDisconnected) events.push_back("OnDisconnected");
    if (member == kEventOnError) {
      // Arguments arrive last first: the code is the last one.
      const VARIANT& code = params->rgvarg[params->cArgs - 1];
      events.push_back("OnError " + std::to_string(code.lVal));
    }
    if (on_event && !events.empty()) on_event(events.back());
    return S_OK;
  }

  std::vector<std::string> events;
  // Runs inside each event, as a page's handler does.
  std::function<void(const std::string&)> on_event;

 private:
  ULONG references_ = 1;
};

class MovaniConnection : public testing::Test {
 protected:
  void SetUp() override {
    platform::SetManualClock(true);
    platform::SetDrawingJournal(true);
    platform::SetMessageBoxAnswerer([this](const platform::MessageBoxQuestion& question) {
      questions_.push_back(question.text + " / " + question.caption);
      return IDOK;
    });
    ASSERT_TRUE(frame_.CreateEx(0, nullptr, "page", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                nullptr));
    control_ = static_cast<CMovaniCtrl*>(static_cast<IDispatch*>(CMovaniCtrl::CreateObject()));
    ASSERT_NE(control_, nullptr);
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(control_->QueryInterface(IID_IConnectionPointContainer,
                                       reinterpret_cast<void**>(&container)),
              S_OK);
    ASSERT_EQ(container->FindConnectionPoint(IID_DMovaniEvents, &point_), S_OK);
    container->Release();
    ASSERT_EQ(point_->Advise(&sink_, &cookie_), S_OK);
    ASSERT_EQ(control_->InitNew(), S_OK);
  }

  void TearDown() override {
    DestroyControlWindow();
    if (point_ != nullptr) {
      point_->Unadvise(cookie_);
      point_->Release();
    }
    if (control_ != nullptr) control_->Release();
    frame_.DestroyWindow();
    platform::SetMessageBoxAnswerer(nullptr);
    platform::SetDrawingJournal(false);
    platform::ClearDrawingJournal();
    platform::SetManualClock(false);
  }

  void CreateControlWindow() {
    RECT position{0, 0, 640, 480};
    ASSERT_EQ(control_->CreateControlWindow(frame_.m_hWnd, &position), S_OK);
  }

  milliseconds DestroyControlWindow() {
    const auto start = steady_clock::now();
    if (control_ != nullptr && control_->m_hWnd != nullptr) control_->DestroyControlWindow();
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
  }

  void Set(const char* name, const std::string& value) {
    ASSERT_EQ(PutText(control_, DispidOf(control_, name), value.c_str()), S_OK) << name;
  }

  // Calls a method and returns how long it took.
  milliseconds Call(const char* name) {
    const auto start = steady_clock::now();
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(control_->Invoke(DispidOf(control_, name), IID_NULL, 0, DISPATCH_METHOD, &none,
                               nullptr, nullptr, nullptr),
              S_OK)
        << name;
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
  }

  void Pump() {
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessage(&message);
    }
  }

  // Pumps the UI thread's messages in real time until `done` or the limit.
  template <typename Predicate>
  bool PumpUntil(Predicate done, milliseconds limit) {
    const auto deadline = steady_clock::now() + limit;
    while (!done()) {
      if (steady_clock::now() >= deadline) return false;
      Pump();
      std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
  }

  // Moves the manual clock by whole seconds, one timer tick at a time.
  void Tick(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      platform::AdvanceClock(1000);
      Pump();
    }
  }

  bool Saw(const std::string& event) const {
    for (const std::string& seen : sink_.events) {
      if (seen == event) return true;
    }
    return false;
  }

  // The last status text drawn (colour 0xFFE4E4).
  static std::string StatusText() {
    std::string text;
    for (const platform::JournalEntry& entry : platform::DrawingJournal()) {
      if (entry.kind == platform::JournalKind::kText && entry.color == 0xFFE4E4) text = entry.text;
    }
    return text;
  }

  // The camera's requests, OPTIONS left out, as "METHOD" words in order.
  static std::vector<std::string> Methods(const lumivo_test::TestCamera& camera) {
    std::vector<std::string> methods;
    for (const lumivo_test::LoggedRequest& request : camera.Requests()) {
      if (request.method != "OPTIONS") methods.push_back(request.method);
    }
    return methods;
  }

  CWnd frame_;
  CMovaniCtrl* control_ = nullptr;
  EventRecorder sink_;
  IConnectionPoint* point_ = nullptr;
  DWORD cookie_ = 0;
  std::vector<std::string> questions_;
};

TEST_F(MovaniConnection, PlaysTheCameraAndStopsWithTeardownTwiceWithoutOverlap) {
  lumivo_test::TestCamera camera;
  ASSERT_TRUE(camera.ready());
  CreateControlWindow();
  Set("MediaURL", camera.baseUrl() + "/h264/320x240");
  Set("RTSPStream", "TCP");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    sink_.events.clear();
    Call("Play");
    EXPECT_EQ(StatusText(), "Connect to 127.0.0.1");
    ASSERT_TRUE(PumpUntil([&] { return Saw("OnConnected"); }, milliseconds(10000)));
    Tick(2);
    EXPECT_GT(GetText(control_, "VFPS"), "0");
    EXPECT_EQ(GetText(control_, "VFormat"), "102");
    Call("Stop");
    EXPECT_EQ(sink_.events, (std::vector<std::string>{"OnConnected", "OnDisconnected"}));
    EXPECT_EQ(StatusText(), "Off-Line");
    EXPECT_EQ(control_->connection().state.load(), kSessionFinished);
  }
  // The TEARDOWN is not answered; give it a moment to reach the log.
  ASSERT_TRUE(camera.AwaitCount("TEARDOWN", 2, milliseconds(3000)));
  const std::vector<std::string> one = {"DESCRIBE", "SETUP", "PLAY", "TEARDOWN"};
  std::vector<std::string> expected = one;
  expected.insert(expected.end(), one.begin(), one.end());
  EXPECT_EQ(Methods(camera), expected);
  for (const lumivo_test::LoggedRequest& request : camera.Requests()) {
    if (request.method == "SETUP") {
      EXPECT_NE(request.transport.find("RTP/AVP/TCP"), std::string::npos);
    }
  }
  EXPECT_TRUE(questions_.empty());
}

TEST_F(MovaniConnection, SilentStreamTimesOutAtNetworkTimeoutAndReports) {
  lumivo_test::TestCamera camera;
  ASSERT_TRUE(camera.ready());
  CreateControlWindow();
  Set("MediaURL", camera.baseUrl() + "/h264/320x240");
  Set("RTSPStream", "TCP");
  Set("NetworkTimeout", "3500");  // 3 ticks
  struct Round {
    const char* display_messages;
    std::vector<std::string> questions;
  };
  const Round kRounds[] = {{"True", {"Connect fail! / Time out"}}, {"False", {}}};
  for (const Round& round : kRounds) {
    SCOPED_TRACE(round.display_messages);
    Set("DisplayMessages", round.display_messages);
    questions_.clear();
    Call("Play");
    ASSERT_TRUE(PumpUntil([&] { return Saw("OnConnected"); }, milliseconds(10000)));
    // The camera stops sending; what was on its way arrives first.
    camera.Stall();
    PumpUntil([] { return false; }, milliseconds(500));
    sink_.events.clear();
    Tick(2);
    EXPECT_TRUE(sink_.events.empty());
    Tick(1);
    EXPECT_EQ(sink_.events, (std::vector<std::string>{"OnDisconnected", "OnError 512"}));
    EXPECT_EQ(questions_, round.questions);
    EXPECT_EQ(StatusText(), "Off-Line");
    EXPECT_EQ(GetText(control_, "RTSPStream"), "TCP");
    sink_.events.clear();
  }
}

TEST_F(MovaniConnection, ReconnectionFallsBackUdpTcpHttpHttpThenReports) {
  // A camera that knows no such stream: every try ends without a picture, so each one runs
  // into the timeout (a stalled stream may still deliver a first picture, which rightly
  // restarts the count of tries).
  lumivo_test::TestCamera camera;
  ASSERT_TRUE(camera.ready());
  CreateControlWindow();
  Set("MediaURL", camera.baseUrl() + "/no/such/stream");
  Set("RTSPStream", "UDP");
  Set("HttpPort", std::to_string(camera.port()));
  Set("NetworkTimeout", "2000");  // 2 ticks
  Set("EnableReconnect", "True");
  control_->SetModifiedFlag(FALSE);
  Call("Play");
  const char* const kStreams[] = {"TCP", "HTTP", "HTTP"};
  for (int attempt = 0; attempt < 4; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(camera.AwaitCount("DESCRIBE", attempt + 1, milliseconds(10000)));
    Tick(2);
    if (attempt < 3) {
      EXPECT_EQ(GetText(control_, "RTSPStream"), kStreams[attempt]);
      EXPECT_TRUE(sink_.events.empty());
      EXPECT_EQ(StatusText(), "Connect to 127.0.0.1");
    }
  }
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"OnDisconnected", "OnError 512"}));
  EXPECT_EQ(GetText(control_, "RTSPStream"), "HTTP");
  EXPECT_FALSE(control_->IsModified());
  EXPECT_EQ(StatusText(), "Off-Line");
  // The camera's view: two tries straight to its RTSP port, then two through the tunnel.
  std::vector<bool> tunnelled;
  for (const lumivo_test::LoggedRequest& request : camera.Requests()) {
    if (request.method == "DESCRIBE") tunnelled.push_back(request.tunnel);
  }
  EXPECT_EQ(tunnelled, (std::vector<bool>{false, false, true, true}));
}

TEST_F(MovaniConnection, SessionTheCameraEndsIsLostAtTheNextTickAndReported) {
  // The camera keeps the session for keep-alives a second apart, then ends it anyway; the next
  // keep-alive is answered 454 (Session Not Found).
  lumivo_test::TestCamera camera({"--session-timeout", "2", "--expire-after", "2.5"});
  ASSERT_TRUE(camera.ready());
  CreateControlWindow();
  Set("MediaURL", camera.baseUrl() + "/h264/320x240");
  Set("RTSPStream", "TCP");
  Set("NetworkTimeout", "100000");  // 100 ticks: only the lost session can end it below
  Call("Play");
  ASSERT_TRUE(PumpUntil([&] { return Saw("OnConnected"); }, milliseconds(10000)));
  ASSERT_TRUE(PumpUntil([&] { return control_->connection().sessionLost.load() != 0; },
                        Scaled(milliseconds(10000))));
  sink_.events.clear();
  Tick(1);
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"OnDisconnected", "OnError 512"}));
  EXPECT_EQ(StatusText(), "Off-Line");
  EXPECT_EQ(control_->connection().state.load(), kSessionFinished);
}

TEST_F(MovaniConnection, RefusedCredentialsKeepConnectingTextUntilTheTimeout) {
  lumivo_test::TestCamera camera({"--user", "viewer", "--password", "right"});
  ASSERT_TRUE(camera.ready());
  CreateControlWindow();
  Set("MediaURL", camera.baseUrl() + "/basic/h264/320x240");
  Set("MediaUsername", "viewer");
  Set("MediaPassword", "wrong");
  Set("RTSPStream", "TCP");
  Set("NetworkTimeout", "3000");
  Call("Play");
  ASSERT_TRUE(PumpUntil([&] { return control_->connection().state.load() == kSessionFinished; },
                        milliseconds(8000)));
  Tick(2);
  EXPECT_EQ(StatusText(), "Connect to 127.0.0.1");
  EXPECT_TRUE(sink_.events.empty());
  Tick(1);
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"OnDisconnected", "OnError 512"}));
  int answered = 0;
  for (const lumivo_test::LoggedRequest& request : camera.Requests()) {
    EXPECT_EQ(request.method, "DESCRIBE");
    answered += request.authorized;
  }
  EXPECT_EQ(answered, 1);
}

TEST_F(MovaniConnection, HangingCameraStopPlayAndDestroyReturnWithinTheBound) {
  lumivo_test::SilentListener listener;
  ASSERT_TRUE(listener.ready());
  CreateControlWindow();
  Set("MediaURL", "rtsp://127.0.0.1:" + std::to_string(listener.port()) + "/live");
  Set("NetworkTimeout", "10000");  // a 10 s request limit, a 12 s bound
  const milliseconds kQuick(2000);
  EXPECT_LT(Call("Play"), kQuick);
  EXPECT_LT(Call("Stop"), kQuick);
  EXPECT_EQ(control_->connection().state.load(), kSessionFinished);
  EXPECT_LT(Call("Play"), kQuick);
  EXPECT_LT(Call("Play"), kQuick);  // stops the running attempt first
  EXPECT_LT(DestroyControlWindow(), kQuick);
  EXPECT_EQ(control_->connection().state.load(), kSessionFinished);
  EXPECT_EQ(sink_.events,
            (std::vector<std::string>{"OnDisconnected", "OnDisconnected", "OnDisconnected"}));
}

// A camera that answers DESCRIBE, then sends requests of its own without end and reads none
// of the answers. Stop, the network timeout and the window's destruction each return at once,
// far inside the 12 s bound, however long the camera goes on.
TEST_F(MovaniConnection, FloodingCameraStopTimeoutAndDestroyReturnAtOnce) {
  constexpr char kSdp[] =
      "v=0\r\ns=flood\r\nc=IN IP4 0.0.0.0\r\na=control:*\r\n"
      "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:stream=0\r\n";
  rtsp_test::FloodingServer camera(
      "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n"
      "Content-Type: application/sdp\r\nContent-Length: " +
          std::to_string(sizeof kSdp - 1) + "\r\n\r\n" + kSdp,
      SIZE_MAX);
  CreateControlWindow();
  Set("MediaURL", camera.url());
  Set("RTSPStream", "TCP");
  Set("NetworkTimeout", "10000");  // a 10 s request limit, a 12 s bound
  const milliseconds quick = Scaled(milliseconds(2000));
  // Each run: a connection that has had more requests than a client answering each one could
  // send the answers of, and is taking more.
  auto flooded = [&] {
    const size_t before = camera.requestsSent();
    return PumpUntil([&] { return camera.requestsSent() > before + 100000; },
                     Scaled(milliseconds(10000)));
  };
  EXPECT_LT(Call("Play"), quick);
  ASSERT_TRUE(flooded());
  EXPECT_LT(Call("Stop"), quick);
  EXPECT_EQ(control_->connection().state.load(), kSessionFinished);
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"OnDisconnected"}));

  sink_.events.clear();
  EXPECT_LT(Call("Play"), quick);
  ASSERT_TRUE(flooded());
  const auto start = steady_clock::now();
  Tick(10);
  EXPECT_LT(steady_clock::now() - start, quick);
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"OnDisconnected", "OnError 512"}));

  EXPECT_LT(Call("Play"), quick);
  ASSERT_TRUE(flooded());
  EXPECT_LT(DestroyControlWindow(), quick);
  EXPECT_EQ(control_->connection().state.load(), kSessionFinished);
}

// Multicast stays on this host only inside a private network namespace whose only interface is
// lo with a multicast route: the test runs itself there (as root) and passes on the result.
TEST_F(MovaniConnection, MulticastAsksForMulticastAndKeepsAliveEvery30Ticks) {
  if (std::getenv("LUMIVO_IN_NETWORK_NAMESPACE") == nullptr) {
    const std::string command =
        "LUMIVO_IN_NETWORK_NAMESPACE=1 timeout -k 5 60 unshare --net sh -c 'ip link set lo up && "
        "ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo && exec \"$0\" "
        "--gtest_filter=MovaniConnection.MulticastAsksForMulticastAndKeepsAliveEvery30Ticks' "
        "/proc/" +
        std::to_string(getpid()) + "/exe > /dev/null 2>&1";
    const int status = std::system("unshare --net true > /dev/null 2>&1");
    if (status != 0) GTEST_SKIP() << "no private network namespace here (needs root)";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return;
  }
  lumivo_test::TestCamera camera({"--multicast-iface", "lo"});
  ASSERT_TRUE(camera.ready());
  CreateControlWindow();
  Set("MediaURL", camera.baseUrl() + "/h264/320x240");
  Set("RTSPStream", "MULTICAST");
  Set("NetworkTimeout", "100000");  // no timeout within the ticks below
  Call("Play");
  ASSERT_TRUE(PumpUntil([&] { return Saw("OnConnected"); }, milliseconds(10000)));
  for (const lumivo_test::LoggedRequest& request : camera.Requests()) {
    if (request.method == "SETUP") {
      EXPECT_NE(request.transport.find("multicast"), std::string::npos);
    }
  }
  const int options = camera.Count("OPTIONS");
  Tick(29);
  PumpUntil([] { return false; }, milliseconds(300));
  EXPECT_EQ(camera.Count("OPTIONS"), options);
  Tick(1);
  EXPECT_TRUE(camera.AwaitCount("OPTIONS", options + 1, milliseconds(3000)));
  Tick(30);
  EXPECT_TRUE(camera.AwaitCount("OPTIONS", options + 2, milliseconds(3000)));
  Call("Stop");
  EXPECT_TRUE(camera.AwaitCount("TEARDOWN", 1, milliseconds(3000)));
}

// A window that calls back when it gets WM_APP: a page's script call arriving by message.
class ScriptCallWindow : public CWnd {
 public:
  std::function<void()> call;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_APP) {
      call();
      return 0;
    }
    return CWnd::WindowProc(message, wparam, lparam);
  }
};

TEST_F(MovaniConnection, PlayArrivingWhileStoppingRunsAfterTheStop) {
  lumivo_test::SilentListener listener;
  ASSERT_TRUE(listener.ready());
  CreateControlWindow();
  Set("MediaURL", "rtsp://127.0.0.1:" + std::to_string(listener.port()) + "/live");
  ScriptCallWindow script;
  ASSERT_TRUE(script.CreateEx(0, nullptr, "", 0, 0, 0, 10, 10, nullptr, nullptr));
  script.call = [this] {
    sink_.events.push_back("Play");
    Call("Play");
  };
  Call("Play");
  ASSERT_TRUE(
      PumpUntil([&] { return control_->connection().state.load() == kSessionDescribePending; },
                milliseconds(3000)));
  // The stop finds DESCRIBE under way and handles the waiting messages once: the Play among
  // them waits for the stop to complete, then starts a session of its own.
  ASSERT_TRUE(script.PostMessage(WM_APP));
  Call("Stop");
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"Play", "OnDisconnected"}));
  EXPECT_NE(control_->connection().state.load(), kSessionFinished);
  EXPECT_EQ(StatusText(), "Connect to 127.0.0.1");
  // Its timer runs.
  const int64_t seconds = control_->connection().statistics.secondsConnected.load();
  Tick(1);
  EXPECT_EQ(control_->connection().statistics.secondsConnected.load(), seconds + 1);
  Call("Stop");
  EXPECT_EQ(control_->connection().state.load(), kSessionFinished);
  EXPECT_EQ(StatusText(), "Off-Line");
  script.DestroyWindow();
}

// The first picture: the page hears OnConnected with the picture already there for a snapshot
// and before a full screen asked for earlier opens; that full screen opens right after. Asked
// from script before Play, full screen stays off.
TEST_F(MovaniConnection, FirstPictureFiresOnConnectedBeforeFullScreenAskedForEarlier) {
  lumivo_test::TestCamera camera;
  ASSERT_TRUE(camera.ready());
  struct Case {
    const char* name;
    bool persisted;  // FullScreen among the page's properties, else set from script
    bool full_screen_after;
  };
  // Script first: from the first Play on, full screen asked between a Stop and the next Play
  // would open at once (the last connection's picture counts until Connect).
  const Case kCases[] = {{"script before Play", false, false}, {"page property", true, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.persisted) {
      com::MemoryPropertyBag* bag = com::MemoryPropertyBag::Create();
      bag->WriteText("FullScreen", "1");
      ASSERT_EQ(control_->Load(bag, nullptr), S_OK);
      bag->Release();
    }
    if (control_->m_hWnd == nullptr) CreateControlWindow();
    Set("MediaURL", camera.baseUrl() + "/h264/320x240");
    Set("RTSPStream", "TCP");
    if (!c.persisted) Set("FullScreen", "True");
    bool full_screen_at_event = true;
    bool picture_at_event = false;
    sink_.events.clear();
    sink_.on_event = [&](const std::string& event) {
      if (event != "OnConnected") return;
      full_screen_at_event = control_->view().fullScreenWindow.load() != nullptr;
      picture_at_event = control_->connection().currentPicture.load() != nullptr;
    };
    Call("Play");
    ASSERT_TRUE(PumpUntil([&] { return Saw("OnConnected"); }, milliseconds(10000)));
    sink_.on_event = nullptr;
    EXPECT_FALSE(full_screen_at_event);
    EXPECT_TRUE(picture_at_event);
    EXPECT_EQ(control_->view().fullScreenWindow.load() != nullptr, c.full_screen_after);
    EXPECT_EQ(GetText(control_, "FullScreen"), c.full_screen_after ? "True" : "False");
    Call("Stop");
    EXPECT_EQ(control_->view().fullScreenWindow.load(), nullptr);
  }
}

TEST_F(MovaniConnection, HostThatCannotBeResolvedIsReportedAtOnce) {
  CreateControlWindow();
  for (const char* url : {"rtsp://no-such-camera.invalid/live", "rtsp:///live"}) {
    SCOPED_TRACE(url);
    sink_.events.clear();
    questions_.clear();
    Set("MediaURL", url);
    Call("Play");
    EXPECT_EQ(sink_.events, (std::vector<std::string>{"OnError 512"}));
    EXPECT_EQ(questions_, (std::vector<std::string>{"Connect fail! / Time out"}));
    EXPECT_EQ(StatusText(), "Off-Line");
    Tick(1);
    EXPECT_EQ(sink_.events.size(), 1u);
  }
}

// --- The audio upload ---

// The upload receiver (testbed/upload_receiver.py) on a free loopback port, logging one line
// per connection.
class UploadReceiver {
 public:
  explicit UploadReceiver(std::vector<std::string> extra = {}) {
    char pattern[] = "/tmp/lumivo-upload-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    std::vector<std::string> argv = {
        "/usr/bin/python3",
        std::string(PROJECT_SOURCE_DIR) + "/testbed/upload_receiver.py",
        "--port",
        "0",
        "--log",
        folder_ + "/log.txt"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const std::string ready = process_.Start(argv, std::chrono::seconds(20));
    const size_t colon = ready.rfind(':');
    if (colon != std::string::npos) port_ = std::atoi(ready.c_str() + colon + 1);
  }
  ~UploadReceiver() {
    process_.Stop();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  bool ready() const { return port_ > 0; }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }
  // The connections it logged; stops the receiver.
  int Connections() {
    process_.Stop();
    std::ifstream log(folder_ + "/log.txt");
    std::string line;
    int count = 0;
    while (std::getline(log, line)) ++count;
    return count;
  }

 private:
  lumivo_test::TestProcess process_;
  std::string folder_;
  int port_ = 0;
};

size_t EntriesIn(const char* folder) {
  size_t count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error);
       it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

// The bytes waiting in this host's send queue toward `port` (/proc/net/tcp, "tx_queue").
long SendQueueToward(int port) {
  std::ifstream table("/proc/self/net/tcp");
  std::string line;
  std::getline(table, line);
  char remote_port[8];
  std::snprintf(remote_port, sizeof remote_port, ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    if (remote.ends_with(remote_port) && state == "01") {
      return std::stol(queues.substr(0, queues.find(':')), nullptr, 16);
    }
  }
  return -1;
}

class MovaniUpload : public MovaniConnection {
 protected:
  void SetUp() override {
    MovaniConnection::SetUp();
    microphone_ = std::filesystem::temp_directory_path() /
                  ("lumivo-microphone-" + std::to_string(getpid()) + ".wav");
    std::vector<int16_t> samples(8000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 37);
    ASSERT_TRUE(WriteWaveFile(microphone_.string(), samples));
    UseMicrophone(/*delivering=*/true);
  }
  void TearDown() override {
    MovaniConnection::TearDown();
    platform::SetWaveInTestSettings({});
    std::error_code ignored;
    std::filesystem::remove(microphone_, ignored);
  }
  void UseMicrophone(bool delivering) {
    platform::WaveInTestSettings settings;
    settings.source_file = microphone_.string();
    settings.stop_delivering = !delivering;
    platform::SetWaveInTestSettings(settings);
  }
  bool Uploading() { return GetText(control_, "AudioUpload") == "True"; }

  std::filesystem::path microphone_;
};

TEST_F(MovaniUpload, SecondStartKeepsTheUploadAndStopWhenIdleDoesNothing) {
  UploadReceiver receiver;
  ASSERT_TRUE(receiver.ready());
  CreateControlWindow();
  EXPECT_LT(Call("AudioTransmitStop"), milliseconds(100));
  Set("AudioTransmitURL", receiver.url());
  Call("AudioTransmitStart");
  EXPECT_TRUE(Uploading());
  Call("AudioTransmitStart");
  EXPECT_TRUE(Uploading());
  Call("AudioTransmitStop");
  EXPECT_FALSE(Uploading());
  Call("AudioTransmitStop");
  EXPECT_EQ(receiver.Connections(), 1);
  EXPECT_TRUE(sink_.events.empty());
}

// Each way of ending an upload returns within about a second, whether the upload thread waits
// in a send the receiver does not take or the microphone stopped delivering, and leaves no
// thread and no descriptor behind.
TEST_F(MovaniUpload, EveryStopReturnsWithinASecondAndLeavesNothingBehind) {
  enum class Ending { kTransmitStop, kSessionStop, kWindowDestroyed };
  struct Case {
    const char* what;
    Ending ending;
    bool stalled_send;  // else the microphone stopped delivering
  };
  constexpr Case kCases[] = {
      {"AudioTransmitStop, stalled send", Ending::kTransmitStop, true},
      {"AudioTransmitStop, silent microphone", Ending::kTransmitStop, false},
      {"session Stop, stalled send", Ending::kSessionStop, true},
      {"session Stop, silent microphone", Ending::kSessionStop, false},
      {"window destroyed, stalled send", Ending::kWindowDestroyed, true},
      {"window destroyed, silent microphone", Ending::kWindowDestroyed, false},
  };
  lumivo_test::SilentListener camera;
  ASSERT_TRUE(camera.ready());
  // ThreadSanitizer's runtime starts a thread of its own, for the life of the process, with
  // the process's first thread: one started and joined before any count keeps it out.
  std::thread([] {}).join();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    UploadReceiver receiver(c.stalled_send ? std::vector<std::string>{"--stall-after", "0"}
                                           : std::vector<std::string>{});
    ASSERT_TRUE(receiver.ready());
    UseMicrophone(/*delivering=*/true);
    // The window's own devices come and go with it: counted without a window.
    const size_t threads = EntriesIn("/proc/self/task");
    const size_t descriptors = EntriesIn("/proc/self/fd");
    CreateControlWindow();
    Set("AudioFormat", "PCM");
    Set("AudioTransmitURL", receiver.url());
    if (c.ending == Ending::kSessionStop) {
      Set("MediaURL", "rtsp://127.0.0.1:" + std::to_string(camera.port()) + "/live");
      Call("Play");
    }
    Call("AudioTransmitStart");
    ASSERT_TRUE(Uploading());
    if (c.stalled_send) {
      // Sound until the send queue stops growing; the clock then stands still, so the send
      // waits without reaching its limit.
      long queued = -1;
      bool stalled = false;
      for (int step = 0; step < 400 && !stalled; ++step) {
        platform::AdvanceClock(4950);  // a ring's worth
        std::this_thread::sleep_for(milliseconds(15));
        const long now = SendQueueToward(receiver.port());
        stalled = now > 0 && now == queued;
        queued = now;
      }
      ASSERT_TRUE(stalled);
      ASSERT_TRUE(Uploading());
    } else {
      platform::AdvanceClock(200);
      std::this_thread::sleep_for(milliseconds(50));
      UseMicrophone(/*delivering=*/false);
    }
    milliseconds took{};
    switch (c.ending) {
      case Ending::kTransmitStop:
        took = Call("AudioTransmitStop");
        break;
      case Ending::kSessionStop:
        took = Call("Stop");
        break;
      case Ending::kWindowDestroyed:
        took = DestroyControlWindow();
        break;
    }
    // The session's own end (its DESCRIBE abandoned) comes on top of the upload's.
    EXPECT_LT(took, Scaled(milliseconds(c.ending == Ending::kSessionStop ? 2500 : 1500)));
    EXPECT_FALSE(Uploading());
    EXPECT_EQ(std::count(sink_.events.begin(), sink_.events.end(), "OnError 1034"), 0);
    DestroyControlWindow();
    EXPECT_EQ(EntriesIn("/proc/self/task"), threads);
    EXPECT_EQ(EntriesIn("/proc/self/fd"), descriptors);
    sink_.events.clear();
  }
}

}  // namespace
