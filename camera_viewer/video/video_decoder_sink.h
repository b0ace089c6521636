#pragma once
// What the three video decoder sinks share: the pointer fields the session thread fills, the
// statistics, and the sink's own presented picture (24-bit BGR, bottom-up, rows padded to 4
// bytes) with the control's Mirror and VerticalFlip applied at every picture.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "camera_viewer/connection_context.h"
#include "camera_viewer/kit/video_data.h"
#include "camera_viewer/video/video_view.h"
#include "platform/debug/diagnostic_limiter.h"
#include "platform/gdi/gdi.h"
#include "rtsp/media_sink.h"

// Largest picture side a sink presents; larger pictures are not shown.
inline constexpr int32_t kMaxSinkPictureSide = 8192;

class VideoDecoderSink : public MediaSink {
 public:
  // The session thread fills these right after creation (SetTargets does it from the
  // connection block). All are borrowed; any may stay null, in which case the sink keeps the
  // value to itself (the key-picture flag) or leaves it out (view: nothing is presented).
  std::atomic<int16_t>* keyPictureSeen = nullptr;
  std::atomic<int32_t>* pictureWidth = nullptr;
  std::atomic<int32_t>* pictureHeight = nullptr;
  VideoView* view = nullptr;
  BITMAPINFOHEADER* frameHeader = nullptr;
  const std::atomic<BOOL>* mirror = nullptr;
  const std::atomic<BOOL>* verticalFlip = nullptr;
  // Where the presented picture is published for snapshots, under the view's pictureLock. The
  // sink keeps it pointing at its own picture (also across a reallocation) and clears it when
  // it is destroyed.
  std::atomic<const uint8_t*>* currentPicture = nullptr;

  // Points the fields above at the connection block's `keyPictureSeen`, `pictureWidth`,
  // `pictureHeight`, `view`, `frameHeader`, `mirror`, `verticalFlip` and `currentPicture`.
  void SetTargets(ConnectionContext& context);

  // The presented picture's geometry (0 before the first picture); session thread only.
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // Bytes from one row to the next: 3 x width rounded up to a multiple of 4.
  size_t step() const { return step_; }

 protected:
  VideoDecoderSink(UsageEnvironment& env, StreamStatistics* statistics, uint8_t codec);
  ~VideoDecoderSink() override;

  // Takes a decoded picture (three 4:2:0 planes, or packed BGR in plane 0, top-down) into the
  // presented picture: checks its size (1 to kMaxSinkPictureSide each way), reallocates on a
  // change, converts it with Mirror and VerticalFlip as they are now, writes the size to the
  // frame header, the connection block and the statistics, and publishes the picture. False,
  // presenting nothing, for a picture of a bad size or format or when memory runs out.
  bool StorePicture(const VideoData& decoded);

  // The presented picture, valid until the next StorePicture; null before the first one.
  const uint8_t* presented() const { return picture_.get(); }

  // The key-picture flag: the connection block's, or the sink's own when none was given.
  std::atomic<int16_t>& keyPictureFlag() {
    return keyPictureSeen != nullptr ? *keyPictureSeen : ownKeyPictureSeen_;
  }

  StreamStatistics* fStatistics;
  // A camera can send a bad frame in every packet: the sinks' diagnostics about the frames go
  // through here (the first line, then a count at most once a second; the rest when the sink
  // closes).
  platform::DiagnosticLimiter fDiagnostics;

 private:
  std::mutex& pictureLock() { return view != nullptr ? view->pictureLock : ownPictureLock_; }
  bool Resize(int32_t width, int32_t height);
  bool ConvertPlanes(const VideoData& decoded, bool mirror_on, bool flip_on);
  bool CopyPacked(const VideoData& decoded, bool mirror_on, bool flip_on);

  std::unique_ptr<uint8_t[]> picture_;  // presented: step_ x height_ bytes, bottom-up
  std::unique_ptr<uint8_t[]> scratch_;  // conversion scratch of the same size, made on demand
  int32_t width_ = 0;
  int32_t height_ = 0;
  size_t step_ = 0;
  std::atomic<int16_t> ownKeyPictureSeen_{0};
  std::mutex ownPictureLock_;
};
