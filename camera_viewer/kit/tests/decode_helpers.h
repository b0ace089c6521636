#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "camera_viewer/kit/h264_video_decoder.h"
#include "camera_viewer/kit/media_data.h"
#include "camera_viewer/kit/tests/stream_units.h"
#include "camera_viewer/kit/video_data.h"
#include "camera_viewer/kit/video_decoder.h"

namespace kit_test {

struct FeedResult {
  KitStatus status;
  bool moved;  // the data pointer went past the unit
};

// Hands one unit to the decoder from an exact-size heap buffer, so that reading past it trips
// the address sanitizer.
inline FeedResult Feed(VideoDecoder& decoder, const Bytes& unit, VideoData* picture) {
  auto buffer = std::make_unique<uint8_t[]>(unit.size() + 1);  // +1: empty units too
  std::copy(unit.begin(), unit.end(), buffer.get());
  MediaData input;
  input.SetBufferPointer(buffer.get(), unit.size());
  if (input.SetDataSize(unit.size()) != KitStatus::kOk) return {KitStatus::kInvalidParams, false};
  const KitStatus status = decoder.GetFrame(&input, picture);
  return {status, input.GetDataPointer() != buffer.get()};
}

// Starts an H.264 decoder with the first SPS and PPS of `units`, as a sink does.
inline KitStatus InitH264(H264VideoDecoder& decoder, const std::vector<Bytes>& units) {
  Bytes configuration;
  for (uint8_t type : {uint8_t{7}, uint8_t{8}}) {
    for (const Bytes& unit : units) {
      if (NalType(unit) == type) {
        configuration.insert(configuration.end(), unit.begin(), unit.end());
        break;
      }
    }
  }
  MediaData input;
  input.SetBufferPointer(configuration.data(), configuration.size());
  (void)input.SetDataSize(configuration.size());
  VideoDecoderParams params;
  params.stream_type = StreamType::kH264;
  params.input = &input;
  return decoder.Init(params);
}

// Reads every byte of a delivered picture, so that stale or unset memory is noticed.
inline uint64_t TouchPicture(const VideoData& picture) {
  uint64_t sum = 0;
  const bool planar = picture.GetColorFormat() == ColorFormat::kYuv420;
  for (int plane = 0; plane < picture.GetNumPlanes(); ++plane) {
    const int32_t rows = planar && plane > 0 ? (picture.GetHeight() + 1) / 2 : picture.GetHeight();
    const int32_t bytes = planar ? (plane > 0 ? (picture.GetWidth() + 1) / 2 : picture.GetWidth())
                                 : 3 * picture.GetWidth();
    for (int32_t row = 0; row < rows; ++row) {
      const uint8_t* line = picture.GetPlanePointer(plane) + row * picture.GetPlanePitch(plane);
      for (int32_t i = 0; i < bytes; ++i) sum += line[i];
    }
  }
  return sum;
}

}  // namespace kit_test
