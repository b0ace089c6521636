// Lumivo recording the test camera (a real RTSP server) in the built container: the pieces
// read back with ffprobe and ffmpeg hold the clip's coded pictures, start with a key sample,
// carry the codec's handler, and are named and split as the wall clock and VideoSplPeriod say.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "camera_viewer/video/tests/live_host.h"
#include "platform/tests/small_tmpfs.h"
#include "platform/tests/test_files.h"

namespace {

namespace fs = std::filesystem;
using lumivo_live::CountLines;
using lumivo_live::LiveCamera;
using lumivo_live::LiveHost;
using test_files::Capture;

constexpr int kClipSeconds = 8;
constexpr char kWallClock[] = "2010-05-03T12:00:00";

std::string Probe(const std::string& entries, const std::string& path, const char* select = "v") {
  return Capture(std::string("ffprobe -v error -select_streams ") + select + " -show_entries " +
                 entries + " -of csv=p=0 '" + path + "' 2>&1");
}

// The coded pictures of an elementary stream: the bytes from each picture start code to the
// next (H.264: slice NAL units, types 1 and 5; MPEG-4: VOPs, start code 0x000001B6), without
// the start code's leading zeros.
std::vector<std::string> CodedPictures(const std::string& stream, bool h264) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) starts.push_back(i + 3);
  }
  std::vector<std::string> pictures;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t begin = starts[k];
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
    while (end > begin && stream[end - 1] == 0) --end;  // a 4-byte start code's extra zero
    const uint8_t code = static_cast<uint8_t>(stream[begin]);
    const bool picture = h264 ? ((code & 0x1F) == 1 || (code & 0x1F) == 5) : code == 0xB6;
    if (picture) pictures.push_back(stream.substr(begin, end - begin));
  }
  return pictures;
}

struct RecordCase {
  const char* mount;
  const char* clip;  // the clip's codec
  const char* transport;
  const char* codec_name;  // ffprobe's
  const char* handler;
};

constexpr RecordCase kCases[] = {
    {"h264", "h264", "UDP", "h264", "H264"},
    {"h264-sdp", "h264", "TCP", "h264", "H264"},
    {"mpeg4", "mpeg4", "TCP", "mpeg4", "XVID"},
    {"mjpeg", "mjpeg", "UDP", "mjpeg", "MJPG"},
};

class LiveRecord : public testing::TestWithParam<RecordCase> {};

