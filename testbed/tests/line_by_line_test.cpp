// The built container driven as a person or another program drives it: script lines written to
// its standard input (a pipe) one at a time, with pauses between them, and the run ended from
// outside. While the pipe holds the next line back, the controls go on: events are printed as
// they happen, also inside a modal dialog's loop, on a page of two controls too. Lines keep
// their order however the bytes arrive. A signal (SIGTERM, SIGINT) or a reader that closes the
// container's output ends the run in order: a recording in progress reads back whole, with its
// sound, and every session is torn down at the camera.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camera_viewer/video/tests/live_host.h"
#include "platform/tests/scripted_container.h"
#include "platform/tests/test_files.h"
#include "platform/tests/time_scale.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using host_test::Child;
using host_test::Contains;
using host_test::ScriptedContainer;
using lumivo_live::LiveCamera;
using test_files::Capture;
using test_files::TempFolder;

const std::string kHost = std::string(PROJECT_BINARY_DIR) + "/bin/controlhost";
const std::string kLumivo = "Lumivo.MovaniCtrl.1";
// Long enough for every session of a test: the camera plays its clip once.
constexpr int kClipSeconds = 12;
// How soon an event is printed after what caused it, while no line comes.
constexpr auto kEventBound = 3s;
// How soon a signal or a closed output ends the run, recordings closed and sessions torn down.
constexpr auto kEndBound = 5s;
// The caption of Lumivo's property frame, the modal dialog of its Properties verb.
constexpr char kFrameCaption[] = "Tarnix Control Properties";

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// A registry and home of its own with Lumivo registered in it.
class Folder {
 public:
  Folder() : folder_("line-by-line") {
    const std::string command = "env PLATFORM_REGISTRY_DIR='" + path() + "' " + kHost +
                                " register " + PROJECT_BINARY_DIR + "/lib/Lumivo.so > /dev/null";
    registered_ = !path().empty() && std::system(command.c_str()) == 0;
  }
  bool registered() const { return registered_; }
  std::string path() const { return folder_.path().string(); }

 private:
  TempFolder folder_;
  bool registered_ = false;
};

// `controlhost run Lumivo ... --headless --script -` with `params` (NAME=VALUE).
std::vector<std::string> RunLumivo(const std::vector<std::string>& params,
                                   const std::string& script = "-") {
  std::vector<std::string> argv = {"run", kLumivo, "--headless"};
  for (const std::string& param : params) {
    argv.push_back("--param");
    argv.push_back(param);
  }
  argv.push_back("--script");
  argv.push_back(script);
  return argv;
}

// The index of the first output line from `from` on that begins with `prefix`, waiting up to
// `limit` for it; -1 when none came.
int AwaitLine(Child& output, size_t from, const std::string& prefix,
              std::chrono::milliseconds limit) {
  return output.WaitLine(
      from, [&](const std::string& line) { return StartsWith(line, prefix); }, limit);
}

// Every output line, once the container's output has ended (bounded).
std::vector<std::string> AllLines(Child& output) {
  output.WaitLine(
      0, [](const std::string&) { return false; }, Scaled(20s));
  std::vector<std::string> lines;
  for (size_t i = 0, n = output.LineCount(); i < n; ++i) lines.push_back(output.Line(i));
  return lines;
}

// Where `got` first differs from `expected`, for a failure's message.
std::string FirstDifference(const std::vector<std::string>& got,
                            const std::vector<std::string>& expected) {
  for (size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
    const std::string mine = i < got.size() ? got[i] : "(none)";
    const std::string theirs = i < expected.size() ? expected[i] : "(none)";
    if (mine != theirs) {
      return "line " + std::to_string(i) + " of " + std::to_string(got.size()) + ": " + mine +
             "\nexpected (of " + std::to_string(expected.size()) + "): " + theirs;
    }
  }
  return "";
}

