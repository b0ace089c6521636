#pragma once
// CVideoWnd: the child window that shows the camera. It owns the FrameRing the stream
// receiver fills, the decode thread that takes the frames in order, the MPEG-4 part 2 decoder
// (xvidcore) with its picture buffer (VideoFrameDecoder), and the renderer.
//
// Threads: the window's handlers, Init, Stop and the destructor on the container's thread; the
// ring as FrameRing describes; the decoder, the picture buffer and the renderer belong to the
// decode thread while it runs, and to the container's thread otherwise.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>

#include "platform/window/cwnd.h"
#include "stream_dvr_viewer/adpcm_player.h"
#include "stream_dvr_viewer/frame_ring.h"
#include "stream_dvr_viewer/video_frame_decoder.h"
#include "stream_dvr_viewer/video_renderer.h"

// The 32-byte header in front of a video frame (an MPEG-2 PES header, ISO/IEC 13818-1, with
// 23 bytes of header data) and the 64-byte header in front of an audio frame.
inline constexpr int32_t kVideoFrameHeaderBytes = 32;
inline constexpr int32_t kAudioFrameHeaderBytes = 64;
// Picture sizes a probe may give: 1 to 4095 in each dimension (the packed size has 12 bits).
inline constexpr int kMaxPictureSide = 4095;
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

class CVideoWnd : public CWnd {
 public:
  CVideoWnd();
  ~CVideoWnd() override;

  // Current size 0; the renderer made and initialised for this window and `options_`, then
  // updated with 0 x 0 and no picture. Call once the window exists.
  void Init();
  // Starts the decode thread when it is not running.
  void StartDecodeThread();
  // Ends the decode thread (joined) and forgets the picture size and decoder.
  void Stop();
  // Lengths, flags and indices of the ring back to 0 (the buffers stay).
  void ResetFrameRing() { ring_.Reset(); }
  FrameRing& ring() { return ring_; }
  void SetAudioEnabled(int32_t value) { audio_enabled_ = value; }

  // The picture size from a kind-1 frame's MPEG-4 headers (at 9 + byte 8), under the
  // process-wide probe lock; 0 x 0 when there is none, the headers are cut off, or a side is 0
  // or above kMaxPictureSide.
  static void ProbeVideoSize(std::span<const uint8_t> frame, int* width, int* height);

  // Plays a sound frame: the ADPCM data after its 64-byte header (at most a block) from the
  // states at bytes 56 to 63. Frames under 64 bytes are skipped.
  void PlayAudioFrame(const uint8_t* frame, int32_t length);
  CAdpcmPlayer* player() { return player_.get(); }

 protected:
  void OnPaint();
  DECLARE_MESSAGE_MAP()

 private:
  void DecodeThreadLoop();
  // The colour space the renderer takes: YUY2 on the DirectDraw path, else bottom-up BGR.
  PictureFormat Format() const;
  void ResetPicture();

  FrameRing ring_;
  std::unique_ptr<CVideoRenderer> renderer_;
  std::unique_ptr<CAdpcmPlayer> player_;  // opened while the decode thread does not run
  std::atomic<int32_t> audio_enabled_{0};
  VideoFrameDecoder decoder_;  // the decode thread's while it runs
  RendererOptions options_;
  std::atomic<bool> run_{false};
  std::thread thread_;
};
