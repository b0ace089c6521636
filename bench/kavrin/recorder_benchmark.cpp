// The recorder calls against ffmpeg on the same 320x240 frames: CPU per picture of
// CreateRecorder, one WriteRecorderFrame per frame and CloseRecorder (bottom-up BGR24 frames
// compressed upright by the MPEG-4 encoder at quantiser 2, one thread), and of
//   ffmpeg -f rawvideo -pix_fmt bgr24 -s 320x240 -i FRAMES -vf vflip -c:v mpeg4 -q:v 2
//          -threads 1 OUT.avi
// (the child's CPU time). The best of a few runs each; the ratio ours / ffmpeg's.
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pull_dvr_viewer/recorder/avi_recorder.h"

namespace {

constexpr int kFrames = 600;
constexpr size_t kFrameBytes = 320 * 240 * 3;
constexpr int kRuns = 3;

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
  char folder[] = "/tmp/kavrin-rec-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string dir = folder;
  const std::string frames_path = dir + "/frames.bgr";
  const std::string make =
      "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=320x240:rate=25 "
      "-frames:v " +
      std::to_string(kFrames) + " -pix_fmt bgr24 -f rawvideo " + frames_path;
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "ffmpeg could not make the frames\n");
    return 1;
  }
  std::ifstream file(frames_path, std::ios::binary);
  const std::vector<uint8_t> frames((std::istreambuf_iterator<char>(file)), {});
  if (frames.size() != kFrameBytes * kFrames) return 1;

  InitRecorders();
  double ours = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    const double before = ProcessCpuSeconds();
    const int id = CreateRecorder(dir + "/ours.avi", 320, 240, 24.0, 100);
    if (id <= 0) {
      std::fprintf(stderr, "no recorder: %d\n", id);
      return 1;
    }
    for (int i = 0; i < kFrames; ++i) {
      WriteRecorderFrame(id, std::span(frames.data() + kFrameBytes * i, kFrameBytes), false);
    }
    CloseRecorder(id);
    ours = std::min(ours, ProcessCpuSeconds() - before);
  }
  ExitRecorders();

  const std::string theirs_command =
      "ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt bgr24 -s 320x240 -i " + frames_path +
      " -vf vflip -c:v mpeg4 -q:v 2 -threads 1 " + dir + "/theirs.avi";
  double theirs = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    const double before = ChildrenCpuSeconds();
    if (std::system(theirs_command.c_str()) != 0) return 1;
    theirs = std::min(theirs, ChildrenCpuSeconds() - before);
  }
  std::printf("recorder %.3f ms CPU per picture, ffmpeg %.3f ms: ratio %.2f (goal <= 1.1)\n",
              ours * 1000 / kFrames, theirs * 1000 / kFrames, ours / theirs);
  // The same work: files of about the same size (the same quantiser on the same pictures).
  const auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return static_cast<long long>(in.tellg());
  };
  std::printf("file bytes: recorder %lld, ffmpeg %lld\n", bytes(dir + "/ours.avi"),
              bytes(dir + "/theirs.avi"));
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
