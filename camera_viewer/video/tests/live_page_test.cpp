// Four Lumivo controls on one page of the built container, each playing its own mount of the
// test camera over its own transport: each shows its own clip and figures, stopping one leaves
// the others moving, and closing the page while all four play is bounded and tears every
// session down at the camera.

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "camera_viewer/video/tests/live_host.h"

namespace {

using lumivo_live::Figures;
using lumivo_live::LiveCamera;
using lumivo_live::LiveHost;
using lumivo_live::LoadScreenshot;
using lumivo_live::MatchWithClip;
using lumivo_live::Screenshot;
using lumivo_live::ShotMatch;

constexpr double kSamePicturePsnr = 35.0;
// Long enough that no stream ends before the page closes.
constexpr int kClipSeconds = 10;
// NetworkTimeout of every control; the wait for one session to end is bounded by
// NetworkTimeout + 2 s, and closing the page must end all four within that.
constexpr int kNetworkTimeoutMs = 3000;
constexpr auto kCloseBound = std::chrono::milliseconds(kNetworkTimeoutMs + 2000);

#if defined(__SANITIZE_THREAD__)
constexpr bool kFullSpeed = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kFullSpeed = false;
#else
constexpr bool kFullSpeed = true;
#endif
#else
constexpr bool kFullSpeed = true;
#endif

struct PageMember {
  const char* name;
  const char* mount;  // VIDEO/SIZE of the camera's mount
  const char* codec;  // of the clip behind it
  const char* size;
  int width;
  int height;
  const char* transport;
  int codec_code;  // VFormat
  int left;
  int top;
};

constexpr PageMember kMembers[] = {
    {"vga", "h264/640x480", "h264", "640x480", 640, 480, "UDP", 102, 0, 0},
    {"hd", "h264/1280x720", "h264", "1280x720", 1280, 720, "TCP", 102, 640, 0},
    {"mp4", "mpeg4/640x480", "mpeg4", "640x480", 640, 480, "HTTP", 96, 0, 720},
    {"jpeg", "mjpeg/640x480", "mjpeg", "640x480", 640, 480, "UDP", 26, 640, 720},
};

struct TimedRun {
  int status = -1;
  std::vector<std::string> lines;
  // From the line that ends the script to the container's exit.
  std::chrono::milliseconds closing{0};
};

// Runs the container on `script`, timing the close after the script's "quit".
TimedRun RunTimed(const LiveHost& host, const std::string& arguments, const std::string& script) {
  const std::string script_file = host.folder() + "/page-script.txt";
  std::ofstream(script_file) << script;
  const std::string command = "env PLATFORM_REGISTRY_DIR='" + host.folder() + "' HOME='" +
                              host.folder() + "' timeout -k 5 90 " + lumivo_live::kHost + " " +
                              arguments + " < " + script_file + " 2> " + host.folder() +
                              "/page-err.txt";
  TimedRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::chrono::steady_clock::time_point quit_seen{};
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line == R"({"quit":true})") quit_seen = std::chrono::steady_clock::now();
    run.lines.push_back(line);
  }
  const int status = pclose(pipe);
  if (quit_seen != std::chrono::steady_clock::time_point{}) {
    run.closing = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - quit_seen);
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

int CountBefore(const std::vector<std::string>& lines, const std::string& prefix,
                const std::string& end) {
  int count = 0;
  for (const std::string& line : lines) {
    if (line == end) break;
    count += line.rfind(prefix, 0) == 0;
  }
  return count;
}

// Makes the camera's clips before the page starts: the camera makes a missing clip while it
// answers the DESCRIBE, which could take longer than a control's request time limit.
bool MakeClips() {
  std::string command =
      "cd '" + std::string(PROJECT_SOURCE_DIR) + "/testbed' && /usr/bin/python3 -c 'import clips\n";
  for (const PageMember& m : kMembers) {
    command += "clips.make_video(\"" + lumivo_live::kClipFolder + "\", \"" + m.codec + "\", \"" +
               m.size + "\", " + std::to_string(kClipSeconds) + ")\n";
  }
  command += "'";
  return std::system(command.c_str()) == 0;
}

