#pragma once
// A heap buffer for picture rows and the block copy the renderer fills surfaces with, picked by
// the processor's features.

#include <cstdint>

// Bits of the processor feature word.
inline constexpr uint32_t kCpuFeatureMmx = 0x20;    // CPUID leaf 1, EDX bit 23
inline constexpr uint32_t kCpuFeatureSse = 0x2000;  // CPUID leaf 1, EDX bit 25

// The feature word of this processor: MMX and SSE as CPUID reports them, neither where the
// processor has no CPUID (or is not an x86).
uint32_t DetectCpuFeatures();

class FastCopyBuffer {
 public:
  // A buffer of `size` bytes (0: empty), zero-filled, with this processor's feature word.
  explicit FastCopyBuffer(uint32_t size = 0);
  // As above with a given feature word, so that every copy form can be chosen on any machine.
  FastCopyBuffer(uint32_t size, uint32_t features);
  ~FastCopyBuffer();
  FastCopyBuffer(const FastCopyBuffer&) = delete;
  FastCopyBuffer& operator=(const FastCopyBuffer&) = delete;

  // Frees any old block, then allocates `size` zero-filled bytes (0 leaves it empty). 0 on
  // success, -1 when the memory is not there (the buffer is then empty).
  int Allocate(uint32_t size);
  void Free();
  // Null while empty.
  uint8_t* Data() const { return data_; }
  uint32_t Size() const { return size_; }
  uint32_t Features() const { return features_; }

  // Copies `length` bytes; the ranges must not overlap and need no alignment.
  //   - length >= 128, SSE, mode 0 or 3: 128-byte blocks by sixteen-byte moves (non-temporal
  //     stores where the destination allows them), the tail byte by byte;
  //   - otherwise length >= 64, MMX, mode 1 or 3: 64-byte blocks by eight-byte moves, the tail
  //     byte by byte;
  //   - otherwise an ordinary memory copy.
  void Copy(void* destination, const void* source, uint32_t length, int mode) const;

 private:
  uint32_t features_;
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};
