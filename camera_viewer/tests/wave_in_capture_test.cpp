// WaveInCapture over the wave-in file device and its test settings: starting and stopping
// twice, no device, each failing device call with its code and the device closed after it,
// blocks assembled in recording order across driver buffers, a full ring keeping its oldest
// blocks, Stop's partial buffer, a restart emptying the ring, and a device that stopped
// delivering.

#include "camera_viewer/wave_in_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/wave_test_file.h"
#include "platform/window/clock.h"

namespace {

constexpr int kFileSamples = 2000;

int16_t FileSample(int index) { return static_cast<int16_t>(index * 5 - 4000); }

// Threads of this process: a device left open keeps its driver thread.
size_t ThreadCount() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

template <typename Predicate>
bool WaitUntil(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::vector<int16_t> Samples(const uint8_t* block, size_t count) {
  std::vector<int16_t> samples(count);
  std::memcpy(samples.data(), block, count * 2);
  return samples;
}

platform::WaveInTestSettings Failing(const char* operation, int on_call) {
  platform::WaveInTestSettings settings;
  settings.fail_operation = operation;
  settings.fail_on_call = on_call;
  return settings;
}

platform::WaveInTestSettings NoDevice() {
  platform::WaveInTestSettings settings;
  settings.no_device = true;
  return settings;
}

platform::WaveInTestSettings Removed() {
  platform::WaveInTestSettings settings;
  settings.stop_delivering = true;
  return settings;
}

// Hands `bytes` recorded bytes to the capture the way the driver does.
void Deliver(WaveInCapture& capture, std::vector<uint8_t> bytes) {
  WAVEHDR header{};
  header.lpData = reinterpret_cast<LPSTR>(bytes.data());
  header.dwBufferLength = static_cast<DWORD>(bytes.size());
  header.dwBytesRecorded = static_cast<DWORD>(bytes.size());
  capture.OnWaveInData(nullptr, WIM_DATA, &header, 0);
}

class WaveInCaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("capture-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    file_ = (folder_ / "microphone.wav").string();
    std::vector<int16_t> samples;
    for (int i = 0; i < kFileSamples; ++i) samples.push_back(FileSample(i));
    ASSERT_TRUE(WriteWaveFile(file_, samples));
    Use({});
    capture_ = WaveInCapture::Create();
    ASSERT_NE(capture_, nullptr);
    // A sanitizer's helper thread appears with the process's first thread: made here, before
    // the count.
    std::thread([] {}).join();
    threads_ = ThreadCount();
  }
  void TearDown() override {
    if (capture_ != nullptr) {
      EXPECT_EQ(capture_->Stop(), 0);
    }
    EXPECT_EQ(WaveInCapture::Destroy(std::move(capture_)), 0);
    platform::SetWaveInTestSettings({});
    platform::SetManualClock(false);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // The file device with `settings` on top.
  void Use(platform::WaveInTestSettings settings) {
    settings.source_file = file_;
    platform::SetWaveInTestSettings(settings);
  }

  bool DeviceClosed() { return ThreadCount() == threads_; }

  std::filesystem::path folder_;
  std::string file_;
  std::unique_ptr<WaveInCapture> capture_;
  size_t threads_ = 0;
};

TEST_F(WaveInCaptureTest, StartAndStopTwiceOpenTheDeviceOnce) {
  // A second open would fail: Start twice still gives 0 both times.
  Use(Failing("open", 2));
  EXPECT_EQ(capture_->Start(), 0);
  EXPECT_EQ(capture_->Start(), 0);
  EXPECT_TRUE(capture_->running());
  EXPECT_EQ(capture_->Stop(), 0);
  EXPECT_EQ(capture_->Stop(), 0);
  EXPECT_FALSE(capture_->running());
  EXPECT_TRUE(DeviceClosed());
}

TEST_F(WaveInCaptureTest, NoDeviceGivesOneAndLeavesTheCaptureUsable) {
  Use(NoDevice());
  EXPECT_EQ(capture_->Start(), 1);
  EXPECT_FALSE(capture_->running());
  EXPECT_EQ(capture_->Stop(), 0);
  Use({});
  EXPECT_EQ(capture_->Start(), 0);
  EXPECT_EQ(capture_->Stop(), 0);
  EXPECT_TRUE(DeviceClosed());
}

TEST_F(WaveInCaptureTest, EachFailingStepGivesItsCodeAndLeavesTheDeviceClosed) {
  struct Case {
    const char* operation;
    int on_call;
    bool in_stop;  // the failure happens in Stop, after a Start that worked
    int code;
  };
  constexpr Case kCases[] = {
      {"open", 1, false, 2},     {"prepare", 1, false, 3}, {"prepare", 2, false, 3},
      {"add", 1, false, 4},      {"add", 2, false, 4},     {"start", 1, false, 999},
      {"reset", 1, true, 1},     {"stop", 1, true, 2},     {"unprepare", 1, true, 3},
      {"unprepare", 2, true, 3}, {"close", 1, true, 999},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.operation) + " #" + std::to_string(c.on_call));
    Use(Failing(c.operation, c.on_call));
    if (c.in_stop) {
      ASSERT_EQ(capture_->Start(), 0);
      EXPECT_EQ(capture_->Stop(), c.code);
    } else {
      EXPECT_EQ(capture_->Start(), c.code);
    }
    EXPECT_FALSE(capture_->running());
    EXPECT_TRUE(WaitUntil([&] { return DeviceClosed(); }));
    // Usable again.
    Use({});
    EXPECT_EQ(capture_->Start(), 0);
    EXPECT_EQ(capture_->Stop(), 0);
  }
}

