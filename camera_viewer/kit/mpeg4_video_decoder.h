#pragma once

#include "camera_viewer/kit/video_decoder.h"

// MPEG-4 part 2 (ISO/IEC 14496-2) decoder.
//
// Init: the configuration, when given, is the visual object sequence and video object layer
// headers (an SDP `config`); without it the first frame must carry them.
//
// GetFrame: one complete frame per call (a VOP, possibly preceded by headers). Each frame that
// gives a picture delivers it at once; headers alone give kNeedMoreData.
//
// Pictures: three 4:2:0 planes, top-down, where the library decoded them (pitches at least
// width and (width + 1) / 2; PackedI420 gives them as one I420 picture); the size is the video
// object layer's. Before the first picture the picture size is the clip size given to Init.
class MPEG4VideoDecoder : public VideoDecoder {
 public:
  MPEG4VideoDecoder() : VideoDecoder(StreamType::kMpeg4Part2) {}
};
