#pragma once

// Splits a fuzz input into option bytes and length-prefixed pieces.

#include <cstddef>
#include <cstdint>
#include <span>

namespace rtsp_fuzz {

// Largest input any RTSP fuzzer looks at.
constexpr size_t kMaxFuzzInputBytes = 256 * 1024;

class FuzzInput {
 public:
  explicit FuzzInput(std::span<const uint8_t> data) : data_(data) {}
  bool empty() const { return data_.empty(); }
  uint8_t Byte() {
    if (data_.empty()) return 0;
    uint8_t value = data_[0];
    data_ = data_.subspan(1);
    return value;
  }
  // A piece whose 16-bit length comes first (cut to what is left).
  std::span<const uint8_t> Piece() {
    size_t length = size_t{Byte()} << 8;
    length |= Byte();
    if (length > data_.size()) length = data_.size();
    std::span<const uint8_t> piece = data_.first(length);
    data_ = data_.subspan(length);
    return piece;
  }
  std::span<const uint8_t> Rest() {
    std::span<const uint8_t> rest = data_;
    data_ = {};
    return rest;
  }

 private:
  std::span<const uint8_t> data_;
};

// Reads every byte, so uninitialised memory in an output is noticed by the sanitizers.
inline unsigned Touch(std::span<const uint8_t> bytes) {
  unsigned sum = 0;
  for (uint8_t byte : bytes) sum += byte;
  return sum;
}

// Keeps a value computed from every output byte alive, so the reads are not optimised away.
inline void Consume(unsigned value) { asm volatile("" : : "r"(value)); }

}  // namespace rtsp_fuzz
