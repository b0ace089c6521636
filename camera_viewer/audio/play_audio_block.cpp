/*
 * Takes one PCM block through validation, playback and recording. Playback uses the headers in
 * turn and depends on the device's in-queue flag to tell whether a buffer may be refilled;
 * recording follows whether or not the block was played.
 */
#include "camera_viewer/audio/play_audio_block.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>

#include "camera_viewer/video/video_view.h"

namespace {

// The device's player thread marks headers done while this thread looks at them.
bool StillQueued(WAVEHDR* header) {
  // Acquire ordering makes the player thread's writes before it cleared the flag visible before
  // the buffer is reused.
  return (std::atomic_ref<DWORD>(header->dwFlags).load(std::memory_order_acquire) & WHDR_INQUEUE) !=
         0;
}

void AppendToRecording(WaveOutRing& ring, int bytes, const uint8_t* block) {
  VideoView* view = ring.view;
  if (view == nullptr) return;
  std::lock_guard<std::mutex> guard(view->recordingLock);
  // Both fields are tested under the lock that also covers the write, so a holder of that lock
  // cannot swap the stream in between.
  if (view->videoStream == nullptr || view->recordingOpen.load() == 0) return;
  view->videoStream->WriteSoundBlock(std::span<const uint8_t>(block, static_cast<size_t>(bytes)));
}

}  // namespace

void PlayAudioBlock(WaveOutRing* ring, int bytes, const uint8_t* block) {
  if (bytes == 0 || block == nullptr || ring->muted.load() != 0 || ring->open == 0) return;
  // A negative count must stop here, because the casts to size_t below would turn it into a huge
  // length.
  if (bytes < 0 || bytes > kWaveOutRingBlockBytes) {
    std::fprintf(stderr, "Lumivo: a sound block of %d bytes is refused (at most %d)\n", bytes,
                 kWaveOutRingBlockBytes);
    return;
  }
  WAVEHDR* header = ring->headers[ring->next];
  if (StillQueued(header)) {
    if (ring->dropping == 0) {
      ring->diagnostics.Report("Lumivo runs of sound blocks dropped",
                               "Lumivo: the sound device is %d blocks behind; blocks are dropped "
                               "until it catches up",
                               kWaveOutRingHeaders);
      ring->dropping = 1;
    }
  } else {
    // One free header ends the run, so the next drop is reported as a new one.
    ring->dropping = 0;
    std::memcpy(header->lpData, block, static_cast<size_t>(bytes));
    // The length is set for each block, as blocks may be shorter than the buffer: 320 bytes play
    // for 20 ms.
    header->dwBufferLength = static_cast<DWORD>(bytes);
    (void)waveOutWrite(ring->device, header, sizeof(WAVEHDR));
    ring->next = static_cast<uint8_t>((ring->next + 1) % kWaveOutRingHeaders);
  }
  AppendToRecording(*ring, bytes, block);
}
