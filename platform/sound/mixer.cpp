// The mixer stand-in: a small table of lines and volume controls per layout, process-wide.

#include "platform/sound/mixer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound/sound_testing.h"

// What a mixer handle points to. It carries no state: the calls check a handle only for null and
// then work on the one process-wide mixer.
struct HMIXER__ {
  int unused;
};

namespace {

// A volume control. `values` has at least one entry, and each stays within 0 to kFullVolume
// because the setter clamps.
struct Control {
  DWORD id;
  bool uniform;
  std::vector<DWORD> values;  // one per channel
};

// A line of either kind, destination or source; `name` points to a string literal, so nothing owns
// or frees it.
struct Line {
  DWORD componentType;
  const char* name;
  DWORD channels;
  int control;  // index into Mixer::controls, or -1
};

// A destination's place in Mixer::destinations and a source's place in `sources` are the numbers
// callers pass and the ones line identifiers are made from, so the order in Build is visible
// outside.
struct Destination {
  Line line;
  std::vector<Line> sources;
};

// Process-wide, like the system's mixer: one layout and its control values behind one lock.
struct Mixer {
  // Guards all the members below; pointers into the two vectors are good only while it is held, as
  // Build clears both.
  std::mutex lock;
  bool present = true;
  std::vector<Destination> destinations;
  std::vector<Control> controls;
};

Mixer& TheMixer() {
  static Mixer* mixer = new Mixer;  // used by threads that may end after main returns
  return *mixer;
}

constexpr DWORD kFullVolume = 0xFFFF;

// Line identifiers: destination d is 0xFFFF0000 + d, its source s is (d << 16) + s.
DWORD DestinationLineId(size_t d) { return 0xFFFF0000u + static_cast<DWORD>(d); }
// Source 1 of destination 1 is 0x00010001, well apart from the destination identifiers at
// 0xFFFF0000 and up.
DWORD SourceLineId(size_t d, size_t s) { return static_cast<DWORD>((d << 16) + s); }

// Replaces the whole table; the caller holds the lock. Every control starts again at full volume,
// so earlier settings do not survive a layout change.
void Build(Mixer& mixer, platform::testing::MixerLayout layout) {
  using platform::testing::MixerLayout;
  mixer.present = layout != MixerLayout::kNone;
  mixer.destinations.clear();
  mixer.controls.clear();
  // Adds a control and returns its index for Line::control. An index stays right when a later
  // push_back moves the vector's storage, which a pointer would not.
  auto control = [&](DWORD id, bool uniform, DWORD channels) {
    mixer.controls.push_back({id, uniform, std::vector<DWORD>(channels, kFullVolume)});
    return static_cast<int>(mixer.controls.size() - 1);
  };
  const Line wave_in = {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Recording", 2, -1};
  const Line speakers = {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Speakers", 2, -1};
  switch (layout) {
    case MixerLayout::kStandard:
      mixer.destinations.push_back(
          {wave_in,
           {{MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone", 1, control(1, true, 1)}}});
      break;
    case MixerLayout::kNone:
      break;
    // The microphone appears twice, and the speakers come first as destination 0. A search by
    // component type therefore finds control 10, while recording follows control 11 under the
    // wave-in destination.
    case MixerLayout::kMicrophoneOutsideWaveIn:
      mixer.destinations.push_back(
          {speakers,
           {{MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone", 1, control(10, true, 1)}}});
      mixer.destinations.push_back(
          {wave_in,
           {{MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line In", 2, -1},
            {MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone", 1, control(11, true, 1)}}});
      break;
    // Here the microphone's control 20 belongs to the speakers, so changing it leaves
    // WaveInMicrophoneVolume at full volume; the wave-in destination offers just a line input.
    case MixerLayout::kWaveInWithoutMicrophone:
      mixer.destinations.push_back(
          {speakers,
           {{MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone", 1, control(20, true, 1)}}});
      mixer.destinations.push_back(
          {wave_in, {{MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line In", 2, control(21, true, 2)}}});
      break;
    // The two channels hold separate values, and mixerGetLineControls reports the control without
    // the uniform flag.
    case MixerLayout::kTwoChannelNotUniform:
      mixer.destinations.push_back(
          {wave_in,
           {{MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone", 2, control(30, false, 2)}}});
      break;
  }
}

// Gives the mixer with the standard layout in place. The static's initializer runs once, even when
// threads race to it, and takes the lock itself, so call this before locking: the mutex is not
// recursive, and a first call made under it would deadlock.
Mixer& BuiltMixer() {
  Mixer& mixer = TheMixer();
  static const bool built = [&] {
    std::lock_guard<std::mutex> hold(mixer.lock);
    Build(mixer, platform::testing::MixerLayout::kStandard);
    return true;
  }();
  (void)built;
  return mixer;
}

bool ValidHandle(HMIXEROBJ mixer) { return mixer != nullptr; }

// Writes a line's description into the caller's structure, leaving cbStruct as it was. It
// overwrites the very fields a query is read from, so callers copy those out first.
void Fill(MIXERLINE* out, const Line& line, size_t destination, size_t source, DWORD id,
          DWORD connections) {
  out->dwDestination = static_cast<DWORD>(destination);
  out->dwSource = static_cast<DWORD>(source);
  out->dwLineID = id;
  out->fdwLine = 0;
  out->dwComponentType = line.componentType;
  out->cChannels = line.channels;
  out->cConnections = connections;
  out->cControls = line.control >= 0 ? 1 : 0;
  // strncpy adds no terminator when the name fills the space, hence the explicit one in the last
  // place.
  std::strncpy(out->szShortName, line.name, MIXER_SHORT_NAME_CHARS - 1);
  out->szShortName[MIXER_SHORT_NAME_CHARS - 1] = '\0';
  std::strncpy(out->szName, line.name, MIXER_LONG_NAME_CHARS - 1);
  out->szName[MIXER_LONG_NAME_CHARS - 1] = '\0';
}

// Turns an identifier back into its line by computing each line's identifier in turn and
// comparing; null when none matches. The result points into the table, so the lock must outlast
// its use.
const Line* FindLine(const Mixer& mixer, DWORD id) {
  for (size_t d = 0; d < mixer.destinations.size(); ++d) {
    if (DestinationLineId(d) == id) return &mixer.destinations[d].line;
    for (size_t s = 0; s < mixer.destinations[d].sources.size(); ++s) {
      if (SourceLineId(d, s) == id) return &mixer.destinations[d].sources[s];
    }
  }
  return nullptr;
}

Control* FindControl(Mixer& mixer, DWORD id) {
  for (Control& control : mixer.controls) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

}  // namespace

namespace platform::testing {

// Control ids differ between layouts, so an id kept from the previous layout is no longer found
// after a switch.
void SetMixerLayout(MixerLayout layout) {
  Mixer& mixer = BuiltMixer();
  std::lock_guard<std::mutex> hold(mixer.lock);
  Build(mixer, layout);
}

// Returns a copy, which stays valid after the lock is released; it is empty for an unknown id.
std::vector<DWORD> MixerControlValues(DWORD control_id) {
  Mixer& mixer = BuiltMixer();
  std::lock_guard<std::mutex> hold(mixer.lock);
  const Control* control = FindControl(mixer, control_id);
  return control != nullptr ? control->values : std::vector<DWORD>();
}

}  // namespace platform::testing

namespace platform::internal {

// Finds the first microphone with a control under a wave-in destination and returns that channel's
// volume; microphones under other destinations are passed over.
DWORD WaveInMicrophoneVolume(int channel) {
  Mixer& mixer = BuiltMixer();
  std::lock_guard<std::mutex> hold(mixer.lock);
  for (const Destination& destination : mixer.destinations) {
    if (destination.line.componentType != MIXERLINE_COMPONENTTYPE_DST_WAVEIN) continue;
    for (const Line& source : destination.sources) {
      if (source.componentType != MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE || source.control < 0) {
        continue;
      }
      const std::vector<DWORD>& values = mixer.controls[static_cast<size_t>(source.control)].values;
      // Channel numbers are clamped to the control's range: channel 1 of a one-channel microphone
      // reads value 0, and a negative channel also reads value 0.
      return values[std::min<size_t>(static_cast<size_t>(channel < 0 ? 0 : channel),
                                     values.size() - 1)];
    }
  }
  // With no such microphone the recording is not attenuated.
  return kFullVolume;
}

}  // namespace platform::internal

UINT mixerGetNumDevs() {
  Mixer& mixer = BuiltMixer();
  std::lock_guard<std::mutex> hold(mixer.lock);
  return mixer.present ? 1 : 0;
}

MMRESULT mixerOpen(LPHMIXER handle, UINT id, DWORD_PTR callback, DWORD_PTR /*instance*/,
                   DWORD /*flags*/) {
  if (handle == nullptr) return MMSYSERR_INVALPARAM;
  *handle = nullptr;
  // Notification is not offered, so a request for a callback is refused instead of being silently
  // dropped.
  if (callback != 0) return MMSYSERR_INVALPARAM;
  if (id != 0 || mixerGetNumDevs() == 0) return MMSYSERR_BADDEVICEID;
  *handle = new HMIXER__{0};
  return MMSYSERR_NOERROR;
}

// Frees the object mixerOpen allocated, so each handle may be closed once and not used afterwards.
MMRESULT mixerClose(HMIXER handle) {
  if (handle == nullptr) return MMSYSERR_INVALHANDLE;
  delete handle;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfo(HMIXEROBJ handle, LPMIXERLINE line, DWORD flags) {
  if (!ValidHandle(handle)) return MMSYSERR_INVALHANDLE;
  // Fill writes the full MIXERLINE, so a caller declaring a smaller structure is turned away
  // before anything is written.
  if (line == nullptr || line->cbStruct < sizeof(MIXERLINE)) return MMSYSERR_INVALPARAM;
  Mixer& mixer = BuiltMixer();
  std::lock_guard<std::mutex> hold(mixer.lock);
  const auto& destinations = mixer.destinations;
  // The low four bits choose the kind of query; the other flag bits are ignored.
  switch (flags & 0xF) {
    case MIXER_GETLINEINFOF_DESTINATION: {
      const size_t d = line->dwDestination;
      if (d >= destinations.size()) return MIXERR_INVALLINE;
      Fill(line, destinations[d].line, d, 0, DestinationLineId(d),
           static_cast<DWORD>(destinations[d].sources.size()));
      return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINEINFOF_SOURCE: {
      const size_t d = line->dwDestination;
      const size_t s = line->dwSource;
      // The destination is checked first, as its source list can be indexed only once it is known
      // to exist.
      if (d >= destinations.size() || s >= destinations[d].sources.size()) {
        return MIXERR_INVALLINE;
      }
      Fill(line, destinations[d].sources[s], d, s, SourceLineId(d, s), 0);
      return MMSYSERR_NOERROR;
    }
    // Destinations are searched before sources, and the first match in table order wins, so later
    // lines of the same type can be reached only by number.
    case MIXER_GETLINEINFOF_COMPONENTTYPE: {
      const DWORD type = line->dwComponentType;
      for (size_t d = 0; d < destinations.size(); ++d) {
        if (destinations[d].line.componentType == type) {
          Fill(line, destinations[d].line, d, 0, DestinationLineId(d),
               static_cast<DWORD>(destinations[d].sources.size()));
          return MMSYSERR_NOERROR;
        }
      }
      for (size_t d = 0; d < destinations.size(); ++d) {
        for (size_t s = 0; s < destinations[d].sources.size(); ++s) {
          if (destinations[d].sources[s].componentType == type) {
            Fill(line, destinations[d].sources[s], d, s, SourceLineId(d, s), 0);
            return MMSYSERR_NOERROR;
          }
        }
      }
      return MIXERR_INVALLINE;
    }
    default:
      return MMSYSERR_NOTSUPPORTED;
  }
}

// A line has at most one control, so one entry of the caller's array is filled and cControls
// becomes 1. cbmxctrl is the size of an entry, not of the array.
MMRESULT mixerGetLineControls(HMIXEROBJ handle, LPMIXERLINECONTROLS controls, DWORD flags) {
  if (!ValidHandle(handle)) return MMSYSERR_INVALHANDLE;
  if (controls == nullptr || controls->pamxctrl == nullptr ||
      controls->cbmxctrl < sizeof(MIXERCONTROL)) {
    return MMSYSERR_INVALPARAM;
  }
  if ((flags & 0xF) != MIXER_GETLINECONTROLSF_ONEBYTYPE) return MMSYSERR_NOTSUPPORTED;
  Mixer& mixer = BuiltMixer();
  std::lock_guard<std::mutex> hold(mixer.lock);
  const Line* line = FindLine(mixer, controls->dwLineID);
  if (line == nullptr) return MIXERR_INVALLINE;
  if (line->control < 0 || controls->dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME) {
    return MIXERR_INVALCONTROL;
  }
  const Control& control = mixer.controls[static_cast<size_t>(line->control)];
  MIXERCONTROL& out = controls->pamxctrl[0];
  // Clearing the entry first leaves both names terminated after the bounded copies below.
  out = MIXERCONTROL{};
  out.cbStruct = sizeof(MIXERCONTROL);
  out.dwControlID = control.id;
  out.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  out.fdwControl = control.uniform ? MIXERCONTROL_CONTROLF_UNIFORM : 0;
  std::strncpy(out.szShortName, "Volume", MIXER_SHORT_NAME_CHARS - 1);
  std::strncpy(out.szName, "Volume", MIXER_LONG_NAME_CHARS - 1);
  out.Bounds.dwMinimum = 0;
  out.Bounds.dwMaximum = kFullVolume;
  // One step for each value from 0 to 0xFFFF.
  out.Metrics.cSteps = 65536;
  controls->cControls = 1;
  return MMSYSERR_NOERROR;
}

namespace {

// Checks the details against the control: one value for all channels, or one per channel.
MMRESULT Access(HMIXEROBJ handle, LPMIXERCONTROLDETAILS details, Control** control) {
  // The caller must already hold the mixer's lock, because *control points into the table and is
  // used after this returns.
  if (!ValidHandle(handle)) return MMSYSERR_INVALHANDLE;
  if (details == nullptr || details->paDetails == nullptr ||
      details->cbDetails != sizeof(MIXERCONTROLDETAILS_UNSIGNED)) {
    return MMSYSERR_INVALPARAM;
  }
  *control = FindControl(TheMixer(), details->dwControlID);
  if (*control == nullptr) return MIXERR_INVALCONTROL;
  // A two-channel control accepts a count of 1 or 2; 0 and 3 are refused, which keeps the callers'
  // loops within both arrays.
  if (details->cChannels != 1 && details->cChannels != (*control)->values.size()) {
    return MMSYSERR_INVALPARAM;
  }
  return MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT mixerGetControlDetails(HMIXEROBJ handle, LPMIXERCONTROLDETAILS details, DWORD flags) {
  if ((flags & 0xF) != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_NOTSUPPORTED;
  Mixer& mixer = BuiltMixer();
  std::lock_guard<std::mutex> hold(mixer.lock);
  Control* control = nullptr;
  const MMRESULT result = Access(handle, details, &control);
  if (result != MMSYSERR_NOERROR) return result;
  auto* values = static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails);
  // Asking for one value from a two-channel control returns the first channel's.
  for (DWORD i = 0; i < details->cChannels; ++i) values[i].dwValue = control->values[i];
  return MMSYSERR_NOERROR;
}

MMRESULT mixerSetControlDetails(HMIXEROBJ handle, LPMIXERCONTROLDETAILS details, DWORD flags) {
  if ((flags & 0xF) != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_NOTSUPPORTED;
  Mixer& mixer = BuiltMixer();
  std::lock_guard<std::mutex> hold(mixer.lock);
  Control* control = nullptr;
  const MMRESULT result = Access(handle, details, &control);
  if (result != MMSYSERR_NOERROR) return result;
  const auto* values = static_cast<const MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails);
  // Runs over the control's channels, not the caller's count: a single 0x8000 sent to a
  // two-channel control sets both, while two values go to their own channels.
  for (size_t i = 0; i < control->values.size(); ++i) {
    const DWORD value = values[details->cChannels == 1 ? 0 : i].dwValue;
    // Larger values are clamped, not refused: 0x12345 is stored as 0xFFFF.
    control->values[i] = value > kFullVolume ? kFullVolume : value;
  }
  return MMSYSERR_NOERROR;
}
