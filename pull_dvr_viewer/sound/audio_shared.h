#pragma once
// What the audio session, its receive thread and the two sound threads share: the received
// sound waiting for playback, the captured sound waiting to be sent, and the playback
// chain's flags. It is process-wide because the sound devices and converters are (one audio
// session runs per process); the module object owns the one instance.
//
// Every field is guarded by `lock` (the audio list lock). The receive thread takes it inside
// its connection's lock; nobody takes the two the other way round.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

#include "platform/sound/wave_out.h"
#include "pull_dvr_viewer/sound/received_audio_queue.h"

namespace kavrin {

// The one sound format both directions use: 16-bit mono PCM at `samples_per_second`.
inline WAVEFORMATEX MonoPcm16Format(int samples_per_second) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = static_cast<DWORD>(samples_per_second);
  format.nAvgBytesPerSec = static_cast<DWORD>(samples_per_second) * 2;
  format.nBlockAlign = 2;
  format.wBitsPerSample = 16;
  format.cbSize = 0;
  return format;
}

// Capture buffers waiting to be sent: the capture thread adds one only while fewer wait.
inline constexpr size_t kMaxWaitingUploads = 3;

struct AudioShared {
  std::mutex lock;
  ReceivedAudioQueue received;
  std::deque<std::vector<uint8_t>> uploads;
  // The playback chain runs: returned buffers ask for the next.
  bool playback_running = false;
  // Set by the first buffer the output device returns in the life of the module.
  bool first_playback_done = false;
  // The output device is open: only then is received sound queued.
  bool output_open = false;
  // A new sound stream was requested: the player starts its decoder anew.
  bool new_stream = false;
  // The session that uses the queues now (one per process), or none.
  const void* owner = nullptr;
};

// One level trace's samples: the sound threads copy their latest block in, the level window
// copies it out to draw and clears it.
struct LevelBuffer {
  static constexpr size_t kBytes = 4096;
  std::mutex lock;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kBytes, 0);

  // Copies at most kBytes of `block` to the start of the buffer.
  void CopyFrom(std::span<const uint8_t> block) {
    std::lock_guard hold(lock);
    std::copy_n(block.begin(), std::min(block.size(), kBytes), bytes.begin());
  }
};

}  // namespace kavrin
