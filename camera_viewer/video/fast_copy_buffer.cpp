#include "camera_viewer/video/fast_copy_buffer.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <emmintrin.h>
#define LUMIVO_X86 1
#endif

uint32_t DetectCpuFeatures() {
  uint32_t features = 0;
#ifdef LUMIVO_X86
  unsigned int eax = 0;
  unsigned int ebx = 0;
  unsigned int ecx = 0;
  unsigned int edx = 0;
  // __get_cpuid answers 0 when the processor lacks the leaf (or CPUID itself).
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
    if ((edx & (1u << 23)) != 0) features |= kCpuFeatureMmx;
    if ((edx & (1u << 25)) != 0) features |= kCpuFeatureSse;
  }
#endif
  return features;
}

FastCopyBuffer::FastCopyBuffer(uint32_t size) : FastCopyBuffer(size, DetectCpuFeatures()) {}

FastCopyBuffer::FastCopyBuffer(uint32_t size, uint32_t features) : features_(features) {
  if (size > 0) (void)Allocate(size);
}

FastCopyBuffer::~FastCopyBuffer() { Free(); }

int FastCopyBuffer::Allocate(uint32_t size) {
  Free();
  if (size == 0) return 0;
  data_ = static_cast<uint8_t*>(std::calloc(size, 1));
  if (data_ == nullptr) return -1;
  size_ = size;
  return 0;
}

void FastCopyBuffer::Free() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

void FastCopyBuffer::Copy(void* destination, const void* source, uint32_t length, int mode) const {
  auto* to = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
#ifdef LUMIVO_X86
  if (length >= 128 && (features_ & kCpuFeatureSse) != 0 && (mode == 0 || mode == 3)) {
    // NOTE: picture rows and surface rows need not be 16-byte aligned (a 650-pixel YUY2 row is
    // 1300 bytes), so the loads are unaligned, and the non-temporal stores, which need an
    // aligned address, are used only where the destination has one.
    const uint32_t blocks = length / 128;
    const bool aligned = (reinterpret_cast<uintptr_t>(to) & 15) == 0;
    for (uint32_t block = 0; block < blocks; ++block) {
      __m128i lanes[8];
      for (int i = 0; i < 8; ++i) {
        lanes[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * i));
      }
      for (int i = 0; i < 8; ++i) {
        auto* lane = reinterpret_cast<__m128i*>(to + 16 * i);
        if (aligned) {
          _mm_stream_si128(lane, lanes[i]);
        } else {
          _mm_storeu_si128(lane, lanes[i]);
        }
      }
      from += 128;
      to += 128;
    }
    // The streamed stores are ordered before anything that follows.
    if (aligned) _mm_sfence();
    for (uint32_t i = 0; i < length % 128; ++i) to[i] = from[i];
    return;
  }
#endif
  if (length >= 64 && (features_ & kCpuFeatureMmx) != 0 && (mode == 1 || mode == 3)) {
    // Eight-byte moves through general registers: the same blocks as MMX moves, without a
    // floating-point state to clear afterwards.
    const uint32_t blocks = length / 64;
    for (uint32_t block = 0; block < blocks; ++block) {
      for (int i = 0; i < 8; ++i) {
        uint64_t word;
        std::memcpy(&word, from + 8 * i, sizeof(word));
        std::memcpy(to + 8 * i, &word, sizeof(word));
      }
      from += 64;
      to += 64;
    }
    for (uint32_t i = 0; i < length % 64; ++i) to[i] = from[i];
    return;
  }
  if (length > 0) std::memcpy(to, from, length);
}
