#pragma once
// The media sink for a subsession whose codec is "JPEG" (RFC 2435), directly behind the JPEG
// RTP source, which rebuilds one complete JPEG image per delivery.

#include "camera_viewer/video/whole_frame_decoder_sink.h"

class MjpegDecoderSink : public WholeFrameDecoderSink {
 public:
  // A sink with a receive buffer of `bufferSize` bytes (1 byte to 16 MiB); sets the
  // statistics' video codec to 26. Null, with the environment's result message set, when the
  // size is out of range or the buffer cannot be allocated.
  static MjpegDecoderSink* createNew(UsageEnvironment& env, unsigned bufferSize,
                                     StreamStatistics* statistics);

 protected:
  MjpegDecoderSink(UsageEnvironment& env, StreamStatistics* statistics);
};
