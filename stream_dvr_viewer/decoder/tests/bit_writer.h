#pragma once

#include <cstdint>
#include <vector>

namespace drelin_decoder_test {

// Writes fields most significant bit first, for building bitstreams by hand in tests.
class BitWriter {
 public:
  void Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) PutBit((value >> i) & 1);
  }
  void PutBit(uint32_t bit) {
    if (bit_count_ % 8 == 0) bytes_.push_back(0);
    if (bit != 0) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bit_count_ % 8));
    ++bit_count_;
  }
  // Stuffs with zero bits up to the next byte boundary.
  void Align() {
    while (bit_count_ % 8 != 0) PutBit(0);
  }
  size_t bit_count() const { return bit_count_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bit_count_ = 0;
};

}  // namespace drelin_decoder_test