// StartRecord before Play: one piece named from the wall clock, beginning with a key sample,
// whose coded pictures are the clip's as ffmpeg extracts them, in order (Motion JPEG: whose
// pictures decode to the clip's), playing at the pace the pictures came.
// NOTE: the manual clock moves one tick a second while real pictures arrive, so however long
// connecting takes on a busy machine no split comes; the clip is made before the camera is
// asked for it, so DESCRIBE never waits for an encoder.
TEST_P(LiveRecord, PieceHoldsTheClipsPictures) {
  const RecordCase& c = GetParam();
  LiveCamera camera(kClipSeconds);
  ASSERT_TRUE(camera.ready());
  ASSERT_TRUE(camera.MakeClip(c.clip, "320x240"));
  LiveHost host;
  ASSERT_TRUE(host.registered());
  const std::string folder = host.folder() + "/rec";
  fs::create_directories(folder);
  constexpr int kTicks = 3;
  std::string script = "size 320 240\nset RecordDir " + folder +
                       "\ncall StartRecord\ncall Play\nwait-event OnConnected 30000\n";
  for (int tick = 0; tick < kTicks; ++tick) script += "wait 1000\ntick 1000\n";
  script += "call StopRecord\ncall Stop\nquit\n";
  const lumivo_live::HostRun run =
      host.Run(std::string("run Lumivo.MovaniCtrl.1 --headless --manual-clock --wall-clock ") +
                   kWallClock + " --param MediaURL=" + camera.baseUrl() + "/" + c.mount +
                   "/320x240 --param RTSPStream=" + c.transport + " --script -",
               script);
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  const std::string piece = folder + "/Video_20100503120000_000.avi";
  ASSERT_TRUE(fs::exists(piece)) << run.output;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 1);

  EXPECT_EQ(Probe("stream=codec_name,codec_tag_string", piece),
            std::string(c.codec_name) + "," + c.handler + "\n");
  const std::string flags = Probe("packet=flags", piece);
  ASSERT_FALSE(flags.empty());
  EXPECT_EQ(flags[0], 'K') << "the first sample is a key sample";
  // The piece plays at the pace its pictures came, whatever the manual clock's ticks say: about
  // as long as the clip from its first recorded picture to its last, 25 pictures a second.
  // NOTE: within 10 %, not closer: recorded from the stream's start, the piece begins with
  // what the camera had ready at PLAY, which comes faster than real time (seen: 40 to 240 ms
  // of the clip within its first 3 s). The sound comes with it, so beside sound the piece
  // keeps its length (LiveRecordPace).
  const double duration = std::stod(Probe("format=duration", piece, "v"));
  const auto expect_clip_pace = [duration](size_t first, size_t last) {
    const double clip_seconds = static_cast<double>(last - first + 1) / 25.0;
    EXPECT_NEAR(duration, clip_seconds, 0.1 * clip_seconds)
        << "clip pictures " << first << " to " << last;
  };

  const std::string clip = camera.Clip(c.clip, "320x240");
  ASSERT_FALSE(clip.empty());
  if (std::string(c.clip) == "mjpeg") {
    // Each recorded picture decodes to one of the clip's, in order.
    const std::string ours =
        Capture("ffmpeg -v error -nostdin -i '" + piece + "' -f rawvideo -pix_fmt gray -");
    const std::string theirs =
        Capture("ffmpeg -v error -nostdin -i '" + clip + "' -f rawvideo -pix_fmt gray -");
    const size_t frame = 320 * 240;
    ASSERT_GT(ours.size(), 25 * frame);
    // NOTE: in order rather than contiguous: a picture lost on a busy machine's UDP path is
    // neither presented nor recorded.
    size_t at = 0;
    size_t first = 0;
    for (size_t offset = 0; offset + frame <= ours.size(); offset += frame) {
      at = theirs.find(ours.substr(offset, frame), at);
      ASSERT_NE(at, std::string::npos) << "recorded picture " << offset / frame;
      if (offset == 0) first = at / frame;
      at += frame;
    }
    expect_clip_pace(first, at / frame - 1);
    return;
  }
  const bool h264 = std::string(c.clip) == "h264";
  const std::string ours = Capture("ffmpeg -v error -nostdin -i '" + piece + "' -c copy -f " +
                                   (h264 ? "h264" : "m4v") + " -");
  const std::string theirs = Capture("ffmpeg -v error -nostdin -i '" + clip + "' -c copy -f " +
                                     (h264 ? "h264" : "m4v") + " -");
  const std::vector<std::string> recorded = CodedPictures(ours, h264);
  const std::vector<std::string> reference = CodedPictures(theirs, h264);
  ASSERT_GT(recorded.size(), 25u);
  // Each recorded picture is one of the clip's, in the clip's order (a picture lost on the
  // UDP path is neither presented nor recorded).
  size_t next = 0;
  size_t first = 0;
  for (size_t i = 0; i < recorded.size(); ++i) {
    while (next < reference.size() && reference[next] != recorded[i]) ++next;
    ASSERT_LT(next, reference.size()) << "recorded picture " << i << " is not the clip's next";
    if (i == 0) first = next;
    ++next;
  }
  expect_clip_pace(first, next - 1);
}

