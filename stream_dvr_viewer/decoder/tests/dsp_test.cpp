// Every kernel table against the plain one: the same bytes from the same random inputs and
// edge values, written only where the plain kernel writes (the padding around each
// destination is poisoned and must stay), and read only where it reads (sources are
// exact-size heap buffers, so a read past them trips AddressSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "stream_dvr_viewer/decoder/internal/dsp.h"

namespace {

using drelin_decoder::DecoderKernels;
using drelin_decoder::KernelLevel;

constexpr uint8_t kPoison = 0xA5;

std::string LevelName(const testing::TestParamInfo<KernelLevel>& info) {
  switch (info.param) {
    case KernelLevel::kPlain:
      return "Plain";
    case KernelLevel::kSse2:
      return "Sse2";
    case KernelLevel::kAvx2:
      return "Avx2";
  }
  return "Unknown";
}

class KernelTable : public testing::TestWithParam<KernelLevel> {
 protected:
  void SetUp() override {
    plain_ = drelin_decoder::DecoderKernelsAt(KernelLevel::kPlain);
    tested_ = drelin_decoder::DecoderKernelsAt(GetParam());
    if (tested_ == nullptr) GTEST_SKIP() << "the processor lacks this level";
  }
  const DecoderKernels* plain_ = nullptr;
  const DecoderKernels* tested_ = nullptr;
  std::mt19937 random_{20261217};
};

// Random blocks with 1 to 64 coefficients within [-2048, 2047], then the extremes: every
// coefficient at one limit, alternating limits, one coefficient alone at each position.
TEST_P(KernelTable, IdctGivesThePlainSamples) {
  std::vector<std::vector<int16_t>> blocks;
  std::uniform_int_distribution<int> coefficient(-2048, 2047);
  std::uniform_int_distribution<int> position(0, 63);
  for (int n = 0; n < 4000; ++n) {
    std::vector<int16_t> block(64, 0);
    const int count = 1 + n % 64;
    for (int i = 0; i < count; ++i) block[position(random_)] = coefficient(random_);
    blocks.push_back(block);
  }
  for (const int16_t limit : {int16_t{-2048}, int16_t{2047}}) {
    blocks.emplace_back(64, limit);
    std::vector<int16_t> alternating(64);
    for (int i = 0; i < 64; ++i) alternating[i] = ((i + i / 8) & 1) != 0 ? limit : -2048;
    blocks.push_back(alternating);
    for (int i = 0; i < 64; ++i) {
      std::vector<int16_t> single(64, 0);
      single[i] = limit;
      blocks.push_back(single);
    }
  }
  blocks.emplace_back(64, 0);
  for (size_t n = 0; n < blocks.size(); ++n) {
    std::vector<int16_t> expected = blocks[n];
    std::vector<int16_t> actual = blocks[n];
    plain_->idct(expected.data());
    tested_->idct(actual.data());
    ASSERT_EQ(actual, expected) << "block " << n;
  }
}

// 8x8 samples into the middle of a poisoned 24-wide area, from residuals over the whole
// 16-bit range and near the clamping points.
TEST_P(KernelTable, BlockStoresClampAndTouchOnlyTheirBlock) {
  constexpr int kPitch = 24;
  constexpr int kOffset = 1 * kPitch + 8;
  std::uniform_int_distribution<int> wide(-32768, 32767);
  std::uniform_int_distribution<int> near(-300, 560);
  std::uniform_int_distribution<int> sample(0, 255);
  for (int n = 0; n < 600; ++n) {
    int16_t block[64];
    for (int16_t& value : block) {
      value = static_cast<int16_t>(n % 3 == 0 ? wide(random_) : near(random_));
    }
    if (n == 0) std::fill(block, block + 64, int16_t{32767});
    if (n == 1) std::fill(block, block + 64, int16_t{-32768});
    std::vector<uint8_t> expected(kPitch * 10, kPoison);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        expected[kOffset + y * kPitch + x] = static_cast<uint8_t>(n == 2 ? 255 : sample(random_));
      }
    }
    std::vector<uint8_t> actual = expected;
    const bool add = n % 2 != 0;
    (add ? plain_->add_block : plain_->put_block)(block, expected.data() + kOffset, kPitch);
    (add ? tested_->add_block : tested_->put_block)(block, actual.data() + kOffset, kPitch);
    ASSERT_EQ(actual, expected) << (add ? "add" : "put") << " block " << n;
  }
}

