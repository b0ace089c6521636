#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace drelin_decoder {

// A most-significant-bit-first reader over one span of bytes. It never reads outside the span:
// peeks past the end see zero bits, and consuming bits past the end sets a sticky overrun flag
// (the position stays at the end). Callers check the flag once per syntax unit (a header, a
// macroblock) instead of after every read. The reader borrows the bytes; they must outlive it.
// The bits from the position on are kept in a 64-bit cache, refilled when a peek needs more than
// it holds, so most reads are a compare and a shift.
class BitReader {
 public:
  BitReader() = default;
  explicit BitReader(std::span<const uint8_t> data)
      : data_(data.data()), size_bytes_(data.size()), size_bits_(uint64_t{data.size()} * 8) {}

  // The next `count` bits (0 to 32) as an unsigned value, without consuming them.
  uint32_t Peek(int count) const {
    if (count == 0) return 0;
    if (cache_bits_ < count) Refill();
    return static_cast<uint32_t>(cache_ >> (64 - count));
  }

  // Consumes `count` bits (any count). Running past the end sets the overrun flag.
  void Skip(uint32_t count) {
    const uint64_t next = position_bits_ + count;
    if (next > size_bits_) {
      overrun_ = true;
      position_bits_ = size_bits_;
      cache_bits_ = 0;
      return;
    }
    position_bits_ = next;
    if (count < static_cast<uint32_t>(cache_bits_)) {
      cache_ <<= count;
      cache_bits_ -= static_cast<int>(count);
    } else {
      cache_bits_ = 0;
    }
  }

  // Reads `count` bits (0 to 32): a peek followed by a skip.
  uint32_t Read(int count) {
    uint32_t value = Peek(count);
    Skip(static_cast<uint32_t>(count));
    return value;
  }

  uint32_t ReadBit() { return Read(1); }

  // Marker bits of the headers are consumed and not checked.
  void SkipMarker() { Skip(1); }

  // Moves to the next byte boundary; nothing is consumed when already there.
  void AlignToByte() { Skip((8 - (position_bits_ & 7)) & 7); }

  bool overrun() const { return overrun_; }
  bool byte_aligned() const { return (position_bits_ & 7) == 0; }
  uint64_t position_bits() const { return position_bits_; }
  uint64_t bits_left() const { return size_bits_ - position_bits_; }
  size_t byte_position() const { return static_cast<size_t>(position_bits_ >> 3); }
  size_t size_bytes() const { return size_bytes_; }

 private:
  // The cache from the position on: at least 57 bits, zeros past the end of the data.
  void Refill() const {
    cache_ = Window() << (position_bits_ & 7);
    cache_bits_ = 64 - static_cast<int>(position_bits_ & 7);
  }

  // Eight bytes from the current byte on, big-endian, with zeros past the end of the data.
  uint64_t Window() const {
    size_t index = static_cast<size_t>(position_bits_ >> 3);
    uint64_t word = 0;
    if (size_bytes_ - index >= 8) {
      std::memcpy(&word, data_ + index, 8);
      return __builtin_bswap64(word);
    }
    for (size_t i = 0; i < 8; ++i) {
      word <<= 8;
      if (index + i < size_bytes_) word |= data_[index + i];
    }
    return word;
  }

  const uint8_t* data_ = nullptr;
  size_t size_bytes_ = 0;
  uint64_t size_bits_ = 0;
  uint64_t position_bits_ = 0;
  bool overrun_ = false;
  // Invariant: the top cache_bits_ bits of cache_ are the bits from position_bits_ on.
  mutable uint64_t cache_ = 0;
  mutable int cache_bits_ = 0;
};

}  // namespace drelin_decoder