INSTANTIATE_TEST_SUITE_P(Mounts, LiveRecord, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RecordCase>& info) {
                           std::string name =
                               std::string(info.param.mount) + "_" + info.param.transport;
                           for (char& ch : name) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// VideoSplPeriod 3 on the manual clock: _000 with the start's name, _001 with the name of the
// first split, _002 with the same; each plays alone from a key sample. StartRecord twice in
// one second keeps both recordings; Record pressed and released before a picture leaves
// nothing. The button's caption follows the language tag.
TEST(LiveRecordSplits, PiecesNamesAndCaptions) {
  LiveCamera camera(20);
  ASSERT_TRUE(camera.ready());
  LiveHost host;
  ASSERT_TRUE(host.registered());
  const std::string folder = host.folder() + "/rec";
  fs::create_directories(folder);
  std::string script = "size 320 240\nset RecordDir " + folder +
                       "\nset VideoSplPeriod 3\n"
                       "command 2034\ncommand 2034\n"  // pressed and released: nothing left
                       "call Play\nwait-event OnConnected 20000\ncall StartRecord\ntext 2034\n";
  // Real pictures arrive while the manual clock moves one second per tick.
  for (int second = 0; second < 7; ++second) script += "wait 700\ntick 1000\n";
  // The last piece begins at the first key picture after its split: two of the clip's key
  // intervals pass before the next recording (the manual clock stands still meanwhile).
  script += "wait 2000\n";
  // Two recordings in one second of the wall clock, each with pictures.
  script +=
      "call StartRecord\nwait 1500\ncall StartRecord\nwait 1500\ncall Stop\ntext 2034\nquit\n";
  const lumivo_live::HostRun run =
      host.Run(std::string("run Lumivo.MovaniCtrl.1 --headless --manual-clock --wall-clock ") +
                   kWallClock + " --param Language=Spanish --param MediaURL=" + camera.baseUrl() +
                   "/h264/320x240 --param RTSPStream=TCP --script -",
               script);
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_NE(run.output.find("{\"text\":2034,\"value\":\"Parar de graba\"}"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("{\"text\":2034,\"value\":\"grabando\"}"), std::string::npos);

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // The first split (after the ticks 12:00:01..12:00:04) renews the base name; a later
  // StartRecord starts a new base at index 0, and its twin of the same second keeps both.
  ASSERT_GE(names.size(), 5u) << testing::PrintToString(names);
  EXPECT_EQ(names[0].substr(0, 26), "Video_20100503120000_000.a");
  const std::string split_base = names[1].substr(0, 20);
  EXPECT_NE(split_base, "Video_20100503120000");
  EXPECT_EQ(names[1], split_base + "_001.avi");
  EXPECT_EQ(names[2], split_base + "_002.avi");
  const std::string last_base = names[names.size() - 2].substr(0, 20);
  EXPECT_EQ(names[names.size() - 2], last_base + "_000.avi");
  EXPECT_EQ(names.back(), last_base + "_000_1.avi");
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    const std::string flags = Probe("packet=flags", path);
    ASSERT_FALSE(flags.empty()) << name;
    EXPECT_EQ(flags[0], 'K') << name;
    EXPECT_EQ(Capture("ffmpeg -v error -nostdin -i '" + path + "' -f null - 2>&1"), "") << name;
  }
}

// The durations of a piece's video (by its stream header) and its sound (by the samples
// ffmpeg decodes from it: 16-bit mono at 8000 Hz), in seconds.
struct StreamDurations {
  double video = 0;
  double sound = 0;
};

StreamDurations Durations(const std::string& path) {
  const std::string sound =
      Capture("ffmpeg -v error -nostdin -i '" + path + "' -map 0:a -f s16le -ac 1 -ar 8000 -");
  return StreamDurations{.video = std::strtod(Probe("stream=duration", path, "v").c_str(), nullptr),
                         .sound = static_cast<double>(sound.size()) / 16000.0};
}

struct PaceCase {
  const char* name;
  const char* stall_after;  // the camera's --stall-after, in seconds; "" for none
  bool manual_clock;
  const char* script;  // run once the first picture was shown
  size_t pieces;       // the pieces holding more than a second of sound
};

constexpr PaceCase kPaceCases[] = {
    // Counted by the timer from 1, the old rate made a 10 s piece play 11 s beside 9 s of sound.
    {"TenSecondPiece", "", false, "call StartRecord\nwait 10000\ncall StopRecord\n", 1},
    // Split after three ticks of the manual clock: each piece gets its own pace.
    {"ThreeSecondPieces", "", true,
     "set VideoSplPeriod 3\ncall StartRecord\n"
     "wait 1000\ntick 1000\nwait 1000\ntick 1000\nwait 1000\ntick 1000\n"
     "wait 1000\ntick 1000\nwait 1000\ntick 1000\nwait 1000\ntick 1000\n"
     "call StopRecord\n",
     2},
    // Pictures and sound stop 4 s after PLAY and the piece runs on: its pictures are not
    // stretched over the stall.
    {"CameraStalls", "4", false, "call StartRecord\nwait 6000\ncall StopRecord\n", 1},
};

class LiveRecordPace : public testing::TestWithParam<PaceCase> {};

// A 25-picture camera with sound: every piece's video, at the rate written when it closed,
// lasts what its sound lasts, within 3 %.
TEST_P(LiveRecordPace, VideoLastsAsLongAsTheSound) {
  const PaceCase& c = GetParam();
  std::vector<std::string> options;
  if (*c.stall_after != 0) options = {"--stall-after", c.stall_after};
  LiveCamera camera(14, options);
  ASSERT_TRUE(camera.ready());
  ASSERT_TRUE(camera.MakeClip("h264", "320x240"));
  LiveHost host;
  ASSERT_TRUE(host.registered());
  const std::string folder = host.folder() + "/rec";
  fs::create_directories(folder);
  const std::string script = "size 320 240\nset RecordDir " + folder +
                             "\ncall Play\nwait-event OnConnected 30000\n" + c.script +
                             "call Stop\nquit\n";
  const lumivo_live::HostRun run = host.Run(
      std::string("run Lumivo.MovaniCtrl.1 --headless ") +
          (c.manual_clock ? "--manual-clock " : "") + "--wall-clock " + kWallClock +
          " --param MediaURL=" + camera.baseUrl() +
          "/h264/320x240/pcmu --param RTSPStream=TCP --param NetworkTimeout=30000 --script -",
      script);
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  size_t pieces = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const StreamDurations durations = Durations(entry.path());
    if (durations.sound <= 1.0) continue;
    ++pieces;
    EXPECT_NEAR(durations.video, durations.sound, 0.03 * durations.sound)
        << entry.path().filename() << ": " << Probe("stream=nb_frames", entry.path());
  }
  EXPECT_EQ(pieces, c.pieces) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveRecordPace, testing::ValuesIn(kPaceCases),
                         [](const testing::TestParamInfo<PaceCase>& info) {
                           return std::string(info.param.name);
                         });

