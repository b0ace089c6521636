#pragma once
// Creates and attaches the video sink for a subsession by its codec name, and detaches a
// subsession's sink (video or sound) at the teardown, for the session thread.

#include "camera_viewer/connection_context.h"
#include "rtsp/framed_source.h"
#include "rtsp/media_session.h"
#include "rtsp/media_sink.h"
#include "rtsp/usage_environment.h"

// Receive-buffer sizes of the video sinks, in bytes.
inline constexpr unsigned kMpeg4SinkBufferSize = 500000;
inline constexpr unsigned kMjpegSinkBufferSize = 1000000;
inline constexpr unsigned kH264SinkBufferSize = 500000;

// What the session thread attached to one subsession: its video sink (AttachVideoSink) or its
// sound sink (AttachAudioSink), and the video sink's framer.
struct AttachedMediaSink {
  // The subsession's sink, or null (no sink for the codec, no read source, or a failure).
  // Owned by the session thread through `subsession.sink`.
  MediaSink* sink = nullptr;
  // The MPEG-4 framer made in front of an "MP4V-ES" sink, else null. The session thread owns
  // it and closes it (Medium::close) after the sink.
  FramedSource* framer = nullptr;
};

// For a subsession with a read source and the codec name (compared exactly) "MP4V-ES", "JPEG"
// or "H264": creates the sink (500000, 1000000 or 500000 bytes of receive buffer, the
// connection block's statistics), points its fields at the connection block (SetTargets),
// hands it the SDP's sprop-parameter-sets or config, puts an MPEG4VideoStreamDiscreteFramer
// over the read source for "MP4V-ES", makes it the subsession's sink and starts it playing
// with the subsession as client data. Any other codec, or a subsession without a read source,
// gets nothing. The audio codecs have sinks of their own.
AttachedMediaSink AttachVideoSink(UsageEnvironment& env, MediaSubsession& subsession,
                                  ConnectionContext& context);

// Undoes AttachVideoSink or AttachAudioSink for the teardown: clears the connection block's
// currentPicture, closes the sink (video or sound) and the framer and forgets the subsession's
// sink.
void DetachMediaSink(MediaSubsession& subsession, AttachedMediaSink& attached,
                     ConnectionContext& context);
