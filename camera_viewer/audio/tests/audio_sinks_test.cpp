// The sound sinks and the wave-out ring, from a scripted source through the sinks and
// PlayAudioBlock to the WAV-file device on the manual clock, with a fake recording.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "camera_viewer/audio/audio_decoder_sinks.h"
#include "camera_viewer/audio/g711.h"
#include "camera_viewer/audio/g726.h"
#include "camera_viewer/audio/play_audio_block.h"
#include "camera_viewer/video/tests/sink_harness.h"
#include "platform/sound/sound_testing.h"
#include "platform/window/clock.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The recording as PlayAudioBlock sees it: the sound blocks appended, in order.
class FakeRecording : public VideoRecordingWriter {
 public:
  void WriteVideoSample(std::span<const uint8_t>, bool) override {}
  void WriteSoundBlock(std::span<const uint8_t> pcm) override {
    blocks.emplace_back(pcm.begin(), pcm.end());
  }
  std::vector<Bytes> blocks;
};

std::vector<int16_t> ReadWavSamples(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(file)), {});
  std::vector<int16_t> samples;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
    samples.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return samples;
}

std::vector<int16_t> AsSamples(const Bytes& pcm) {
  std::vector<int16_t> samples(pcm.size() / 2);
  std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
  return samples;
}

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 37 + (i >> 3));
  return bytes;
}

Bytes UlawPcm(const Bytes& codes) {
  Bytes pcm(codes.size() * 2);
  UlawDecodeBuffer(codes.data(), static_cast<int>(codes.size()),
                   reinterpret_cast<int16_t*>(pcm.data()));
  return pcm;
}

// A fresh 32 kbit/s decoder over the frames in order (the sink's state runs on).
std::vector<Bytes> G726Pcm(const std::vector<Bytes>& frames) {
  G726State state;
  G726Init(&state, 32000);
  std::vector<Bytes> blocks;
  for (const Bytes& frame : frames) {
    Bytes pcm(frame.size() * 4);
    G726DecodeBuffer(&state, frame.data(), static_cast<int>(frame.size()),
                     reinterpret_cast<int16_t*>(pcm.data()));
    blocks.push_back(pcm);
  }
  return blocks;
}

// Closes the sink (Medium::close) when the case ends.
class ScopedSink {
 public:
  explicit ScopedSink(MediaSink* sink) : sink_(sink) {}
  ~ScopedSink() { reset(); }
  ScopedSink(const ScopedSink&) = delete;
  ScopedSink& operator=(const ScopedSink&) = delete;
  MediaSink* get() const { return sink_; }
  void reset() {
    if (sink_ != nullptr) Medium::close(sink_);
    sink_ = nullptr;
  }

 private:
  MediaSink* sink_;
};

bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 300; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A ring opened on the WAV-file device (a file of its own), the manual clock, a view with the
// fake recording open.
class AudioRing : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lumivo-audio-ring-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    wav_ = folder_ + "/played.wav";
    setenv("PLATFORM_WAVE_OUT_FILE", wav_.c_str(), 1);
    platform::testing::RestartWaveOutFileNumbering();
    platform::SetManualClock(true);
    ASSERT_EQ(OpenWaveOutRing(&ring.device, &ring.headers, kWaveOutRingHeaders, kWaveOutRingSamples,
                              1, 16, 8000),
              1);
    ring.open = 1;
    ring.view = &view;
    view.videoStream = &recording;
    view.recordingOpen.store(1);
  }
  void TearDown() override {
    CloseWaveOutRing(ring.device, ring.headers, kWaveOutRingHeaders);
    platform::SetManualClock(false);
    unsetenv("PLATFORM_WAVE_OUT_FILE");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Lets every queued block play, then the file holds all that was played.
  std::vector<int16_t> Played() {
    platform::AdvanceClock(600'000);
    EXPECT_TRUE(WaitUntil([&] {
      for (int i = 0; i < kWaveOutRingHeaders; ++i) {
        if ((std::atomic_ref<DWORD>(ring.headers[i]->dwFlags).load() & WHDR_INQUEUE) != 0) {
          return false;
        }
      }
      return true;
    }));
    return ReadWavSamples(wav_);
  }

  WaveOutRing ring;
  VideoView view;
  FakeRecording recording;
  std::string folder_;
  std::string wav_;
};

struct SinkCase {
  const char* what;
  bool g726;
  std::vector<size_t> frame_sizes;
  bool muted = false;
  bool ring_closed = false;
  // The frame bytes that reach the decoder, per frame (a frame longer than 2048 is cut).
  std::vector<size_t> decoded_sizes;
};

const SinkCase kSinkCases[] = {
    {.what = "PCMU 160 bytes", .g726 = false, .frame_sizes = {160}, .decoded_sizes = {160}},
    {.what = "G726-32 80 bytes", .g726 = true, .frame_sizes = {80, 80}, .decoded_sizes = {80, 80}},
    {.what = "PCMU 3000 bytes", .g726 = false, .frame_sizes = {3000}, .decoded_sizes = {2048}},
    {.what = "G726-32 3000 bytes", .g726 = true, .frame_sizes = {3000}, .decoded_sizes = {2048}},
    {.what = "empty frame, then 160",
     .g726 = false,
     .frame_sizes = {0, 160},
     .decoded_sizes = {0, 160}},
    {.what = "muted",
     .g726 = false,
     .frame_sizes = {160, 160},
     .muted = true,
     .decoded_sizes = {160, 160}},
    {.what = "ring closed",
     .g726 = true,
     .frame_sizes = {80},
     .ring_closed = true,
     .decoded_sizes = {80}},
};

// Each frame is counted in the statistics and, unless muted or the ring is closed, decoded
// into one block that is played (the WAV file holds exactly the decoded samples) and
// appended to the recording.
TEST_F(AudioRing, SinksCountDecodePlayAndRecordEachFrame) {
  for (const SinkCase& c : kSinkCases) {
    SCOPED_TRACE(c.what);
    // Each case on a ring of its own.
    CloseWaveOutRing(ring.device, ring.headers, kWaveOutRingHeaders);
    wav_ = folder_ + "/" + std::to_string(&c - kSinkCases) + ".wav";
    setenv("PLATFORM_WAVE_OUT_FILE", wav_.c_str(), 1);
    platform::testing::RestartWaveOutFileNumbering();
    ASSERT_EQ(OpenWaveOutRing(&ring.device, &ring.headers, kWaveOutRingHeaders, kWaveOutRingSamples,
                              1, 16, 8000),
              1);
    ring.next = 0;
    ring.open = c.ring_closed ? 0 : 1;
    ring.muted.store(c.muted ? 1 : 0);
    recording.blocks.clear();

    std::vector<video_test::Unit> units;
    std::vector<Bytes> decoded_frames;
    for (size_t i = 0; i < c.frame_sizes.size(); ++i) {
      units.push_back({Pattern(c.frame_sizes[i], static_cast<uint8_t>(i * 11))});
      decoded_frames.push_back(
          Bytes(units.back().bytes.begin(),
                units.back().bytes.begin() + static_cast<ptrdiff_t>(c.decoded_sizes[i])));
    }
    std::vector<Bytes> expected_blocks;
    if (c.g726) {
      expected_blocks = G726Pcm(decoded_frames);
    } else {
      for (const Bytes& frame : decoded_frames) expected_blocks.push_back(UlawPcm(frame));
    }
    std::vector<int16_t> expected_samples;
    std::vector<Bytes> expected_appended;
    size_t counted = 0;
    for (size_t i = 0; i < expected_blocks.size(); ++i) {
      counted += decoded_frames[i].size();
      if (c.muted || c.ring_closed || expected_blocks[i].empty()) continue;
      const std::vector<int16_t> samples = AsSamples(expected_blocks[i]);
      expected_samples.insert(expected_samples.end(), samples.begin(), samples.end());
      expected_appended.push_back(expected_blocks[i]);
    }

    video_test::SinkHarness harness;
    harness.context.audioRing = &ring;
    ScopedSink sink(c.g726
                        ? static_cast<MediaSink*>(G726DecoderSink::createNew(
                              harness.env(), kAudioSinkMaxFrameSize, &harness.context.statistics))
                        : G711DecoderSink::createNew(harness.env(), kAudioSinkMaxFrameSize,
                                                     &harness.context.statistics));
    ASSERT_NE(sink.get(), nullptr);
    static_cast<AudioDecoderSink*>(sink.get())->waveOutRing = &ring;
    auto* source = video_test::ScriptedSource::createNew(harness.env(), units, harness.doneFlag());
    sink.get()->startPlaying(*source, nullptr, nullptr);
    harness.RunLoop();
    sink.reset();
    Medium::close(source);

    EXPECT_EQ(harness.context.statistics.bytesThisSecond.load(), counted);
    EXPECT_EQ(harness.context.statistics.audioCodec.load(), c.g726 ? 98 : 0);
    EXPECT_EQ(harness.context.statistics.audioBitRate.load(), c.g726 ? 32000 : 64000);
    EXPECT_EQ(ring.next, expected_appended.size());
    EXPECT_EQ(recording.blocks, expected_appended);
    EXPECT_EQ(Played(), expected_samples);
  }
}

// 20 ms of a distinct value per block, so the file shows which blocks were played.
Bytes NumberedBlock(int number) {
  std::vector<int16_t> samples(160, static_cast<int16_t>(number));
  Bytes block(320);
  std::memcpy(block.data(), samples.data(), block.size());
  return block;
}

// With the clock held nothing finishes playing: the 251st block finds header 0 still queued.
// It is dropped from playback (one stderr line for the run of drops), still recorded, and
// `next` stays, so header 0 takes the first block that comes once it is done.
TEST_F(AudioRing, BlockWhoseHeaderIsStillQueuedIsRecordedButNotPlayed) {
  testing::internal::CaptureStderr();
  for (int number = 1; number <= 252; ++number) {
    PlayAudioBlock(&ring, 320, NumberedBlock(number).data());
  }
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ring.next, 0);
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
  EXPECT_EQ(recording.blocks.size(), 252u);
  EXPECT_EQ(std::memcmp(ring.headers[0]->lpData, NumberedBlock(1).data(), 320), 0);

  platform::AdvanceClock(20);  // block 1 has played
  ASSERT_TRUE(WaitUntil(
      [&] { return (std::atomic_ref<DWORD>(ring.headers[0]->dwFlags).load() & WHDR_DONE) != 0; }));
  PlayAudioBlock(&ring, 320, NumberedBlock(253).data());
  EXPECT_EQ(ring.next, 1);
  EXPECT_EQ(recording.blocks.size(), 253u);

  std::vector<int16_t> expected;
  for (int number = 1; number <= 253; ++number) {
    if (number == 251 || number == 252) continue;
    expected.insert(expected.end(), 160, static_cast<int16_t>(number));
  }
  EXPECT_EQ(Played(), expected);
}

