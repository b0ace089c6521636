#include "camera_viewer/kit/h264_video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "camera_viewer/kit/internal/h264_sps.h"

void H264VideoDecoder::ConfigureCodec(AVCodecContext& context) {
  // One NAL unit arrives per call, so a packet may hold part of a picture: the decoder then
  // finishes the picture as soon as its last macroblock row is decoded.
  context.flags2 |= AV_CODEC_FLAG2_CHUNKS;
  // The coded size (whole macroblocks) is what the callers size their pictures from.
  context.apply_cropping = 0;
}

KitStatus H264VideoDecoder::ReadConfiguration(std::span<const uint8_t> configuration,
                                              ClipSize* picture_size) {
  const auto sps = kit_internal::FindAnnexBNalUnit(configuration, kit_internal::kH264NalTypeSps);
  const auto coded_size = kit_internal::ParseSpsCodedSize(sps);
  if (!coded_size) return KitStatus::kInvalidParams;
  *picture_size = *coded_size;
  return KitStatus::kOk;
}
