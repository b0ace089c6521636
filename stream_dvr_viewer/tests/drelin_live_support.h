#pragma once
// For the tests that run Drelin in the built container against the stream DVR simulator
// (testbed/stream_dvr_sim.py): the simulator as a child process with its log and fault input,
// the container run on a script, and picture comparison against ffmpeg's decode. Every wait
// is bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/resources.h"
#include "platform/tests/child_process.h"

namespace drelin_test {

inline const std::string kHost = std::string(PROJECT_BINARY_DIR) + "/bin/controlhost";
inline const std::string kDrelin = std::string(PROJECT_BINARY_DIR) + "/lib/Drelin.so";
inline const std::string kClipDir = std::string(PROJECT_BINARY_DIR) + "/testbed/dvr-clips";

// A fresh folder for one test, removed afterwards; also the registry's folder.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/drelin-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    folder_ = made != nullptr ? made : "/tmp";
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

class DvrSimulator {
 public:
  // Starts the simulator on the first free 127.0.0.N with `channels` ("0=mpeg4:352x288"), its
  // log in `folder` (made when missing) and `extra` options; address() is empty when it did not
  // get ready within 120 s (the first run makes the clips).
  DvrSimulator(const std::string& folder, const std::vector<std::string>& channels,
               const std::vector<std::string>& extra = {}) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    log_ = folder + "/dvr.log";
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     std::string(PROJECT_SOURCE_DIR) + "/testbed/stream_dvr_sim.py",
                                     "--clip-dir",
                                     kClipDir,
                                     "--log",
                                     log_};
    for (const std::string& channel : channels) {
      argv.push_back("--channel");
      argv.push_back(channel);
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int out[2];
    int in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(in[0], STDIN_FILENO);
      execv(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    output_ = out[0];
    input_ = in[1];
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd waiting = {output_, POLLIN, 0};
      if (poll(&waiting, 1, 100) <= 0) continue;
      char c = 0;
      if (read(output_, &c, 1) != 1) return;
      if (c != '\n') {
        line += c;
        continue;
      }
      if (line.rfind("READY ", 0) == 0) {
        address_ = line.substr(6);
        return;
      }
      line.clear();
    }
  }
  ~DvrSimulator() {
    if (input_ >= 0) close(input_);
    StopChildProcess(pid_);
    if (output_ >= 0) close(output_);
  }
  DvrSimulator(const DvrSimulator&) = delete;
  DvrSimulator& operator=(const DvrSimulator&) = delete;

  const std::string& address() const { return address_; }
  // Asks for a fault by name (see the simulator's FAULTS).
  void Fault(const std::string& name) {
    const std::string line = name + "\n";
    if (input_ >= 0 && write(input_, line.data(), line.size()) < 0) return;
  }
  // The log's lines so far.
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::ifstream file(log_);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  // Waits up to `limit` for a log line holding `needle`; whether one came.
  bool WaitFor(const std::string& needle, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Count(needle) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  int Count(const std::string& needle) const {
    int count = 0;
    for (const std::string& line : Log()) count += line.find(needle) != std::string::npos;
    return count;
  }

 private:
  std::string log_;
  std::string address_;
  int pid_ = -1;
  int output_ = -1;
  int input_ = -1;
};

// Registers Drelin in the scratch folder's registry and runs the container on `script`,
// headless; the container's output (JSON lines). `environment` adds VAR=VALUE words; with
// `errors_file` the container's diagnostic stream goes there.
inline std::string RunDrelin(const Scratch& scratch, const std::string& script,
                             const std::string& environment = "", int limit_seconds = 60,
                             const std::string& errors_file = "") {
  const std::string script_file = scratch.folder() + "/script.txt";
  std::ofstream(script_file) << script;
  const std::string output_file = scratch.folder() + "/out.txt";
  const std::string env = "env PLATFORM_REGISTRY_DIR='" + scratch.folder() + "' HOME='" +
                          scratch.folder() + "' " + environment + " ";
  const std::string command = env + kHost + " register " + kDrelin + " > /dev/null && " + env +
                              "timeout -k 5 " + std::to_string(limit_seconds) + " " + kHost +
                              " run DRELIN.DrelinCtrl.2 --headless --script " + script_file +
                              " > " + output_file +
                              (errors_file.empty() ? "" : " 2> '" + errors_file + "'");
  if (std::system(command.c_str()) < 0) return "";
  std::ifstream file(output_file);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB or 0xFFRRGGBB, top row first
};

inline Picture ReadPng(const std::string& path) {
  Picture picture;
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(file)), {});
  if (!platform::DecodePng(png, &picture.width, &picture.height, &picture.pixels)) return {};
  return picture;
}

// The best PSNR (dB, over R, G and B) of `shot` against any picture of ffmpeg's bgr24 decode of
// `clip` (of `clip_width` x `clip_height`), each shot pixel compared with the clip pixel a
// nearest-pixel stretch maps it to; 0 when nothing decodes.
inline double BestPsnrAgainstClip(const Picture& shot, const std::string& clip, int clip_width,
                                  int clip_height) {
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -nostdin -i '" + clip + "' -f rawvideo -pix_fmt bgr24 -";
  FILE* decoded = popen(command.c_str(), "r");
  if (decoded == nullptr) return 0;
  const size_t frame_bytes = static_cast<size_t>(clip_width) * clip_height * 3;
  std::vector<size_t> source(shot.pixels.size());
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const size_t sx = static_cast<size_t>(x) * clip_width / shot.width;
      const size_t sy = static_cast<size_t>(y) * clip_height / shot.height;
      source[static_cast<size_t>(y) * shot.width + x] = (sy * clip_width + sx) * 3;
    }
  }
  std::vector<uint8_t> frame(frame_bytes);
  double best = 0;
  while (!shot.pixels.empty() && std::fread(frame.data(), 1, frame_bytes, decoded) == frame_bytes) {
    double squared = 0;
    for (size_t i = 0; i < shot.pixels.size(); ++i) {
      const uint32_t pixel = shot.pixels[i];
      const uint8_t* reference = frame.data() + source[i];
      const int r = static_cast<int>((pixel >> 16) & 0xFF) - reference[2];
      const int g = static_cast<int>((pixel >> 8) & 0xFF) - reference[1];
      const int b = static_cast<int>(pixel & 0xFF) - reference[0];
      squared += r * r + g * g + b * b;
    }
    const double mse = squared / (3.0 * static_cast<double>(shot.pixels.size()));
    const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    best = std::max(best, psnr);
  }
  pclose(decoded);
  return best;
}

}  // namespace drelin_test
