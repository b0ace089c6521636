// A camera that ends a session 4 s after the last request naming it (the test camera with
// --session-timeout 4): a client without keep-alive loses its stream there, Lumivo keeps its
// session and its recording alive over UDP, TCP and HTTP.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "camera_viewer/video/tests/live_host.h"
#include "platform/tests/test_files.h"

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
  std::string expired;
};

// The camera's request log, one JSON line per request or expiry.
std::vector<LoggedRequest> ReadLog(const std::string& path) {
  std::vector<LoggedRequest> entries;
  std::istringstream lines(LiveHost::ReadText(path));
  const std::regex time("\"t\": ([0-9.]+)");
  const std::regex method("\"method\": \"([A-Z_]+)\"");
  const std::regex session("\"session\": \"([^\";]+)");
  const std::regex expired("\"expired\": \"([^\"]+)\"");
  for (std::string line; std::getline(lines, line);) {
    LoggedRequest entry;
    std::smatch match;
    if (std::regex_search(line, match, time)) entry.time = std::stod(match[1]);
    if (std::regex_search(line, match, method)) entry.method = match[1];
    if (std::regex_search(line, match, session)) entry.session = match[1];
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

}  // namespace