// Whether the container said why its run ended in one line of its own on its error stream
// (a control's diagnostics aside), naming `reason`.
testing::AssertionResult SaidOnce(const ScriptedContainer& container, const std::string& reason) {
  std::vector<std::string> lines;
  std::istringstream text(container.Errors());
  for (std::string line; std::getline(text, line);) {
    if (StartsWith(line, "controlhost:")) lines.push_back(line);
  }
  if (lines.size() == 1 && Contains(lines[0], reason)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "not one line naming " << reason << ":\n"
                                     << container.Errors();
}

int CountRequests(const std::string& log, const std::string& method) {
  std::ifstream requests(log);
  int count = 0;
  for (std::string line; std::getline(requests, line);) {
    count += Contains(line, "\"method\": \"" + method + "\"");
  }
  return count;
}

// Lumivo in the container, headless and fed line by line, the test camera's 320 x 240 clip
// ready for it and the frame sized to it.
class LumivoLineByLine : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.registered());
    ASSERT_TRUE(camera_.ready());
    ASSERT_TRUE(camera_.MakeClip("h264", "320x240"));
    container_ = std::make_unique<ScriptedContainer>(
        folder_.path(),
        RunLumivo({"MediaURL=" + camera_.baseUrl() + "/h264/320x240", "RTSPStream=TCP"}));
    ASSERT_TRUE(container_->started());
    ASSERT_NE(container_->Ask("size 320 240"), "");
  }

  Folder folder_;
  LiveCamera camera_{kClipSeconds};
  std::unique_ptr<ScriptedContainer> container_;
};

// Play, then nothing on the pipe: OnConnected is printed while the next line is held back, and
// the lines that come later run as usual.
TEST_F(LumivoLineByLine, AnEventIsPrintedWhileThePipeHoldsTheNextLine) {
  ScriptedContainer& container = *container_;
  Child& output = container.child();

  const size_t from = output.LineCount();
  const auto play_sent = std::chrono::steady_clock::now();
  container.Send("call Play");
  const int connected = AwaitLine(output, from, R"({"event":"OnConnected")", Scaled(kEventBound));
  const auto printed_after = std::chrono::steady_clock::now() - play_sent;
  ASSERT_GE(connected, 0) << "no OnConnected while the pipe held the next line\n"
                          << output.Output() << container.Errors();
  EXPECT_LE(printed_after, Scaled(kEventBound));
  RecordProperty(
      "OnConnectedAfterPlayMs",
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(printed_after).count()));

  // The next lines run when they come; the event was printed once.
  EXPECT_EQ(container.Ask("get VWidth"), R"({"get":"VWidth","value":320})");
  EXPECT_NE(container.Ask("call Stop"), "");
  container.Send("quit");
  output.CloseInput();
  EXPECT_EQ(output.Wait(Scaled(10s)), 0) << container.Errors();
  EXPECT_EQ(container.Count(R"({"event":"OnConnected")"), 1) << output.Output();
}

// A modal dialog opened by one line takes the lines that come seconds later, and the control
// goes on while it waits for them: Play sent to the dialog's loop connects, and OnConnected is
// printed before any further line comes. The dialog lines that follow still find the dialog,
// and the lines after it run once it closed.
TEST_F(LumivoLineByLine, AModalDialogTakesLaterLinesAndEventsGoOnMeanwhile) {
  ScriptedContainer& container = *container_;
  Child& output = container.child();
  container.Send("verb Properties");
  const int opened = AwaitLine(output, 0, R"({"dialog":{"event":"open")", Scaled(20s));
  ASSERT_GE(opened, 0) << output.Output() << container.Errors();
  // The dialog's loop waits for its next line.
  std::this_thread::sleep_for(1s);

  const size_t from = output.LineCount();
  const auto play_sent = std::chrono::steady_clock::now();
  container.Send("call Play");
  const int connected = AwaitLine(output, from, R"({"event":"OnConnected")", Scaled(kEventBound));
  ASSERT_GE(connected, 0) << "no OnConnected while the dialog waited for its next line\n"
                          << output.Output() << container.Errors();
  EXPECT_LE(std::chrono::steady_clock::now() - play_sent, Scaled(kEventBound));
  // The call ran from the dialog's loop: the dialog is still open.
  EXPECT_EQ(AwaitLine(output, 0, R"({"dialog":{"event":"close")", 0ms), -1) << output.Output();

  std::this_thread::sleep_for(1s);
  EXPECT_EQ(container.Ask(std::string("dialog-wait \"") + kFrameCaption + "\" 2000"),
            std::string(R"({"dialog-wait":")") + kFrameCaption + "\"}");
  const size_t before_press = output.LineCount();
  EXPECT_EQ(container.Ask("dialog-press 1"), R"({"dialog-press":1})");
  EXPECT_GE(AwaitLine(output, before_press, R"({"dialog":{"event":"close")", Scaled(10s)), 0)
      << output.Output();
  // After the dialog: the verb returned, the control plays on.
  EXPECT_EQ(container.Ask("get VWidth"), R"({"get":"VWidth","value":320})");
  container.Send("quit");
  output.CloseInput();
  EXPECT_EQ(output.Wait(Scaled(10s)), 0) << output.Output() << container.Errors();
}

