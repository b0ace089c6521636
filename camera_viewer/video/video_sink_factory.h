#pragma once
// Creates and attaches the video sink for a subsession by its codec name, for the session
// thread.

#include "camera_viewer/connection_context.h"
#include "rtsp/framed_source.h"
#include "rtsp/media_session.h"
#include "rtsp/media_sink.h"
#include "rtsp/usage_environment.h"

// Receive-buffer sizes of the video sinks, in bytes.
inline constexpr unsigned kMpeg4SinkBufferSize = 500000;
inline constexpr unsigned kMjpegSinkBufferSize = 1000000;
inline constexpr unsigned kH264SinkBufferSize = 500000;

struct AttachedVideoSink {
  // The subsession's new sink, or null (no video sink for the codec, no read source, or a
  // failure). Owned by the session thread through `subsession.sink`.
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
AttachedVideoSink AttachVideoSink(UsageEnvironment& env, MediaSubsession& subsession,
                                  ConnectionContext& context);

// Undoes AttachVideoSink for the teardown: clears the connection block's currentPicture, closes
// the sink and the framer and forgets the subsession's sink.
void DetachVideoSink(MediaSubsession& subsession, AttachedVideoSink& attached,
                     ConnectionContext& context);
