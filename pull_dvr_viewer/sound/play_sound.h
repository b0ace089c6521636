#pragma once
// CPlaySound: the thread that plays the DVR's sound. Each WM_PLAYSOUND_PLAY gathers up to
// 4096 bytes of the received GSM 06.10 chunks, decodes them, copies the start into the "In"
// level buffer and writes them to the wave output device; each buffer the device returns
// (MM_WOM_DONE) asks for the next, so playback runs as a chain while sound keeps arriving.
// The very first buffer returned in the life of the module instead empties the queue once,
// so that the sound queued while the device started is skipped. One buffer is at the output
// at a time: the sound waiting there is bounded by kPlayGatherBytes of the DVR's.
//
// Threads: made, started, posted to and joined by the audio session; its handlers run on
// its own thread.

#include <list>
#include <memory>
#include <vector>

#include "platform/afx/win_thread.h"
#include "platform/sound/wave_out.h"
#include "pull_dvr_viewer/sound/audio_shared.h"

namespace kavrin {

inline constexpr UINT WM_PLAYSOUND_PLAY = WM_USER + 602;
inline constexpr UINT WM_PLAYSOUND_QUIT = WM_USER + 603;
// Received bytes gathered for one output buffer at most.
inline constexpr size_t kPlayGatherBytes = 4096;

class CPlaySound : public CWinThread {
 public:
  // `level` may be null (no "In" window).
  CPlaySound(AudioShared& shared, LevelBuffer* level, int samples_per_second = 8000);
  ~CPlaySound() override;

 protected:
  BOOL InitInstance() override;
  BOOL OnThreadMessage(const MSG& message) override;
  int ExitInstance() override;

 private:
  struct Block {
    WAVEHDR header{};
    std::vector<uint8_t> pcm;
  };

  void OnOpen();
  void OnClose();
  void OnPlay();
  void EndChain();
  void OnWaveDone(WAVEHDR* header);
  // Removes the block of `header` from the written ones; null when it is not one of them.
  std::unique_ptr<Block> TakeBlock(WAVEHDR* header);

  AudioShared& shared_;
  LevelBuffer* const level_;
  WAVEFORMATEX format_{};
  BOOL open_ = FALSE;
  HWAVEOUT device_ = nullptr;
  std::list<std::unique_ptr<Block>> written_;  // this thread only
};

}  // namespace kavrin
