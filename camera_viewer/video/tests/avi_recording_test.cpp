// One recorded piece in process: H.264 access units that ffmpeg extracted from a clip it made,
// and that clip's sound fed to the sound append as 320-byte blocks (the blocks the audio sinks
// hand over), read back with ffprobe and ffmpeg; the measured rate and its rewrite.

#include "camera_viewer/video/avi_recording.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/avifile/avifile_testing.h"
#include "platform/tests/test_files.h"

namespace {

namespace fs = std::filesystem;
using test_files::Capture;
using test_files::Le32;
using test_files::ReadFile;
using test_files::TempFolder;

struct AccessUnit {
  std::string bytes;  // start codes included; an IDR unit carries its SPS and PPS
  bool idr = false;
};

// Splits an Annex B stream into access units: each slice closes one, and the parameter sets
// before an IDR slice belong to it.
std::vector<AccessUnit> AccessUnits(const std::string& stream) {
  std::vector<AccessUnit> units;
  AccessUnit pending;
  size_t at = stream.find(std::string("\0\0\1", 3));
  while (at != std::string::npos) {
    size_t next = stream.find(std::string("\0\0\1", 3), at + 3);
    size_t begin = at > 0 && stream[at - 1] == 0 ? at - 1 : at;
    size_t end = next == std::string::npos ? stream.size() : next;
    if (next != std::string::npos && end > 0 && stream[end - 1] == 0) --end;
    const int type = stream[at + 3] & 0x1F;
    pending.bytes += stream.substr(begin, end - begin);
    if (type == 1 || type == 5) {
      pending.idr = type == 5;
      units.push_back(pending);
      pending = AccessUnit{};
    }
    at = next;
  }
  return units;
}

// The arrival clock the tests move by hand, in milliseconds.
std::atomic<int64_t> g_arrival_ms{0};
int64_t ArrivalMs() { return g_arrival_ms.load(); }

RecordingSources H264Sources() {
  static std::atomic<uint8_t> codec{kPresentCodecH264};
  static std::atomic<int16_t> width{320};
  static std::atomic<int16_t> height{240};
  return RecordingSources{
      .videoCodec = &codec, .width = &width, .height = &height, .arrivalClockMs = &ArrivalMs};
}

// The first sample kept is the first key sample; sound before it stays out, the rest of the
// sound is the blocks as given, and both streams end within half a second of each other.
TEST(AviRecording, PieceStartsAtAKeySampleWithItsSound) {
  TempFolder folder("avi-recording-test");
  const std::string clip = (folder.path() / "clip.mkv").string();
  const std::string wav = (folder.path() / "sound.raw").string();
  Capture(
      "ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=320x240:rate=25:duration=4 "
      "-c:v libx264 -profile:v baseline -g 25 -keyint_min 25 -sc_threshold 0 '" +
      clip + "'");
  const std::vector<AccessUnit> units =
      AccessUnits(Capture("ffmpeg -v error -nostdin -i '" + clip + "' -c copy -f h264 -"));
  ASSERT_EQ(units.size(), 100u);
  ASSERT_TRUE(units[25].idr);
  const std::string sound = Capture(
      "ffmpeg -v error -nostdin -f lavfi -i 'sine=frequency=440:sample_rate=8000:duration=4' "
      "-ac 1 -f s16le -");
  ASSERT_EQ(sound.size(), 64000u);

  const std::string path = (folder.path() / "piece.avi").string();
  AviRecording recording(H264Sources());
  // Opened before the codec was known: labelled from the first sample.
  ASSERT_TRUE(recording.Open(path, RecordingVideoSetup{.codec = 0xff, .width = 0, .height = 0}));
  // The piece starts mid-GOP, at picture 10: pictures 10..24 and their sound stay out.
  std::string expected_sound;
  for (size_t i = 10; i < units.size(); ++i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(units[i].bytes.data());
    g_arrival_ms += 40;  // the camera's pace
    recording.WriteVideoSample({bytes, units[i].bytes.size()}, units[i].idr);
    // 40 ms of sound per picture: two blocks of 160 samples.
    for (size_t block = 2 * i; block < 2 * i + 2; ++block) {
      const auto* pcm = reinterpret_cast<const uint8_t*>(sound.data() + 320 * block);
      recording.WriteSoundBlock({pcm, 320});
      if (i >= 25) expected_sound.append(sound, 320 * block, 320);
    }
  }
  EXPECT_EQ(recording.Close(3), 75);

  EXPECT_EQ(Capture("ffprobe -v error -show_entries stream=codec_name,codec_tag_string,width,"
                    "height,sample_rate,channels -of csv=p=0 '" +
                    path + "'"),
            "h264,H264,320,240\npcm_s16le,[1][0][0][0],8000,1\n");
  const std::string flags = Capture(
      "ffprobe -v error -select_streams v -show_entries "
      "packet=flags -of csv=p=0 '" +
      path + "'");
  EXPECT_EQ(flags.substr(0, 3), "K_\n");
  EXPECT_EQ(Capture("ffmpeg -v error -nostdin -i '" + path + "' -f null - 2>&1"), "");
  EXPECT_EQ(Capture("ffmpeg -v error -nostdin -i '" + path + "' -map 0:a -f s16le -"),
            expected_sound);
  // 75 pictures at the pace they came, 25 per second, and 75 x 40 ms of sound.
  const std::vector<uint8_t> bytes = ReadFile(path);
  EXPECT_EQ(Le32(bytes, 132), 250000u);
  const double video = 75 / 25.0;
  const double audio = static_cast<double>(expected_sound.size()) / 16000.0;
  EXPECT_NEAR(video, audio, 0.5);
}

// The rate written at the close is the pace of the pictures' arrivals, so that N pictures
// whose arrivals span T ms play N x T / (N - 1) ms, as the sound beside them does, whatever
// the seconds the timer counted.
TEST(AviRecording, PieceRateIsThePaceOfThePicturesArrivals) {
  struct PaceCase {
    int64_t frames;
    int64_t span_ms;
    int64_t seconds;
    DWORD rate;
  };
  constexpr PaceCase kPaces[] = {
      {300, 11960, 11, 250000},               // 25 per second, however many seconds were counted
      {250, 9960, 11, 250000},                // a 10 s piece at 25 per second
      {110, 4360, 13, 250000},                // a camera that stalled: its pictures keep their pace
      {3, 3, 1, 6666667},                     // rounded to the nearest
      {500000, 19999960, 20001, 250000},      // 10^7 x 499999 needs more than 32 bits
      {int64_t{1} << 40, 1, 1, 0xFFFFFFFFu},  // kept within 32 bits
      {2, 100000000, 1, 1},                   // never 0: readers divide by it
      // Without a span the seconds counted stand in (at least 1 second, at least rate 1).
      {1, 0, 3, 3333},
      {25, 0, 0, 250000},
      {1, 0, 100000, 1},
  };
  for (const PaceCase& c : kPaces) {
    EXPECT_EQ(PieceVideoRate(c.frames, c.span_ms, c.seconds), c.rate)
        << c.frames << " in " << c.span_ms << " ms, " << c.seconds << " s";
  }
}

TEST(AviRecording, MeasuredRateIsFormedWithoutOverflow) {
  struct RateCase {
    int64_t frames;
    int64_t seconds;
    DWORD rate;
  };
  constexpr RateCase kRates[] = {
      {300, 11, 272727}, {500000, 20000, 250000},  // 10000 x 500000 needs more than 32 bits
      {25, 0, 250000},                             // seconds taken as at least 1
      {0, 5, 0},         {int64_t{1} << 40, 1, 0xFFFFFFFFu},  // kept within 32 bits
  };
  for (const RateCase& c : kRates) {
    EXPECT_EQ(MeasuredVideoRate(c.frames, c.seconds), c.rate) << c.frames << "/" << c.seconds;
  }
}

// 300 pictures 50 ms apart, closed after 11 counted seconds: 20 per second (200000) at byte
// 132. A piece without a kept picture is deleted. The rewrite patches only a file that is an
// AVI file with a video stream first.
TEST(AviRecording, ClosingRewritesTheRateOrDeletesAnEmptyPiece) {
  TempFolder folder("avi-recording-test");
  const uint8_t sample[5] = {0, 0, 0, 1, 0x65};
  const std::string path = (folder.path() / "rate.avi").string();
  {
    AviRecording recording(H264Sources());
    ASSERT_TRUE(recording.Open(
        path, RecordingVideoSetup{
                  .codec = kPresentCodecH264, .width = 320, .height = 240, .frameRate = 25.0f}));
    for (int i = 0; i < 300; ++i) {
      g_arrival_ms += 50;
      recording.WriteVideoSample(sample, /*key_frame=*/true);
    }
    EXPECT_EQ(recording.Close(11), 300);
  }
  EXPECT_EQ(Le32(ReadFile(path), 132), 200000u);

  const std::string empty = (folder.path() / "empty.avi").string();
  {
    AviRecording recording(H264Sources());
    ASSERT_TRUE(recording.Open(empty, RecordingVideoSetup{}));
    recording.WriteVideoSample(sample, /*key_frame=*/false);
    const uint8_t pcm[320] = {};
    recording.WriteSoundBlock(pcm);
    EXPECT_EQ(recording.Close(2), 0);
  }
  EXPECT_FALSE(fs::exists(empty));

  const fs::path other = folder.path() / "other.avi";
  const std::string text(200, 'x');
  std::ofstream(other) << text;
  EXPECT_FALSE(RewriteVideoRate(other.string(), 1234));
  const std::vector<uint8_t> after = ReadFile(other);
  EXPECT_EQ(std::string(after.begin(), after.end()), text);
}

// A write that fails (a full disk) ends what the piece takes: the samples and sound before
// it stay, in a file the reference reader takes, and nothing after it goes in, not even the
// smaller sound blocks that would still fit.
TEST(AviRecording, AFailedWriteEndsThePieceWithWhatCameBefore) {
  TempFolder folder("avi-recording-test");
  const std::string path = (folder.path() / "failed.avi").string();
  const uint8_t sample[5] = {0, 0, 0, 1, 0x65};
  const uint8_t pcm[320] = {};
  AviRecording recording(H264Sources());
  ASSERT_TRUE(recording.Open(
      path, RecordingVideoSetup{.codec = kPresentCodecH264, .width = 320, .height = 240}));
  // Writes alternate picture, sound, picture ...: the 7th write is the 4th picture.
  AviTestFailWrite(7);
  for (int i = 0; i < 10; ++i) {
    g_arrival_ms += 40;
    recording.WriteVideoSample(sample, /*key_frame=*/true);
    EXPECT_EQ(recording.writeFailed(), i >= 3) << "picture " << i;
    recording.WriteSoundBlock(pcm);
  }
  AviTestFailWrite(0);
  EXPECT_EQ(recording.soundSamples(), 3 * 160);
  EXPECT_EQ(recording.Close(1), 3);
  EXPECT_EQ(Capture("ffprobe -v error -show_entries stream=codec_type,nb_frames -of csv=p=0 '" +
                    path + "'"),
            "video,3\naudio,480\n");
}

}  // namespace