// Interruptions: a stalled camera with EnableReconnect suspends the recording and resumes it
// in the next piece, labelled from its first picture (Motion JPEG, although the piece opens
// before the stream's sink exists); quitting the container while recording closes the piece.
// Every piece is readable and starts with a key sample.
TEST(LiveRecordInterruptions, PiecesSurviveReconnectionAndQuit) {
  // The stream stalls 3 s after each PLAY: one timeout, one reconnection, then the quit.
  LiveCamera camera(kClipSeconds, {"--stall-after", "3"});
  ASSERT_TRUE(camera.ready());
  // Made first: the first session must see a picture within NetworkTimeout, and a camera
  // still encoding its clip on a busy machine answered later; that session then timed out
  // with nothing recorded, and its empty piece was rightly removed.
  ASSERT_TRUE(camera.MakeClip("mjpeg", "320x240"));
  LiveHost host;
  ASSERT_TRUE(host.registered());
  const std::string folder = host.folder() + "/rec";
  fs::create_directories(folder);
  const std::string script = "size 320 240\nset RecordDir " + folder +
                             "\ncall StartRecord\ncall Play\nwait-event OnConnected 20000\n"
                             "wait 7500\nquit\n";
  const lumivo_live::HostRun run =
      host.Run(std::string("run Lumivo.MovaniCtrl.1 --headless --wall-clock ") + kWallClock +
                   " --param MediaURL=" + camera.baseUrl() +
                   "/mjpeg/320x240 --param RTSPStream=UDP --param NetworkTimeout=2000"
                   " --param EnableReconnect=True --param DisplayMessages=False --script -",
               script);
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u) << testing::PrintToString(names) << run.output;
  EXPECT_EQ(names[0].substr(0, 19), "Video_2010050312000");  // the wall clock runs
  EXPECT_EQ(names[0].substr(20), "_000.avi");
  EXPECT_EQ(names[1].substr(20), "_001.avi");
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    EXPECT_EQ(Probe("stream=codec_name,codec_tag_string", path), "mjpeg,MJPG\n") << name;
    const std::string flags = Probe("packet=flags", path);
    ASSERT_FALSE(flags.empty()) << name;
    EXPECT_EQ(flags[0], 'K') << name;
    EXPECT_EQ(Capture("ffmpeg -v error -nostdin -i '" + path + "' -f null - 2>&1"), "") << name;
  }
}

