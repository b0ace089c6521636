// I420 -> bottom-up BGR24 at 1920 x 1080: the camera viewer's converter against libswscale's
// conversion of the same picture into the same bottom-up layout, single-threaded, in one run.
// Prints the time per picture of each side and the speed ratio (goal: at least 1.5).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "camera_viewer/convert/converter_kernels.h"
#include "camera_viewer/convert/i420_converters.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRounds = 7;
constexpr int kPicturesPerRound = 60;

using Clock = std::chrono::steady_clock;

template <typename Convert>
double SecondsPerPicture(Convert&& convert) {
  const auto start = Clock::now();
  for (int i = 0; i < kPicturesPerRound; ++i) convert();
  return std::chrono::duration<double>(Clock::now() - start).count() / kPicturesPerRound;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  // A picture with real structure (gradients plus noise), so no side profits from constants.
  std::mt19937 random(1);
  std::vector<uint8_t> y(static_cast<size_t>(kWidth) * kHeight);
  std::vector<uint8_t> u(static_cast<size_t>(kWidth / 2) * (kHeight / 2));
  std::vector<uint8_t> v(u.size());
  for (int row = 0; row < kHeight; ++row) {
    for (int x = 0; x < kWidth; ++x) {
      y[static_cast<size_t>(row) * kWidth + x] =
          static_cast<uint8_t>(16 + (x + row) % 220 + random() % 4);
    }
  }
  for (size_t i = 0; i < u.size(); ++i) {
    u[i] = static_cast<uint8_t>(16 + (i * 7) % 224);
    v[i] = static_cast<uint8_t>(240 - (i * 3) % 224);
  }
  const size_t row_bytes = 3 * static_cast<size_t>(kWidth);
  std::vector<uint8_t> ours(row_bytes * kHeight), theirs(row_bytes * kHeight);

  SwsContext* scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight,
                                      AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (scaler == nullptr) {
    std::fprintf(stderr, "libswscale has no I420 to BGR24 conversion\n");
    return 1;
  }
  const uint8_t* const source[4] = {y.data(), u.data(), v.data(), nullptr};
  const int source_stride[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
  // Bottom-up: the first source row goes to the last destination row.
  uint8_t* const bottom_up[4] = {theirs.data() + row_bytes * (kHeight - 1), nullptr, nullptr,
                                 nullptr};
  const int bottom_up_stride[4] = {-static_cast<int>(row_bytes), 0, 0, 0};
  auto run_swscale = [&] {
    sws_scale(scaler, source, source_stride, 0, kHeight, bottom_up, bottom_up_stride);
  };
  // A negative height reads the source bottom-up into a top-down destination: the same layout.
  auto run_ours = [&] {
    ConvertI420ToRgb24Frame(ours.data(), y.data(), u.data(), v.data(), kWidth, -kHeight);
  };

  std::vector<double> ours_seconds, plain_seconds, swscale_seconds;
  run_ours();
  run_swscale();
  for (int round = 0; round < kRounds; ++round) {
    ForcePlainConverters(false);
    ours_seconds.push_back(SecondsPerPicture(run_ours));
    swscale_seconds.push_back(SecondsPerPicture(run_swscale));
    ForcePlainConverters(true);
    plain_seconds.push_back(SecondsPerPicture(run_ours));
  }
  ForcePlainConverters(false);

  // Both must have produced the same picture, up to the rounding of their coefficients.
  int largest_difference = 0;
  for (size_t i = 0; i < theirs.size(); ++i) {
    largest_difference = std::max(largest_difference, std::abs(int{ours[i]} - int{theirs[i]}));
  }
  sws_freeContext(scaler);

  const double ours_ms = 1e3 * Median(ours_seconds);
  const double plain_ms = 1e3 * Median(plain_seconds);
  const double swscale_ms = 1e3 * Median(swscale_seconds);
  std::printf("I420 -> bottom-up BGR24, %dx%d, median of %d rounds of %d pictures\n", kWidth,
              kHeight, kRounds, kPicturesPerRound);
  std::printf("  ours (%s kernels): %.3f ms/picture\n", ActiveConverterKernels().name, ours_ms);
  std::printf("  ours (plain kernels): %.3f ms/picture\n", plain_ms);
  std::printf("  libswscale: %.3f ms/picture\n", swscale_ms);
  std::printf("  largest sample difference ours vs libswscale: %d\n", largest_difference);
  std::printf("ratio libswscale/ours = %.2f (goal >= 1.5)\n", swscale_ms / ours_ms);
  return 0;
}
