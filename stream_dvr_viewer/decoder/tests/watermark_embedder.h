#pragma once

// The watermark's embedder, for tests that check what the decoder's check finds.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "stream_dvr_viewer/decoder/internal/watermark.h"
#include "stream_dvr_viewer/decoder/internal/watermark_tables.h"

namespace drelin_decoder_test {

// The embedder, written from the scheme: in each group of up to five macroblocks the carriers'
// parities are set to the keyed digest of the previous group's levels with the carriers'
// parities taken out. It keeps its chain across pictures, as the check does.
class Embedder {
 public:
  Embedder(const uint8_t key[16], int row) : row_(row) { std::copy(key, key + 16, key_); }

  void Macroblock(int16_t levels[6][64], int32_t column, int32_t columns) {
    const int32_t counter = column == columns - 1 ? 0 : column + 1;
    if (counter >= 1 && (counter - 1) % 5 == 0) {
      uint8_t digest[16];
      drelin_decoder::HmacMd5(key_, message_, digest);
      for (int i = 0; i < 128; ++i) bits_[i] = (digest[i / 8] >> (7 - i % 8)) & 1;
      bits_[128] = bits_[129] = bits_[0];
      message_.clear();
      next_bit_ = 0;
      group_macroblocks_ = 0;
    }
    if (++group_macroblocks_ > 5) return;  // a sixth macroblock carries nothing
    for (int b = 0; b < 6; ++b) {
      const bool luma = b < 4;
      const uint8_t* list =
          luma ? drelin_decoder::kWatermarkLumaCarriers : drelin_decoder::kWatermarkChromaCarriers;
      const int examined = luma ? drelin_decoder::kWatermarkLumaCounts[row_ - 1]
                                : drelin_decoder::kWatermarkChromaCounts[row_ - 1];
      const int most = luma ? 5 : 3;
      bool carrier[64] = {};
      for (int i = 0, found = 0; i < examined && found < most; ++i) {
        if (std::abs(levels[b][list[i]]) >= 2) {
          carrier[list[i]] = true;
          ++found;
        }
      }
      for (int i = 0; i < 64; ++i) {
        const int position = drelin_decoder::kWatermarkCollectionOrder[i];
        if (!carrier[position] || next_bit_ >= 130) continue;
        int16_t& level = levels[b][position];
        // Moving to the partner level changes the parity and keeps the carrier and the
        // level without its parity: 4 and 5, -2 and -3.
        if ((std::abs(level) & 1) != bits_[next_bit_]) {
          level = level > 0 ? static_cast<int16_t>(level ^ 1)
                            : static_cast<int16_t>((level & 1) != 0 ? level + 1 : level - 1);
        }
        ++next_bit_;
      }
      for (int i = 0; i < 64; ++i) {
        int16_t work = levels[b][i];
        if (carrier[i])
          work = work > 0          ? static_cast<int16_t>(work & ~1)
                 : (work & 1) != 0 ? static_cast<int16_t>(work + 1)
                                   : work;
        message_.push_back(static_cast<uint8_t>(work & 0xFF));
      }
    }
  }

 private:
  uint8_t key_[16];
  int row_;
  std::vector<uint8_t> message_;
  int bits_[130] = {};
  int next_bit_ = 130;
  int group_macroblocks_ = 0;
};

// Flips the parity of the first carrier-sized luminance level of a macroblock.
inline void FlipParity(int16_t levels[6][64]) {
  for (int i = 0; i < drelin_decoder::kWatermarkLumaCarrierCount; ++i) {
    int16_t& level = levels[0][drelin_decoder::kWatermarkLumaCarriers[i]];
    if (std::abs(level) >= 2) {
      level = level > 0 ? static_cast<int16_t>(level ^ 1)
                        : static_cast<int16_t>((level & 1) != 0 ? level + 1 : level - 1);
      return;
    }
  }
}

}  // namespace drelin_decoder_test
