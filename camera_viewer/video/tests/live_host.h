#pragma once
// Helpers for the live tests: the test camera on a free loopback port, the built container
// playing Lumivo from a script, its screenshots, and ffmpeg's decode of the camera's clip as
// the reference picture. Every wait is bounded.

#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "camera_viewer/session/tests/test_camera.h"
#include "platform/gdi/resources.h"
#include "platform/tests/registry_sandbox.h"

namespace lumivo_live {

inline const std::string kHost = std::string(PROJECT_BINARY_DIR) + "/bin/controlhost";
inline const std::string kLumivo = std::string(PROJECT_BINARY_DIR) + "/lib/Lumivo.so";
// Clips are cached between tests: the camera makes each under a temporary name and renames
// it, so tests running side by side never read a half-written clip.
inline const std::string kClipFolder = std::string(PROJECT_BINARY_DIR) + "/test-clips/live";

// The test camera (testbed/rtsp_server.py) on a free loopback port.
class LiveCamera {
 public:
  // `extra` adds options of the camera, such as "--log", PATH, or "--stall-after", "1.5".
  explicit LiveCamera(int clip_seconds, const std::vector<std::string>& extra = {}) {
    std::error_code ignored;
    std::filesystem::create_directories(kClipFolder, ignored);
    std::vector<std::string> argv = {
        "/usr/bin/python3", std::string(PROJECT_SOURCE_DIR) + "/testbed/rtsp_server.py",
        "--port",           "0",
        "--clip-dir",       kClipFolder,
        "--clip-seconds",   std::to_string(clip_seconds)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    base_url_ = process_.Start(argv, std::chrono::seconds(20));
    clip_seconds_ = clip_seconds;
  }

  bool ready() const { return !base_url_.empty(); }
  // "rtsp://127.0.0.1:PORT"
  const std::string& baseUrl() const { return base_url_; }
  // "127.0.0.1:PORT"
  std::string authority() const { return base_url_.substr(base_url_.find("//") + 2); }
  // Ends the camera at once (SIGKILL): its connections drop without a TEARDOWN or an RTCP BYE.
  void Kill() const { kill(process_.pid(), SIGKILL); }

  // Makes the clip of `codec` ("h264", "mpeg4", "mjpeg") at `size` now, unless it is made
  // already, so a stream's DESCRIBE is answered without waiting for the encoder (which on a
  // busy machine can take longer than a short request time limit). False when it failed.
  bool MakeClip(const std::string& codec, const std::string& size) const {
    const std::string command =
        "timeout -k 5 300 /usr/bin/python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); "
        "import clips; clips.make_video(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))' "
        "'" +
        std::string(PROJECT_SOURCE_DIR) + "/testbed' '" + kClipFolder + "' " + codec + " " + size +
        " " + std::to_string(clip_seconds_) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  // The clip the camera plays for `codec` ("h264", "mpeg4", "mjpeg") at `size`; "" before the
  // mount was first described.
  std::string Clip(const std::string& codec, const std::string& size) const {
    const std::string prefix = codec + "-" + size + "-" + std::to_string(clip_seconds_) + "s-";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kClipFolder, error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0 && name.ends_with("k.mkv")) return entry.path().string();
    }
    return "";
  }

 private:
  lumivo_test::TestProcess process_;
  std::string base_url_;
  int clip_seconds_ = 0;
};

struct HostRun {
  int status = -1;     // the container's exit status; 0 when every script line succeeded
  std::string output;  // one JSON line per result and event
  std::string errors;  // its diagnostics
};

// The container with a registry of its own and Lumivo registered in it.
class LiveHost {
 public:
  LiveHost() { registered_ = Run("register " + kLumivo, "").status == 0; }

  bool registered() const { return registered_; }
  const std::string& folder() const { return sandbox_.directory(); }

  // Runs `controlhost ARGUMENTS` with `script` on its standard input, for at most 60 s.
  HostRun Run(const std::string& arguments, const std::string& script) const {
    const std::string script_file = folder() + "/script.txt";
    const std::string out_file = folder() + "/out.txt";
    const std::string err_file = folder() + "/err.txt";
    std::ofstream(script_file) << script;
    const std::string command = "env PLATFORM_REGISTRY_DIR='" + folder() + "' HOME='" + folder() +
                                "' timeout -k 5 60 " + kHost + " " + arguments + " < " +
                                script_file + " > " + out_file + " 2> " + err_file;
    HostRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = ReadText(out_file);
    run.errors = ReadText(err_file);
    return run;
  }

