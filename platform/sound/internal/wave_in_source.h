#pragma once
// Where a wave-in device's sound comes from: one backend per file behind this class.
//
// Threads: a source belongs to one device; the device's driver thread and the calls on the
// device use it under the device's lock, so a source needs no lock of its own except against
// threads it starts itself.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/sound/wave_out.h"

namespace platform::internal {

class WaveInSource {
 public:
  virtual ~WaveInSource() = default;
  // Recording begins, or resumes where it stopped, from now.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // Copies the recorded bytes that are due by now into `buffer`, at most its size; never
  // blocks. Returns how many were copied (whole samples).
  virtual size_t Read(std::span<uint8_t> buffer) = 0;
  // Real milliseconds the driver may sleep before `bytes` more bytes can be due.
  virtual int WaitMilliseconds(size_t bytes) const = 0;
};

// The WAV file at `path`, played from its start at the platform clock's rate, then silence.
// Null (with a diagnostic on stderr) when the file cannot be read or is not 16-bit PCM; the
// format it plays is returned in `format`.
std::unique_ptr<WaveInSource> OpenWaveFileSource(const std::string& path, WAVEFORMATEX* format);

// True when an SDL2 capture device exists.
bool SdlCaptureAvailable();
// The default SDL2 capture device recording `format` (16-bit PCM); null when it cannot open.
std::unique_ptr<WaveInSource> OpenSdlCaptureSource(const WAVEFORMATEX& format);

}  // namespace platform::internal