// The video chunks written so far into a piece that may still be open: the writer puts each
// sample out as it comes, and the headers (the 'movi' list's among them) only at the end, so
// the chunks are walked from the first one there is.
int VideoChunksOnDisk(const std::string& path) {
  const std::vector<uint8_t> bytes = test_files::ReadFile(path);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  size_t at = std::min(text.find("00dc"), text.find("01wb"));
  int chunks = 0;
  while (at != std::string_view::npos && at + 8 <= bytes.size()) {
    const std::string_view id = text.substr(at, 4);
    const uint64_t size = test_files::Le32(bytes, at + 4);
    if ((id != "00dc" && id != "01wb") || at + 8 + size > bytes.size()) break;
    chunks += id == "00dc" ? 1 : 0;
    at += 8 + size + size % 2;
  }
  return chunks;
}

struct KilledCase {
  const char* mount;
  const char* transport;
  bool display_messages;
  const char* codec;  // ffprobe's codec name and tag
};

constexpr KilledCase kKilledCases[] = {
    {"h264", "TCP", true, "h264,H264"},
    {"mjpeg", "UDP", false, "mjpeg,MJPG"},
};

class LiveRecordCameraKilled : public testing::TestWithParam<KilledCase> {};

// The camera's process is killed while a piece is being written (no TEARDOWN, no BYE): at the
// network timeout the piece is closed whole (its headers count every sample it holds, ffmpeg
// reads it without a word), the recording stays stopped with no further piece, and the
// failure is reported: OnDisconnected, the "Time out" box only with DisplayMessages, OnError
// 512; the Record button shows "Record" again.
TEST_P(LiveRecordCameraKilled, PieceClosedWholeAndFailureReported) {
  const KilledCase& c = GetParam();
  LiveCamera camera(20);
  ASSERT_TRUE(camera.ready());
  // Made first: the short time limit that NetworkTimeout gives the requests would not wait
  // for the encoder on a busy machine.
  ASSERT_TRUE(camera.MakeClip(c.mount, "320x240"));
  LiveHost host;
  ASSERT_TRUE(host.registered());
  const std::string folder = host.folder() + "/rec";
  fs::create_directories(folder);
  const std::string script = "size 320 240\nset RecordDir " + folder +
                             "\ncall StartRecord\ncall Play\nwait-event OnConnected 30000\n"
                             "wait-event OnError 40000\ntext 2034\nquit\n";
  lumivo_live::HostRun run;
  std::thread container([&] {
    run = host.Run(std::string("run Lumivo.MovaniCtrl.1 --headless --wall-clock ") + kWallClock +
                       " --param MediaURL=" + camera.baseUrl() + "/" + c.mount +
                       "/320x240 --param RTSPStream=" + c.transport +
                       " --param NetworkTimeout=8000 --param DisplayMessages=" +
                       (c.display_messages ? "True" : "False") + " --script -",
                   script);
  });
  // Killed once the piece holds a second of pictures (bounded: the container gives up in 60 s).
  // NOTE: found by listing, as the wall clock runs: a slow start may name it a second later.
  std::string piece;
  constexpr int kPicturesBeforeKill = 25;
  int before_kill = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) piece = entry.path();
    before_kill = piece.empty() ? 0 : VideoChunksOnDisk(piece);
    if (before_kill >= kPicturesBeforeKill) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  camera.Kill();
  container.join();
  ASSERT_GE(before_kill, kPicturesBeforeKill) << run.output << run.errors;
  ASSERT_EQ(run.status, 0) << run.output << run.errors;

  EXPECT_EQ(CountLines(run.output, "{\"event\":\"OnDisconnected\""), 1) << run.output;
  EXPECT_EQ(CountLines(run.output,
                       "{\"event\":\"OnError\",\"args\":[512,\"A network error "
                       "occurred.\"]}"),
            1)
      << run.output;
  EXPECT_EQ(CountLines(run.output,
                       "{\"messagebox\":{\"text\":\"Connect fail!\",\"caption\":\"Time "
                       "out\",\"answer\":\"ok\"}}"),
            c.display_messages ? 1 : 0)
      << run.output;
  EXPECT_EQ(CountLines(run.output, "{\"text\":2034,\"value\":\"Record\"}"), 1) << run.output;

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(names.size(), 1u) << testing::PrintToString(names);
  // The wall clock runs from 12:00:00 (a sanitizer build starts seconds later).
  EXPECT_TRUE(std::regex_match(names[0], std::regex("Video_201005031200[0-5][0-9]_000\\.avi")))
      << names[0];
  const std::vector<uint8_t> bytes = test_files::ReadFile(piece);
  ASSERT_GT(bytes.size(), 12u);
  EXPECT_EQ(test_files::Le32(bytes, 4), bytes.size() - 8) << "the RIFF size covers the file";
  EXPECT_EQ(Probe("stream=codec_name,codec_tag_string", piece), std::string(c.codec) + "\n");
  // The header's frame count is the samples the file holds: the piece was closed, not cut.
  const std::string counts = Capture(
      "ffprobe -v error -count_packets -select_streams v -show_entries "
      "stream=nb_frames,nb_read_packets -of csv=p=0 '" +
      piece + "' 2>&1");
  const size_t comma = counts.find(',');
  ASSERT_NE(comma, std::string::npos) << counts;
  EXPECT_EQ(counts.substr(0, comma) + "\n", counts.substr(comma + 1)) << counts;
  EXPECT_GE(std::stoi(counts), before_kill) << counts;
  const std::string flags = Probe("packet=flags", piece);
  ASSERT_FALSE(flags.empty());
  EXPECT_EQ(flags[0], 'K');
  EXPECT_EQ(Capture("ffmpeg -v error -nostdin -i '" + piece + "' -f null - 2>&1"), "");
}

