// The control keeping what it shows while the session thread changes the picture under it:
// snapshots taken while every picture has a new size and while the control stops, and a
// recording split at every tick of the manual clock while pictures and sound arrive. The
// session thread's part is played by the Motion JPEG sink on an event loop of its own, fed
// JPEG images (three sizes, each a colour of its own) and one sound block before each. The
// test runs clean under the address and thread sanitizers, and its counts are exact: the
// splits come between batches of pictures.

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera_viewer/audio/play_audio_block.h"
#include "camera_viewer/tests/control_page.h"
#include "camera_viewer/tests/movani_test_support.h"
#include "camera_viewer/video/mjpeg_decoder_sink.h"
#include "camera_viewer/video/tests/sink_harness.h"
#include "platform/image/image.h"
#include "platform/tests/registry_sandbox.h"
#include "platform/tests/test_files.h"
#include "platform/window/clock.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using test_files::Le32;

struct PictureKind {
  int width;
  int height;
  uint8_t bgr[3];
};

// Every picture differs in size from the one before; 97 x 73 has padded rows.
constexpr PictureKind kKinds[] = {
    {64, 48, {40, 40, 200}},
    {97, 73, {40, 200, 40}},
    {66, 50, {200, 40, 40}},
};
constexpr int kKindCount = static_cast<int>(std::size(kKinds));
constexpr int kRounds = 6;             // one tick, so one split, after each
constexpr int kRoundPictures = 7;      // pictures in each round
constexpr int kStopPictures = 20;      // pictures of the last piece, presented across Stop
constexpr int kSoundBlockBytes = 320;  // 20 ms of 16-bit mono at 8000 Hz

std::vector<uint8_t> MakeJpeg(const PictureKind& kind, const fs::path& path) {
  CImage image;
  if (!image.Create(kind.width, kind.height, 24)) return {};
  auto* top = static_cast<uint8_t*>(image.GetBits());
  for (int y = 0; y < kind.height; ++y) {
    uint8_t* row = top + static_cast<ptrdiff_t>(y) * image.GetPitch();
    for (int x = 0; x < kind.width; ++x) std::memcpy(row + 3 * x, kind.bgr, 3);
  }
  if (FAILED(image.Save(path.c_str()))) return {};
  return test_files::ReadFile(path);
}

// The kind whose size `jpeg` has and whose colour it shows (all pixels within a small
// tolerance); -1 for anything else.
int KindOfJpeg(const std::vector<uint8_t>& jpeg) {
  tjhandle decoder = tjInitDecompress();
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  std::vector<uint8_t> pixels;
  int kind = -1;
  if (tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                          &colorspace) == 0) {
    pixels.resize(static_cast<size_t>(width) * height * 3);
    if (tjDecompress2(decoder, jpeg.data(), jpeg.size(), pixels.data(), width, 0, height, TJPF_BGR,
                      0) == 0) {
      for (int k = 0; k < kKindCount; ++k) {
        if (kKinds[k].width == width && kKinds[k].height == height) kind = k;
      }
    }
  }
  tjDestroy(decoder);
  if (kind < 0) return -1;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (std::abs(pixels[i] - kKinds[kind].bgr[i % 3]) > 8) return -1;
  }
  return kind;
}

// What a closed piece holds, read from its headers and its index.
struct Piece {
  bool whole = false;  // RIFF size, "AVI ", an index
  std::string handler;
  std::string compression;
  int frameWidth = 0;
  int frameHeight = 0;
  int videoSamples = 0;
  int keySamples = 0;
  bool firstIsKey = false;
  int soundChunks = 0;
  uint64_t soundBytes = 0;
};

Piece ReadPiece(const fs::path& path) {
  const std::vector<uint8_t> bytes = test_files::ReadFile(path);
  Piece piece;
  const std::string text(bytes.begin(), bytes.end());
  if (bytes.size() < 12 || text.compare(0, 4, "RIFF") != 0 || text.compare(8, 4, "AVI ") != 0 ||
      Le32(bytes, 4) != bytes.size() - 8) {
    return piece;
  }
  const size_t strh = text.find("strh");
  const size_t strf = text.find("strf");
  const size_t index = text.rfind("idx1");
  if (strh == std::string::npos || strf == std::string::npos || index == std::string::npos ||
      strh + 8 + 56 > bytes.size() || strf + 8 + 40 > bytes.size()) {
    return piece;
  }
  piece.whole = true;
  piece.handler = text.substr(strh + 12, 4);
  // strh: ... rcFrame (four 16-bit values) at offset 48 of its data.
  piece.frameWidth = bytes[strh + 8 + 52] | (bytes[strh + 8 + 53] << 8);
  piece.frameHeight = bytes[strh + 8 + 54] | (bytes[strh + 8 + 55] << 8);
  piece.compression = text.substr(strf + 8 + 16, 4);
  const uint32_t index_bytes = Le32(bytes, index + 4);
  for (size_t at = index + 8; at + 16 <= index + 8 + index_bytes && at + 16 <= bytes.size();
       at += 16) {
    const std::string id = text.substr(at, 4);
    const bool key = (Le32(bytes, at + 4) & 0x10) != 0;
    if (id == "00dc") {
      if (piece.videoSamples == 0) piece.firstIsKey = key;
      ++piece.videoSamples;
      piece.keySamples += key ? 1 : 0;
    } else if (id == "01wb") {
      ++piece.soundChunks;
      piece.soundBytes += Le32(bytes, at + 12);
    }
  }
  return piece;
}

