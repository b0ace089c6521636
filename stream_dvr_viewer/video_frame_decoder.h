#pragma once
// The DVR's frames as the decode step sees them (which are video, of which kind, their header),
// and VideoFrameDecoder: what the video window's decode thread does with one video frame,
// without the window: a kind-1 frame's MPEG-4 headers give the picture size; at a new size the
// MPEG-4 part 2 decoder (xvidcore) and the picture buffer are made for it; then the frame after
// its 32-byte header is decoded into the picture, in the drawing path's colour space.
//
// Threads: one thread at a time (the decode thread while it runs).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The 32-byte header in front of a video frame (an MPEG-2 PES header, ISO/IEC 13818-1, with
// 23 bytes of header data); the audio frames' header is kAdpcmFrameHeaderBytes.
inline constexpr int32_t kVideoFrameHeaderBytes = 32;
// The decoder's frame flags: low delay (bit 0) and bit 31, which the decoder reads as nothing.
inline constexpr int kXvidDecodeFlags = static_cast<int>(0x80000001u);
// The GDI path's colour space: BGR with the rows bottom-up (bit 31, the vertical flip).
inline constexpr int kXvidCspBgrFlipped = static_cast<int>(0x80000200u);
// The decoder interface version the decode calls are written for (1.1.3).
inline constexpr int kXvidVersion = (1 << 16) | (1 << 8) | 3;

// Initialises the decoder library's process-wide tables; only the first call does (any thread).
void InitXvidOnce();

// Whether a frame is video: 00 00 01, then a stream id with bit 4 clear and upper bits not 0xC.
bool IsVideoFrame(std::span<const uint8_t> frame);
// -1 for no frame (fewer than 28 bytes), 0 when the upper four bits of byte 3 are 0xC, else
// bits 0 and 1 of byte 27.
int GetFrameKind(std::span<const uint8_t> frame);

// The drawing path a picture is decoded for: 24-bit BGR with the rows bottom-up (GDI), or
// YUY2 (the overlay).
enum class PictureFormat { kBgrFlipped, kYuy2 };

class VideoFrameDecoder {
 public:
  VideoFrameDecoder() = default;
  ~VideoFrameDecoder();
  VideoFrameDecoder(const VideoFrameDecoder&) = delete;
  VideoFrameDecoder& operator=(const VideoFrameDecoder&) = delete;

  // The picture size from a kind-1 frame's MPEG-4 headers (at 9 + byte 8), under the
  // process-wide probe lock: the decoder library's header parse keeps its reader state in
  // process-wide variables. 0 x 0 when there is none, the headers are cut off, or a side is 0
  // (a side is at most 4095: the packed size has 12 bits).
  static void ProbeVideoSize(std::span<const uint8_t> frame, int* width, int* height);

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