TEST(LivePage, FourControlsPlayTheirOwnStreamsSideBySide) {
  ASSERT_TRUE(MakeClips());
  const std::string log = std::string(PROJECT_BINARY_DIR) + "/test-clips/page-requests-" +
                          std::to_string(getpid()) + ".log";
  std::remove(log.c_str());
  LiveCamera camera(kClipSeconds, {"--log", log});
  ASSERT_TRUE(camera.ready());
  LiveHost host;
  ASSERT_TRUE(host.registered());
  const std::string port = camera.authority().substr(camera.authority().find(':') + 1);

  std::string arguments = "page --headless --script -";
  std::string script;
  for (const PageMember& m : kMembers) {
    const std::string name = m.name;
    arguments += " --control " + name + "=Lumivo.MovaniCtrl.1 --param " + name +
                 ".MediaURL=" + camera.baseUrl() + "/" + m.mount + " --param " + name +
                 ".RTSPStream=" + m.transport + " --param " + name +
                 ".NetworkTimeout=" + std::to_string(kNetworkTimeoutMs) + " --param " + name +
                 ".HttpPort=" + port;
    script += "place " + name + " " + std::to_string(m.left) + " " + std::to_string(m.top) + " " +
              std::to_string(m.width) + " " + std::to_string(m.height) + "\n";
  }
  for (const PageMember& m : kMembers) script += std::string(m.name) + ": call Play\n";
  for (const PageMember& m : kMembers) {
    script += std::string(m.name) + ": wait-event OnConnected 20000\n";
  }
  script += "wait 500\n";
  auto shot = [&](const PageMember& m, int n) {
    return host.folder() + "/" + m.name + std::to_string(n) + ".png";
  };
  for (const PageMember& m : kMembers) {
    const std::string name = m.name;
    script += name + ": get VWidth\n" + name + ": get VHeight\n" + name + ": get VFormat\n" + name +
              ": screenshot " + shot(m, 1) + "\n";
  }
  // The first control stops; the others go on.
  script += "vga: call Stop\nwait 1000\n";
  for (const PageMember& m : kMembers) {
    if (std::string(m.name) != "vga")
      script += std::string(m.name) + ": screenshot " + shot(m, 2) + "\n";
  }
  // All four play again as the page closes.
  script += "vga: call Play\nvga: wait-event OnConnected 20000\nquit\n";

  const TimedRun run = RunTimed(host, arguments, script);
  std::string output;
  for (const std::string& line : run.lines) output += line + "\n";
  ASSERT_EQ(run.status, 0) << output << LiveHost::ReadText(host.folder() + "/page-err.txt");

  const std::string quit = R"({"quit":true})";
  for (const PageMember& m : kMembers) {
    SCOPED_TRACE(m.name);
    const std::string prefix = "{\"control\":\"" + std::string(m.name) + "\",";
    const bool restarted = std::string(m.name) == "vga";
    EXPECT_EQ(CountBefore(run.lines, prefix + "\"event\":\"OnConnected\"", quit),
              restarted ? 2 : 1);
    EXPECT_EQ(CountBefore(run.lines, prefix + "\"event\":\"OnDisconnected\"", quit),
              restarted ? 1 : 0);
    // Every control's figures are its own stream's.
    std::string own;
    for (const std::string& line : run.lines) {
      if (line.rfind(prefix, 0) == 0) own += "{" + line.substr(prefix.size()) + "\n";
    }
    EXPECT_EQ(Figures(own, "VWidth"), std::vector<long>{m.width});
    EXPECT_EQ(Figures(own, "VHeight"), std::vector<long>{m.height});
    EXPECT_EQ(Figures(own, "VFormat"), std::vector<long>{m.codec_code});
  }
  // Without full speed, each control's stop may take up to its own bound.
  EXPECT_LE(run.closing,
            kFullSpeed ? kCloseBound : kCloseBound * static_cast<int>(std::size(kMembers)));

  // Every session was torn down at the camera: the stopped one and the four that closed.
  std::map<std::string, int> teardowns;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int total = 0;
  do {
    teardowns.clear();
    total = 0;
    std::ifstream requests(log);
    std::string line;
    while (std::getline(requests, line)) {
      if (line.find("\"method\": \"TEARDOWN\"") == std::string::npos) continue;
      ++total;
      for (const PageMember& m : kMembers) {
        if (line.find(std::string("/") + m.mount) != std::string::npos) ++teardowns[m.name];
      }
    }
    if (total < 5) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (total < 5 && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(total, 5);
  for (const PageMember& m : kMembers) {
    EXPECT_EQ(teardowns[m.name], std::string(m.name) == "vga" ? 2 : 1) << m.name;
  }
  std::remove(log.c_str());

  // NOTE: under ThreadSanitizer the page is here for its threads; its decoders run far below
  // full speed there, so pictures are compared in the plain build only.
  if (!kFullSpeed) return;
  // Each screenshot is a picture of its own clip, better than of any neighbour's clip of the
  // same size; the three that went on show later pictures after the first one stopped.
  std::map<std::string, Screenshot> pictures;
  for (const PageMember& m : kMembers) {
    for (int n = 1; n <= 2; ++n) {
      if (n == 2 && std::string(m.name) == "vga") continue;
      ASSERT_TRUE(LoadScreenshot(shot(m, n), &pictures[shot(m, n)])) << shot(m, n);
    }
  }
  // best[control][clip] for the first and the second screenshot.
  std::map<std::string, std::map<std::string, ShotMatch>> first;
  std::map<std::string, ShotMatch> second;
  for (const PageMember& clip_of : kMembers) {
    const std::string clip = camera.Clip(clip_of.codec, clip_of.size);
    std::vector<ShotMatch> matches;
    std::vector<std::string> whose;
    for (const PageMember& m : kMembers) {
      if (std::string(m.size) != clip_of.size) continue;
      matches.push_back({.shot = &pictures[shot(m, 1)]});
      whose.push_back(std::string(m.name) + "1");
      if (std::string(clip_of.name) == m.name && std::string(m.name) != "vga") {
        matches.push_back({.shot = &pictures[shot(m, 2)]});
        whose.push_back(std::string(m.name) + "2");
      }
    }
    ASSERT_TRUE(MatchWithClip(clip, clip_of.width, clip_of.height, &matches)) << clip;
    for (size_t i = 0; i < matches.size(); ++i) {
      const std::string control = whose[i].substr(0, whose[i].size() - 1);
      if (whose[i].back() == '1') {
        first[control][clip_of.name] = matches[i];
      } else {
        second[control] = matches[i];
      }
    }
  }
  for (const PageMember& m : kMembers) {
    SCOPED_TRACE(m.name);
    const ShotMatch& own = first[m.name][m.name];
    EXPECT_GE(own.best_psnr, kSamePicturePsnr) << "best match picture " << own.best_frame;
    for (const auto& [clip, match] : first[m.name]) {
      if (clip != m.name) {
        EXPECT_GT(own.best_psnr, match.best_psnr) << "matches " << clip << "'s clip better";
      }
    }
    if (std::string(m.name) != "vga") {
      EXPECT_GE(second[m.name].best_psnr, kSamePicturePsnr);
      EXPECT_GT(second[m.name].best_frame, own.best_frame) << "the picture stood still";
    }
  }
}

}  // namespace
