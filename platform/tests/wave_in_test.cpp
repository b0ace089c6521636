// Wave-in over the WAV-file device on the manual clock: buffers filled in order at the file's
// rate and then with silence, the callback's messages from the driver thread, buffers queued
// again from inside the callback, reset and stop handing back partial buffers, and the test
// settings (no device, a failing call, a device that stops delivering).

#include "platform/sound/wave_in.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/mixer.h"
#include "platform/sound/sound_testing.h"
#include "platform/tests/wave_test_file.h"
#include "platform/window/clock.h"
#include "platform/window/message_queue.h"

namespace {

constexpr DWORD kBufferBytes = 800;  // 50 ms at 8000 Hz, 16-bit mono
// The file holds two and a half buffers, 1000 samples against 400 per buffer, so the third buffer
// filled is half file and half silence.
constexpr int kFileSamples = 1000;   // 125 ms

// The last two fields follow from the others: 1 channel of 16 bits is 2 bytes a frame, and 8000
// frames of 2 bytes are 16000 bytes a second. A test that changes the rate or sample size must
// change them too.
WAVEFORMATEX Pcm8k() {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = 8000;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 2;
  format.nAvgBytesPerSec = 16000;
  return format;
}

// Each index gives its own value, from -3000 at 0 to 3993 at 999, all within int16_t. None is 0
// (428 gives -4, 429 gives 3), so a file sample cannot pass for silence and a shifted or lost
// sample shows up.
int16_t FileSample(int index) { return static_cast<int16_t>(index * 7 - 3000); }

// What the callback saw, in order.
struct Delivery {
  UINT message;
  // Holds the message's first parameter as it came; it is followed as a header for WIM_DATA alone.
  WAVEHDR* header;
  DWORD bytes;
  // A copy, because the buffer may be filled again as soon as it is back in the queue.
  std::vector<int16_t> samples;
  bool on_caller_thread;
};

// Receives the device's callback on whichever thread calls it and keeps each message for the test
// thread to wait on and inspect. The device holds a bare pointer to the recorder, so a recorder
// must live until its device is closed.
class Recorder {
 public:
  // Static because the device takes a plain function address; the recorder itself travels as the
  // instance value given to waveInOpen.
  static void Proc(HWAVEIN device, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    auto* self = reinterpret_cast<Recorder*>(instance);
    auto* header = reinterpret_cast<WAVEHDR*>(param1);
    Delivery delivery{message, header, 0, {}, std::this_thread::get_id() == self->caller_};
    if (message == WIM_DATA) {
      delivery.bytes = header->dwBytesRecorded;
      delivery.samples.resize(header->dwBytesRecorded / sizeof(int16_t));
      // An empty vector's data may be null, which memcpy must not be given even for no bytes.
      if (!delivery.samples.empty()) {
        std::memcpy(delivery.samples.data(), header->lpData,
                    delivery.samples.size() * sizeof(int16_t));
      }
      // Queued again from inside the callback, as a recorder does.
      if (self->requeue_) self->requeue_result_ = waveInAddBuffer(device, header, sizeof *header);
    }
    // Taken only after waveInAddBuffer has returned, so the recorder's lock is never held during a
    // call into the device. The requeue result is also stored before the delivery is counted, so a
    // test that has waited for the count sees it.
    std::lock_guard hold(self->lock_);
    self->deliveries_.push_back(std::move(delivery));
    self->changed_.notify_all();
  }

  // Waits (at most 3 s of real time) until `count` messages have arrived.
  bool WaitFor(size_t count) {
    // The predicate is tested before sleeping and after each wake-up, so messages that came
    // earlier count and spurious wake-ups do no harm. On a timeout the result is false.
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(3),
                             [&] { return deliveries_.size() >= count; });
  }
  // Returns a copy, so a test can walk through it while the driver thread is still adding
  // messages.
  std::vector<Delivery> Deliveries() {
    std::lock_guard hold(lock_);
    return deliveries_;
  }
  size_t Count() {
    std::lock_guard hold(lock_);
    return deliveries_.size();
  }

  // Atomic because the test thread changes it while the callback may be reading it on the driver's
  // thread.
  std::atomic<bool> requeue_{true};
  std::atomic<MMRESULT> requeue_result_{MMSYSERR_NOERROR};

