// The microphone level on the mixer's layouts: which volume controls it lands on, and the
// watcher that is never bound to a mixer.

#include "camera_viewer/audio/mixer_levels.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/sound/sound_testing.h"

namespace {

using platform::testing::MixerControlValues;
using platform::testing::MixerLayout;

// The level the tests expect in channels that a call did not reach, so an untouched control is
// told from a written one.
constexpr DWORD kFull = 0xFFFF;

// An empty `controls` list checks only the return value, as in the case without a mixer.
struct LayoutCase {
  const char* what;
  MixerLayout layout;
  BOOL result;
  // Each control of the layout and its channels' values after SetMicrophoneVolume(32768).
  std::vector<std::pair<DWORD, std::vector<DWORD>>> controls;
};

TEST(MicrophoneVolume, LandsOnTheFirstMicrophoneAndTheRecordingDestinationsMicrophone) {
  const LayoutCase cases[] = {
      {"the standard layout", MixerLayout::kStandard, TRUE, {{1, {32768}}}},
      {"no mixer", MixerLayout::kNone, FALSE, {}},
      {"a microphone outside the recording destination",
       MixerLayout::kMicrophoneOutsideWaveIn,
       TRUE,
       {{10, {32768}}, {11, {32768}}}},
      {"a recording destination without a microphone",
       MixerLayout::kWaveInWithoutMicrophone,
       TRUE,
       {{20, {32768}}, {21, {kFull, kFull}}}},
      {"two channels, not uniform",
       MixerLayout::kTwoChannelNotUniform,
       TRUE,
       {{30, {32768, 32768}}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::SetMixerLayout(c.layout);
    EXPECT_EQ(SetMicrophoneVolume(32768), c.result);
    for (const auto& [control, values] : c.controls) {
      EXPECT_EQ(MixerControlValues(control), values) << "control " << control;
    }
  }
  // The layout is state shared by the tests: the CtMixer test opens a mixer without choosing one,
  // so each test that changes it puts the standard one back.
  platform::testing::SetMixerLayout(MixerLayout::kStandard);
}

// Only the recording destination's microphone: a non-uniform control gets each channel.
TEST(MicrophoneVolume, RecordingDestinationSetsEachChannelOfANonUniformControl) {
  platform::testing::SetMixerLayout(MixerLayout::kTwoChannelNotUniform);
  SetWaveInMicrophoneVolume(1234);
  EXPECT_EQ(MixerControlValues(30), (std::vector<DWORD>{1234, 1234}));
  platform::testing::SetMixerLayout(MixerLayout::kWaveInWithoutMicrophone);
  SetWaveInMicrophoneVolume(1234);
  // This layout has no microphone under the recording destination, so nothing is written: control
  // 20, which SetMicrophoneVolume sets in the test above, stays full here.
  EXPECT_EQ(MixerControlValues(20), (std::vector<DWORD>{kFull}));
  EXPECT_EQ(MixerControlValues(21), (std::vector<DWORD>{kFull, kFull}));
  platform::testing::SetMixerLayout(MixerLayout::kStandard);
}

TEST(CtMixer, WithoutAMixerNothingIsReadOrWritten) {
  CtMixer watcher;
  // 77 is a marker: a failed read must leave the caller's variable as it was.
  DWORD value = 77;
  EXPECT_FALSE(watcher.GetControlValue(&value));
  EXPECT_EQ(value, 77u);
  EXPECT_FALSE(watcher.SetControlValue(1));
  // An unbound watcher matches the null mixer with control 0. The same control number on an open
  // mixer does not match below, so the handle counts too.
  EXPECT_TRUE(watcher.IsWatchedControl(nullptr, 0));
  HMIXER mixer = nullptr;
  // ASSERT rather than EXPECT: with a null handle left by a failed open, the next check would
  // repeat the one above.
  ASSERT_EQ(mixerOpen(&mixer, 0, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_NOERROR);
  EXPECT_FALSE(watcher.IsWatchedControl(mixer, 0));
  mixerClose(mixer);
}

}  // namespace
