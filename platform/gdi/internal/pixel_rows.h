#pragma once
// The hot loops of device-independent uploads (StretchDIBits, SetDIBitsToDevice) and of the
// DirectDraw blit: rows of 24-bit or 32-bit BGR pixels, or of packed YUY2, to the surfaces'
// 0x00RRGGBB pixels. They sit behind one table,
// chosen once from what the processor offers; the plain kernels always exist and can be forced
// (platform::ForcePlainPixelRows, or PLATFORM_PLAIN_KERNELS=1 when the process starts), so tests
// compare the fast rows with the plain ones.

#include <cstddef>
#include <cstdint>

namespace platform::internal {

struct PixelRowKernels {
  const char* name;  // "plain", "ssse3" or "avx2"

  // `count` pixels of 3 bytes (B, G, R) at `source` to `count` pixels at `destination`, the
  // high byte 0. Reads exactly 3 x count bytes; no pointer needs any alignment.
  void (*bgr24_to_pixels)(const uint8_t* source, uint32_t* destination, size_t count);
  // `count` pixels of 4 bytes (B, G, R, unused) the same way, the unused byte dropped.
  void (*bgrx32_to_pixels)(const uint8_t* source, uint32_t* destination, size_t count);
  // `count` pixels of packed YUY2 (Y0 U Y1 V per pair) from the pair at `source`, whose first
  // pixel is the first converted, by the integer form of ITU-R BT.601 studio range with
  // coefficients in 1/64:
  //   y = 74 (Y - 16), u = U - 128, v = V - 128,
  //   R = (y + 102 v) >> 6, G = (y - 25 u - 52 v) >> 6, B = (y + 129 u) >> 6,
  // arithmetic shifts without a rounding term, each clamped to 0..255 (the controls' own
  // converters use the same equations). Reads the (count + 1) / 2 pairs it converts.
  void (*yuy2_to_pixels)(const uint8_t* source, uint32_t* destination, size_t count);
};

// The table in use. Thread-safe.
const PixelRowKernels& ActivePixelRowKernels();

void Bgr24ToPixelsPlain(const uint8_t* source, uint32_t* destination, size_t count);
void Bgrx32ToPixelsPlain(const uint8_t* source, uint32_t* destination, size_t count);
void Yuy2ToPixelsPlain(const uint8_t* source, uint32_t* destination, size_t count);

// The vector tables (pixel_rows_x86.cpp); only handed out where the processor supports them.
extern const PixelRowKernels kSsse3PixelRows;
extern const PixelRowKernels kAvx2PixelRows;

}  // namespace platform::internal
