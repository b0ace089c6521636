/*
 * These tests hold the SSSE3 and AVX2 row kernels to byte-for-byte agreement with the plain ones.
 * Both get the same random or extreme input and write to buffers of identical layout, so whole
 * buffers can be compared. Poisoned guard bytes around the rows reveal writes outside them. A
 * processor without either instruction set skips the tests.
 */
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera_viewer/convert/converter_kernels.h"
#include "camera_viewer/convert/internal/row_kernels.h"

namespace {

constexpr uint8_t kPoison = 0xCD;
constexpr size_t kGuardBytes = 64;

// A row buffer with poisoned guard bytes on both sides; the row starts `offset` bytes into it so
// that vector loads and stores meet every alignment.
class GuardedRow {
 public:
  // Layout is guard, offset, row, guard, all poisoned at first. The offset bytes count as part of
  // the front guard.
  GuardedRow(size_t bytes, size_t offset) : offset_(offset), bytes_(bytes) {
    storage_.assign(kGuardBytes + offset + bytes + kGuardBytes, kPoison);
  }
  uint8_t* data() { return storage_.data() + kGuardBytes + offset_; }
  // Includes the guards, so comparing two storages requires equal row size and equal offset.
  const std::vector<uint8_t>& storage() const { return storage_; }
  // Detects changed bytes only; a stray write of the poison value itself goes unnoticed, as do
  // reads outside the row.
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuardBytes + offset_; ++i) {
      if (storage_[i] != kPoison) return false;
    }
    for (size_t i = kGuardBytes + offset_ + bytes_; i < storage_.size(); ++i) {
      if (storage_[i] != kPoison) return false;
    }
    return true;
  }

 private:
  size_t offset_;
  size_t bytes_;
  std::vector<uint8_t> storage_;
};

// Lists both tables on a processor with AVX2, so the SSSE3 kernels are tested there too and not
// only on older machines. The checks must come first, because running unsupported instructions
// would crash the test.
std::vector<const ConverterKernels*> VectorKernels() {
  std::vector<const ConverterKernels*> kernels;
  if (__builtin_cpu_supports("ssse3")) kernels.push_back(&convert_internal::kSsse3Kernels);
  if (__builtin_cpu_supports("avx2")) kernels.push_back(&convert_internal::kAvx2Kernels);
  return kernels;
}

void FillRandom(uint8_t* data, size_t count, std::mt19937& random) {
  for (size_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(random());
}

TEST(VectorKernels, BgrRowPairsMatchPlainAndStayInsideTheRow) {
  const auto kernels = VectorKernels();
  if (kernels.empty()) GTEST_SKIP() << "no vector kernels on this processor";
  std::mt19937 random(7);
  for (const ConverterKernels* fast : kernels) {
    // Starts below a single vector and passes several multiples of 16 and 32, so full blocks and
    // the leftovers after them are both met.
    for (int32_t width = 1; width <= 130; ++width) {
      // Cycles through 0 to 4 as the width grows. The other rows use different offsets, so the
      // pointers of one call do not all share an alignment.
      const size_t offset = static_cast<size_t>(width) % 5;
      const size_t chroma = static_cast<size_t>(width + 1) / 2;
      GuardedRow y0(width, offset), y1(width, offset + 1), u(chroma, offset), v(chroma, 3);
      FillRandom(y0.data(), width, random);
      FillRandom(y1.data(), width, random);
      FillRandom(u.data(), chroma, random);
      FillRandom(v.data(), chroma, random);
      // Widths divisible by three pass null for the second row. fast1 and plain1 must then keep
      // their poison.
      const bool pair = width % 3 != 0;  // also the odd last row, without a second row
      GuardedRow fast0(3 * width, offset), fast1(3 * width, 2), plain0(3 * width, offset),
          plain1(3 * width, 2);
      fast->i420_row_pair_to_bgr(y0.data(), pair ? y1.data() : nullptr, u.data(), v.data(),
                                 fast0.data(), pair ? fast1.data() : nullptr, width);
      convert_internal::I420RowPairToBgrPlain(y0.data(), pair ? y1.data() : nullptr, u.data(),
                                              v.data(), plain0.data(),
                                              pair ? plain1.data() : nullptr, width);
      ASSERT_EQ(fast0.storage(), plain0.storage()) << fast->name << " width " << width;
      ASSERT_EQ(fast1.storage(), plain1.storage()) << fast->name << " width " << width;
      // Needed besides the comparison, which would also pass if both kernels wrote the same bytes
      // past the row.
      ASSERT_TRUE(fast0.GuardsIntact() && fast1.GuardsIntact()) << fast->name << " " << width;
    }
  }
}

TEST(VectorKernels, Yuy2RowsMatchPlainAndStayInsideTheRow) {
  const auto kernels = VectorKernels();
  if (kernels.empty()) GTEST_SKIP() << "no vector kernels on this processor";
  std::mt19937 random(11);
  for (const ConverterKernels* fast : kernels) {
    // Even widths only, because two neighbouring YUY2 pixels share one U and one V; width / 2
    // chroma samples then cover the row exactly.
    for (int32_t width = 2; width <= 130; width += 2) {
      const size_t offset = static_cast<size_t>(width) % 7;
      GuardedRow y(width, offset), u(width / 2, 1), v(width / 2, offset);
      FillRandom(y.data(), width, random);
      FillRandom(u.data(), width / 2, random);
      FillRandom(v.data(), width / 2, random);
      GuardedRow fast_out(2 * width, offset), plain_out(2 * width, offset);
      fast->i420_row_to_yuy2(y.data(), u.data(), v.data(), fast_out.data(), width);
      convert_internal::I420RowToYuy2Plain(y.data(), u.data(), v.data(), plain_out.data(), width);
      ASSERT_EQ(fast_out.storage(), plain_out.storage()) << fast->name << " width " << width;
      ASSERT_TRUE(fast_out.GuardsIntact()) << fast->name << " width " << width;
    }
  }
}

TEST(VectorKernels, ExtremeSamplesMatchPlain) {
  // Every combination of the saturating corners of Y, Cb and Cr, 32 pixels wide.
  const auto kernels = VectorKernels();
  if (kernels.empty()) GTEST_SKIP() << "no vector kernels on this processor";
  // Holds the ends of the byte range and the values around 16 and 128, which the conversion
  // subtracts, where signs change and sums saturate.
  constexpr uint8_t kLevels[] = {0, 1, 15, 16, 17, 127, 128, 129, 235, 240, 254, 255};
  std::vector<uint8_t> y(32), u(16), v(16), fast_out(96), plain_out(96);
  for (const ConverterKernels* fast : kernels) {
    for (uint8_t cb : kLevels) {
      for (uint8_t cr : kLevels) {
        // Twelve levels repeat over 32 pixels, so one call meets all of them at least twice and in
        // different vector positions, against one fixed chroma pair.
        for (size_t i = 0; i < y.size(); ++i) y[i] = kLevels[i % std::size(kLevels)];
        std::fill(u.begin(), u.end(), cb);
        std::fill(v.begin(), v.end(), cr);
        fast->i420_row_pair_to_bgr(y.data(), nullptr, u.data(), v.data(), fast_out.data(), nullptr,
                                   32);
        convert_internal::I420RowPairToBgrPlain(y.data(), nullptr, u.data(), v.data(),
                                                plain_out.data(), nullptr, 32);
        ASSERT_EQ(fast_out, plain_out) << fast->name << " Cb " << int{cb} << " Cr " << int{cr};
      }
    }
  }
}

}  // namespace
