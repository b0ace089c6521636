// One sound frame of any length and header states through the ADPCM player's frame path and its
// decoding step. The player has no device here (as on a machine without sound output), so the
// decoding step is called on the block the frame path copied.
#include <cstdint>
#include <vector>

#include "platform/sound/sound_testing.h"
#include "stream_dvr_viewer/adpcm_player.h"

namespace {
constexpr size_t kMaxFuzzInputBytes = 8192;

CAdpcmPlayer& Player() {
  static CAdpcmPlayer* player = [] {
    platform::testing::RefuseWaveOutDevices(true);
    auto* made = new CAdpcmPlayer;
    made->Open(0, 0, 0);
    return made;
  }();
  return *player;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxFuzzInputBytes) return 0;
  const std::vector<uint8_t> frame(data, data + size);  // a read past the end trips ASan
  CAdpcmPlayer& player = Player();
  PlayAdpcmFrame(player, frame.data(), static_cast<int32_t>(frame.size()));
  if (size < static_cast<size_t>(kAdpcmFrameHeaderBytes)) return 0;
  const int32_t steps[2] = {frame[58], frame[62]};
  const int32_t predictors[2] = {static_cast<int16_t>(frame[56] | (frame[57] << 8)),
                                 static_cast<int16_t>(frame[60] | (frame[61] << 8))};
  volatile size_t samples = player.Decode(steps, predictors, size - kAdpcmFrameHeaderBytes);
  (void)samples;
  return 0;
}