struct PredictCase {
  int32_t width, height;
};

// Every half-sample position and rounding type, alone and averaged with the destination, over
// macroblock, block and odd area sizes; sources at the sample limits as well as random.
TEST_P(KernelTable, PredictionGivesThePlainSamples) {
  constexpr PredictCase kAreas[] = {{16, 16}, {8, 8}, {16, 8}, {8, 4}, {4, 4}, {17, 3}};
  constexpr int kPadding = 16;
  std::uniform_int_distribution<int> sample(0, 255);
  for (const PredictCase& area : kAreas) {
    for (int variant = 0; variant < 4 * 2 * 2 * 3; ++variant) {
      const int half_x = variant & 1;
      const int half_y = variant >> 1 & 1;
      const int rounding = variant >> 2 & 1;
      const bool average = (variant >> 3 & 1) != 0;
      const int fill = variant >> 4;  // 0 random, 1 extremes, 2 all 255
      SCOPED_TRACE(std::to_string(area.width) + "x" + std::to_string(area.height) + " half " +
                   std::to_string(half_x) + "," + std::to_string(half_y) + " rounding " +
                   std::to_string(rounding) + (average ? " averaged" : "") + " fill " +
                   std::to_string(fill));
      // Exactly the columns and lines the prediction may read.
      const int32_t source_pitch = area.width + half_x;
      std::vector<uint8_t> source(static_cast<size_t>(source_pitch) * (area.height + half_y));
      for (uint8_t& s : source) {
        s = static_cast<uint8_t>(fill == 0   ? sample(random_)
                                 : fill == 1 ? (sample(random_) & 1) * 255
                                             : 255);
      }
      const int32_t pitch = area.width + 2 * kPadding;
      std::vector<uint8_t> expected(static_cast<size_t>(pitch) * (area.height + 2), kPoison);
      uint8_t* expected_origin = expected.data() + pitch + kPadding;
      for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
          expected_origin[y * pitch + x] = static_cast<uint8_t>(sample(random_));
        }
      }
      std::vector<uint8_t> actual = expected;
      uint8_t* actual_origin = actual.data() + pitch + kPadding;
      (average ? plain_->predict_average : plain_->predict)(expected_origin, pitch, source.data(),
                                                            source_pitch, area.width, area.height,
                                                            half_x, half_y, rounding);
      (average ? tested_->predict_average : tested_->predict)(actual_origin, pitch, source.data(),
                                                              source_pitch, area.width, area.height,
                                                              half_x, half_y, rounding);
      ASSERT_EQ(actual, expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, KernelTable, testing::ValuesIn(drelin_decoder::kKernelLevels),
                         LevelName);

// Forcing the plain kernels switches the active table, and releasing the force returns the
// fastest table the processor offers.
TEST(KernelTableChoice, ForcingPlainSelectsThePlainTable) {
  const DecoderKernels* fastest = nullptr;
  for (KernelLevel level : drelin_decoder::kKernelLevels) {
    if (const DecoderKernels* table = drelin_decoder::DecoderKernelsAt(level)) fastest = table;
  }
  drelin_decoder::ForcePlainDecoderKernels(true);
  EXPECT_EQ(&drelin_decoder::ActiveDecoderKernels(),
            drelin_decoder::DecoderKernelsAt(KernelLevel::kPlain));
  drelin_decoder::ForcePlainDecoderKernels(false);
  EXPECT_EQ(&drelin_decoder::ActiveDecoderKernels(), fastest);
}

}  // namespace