// Two controls on one page, each Play sent and then nothing: both connect and draw while the
// pipe holds the next line. SIGTERM then ends the page in order: both sessions torn down at
// the camera, exit status 143 within a few seconds.
TEST(LineByLine, APageOfTwoControlsGoesOnBetweenLinesAndEndsInOrderOnSigterm) {
  Folder folder;
  ASSERT_TRUE(folder.registered());
  const std::string camera_log = folder.path() + "/camera-requests.log";
  LiveCamera camera(kClipSeconds, {"--log", camera_log});
  ASSERT_TRUE(camera.ready());
  ASSERT_TRUE(camera.MakeClip("h264", "320x240"));
  ASSERT_TRUE(camera.MakeClip("mjpeg", "320x240"));
  ScriptedContainer page(
      folder.path(),
      {"page", "--headless", "--script", "-", "--control", "a=" + kLumivo, "--control",
       "b=" + kLumivo, "--param", "a.MediaURL=" + camera.baseUrl() + "/h264/320x240", "--param",
       "a.RTSPStream=TCP", "--param", "b.MediaURL=" + camera.baseUrl() + "/mjpeg/320x240",
       "--param", "b.RTSPStream=TCP"});
  ASSERT_TRUE(page.started());
  Child& output = page.child();

  const size_t from = output.LineCount();
  const auto play_sent = std::chrono::steady_clock::now();
  output.Write("a: call Play\nb: call Play\n");
  const auto event_deadline = play_sent + Scaled(kEventBound);
  for (const char* name : {"a", "b"}) {
    const std::string prefix = std::string(R"({"control":")") + name + R"(","event":"OnConnected")";
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        event_deadline - std::chrono::steady_clock::now());
    EXPECT_GE(AwaitLine(output, from, prefix, std::max(left, 0ms)), 0)
        << name << ": no OnConnected while the pipe held the next line\n"
        << output.Output() << page.Errors();
  }
  // Both drew while no line came.
  std::this_thread::sleep_until(play_sent + 2s);
  for (const char* name : {"a", "b"}) EXPECT_GT(page.Pictures(name), 0) << name;

  // No line comes any more; the page is ended from outside.
  const auto signalled = std::chrono::steady_clock::now();
  output.Signal(SIGTERM);
  EXPECT_EQ(output.Wait(Scaled(kEndBound)), 128 + SIGTERM) << output.Output() << page.Errors();
  EXPECT_LE(std::chrono::steady_clock::now() - signalled, Scaled(kEndBound));
  EXPECT_TRUE(SaidOnce(page, "SIGTERM"));
  // Both sessions ended at the camera; the log may be written a moment after the request.
  const auto deadline = std::chrono::steady_clock::now() + Scaled(5s);
  while (CountRequests(camera_log, "TEARDOWN") < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(CountRequests(camera_log, "PLAY"), 2);
  EXPECT_EQ(CountRequests(camera_log, "TEARDOWN"), 2);
}

// A modal dialog open, its loop waiting for a line that never comes: SIGTERM still ends the
// run within a few seconds, with status 143.
TEST(LineByLine, ASignalEndsTheRunWhileAModalDialogWaitsForLines) {
  Folder folder;
  ASSERT_TRUE(folder.registered());
  ScriptedContainer container(folder.path(), RunLumivo({}));
  ASSERT_TRUE(container.started());
  Child& output = container.child();
  ASSERT_NE(container.Ask("size 320 240"), "");
  container.Send("verb Properties");
  ASSERT_GE(AwaitLine(output, 0, R"({"dialog":{"event":"open")", Scaled(20s)), 0)
      << output.Output() << container.Errors();
  std::this_thread::sleep_for(500ms);
  const auto signalled = std::chrono::steady_clock::now();
  output.Signal(SIGTERM);
  EXPECT_EQ(output.Wait(Scaled(kEndBound)), 128 + SIGTERM) << output.Output() << container.Errors();
  EXPECT_LE(std::chrono::steady_clock::now() - signalled, Scaled(kEndBound));
  EXPECT_TRUE(SaidOnce(container, "SIGTERM"));
}

// How a recording in progress is ended from outside, and the exit status that says so.
struct RecordingEnd {
  const char* name;
  int signal;  // 0: the reader closes the container's output
  int status;
  const char* said;  // in the container's one line on its error stream
};

constexpr RecordingEnd kRecordingEnds[] = {
    {"Sigterm", SIGTERM, 128 + SIGTERM, "SIGTERM"},
    {"Sigint", SIGINT, 128 + SIGINT, "SIGINT"},
    {"ClosedOutput", 0, 1, "output"},
};

void PrintTo(const RecordingEnd& end, std::ostream* out) { *out << end.name; }

class RecordingEndedFromOutside : public testing::TestWithParam<RecordingEnd> {};

// One stream of an AVI file as ffprobe reads it.
struct AviStream {
  std::string codec;
  long header_count = -1;  // frames (video) or samples (sound) the headers announce
  long packets = -1;       // chunks read to the end of the file
};

// The streams of `path` by type ("video", "audio").
std::map<std::string, AviStream> ProbeStreams(const std::string& path) {
  std::map<std::string, AviStream> streams;
  std::istringstream lines(
      Capture("ffprobe -v error -count_packets -show_entries "
              "stream=codec_name,codec_type,nb_frames,nb_read_packets -of csv=p=0 '" +
              path + "' 2>&1"));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream words(line);
    for (std::string field; std::getline(words, field, ',');) fields.push_back(field);
    if (fields.size() != 4) continue;
    streams[fields[1]] = {.codec = fields[0],
                          .header_count = std::atol(fields[2].c_str()),
                          .packets = std::atol(fields[3].c_str())};
  }
  return streams;
}

