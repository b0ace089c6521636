// The inverse DCT against a double-precision one, with the accuracy limits of IEEE 1180-1990
// on random blocks, and each kernel table against the plain one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "stream_dvr_viewer/decoder/internal/dsp.h"

namespace {

// Blocks drawn for each range; also the divisor that turns the error sums into means, so the two
// stay in step.
constexpr int kBlocks = 10000;

// basis[x][u] = C(u) / 2 * cos((2x + 1) u pi / 16), C(0) = 1 / sqrt(2), else 1.
struct BasisTable {
  // Scaled so that the matrix is orthonormal: its transpose is its inverse, which lets one table
  // serve both directions.
  double basis[8][8];
  BasisTable() {
    const double pi = std::acos(-1.0);
    for (int x = 0; x < 8; ++x) {
      for (int u = 0; u < 8; ++u) {
        basis[x][u] = (u == 0 ? std::sqrt(0.5) : 1.0) / 2.0 * std::cos((2 * x + 1) * u * pi / 16.0);
      }
    }
  }
};
const BasisTable kBasis;

// The separable 2-D transforms in double precision: forward (samples to coefficients) when
// `forward`, else inverse.
void Transform(const double* in, double* out, bool forward) {
  double rows[64];
  for (int r = 0; r < 8; ++r) {
    for (int k = 0; k < 8; ++k) {
      double sum = 0;
      for (int j = 0; j < 8; ++j) {
        sum += in[r * 8 + j] * (forward ? kBasis.basis[j][k] : kBasis.basis[k][j]);
      }
      rows[r * 8 + k] = sum;
    }
  }
  for (int c = 0; c < 8; ++c) {
    for (int k = 0; k < 8; ++k) {
      double sum = 0;
      for (int j = 0; j < 8; ++j) {
        sum += rows[j * 8 + c] * (forward ? kBasis.basis[j][k] : kBasis.basis[k][j]);
      }
      out[k * 8 + c] = sum;
    }
  }
}

// Samples are drawn from low to high inclusive and then multiplied by sign, so {-256, 255, -1}
// yields -255 to 256.
struct Range {
  int low, high;
  int sign;
};

TEST(Idct, MeetsTheIeee1180AccuracyLimits) {
  const Range kRanges[] = {{-256, 255, 1},  {-5, 5, 1},  {-300, 300, 1},
                           {-256, 255, -1}, {-5, 5, -1}, {-300, 300, -1}};
  for (const Range& range : kRanges) {
    SCOPED_TRACE("range " + std::to_string(range.low) + ".." + std::to_string(range.high) +
                 " sign " + std::to_string(range.sign));
    // Reseeded for each range, so a range with sign -1 sees exactly the negated samples of its
    // positive twin.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> sample(range.low, range.high);
    double error_sum[64] = {};
    double squared_sum[64] = {};
    int peak = 0;
    for (int n = 0; n < kBlocks; ++n) {
      double spatial[64];
      for (double& s : spatial) s = range.sign * sample(random);
      double coefficients[64];
      Transform(spatial, coefficients, /*forward=*/true);
      int16_t block[64];
      double rounded[64];
      for (int i = 0; i < 64; ++i) {
        // Limits coefficients to 12 bits: a flat block of 300 has a DC of 2400, which becomes
        // 2047.
        const double c = std::clamp(std::round(coefficients[i]), -2048.0, 2047.0);
        rounded[i] = c;
        block[i] = static_cast<int16_t>(c);
      }
      double reference[64];
      // The reference starts from the same rounded coefficients as the tested transform, so their
      // rounding does not count as its error.
      Transform(rounded, reference, /*forward=*/false);
      drelin_decoder::PlainIdct(block);
      for (int i = 0; i < 64; ++i) {
        const int expected = static_cast<int>(std::clamp(std::round(reference[i]), -256.0, 255.0));
        // Both results are clamped alike, so differences beyond the 9-bit range are not counted.
        const int ours = std::clamp<int>(block[i], -256, 255);
        const int error = ours - expected;
        peak = std::max(peak, std::abs(error));
        error_sum[i] += error;
        squared_sum[i] += error * error;
      }
    }
    double overall_error = 0;
    double overall_squared = 0;
    for (int i = 0; i < 64; ++i) {
      // Signed errors may cancel, so this bounds bias: a net 150 over 10000 blocks.
      EXPECT_LE(std::abs(error_sum[i]) / kBlocks, 0.015) << "position " << i;
      // With errors of at most 1, this allows 600 wrong blocks per position.
      EXPECT_LE(squared_sum[i] / kBlocks, 0.06) << "position " << i;
      overall_error += error_sum[i];
      overall_squared += squared_sum[i];
    }
    EXPECT_LE(peak, 1);
    // Over all 640000 samples the net error may reach 960, and the squared error 12800.
    EXPECT_LE(std::abs(overall_error) / (64.0 * kBlocks), 0.0015);
    EXPECT_LE(overall_squared / (64.0 * kBlocks), 0.02);
  }
}

TEST(Idct, ZeroInGivesZeroOutAndTheActiveTableMatchesThePlainOne) {
  int16_t zero[64] = {};
  drelin_decoder::PlainIdct(zero);
  for (int16_t value : zero) EXPECT_EQ(value, 0);

  std::mt19937 random(7);
  std::uniform_int_distribution<int> coefficient(-2048, 2047);
  const drelin_decoder::DecoderKernels& active = drelin_decoder::ActiveDecoderKernels();
  for (int n = 0; n < 1000; ++n) {
    int16_t a[64];
    int16_t b[64];
    for (int i = 0; i < 64; ++i) {
      // Fills a growing prefix in storage order: block 0 has only the first coefficient, block 63
      // all 64, then the cycle restarts.
      a[i] = b[i] = static_cast<int16_t>(i < 1 + n % 64 ? coefficient(random) : 0);
    }
    drelin_decoder::PlainIdct(a);
    active.idct(b);
    ASSERT_TRUE(std::equal(a, a + 64, b)) << "block " << n;
  }
}

}  // namespace