INSTANTIATE_TEST_SUITE_P(Transports, LiveRecordCameraKilled, testing::ValuesIn(kKilledCases),
                         [](const testing::TestParamInfo<KilledCase>& info) {
                           return std::string(info.param.mount) + "_" + info.param.transport;
                         });

// The recording fills its disk (a small tmpfs) after a second or two: the write that fails is
// reported as a piece that cannot be created is (the error box with DisplayMessages, OnError
// 1282 once, the default-folder question), the recording stops (the Record button says
// "Record" again, no further piece is opened), and the piece closes into a file the reference
// reader takes, whose header counts every sample it holds.
TEST(LiveRecordFullDisk, FailedWriteStopsTheRecordingAndIsReportedOnce) {
  test_files::SmallTmpfs disk(160 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
  LiveCamera camera(14);
  ASSERT_TRUE(camera.ready());
  ASSERT_TRUE(camera.MakeClip("h264", "320x240"));
  LiveHost host;
  ASSERT_TRUE(host.registered());
  const std::string script = "size 320 240\nset RecordDir " + disk.path() +
                             "\nanswer messages no\ncall Play\nwait-event OnConnected 30000\n"
                             "call StartRecord\nwait-event OnError 30000\ntext 2034\n"
                             "wait 1500\ncall Stop\nquit\n";
  const lumivo_live::HostRun run =
      host.Run("run Lumivo.MovaniCtrl.1 --headless --param DisplayMessages=True --param MediaURL=" +
                   camera.baseUrl() + "/h264/320x240/pcmu --param RTSPStream=TCP --script -",
               script);
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_EQ(CountLines(run.output, "{\"event\":\"OnError\""), 1) << run.output;
  EXPECT_EQ(CountLines(run.output,
                       "{\"event\":\"OnError\",\"args\":[1282,\"Could not create recording "
                       "file.\"]}"),
            1);
  EXPECT_EQ(CountLines(run.output,
                       "{\"messagebox\":{\"text\":\"Not have enough privilege to record on this "
                       "directory!\",\"caption\":\"Error\",\"answer\":\"ok\"}}"),
            1);
  EXPECT_EQ(CountLines(run.output,
                       "{\"messagebox\":{\"text\":\"Do you want to chage to the default "
                       "directory?\",\"caption\":\"Directory\",\"answer\":\"no\"}}"),
            1);
  EXPECT_EQ(CountLines(run.output, "{\"text\":2034,\"value\":\"Record\"}"), 1);

  std::vector<std::string> pieces;
  for (const auto& entry : fs::directory_iterator(disk.path())) pieces.push_back(entry.path());
  ASSERT_EQ(pieces.size(), 1u) << testing::PrintToString(pieces);
  const std::string& piece = pieces[0];
  const std::vector<uint8_t> bytes = test_files::ReadFile(piece);
  ASSERT_GT(bytes.size(), 12u);
  EXPECT_EQ(test_files::Le32(bytes, 4), bytes.size() - 8) << "the RIFF size covers the file";
  const std::string counts = Capture(
      "ffprobe -v error -count_packets -select_streams v -show_entries "
      "stream=nb_frames,nb_read_packets -of csv=p=0 '" +
      piece + "' 2>&1");
  const size_t comma = counts.find(',');
  ASSERT_NE(comma, std::string::npos) << counts;
  EXPECT_EQ(counts.substr(0, comma) + "\n", counts.substr(comma + 1)) << counts;
  EXPECT_GE(std::stoi(counts), 10) << counts;
  EXPECT_EQ(Probe("stream=codec_type", piece, "a"), "audio\n");
  const std::string flags = Probe("packet=flags", piece);
  ASSERT_FALSE(flags.empty());
  EXPECT_EQ(flags[0], 'K');
  EXPECT_EQ(Capture("ffmpeg -v error -nostdin -i '" + piece + "' -f null - 2>&1"), "");
}

// A piece nearing the file size limit asks for an early split: with a limit of 1 MB (set for
// the container through the environment) a 1280x720 stream gives several pieces, each below
// the limit and readable, long before VideoSplPeriod.
TEST(LiveRecordLimit, PieceNearTheSizeLimitSplitsEarly) {
  LiveCamera camera(kClipSeconds);
  ASSERT_TRUE(camera.ready());
  LiveHost host;
  ASSERT_TRUE(host.registered());
  const std::string folder = host.folder() + "/rec";
  fs::create_directories(folder);
  const std::string script = "size 640 480\nset RecordDir " + folder +
                             "\ncall Play\nwait-event OnConnected 20000\ncall StartRecord\n"
                             "wait 4000\ncall StopRecord\ncall Stop\nquit\n";
  constexpr uint64_t kLimit = 1 << 20;
  setenv("PLATFORM_AVI_SIZE_LIMIT", std::to_string(kLimit).c_str(), 1);
  const lumivo_live::HostRun run =
      host.Run("run Lumivo.MovaniCtrl.1 --headless --param MediaURL=" + camera.baseUrl() +
                   "/h264/1280x720 --param RTSPStream=TCP --script -",
               script);
  unsetenv("PLATFORM_AVI_SIZE_LIMIT");
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  std::vector<std::string> pieces;
  for (const auto& entry : fs::directory_iterator(folder)) pieces.push_back(entry.path());
  EXPECT_GE(pieces.size(), 2u);
  for (const std::string& piece : pieces) {
    EXPECT_LT(fs::file_size(piece), kLimit) << piece;
    EXPECT_EQ(Capture("ffmpeg -v error -nostdin -i '" + piece + "' -f null - 2>&1"), "") << piece;
  }
}

}  // namespace
