/*
 * Turns decoded JPEG frames into tightly packed BGR rows and pairs half-height fields into whole
 * pictures. DeliverPicture chooses the row spacing, ConvertToBgr scales into scratch_ and copies
 * the rows into next_, and a finished next_ is swapped with picture_, whose plane is handed to the
 * output. A first field waits in next_ between calls; field_pending_ and the stored field size
 * tell whether the next frame completes it.
 */
#include "camera_viewer/kit/mjpeg_video_decoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// The scaler wants the plain formats with the range given apart.
AVPixelFormat WithoutJpegRange(int format, bool* full_range) {
  *full_range = true;
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
      return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
      return AV_PIX_FMT_YUV411P;
    default:
      *full_range = false;
      return static_cast<AVPixelFormat>(format);
  }
}

// Room the scaler may write past the last pixel of a row (it works in groups of pixels).
constexpr size_t kScalerRowSlackBytes = 3 * 64;

}  // namespace

// The base destructor could no longer reach this override, so the scaler context is freed here.
MJPEGVideoDecoder::~MJPEGVideoDecoder() { ForgetPictures(); }

void MJPEGVideoDecoder::ForgetPictures() {
  // Freeing a null context does nothing, so this may run again, as when the destructor follows an
  // earlier call.
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  scratch_.Release();
  picture_.Release();
  next_.Release();
  field_pending_ = false;
  field_width_ = 0;
  field_height_ = 0;
}

KitStatus MJPEGVideoDecoder::ConvertToBgr(const AVFrame& frame, uint8_t* first_row,
                                          size_t row_step) {
  bool full_range = false;
  const AVPixelFormat source_format = WithoutJpegRange(frame.format, &full_range);
  // A plain format can still carry full range in color_range; either sign is enough.
  full_range = full_range || frame.color_range == AVCOL_RANGE_JPEG;
  if (av_pix_fmt_desc_get(source_format) == nullptr) return KitStatus::kUnsupported;
  // The context is reused while size and format stay the same and replaced otherwise, so the
  // result must overwrite scaler_: the old pointer may have been freed.
  scaler_ =
      sws_getCachedContext(scaler_, frame.width, frame.height, source_format, frame.width,
                           frame.height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (scaler_ == nullptr) return KitStatus::kUnsupported;
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(scaler_, coefficients, full_range ? 1 : 0, coefficients, 0, 0, 1 << 16,
                           1 << 16);

  const size_t row_bytes = 3 * static_cast<size_t>(frame.width);
  // For width 321, 963 + 192 = 1155 bytes round up to 1216, a multiple of 64. Writes past a row's
  // end land in this padding, not in the other field's rows.
  const size_t scratch_step = (row_bytes + kScalerRowSlackBytes + 63) & ~size_t{63};
  if (!scratch_.Reserve(scratch_step * (static_cast<size_t>(frame.height) + 2))) {
    return KitStatus::kOutOfMemory;
  }
  uint8_t* const destination[4] = {scratch_.data(), nullptr, nullptr, nullptr};
  const int destination_step[4] = {static_cast<int>(scratch_step), 0, 0, 0};
  const int rows = sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, destination,
                             destination_step);
  if (rows != frame.height) return KitStatus::kCorrupted;
  for (int32_t row = 0; row < frame.height; ++row) {
    std::memcpy(first_row + row * row_step, scratch_.data() + row * scratch_step, row_bytes);
  }
  return KitStatus::kOk;
}

KitStatus MJPEGVideoDecoder::DeliverPicture(const AVFrame& frame, VideoData* output) {
  if (frame.width <= 0 || frame.height <= 0 || frame.width > kMaxPictureDimension ||
      frame.height > kMaxPictureDimension) {
    return KitStatus::kUnsupported;
  }
  const int32_t width = frame.width;
  const size_t row_bytes = 3 * static_cast<size_t>(width);
  const bool is_field = clip_size().height > 0 && 2 * frame.height == clip_size().height;
  // With clip height 48, a 24-row JPEG is a field; it completes a pair only when the waiting field
  // has the same width and height.
  const bool second_field =
      is_field && field_pending_ && field_width_ == width && field_height_ == frame.height;
  const int32_t height = is_field ? 2 * frame.height : frame.height;

  // The next picture is built in next_ and swapped in only when it is whole, so the picture
  // delivered before stays untouched by a first field or a failure.
  if (second_field) {
    // Cleared before converting, so a failure here drops the pair and the next field starts a new
    // one.
    field_pending_ = false;
    const KitStatus converted = ConvertToBgr(frame, next_.data() + row_bytes, 2 * row_bytes);
    if (converted != KitStatus::kOk) return converted;
  } else {
    field_pending_ = false;
    // Reserves both fields' rows at once, because the second field writes into this buffer without
    // reserving.
    if (!next_.Reserve(row_bytes * height)) return KitStatus::kOutOfMemory;
    const KitStatus converted =
        ConvertToBgr(frame, next_.data(), is_field ? 2 * row_bytes : row_bytes);
    if (converted != KitStatus::kOk) return converted;
    if (is_field) {
      field_pending_ = true;
      field_width_ = width;
      field_height_ = frame.height;
      return KitStatus::kNeedMoreData;
    }
  }
  picture_.Swap(next_);

  const uint8_t* const planes[VideoData::kMaxPlanes] = {picture_.data(), nullptr, nullptr};
  const int32_t pitches[VideoData::kMaxPlanes] = {static_cast<int32_t>(row_bytes), 0, 0};
  output->SetPicture(ColorFormat::kBgr24, width, height, planes, pitches);
  SetPictureSize({width, height});
  return KitStatus::kOk;
}
