#pragma once

#include <cstdint>

#include "camera_viewer/kit/kit_types.h"

// The picture a decode call delivers: plane pointers and pitches into memory that the decoder
// owns. A VideoData owns nothing; its pointers stay valid until the next decode call, Init or
// Close of the decoder that filled it, or the decoder's destruction.
class VideoData {
 public:
  static constexpr int kMaxPlanes = 3;

  VideoData() = default;

  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  ColorFormat GetColorFormat() const { return format_; }
  int32_t GetNumPlanes() const {
    return format_ == ColorFormat::kYuv420 ? 3 : (format_ == ColorFormat::kBgr24 ? 1 : 0);
  }
  // Null for a plane the picture does not have.
  const uint8_t* GetPlanePointer(int plane) const {
    return plane >= 0 && plane < kMaxPlanes ? planes_[plane] : nullptr;
  }
  // Bytes from one row of the plane to the next; 0 for a plane the picture does not have.
  int32_t GetPlanePitch(int plane) const {
    return plane >= 0 && plane < kMaxPlanes ? pitches_[plane] : 0;
  }

  // Filled by the decoders.
  void SetPicture(ColorFormat format, int32_t width, int32_t height,
                  const uint8_t* const planes[kMaxPlanes], const int32_t pitches[kMaxPlanes]) {
    format_ = format;
    width_ = width;
    height_ = height;
    for (int i = 0; i < kMaxPlanes; ++i) {
      planes_[i] = planes[i];
      pitches_[i] = pitches[i];
    }
  }
  void Clear() { *this = VideoData(); }

 private:
  ColorFormat format_ = ColorFormat::kNone;
  int32_t width_ = 0;
  int32_t height_ = 0;
  const uint8_t* planes_[kMaxPlanes] = {};
  int32_t pitches_[kMaxPlanes] = {};
};
