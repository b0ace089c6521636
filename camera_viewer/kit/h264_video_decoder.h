#pragma once

#include "camera_viewer/kit/video_decoder.h"

// H.264 (ITU-T H.264) decoder.
//
// Init: the configuration is the sequence and picture parameter sets in Annex-B form
// (00 00 00 01, SPS, 00 00 00 01, PPS). An SPS is required; Init fails with kInvalidParams
// when none is found or it is malformed or describes a picture larger than
// kMaxPictureDimension. A PPS may also come later in band.
//
// GetFrame: one NAL unit per call, in Annex-B form (start code first). A picture comes out at
// the call that completes it: with one slice per picture at that slice, with several slices
// at the last of them. Parameter sets, SEI and delimiters never give a picture
// (kNeedMoreData). In-band parameter sets replace the stored ones, so a size change
// mid-stream is followed.
//
// Pictures: three 4:2:0 planes, top-down, where the library decoded them (pitches at least
// width and width / 2; PackedI420 gives them as one I420 picture). The size is the coded size,
// macroblocks x 16, without cropping: a 1920 x 1080 stream gives 1920 x 1088 pictures.
class H264VideoDecoder : public VideoDecoder {
 public:
  H264VideoDecoder() : VideoDecoder(StreamType::kH264) {}

 protected:
  void ConfigureCodec(AVCodecContext& context) override;
  KitStatus ReadConfiguration(std::span<const uint8_t> configuration,
                              ClipSize* picture_size) override;
};
