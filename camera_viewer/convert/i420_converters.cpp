/*
 * Converts whole I420 pictures to YUY2 or BGR two rows at a time, since two luma rows share one
 * chroma row. Each converter checks its arguments, takes one kernel from the active table for the
 * whole picture, and lets I420RowPairs turn a pair index into source pointers while the
 * destination moves steadily downwards. The Frame variants only supply the strides of an unpadded
 * picture.
 */
#include "camera_viewer/convert/i420_converters.h"

#include <cstddef>

#include "camera_viewer/convert/converter_kernels.h"

namespace {

// Where the planes of row pair `pair` start, for either reading direction.
struct RowPairSource {
  const uint8_t* y0;
  const uint8_t* y1;
  const uint8_t* u;
  const uint8_t* v;
};

class I420RowPairs {
 public:
  I420RowPairs(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t luma_stride,
               int32_t chroma_stride, int32_t height)
      : y_(y), u_(u), v_(v), luma_stride_(luma_stride), chroma_stride_(chroma_stride) {
    bottom_up_ = height < 0;
    // Widened before negation, so even the smallest int32_t height has a valid positive row count.
    rows_ = bottom_up_ ? -static_cast<int64_t>(height) : height;
  }

  // Rows written: height - height % 2.
  int64_t pair_count() const { return rows_ / 2; }

  RowPairSource Pair(int64_t pair) const {
    int64_t first_row = 2 * pair;
    int64_t second_row = first_row + 1;
    int64_t chroma_row = pair;
    // With height -480, pair 0 reads luma rows 479 and 478 with chroma row 239, and pair 239 reads
    // rows 1 and 0 with chroma row 0.
    if (bottom_up_) {
      first_row = rows_ - 1 - 2 * pair;
      second_row = first_row - 1;
      chroma_row = rows_ / 2 - 1 - pair;
    }
    return {y_ + static_cast<ptrdiff_t>(first_row * luma_stride_),
            y_ + static_cast<ptrdiff_t>(second_row * luma_stride_),
            u_ + static_cast<ptrdiff_t>(chroma_row * chroma_stride_),
            v_ + static_cast<ptrdiff_t>(chroma_row * chroma_stride_)};
  }

 private:
  const uint8_t* y_;
  const uint8_t* u_;
  const uint8_t* v_;
  // Held in 64 bits so that row times stride is multiplied without 32-bit overflow.
  int64_t luma_stride_;
  int64_t chroma_stride_;
  bool bottom_up_ = false;
  int64_t rows_ = 0;
};

// Strides and height are not checked here; a height of 0, 1 or -1 simply yields no pairs.
bool Usable(const uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v,
            int32_t width) {
  return dst != nullptr && y != nullptr && u != nullptr && v != nullptr && width >= 8;
}

}  // namespace

void ConvertI420ToYuy2Mmx(uint8_t* dst, int32_t dst_stride, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, int32_t luma_stride, int32_t chroma_stride,
                          int32_t width, int32_t height) {
  if (!Usable(dst, y, u, v, width)) return;
  // A width of 1923 gives 1920 columns; a multiple of 8 also meets the YUY2 kernel's need for an
  // even width.
  const int32_t columns = width - width % 8;
  const auto convert_row = ActiveConverterKernels().i420_row_to_yuy2;
  const I420RowPairs pairs(y, u, v, luma_stride, chroma_stride, height);
  // A stride of 720 pixels is 1440 bytes, so pair 1 starts at byte 2880.
  const int64_t dst_row_bytes = 2 * static_cast<int64_t>(dst_stride);
  for (int64_t pair = 0; pair < pairs.pair_count(); ++pair) {
    const RowPairSource source = pairs.Pair(pair);
    uint8_t* row0 = dst + static_cast<ptrdiff_t>(2 * pair * dst_row_bytes);
    convert_row(source.y0, source.u, source.v, row0, columns);
    convert_row(source.y1, source.u, source.v, row0 + dst_row_bytes, columns);
  }
}

void ConvertI420ToRgb24Mmx(uint8_t* dst, int32_t dst_stride, const uint8_t* y, const uint8_t* u,
                           const uint8_t* v, int32_t luma_stride, int32_t chroma_stride,
                           int32_t width, int32_t height) {
  if (!Usable(dst, y, u, v, width)) return;
  const int32_t columns = width - width % 8;
  const auto convert_pair = ActiveConverterKernels().i420_row_pair_to_bgr;
  const I420RowPairs pairs(y, u, v, luma_stride, chroma_stride, height);
  const int64_t dst_row_bytes = 3 * static_cast<int64_t>(dst_stride);
  for (int64_t pair = 0; pair < pairs.pair_count(); ++pair) {
    const RowPairSource source = pairs.Pair(pair);
    uint8_t* row0 = dst + static_cast<ptrdiff_t>(2 * pair * dst_row_bytes);
    // The second row is always present here, because pair_count has already dropped an odd last
    // row.
    convert_pair(source.y0, source.y1, source.u, source.v, row0, row0 + dst_row_bytes, columns);
  }
}

void ConvertI420ToYuy2Frame(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                            int32_t width, int32_t height) {
  ConvertI420ToYuy2Mmx(dst, width, y, u, v, width, width / 2, width, height);
}

void ConvertI420ToRgb24Frame(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                             int32_t width, int32_t height) {
  ConvertI420ToRgb24Mmx(dst, width, y, u, v, width, width / 2, width, height);
}
