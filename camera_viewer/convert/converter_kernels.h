#pragma once

#include <cstdint>

// The hot loops of the colour-space converters sit behind one table of row kernels. The table
// is chosen once, at the first conversion, from what the processor offers; the plain kernels
// always exist and can be forced, for tests and for comparing results:
//   - ForcePlainConverters(true), or
//   - the environment variable LUMIVO_PLAIN_CONVERTERS=1 when the process starts.
// Every kernel keeps its intermediate values on the stack, so any number of threads may convert
// at the same time.

struct ConverterKernels {
  const char* name;  // "plain", "ssse3" or "avx2"

  // Converts one pair of luma rows that share one chroma row to packed BGR, `width` pixels.
  // Pixel x takes chroma sample x / 2. `y1` and `dst1` may both be null (the odd last row of a
  // picture). No pointer needs any alignment.
  void (*i420_row_pair_to_bgr)(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                               const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int32_t width);

  // Converts one luma row and its chroma row to packed YUY2 (Y0 U Y1 V), `width` pixels, width
  // even. No pointer needs any alignment.
  void (*i420_row_to_yuy2)(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                           int32_t width);
};

// The table in use. Thread-safe.
const ConverterKernels& ActiveConverterKernels();

// true: use the plain kernels from now on; false: go back to the fastest the processor offers.
// Thread-safe; conversions already running finish with the table they started with.
void ForcePlainConverters(bool force);
