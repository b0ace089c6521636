// A camera that ends a session 4 s after the last request naming it (the test camera with
// --session-timeout 4): a client without keep-alive loses its stream there, Lumivo keeps its
// session and its recording alive over UDP, TCP and HTTP, whichever requests the camera counts
// as a sign of life; a session the camera ends anyway is reconnected at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "camera_viewer/video/tests/live_host.h"
#include "platform/tests/test_files.h"
#include "platform/tests/time_scale.h"

namespace {

namespace fs = std::filesystem;
using lumivo_live::LiveCamera;
using lumivo_live::LiveHost;
using test_files::Capture;

constexpr int kTimeoutSeconds = 4;
constexpr int kRecordMilliseconds = 12000;  // three timeouts

struct LoggedRequest {
  double time = 0;
  std::string method;
  std::string session;
  std::string transport;
  std::string expired;
};

// The camera's request log, one JSON line per request or expiry.
std::vector<LoggedRequest> ReadLog(const std::string& path) {
  std::vector<LoggedRequest> entries;
  std::istringstream lines(LiveHost::ReadText(path));
  const std::regex time("\"t\": ([0-9.]+)");
  const std::regex method("\"method\": \"([A-Z_]+)\"");
  const std::regex session("\"session\": \"([^\";]+)");
  const std::regex transport("\"transport\": \"([^\"]+)\"");
  const std::regex expired("\"expired\": \"([^\"]+)\"");
  for (std::string line; std::getline(lines, line);) {
    LoggedRequest entry;
    std::smatch match;
    if (std::regex_search(line, match, time)) entry.time = std::stod(match[1]);
    if (std::regex_search(line, match, method)) entry.method = match[1];
    if (std::regex_search(line, match, session)) entry.session = match[1];
    if (std::regex_search(line, match, transport)) entry.transport = match[1];
    if (std::regex_search(line, match, expired)) entry.expired = match[1];
    entries.push_back(entry);
  }
  return entries;
}

struct KeepAliveCase {
  const char* lumivo;   // RTSPStream
  const char* receive;  // rtsp-receive's --transport
};

constexpr KeepAliveCase kCases[] = {{"UDP", "udp"}, {"TCP", "tcp"}, {"HTTP", "http"}};

void PrintTo(const KeepAliveCase& c, std::ostream* out) { *out << c.lumivo; }

class LiveKeepAlive : public testing::TestWithParam<KeepAliveCase> {};

TEST_P(LiveKeepAlive, SessionAndRecordingOutliveTheTimeout) {
  const KeepAliveCase& c = GetParam();
  LiveHost host;
  ASSERT_TRUE(host.registered());
  const std::string log = host.folder() + "/requests.log";
  LiveCamera camera(20, {"--session-timeout", std::to_string(kTimeoutSeconds), "--log", log});
  ASSERT_TRUE(camera.ready());
  const std::string url = camera.baseUrl() + "/h264/320x240";

  // Without keep-alive the stream ends at the timeout: about 4 s of its 25 pictures a second.
  const std::string received =
      Capture(std::string(PROJECT_BINARY_DIR) + "/bin/rtsp-receive " + url + " --transport " +
              c.receive + " --seconds 7 --discard 2>/dev/null");
  std::smatch pictures;
  ASSERT_TRUE(std::regex_search(received, pictures, std::regex("\"pictures\": ([0-9]+)")))
      << received;
  EXPECT_GT(std::stoi(pictures[1]), 50);
  EXPECT_LT(std::stoi(pictures[1]), 6 * 25) << "the stream outlived the session timeout";
  const size_t receive_entries = ReadLog(log).size();

  const std::string folder = host.folder() + "/rec";
  fs::create_directories(folder);
  const std::string shots[] = {host.folder() + "/early.png", host.folder() + "/late.png"};
  const std::string half = std::to_string(kRecordMilliseconds / 2);
  const std::string script = "size 320 240\nset RecordDir " + folder +
                             "\ncall Play\nwait-event OnConnected 20000\ncall StartRecord\n"
                             "wait " +
                             half + "\nscreenshot " + shots[0] + "\nwait " + half +
                             "\nscreenshot " + shots[1] +
                             "\nget VFPS\ncall StopRecord\ncall Stop\nquit\n";
  const lumivo_live::HostRun run =
      host.Run("run Lumivo.MovaniCtrl.1 --headless --param MediaURL=" + url +
                   " --param RTSPStream=" + c.lumivo + " --param HttpPort=" +
                   camera.authority().substr(camera.authority().rfind(':') + 1) + " --script -",
               script);
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  const std::vector<long> fps = lumivo_live::Figures(run.output, "VFPS");
  ASSERT_EQ(fps.size(), 1u);
  EXPECT_GE(fps[0], 20) << "pictures still arrive at the end";

  // Lumivo's requests: its session named at most 3 s apart from PLAY to TEARDOWN, never
  // expired.
  const std::vector<LoggedRequest> entries = ReadLog(log);
  std::string session;
  double last = 0;
  bool torn_down = false;
  for (size_t i = receive_entries; i < entries.size(); ++i) {
    const LoggedRequest& entry = entries[i];
    if (!entry.expired.empty()) {
      EXPECT_NE(entry.expired, session) << "Lumivo's session expired";
      continue;
    }
    if (entry.method == "PLAY") session = entry.session;
    if (session.empty() || entry.session != session || torn_down) continue;
    if (last > 0) {
      EXPECT_LE(entry.time - last, 3.0) << entry.method;
    }
    last = entry.time;
    torn_down = entry.method == "TEARDOWN";
  }
  EXPECT_TRUE(torn_down);

  // The picture moved on, and the recording is one piece as long as the time recorded.
  lumivo_live::Screenshot early;
  lumivo_live::Screenshot late;
  ASSERT_TRUE(lumivo_live::LoadScreenshot(shots[0], &early));
  ASSERT_TRUE(lumivo_live::LoadScreenshot(shots[1], &late));
  EXPECT_NE(early.argb, late.argb);
  std::vector<std::string> pieces;
  for (const auto& entry : fs::directory_iterator(folder)) pieces.push_back(entry.path());
  ASSERT_EQ(pieces.size(), 1u);
  const std::string frames = Capture(
      "ffprobe -v error -select_streams v -show_entries "
      "stream=nb_frames -of csv=p=0 '" +
      pieces[0] + "'");
  EXPECT_GT(std::stoi(frames), (kRecordMilliseconds / 1000 - 2) * 25) << frames;
}

INSTANTIATE_TEST_SUITE_P(Transports, LiveKeepAlive, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<KeepAliveCase>& info) {
                           return std::string(info.param.lumivo);
                         });