// Lumivo records the camera's pictures and sound while no line comes; the run is ended from
// outside within a few seconds, with the status that says how, and the piece reads back to
// its end: its headers count what it holds, its video and its sound each as long as the time
// recorded.
TEST_P(RecordingEndedFromOutside, ThePieceReadsBackWithItsPicturesAndSound) {
  const RecordingEnd& end = GetParam();
  Folder folder;
  ASSERT_TRUE(folder.registered());
  LiveCamera camera(kClipSeconds);
  ASSERT_TRUE(camera.ready());
  ASSERT_TRUE(camera.MakeClip("h264", "640x480"));
  const std::string record_dir = folder.path() + "/rec";
  fs::create_directories(record_dir);
  ScriptedContainer container(folder.path(),
                              RunLumivo({"MediaURL=" + camera.baseUrl() + "/h264/640x480/pcmu",
                                         "RTSPStream=TCP", "RecordDir=" + record_dir}));
  ASSERT_TRUE(container.started());
  Child& output = container.child();
  ASSERT_NE(container.Ask("size 640 480"), "");
  ASSERT_NE(container.Ask("call Play"), "");
  ASSERT_EQ(container.Ask("wait-event OnConnected " + ScaledMs(15000)),
            R"({"wait-event":"OnConnected","seen":true})")
      << output.Output() << container.Errors();
  ASSERT_EQ(container.Ask("call StartRecord"), R"({"call":"StartRecord","result":null})")
      << container.Errors();
  const auto record_started = std::chrono::steady_clock::now();
  // Recorded while no line comes.
  std::this_thread::sleep_for(3s);

  const auto ended = std::chrono::steady_clock::now();
  if (end.signal != 0) {
    output.Signal(end.signal);
  } else {
    output.CloseOutput();
  }
  const int status = output.Wait(Scaled(kEndBound));
  const auto ending = std::chrono::steady_clock::now() - ended;
  EXPECT_EQ(status, end.status) << output.Output() << container.Errors();
  EXPECT_LE(ending, Scaled(kEndBound));
  EXPECT_TRUE(SaidOnce(container, end.said));

  std::vector<std::string> pieces;
  for (const auto& entry : fs::directory_iterator(record_dir)) pieces.push_back(entry.path());
  ASSERT_EQ(pieces.size(), 1u) << testing::PrintToString(pieces);
  const std::string& piece = pieces[0];
  EXPECT_EQ(Capture("ffmpeg -v error -nostdin -i '" + piece + "' -f null - 2>&1"), "");
  std::map<std::string, AviStream> streams = ProbeStreams(piece);
  ASSERT_EQ(streams.size(), 2u) << Capture("ffprobe -v error -show_streams '" + piece + "' 2>&1");
  const AviStream& video = streams["video"];
  const AviStream& sound = streams["audio"];
  EXPECT_EQ(video.codec, "h264");
  EXPECT_EQ(sound.codec, "pcm_s16le");
  // Closed, not cut: the headers count every picture and every sample the file holds.
  EXPECT_EQ(video.header_count, video.packets);
  const long samples = static_cast<long>(
      Capture("ffmpeg -v error -nostdin -i '" + piece + "' -map 0:a -f s16le -").size() / 2);
  EXPECT_EQ(sound.header_count, samples);

  // The clip runs at 25 pictures a second with a key picture every second, and a piece starts
  // at a key picture; its sound is 8000 samples a second from the same moment.
  const double recorded = std::chrono::duration<double>(ended - record_started).count();
  const double video_seconds = video.packets / 25.0;
  const double sound_seconds = samples / 8000.0;
  const double slack = 0.5 * TestTimeScale();
  EXPECT_GE(video_seconds, recorded - 1.0 - slack) << "recorded for " << recorded << " s";
  EXPECT_LE(video_seconds, recorded + 0.2) << "recorded for " << recorded << " s";
  EXPECT_NEAR(sound_seconds, video_seconds, slack) << "the sound does not reach the end";
}

