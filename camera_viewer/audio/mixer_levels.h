#pragma once
// The control's hold on the system mixer: CtMixer, the watcher of one mixer control that the
// Mute button writes to (no operation of the control opens a mixer for it, so its handle stays
// empty), and the microphone level's two destinations on mixer device 0. UI thread only.

#include "platform/afx/cstring.h"
#include "platform/sound/mixer.h"
#include "platform/window/cwnd.h"

// A window class whose window is never created: it holds a mixer handle (empty at
// construction), two strings (unused) and the identifier of the watched control.
class CtMixer : public CWnd {
 public:
  CtMixer();
  ~CtMixer() override;
  CtMixer(const CtMixer&) = delete;
  CtMixer& operator=(const CtMixer&) = delete;

  // 1 and the watched control's value (one channel) when a mixer is open and the query
  // succeeds, else 0.
  BOOL GetControlValue(DWORD* value);
  // 1 when a mixer is open and the watched control takes `value` (one channel), else 0.
  BOOL SetControlValue(DWORD value);
  // Whether `mixer` and `control_id` are the watched ones.
  BOOL IsWatchedControl(HMIXER mixer, DWORD control_id) const;

 private:
  HMIXER m_mixer = nullptr;
  CString m_lineName;
  CString m_controlName;
  DWORD m_controlId = 0;
};

// Sets the volume control of the first microphone line mixer device 0 names to `value`
// (0..65535, one channel), then, when that worked, the recording destination's microphone
// (SetWaveInMicrophoneVolume). 1 when the first control was set; 0 without a mixer, a
// microphone line or its volume control.
BOOL SetMicrophoneVolume(DWORD value);

// Sets the volume control of the first microphone source of the recording destination
// (DST_WAVEIN) on mixer device 0 to `value`: once when the control is uniform, else on each of
// the line's channels. Nothing without such a destination, source or control.
void SetWaveInMicrophoneVolume(DWORD value);
