#pragma once
// Test helpers for programs shown on a real X display: a virtual one (Xvfb) on a display number
// it picks itself, the windows on it as X's own xwininfo lists them, and the pixels the X
// server holds as xwd reads them (the screen itself, not a program's picture of its windows).
// Every wait is bounded.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/gdi/resources.h"
#include "platform/tests/child_process.h"
#include "platform/tests/time_scale.h"

namespace screen_test {

// Xvfb of `width` x `height` at 24 bits on a display number it picks itself (-displayfd),
// stopped with the object.
class VirtualDisplay {
 public:
  VirtualDisplay(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", fd,   "-screen", "0",
                                     screen,          "-nolisten",  "tcp"};
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execv(args[0], args.data());
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    const auto deadline =
        std::chrono::steady_clock::now() + Scaled(std::chrono::milliseconds(20000));
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      struct pollfd pfd = {fds[0], POLLIN, 0};
      if (poll(&pfd, 1, 100) <= 0) continue;
      char c = 0;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() { StopChildProcess(pid_); }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N", empty when Xvfb did not start.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Runs a command with the display; its standard output, nullopt when it failed.
inline std::optional<std::string> RunX(const std::string& display, const std::string& command) {
  const std::string full = "env DISPLAY=" + display + " " + command + " 2>/dev/null";
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  const int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

struct XWindow {
  std::string id;
  std::string name;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The root window's children as xwininfo lists them (named ones only).
inline std::vector<XWindow> XWindows(const std::string& display) {
  std::vector<XWindow> windows;
  const std::optional<std::string> listing = RunX(display, "xwininfo -root -children");
  if (!listing) return windows;
  static const std::regex kLine(
      R"re(^\s+(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))re");
  size_t start = 0;
  while (start < listing->size()) {
    size_t end = listing->find('\n', start);
    if (end == std::string::npos) end = listing->size();
    const std::string line = listing->substr(start, end - start);
    start = end + 1;
    std::smatch match;
    if (!std::regex_search(line, match, kLine)) continue;
    windows.push_back({.id = match[1],
                       .name = match[2],
                       .x = std::stoi(match[5]),
                       .y = std::stoi(match[6]),
                       .width = std::stoi(match[3]),
                       .height = std::stoi(match[4])});
  }
  return windows;
}

inline std::optional<XWindow> XWindowNamed(const std::string& display, const std::string& name) {
  for (const XWindow& window : XWindows(display)) {
    if (window.name == name) return window;
  }
  return std::nullopt;
}

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;  // top-down rows, 0xAARRGGBB
  uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

inline Picture ReadPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
  Picture picture;
  if (!platform::DecodePng(png, &picture.width, &picture.height, &picture.argb)) picture = {};
  return picture;
}

// The whole display as the X server holds it, through xwd and ffmpeg (its files in `folder`);
// empty when either failed.
inline Picture CaptureDisplay(const std::string& display, const std::string& folder) {
  const std::string xwd = folder + "/root.xwd";
  const std::string png = folder + "/root.png";
  if (!RunX(display, "xwd -root -silent -out '" + xwd + "'")) return {};
  const std::string convert =
      "ffmpeg -v error -nostdin -y -i '" + xwd + "' '" + png + "' > /dev/null 2>&1";
  if (std::system(convert.c_str()) != 0) return {};
  return ReadPng(png);
}

}  // namespace screen_test