// Lets the session thread deliver pictures up to a limit, and tells when it waits there.
class Gate {
 public:
  // Session thread: blocks before picture `index` until it is allowed (or the gate opens).
  void Pass(size_t index) {
    std::unique_lock<std::mutex> hold(lock_);
    waitingAt_ = index;
    changed_.notify_all();
    changed_.wait(hold, [&] { return index < allowed_ || open_; });
  }
  void Allow(size_t count) {
    std::lock_guard<std::mutex> hold(lock_);
    allowed_ = count;
    changed_.notify_all();
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // True when the session thread waits before picture `index`: everything before it has
  // been presented and recorded.
  bool WaitingAt(size_t index) {
    std::lock_guard<std::mutex> hold(lock_);
    return waitingAt_ == index;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  size_t allowed_ = 0;
  size_t waitingAt_ = SIZE_MAX;
  bool open_ = false;
};

class MovaniKeepStress : public testing::Test {
 protected:
  void SetUp() override {
    platform::SetManualClock(true);
    platform::SetWallClock(1272888000);  // 2010-05-03 12:00:00 UTC
    setenv("PLATFORM_WAVE_OUT_FILE", (folder_.path() / "played.wav").c_str(), 1);
    fs::create_directories(folder_.path() / "rec");
    fs::create_directories(folder_.path() / "snaps");
  }
  void TearDown() override {
    unsetenv("PLATFORM_WAVE_OUT_FILE");
    platform::SetManualClock(false);
  }

  test_files::TempFolder folder_{"movani-keep-stress"};
  RegistrySandbox sandbox_;
};

VARIANT CallMethod(CMovaniCtrl& control, const char* name) {
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(control.Invoke(DispidOf(&control, name), IID_NULL, 0, DISPATCH_METHOD, &none, &result,
                           nullptr, nullptr),
            S_OK)
      << name;
  return result;
}

bool Snap(CMovaniCtrl& control) {
  const VARIANT result = CallMethod(control, "Snap");
  return result.vt == VT_BOOL && result.boolVal != VARIANT_FALSE;
}

TEST_F(MovaniKeepStress, SnapshotsAndSplitsWhilePicturesChangeAndStop) {
  std::vector<std::vector<uint8_t>> images;
  for (int k = 0; k < kKindCount; ++k) {
    images.push_back(MakeJpeg(kKinds[k], folder_.path() / ("kind" + std::to_string(k) + ".jpg")));
    ASSERT_FALSE(images.back().empty());
  }
  const size_t total = kRounds * kRoundPictures + kStopPictures;
  std::vector<video_test::Unit> units;
  for (size_t i = 0; i < total; ++i) units.push_back({images[i % kKindCount], false});

  const std::string rec = (folder_.path() / "rec").string();
  const std::string snaps = (folder_.path() / "snaps").string();
  lumivo_test::MenuPage page({{"RecordDir", rec},
                              {"SnapDir", snaps},
                              {"VideoSplPeriod", "0"},
                              {"DisplayMessages", "False"}});
  CMovaniCtrl& control = page.control();
  ASSERT_NE(control.m_hWnd, nullptr);
  ASSERT_EQ(control.waveOutRing().open, 1);
  // What Connect hands the session thread.
  ConnectionContext& context = control.connection();
  context.view = &control.view();
  context.frameHeader = &control.view().frameHeader.bmiHeader;
  context.audioRing = &control.waveOutRing();
  control.view().noFrameCounter = &context.statistics.secondsWithoutFrame;

  EXPECT_FALSE(Snap(control)) << "no picture yet";
  // Opened before the sink exists: the piece takes its format from its first picture.
  CallMethod(control, "StartRecord");
  ::SetTimer(control.m_hWnd, 1, 1000, nullptr);

  Gate gate;
  std::atomic<bool> session_ended{false};
  std::thread session([&] {
    BasicTaskScheduler* scheduler = BasicTaskScheduler::createNew();
    UsageEnvironment* env = BasicUsageEnvironment::createNew(*scheduler);
    MjpegDecoderSink* sink = MjpegDecoderSink::createNew(*env, 1 << 20, &context.statistics);
    std::atomic<char> done{0};
    video_test::ScriptedSource* source = video_test::ScriptedSource::createNew(*env, units, &done);
    uint8_t block[kSoundBlockBytes];
    source->beforeDelivery = [&](size_t index) {
      gate.Pass(index);
      std::memset(block, static_cast<int>(index & 0x7F), sizeof block);
      PlayAudioBlock(context.audioRing, kSoundBlockBytes, block);
    };
    sink->SetTargets(context);
    sink->startPlaying(*source, nullptr, nullptr);
    scheduler->doEventLoop(&done);
    // The sink goes while the UI thread keeps taking snapshots.
    Medium::close(sink);
    session_ended = true;
    Medium::close(source);
    env->reclaim();
    delete scheduler;
  });

  int snapped = 0;
  bool bounded = true;
  // Snapshots and the UI thread's messages (size announcements among them) until `done`;
  // at least one snapshot each time, however fast the session thread was.
  auto snap_until = [&](auto done) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(60);
    int round_snaps = 0;
    do {
      if (steady_clock::now() >= deadline) {
        bounded = false;
        return;
      }
      // NOTE: at most a few dozen a round; each name search looks at the names taken before.
      if (round_snaps++ < 40) {
        snapped += Snap(control) ? 1 : 0;
      } else {
        std::this_thread::sleep_for(milliseconds(1));
      }
      lumivo_test::Pump();
    } while (!done());
  };

  size_t allowed = 0;
  for (int round = 0; round < kRounds; ++round) {
    allowed += kRoundPictures;
    gate.Allow(allowed);
    snap_until([&] { return gate.WaitingAt(allowed); });
    // The tick: the piece closes and the next opens; one second passes on the wall clock.
    platform::AdvanceClock(1000);
    lumivo_test::Pump();
  }
  // The last pictures arrive while the control stops and the sink goes.
  gate.Allow(allowed + 2);
  snap_until([&] { return gate.WaitingAt(allowed + 2); });
  gate.Open();
  CallMethod(control, "Stop");
  snap_until([&] { return session_ended.load(); });
  session.join();
  ASSERT_TRUE(bounded) << "the session thread did not get through its pictures";
  EXPECT_FALSE(Snap(control)) << "the sink's picture went with it";
  CallMethod(control, "StopRecord");
  lumivo_test::Pump();

  // Every snapshot is one whole picture of one size.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(snaps)) {
    ++files;
    EXPECT_GE(KindOfJpeg(test_files::ReadFile(entry.path())), 0) << entry.path();
  }
  EXPECT_GT(snapped, 0);
  EXPECT_EQ(files, snapped);