// The keep-alive requests of one session after its PLAY (TEARDOWN left out), in rounds: the
// requests that go out within half a second of each other.
struct Round {
  double time = 0;
  std::string methods;  // "OPTIONS GET_PARAMETER"
};

std::vector<Round> KeepAliveRounds(const std::vector<LoggedRequest>& entries,
                                   const std::string& session) {
  std::vector<Round> rounds;
  bool played = false;
  for (const LoggedRequest& entry : entries) {
    if (entry.session != session || entry.method.empty()) continue;
    if (entry.method == "PLAY") {
      played = true;
      continue;
    }
    if (!played || entry.method == "TEARDOWN") continue;
    if (!rounds.empty() && entry.time - rounds.back().time < 0.5) {
      rounds.back().methods += " " + entry.method;
    } else {
      rounds.push_back({entry.time, entry.method});
    }
  }
  return rounds;
}

// The times of the entries of `method`, for `session` unless it is "".
std::vector<double> TimesOf(const std::vector<LoggedRequest>& entries, const std::string& method,
                            const std::string& session = "") {
  std::vector<double> times;
  for (const LoggedRequest& entry : entries) {
    if (entry.method == method && (session.empty() || entry.session == session)) {
      times.push_back(entry.time);
    }
  }
  return times;
}

