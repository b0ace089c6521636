#pragma once
// The mixer: the stand-in for the system mixer over this platform's own sound devices. Mixer
// device 0 has one destination, the recording destination (DST_WAVEIN), whose one source is a
// microphone line (SRC_MICROPHONE) with a uniform mono VOLUME control (0..65535, starting at
// 65535). Its value is the level that wave-in applies to what it delivers (WaveInMicrophoneVolume
// below), by the rule of waveOutSetVolume.
//
// NOTE: the levels are per process, not system-wide: each process that loads the platform has
// its own mixer. No change notification (MM_MIXM_CONTROL_CHANGE) is ever sent.
//
// Threads: any thread; the mixer's state has one lock.

#include "platform/base_types.h"
#include "platform/sound/wave_out.h"

#pragma GCC visibility push(default)

PLATFORM_DECLARE_HANDLE(HMIXER);
PLATFORM_DECLARE_HANDLE(HMIXEROBJ);
using LPHMIXER = HMIXER*;

inline constexpr MMRESULT MIXERR_INVALLINE = 1024;
inline constexpr MMRESULT MIXERR_INVALCONTROL = 1025;

inline constexpr UINT MM_MIXM_CONTROL_CHANGE = 0x3D1;

inline constexpr DWORD MIXER_OBJECTF_MIXER = 0x00000000;
inline constexpr DWORD MIXER_OBJECTF_HMIXER = 0x80000000;

inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;

inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
inline constexpr DWORD MIXERCONTROL_CONTROLF_UNIFORM = 0x1;

inline constexpr DWORD MIXER_GETLINEINFOF_DESTINATION = 0;
inline constexpr DWORD MIXER_GETLINEINFOF_SOURCE = 1;
inline constexpr DWORD MIXER_GETLINEINFOF_COMPONENTTYPE = 3;
inline constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYTYPE = 2;
inline constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0;
inline constexpr DWORD MIXER_SETCONTROLDETAILSF_VALUE = 0;

inline constexpr int MIXER_SHORT_NAME_CHARS = 16;
inline constexpr int MIXER_LONG_NAME_CHARS = 64;

struct MIXERLINE {
  DWORD cbStruct;
  DWORD dwDestination;  // index of the destination (in, and out for sources)
  DWORD dwSource;       // index of the source within its destination
  DWORD dwLineID;
  DWORD fdwLine;
  DWORD_PTR dwUser;
  DWORD dwComponentType;
  DWORD cChannels;
  DWORD cConnections;  // a destination's number of sources
  DWORD cControls;
  char szShortName[MIXER_SHORT_NAME_CHARS];
  char szName[MIXER_LONG_NAME_CHARS];
};
using LPMIXERLINE = MIXERLINE*;

struct MIXERCONTROL {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD dwControlType;
  DWORD fdwControl;
  DWORD cMultipleItems;
  char szShortName[MIXER_SHORT_NAME_CHARS];
  char szName[MIXER_LONG_NAME_CHARS];
  struct {
    DWORD dwMinimum;
    DWORD dwMaximum;
  } Bounds;
  struct {
    DWORD cSteps;
  } Metrics;
};
using LPMIXERCONTROL = MIXERCONTROL*;

struct MIXERLINECONTROLS {
  DWORD cbStruct;
  DWORD dwLineID;
  DWORD dwControlType;  // in: the type asked for with MIXER_GETLINECONTROLSF_ONEBYTYPE
  DWORD cControls;
  DWORD cbmxctrl;
  LPMIXERCONTROL pamxctrl;
};
using LPMIXERLINECONTROLS = MIXERLINECONTROLS*;

struct MIXERCONTROLDETAILS_UNSIGNED {
  DWORD dwValue;
};

struct MIXERCONTROLDETAILS {
  DWORD cbStruct;
  DWORD dwControlID;
  // 1: one value for every channel; the line's channel count: a value per channel.
  DWORD cChannels;
  DWORD cMultipleItems;
  DWORD cbDetails;  // sizeof(MIXERCONTROLDETAILS_UNSIGNED)
  void* paDetails;
};
using LPMIXERCONTROLDETAILS = MIXERCONTROLDETAILS*;

// Number of mixer devices: 1 (0 when a test removes the mixer).
UINT mixerGetNumDevs();
// Opens mixer device `id` (0 only; MMSYSERR_BADDEVICEID otherwise or without a mixer). No
// callback is supported (MMSYSERR_INVALPARAM).
MMRESULT mixerOpen(LPHMIXER mixer, UINT id, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT mixerClose(HMIXER mixer);
// MIXER_GETLINEINFOF_COMPONENTTYPE: the first line of that type, destinations and each
// destination's sources in order; MIXER_GETLINEINFOF_SOURCE: source dwSource of destination
// dwDestination; MIXER_GETLINEINFOF_DESTINATION: destination dwDestination. MIXERR_INVALLINE
// when there is none.
MMRESULT mixerGetLineInfo(HMIXEROBJ mixer, LPMIXERLINE line, DWORD flags);
// MIXER_GETLINECONTROLSF_ONEBYTYPE only: the line's control of dwControlType into
// pamxctrl[0]; MIXERR_INVALCONTROL when it has none.
MMRESULT mixerGetLineControls(HMIXEROBJ mixer, LPMIXERLINECONTROLS controls, DWORD flags);
MMRESULT mixerGetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags);
MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags);

#pragma GCC visibility pop

namespace platform::internal {

// The volume of the recording destination's microphone for `channel` (0 or 1), 0..65535, for
// the wave-in devices to apply to what they deliver; 0xFFFF when the layout has none.
DWORD WaveInMicrophoneVolume(int channel);

}  // namespace platform::internal