// A camera that sends sound faster than it plays keeps the ring full: every block the device
// finishes takes one block, and the next one starts a new run of drops. Two seconds of that
// print the first run's line and a count a second, not a line per run.
TEST_F(AudioRing, RunsOfDropsAtEveryFinishedBlockPrintACountASecond) {
  testing::internal::CaptureStderr();
  for (int number = 1; number <= kWaveOutRingHeaders + 1; ++number) {
    PlayAudioBlock(&ring, 320, NumberedBlock(number).data());
  }
  for (int round = 1; round <= 100; ++round) {
    platform::AdvanceClock(20);  // one more 20 ms block has played
    WAVEHDR* finished = ring.headers[ring.next];
    ASSERT_TRUE(WaitUntil([&] {
      return (std::atomic_ref<DWORD>(finished->dwFlags).load() & WHDR_DONE) != 0;
    })) << round;
    PlayAudioBlock(&ring, 320, NumberedBlock(1000 + round).data());
    PlayAudioBlock(&ring, 320, NumberedBlock(2000 + round).data());  // the ring is full again
  }
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_EQ(warnings,
            "Lumivo: the sound device is 250 blocks behind; blocks are dropped until it catches "
            "up\n"
            "Lumivo runs of sound blocks dropped: 50 more in 1.0 s (51 in all)\n"
            "Lumivo runs of sound blocks dropped: 50 more in 1.0 s (101 in all)\n");
  EXPECT_EQ(ring.diagnostics.Count("Lumivo runs of sound blocks dropped"), 101u);
}

// Connect sets `next` back to 0 while a previous session's blocks still play: the queued
// headers are not rewritten; a block longer than one header is refused outright.
TEST_F(AudioRing, QueuedHeadersAreNeverRewrittenAndLongBlocksRefused) {
  for (int number = 1; number <= 3; ++number) {
    PlayAudioBlock(&ring, 320, NumberedBlock(number).data());
  }
  ring.next = 0;  // what Connect does
  testing::internal::CaptureStderr();
  PlayAudioBlock(&ring, 320, NumberedBlock(9).data());
  const Bytes too_long(kWaveOutRingBlockBytes + 2, 0x11);
  PlayAudioBlock(&ring, static_cast<int>(too_long.size()), too_long.data());
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ring.next, 0);
  EXPECT_EQ(std::memcmp(ring.headers[0]->lpData, NumberedBlock(1).data(), 320), 0);
  EXPECT_EQ(recording.blocks.size(), 4u) << "the dropped block is still recorded";

  std::vector<int16_t> expected;
  for (int number = 1; number <= 3; ++number) expected.insert(expected.end(), 160, number);
  EXPECT_EQ(Played(), expected);
}

// The UI thread presses Mute, moves the volume and opens and closes the recording while the
// session thread plays: every block is either muted, or played and (while open) recorded
// whole. Meant for the thread sanitizer as much as for its own checks.
TEST_F(AudioRing, UiThreadChangesWhileTheSessionThreadPlays) {
  platform::SetManualClock(false);
  std::atomic<bool> stop{false};
  std::thread ui([&] {
    for (int i = 0; !stop.load(); ++i) {
      ring.muted.store(i % 3 == 0 ? 1 : 0);
      waveOutSetVolume(ring.device, (i % 2) != 0 ? 0xFFFFFFFF : 0x80008000);
      std::lock_guard<std::mutex> guard(view.recordingLock);
      view.recordingOpen.store(i % 5 != 0 ? 1 : 0);
      view.videoStream = i % 7 != 0 ? &recording : nullptr;
    }
  });
  const Bytes block = NumberedBlock(1000);
  for (int i = 0; i < 2000; ++i) PlayAudioBlock(&ring, 320, block.data());
  stop.store(true);
  ui.join();
  std::lock_guard<std::mutex> guard(view.recordingLock);
  for (const Bytes& recorded : recording.blocks) EXPECT_EQ(recorded, block);
}

}  // namespace