constexpr int kRefreshClipSeconds = 30;          // longer than a row plays
constexpr int kRefreshPlayMilliseconds = 20000;  // five timeouts
// A forced expiry comes this long after PLAY: four keep-alive rounds have renewed the session.
constexpr int kForcedExpirySeconds = 9;
// With a forced expiry, pictures stop then; only a reconnection this long afterwards would be
// the network timeout's.
constexpr int kExpiryNetworkTimeoutMs = 30000;

struct RefreshCase {
  const char* refresh;  // the camera's --session-refresh: which requests renew a session
  const char* stream;   // Lumivo's RTSPStream
  bool forced_expiry;   // the camera ends the session kForcedExpirySeconds after PLAY anyway
};

// clang-format off
constexpr RefreshCase kRefreshCases[] = {
    {"any", "UDP", false},
    {"any", "TCP", false},
    {"any", "HTTP", false},
    {"get-parameter", "UDP", false},
    {"get-parameter", "TCP", false},
    {"get-parameter", "HTTP", false},
    {"options", "UDP", false},
    {"options", "TCP", false},
    {"options", "HTTP", false},
    {"get-parameter", "UDP", true},
};
// clang-format on

void PrintTo(const RefreshCase& c, std::ostream* out) {
  *out << c.refresh << " " << c.stream << (c.forced_expiry ? " expiry forced" : "");
}

class LiveSessionRefresh : public testing::TestWithParam<RefreshCase> {};

