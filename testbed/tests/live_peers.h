#pragma once
// For the tests that run all three controls in the built container against their own peers:
// the pull DVR simulator (testbed/pull_dvr_sim.py) as a child process with its log, where each
// control sits on a page, and how well a region of a picture of the page matches a picture of
// the clip its peer plays. Every wait is bounded.

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "camera_viewer/video/tests/live_host.h"
#include "platform/tests/scripted_container.h"

namespace testbed_live {

inline const std::string kPullClipDir = std::string(PROJECT_BINARY_DIR) + "/testbed/pull-dvr-clips";

// The pull DVR simulator, whose standard output is its log.
class PullDvr {
 public:
  explicit PullDvr(const std::string& folder) {
    using namespace std::chrono_literals;
    if (!child_.Start(
            {"/usr/bin/python3", std::string(PROJECT_SOURCE_DIR) + "/testbed/pull_dvr_sim.py",
             "--port", "0", "--clip-dir", kPullClipDir, "--user", "viewer", "--password", "1234"},
            folder + "/pull-dvr-err.txt")) {
      return;
    }
    const int ready = child_.WaitLine(
        0, [](const std::string& line) { return line.rfind("READY ", 0) == 0; }, 120s);
    const int clip = child_.WaitLine(
        0, [](const std::string& line) { return host_test::Contains(line, R"("event": "clip")"); },
        5s);
    if (ready < 0 || clip < 0) return;
    const std::string line = child_.Line(ready);
    port_ = line.substr(line.rfind(':') + 1);
    std::smatch match;
    const std::string clip_line = child_.Line(clip);
    if (std::regex_search(clip_line, match, std::regex(R"re("path": "([^"]+)")re"))) {
      clip_ = match[1];
    }
  }
  bool ready() const { return !port_.empty() && !clip_.empty(); }
  const std::string& port() const { return port_; }
  // The clip it plays: coded upside down, drawn upright.
  const std::string& clip() const { return clip_; }
  int Count(const std::string& event) {
    const std::string needle = "\"event\": \"" + event + "\"";
    int count = 0;
    for (size_t i = 0, n = child_.LineCount(); i < n; ++i)
      count += host_test::Contains(child_.Line(i), needle);
    return count;
  }
  // Waits up to `limit` until `Count(event)` reaches `count`.
  bool AwaitCount(const std::string& event, int count, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Count(event) < count) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

 private:
  host_test::Child child_;
  std::string port_;
  std::string clip_;
};

// Where a control sits on a page.
struct Region {
  const char* name;
  int left;
  int top;
  int width;
  int height;
};

// The page's script line that puts the control at its region.
inline std::string PlaceLine(const Region& region) {
  return std::string("place ") + region.name + " " + std::to_string(region.left) + " " +
         std::to_string(region.top) + " " + std::to_string(region.width) + " " +
         std::to_string(region.height);
}

// `region` of `picture` as a picture of its own; empty when the region does not fit.
inline lumivo_live::Screenshot Crop(const lumivo_live::Screenshot& picture, const Region& region) {
  lumivo_live::Screenshot part;
  if (region.left < 0 || region.top < 0 || picture.width < region.left + region.width ||
      picture.height < region.top + region.height) {
    return part;
  }
  part.width = region.width;
  part.height = region.height;
  for (int y = 0; y < region.height; ++y) {
    const auto row = picture.argb.begin() + static_cast<long>(region.top + y) * picture.width;
    part.argb.insert(part.argb.end(), row + region.left, row + region.left + region.width);
  }
  return part;
}

// How well `region` of each of `pictures` matches a picture of `clip` (read flipped back with
// `flipped`), the clip decoded once: the best match of each, with best_psnr 0 when nothing
// could be compared.
inline std::vector<lumivo_live::ShotMatch> MatchRegion(
    const std::vector<const lumivo_live::Screenshot*>& pictures, const Region& region,
    const std::string& clip, bool flipped) {
  std::vector<lumivo_live::ShotMatch> none(pictures.size());
  std::vector<lumivo_live::Screenshot> parts;
  for (const lumivo_live::Screenshot* picture : pictures) {
    parts.push_back(Crop(*picture, region));
    if (parts.back().argb.empty()) return none;
  }
  std::vector<lumivo_live::ShotMatch> matches;
  for (const lumivo_live::Screenshot& part : parts) {
    matches.push_back({.shot = &part, .flipped = flipped});
  }
  if (!lumivo_live::MatchWithClip(clip, region.width, region.height, &matches)) return none;
  for (lumivo_live::ShotMatch& match : matches) match.shot = nullptr;
  return matches;
}

}  // namespace testbed_live
