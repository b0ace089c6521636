// Wave-out: format checks, the header life cycle and closing rules, and the WAV-file device
// on the manual clock: what is written, when, at which volume, to which file.

#include "platform/sound/wave_out.h"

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
#include "platform/window/message_queue.h"

namespace {

WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = bits;
  format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  return format;
}

TEST(WaveOut, OpensPcmFormatsOnly) {
  struct Case {
    const char* what;
    WAVEFORMATEX format;
    MMRESULT expected;
  } cases[] = {
      {"8 kHz mono 16 bit", Pcm(1, 8000, 16), MMSYSERR_NOERROR},
      {"44.1 kHz stereo 8 bit", Pcm(2, 44100, 8), MMSYSERR_NOERROR},
      {"three channels", Pcm(3, 8000, 16), WAVERR_BADFORMAT},
      {"12 bits", Pcm(1, 8000, 12), WAVERR_BADFORMAT},
      {"rate 0", Pcm(1, 0, 16), WAVERR_BADFORMAT},
  };
  cases[4].format.nAvgBytesPerSec = 0;
  for (const Case& c : cases) {
    HWAVEOUT device = nullptr;
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &c.format, 0, 0, CALLBACK_NULL), c.expected)
        << c.what;
    EXPECT_EQ(device != nullptr, c.expected == MMSYSERR_NOERROR) << c.what;
    if (device != nullptr) {
      EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    }
  }
  WAVEFORMATEX inconsistent = Pcm(1, 8000, 16);
  inconsistent.nBlockAlign = 4;
  HWAVEOUT device = nullptr;
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &inconsistent, 0, 0, CALLBACK_NULL),
            WAVERR_BADFORMAT);
}

TEST(WaveOut, QueuedHeadersPlayUntilResetAndHoldTheDeviceOpen) {
  const WAVEFORMATEX format = Pcm(1, 8000, 16);
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  // One minute of sound: it cannot have played by the time the test looks.
  std::vector<char> minute(8000 * 2 * 60);
  WAVEHDR header{};
  header.lpData = minute.data();
  header.dwBufferLength = static_cast<DWORD>(minute.size());
  EXPECT_EQ(waveOutWrite(device, &header, sizeof header), WAVERR_UNPREPARED);
  ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags & (WHDR_INQUEUE | WHDR_DONE), WHDR_INQUEUE);
  EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof header), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);

  ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags & (WHDR_INQUEUE | WHDR_DONE), WHDR_DONE);
  EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags & WHDR_PREPARED, 0u);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

}  // namespace