 private:
  // Set where the recorder is constructed, which in these tests is the thread that also opens the
  // device.
  std::thread::id caller_ = std::this_thread::get_id();
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Delivery> deliveries_;
};

// Gives each test a WAV file of known samples as the microphone, a clock that moves only by
// AdvanceClock, and two headers with their buffers. The headers and buffers belong to the fixture
// because the device keeps using them after the call that queued them.
class WaveIn : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder.
    folder_ = std::filesystem::temp_directory_path() / ("wave-in-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    file_ = (folder_ / "microphone.wav").string();
    std::vector<int16_t> samples;
    for (int i = 0; i < kFileSamples; ++i) samples.push_back(FileSample(i));
    ASSERT_TRUE(WriteWaveFile(file_, samples));
    platform::SetManualClock(true);
    platform::WaveInTestSettings settings;
    settings.source_file = file_;
    platform::SetWaveInTestSettings(settings);
  }
  void TearDown() override {
    // The settings and the clock mode are global, so both are put back for whatever test runs next
    // in this process.
    platform::SetWaveInTestSettings({});
    platform::SetManualClock(false);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Opens the device with two prepared, queued 800-byte buffers.
  HWAVEIN OpenWithBuffers(Recorder* recorder) {
    const WAVEFORMATEX format = Pcm8k();
    HWAVEIN device = nullptr;
    EXPECT_EQ(
        waveInOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&Recorder::Proc),
                   reinterpret_cast<DWORD_PTR>(recorder), CALLBACK_FUNCTION),
        MMSYSERR_NOERROR);
    for (int i = 0; i < 2; ++i) {
      // Cleared on every call, since a test may open the device more than once and flags left from
      // the previous round must not carry over.
      headers_[i] = WAVEHDR{};
      headers_[i].lpData = buffers_[i];
      headers_[i].dwBufferLength = kBufferBytes;
      EXPECT_EQ(waveInPrepareHeader(device, &headers_[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
      EXPECT_EQ(waveInAddBuffer(device, &headers_[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    return device;
  }

  void Close(HWAVEIN device, Recorder* recorder = nullptr) {
    // Must come before the reset: reset hands queued buffers to the callback, which would
    // otherwise queue them again, and a queued buffer can be neither unprepared nor left behind by
    // a close.
    if (recorder != nullptr) recorder->requeue_ = false;
    EXPECT_EQ(waveInReset(device), MMSYSERR_NOERROR);
    for (WAVEHDR& header : headers_) {
      EXPECT_EQ(waveInUnprepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(waveInClose(device), MMSYSERR_NOERROR);
  }

  std::filesystem::path folder_;
  std::string file_;
  WAVEHDR headers_[2]{};
  char buffers_[2][kBufferBytes]{};
};

TEST_F(WaveIn, FillsBuffersInOrderAtTheClocksRateThenSilence) {
  ASSERT_EQ(waveInGetNumDevs(), 1u);
  Recorder recorder;
  HWAVEIN device = OpenWithBuffers(&recorder);
  // WIM_OPEN is delivery 0, so the filled buffers start at index 1.
  ASSERT_TRUE(recorder.WaitFor(1));
  ASSERT_EQ(waveInStart(device), MMSYSERR_NOERROR);
  // 49 ms fill less than one buffer: nothing is handed back.
  platform::AdvanceClock(49);
  // The clock is manual but the driver thread runs in real time; the pause gives it the chance to
  // deliver too early. 49 ms are 392 samples, 8 short of a buffer.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(recorder.Count(), 1u);
  // Four buffers' time: the file's 1000 samples, then 600 samples of silence.
  platform::AdvanceClock(151);
  // 49 + 151 = 200 ms, or 1600 samples: four full buffers, which with WIM_OPEN make five messages.
  ASSERT_TRUE(recorder.WaitFor(5));
  EXPECT_EQ(recorder.requeue_result_, MMSYSERR_NOERROR);
  Close(device, &recorder);

  const std::vector<Delivery> deliveries = recorder.Deliveries();
  // Open, four full buffers and close make six; the reset in Close may add the buffers that were
  // queued again.
  ASSERT_GE(deliveries.size(), 6u);
  EXPECT_EQ(deliveries.front().message, WIM_OPEN);
  EXPECT_EQ(deliveries.back().message, WIM_CLOSE);
  std::vector<int16_t> recorded;
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(deliveries[i].message, WIM_DATA);
    EXPECT_EQ(deliveries[i].bytes, kBufferBytes);
    // A buffer queued again goes behind the other one, so the headers alternate: 0, 1, 0, 1.
    EXPECT_EQ(deliveries[i].header, &headers_[(i - 1) % 2]);
    EXPECT_FALSE(deliveries[i].on_caller_thread);
    recorded.insert(recorded.end(), deliveries[i].samples.begin(), deliveries[i].samples.end());
  }
  ASSERT_EQ(recorded.size(), 1600u);
  for (int i = 0; i < 1600; ++i) {
    ASSERT_EQ(recorded[i], i < kFileSamples ? FileSample(i) : 0) << "sample " << i;
  }
}

TEST_F(WaveIn, ResetHandsBackThePartlyFilledBufferBeforeItReturns) {
  Recorder recorder;
  recorder.requeue_ = false;
  HWAVEIN device = OpenWithBuffers(&recorder);
  ASSERT_EQ(waveInStart(device), MMSYSERR_NOERROR);
  platform::AdvanceClock(20);  // 160 samples
  // The driver looks at the clock on its own: give it a moment to fill what is due.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // With buffers still queued, both unprepare and close are refused and change nothing, so the
  // reset below still finds the buffers.
  EXPECT_EQ(waveInUnprepareHeader(device, &headers_[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInClose(device), WAVERR_STILLPLAYING);
  ASSERT_EQ(waveInReset(device), MMSYSERR_NOERROR);
  // Read without waiting: the deliveries must already be there when waveInReset returns.
  const std::vector<Delivery> deliveries = recorder.Deliveries();
  ASSERT_EQ(deliveries.size(), 3u);
  EXPECT_EQ(deliveries[1].header, &headers_[0]);
  // 160 samples of 2 bytes. The second buffer was never begun, so it comes back with 0 bytes.
  EXPECT_EQ(deliveries[1].bytes, 320u);
  EXPECT_EQ(deliveries[1].samples[159], FileSample(159));
  EXPECT_EQ(deliveries[2].header, &headers_[1]);
  EXPECT_EQ(deliveries[2].bytes, 0u);
  for (const WAVEHDR& header : headers_) {
    EXPECT_EQ(header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  }
  // Stop hands back the buffer being filled and leaves an empty one queued.
  ASSERT_EQ(waveInAddBuffer(device, &headers_[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  // Reset leaves the headers prepared, so they can be queued again directly.
  ASSERT_EQ(waveInAddBuffer(device, &headers_[1], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInStart(device), MMSYSERR_NOERROR);
  platform::AdvanceClock(10);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(waveInStop(device), MMSYSERR_NOERROR);
  // Three messages from before plus one: 10 ms are 80 samples, or 160 bytes, all in the first
  // buffer.
  ASSERT_EQ(recorder.Count(), 4u);
  EXPECT_EQ(recorder.Deliveries()[3].bytes, 160u);
  EXPECT_EQ(recorder.Deliveries()[3].samples[0], FileSample(160));  // resumed where it stopped
  EXPECT_NE(headers_[1].dwFlags & WHDR_INQUEUE, 0u);
  Close(device);
}

TEST_F(WaveIn, EveryOpenPlaysTheFileFromItsStart) {
  for (int open = 0; open < 2; ++open) {
    Recorder recorder;
    HWAVEIN device = OpenWithBuffers(&recorder);
    ASSERT_EQ(waveInStart(device), MMSYSERR_NOERROR);
    platform::AdvanceClock(50);
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_EQ(recorder.Deliveries()[1].samples[0], FileSample(0)) << "open " << open;
    Close(device, &recorder);
  }
}

TEST_F(WaveIn, OpensTheFilesFormatOnly) {
  // Both variants are consistent in themselves, so the refusal comes from the rate or sample size
  // differing from the file's.
  WAVEFORMATEX wide = Pcm8k();
  wide.nSamplesPerSec = 16000;
  wide.nAvgBytesPerSec = 32000;
  WAVEFORMATEX eight_bit = Pcm8k();
  eight_bit.wBitsPerSample = 8;
  eight_bit.nBlockAlign = 1;
  eight_bit.nAvgBytesPerSec = 8000;
  for (const WAVEFORMATEX& format : {wide, eight_bit}) {
    HWAVEIN device = nullptr;
    EXPECT_EQ(waveInOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
    EXPECT_EQ(device, nullptr);
  }
  // A file that is not a WAV file opens nothing.
  std::ofstream(file_) << "not a wave file";
  const WAVEFORMATEX format = Pcm8k();
  HWAVEIN device = nullptr;
  EXPECT_EQ(waveInOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_ERROR);
}

TEST_F(WaveIn, TestSettingsRemoveTheDeviceOrFailOneCallByName) {
  platform::WaveInTestSettings none;
  none.no_device = true;
  // The file is still named, so it is no_device alone that hides the device.
  none.source_file = file_;
  platform::SetWaveInTestSettings(none);
  EXPECT_EQ(waveInGetNumDevs(), 0u);
  const WAVEFORMATEX format = Pcm8k();
  HWAVEIN device = nullptr;
  EXPECT_EQ(waveInOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);

  struct Case {
    const char* operation;
    // Which call of the operation fails, counted from 1. Operations done once per header use 2, so
    // the first header succeeds and the second fails.
    int on_call;
  };
  constexpr Case kCases[] = {{"open", 1},  {"prepare", 2}, {"add", 2},       {"start", 1},
                             {"reset", 1}, {"stop", 1},    {"unprepare", 2}, {"close", 1}};
  for (const Case& c : kCases) {
    platform::WaveInTestSettings settings;
    settings.source_file = file_;
    settings.fail_operation = c.operation;
    settings.fail_on_call = c.on_call;
    platform::SetWaveInTestSettings(settings);
    std::vector<std::string> failed;
    // Notes only MMSYSERR_ERROR, the injected failure. Other errors that follow from it, such as
    // adding a header whose prepare failed, are left out of the list.
    auto step = [&](const char* name, MMRESULT result) {
      if (result == MMSYSERR_ERROR) failed.push_back(name);
      return result;
    };
    device = nullptr;
    // Only the first open is made to fail, so a second try must give a usable device.
    if (step("open", waveInOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL)) != 0) {
      step("open", waveInOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL));
    }
    ASSERT_NE(device, nullptr) << c.operation;
    for (WAVEHDR& header : headers_) {
      header = WAVEHDR{};
      // Both headers share one buffer, as this test never looks at the samples.
      header.lpData = buffers_[0];
      header.dwBufferLength = kBufferBytes;
      step("prepare", waveInPrepareHeader(device, &header, sizeof header));
      step("add", waveInAddBuffer(device, &header, sizeof header));
    }
    step("start", waveInStart(device));
    step("stop", waveInStop(device));
    // A failed reset is repeated, because the buffers must be out of the queue before they can be
    // unprepared.
    if (step("reset", waveInReset(device)) != 0) {
      EXPECT_EQ(waveInReset(device), MMSYSERR_NOERROR);
    }
    for (WAVEHDR& header : headers_)
      step("unprepare", waveInUnprepareHeader(device, &header, sizeof header));
    if (step("close", waveInClose(device)) != 0) {
      EXPECT_EQ(waveInClose(device), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(failed, std::vector<std::string>{c.operation}) << c.operation;
  }
}

TEST_F(WaveIn, ARemovedDeviceDeliversNothingAndResetReturnsItsBuffersUnfilled) {
  Recorder recorder;
  HWAVEIN device = OpenWithBuffers(&recorder);
  ASSERT_EQ(waveInStart(device), MMSYSERR_NOERROR);
  platform::WaveInTestSettings removed;
  removed.source_file = file_;
  removed.stop_delivering = true;
  // Applied while the device is open and running, like a microphone unplugged during recording.
  platform::SetWaveInTestSettings(removed);
  platform::AdvanceClock(200);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(recorder.Count(), 1u);  // WIM_OPEN alone
  ASSERT_EQ(waveInReset(device), MMSYSERR_NOERROR);
  // Unlike a reset on a working device, this one sends no WIM_DATA; the buffers merely leave the
  // queue.
  EXPECT_EQ(recorder.Count(), 1u);
  for (const WAVEHDR& header : headers_) {
    EXPECT_EQ(header.dwFlags & WHDR_INQUEUE, 0u);
  }
  Close(device);
}

// The mixer's recording microphone volume scales what the device delivers; 65535 passes the
// samples unchanged.
TEST_F(WaveIn, TheMixersMicrophoneVolumeScalesWhatIsDelivered) {
  struct Case {
    DWORD volume;
    int numerator;  // the level as a fraction of 65536
  };
  constexpr Case kCases[] = {{0xFFFF, 65536}, {32768, 32768}, {0, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.volume);
    platform::testing::SetMixerLayout(platform::testing::MixerLayout::kStandard);
    HMIXER mixer = nullptr;
    ASSERT_EQ(mixerOpen(&mixer, 0, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_NOERROR);
    MIXERCONTROLDETAILS_UNSIGNED value{c.volume};
    MIXERCONTROLDETAILS details{sizeof details, 1, 1, 0, sizeof value, &value};
    ASSERT_EQ(mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(mixer), &details,
                                     MIXER_SETCONTROLDETAILSF_VALUE),
              MMSYSERR_NOERROR);
    // The volume has to outlast the mixer handle, since the recording below starts after it is
    // closed.
    mixerClose(mixer);

    Recorder recorder;
    HWAVEIN device = OpenWithBuffers(&recorder);
    ASSERT_EQ(waveInStart(device), MMSYSERR_NOERROR);
    platform::AdvanceClock(50);
    ASSERT_TRUE(recorder.WaitFor(2));
    const std::vector<int16_t> samples = recorder.Deliveries()[1].samples;
    // Closed before the samples are checked, because a failing ASSERT leaves the test at once and
    // would leave the device open.
    Close(device, &recorder);
    for (int i = 0; i < 400; ++i) {
      // Integer division drops the fraction towards zero: at half volume sample 1, -2993, becomes
      // -1496. The product stays below 200 million, well within int.
      ASSERT_EQ(samples[i], FileSample(i) * c.numerator / 65536) << "sample " << i;
    }
  }
  platform::testing::SetMixerLayout(platform::testing::MixerLayout::kStandard);
}

// A device opened with CALLBACK_THREAD posts each filled buffer to that thread as
// MM_WIM_DATA, in order.
TEST_F(WaveIn, FilledBuffersArePostedToTheCallbackThread) {
  MSG message{};
  PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue
  const WAVEFORMATEX format = Pcm8k();
  HWAVEIN device = nullptr;
  ASSERT_EQ(waveInOpen(&device, WAVE_MAPPER, &format, GetCurrentThreadId(), 0, CALLBACK_THREAD),
            MMSYSERR_NOERROR);
  for (WAVEHDR& header : headers_) {
    header = WAVEHDR{};
    // The header's position in the array picks its buffer, so each header has its own.
    header.lpData = buffers_[&header - headers_];
    header.dwBufferLength = kBufferBytes;
    ASSERT_EQ(waveInPrepareHeader(device, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(device, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(waveInStart(device), MMSYSERR_NOERROR);
  std::vector<WAVEHDR*> posted;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (posted.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    // Two buffers need 100 ms of the manual clock, so about ten rounds; the deadline runs on real
    // time and ends the loop if nothing is posted.
    platform::AdvanceClock(10);
    // The filter takes MM_WIM_DATA alone, so other messages in the queue are not mistaken for
    // buffers.
    while (PeekMessage(&message, nullptr, MM_WIM_DATA, MM_WIM_DATA, PM_REMOVE)) {
      EXPECT_EQ(reinterpret_cast<HWAVEIN>(message.wParam), device);
      posted.push_back(reinterpret_cast<WAVEHDR*>(message.lParam));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Nothing queues the buffers again here, so each header can arrive only once.
  ASSERT_EQ(posted, (std::vector<WAVEHDR*>{&headers_[0], &headers_[1]}));
  EXPECT_EQ(headers_[0].dwBytesRecorded, kBufferBytes);
  Close(device);
}

}  // namespace
