// Drelin, Kavrin and Lumivo in the built container on a real X display (a virtual one, Xvfb),
// each against its own peer, read back from the screen itself (xwd), not from the container's
// own picture of its windows. While the script waits as a user's script does (a long `wait`, or
// no line at all for a while), each control's area of the frame's X window matches a picture of
// its peer's clip and moves on from one read of the screen to the next: status texts such as
// "Connecting..." have given way to pictures, and pictures drawn from a control's own threads
// reach the screen with nothing else waking the container.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camera_viewer/video/tests/live_host.h"
#include "platform/tests/scripted_container.h"
#include "platform/tests/time_scale.h"
#include "platform/tests/virtual_display.h"
#include "stream_dvr_viewer/tests/drelin_live_support.h"
#include "testbed/tests/live_peers.h"

namespace {

using namespace std::chrono_literals;
using host_test::ScriptedContainer;
using lumivo_live::Screenshot;
using lumivo_live::ShotMatch;
using screen_test::CaptureDisplay;
using screen_test::VirtualDisplay;
using screen_test::XWindow;
using std::chrono::milliseconds;
using testbed_live::PlaceLine;
using testbed_live::PullDvr;
using testbed_live::Region;

const std::string kHost = std::string(PROJECT_BINARY_DIR) + "/bin/controlhost";
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
// The container's frame on the display, as SDL names it.
constexpr char kFrameTitle[] = "controlhost";
// Both sides decode the same bitstream; only the colour conversions differ.
constexpr double kSamePicturePsnr = 35.0;
// A run of reads of the screen, the first and the last this far apart (a second or more, so
// that a live cell must have moved on however it is shown) ...
constexpr auto kReadsSpan = 1200ms;
// ... and this many in all, evenly spaced: a live cell shows a new picture at every read (the
// clips play 25 pictures a second, and none repeats a picture within the span), which a screen
// shown again only now and then (once a second, say) does not.
constexpr int kReadsInRun = 4;
// The script's wait, as a user's script would have it, during which the screen is read: room
// for a control's first pictures and two runs of reads on a loaded machine.
constexpr int kWaitMs = 10000;
constexpr int kLumivoClipSeconds = 10;
// The camera's smallest mount: its clip is decoded and compared with every run of reads.
constexpr char kLumivoSize[] = "320x240";
const std::string kDrelinClip = drelin_test::kClipDir + "/dvr-mpeg4-352x288-4s.m4v";

// A control's area of the frame and the clip its peer plays there.
struct Cell {
  Region region;     // in the frame's client area
  std::string clip;  // what the area shows
  bool flipped;      // coded upside down and drawn upright
};

// A run of reads of the screen, each cell of the frame matched against its clip in each.
struct Reads {
  std::vector<std::vector<ShotMatch>> cells;   // [cell][read]
  std::chrono::steady_clock::time_point done;  // when the last read was taken

