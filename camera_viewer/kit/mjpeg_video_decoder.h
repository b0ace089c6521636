#pragma once

#include "camera_viewer/kit/internal/picture_buffer.h"
#include "camera_viewer/kit/video_decoder.h"

struct SwsContext;

// Motion JPEG (ITU-T T.81, JFIF) decoder.
//
// Init: no configuration is used; the clip size matters for fields (below).
//
// GetFrame: one complete JPEG image per call.
//
// Pictures: packed 24-bit BGR in plane 0, top-down, full-range JFIF colours converted with
// ITU-R BT.601 coefficients. Rows are exactly width x 3 bytes long (pitch width x 3), with no
// padding, whatever the width.
//   NOTE for callers that hand pictures on as device-independent bitmaps: those need rows
//   padded to a multiple of 4 bytes. When width x 3 is not a multiple of 4 the picture must
//   not be presented from plane 0 directly: copy it (MirrorPacked24 takes a source pitch and
//   a destination step) into a buffer whose rows are padded to 4 bytes.
//
// Fields: when a clip size was given and a JPEG's height is half the clip height, the JPEG
// is a field. Two such fields of equal size in a row are joined into one picture of double
// height: the first field gives rows 0, 2, 4 ..., the second rows 1, 3, 5 ...; the picture
// comes out at the second field (the first gives kNeedMoreData, and the picture delivered
// before stays as it was), and the picture size is the joined one. A JPEG of another size in
// between starts the pairing again.
class MJPEGVideoDecoder : public VideoDecoder {
 public:
  MJPEGVideoDecoder() : VideoDecoder(StreamType::kMotionJpeg) {}
  ~MJPEGVideoDecoder() override;

 protected:
  bool UsesConfigurationAsExtradata() const override { return false; }
  KitStatus DeliverPicture(const AVFrame& frame, VideoData* output) override;
  void ForgetPictures() override;

 private:
  // Converts `frame` to BGR rows at `first_row`, `row_step` bytes apart.
  KitStatus ConvertToBgr(const AVFrame& frame, uint8_t* first_row, size_t row_step);

  SwsContext* scaler_ = nullptr;
  kit_internal::PictureBuffer scratch_;  // the scaler writes here, its rows padded
  kit_internal::PictureBuffer picture_;  // the delivered picture, rows unpadded
  kit_internal::PictureBuffer next_;     // the picture being built; swapped into picture_
  bool field_pending_ = false;           // rows 0, 2, 4 ... of next_ hold a first field
  int32_t field_width_ = 0;
  int32_t field_height_ = 0;
};