  // One piece per round and one for the pictures across Stop, each holding exactly its
  // pictures, all key samples, its first picture's size and code, and the sound blocks that
  // came after its first picture.
  std::vector<fs::path> pieces;
  for (const auto& entry : fs::directory_iterator(rec)) pieces.push_back(entry.path());
  std::sort(pieces.begin(), pieces.end());
  ASSERT_EQ(pieces.size(), static_cast<size_t>(kRounds + 1));
  for (size_t p = 0; p < pieces.size(); ++p) {
    SCOPED_TRACE(pieces[p].filename().string());
    EXPECT_EQ(pieces[p].filename().string().substr(pieces[p].filename().string().size() - 8),
              (p < 10 ? "_00" : "_0") + std::to_string(p) + ".avi");
    const Piece piece = ReadPiece(pieces[p]);
    ASSERT_TRUE(piece.whole);
    const int pictures = p < static_cast<size_t>(kRounds) ? kRoundPictures : kStopPictures;
    const PictureKind& first = kKinds[(p * kRoundPictures) % kKindCount];
    EXPECT_EQ(piece.handler, "MJPG");
    EXPECT_EQ(piece.compression, "MJPG");
    EXPECT_EQ(piece.frameWidth, first.width);
    EXPECT_EQ(piece.frameHeight, first.height);
    EXPECT_EQ(piece.videoSamples, pictures);
    EXPECT_EQ(piece.keySamples, pictures);
    EXPECT_TRUE(piece.firstIsKey);
    EXPECT_EQ(piece.soundChunks, pictures - 1);
    EXPECT_EQ(piece.soundBytes, static_cast<uint64_t>(pictures - 1) * kSoundBlockBytes);
  }
}

}  // namespace