// The keep-alive renews the session from its first round on, half the stated timeout apart,
// with the method the camera counts; a session the camera ends anyway answers the next
// keep-alive 454, and Lumivo reconnects at once (by the reconnection's fall-back), long
// before NetworkTimeout would have noticed the missing pictures.
TEST_P(LiveSessionRefresh, EveryRoundRenewsTheSession) {
  const RefreshCase& c = GetParam();
  LiveHost host;
  ASSERT_TRUE(host.registered());
  const std::string log = host.folder() + "/requests.log";
  std::vector<std::string> options = {"--log", log, "--session-refresh", c.refresh};
  options.insert(options.end(), {"--session-timeout", std::to_string(kTimeoutSeconds)});
  if (c.forced_expiry) {
    options.insert(options.end(), {"--expire-after", std::to_string(kForcedExpirySeconds)});
  }
  LiveCamera camera(kRefreshClipSeconds, options);
  ASSERT_TRUE(camera.ready());
  ASSERT_TRUE(camera.MakeClip("h264", "320x240"));

  std::string script = "call Play\nwait-event OnConnected 20000\n";
  std::string parameters = " --param RTSPStream=" + std::string(c.stream) + " --param HttpPort=" +
                           camera.authority().substr(camera.authority().rfind(':') + 1);
  if (c.forced_expiry) {
    parameters += " --param EnableReconnect=True --param NetworkTimeout=" +
                  std::to_string(kExpiryNetworkTimeoutMs);
    script += "wait-event OnConnected 25000\nwait 3000\nget RTSPStream\n";
  } else {
    script += "wait " + std::to_string(kRefreshPlayMilliseconds) + "\n";
  }
  script += "get VFPS\ncall Stop\nquit\n";
  const lumivo_live::HostRun run =
      host.Run("run Lumivo.MovaniCtrl.1 --headless --param MediaURL=" + camera.baseUrl() +
                   "/h264/320x240" + parameters + " --script -",
               script);
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  // No OnDisconnected or OnError until Stop; pictures arrive at the end.
  const std::string before_stop = run.output.substr(0, run.output.find("{\"get\":\"VFPS\""));
  EXPECT_EQ(before_stop.find("OnDisconnected"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("OnError"), std::string::npos) << run.output;
  const std::vector<long> fps = lumivo_live::Figures(run.output, "VFPS");
  ASSERT_EQ(fps.size(), 1u);
  EXPECT_GE(fps[0], c.forced_expiry ? 1 : 20) << "pictures still arrive at the end";

  const std::vector<LoggedRequest> entries = ReadLog(log);
  const auto first_play = std::find_if(entries.begin(), entries.end(),
                                       [](const LoggedRequest& e) { return e.method == "PLAY"; });
  ASSERT_NE(first_play, entries.end());
  const double play = first_play->time;
  const std::string session = first_play->session;
  double expired = -1;
  for (const LoggedRequest& entry : entries) {
    if (entry.expired == session) expired = entry.time;
  }

  // The rhythm: a round half the timeout after PLAY and after each round, until the session
  // ends (TEARDOWN, or the forced expiry); GET_PARAMETER joins OPTIONS in the first round
  // where the camera offers it, and is the keep-alive from then on.
  const bool offers_get_parameter = std::string(c.refresh) != "options";
  const std::vector<Round> rounds = KeepAliveRounds(entries, session);
  const std::vector<double> teardowns = TimesOf(entries, "TEARDOWN", session);
  const double end = c.forced_expiry ? expired : teardowns.empty() ? -1 : teardowns[0];
  ASSERT_GT(end, 0) << (c.forced_expiry ? "no expiry" : "no TEARDOWN");
  double last = play;
  int rounds_before_end = 0;
  for (size_t i = 0; i < rounds.size() && rounds[i].time < end; ++i, ++rounds_before_end) {
    SCOPED_TRACE("round " + std::to_string(i));
    const char* expected = !offers_get_parameter ? "OPTIONS"
                           : i == 0              ? "OPTIONS GET_PARAMETER"
                                                 : "GET_PARAMETER";
    EXPECT_EQ(rounds[i].methods, expected);
    EXPECT_GE(rounds[i].time - last, 1.8);
    EXPECT_LE(rounds[i].time - last, 3.0);
    last = rounds[i].time;
  }
  EXPECT_LE(end - last, 3.0) << "the last round renewed the session";
  const int expected_rounds =
      c.forced_expiry ? kForcedExpirySeconds / 2 : kRefreshPlayMilliseconds / 1000 / 2;
  EXPECT_GE(rounds_before_end, expected_rounds - 1);
  EXPECT_LE(rounds_before_end, expected_rounds + 1);

  if (!c.forced_expiry) {
    EXPECT_LT(expired, 0) << "Lumivo's session expired";
    return;
  }
  // The forced expiry: the next round is answered 454 and Lumivo reconnects over TCP, the
  // fall-back from UDP, within a round and a tick, not after NetworkTimeout.
  const std::vector<double> describes = TimesOf(entries, "DESCRIBE");
  ASSERT_EQ(describes.size(), 2u) << "one reconnection";
  const double reconnected = describes[1];
  EXPECT_LT(reconnected - expired, Scaled(std::chrono::milliseconds(5000)).count() / 1000.0);
  EXPECT_LT(reconnected - expired, kExpiryNetworkTimeoutMs / 1000.0);
  size_t second_setup = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].method == "SETUP") second_setup = i;
  }
  EXPECT_NE(entries[second_setup].transport.find("RTP/AVP/TCP"), std::string::npos)
      << entries[second_setup].transport;
  EXPECT_NE(run.output.find("{\"get\":\"RTSPStream\",\"value\":\"TCP\"}"), std::string::npos)
      << run.output;
}

INSTANTIATE_TEST_SUITE_P(Refresh, LiveSessionRefresh, testing::ValuesIn(kRefreshCases),
                         [](const testing::TestParamInfo<RefreshCase>& info) {
                           std::string name = info.param.forced_expiry ? "ExpiryForced" : "";
                           bool upper = true;
                           for (const char* p = info.param.refresh; *p != '\0'; ++p) {
                             if (*p == '-') {
                               upper = true;
                               continue;
                             }
                             name += upper ? static_cast<char>(std::toupper(*p)) : *p;
                             upper = false;
                           }
                           return name + info.param.stream;
                         });

}  // namespace
