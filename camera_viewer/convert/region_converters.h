#pragma once

#include <cstdint>

// Region-of-interest conversion and mirroring for the video sinks.
//
// Steps are bytes from one row to the next and may be negative (a negative destination step
// writes the picture bottom-up). No pointer or step needs any alignment. Source and
// destination must not overlap. Several threads may run these at once.

// Converts a width x height region of planar YCbCr 4:2:0 to packed BGR (3 bytes per pixel),
// ITU-R BT.601 studio range, the same arithmetic as ConvertI420ToRgb24Mmx. planes[0] is the
// region's first luma sample, planes[1] and planes[2] the Cb and Cr samples of its first 2 x 2
// block; chroma sample (x / 2, y / 2) serves luma sample (x, y), so odd widths and heights use
// the chroma of their last, half-covered block. Every pixel of the region is written.
// Returns false, writing nothing, when a pointer is null or the size is not positive.
[[nodiscard]] bool ConvertYCbCr420ToBgr(const uint8_t* const planes[3], const int32_t steps[3],
                                        uint8_t* dst, int32_t dst_step, int32_t width,
                                        int32_t height);

// Which rows or columns a mirror reverses.
enum class MirrorAxis {
  kRows,     // upside down: the last source row becomes the first destination row
  kColumns,  // left to right
  kBoth,     // both, which is a half turn
};

// Copies a width x height packed 3-byte image into another buffer, reversing rows, columns or
// both. Returns false, writing nothing, when a pointer is null or the size is not positive.
[[nodiscard]] bool MirrorPacked24(const uint8_t* src, int32_t src_step, uint8_t* dst,
                                  int32_t dst_step, int32_t width, int32_t height, MirrorAxis axis);
