#pragma once
// Splits a fuzz input into option bytes and length-prefixed pieces (chunks as a socket would
// hand them over).

#include <cstddef>
#include <cstdint>
#include <span>

namespace kavrin_fuzz {

constexpr size_t kMaxFuzzInputBytes = 512 * 1024;

class Pieces {
 public:
  explicit Pieces(std::span<const uint8_t> data) : data_(data) {}
  bool empty() const { return data_.empty(); }
  uint8_t Byte() {
    if (data_.empty()) return 0;
    const uint8_t value = data_[0];
    data_ = data_.subspan(1);
    return value;
  }
  // A piece whose 16-bit length comes first (cut to what is left).
  std::span<const uint8_t> Next() {
    size_t length = size_t{Byte()} << 8;
    length |= Byte();
    if (length > data_.size()) length = data_.size();
    std::span<const uint8_t> piece = data_.first(length);
    data_ = data_.subspan(length);
    return piece;
  }

 private:
  std::span<const uint8_t> data_;
};

inline unsigned Touch(std::span<const uint8_t> bytes) {
  unsigned sum = 0;
  for (uint8_t byte : bytes) sum += byte;
  return sum;
}

}  // namespace kavrin_fuzz
