/*
 * Converts rows of BGR or YUY2 bytes to 0x00RRGGBB pixels with portable loops, and decides which
 * kernel table callers get. The first use picks the table from the environment and the processor;
 * later requests are one atomic load. Forcing swaps the pointer for the whole process, and a
 * caller still holding the old table can go on using it, as the tables are constants.
 */
#include "platform/gdi/internal/pixel_rows.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/gdi.h"

namespace platform::internal {

void Bgr24ToPixelsPlain(const uint8_t* source, uint32_t* destination, size_t count) {
  for (size_t i = 0; i < count; ++i, source += 3) {
    destination[i] = static_cast<uint32_t>(source[0]) | (static_cast<uint32_t>(source[1]) << 8) |
                     (static_cast<uint32_t>(source[2]) << 16);
  }
}

void Bgrx32ToPixelsPlain(const uint8_t* source, uint32_t* destination, size_t count) {
  for (size_t i = 0; i < count; ++i, source += 4) {
    destination[i] = static_cast<uint32_t>(source[0]) | (static_cast<uint32_t>(source[1]) << 8) |
                     (static_cast<uint32_t>(source[2]) << 16);
  }
}

void Yuy2ToPixelsPlain(const uint8_t* source, uint32_t* destination, size_t count) {
  // Shifts before clamping, so a negative sum becomes 0. With neutral chroma (U = V = 128), Y = 16
  // gives 0 and Y = 235 gives 74 x 219 = 16206, shifted to 253.
  const auto clamp = [](int value) {
    return static_cast<uint32_t>(std::clamp(value >> 6, 0, 255));
  };
  for (size_t i = 0; i < count; i += 2, source += 4) {
    // The chroma terms are shared by the two pixels of a pair.
    const int u = source[1] - 128;
    const int v = source[3] - 128;
    const int red = 102 * v;
    const int green = 25 * u + 52 * v;
    const int blue = 129 * u;
    const int first = 74 * (source[0] - 16);
    destination[i] = (clamp(first + red) << 16) | (clamp(first - green) << 8) | clamp(first + blue);
    // An odd count ends on half a pair: count 3 reads two pairs but writes three pixels.
    if (i + 1 == count) break;
    const int second = 74 * (source[2] - 16);
    destination[i + 1] =
        (clamp(second + red) << 16) | (clamp(second - green) << 8) | clamp(second + blue);
  }
}

namespace {

constexpr PixelRowKernels kPlainPixelRows = {
    .name = "plain",
    .bgr24_to_pixels = Bgr24ToPixelsPlain,
    .bgrx32_to_pixels = Bgrx32ToPixelsPlain,
    .yuy2_to_pixels = Yuy2ToPixelsPlain,
};

const PixelRowKernels& FastestPixelRows() {
  static const PixelRowKernels* const fastest = [] {
    // Widest first, since a processor with AVX2 also has SSSE3 and would otherwise stop at the
    // narrower table.
    if (__builtin_cpu_supports("avx2")) return &kAvx2PixelRows;
    if (__builtin_cpu_supports("ssse3")) return &kSsse3PixelRows;
    return &kPlainPixelRows;
  }();
  return *fastest;
}

bool PlainRequestedByEnvironment() {
  const char* value = std::getenv("PLATFORM_PLAIN_KERNELS");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// Process-wide because the choice depends only on the processor; the atomic is its one owner.
std::atomic<const PixelRowKernels*>& ActiveTable() {
  static std::atomic<const PixelRowKernels*> table{
      PlainRequestedByEnvironment() ? &kPlainPixelRows : &FastestPixelRows()};
  return table;
}

}  // namespace

const PixelRowKernels& ActivePixelRowKernels() {
  return *ActiveTable().load(std::memory_order_acquire);
}

}  // namespace platform::internal

namespace platform {

// Passing false selects the processor's fastest table even when the environment asked for the
// plain one.
const char* ForcePlainPixelRows(bool force) {
  const internal::PixelRowKernels* table =
      force ? &internal::kPlainPixelRows : &internal::FastestPixelRows();
  internal::ActiveTable().store(table, std::memory_order_release);
  return table->name;
}

}  // namespace platform