TEST_F(WaveInCaptureTest, BlocksKeepRecordingOrderAcrossDriverBuffers) {
  std::vector<uint8_t> first(300), second(800), third(500);
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<uint8_t>(0x80 ^ i);
  for (size_t i = 0; i < third.size(); ++i) third[i] = static_cast<uint8_t>(0x40 ^ i);
  Deliver(*capture_, first);
  Deliver(*capture_, second);

  uint32_t count = 12345;
  const uint8_t* block = capture_->GetBlock(&count);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(count, 800u);
  EXPECT_EQ(0, std::memcmp(block, first.data(), 300));
  EXPECT_EQ(0, std::memcmp(block + 300, second.data(), 500));
  EXPECT_EQ(capture_->ReleaseBlock(), 0);
  // Empty now: nothing, and the count stays as it was.
  count = 12345;
  EXPECT_EQ(capture_->GetBlock(&count), nullptr);
  EXPECT_EQ(count, 12345u);
  // The 300 bytes left over lead the next block.
  Deliver(*capture_, third);
  block = capture_->GetBlock(&count);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(0, std::memcmp(block, second.data() + 500, 300));
  EXPECT_EQ(0, std::memcmp(block + 300, third.data(), 500));
}

TEST_F(WaveInCaptureTest, AFullRingKeepsTheOldestBlocksAndLosesTheNewest) {
  for (int i = 0; i < 120; ++i)
    Deliver(*capture_, std::vector<uint8_t>(800, static_cast<uint8_t>(i)));
  uint32_t count = 0;
  for (int i = 0; i < 99; ++i) {
    const uint8_t* block = capture_->GetBlock(&count);
    ASSERT_NE(block, nullptr) << i;
    EXPECT_EQ(block[0], i);
    EXPECT_EQ(block[799], i);
    capture_->ReleaseBlock();
  }
  EXPECT_EQ(capture_->GetBlock(&count), nullptr);
}

TEST_F(WaveInCaptureTest, StopsPartialBufferLandsAndARestartEmptiesTheRing) {
  platform::SetManualClock(true);
  ASSERT_EQ(capture_->Start(), 0);
  platform::AdvanceClock(70);  // 560 samples: one full driver buffer and 160 samples more
  uint32_t count = 0;
  ASSERT_TRUE(WaitUntil([&] { return capture_->GetBlock(&count) != nullptr; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the driver fills what is due
  EXPECT_EQ(Samples(capture_->GetBlock(&count), 400)[399], FileSample(399));
  capture_->ReleaseBlock();
  // The clock stands still: Stop waits its bound for the buffer in flight, then the reset
  // hands back the partial buffer, whose 320 bytes go into the ring.
  EXPECT_EQ(capture_->Stop(), 0);
  EXPECT_EQ(capture_->GetBlock(&count), nullptr);
  Deliver(*capture_, std::vector<uint8_t>(480, 0));
  const uint8_t* block = capture_->GetBlock(&count);
  ASSERT_NE(block, nullptr);
  const std::vector<int16_t> samples = Samples(block, 400);
  EXPECT_EQ(samples[0], FileSample(400));
  EXPECT_EQ(samples[159], FileSample(559));
  EXPECT_EQ(samples[160], 0);
  // Blocks recorded before the stop stay until the next Start, which empties the ring.
  ASSERT_EQ(capture_->Start(), 0);
  EXPECT_EQ(capture_->GetBlock(&count), nullptr);
}

TEST_F(WaveInCaptureTest, StopReturnsWithinTheBoundWhenTheDeviceStoppedDelivering) {
  ASSERT_EQ(capture_->Start(), 0);
  Use(Removed());
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(capture_->Stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1500));
  EXPECT_FALSE(capture_->running());
  EXPECT_TRUE(DeviceClosed());
}

}  // namespace
