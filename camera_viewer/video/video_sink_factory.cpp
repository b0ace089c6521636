/*
 * Picks a decoder sink by exact codec name, wires it to the connection and starts it, and takes it
 * apart again at the teardown. Encoded data runs from the subsession's read source into the sink,
 * with a framer in between for MP4V-ES alone. The returned AttachedMediaSink records what was
 * made, so the same record has to come back to the detach call.
 */
#include "camera_viewer/video/video_sink_factory.h"

#include <cstring>
#include <mutex>

#include "camera_viewer/video/h264_decoder_sink.h"
#include "camera_viewer/video/mjpeg_decoder_sink.h"
#include "camera_viewer/video/mpeg4_es_decoder_sink.h"
#include "camera_viewer/video/video_view.h"
#include "rtsp/mpeg4_framer.h"

AttachedMediaSink AttachVideoSink(UsageEnvironment& env, MediaSubsession& subsession,
                                  ConnectionContext& context) {
  AttachedMediaSink attached;
  FramedSource* source = subsession.readSource();
  if (source == nullptr) return attached;
  const char* codec = subsession.codecName();
  VideoDecoderSink* sink = nullptr;
  if (std::strcmp(codec, "MP4V-ES") == 0) {
    auto* mpeg4 = Mpeg4ESDecoderSink::createNew(env, kMpeg4SinkBufferSize, &context.statistics);
    if (mpeg4 == nullptr) return attached;
    (void)mpeg4->SetSdpConfig(subsession.fmtp_config());
    FramedSource* framer = MPEG4VideoStreamDiscreteFramer::createNew(env, source);
    if (framer == nullptr) {
      // The sink is not yet recorded in `attached` or the subsession, so a teardown could not find
      // it; it is closed here.
      Medium::close(mpeg4);
      return attached;
    }
    attached.framer = framer;
    source = framer;
    sink = mpeg4;
  } else if (std::strcmp(codec, "JPEG") == 0) {
    sink = MjpegDecoderSink::createNew(env, kMjpegSinkBufferSize, &context.statistics);
  } else if (std::strcmp(codec, "H264") == 0) {
    auto* h264 = H264DecoderSink::createNew(env, kH264SinkBufferSize, &context.statistics);
    if (h264 != nullptr) (void)h264->SetSdpParameterSets(subsession.fmtp_spropparametersets());
    sink = h264;
  }
  if (sink == nullptr) return attached;
  // The targets are set before startPlaying, because pictures are presented through them once
  // frames arrive.
  sink->SetTargets(context);
  attached.sink = sink;
  subsession.sink = sink;
  sink->startPlaying(*source, nullptr, &subsession);
  return attached;
}

void DetachMediaSink(MediaSubsession& subsession, AttachedMediaSink& attached,
                     ConnectionContext& context) {
  if (context.view != nullptr) {
    // Waits for a reader that holds pictureLock to finish with the picture before the pointer is
    // cleared and the sink is closed.
    std::lock_guard<std::mutex> guard(context.view->pictureLock);
    context.currentPicture.store(nullptr);
  } else {
    context.currentPicture.store(nullptr);
  }
  if (attached.sink != nullptr) {
    if (subsession.sink == attached.sink) subsession.sink = nullptr;
    // The sink goes before the framer because it reads from it.
    Medium::close(attached.sink);
    attached.sink = nullptr;
  }
  Medium::close(attached.framer);
  attached.framer = nullptr;
}
