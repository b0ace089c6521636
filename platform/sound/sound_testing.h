#pragma once
// Test hooks of the sound devices. Process-wide, like the devices they stand for.

#include <vector>

#include "platform/base_types.h"

#pragma GCC visibility push(default)

namespace platform::testing {

// While set, waveOutOpen fails with MMSYSERR_NODRIVER, as on a machine without sound output.
void RefuseWaveOutDevices(bool refuse);
// The next WAV-file device opened is counted as the process's first again.
void RestartWaveOutFileNumbering();

// The mixer's layouts. Every switch starts the controls afresh at 65535 on every channel.
enum class MixerLayout {
  // The recording destination with its microphone line (control 1: uniform, mono).
  kStandard,
  // No mixer device at all.
  kNone,
  // A speaker destination whose source is a microphone line (control 10), before the
  // recording destination with a line input and its own microphone line (control 11).
  kMicrophoneOutsideWaveIn,
  // A speaker destination with a microphone line (control 20), and a recording destination
  // with a line input (control 21) but no microphone.
  kWaveInWithoutMicrophone,
  // The recording destination's microphone line has two channels and its volume control
  // (30) is not uniform.
  kTwoChannelNotUniform,
};
void SetMixerLayout(MixerLayout layout);
// The value of each channel of control `control_id`; empty when the layout has no such control.
std::vector<DWORD> MixerControlValues(DWORD control_id);

}  // namespace platform::testing

#pragma GCC visibility pop