  // The cell shows its clip in every read, and a new picture in each read after the first.
  bool Live(size_t cell) const {
    const std::vector<ShotMatch>& reads = cells[cell];
    for (size_t i = 0; i < reads.size(); ++i) {
      if (reads[i].best_psnr < kSamePicturePsnr) return false;
      if (i > 0 && reads[i].best_frame == reads[i - 1].best_frame) return false;
    }
    return true;
  }
  bool AllLive() const {
    for (size_t cell = 0; cell < cells.size(); ++cell) {
      if (!Live(cell)) return false;
    }
    return !cells.empty();
  }
  std::string Describe(const std::vector<Cell>& named) const {
    std::ostringstream text;
    for (size_t cell = 0; cell < named.size() && cell < cells.size(); ++cell) {
      text << named[cell].region.name << ":";
      for (const ShotMatch& read : cells[cell]) {
        text << " " << read.best_psnr << " dB (picture " << read.best_frame << ")";
      }
      text << "\n";
    }
    return text.str();
  }
};

class OnScreen : public testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new VirtualDisplay(kScreenWidth, kScreenHeight); }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
    for (const char* library : {"Lumivo", "Drelin", "Kavrin"}) {
      const std::string command = "env PLATFORM_REGISTRY_DIR='" + folder() + "' HOME='" + folder() +
                                  "' " + kHost + " register " + PROJECT_BINARY_DIR + "/lib/" +
                                  library + ".so > /dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0) << library;
    }
  }

  const std::string& folder() const { return scratch_.folder(); }

  // The container on the display, its script fed one line at a time.
  std::unique_ptr<ScriptedContainer> Start(const std::vector<std::string>& arguments) {
    return std::make_unique<ScriptedContainer>(folder(), arguments,
                                               std::vector<std::string>{"DISPLAY=" + display()});
  }

  // The frame's X window once it stands on the display at `width` x `height`.
  std::optional<XWindow> AwaitFrame(int width, int height) {
    const auto deadline = std::chrono::steady_clock::now() + Scaled(20s);
    for (;;) {
      for (const XWindow& window : screen_test::XWindows(display())) {
        if (window.name == kFrameTitle && window.width == width && window.height == height) {
          return window;
        }
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(100ms);
    }
  }

  // The display's windows, for a failure's message.
  std::string ListWindows() {
    return screen_test::RunX(display(), "xwininfo -root -children").value_or("no xwininfo");
  }

  // Reads the screen kReadsInRun times over kReadsSpan and matches each cell of `frame` in
  // every read.
  Reads ReadRun(const XWindow& frame, const std::vector<Cell>& cells) {
    const auto first_at = std::chrono::steady_clock::now();
    std::vector<Screenshot> shots;
    for (int i = 0; i < kReadsInRun; ++i) {
      std::this_thread::sleep_until(first_at + kReadsSpan * i / (kReadsInRun - 1));
      screen_test::Picture picture = CaptureDisplay(display(), folder());
      shots.push_back({picture.width, picture.height, std::move(picture.argb)});
    }
    Reads reads;
    reads.done = std::chrono::steady_clock::now();
    std::vector<const Screenshot*> pictures;
    for (const Screenshot& shot : shots) pictures.push_back(&shot);
    for (const Cell& cell : cells) {
      Region on_display = cell.region;
      on_display.left += frame.x;
      on_display.top += frame.y;
      reads.cells.push_back(
          testbed_live::MatchRegion(pictures, on_display, cell.clip, cell.flipped));
    }
    return reads;
  }

  // Reads the screen in runs until every cell is live in one run, starting none after `until`;
  // the last run read.
  Reads AwaitLive(const XWindow& frame, const std::vector<Cell>& cells,
                  std::chrono::steady_clock::time_point until) {
    Reads reads;
    do {
      reads = ReadRun(frame, cells);
    } while (!reads.AllLive() && std::chrono::steady_clock::now() < until);
    return reads;
  }

  // Ends the script; the container's exit status.
  static int Quit(ScriptedContainer& host) {
    host.Send("quit");
    host.child().CloseInput();
    return host.child().Wait(Scaled(30s));
  }

  // The container started with `arguments` on the display, its frame `width` x `height`: the
  // `start` lines, the last answered by a line beginning with `started`, then a `wait` while
  // the screen is read. Every cell is live during the wait.
  void CheckLiveDuringWait(const std::vector<std::string>& arguments, int width, int height,
                           const std::vector<Cell>& cells, const std::vector<std::string>& start,
                           const std::string& started) {
    auto host = Start(arguments);
    ASSERT_TRUE(host->started());
    for (const std::string& line : start) host->Send(line);
    // A start may hold the script a while (Drelin's DoConnect waits before it connects): the
    // wait follows its answer, as a user's next line would.
    ASSERT_GE(
        host->child().WaitLine(
            0, [&](const std::string& line) { return line.rfind(started, 0) == 0; }, Scaled(20s)),
        0)
        << host->child().Output() << host->Errors();
    // The wait begins once the container reads it, after it was sent: a read of the screen
    // taken before this time was taken during the wait.
    const auto wait_ends = std::chrono::steady_clock::now() + Scaled(milliseconds(kWaitMs));
    host->Send("wait " + ScaledMs(kWaitMs));
    const std::optional<XWindow> frame = AwaitFrame(width, height);
    ASSERT_TRUE(frame) << ListWindows() << host->child().Output() << host->Errors();
    const Reads reads = AwaitLive(*frame, cells, wait_ends);
    EXPECT_TRUE(reads.AllLive()) << reads.Describe(cells) << host->child().Output();
    EXPECT_LT(reads.done, wait_ends) << "the screen was read only after the script's wait";
    EXPECT_EQ(Quit(*host), 0) << host->child().Output() << host->Errors();
  }

  static const std::string& display() { return display_->name(); }

  static VirtualDisplay* display_;
  drelin_test::Scratch scratch_;
};

VirtualDisplay* OnScreen::display_ = nullptr;

// Drelin draws from its decoding thread: during `wait` its pictures reach the screen, and its
// "Connecting..." gives way to them.
TEST_F(OnScreen, DrelinIsLiveDuringAWait) {
  drelin_test::DvrSimulator dvr(folder() + "/stream-dvr", {"0=mpeg4:352x288"});
  ASSERT_FALSE(dvr.address().empty());
  CheckLiveDuringWait(
      {"run", "DRELIN.DrelinCtrl.2", "--script", "-"}, 352, 288,
      {{{"drelin", 0, 0, 352, 288}, kDrelinClip, false}},
      {"size 352 288", "call DoSetServerIP " + dvr.address(), "call DoSetCameraID 0",
       "call DoSetCameraWidth 352", "call DoSetCameraHeight 288", "call DoConnect"},
      R"({"call":"DoConnect")");
}

