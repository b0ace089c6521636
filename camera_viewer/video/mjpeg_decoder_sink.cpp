/*
 * Specialises the whole-frame sink for Motion JPEG: the traits and an MJPEG decoder go to the base
 * class at construction, and createNew hands the sink out only once its receive buffer exists.
 */
#include "camera_viewer/video/mjpeg_decoder_sink.h"

#include <memory>

#include "camera_viewer/kit/mjpeg_video_decoder.h"

namespace {

// The clip size makes the decoder join two 120-line fields into one 240-line picture.
constexpr WholeFrameSinkTraits kMjpegTraits = {
    .name = "MjpegDecoderSink",
    .codec = kVideoCodecMotionJpeg,
    .stream_type = StreamType::kMotionJpeg,
    .clip = {320, 240},
    .report_decode_errors = true,
};

}  // namespace

MjpegDecoderSink* MjpegDecoderSink::createNew(UsageEnvironment& env, unsigned bufferSize,
                                              StreamStatistics* statistics) {
  auto* sink = new MjpegDecoderSink(env, statistics);
  // The buffer is allocated outside the constructor so that a failure can be reported as null.
  // Medium::close disposes of the half-built sink.
  if (!sink->AllocateReceiveBuffer(bufferSize)) {
    env.setResultMsg("MjpegDecoderSink: cannot allocate the receive buffer");
    Medium::close(sink);
    return nullptr;
  }
  return sink;
}

MjpegDecoderSink::MjpegDecoderSink(UsageEnvironment& env, StreamStatistics* statistics)
    : WholeFrameDecoderSink(env, statistics, kMjpegTraits, std::make_unique<MJPEGVideoDecoder>()) {}