INSTANTIATE_TEST_SUITE_P(Ends, RecordingEndedFromOutside, testing::ValuesIn(kRecordingEnds),
                         [](const testing::TestParamInfo<RecordingEnd>& info) {
                           return std::string(info.param.name);
                         });

// How the test writes the script's bytes into the pipe.
struct Chunking {
  const char* name;
  std::vector<int> sizes;  // write sizes, used in turn; empty: the whole script in one write
};

// Each script line runs once and in order however its bytes arrive: the same script through a
// pipe gives exactly the output it gives from a file (read as each line is needed), also for a
// last line without a newline, blank and comment lines, and a modal dialog the script's end
// finds open (cancelled, as it is at the end of a file).
TEST(LineByLine, LinesKeepTheirOrderWhateverChunksTheyArriveIn) {
  Folder folder;
  ASSERT_TRUE(folder.registered());
  constexpr int kPairs = 60;
  std::string script = "size 320 240\n";
  for (int i = 0; i < kPairs; ++i) {
    script += "set MediaURL rtsp://10.0.0.1/" + std::to_string(i) + "\nget MediaURL\n";
    if (i % 17 == 0) script += "\n# a comment\n";
  }
  // A last line without a newline.
  for (const char* last : {"get MediaURL", "verb Properties"}) {
    SCOPED_TRACE(last);
    const std::string whole = script + last;
    const std::string file = folder.path() + "/script.txt";
    std::ofstream(file) << whole;
    ScriptedContainer from_file(folder.path(), RunLumivo({}, file));
    ASSERT_TRUE(from_file.started());
    from_file.child().CloseInput();
    const int file_status = from_file.child().Wait(Scaled(20s));
    const std::vector<std::string> reference = AllLines(from_file.child());
    ASSERT_EQ(file_status, 0) << from_file.Errors();
    // The reference itself: every get answered once, in order.
    std::vector<std::string> gets;
    for (const std::string& line : reference) {
      if (StartsWith(line, R"({"get":"MediaURL")")) gets.push_back(line);
    }
    ASSERT_EQ(gets.size(), kPairs + (std::string(last) == "get MediaURL" ? 1u : 0u));
    for (int i = 0; i < kPairs; ++i) {
      EXPECT_EQ(gets[i],
                R"({"get":"MediaURL","value":"rtsp://10.0.0.1/)" + std::to_string(i) + "\"}");
    }

    const Chunking kChunkings[] = {
        {"whole", {}},
        {"odd sizes", {1, 2, 3, 5, 7, 11, 13, 29}},
        {"line halves", {9, 31}},
    };
    for (const Chunking& chunking : kChunkings) {
      SCOPED_TRACE(chunking.name);
      ScriptedContainer piped(folder.path(), RunLumivo({}));
      ASSERT_TRUE(piped.started());
      Child& output = piped.child();
      if (chunking.sizes.empty()) {
        output.Write(whole);
      } else {
        size_t at = 0;
        for (size_t turn = 0; at < whole.size(); ++turn) {
          const size_t size = chunking.sizes[turn % chunking.sizes.size()];
          output.Write(whole.substr(at, size));
          at += size;
          std::this_thread::sleep_for(1ms);
        }
      }
      output.CloseInput();
      const int status = output.Wait(Scaled(20s));
      EXPECT_EQ(status, file_status) << piped.Errors();
      EXPECT_EQ(FirstDifference(AllLines(output), reference), "");
    }
  }
}

}  // namespace
