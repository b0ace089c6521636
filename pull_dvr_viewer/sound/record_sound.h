#pragma once
// CRecordSound: the thread that captures the microphone while an audio session runs. It
// keeps 25 buffers of 4096 bytes (256 ms each) with the wave input device; each filled one
// (MM_WIM_DATA) is copied into the "Out" level buffer, encoded to GSM 06.10 and queued for
// upload while fewer than kMaxWaitingUploads wait; otherwise it is dropped. Each buffer
// queued calls the owner's `queued`, which wakes whoever sends them.
//
// Threads: made, started, posted to and joined by the audio session; its handlers run on
// its own thread.

#include <functional>
#include <memory>
#include <vector>

#include "platform/afx/win_thread.h"
#include "platform/sound/wave_in.h"
#include "pull_dvr_viewer/sound/audio_shared.h"

namespace kavrin {

inline constexpr UINT WM_RECORDSOUND_QUIT = WM_USER + 503;
inline constexpr int kCaptureBuffers = 25;
inline constexpr DWORD kCaptureBufferBytes = 4096;

class CRecordSound : public CWinThread {
 public:
  // `device`: the input device number, -1 for the default. `level` may be null; `queued`
  // (called on this thread, after the audio list lock is released) may be empty.
  CRecordSound(AudioShared& shared, LevelBuffer* level, int device,
               std::function<void()> queued = {}, int samples_per_second = 8000);
  ~CRecordSound() override;

 protected:
  BOOL InitInstance() override;
  BOOL OnThreadMessage(const MSG& message) override;
  int ExitInstance() override;

 private:
  struct Block {
    WAVEHDR header{};
    std::vector<uint8_t> pcm = std::vector<uint8_t>(kCaptureBufferBytes);
  };

  void OnStart();
  void OnStop();
  void OnWaveData(WAVEHDR* header);
  void ShowError(MMRESULT result);

  AudioShared& shared_;
  LevelBuffer* const level_;
  const int device_number_;
  const std::function<void()> queued_;
  HWAVEIN device_ = nullptr;
  WAVEFORMATEX format_{};
  BOOL recording_ = FALSE;
  std::vector<std::unique_ptr<Block>> blocks_;  // this thread only, while the device is open
};

}  // namespace kavrin