// Kavrin draws from its channel thread: during `wait` the screen moves on from the first
// picture.
TEST_F(OnScreen, KavrinIsLiveDuringAWait) {
  PullDvr dvr(folder());
  ASSERT_TRUE(dvr.ready());
  CheckLiveDuringWait({"run", "KAVRIN.KavrinCtrl.2", "--script", "-"}, 320, 240,
                      {{{"kavrin", 0, 0, 320, 240}, dvr.clip(), true}},
                      {"size 320 240", "set IP 127.0.0.1", "set Port " + dvr.port(),
                       "set UID viewer", "set PWD 1234", "set ID 0", "call Play"},
                      R"({"call":"Play")");
}

// The three kinds side by side on one page on the screen, each cell live during the wait.
TEST_F(OnScreen, APageOfTheThreeIsLiveInEveryCell) {
  lumivo_live::LiveCamera camera(kLumivoClipSeconds);
  ASSERT_TRUE(camera.ready());
  // Made before the page starts, so that the camera answers the DESCRIBE at once.
  ASSERT_TRUE(camera.MakeClip("h264", kLumivoSize));
  drelin_test::DvrSimulator stream_dvr(folder() + "/stream-dvr", {"0=mpeg4:352x288"});
  ASSERT_FALSE(stream_dvr.address().empty());
  PullDvr pull_dvr(folder());
  ASSERT_TRUE(pull_dvr.ready());
  const std::vector<Cell> cells = {
      {{"lumivo", 0, 0, 320, 240}, camera.Clip("h264", kLumivoSize), false},
      {{"drelin", 320, 0, 352, 288}, kDrelinClip, false},
      {{"kavrin", 672, 0, 320, 240}, pull_dvr.clip(), true}};
  std::vector<std::string> start;
  for (const Cell& cell : cells) start.push_back(PlaceLine(cell.region));
  // The camera plays its clip once: Lumivo starts last, just before the wait.
  start.insert(start.end(), {"kavrin: set IP 127.0.0.1", "kavrin: set Port " + pull_dvr.port(),
                             "kavrin: set UID viewer", "kavrin: set PWD 1234", "kavrin: set ID 0",
                             "drelin: call DoSetServerIP " + stream_dvr.address(),
                             "drelin: call DoSetCameraID 0", "drelin: call DoSetCameraWidth 352",
                             "drelin: call DoSetCameraHeight 288", "kavrin: call Play",
                             "drelin: call DoConnect", "lumivo: call Play"});
  // The cells placed on a grid of 320 x 240 cells in three columns make a 992 x 288 page.
  CheckLiveDuringWait({"page", "--script", "-", "--columns", "3", "--cell", "320x240", "--control",
                       "lumivo=Lumivo.MovaniCtrl.1", "--param",
                       "lumivo.MediaURL=" + camera.baseUrl() + "/h264/" + kLumivoSize, "--param",
                       "lumivo.RTSPStream=TCP", "--control", "drelin=DRELIN.DrelinCtrl.2",
                       "--control", "kavrin=KAVRIN.KavrinCtrl.2"},
                      992, 288, cells, start, R"({"control":"lumivo","call":"Play")");
}

// Lumivo with no line after `call Play` for as long as the screen is read: the window is
// shown, lit and moving while the script sends nothing.
TEST_F(OnScreen, LumivoIsLiveWhileTheScriptSendsNothing) {
  lumivo_live::LiveCamera camera(kLumivoClipSeconds);
  ASSERT_TRUE(camera.ready());
  ASSERT_TRUE(camera.MakeClip("h264", kLumivoSize));
  const Cell window = {{"lumivo", 0, 0, 320, 240}, camera.Clip("h264", kLumivoSize), false};
  auto host =
      Start({"run", "Lumivo.MovaniCtrl.1", "--script", "-", "--param",
             "MediaURL=" + camera.baseUrl() + "/h264/" + kLumivoSize, "--param", "RTSPStream=TCP"});
  ASSERT_TRUE(host->started());
  host->Send("size 320 240");
  host->Send("call Play");
  const std::optional<XWindow> frame = AwaitFrame(320, 240);
  ASSERT_TRUE(frame) << ListWindows() << host->child().Output() << host->Errors();
  const Reads reads =
      AwaitLive(*frame, {window}, std::chrono::steady_clock::now() + Scaled(milliseconds(kWaitMs)));
  EXPECT_TRUE(reads.AllLive()) << reads.Describe({window}) << host->child().Output();
  EXPECT_EQ(Quit(*host), 0) << host->child().Output() << host->Errors();
}

}  // namespace
