/*
 * Reads and sets volume controls through the Windows mixer API. CtMixer works on the mixer handle
 * and control id it holds, while the two microphone functions open device 0 for one call and close
 * it again on every path after a successful open. Those functions first find a line, then that
 * line's volume control, then write the value through SetValues, which CtMixer also uses. Setting
 * the microphone volume goes on to the recording side only after its own write succeeded.
 */
#include "camera_viewer/audio/mixer_levels.h"

#include <vector>

namespace {

HMIXEROBJ AsObject(HMIXER mixer) { return reinterpret_cast<HMIXEROBJ>(mixer); }

// The line's control of type VOLUME into *control; false when it has none.
bool VolumeControl(HMIXER mixer, const MIXERLINE& line, MIXERCONTROL* control) {
  // Only the line id and the control type select the control, so the line must already have been
  // filled by mixerGetLineInfo.
  MIXERLINECONTROLS controls{};
  controls.cbStruct = sizeof controls;
  controls.dwLineID = line.dwLineID;
  controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  controls.cControls = 1;
  controls.cbmxctrl = sizeof(MIXERCONTROL);
  controls.pamxctrl = control;
  return mixerGetLineControls(AsObject(mixer), &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE) ==
         MMSYSERR_NOERROR;
}

bool SetValues(HMIXER mixer, DWORD control_id, DWORD channels, DWORD value) {
  // The mixer reads one entry per channel from paDetails, so the value is repeated: 2 channels and
  // 40000 give {40000, 40000}.
  std::vector<MIXERCONTROLDETAILS_UNSIGNED> values(channels, MIXERCONTROLDETAILS_UNSIGNED{value});
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof details;
  details.dwControlID = control_id;
  details.cChannels = channels;
  details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
  details.paDetails = values.data();
  return mixerSetControlDetails(AsObject(mixer), &details, MIXER_SETCONTROLDETAILSF_VALUE) ==
         MMSYSERR_NOERROR;
}

}  // namespace

CtMixer::CtMixer() = default;

CtMixer::~CtMixer() {
  if (m_mixer != nullptr) mixerClose(m_mixer);
}

// The caller's value is written only on success; on FALSE it keeps what it held before.
BOOL CtMixer::GetControlValue(DWORD* value) {
  if (m_mixer == nullptr) return FALSE;
  MIXERCONTROLDETAILS_UNSIGNED read{};
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof details;
  details.dwControlID = m_controlId;
  details.cChannels = 1;
  details.cbDetails = sizeof read;
  details.paDetails = &read;
  if (mixerGetControlDetails(AsObject(m_mixer), &details, MIXER_GETCONTROLDETAILSF_VALUE) !=
      MMSYSERR_NOERROR) {
    return FALSE;
  }
  *value = read.dwValue;
  return TRUE;
}

BOOL CtMixer::SetControlValue(DWORD value) {
  if (m_mixer == nullptr) return FALSE;
  return SetValues(m_mixer, m_controlId, 1, value) ? TRUE : FALSE;
}

// Both parts must match, since control ids are only meaningful within one mixer device. Before a
// mixer is held, a null handle with id 0 matches.
BOOL CtMixer::IsWatchedControl(HMIXER mixer, DWORD control_id) const {
  return mixer == m_mixer && control_id == m_controlId ? TRUE : FALSE;
}

BOOL SetMicrophoneVolume(DWORD value) {
  if (mixerGetNumDevs() == 0) return FALSE;
  HMIXER mixer = nullptr;
  if (mixerOpen(&mixer, 0, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR) return FALSE;
  MIXERLINE line{};
  line.cbStruct = sizeof line;
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
  MIXERCONTROL control{};
  // The && chain fixes the order: each step uses what the previous one filled in, and the first
  // failure skips the rest but still reaches mixerClose.
  const bool set = mixerGetLineInfo(AsObject(mixer), &line, MIXER_GETLINEINFOF_COMPONENTTYPE) ==
                       MMSYSERR_NOERROR &&
                   VolumeControl(mixer, line, &control) &&
                   SetValues(mixer, control.dwControlID, 1, value);
  mixerClose(mixer);
  if (!set) return FALSE;
  // The recording side reports nothing back, so TRUE speaks for the first control alone.
  SetWaveInMicrophoneVolume(value);
  return TRUE;
}

void SetWaveInMicrophoneVolume(DWORD value) {
  HMIXER mixer = nullptr;
  if (mixerOpen(&mixer, 0, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR) return;
  MIXERLINE destination{};
  destination.cbStruct = sizeof destination;
  destination.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
  if (mixerGetLineInfo(AsObject(mixer), &destination, MIXER_GETLINEINFOF_COMPONENTTYPE) !=
      MMSYSERR_NOERROR) {
    mixerClose(mixer);
    return;
  }
  MIXERLINE source{};
  bool found = false;
  // The loop condition tests found before the next pass clears source, so after a match source
  // still describes the microphone line. With no connections, found stays false and nothing is
  // set.
  for (DWORD index = 0; index < destination.cConnections && !found; ++index) {
    source = MIXERLINE{};
    source.cbStruct = sizeof source;
    source.dwDestination = destination.dwDestination;
    source.dwSource = index;
    if (mixerGetLineInfo(AsObject(mixer), &source, MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR) {
      break;
    }
    found = source.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
  }
  MIXERCONTROL control{};
  if (found && VolumeControl(mixer, source, &control)) {
    // A uniform control takes a single value for all its channels; otherwise a stereo line gets
    // two equal entries.
    const bool uniform = (control.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) != 0;
    (void)SetValues(mixer, control.dwControlID, uniform ? 1 : source.cChannels, value);
  }
  mixerClose(mixer);
}
