/*
 * Both converters turn a region into per-row pointers and walk it from the first destination row
 * down, refusing null pointers and empty sizes before anything is written. Colour conversion hands
 * rows in pairs to the active kernel, while mirroring copies or reverses rows itself. Neither
 * keeps state between calls.
 */
#include "camera_viewer/convert/region_converters.h"

#include <cstddef>
#include <cstring>

#include "camera_viewer/convert/converter_kernels.h"

namespace {

// The product is formed in 64 bits, so a large row times a large step cannot wrap, and a negative
// step walks backwards from base.
const uint8_t* Row(const uint8_t* base, int64_t row, int64_t step) {
  return base + static_cast<ptrdiff_t>(row * step);
}

uint8_t* Row(uint8_t* base, int64_t row, int64_t step) {
  return base + static_cast<ptrdiff_t>(row * step);
}

}  // namespace

bool ConvertYCbCr420ToBgr(const uint8_t* const planes[3], const int32_t steps[3], uint8_t* dst,
                          int32_t dst_step, int32_t width, int32_t height) {
  if (planes == nullptr || steps == nullptr || dst == nullptr || planes[0] == nullptr ||
      planes[1] == nullptr || planes[2] == nullptr || width <= 0 || height <= 0) {
    return false;
  }
  const auto convert_pair = ActiveConverterKernels().i420_row_pair_to_bgr;
  // Two luma rows share one chroma row, hence row / 2. With height 5 the last pass has row 4 alone
  // and passes null for the second source and destination rows.
  for (int64_t row = 0; row < height; row += 2) {
    const bool has_second = row + 1 < height;
    uint8_t* dst0 = Row(dst, row, dst_step);
    convert_pair(Row(planes[0], row, steps[0]),
                 has_second ? Row(planes[0], row + 1, steps[0]) : nullptr,
                 Row(planes[1], row / 2, steps[1]), Row(planes[2], row / 2, steps[2]), dst0,
                 has_second ? Row(dst, row + 1, dst_step) : nullptr, width);
  }
  return true;
}

bool MirrorPacked24(const uint8_t* src, int32_t src_step, uint8_t* dst, int32_t dst_step,
                    int32_t width, int32_t height, MirrorAxis axis) {
  if (src == nullptr || dst == nullptr || width <= 0 || height <= 0) return false;
  const bool reverse_rows = axis != MirrorAxis::kColumns;
  const bool reverse_columns = axis != MirrorAxis::kRows;
  const size_t row_bytes = 3 * static_cast<size_t>(width);
  for (int64_t row = 0; row < height; ++row) {
    const uint8_t* in = Row(src, reverse_rows ? height - 1 - row : row, src_step);
    uint8_t* out = Row(dst, row, dst_step);
    if (!reverse_columns) {
      std::memcpy(out, in, row_bytes);
      continue;
    }
    // Start of the last pixel. For width 5 that is in + 12, and x = 4 steps back to in; the bytes
    // inside a pixel keep their order.
    const uint8_t* last = in + row_bytes - 3;
    for (int32_t x = 0; x < width; ++x) {
      out[3 * x + 0] = last[-3 * x + 0];
      out[3 * x + 1] = last[-3 * x + 1];
      out[3 * x + 2] = last[-3 * x + 2];
    }
  }
  return true;
}
