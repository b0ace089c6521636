#pragma once

#include <cstdint>

// Whole-picture converters from planar I420 (Y, then U and V at half width and half height)
// for the full-screen renderer: to packed YUY2 (Y0 U Y1 V per pixel pair) for the off-screen
// surface, and to packed 24-bit BGR for drawing with the device context.
//
// Common rules:
//   - `dst_stride` is in pixels (x 2 bytes for YUY2, x 3 for BGR); `luma_stride` and
//     `chroma_stride` are in bytes.
//   - width - (width % 8) pixels of each row and height - (height % 2) rows are written; the
//     remaining columns and an odd last row of the destination are left as they were. Widths
//     below 8 write nothing.
//   - A negative `height` reads the source bottom-up: the first destination row comes from the
//     last source row (|height| - 1) and the last chroma row (|height| / 2 - 1), and the source
//     moves upwards. The destination is always written top-down.
//   - Each pair of rows shares one chroma row (no interpolation between chroma rows).
//   - Null pointers write nothing. No pointer or stride needs any alignment.
//   - Several threads may convert at once; nothing is shared between calls.
// The "Mmx" names are the entry points' names; the work goes to the kernels of
// converter_kernels.h.

void ConvertI420ToYuy2Mmx(uint8_t* dst, int32_t dst_stride, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, int32_t luma_stride, int32_t chroma_stride,
                          int32_t width, int32_t height);

// BGR from ITU-R BT.601 studio-range YCbCr with coefficients in 1/64 (see
// internal/row_kernels.h): Y 16 with U = V = 128 is black, Y 235 gives 253 grey, Y 255 white.
void ConvertI420ToRgb24Mmx(uint8_t* dst, int32_t dst_stride, const uint8_t* y, const uint8_t* u,
                           const uint8_t* v, int32_t luma_stride, int32_t chroma_stride,
                           int32_t width, int32_t height);

// An unpadded picture: destination stride and luma stride `width`, chroma stride width / 2.
void ConvertI420ToYuy2Frame(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                            int32_t width, int32_t height);

// As ConvertI420ToYuy2Frame; the height's sign is passed on, so a negative height flips.
void ConvertI420ToRgb24Frame(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                             int32_t width, int32_t height);