  // Plays `url` over `transport` ("UDP", "TCP") in a headless window running `script`.
  HostRun Play(const std::string& url, const std::string& transport,
               const std::string& script) const {
    return Run("run Lumivo.MovaniCtrl.1 --headless --param MediaURL=" + url +
                   " --param RTSPStream=" + transport + " --script -",
               script);
  }

  static std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), {});
  }

 private:
  RegistrySandbox sandbox_;
  bool registered_ = false;
};

// How many output lines begin with `prefix`.
inline int CountLines(const std::string& output, const std::string& prefix) {
  std::istringstream lines(output);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) count += line.rfind(prefix, 0) == 0;
  return count;
}

// The values the script's `get NAME` lines printed, in order.
inline std::vector<long> Figures(const std::string& output, const std::string& name) {
  std::vector<long> values;
  const std::regex pattern("\\{\"get\":\"" + name + "\",\"value\":(-?[0-9]+)\\}");
  for (std::sregex_iterator it(output.begin(), output.end(), pattern), end; it != end; ++it) {
    values.push_back(std::stol((*it)[1].str()));
  }
  return values;
}

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;  // top-down rows, 0xAARRGGBB
};

inline bool LoadScreenshot(const std::string& path, Screenshot* shot) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(file)), {});
  return !png.empty() && platform::DecodePng(png, &shot->width, &shot->height, &shot->argb);
}

// One screenshot to find in the clip: its top-left picture area, read mirrored and/or flipped
// back into the clip's orientation.
struct ShotMatch {
  const Screenshot* shot = nullptr;
  bool mirrored = false;
  bool flipped = false;
  double best_psnr = 0;  // dB over B, G and R
  int best_frame = -1;
};

// Decodes `clip` with ffmpeg (BT.601 studio range to BGR, like the control's converter) and
// finds, for each shot, the picture of the clip its width x height area matches best.
// False when ffmpeg gave no picture.
// NOTE: left out of ThreadSanitizer's instrumentation: one thread compares buffers of its own,
// and comparing every picture of a clip with every shot, instrumented, took seconds per call,
// longer than a live test's clip plays.
__attribute__((no_sanitize("thread"))) inline bool MatchWithClip(const std::string& clip, int width,
                                                                 int height,
                                                                 std::vector<ShotMatch>* matches) {
  for (const ShotMatch& match : *matches) {
    if (match.shot->width < width || match.shot->height < height) return false;
  }
  const std::string command =
      "timeout -k 5 60 ffmpeg -v error -nostdin -i '" + clip + "' -f rawvideo -pix_fmt bgr24 -";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  const size_t frame_bytes = static_cast<size_t>(width) * height * 3;
  std::vector<uint8_t> frame(frame_bytes);
  int index = 0;
  while (fread(frame.data(), 1, frame_bytes, pipe) == frame_bytes) {
    for (ShotMatch& match : *matches) {
      uint64_t squared_error = 0;
      for (int y = 0; y < height; ++y) {
        const int source_y = match.flipped ? height - 1 - y : y;
        const uint32_t* shot_row = &match.shot->argb[static_cast<size_t>(y) * match.shot->width];
        const uint8_t* frame_row = &frame[static_cast<size_t>(source_y) * width * 3];
        for (int x = 0; x < width; ++x) {
          const int source_x = match.mirrored ? width - 1 - x : x;
          const uint32_t pixel = shot_row[x];
          const uint8_t* bgr = frame_row + static_cast<size_t>(source_x) * 3;
          const int db = static_cast<int>(pixel & 0xFF) - bgr[0];
          const int dg = static_cast<int>((pixel >> 8) & 0xFF) - bgr[1];
          const int dr = static_cast<int>((pixel >> 16) & 0xFF) - bgr[2];
          squared_error += static_cast<uint64_t>(db * db + dg * dg + dr * dr);
        }
      }
      const double mean = static_cast<double>(squared_error) / (3.0 * width * height);
      const double psnr = mean == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mean);
      if (psnr > match.best_psnr) {
        match.best_psnr = psnr;
        match.best_frame = index;
      }
    }
    ++index;
  }
  pclose(pipe);
  return index > 0;
}

}  // namespace lumivo_live
