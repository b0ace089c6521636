// Snapshot encoding: CImage::Save of a bottom-up BGR picture (the snapshot's path: encode,
// temporary file, rename) against tjCompress2 of the same picture (bottom-up BGR, 4:2:0,
// quality 75) written to a file, in process and in the same run; cjpeg -quality 75 on the
// same picture as a PPM is printed too. Pictures of 1280 x 720 and 1920 x 1080 with a moving
// pattern and noise, like a camera's. Goal: CImage at most 1.2 times tjCompress2's time.

#include <stdlib.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/image/image.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 9;
constexpr int kPicturesPerRound = 5;

// One round of `encode`: seconds per picture.
template <typename Encode>
double Round(Encode&& encode) {
  const auto start = Clock::now();
  for (int i = 0; i < kPicturesPerRound; ++i) encode();
  return std::chrono::duration<double>(Clock::now() - start).count() / kPicturesPerRound;
}

// The fastest round of each side, the rounds of the two sides taking turns, so a busy machine
// slows both alike.
template <typename Ours, typename Peer>
std::pair<double, double> FastestRounds(Ours&& ours, Peer&& peer) {
  double best_ours = 1e9;
  double best_peer = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    best_ours = std::min(best_ours, Round(ours));
    best_peer = std::min(best_peer, Round(peer));
  }
  return {best_ours, best_peer};
}

void Measure(int width, int height, const std::string& folder) {
  CImage image;
  if (!image.Create(width, height, 24)) return;
  const size_t stride = static_cast<size_t>(-image.GetPitch());
  auto* top = static_cast<uint8_t*>(image.GetBits());
  uint8_t* memory = top - stride * static_cast<size_t>(height - 1);
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = top - stride * static_cast<size_t>(y);
    for (int x = 0; x < width; ++x) {
      const int noise = static_cast<int>(random() % 24);
      row[3 * x] = static_cast<uint8_t>(x * 255 / width + noise / 2);
      row[3 * x + 1] = static_cast<uint8_t>(y * 255 / height + noise / 3);
      row[3 * x + 2] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.02 + y * 0.03) + noise / 4);
    }
  }
  const std::string ours = folder + "/ours.jpg";
  const std::string peer = folder + "/peer.jpg";
  tjhandle encoder = tjInitCompress();
  const auto [ours_seconds, peer_seconds] =
      FastestRounds([&] { (void)image.Save(ours.c_str()); },
                    [&] {
                      unsigned char* jpeg = nullptr;
                      unsigned long size = 0;
                      tjCompress2(encoder, memory, width, static_cast<int>(stride), height,
                                  TJPF_BGR, &jpeg, &size, TJSAMP_420, 75, TJFLAG_BOTTOMUP);
                      FILE* file = std::fopen(peer.c_str(), "wb");
                      if (file != nullptr) {
                        std::fwrite(jpeg, 1, size, file);
                        std::fclose(file);
                      }
                      tjFree(jpeg);
                    });
  tjDestroy(encoder);

  // cjpeg reads a top-down PPM (RGB).
  const std::string ppm = folder + "/picture.ppm";
  FILE* file = std::fopen(ppm.c_str(), "wb");
  if (file == nullptr) return;
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = top - stride * static_cast<size_t>(y);
    for (int x = 0; x < width; ++x) {
      rgb[3 * x] = row[3 * x + 2];
      rgb[3 * x + 1] = row[3 * x + 1];
      rgb[3 * x + 2] = row[3 * x];
    }
    std::fwrite(rgb.data(), 1, rgb.size(), file);
  }
  std::fclose(file);
  const std::string command = "cjpeg -quality 75 -outfile '" + folder + "/cjpeg.jpg' '" + ppm + "'";
  const double cjpeg_seconds = Round([&] { (void)std::system(command.c_str()); });

  std::printf(
      "%dx%d: CImage::Save %.2f ms, tjCompress2 + file %.2f ms, ratio %.2f (goal <= 1.2); "
      "cjpeg -quality 75 (a process, reading a PPM) %.2f ms\n",
      width, height, ours_seconds * 1e3, peer_seconds * 1e3, ours_seconds / peer_seconds,
      cjpeg_seconds * 1e3);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/snapshot-bench-XXXXXX";
  const char* folder = mkdtemp(pattern);
  if (folder == nullptr) return 1;
  Measure(1280, 720, folder);
  Measure(1920, 1080, folder);
  std::system((std::string("rm -rf '") + folder + "'").c_str());
  return 0;
}
