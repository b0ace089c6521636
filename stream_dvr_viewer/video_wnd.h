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

  // The picture size from a kind-1 frame's MPEG-4 headers: VideoFrameDecoder::ProbeVideoSize.
  static void ProbeVideoSize(std::span<const uint8_t> frame, int* width, int* height) {
    VideoFrameDecoder::ProbeVideoSize(frame, width, height);
  }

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
