#pragma once
// The control's ring of wave-out headers: 250 one-second blocks of 16-bit mono PCM at
// 8000 Hz, opened with the control's window and closed with it. The audio sinks queue their
// decoded blocks on it from the session thread (PlayAudioBlock, camera_viewer/audio/).
//
// Threads: the UI thread opens and closes the ring (before the first session starts and after
// the last one has ended) and resets `next` in Connect while no session runs; the session
// thread owns `next` and `dropping` while a session runs. `muted` is atomic. The recording
// that receives the sound is the view's, guarded by its recordingLock.

#include <atomic>
#include <cstdint>

#include "platform/base_types.h"
#include "platform/debug/diagnostic_limiter.h"
#include "platform/sound/wave_out.h"

struct VideoView;

struct WaveOutRing {
  uint8_t open = 0;  // 1 after a successful OpenWaveOutRing
  uint8_t next = 0;  // header that receives the next block
  HWAVEOUT device = nullptr;
  WAVEHDR** headers = nullptr;
  std::atomic<int32_t> muted{0};  // 1 while the Mute button is down
  // The view whose recording receives the sound (its recordingLock, videoStream and
  // recordingOpen); null: nothing is recorded.
  VideoView* view = nullptr;
  // 1 while blocks are dropped because the header in turn is still queued; session thread.
  uint8_t dropping = 0;
  // A camera that sends sound faster than it plays starts a run of drops at every block the
  // device finishes: the line of each run goes through here (its own lock).
  platform::DiagnosticLimiter diagnostics;
};

inline constexpr int kWaveOutRingHeaders = 250;
inline constexpr int kWaveOutRingSamples = 8000;
// Bytes of one header's buffer: 8000 samples of 16-bit mono PCM.
inline constexpr int kWaveOutRingBlockBytes = kWaveOutRingSamples * 2;

// Allocates `count` headers of `samples` x bits / 8 x channels bytes each, opens the default
// output for PCM and prepares every header. 1 on success; 0 after releasing whatever was
// acquired (*device and *headers are then null).
int OpenWaveOutRing(HWAVEOUT* device, WAVEHDR*** headers, int count, int samples, int channels,
                    int bits, int samples_per_second);
// Resets the device, unprepares the headers, closes the device and frees everything.
void CloseWaveOutRing(HWAVEOUT device, WAVEHDR** headers, int count);