namespace {

// Reads a 16-bit WAV file written by the WAV-file device: its header fields and samples.
struct WavFile {
  bool valid = false;
  int channels = 0;
  int rate = 0;
  std::vector<int16_t> samples;
};

WavFile ReadWav(const std::string& path) {
  WavFile wav;
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
  if (bytes.size() < 44) return wav;
  auto le32 = [&](size_t at) {
    return static_cast<uint32_t>(bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
                                 (static_cast<uint32_t>(bytes[at + 3]) << 24));
  };
  const uint32_t data_bytes = le32(40);
  wav.valid = std::memcmp(bytes.data(), "RIFF", 4) == 0 && le32(4) == 36 + data_bytes &&
              std::memcmp(bytes.data() + 8, "WAVEfmt ", 8) == 0 &&
              std::memcmp(bytes.data() + 36, "data", 4) == 0 && bytes.size() == 44 + data_bytes;
  wav.channels = bytes[22];
  wav.rate = static_cast<int>(le32(24));
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
    wav.samples.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return wav;
}

// Waits (at most two seconds of real time) until the header is done.
bool WaitDone(const WAVEHDR& header) {
  for (int i = 0; i < 200; ++i) {
    if ((std::atomic_ref<const DWORD>(header.dwFlags).load() & WHDR_DONE) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The WAV-file device with a manual clock: each test gets its own file and a fresh numbering.
class WaveOutFile : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/wave-out-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/out.wav";
    setenv("PLATFORM_WAVE_OUT_FILE", path_.c_str(), 1);
    platform::testing::RestartWaveOutFileNumbering();
    platform::SetManualClock(true);
  }
  void TearDown() override {
    platform::SetManualClock(false);
    unsetenv("PLATFORM_WAVE_OUT_FILE");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string folder_;
  std::string path_;
};

struct Block {
  std::vector<int16_t> samples;
  WAVEHDR header{};
  explicit Block(std::vector<int16_t> values) : samples(std::move(values)) {
    header.lpData = reinterpret_cast<LPSTR>(samples.data());
    header.dwBufferLength = static_cast<DWORD>(samples.size() * 2);
  }
};

// Blocks reach the file once their time has passed on the platform clock, after the volume
// in force then; the blocks waveOutReset takes back never do. The file is valid after every
// block.
TEST_F(WaveOutFile, WritesThePlayedSamplesAfterTheVolume) {
  const WAVEFORMATEX format = Pcm(1, 8000, 16);
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  // 160 samples each: 20 ms.
  std::vector<int16_t> ramp(160);
  for (int i = 0; i < 160; ++i) ramp[i] = static_cast<int16_t>((i - 80) * 409 + (i % 2 ? 3 : -3));
  Block blocks[3] = {Block(ramp), Block(ramp), Block(ramp)};
  for (Block& block : blocks) {
    ASSERT_EQ(waveOutPrepareHeader(device, &block.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &block.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  WavFile wav = ReadWav(path_);
  EXPECT_TRUE(wav.valid);
  EXPECT_EQ(wav.rate, 8000);
  EXPECT_TRUE(wav.samples.empty()) << "written before its time";

  platform::AdvanceClock(19);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(blocks[0].header.dwFlags & WHDR_DONE, 0u);
  ASSERT_EQ(waveOutSetVolume(device, 0x0000'8000), MMSYSERR_NOERROR);  // one half, mono: low word
  platform::AdvanceClock(1);
  ASSERT_TRUE(WaitDone(blocks[0].header));
  ASSERT_EQ(waveOutSetVolume(device, 0xFFFF'0000), MMSYSERR_NOERROR);  // silence on the low word
  platform::AdvanceClock(20);
  ASSERT_TRUE(WaitDone(blocks[1].header));
  wav = ReadWav(path_);
  ASSERT_TRUE(wav.valid);
  ASSERT_EQ(wav.samples.size(), 320u);
  for (int i = 0; i < 160; ++i) {
    EXPECT_EQ(wav.samples[i], ramp[i] * 0x8000 / 65536) << i;  // toward zero: -3 gives -1
    EXPECT_EQ(wav.samples[160 + i], 0) << i;
  }

  // The third block is taken back before its time: it never reaches the file.
  ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  platform::AdvanceClock(100);
  for (Block& block : blocks) {
    ASSERT_EQ(waveOutUnprepareHeader(device, &block.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  EXPECT_EQ(ReadWav(path_).samples.size(), 320u);
}

// 0xFFFF passes the samples unchanged; the second device of the process writes "out-2.wav";
// a stereo device scales its left channel by the low word and its right by the high word.
TEST_F(WaveOutFile, EachDeviceWritesItsOwnFileAndEachChannelItsLevel) {
  const WAVEFORMATEX mono = Pcm(1, 8000, 16);
  const WAVEFORMATEX stereo = Pcm(2, 8000, 16);
  HWAVEOUT first = nullptr;
  HWAVEOUT second = nullptr;
  ASSERT_EQ(waveOutOpen(&first, WAVE_MAPPER, &mono, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutOpen(&second, WAVE_MAPPER, &stereo, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  Block loud(std::vector<int16_t>(80, -32768));
  Block pairs(std::vector<int16_t>{1000, 1000, -1001, -1001});
  ASSERT_EQ(waveOutSetVolume(first, 0xFFFF), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutSetVolume(second, 0x4000'C000), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPrepareHeader(first, &loud.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPrepareHeader(second, &pairs.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(first, &loud.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(second, &pairs.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  platform::AdvanceClock(10);
  ASSERT_TRUE(WaitDone(loud.header));
  ASSERT_TRUE(WaitDone(pairs.header));
  EXPECT_EQ(ReadWav(path_).samples, std::vector<int16_t>(80, -32768));
  const WavFile second_file = ReadWav(folder_ + "/out-2.wav");
  EXPECT_EQ(second_file.channels, 2);
  EXPECT_EQ(second_file.samples, (std::vector<int16_t>{750, 250, -750, -250}));
  EXPECT_EQ(waveOutClose(first), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(second), MMSYSERR_NOERROR);
}

TEST_F(WaveOutFile, OpenFailsWithoutADevice) {
  const WAVEFORMATEX format = Pcm(1, 8000, 16);
  HWAVEOUT device = nullptr;
  setenv("PLATFORM_WAVE_OUT_FILE", (folder_ + "/missing/out.wav").c_str(), 1);
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_ERROR);
  EXPECT_EQ(device, nullptr);
  platform::testing::RefuseWaveOutDevices(true);
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
  platform::testing::RefuseWaveOutDevices(false);
  EXPECT_EQ(device, nullptr);
}

// A device opened with CALLBACK_THREAD posts MM_WOM_DONE to that thread for each header it
// marks done: played on time, or taken back by waveOutReset.
TEST_F(WaveOutFile, DoneHeadersArePostedToTheCallbackThread) {
  const WAVEFORMATEX format = Pcm(1, 8000, 16);
  MSG message{};
  PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, GetCurrentThreadId(), 0, CALLBACK_THREAD),
            MMSYSERR_NOERROR);
  Block first(std::vector<int16_t>(80, 1));  // 10 ms
  Block second(std::vector<int16_t>(80, 2));
  for (Block* block : {&first, &second}) {
    ASSERT_EQ(waveOutPrepareHeader(device, &block->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &block->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  auto next_done = [&](std::chrono::milliseconds bound) -> WAVEHDR* {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
      if (PeekMessage(&message, nullptr, MM_WOM_DONE, MM_WOM_DONE, PM_REMOVE)) {
        EXPECT_EQ(reinterpret_cast<HWAVEOUT>(message.wParam), device);
        return reinterpret_cast<WAVEHDR*>(message.lParam);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return nullptr;
  };
  EXPECT_EQ(next_done(std::chrono::milliseconds(50)), nullptr);  // not yet played
  platform::AdvanceClock(10);
  EXPECT_EQ(next_done(std::chrono::seconds(10)), &first.header);
  EXPECT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  EXPECT_EQ(next_done(std::chrono::seconds(10)), &second.header);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

}  // namespace
