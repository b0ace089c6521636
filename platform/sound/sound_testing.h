#pragma once
// Test hooks of the sound devices. Process-wide, like the devices they stand for.

#pragma GCC visibility push(default)

namespace platform::testing {

// While set, waveOutOpen fails with MMSYSERR_NODRIVER, as on a machine without sound output.
void RefuseWaveOutDevices(bool refuse);
// The next WAV-file device opened is counted as the process's first again.
void RestartWaveOutFileNumbering();

}  // namespace platform::testing

#pragma GCC visibility pop
