#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace kit_internal {

// A byte buffer that grows on demand and reports a failed allocation instead of throwing.
class PictureBuffer {
 public:
  // Makes room for at least `size_bytes`; the contents are not kept. false when memory is
  // short (the old buffer is gone then too).
  [[nodiscard]] bool Reserve(size_t size_bytes) {
    if (size_bytes <= capacity_) return true;
    bytes_.reset();
    capacity_ = 0;
    bytes_.reset(new (std::nothrow) uint8_t[size_bytes]);
    if (!bytes_) return false;
    capacity_ = size_bytes;
    return true;
  }
  void Release() {
    bytes_.reset();
    capacity_ = 0;
  }
  void Swap(PictureBuffer& other) {
    bytes_.swap(other.bytes_);
    std::swap(capacity_, other.capacity_);
  }
  uint8_t* data() { return bytes_.get(); }
  size_t capacity() const { return capacity_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_ = 0;
};

}  // namespace kit_internal
