// The IMA ADPCM step on its own: the truncating difference, the clamps and the error texts.

#include "stream_dvr_viewer/adpcm_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct StepCase {
  const char* name;
  int32_t code;
  AdpcmState before;
  int32_t sample;
  AdpcmState after;
  bool error_text;
};

TEST(DecodeADPCMC, OneStepPerCase) {
  const StepCase cases[] = {
      // step size 7, diff 7 * 3 / 8 = 2.
      {"code 1 adds 2", 1, {0, 0}, 2, {0, 2}, false},
      {"code 9 subtracts 2", 9, {0, 0}, -2, {0, -2}, false},
      // diff 32767 * 15 / 8 = 61438; the sum is clamped, the index stays at 88.
      {"clamped at the top", 7, {88, 32760}, 32767, {88, 32767}, false},
      {"clamped at the bottom", 15, {88, -32760}, -32768, {88, -32768}, false},
      {"index 0 with code 0 stays 0", 0, {0, 0}, 0, {0, 0}, false},
      // 7 * 15 / 8 = 13, where the shift-and-add form gives 7 + 3 + 1 = 11.
      {"multiply then truncate", 7, {0, 100}, 113, {8, 113}, false},
      {"step index from a header byte is clamped", 4, {255, 0}, 32767, {88, 32767}, false},
      {"code 16 is refused", 16, {5, 123}, 0, {5, 123}, true},
      {"code -1 is refused", -1, {5, 123}, 0, {5, 123}, true},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    AdpcmState state = c.before;
    testing::internal::CaptureStderr();
    EXPECT_EQ(DecodeADPCMC(c.code, &state), c.sample);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(state.step_index, c.after.step_index);
    EXPECT_EQ(state.predictor, c.after.predictor);
    EXPECT_EQ(text, c.error_text ? "[DecodeADPCMC] Error in ADPCM sample, aborting.\n\n" : "");
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(DecodeADPCMC(3, nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[DecodeADPCMC] Error in ADPCMState, aborting.\n\n");
}

TEST(DecodeAdpcmGroups, MonoUsesChannelOneAndStereoInterleaves) {
  // Mono: channel 0's predictor 1000 is not used; decoding starts from channel 1's 0.
  const uint8_t mono[8] = {0x91, 0, 0, 0, 0, 0, 0, 0};
  std::array<AdpcmState, 2> states{AdpcmState{0, 1000}, AdpcmState{0, 0}};
  int16_t out[32] = {};
  ASSERT_EQ(DecodeAdpcmGroups(mono, 8, 1, states, out), 16u);
  EXPECT_EQ(out[0], 2);  // low nibble first
  EXPECT_EQ(out[1], 0);  // then the high nibble: 9 subtracts 2
  EXPECT_EQ(states[0].predictor, 1000);

  // Stereo: bytes 0 to 3 are channel 0, 4 to 7 channel 1, the output alternating.
  const uint8_t stereo[8] = {0x91, 0, 0, 0, 0x19, 0, 0, 0};
  states = {AdpcmState{0, 0}, AdpcmState{0, 500}};
  ASSERT_EQ(DecodeAdpcmGroups(stereo, 8, 2, states, out), 16u);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 498);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 500);

  // Mono decodes every byte, stereo only whole 8-byte groups.
  EXPECT_EQ(DecodeAdpcmGroups(mono, 7, 1, states, out), 14u);
  EXPECT_EQ(DecodeAdpcmGroups(stereo, 7, 2, states, out), 0u);
}

}  // namespace
