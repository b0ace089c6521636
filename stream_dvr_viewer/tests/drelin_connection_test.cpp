// Drelin's status texts, sizing, connections and stops in the built container against the
// stream DVR simulator; the simulator's log is the DVR's view. Scenarios run side by side, each
// with its own simulator on its own loopback address.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/time_scale.h"
#include "stream_dvr_viewer/tests/drelin_live_support.h"

namespace {

using drelin_test::DvrSimulator;
using drelin_test::Picture;
using drelin_test::ReadPng;
using drelin_test::RunDrelin;
using drelin_test::Scratch;
using namespace std::chrono_literals;

// The script sets address and camera before DoConnect, so the connection is made with both in
// place. Channel 3, for example, shows up in the simulator's log on port 40001 + 3 = 40004.
std::string Connect(const std::string& address, int channel = 0) {
  return "call DoSetServerIP " + address + "\ncall DoSetCameraID " + std::to_string(channel) +
         "\ncall DoConnect\n";
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int Occurrences(const std::string& text, const std::string& needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// The box of the white text pixels; width 0 when there are none. `other` counts pixels that
// are neither black nor part of the text (anti-aliased greys count as text).
struct TextBox {
  // Column of the leftmost text pixel; it stays 0 when there is no text, so check width first.
  int left = 0;
  int width = 0;
  int other = 0;
};

// Scans every pixel once and widens a column range around the grey ones. An unreadable PNG arrives
// as an empty picture and gives the same all-zero box as a black page, so a caller expecting black
// must check the picture's size first.
TextBox WhiteText(const Picture& picture) {
  // The range starts inverted, with left past the last column and right at -1, so right >= left
  // holds only after a text pixel was found.
  int left = picture.width;
  int right = -1;
  TextBox box;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      // The top byte may be 0x00 or 0xFF, so it is masked off before comparing with black.
      const uint32_t pixel = picture.pixels[static_cast<size_t>(y) * picture.width + x] & 0xFFFFFF;
      if (pixel == 0) continue;
      const int r = (pixel >> 16) & 0xFF;
      const int g = (pixel >> 8) & 0xFF;
      const int b = pixel & 0xFF;
      // Text has equal red, green and blue and lies in the top 40 rows. A grey pixel further down
      // counts as other.
      if (r == g && g == b && y < 40) {
        left = std::min(left, x);
        right = std::max(right, x);
      } else {
        ++box.other;
      }
    }
  }
  if (right >= left) {
    box.left = left;
    // Both end columns belong to the text: left 10 and right 69 give a width of 60.
    box.width = right - left + 1;
  }
  return box;
}

// Six container runs go in parallel, and their screenshots are then compared. No text is spelled
// out from pixels: the width measured after a lone DoDisconnect is the yardstick for the other two
// status texts.
TEST(DrelinScreens, StatusTextsAndSizes) {
  Scratch scratch;
  DvrSimulator stalled(scratch.folder() + "/stalled", {"0=mpeg4:352x288"}, {"--fault", "stall"});
  DvrSimulator playing(scratch.folder() + "/playing", {"3=mpeg4:352x288"});
  ASSERT_FALSE(stalled.address().empty());
  ASSERT_FALSE(playing.address().empty());
  const std::string dir = scratch.folder();
  // Each run needs its own scratch folder, because RunDrelin writes script.txt, out.txt and the
  // registry there and parallel runs would overwrite each other's. Screenshots go to the test's
  // folder instead, which outlives the runs.
  auto run = [](std::string script) {
    Scratch own;
    return RunDrelin(own, script);
  };
  auto before =
      std::async(std::launch::async, run, "size 320 240\nscreenshot " + dir + "/before.png\n");
  auto lone = std::async(std::launch::async, run,
                         "size 320 240\ncall DoDisconnect\nscreenshot " + dir + "/lone.png\n");
  auto connecting = std::async(std::launch::async, run,
                               "size 320 240\n" + Connect(stalled.address()) +
                                   "wait 500\nscreenshot " + dir + "/connecting.png\npictures\n");
  // The picture count is asked for before DoDisconnect, and the screenshot is taken after it, so
  // the text is drawn once pictures have played.
  auto closed =
      std::async(std::launch::async, run,
                 "size 320 240\n" + Connect(playing.address(), 3) + "wait " + ScaledMs(1000) +
                     "\npictures\ncall DoDisconnect\nscreenshot " + dir + "/closed.png\n");
  auto small_page = std::async(std::launch::async, run,
                               "size 200 100\ncall DoConnect\nscreenshot " + dir +
                                   "/small.png\nget camWidth\nget camHeight\n");
  auto wide = std::async(std::launch::async, run,
                         "size 500 300\ncall DoSetCameraWidth 640\ncall DoConnect\nscreenshot " +
                             dir + "/wide.png\nget camWidth\nget camHeight\n");

  // Waiting for the run first makes sure that the container has ended before its screenshot is
  // read; the other runs below follow the same order.
  before.get();
  const Picture black = ReadPng(dir + "/before.png");
  ASSERT_EQ(black.width, 320);
  EXPECT_EQ(WhiteText(black).width, 0);
  EXPECT_EQ(WhiteText(black).other, 0) << "black before DoConnect";

  lone.get();
  const TextBox closed_text = WhiteText(ReadPng(dir + "/lone.png"));
  EXPECT_GT(closed_text.width, 60) << "\"Connecting Closed.\"";
  EXPECT_EQ(closed_text.other, 0);

  const std::string connecting_output = connecting.get();
  const TextBox connecting_text = WhiteText(ReadPng(dir + "/connecting.png"));
  EXPECT_GT(connecting_text.width, 30);
  // The margin of 10 keeps the two texts apart: if the closing text is 110 wide, this one must
  // stay below 100.
  EXPECT_LT(connecting_text.width, closed_text.width - 10) << "\"Connecting...\"";
  EXPECT_EQ(connecting_text.other, 0);
  EXPECT_NE(connecting_output.find("{\"pictures\":0}"), std::string::npos);

  const std::string closed_output = closed.get();
  EXPECT_EQ(closed_output.find("{\"pictures\":0}"), std::string::npos) << closed_output;
  const TextBox over_picture = WhiteText(ReadPng(dir + "/closed.png"));
  // Only the width is compared, since coloured pixels of the picture would land in other. A grey
  // picture pixel in the top 40 rows beside the text would widen the box and fail this.
  EXPECT_EQ(over_picture.width, closed_text.width) << "\"Connecting Closed.\" over the picture";
  // The simulator logs the reset when its next send fails, which may come after the exit.
  for (int i = 0; i < 60 && playing.Count("\"port\": 40004") < 2; ++i) {
    // Sixty rounds of 50 ms bound the wait to about three seconds; the check below then decides.
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(playing.Count("\"port\": 40004"), 2) << "accepted and reset on 40001 + 3";

  const std::string small_output = small_page.get();
  // The 200x100 page comes out as 320x240, both in the screenshot and in the two properties.
  const Picture small = ReadPng(dir + "/small.png");
  EXPECT_EQ(small.width, 320);
  EXPECT_EQ(small.height, 240);
  EXPECT_NE(small_output.find("{\"get\":\"camWidth\",\"value\":320}"), std::string::npos);
  EXPECT_NE(small_output.find("{\"get\":\"camHeight\",\"value\":240}"), std::string::npos);

  const std::string wide_output = wide.get();
  // The page keeps its 500x300 although the script set a camera width of 640, and camWidth reads
  // back as 500.
  const Picture page = ReadPng(dir + "/wide.png");
  EXPECT_EQ(page.width, 500);
  EXPECT_EQ(page.height, 300);
  EXPECT_NE(wide_output.find("{\"get\":\"camWidth\",\"value\":500}"), std::string::npos);
}

// Works in three passes: start every simulator and run, send the mid-run faults, then collect each
// output and check it with the simulator's log. The runs overlap, so the long waits don't add up.
TEST(DrelinConnections, PollFailuresStreamsWatchdogAndFormats) {
  Scratch scratch;
  struct Scenario {
    // Names the simulator's folder and also selects the checks in the last loop, so a renamed
    // scenario would silently lose its checks.
    const char* name;
    std::vector<std::string> options;
    // Goes into the script unscaled. For the failing polls it must reach the first reconnect but
    // end before another, as exactly two accepted polls are expected.
    int wait_ms;
    const char* fault_mid_run;  // sent 0.5 s after the stream connection, or null
  };
  const Scenario kScenarios[] = {
      {"wrong", {"--fault", "status-wrong"}, 1800, nullptr},
      {"silent", {"--fault", "status-silent"}, 1800, nullptr},
      {"late", {"--fault", "status-late"}, 1800, nullptr},
      {"split", {"--fault", "status-split"}, 1500, nullptr},
      {"drop", {}, 9000, "drop"},
      {"garbage", {}, 9000, "garbage"},
      {"kwels", {}, 9000, "kwels"},
      {"large", {"--fault", "large-frames"}, 20000, nullptr},
  };
  // Simulators can be neither copied nor moved, hence the pointers. They are declared before the
  // futures so that, on an early return, the futures are destroyed first and wait for their runs
  // while the simulators still live.
  std::vector<std::unique_ptr<DvrSimulator>> dvrs;
  std::vector<std::future<std::string>> runs;
  for (const Scenario& s : kScenarios) {
    dvrs.push_back(std::make_unique<DvrSimulator>(
        scratch.folder() + "/" + s.name, std::vector<std::string>{"0=mpeg4:176x144"}, s.options));
    ASSERT_FALSE(dvrs.back()->address().empty()) << s.name;
    const std::string script = "size 320 240\n" + Connect(dvrs.back()->address()) + "wait " +
                               std::to_string(s.wait_ms) + "\npictures\n";
    // The script is captured by value because the loop's string is gone after this iteration,
    // while the thread may still need it.
    runs.push_back(std::async(std::launch::async, [script] {
      Scratch own;
      return RunDrelin(own, script, "", 90);
    }));
  }
  for (size_t i = 0; i < std::size(kScenarios); ++i) {
    if (kScenarios[i].fault_mid_run == nullptr) continue;
    EXPECT_TRUE(dvrs[i]->WaitFor("\"accepted\", \"port\": 40001", 20s)) << kScenarios[i].name;
    // The delays add up over the scenarios: if all three streams open together, the faults go out
    // after about 0.5, 1.0 and 1.5 s, so half a second is the least each stream plays.
    std::this_thread::sleep_for(500ms);
    dvrs[i]->Fault(kScenarios[i].fault_mid_run);
  }
  for (size_t i = 0; i < std::size(kScenarios); ++i) {
    const std::string output = runs[i].get();
    const DvrSimulator& dvr = *dvrs[i];
    const std::string name = kScenarios[i].name;
    SCOPED_TRACE(name + "\n" + output);
    const int polls_accepted = dvr.Count("\"accepted\", \"port\": 40018");
    const int streams = dvr.Count("\"accepted\", \"port\": 40001");
    if (name == "wrong" || name == "silent" || name == "late") {
      EXPECT_GE(dvr.Count("\"reset\", \"port\": 40018"), 1) << "the failed poll drops it";
      EXPECT_EQ(streams, 0) << "no stream without a healthy poll";
      EXPECT_NE(output.find("{\"pictures\":0}"), std::string::npos);
    }
    if (name == "wrong" || name == "silent" || name == "late") {
      // About 1.8 s of polling: the first failure drops the connection, the twelfth in a row
      // (about 1.2 s later) connects once more.
      EXPECT_EQ(polls_accepted, 2) << "the twelfth failure reconnects once";
    }
    if (name == "split") {
      EXPECT_EQ(streams, 1);
      EXPECT_EQ(output.find("{\"pictures\":0}"), std::string::npos);
    }
    if (name == "drop") {
      EXPECT_EQ(streams, 2) << "re-opened after the watchdog";
    }
    if (name == "garbage" || name == "kwels") {
      // The closing quote is part of the needle, so the shorter text can't match the box that goes
      // on about the firmware.
      const std::string text = name == "garbage"
                                   ? "\"Stream version doesn't match!\""
                                   : "\"Stream version doesn't match! DVR firmware needs to be "
                                     "updated!\"";
      EXPECT_EQ(Occurrences(output, "{\"messagebox\":{\"text\":" + text), 1);
      EXPECT_EQ(streams, 2) << "a new connection after the watchdog";
    }
    if (name == "large") {
      EXPECT_EQ(streams, 1) << "large frames keep the watchdog fed";
    }
  }
}

TEST(DrelinStops, DisconnectAndDestructionAreBoundedAgainstAHangingDvr) {
  Scratch scratch;
  // A DVR that answers polls but never sends a frame keeps the receiver blocked in a read; one
  // that accepts nothing leaves every connect waiting.
  DvrSimulator silent(scratch.folder() + "/silent", {"0=mpeg4:176x144"}, {"--fault", "stall"});
  DvrSimulator closed_door(scratch.folder() + "/door", {"0=mpeg4:176x144"},
                           {"--fault", "accept-off"});
  ASSERT_FALSE(silent.address().empty());
  ASSERT_FALSE(closed_door.address().empty());
  struct StopCase {
    const DvrSimulator* dvr;
    // Last script line; when empty, the script ends while still connected and the window's
    // destruction has to do the stopping.
    const char* ending;
  };
  const StopCase kCases[] = {{&silent, "call DoDisconnect\n"},
                             {&silent, ""},  // the container destroys the window
                             {&closed_door, "call DoDisconnect\n"},
                             {&closed_door, ""}};
  // The cases run one after the other so that they don't slow each other's measured time.
  for (const StopCase& c : kCases) {
    Scratch own;
    const auto start = std::chrono::steady_clock::now();
    const std::string output =
        RunDrelin(own, "size 320 240\n" + Connect(c.dvr->address()) + "wait 1000\n" + c.ending);
    // The time covers all of RunDrelin, including registering the control before the run.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    SCOPED_TRACE(output);
    // Proves that the script got past DoConnect and the wait; a container that failed at once
    // would otherwise pass the time limit below.
    EXPECT_NE(output.find("{\"wait\":1000}"), std::string::npos);
    // 2.5 s of connect wait, 1 s of pictures, then the stop: below the 2 s and 1 s limits of
    // the supervisor and receiver threads with the container's start and end (a blocked join
    // would hang until the run's time limit).
    EXPECT_LT(seconds, (2.5 + 1 + 5) * TestTimeScale()) << c.ending;
  }
}

}  // namespace
