#pragma once
// VideoFrameDecoder: what the video window's decode thread does with one video frame, without
// the window: a kind-1 frame's MPEG-4 headers give the picture size; at a new size the MPEG-4
// part 2 decoder (xvidcore) and the picture buffer are made for it; then the frame after its
// 32-byte header is decoded into the picture, in the drawing path's colour space.
//
// Threads: one thread at a time (the decode thread while it runs).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The drawing path a picture is decoded for: 24-bit BGR with the rows bottom-up (GDI), or
// YUY2 (the overlay).
enum class PictureFormat { kBgrFlipped, kYuy2 };

class VideoFrameDecoder {
 public:
  VideoFrameDecoder() = default;
  ~VideoFrameDecoder();
  VideoFrameDecoder(const VideoFrameDecoder&) = delete;
  VideoFrameDecoder& operator=(const VideoFrameDecoder&) = delete;

  // Probes a kind-1 `frame` (header included) for its picture size; true when the frame gives
  // a size other than the current one. The caller then lets go of picture() and calls
  // Resize(). Other frames keep the last probe's result.
  bool ProbeChangesSize(std::span<const uint8_t> frame);
  // Makes the decoder and the picture buffer for the probed size; the old ones are gone. The
  // size becomes the probed one even when the decoder cannot be made (false; no picture then).
  bool Resize(PictureFormat format);
  // Decodes `frame` (header included) into the picture. Nothing is done without a decoder or
  // when the frame is not longer than its header.
  void Decode(std::span<const uint8_t> frame, PictureFormat format);
  // No decoder, no picture, size 0 x 0, no probe.
  void Reset();

  int width() const { return width_; }
  int height() const { return height_; }
  // The picture, stride x height plus slack bytes; nullptr when there is none.
  const uint8_t* picture() const { return picture_.empty() ? nullptr : picture_.data(); }
  size_t picture_bytes() const { return picture_.size(); }

 private:
  void Destroy();

  void* decoder_ = nullptr;
  std::vector<uint8_t> picture_;
  int width_ = 0;
  int height_ = 0;
  int probed_width_ = 0;
  int probed_height_ = 0;
};
