#pragma once
// What a wave-out device plays through: one backend per file (SDL2 audio, a WAV file, the
// null device), chosen when the device opens. The device (wave_out.cpp) keeps the header
// queue and its timing on the platform clock; a backend only receives sample blocks.
//
// Threads: a backend's calls are serialised by the device's lock; they come from the thread
// that called the wave-out function or from the device's player thread.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/sound/wave_out.h"

namespace platform::internal {

class WaveOutBackend {
 public:
  virtual ~WaveOutBackend() = default;
  // A block was queued, behind the blocks queued before it: the samples, after the volume, in
  // the device's format. A backend that plays in real time starts it here.
  virtual void Queued(std::span<const uint8_t> /*pcm*/) {}
  // A block's playing time has passed on the platform clock: its samples after the volume.
  // Called once per queued block, in playing order, unless the block was taken back.
  virtual void Played(std::span<const uint8_t> /*pcm*/) {}
  // waveOutReset took back every block not yet played.
  virtual void Reset() {}
};

// The backend for a device opened with `format`: a WAV file when PLATFORM_WAVE_OUT_FILE names
// one, else SDL2 audio when an output device opens, else the null device. Null with
// *error set when the WAV file cannot be created or the test hook refuses every device.
std::unique_ptr<WaveOutBackend> OpenWaveOutBackend(const WAVEFORMATEX& format, MMRESULT* error);

// The three kinds; each null when it cannot open.
std::unique_ptr<WaveOutBackend> OpenWavFileBackend(const std::string& path,
                                                   const WAVEFORMATEX& format);
std::unique_ptr<WaveOutBackend> OpenSdlBackend(const WAVEFORMATEX& format);
std::unique_ptr<WaveOutBackend> OpenNullBackend();

}  // namespace platform::internal
