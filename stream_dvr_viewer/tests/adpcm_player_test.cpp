// The ADPCM player on the WAV-file device and the manual clock: frames played in order, a
// burst that outruns playing, two players at once, no device, and hostile sound frames.

#include "stream_dvr_viewer/adpcm_player.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/sound_testing.h"
#include "platform/window/clock.h"

namespace {

std::vector<int16_t> ReadWavSamples(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
  std::vector<int16_t> samples;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
    samples.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return samples;
}

// A sound frame: the states at 56 to 63, then `data_bytes` of a pattern made from `seed`.
std::vector<uint8_t> Frame(size_t data_bytes, uint8_t seed, int16_t predictor1 = 0,
                           uint8_t step1 = 0, int16_t predictor0 = 0, uint8_t step0 = 0) {
  std::vector<uint8_t> frame(kAdpcmFrameHeaderBytes + data_bytes);
  frame[56] = static_cast<uint8_t>(predictor0 & 0xFF);
  frame[57] = static_cast<uint8_t>((predictor0 >> 8) & 0xFF);
  frame[58] = step0;
  frame[60] = static_cast<uint8_t>(predictor1 & 0xFF);
  frame[61] = static_cast<uint8_t>((predictor1 >> 8) & 0xFF);
  frame[62] = step1;
  for (size_t i = 0; i < data_bytes; ++i) {
    frame[kAdpcmFrameHeaderBytes + i] = static_cast<uint8_t>(seed * 29 + i * 37 + (i >> 3));
  }
  return frame;
}

// The samples a frame decodes to, straight from the decoder.
std::vector<int16_t> Expected(const std::vector<uint8_t>& frame, size_t block = 1024) {
  const size_t bytes = std::min(frame.size() - kAdpcmFrameHeaderBytes, block);
  std::array<AdpcmState, 2> states{
      AdpcmState{frame[58], static_cast<int16_t>(frame[56] | (frame[57] << 8))},
      AdpcmState{frame[62], static_cast<int16_t>(frame[60] | (frame[61] << 8))}};
  std::vector<int16_t> out(bytes * 2);
  out.resize(
      DecodeAdpcmGroups(frame.data() + kAdpcmFrameHeaderBytes, bytes, 1, states, out.data()));
  return out;
}

void Append(std::vector<int16_t>& to, const std::vector<int16_t>& samples) {
  to.insert(to.end(), samples.begin(), samples.end());
}

class AdpcmPlayerTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/drelin-player-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    wav_ = folder_ + "/played.wav";
    setenv("PLATFORM_WAVE_OUT_FILE", wav_.c_str(), 1);
    platform::testing::RestartWaveOutFileNumbering();
    platform::SetManualClock(true);
  }
  void TearDown() override {
    platform::testing::RefuseWaveOutDevices(false);
    platform::SetManualClock(false);
    unsetenv("PLATFORM_WAVE_OUT_FILE");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // Lets the played blocks finish on the manual clock; waits (bounded) for the device's thread.
  static void PlayOut(std::initializer_list<CAdpcmPlayer*> players) {
    platform::AdvanceClock(60'000);
    for (int i = 0; i < 500; ++i) {
      int queued = 0;
      for (CAdpcmPlayer* player : players) queued += player->QueuedHeaders();
      if (queued == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "blocks still queued";
  }

  std::string folder_;
  std::string wav_;
};

TEST_F(AdpcmPlayerTest, BurstDropsWhatWouldOverwriteAQueuedHeaderAndResumes) {
  std::vector<int16_t> expected;
  {
    CAdpcmPlayer player;
    ASSERT_TRUE(player.Open(0, 0, 0));
    testing::internal::CaptureStderr();
    // Six frames at once: four headers fill, the fifth and sixth are dropped.
    for (uint8_t seed = 0; seed < 6; ++seed) {
      const auto frame = Frame(1024, seed, static_cast<int16_t>(seed * 100), seed);
      PlayAdpcmFrame(player, frame.data(), static_cast<int32_t>(frame.size()));
      if (seed < 4) Append(expected, Expected(frame));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ADPCM player: sound outruns playing, frames dropped\n");
    PlayOut({&player});
    for (uint8_t seed = 6; seed < 9; ++seed) {
      const auto frame = Frame(1024, seed);
      PlayAdpcmFrame(player, frame.data(), static_cast<int32_t>(frame.size()));
      Append(expected, Expected(frame));
    }
    PlayOut({&player});
  }
  EXPECT_EQ(ReadWavSamples(wav_), expected);
}

// A DVR that sends sound faster than it plays keeps the four headers queued: every block the
// device finishes takes one frame, and the next frame starts a new run of drops. Two seconds of
// that print the first run's line and a count a second, not a line per run.
TEST_F(AdpcmPlayerTest, RunsOfDropsAtEveryFinishedBlockPrintACountASecond) {
  CAdpcmPlayer player;
  ASSERT_TRUE(player.Open(0, 0, 0));
  const auto frame = Frame(160, 1);  // 320 samples: 40 ms at 8000 Hz
  testing::internal::CaptureStderr();
  for (int i = 0; i < CAdpcmPlayer::kHeaders + 1; ++i) {
    PlayAdpcmFrame(player, frame.data(), static_cast<int32_t>(frame.size()));
  }
  for (int round = 1; round <= 50; ++round) {
    platform::AdvanceClock(40);  // one more block has played
    for (int i = 0; i < 300 && player.QueuedHeaders() == CAdpcmPlayer::kHeaders; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(player.QueuedHeaders(), CAdpcmPlayer::kHeaders - 1) << round;
    PlayAdpcmFrame(player, frame.data(), static_cast<int32_t>(frame.size()));
    PlayAdpcmFrame(player, frame.data(), static_cast<int32_t>(frame.size()));  // full again
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ADPCM player: sound outruns playing, frames dropped\n"
            "Drelin runs of sound frames dropped: 25 more in 1.0 s (26 in all)\n"
            "Drelin runs of sound frames dropped: 25 more in 1.0 s (51 in all)\n");
}

TEST_F(AdpcmPlayerTest, TwoPlayersEachCycleTheirOwnHeaders) {
  std::vector<int16_t> first_expected;
  std::vector<int16_t> second_expected;
  {
    CAdpcmPlayer first;
    CAdpcmPlayer second;
    ASSERT_TRUE(first.Open(0, 0, 0));
    ASSERT_TRUE(second.Open(0, 0, 0));
    for (uint8_t seed = 0; seed < 10; ++seed) {
      const auto a = Frame(1024, seed);
      const auto b = Frame(512, static_cast<uint8_t>(seed + 100));
      PlayAdpcmFrame(first, a.data(), static_cast<int32_t>(a.size()));
      PlayAdpcmFrame(second, b.data(), static_cast<int32_t>(b.size()));
      Append(first_expected, Expected(a));
      Append(second_expected, Expected(b));
      if (seed % 3 == 2) PlayOut({&first, &second});
    }
    PlayOut({&first, &second});
  }
  EXPECT_EQ(ReadWavSamples(wav_), first_expected);
  EXPECT_EQ(ReadWavSamples(folder_ + "/played-2.wav"), second_expected);
}

TEST_F(AdpcmPlayerTest, NoDeviceWritesNothingAndDecodingStillWorks) {
  platform::testing::RefuseWaveOutDevices(true);
  CAdpcmPlayer player;
  EXPECT_FALSE(player.Open(0, 0, 0));
  EXPECT_FALSE(player.HasDevice());
  const auto frame = Frame(1024, 3);
  PlayAdpcmFrame(player, frame.data(), static_cast<int32_t>(frame.size()));
  EXPECT_FALSE(std::filesystem::exists(wav_));
  EXPECT_FALSE(player.Open(2, 0, 0));  // no such channel entry
}

TEST_F(AdpcmPlayerTest, HostileFramesPlayOnlyWhatTheyCarry) {
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
    size_t samples;
  };
  const Case cases[] = {
      {"step index 89", Frame(1024, 1, 0, 89), 2048},
      {"step index 255", Frame(1024, 2, -32768, 255, 32767, 255), 2048},
      {"100 data bytes", Frame(100, 3), 200},
      {"2000 data bytes: one block", Frame(2000, 4), 2048},
      {"header only", Frame(0, 5), 0},
      {"shorter than a header", std::vector<uint8_t>(40, 0xFF), 0},
  };
  std::vector<int16_t> expected;
  {
    CAdpcmPlayer player;
    ASSERT_TRUE(player.Open(0, 0, 0));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      PlayAdpcmFrame(player, c.frame.data(), static_cast<int32_t>(c.frame.size()));
      if (c.frame.size() >= kAdpcmFrameHeaderBytes) {
        const auto samples = Expected(c.frame);
        EXPECT_EQ(samples.size(), c.samples);
        Append(expected, samples);
      }
      PlayOut({&player});
    }
  }
  EXPECT_EQ(ReadWavSamples(wav_), expected);
  // A step index above 88 decodes as 88.
  EXPECT_EQ(Expected(Frame(1024, 1, 0, 89)), Expected(Frame(1024, 1, 0, 88)));
}

}  // namespace
