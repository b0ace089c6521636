// Drelin's status texts, sizing, connections and stops in the built container against the
// stream DVR simulator; the simulator's log is the DVR's view. Scenarios run side by side, each
// with its own simulator on its own loopback address.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "stream_dvr_viewer/tests/drelin_live_support.h"

namespace {

using drelin_test::DvrSimulator;
using drelin_test::Picture;
using drelin_test::ReadPng;
using drelin_test::RunDrelin;
using drelin_test::Scratch;
using namespace std::chrono_literals;

std::string Connect(const std::string& address, int channel = 0) {
  return "call DoSetServerIP " + address + "\ncall DoSetCameraID " + std::to_string(channel) +
         "\ncall DoConnect\n";
}

int Occurrences(const std::string& text, const std::string& needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// The times (the simulator's clock, seconds) of the log lines holding `needle`.
std::vector<double> Times(const DvrSimulator& dvr, const std::string& needle) {
  std::vector<double> times;
  for (const std::string& line : dvr.Log()) {
    const size_t at = line.find("\"t\": ");
    if (line.find(needle) == std::string::npos || at == std::string::npos) continue;
    times.push_back(std::stod(line.substr(at + 5)));
  }
  return times;
}

// The box of the white text pixels; width 0 when there are none. `other` counts pixels that
// are neither black nor part of the text (anti-aliased greys count as text).
struct TextBox {
  int left = 0;
  int width = 0;
  int other = 0;
};

TextBox WhiteText(const Picture& picture) {
  int left = picture.width;
  int right = -1;
  TextBox box;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t pixel = picture.pixels[static_cast<size_t>(y) * picture.width + x] & 0xFFFFFF;
      if (pixel == 0) continue;
      const int r = (pixel >> 16) & 0xFF;
      const int g = (pixel >> 8) & 0xFF;
      const int b = pixel & 0xFF;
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
    box.width = right - left + 1;
  }
  return box;
}

TEST(DrelinScreens, StatusTextsAndSizes) {
  Scratch scratch;
  DvrSimulator stalled(scratch.folder() + "/stalled", {"0=mpeg4:352x288"}, {"--fault", "stall"});
  DvrSimulator playing(scratch.folder() + "/playing", {"3=mpeg4:352x288"});
  ASSERT_FALSE(stalled.address().empty());
  ASSERT_FALSE(playing.address().empty());
  const std::string dir = scratch.folder();
  auto run = [](std::string script) {
    Scratch own;
    return RunDrelin(own, script, "", 120);
  };
  auto before =
      std::async(std::launch::async, run, "size 320 240\nscreenshot " + dir + "/before.png\n");
  auto lone = std::async(std::launch::async, run,
                         "size 320 240\ncall DoDisconnect\nscreenshot " + dir + "/lone.png\n");
  auto connecting = std::async(std::launch::async, run,
                               "size 320 240\n" + Connect(stalled.address()) +
                                   "wait 500\nscreenshot " + dir + "/connecting.png\npictures\n");
  auto closed =
      std::async(std::launch::async, run,
                 "size 320 240\n" + Connect(playing.address(), 3) +
                     "pictures 5 60000\ncall DoDisconnect\nscreenshot " + dir + "/closed.png\n");
  auto small_page = std::async(std::launch::async, run,
                               "size 200 100\ncall DoConnect\nscreenshot " + dir +
                                   "/small.png\nget camWidth\nget camHeight\n");
  auto wide = std::async(std::launch::async, run,
                         "size 500 300\ncall DoSetCameraWidth 640\ncall DoConnect\nscreenshot " +
                             dir + "/wide.png\nget camWidth\nget camHeight\n");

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
  EXPECT_LT(connecting_text.width, closed_text.width - 10) << "\"Connecting...\"";
  EXPECT_EQ(connecting_text.other, 0);
  EXPECT_NE(connecting_output.find("{\"pictures\":0}"), std::string::npos);

  const std::string closed_output = closed.get();
  EXPECT_EQ(closed_output.find("{\"pictures\":0}"), std::string::npos) << closed_output;
  const TextBox over_picture = WhiteText(ReadPng(dir + "/closed.png"));
  EXPECT_EQ(over_picture.width, closed_text.width) << "\"Connecting Closed.\" over the picture";
  // The simulator logs the reset when its next send fails, which may come after the exit.
  for (int i = 0; i < 60 && playing.Count("\"port\": 40004") < 2; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  // Accepted and reset on 40001 + 3 (a starved receiver may have let the watchdog re-open it).
  EXPECT_GE(playing.Count("\"port\": 40004"), 2) << "accepted and reset on 40001 + 3";

  const std::string small_output = small_page.get();
  const Picture small = ReadPng(dir + "/small.png");
  EXPECT_EQ(small.width, 320);
  EXPECT_EQ(small.height, 240);
  EXPECT_NE(small_output.find("{\"get\":\"camWidth\",\"value\":320}"), std::string::npos);
  EXPECT_NE(small_output.find("{\"get\":\"camHeight\",\"value\":240}"), std::string::npos);

  const std::string wide_output = wide.get();
  const Picture page = ReadPng(dir + "/wide.png");
  EXPECT_EQ(page.width, 500);
  EXPECT_EQ(page.height, 300);
  EXPECT_NE(wide_output.find("{\"get\":\"camWidth\",\"value\":500}"), std::string::npos);
}

TEST(DrelinConnections, PollFailuresStreamsWatchdogAndFormats) {
  Scratch scratch;
  // Each run ends on a condition (pictures drawn) or after a wait long enough for a loaded
  // machine: the outcomes checked below do not change when a run goes on longer.
  struct Scenario {
    const char* name;
    std::vector<std::string> options;
    const char* until;
    const char* fault_mid_run;  // sent 0.5 s after the stream connection, or null
  };
  const Scenario kScenarios[] = {
      {"wrong", {"--fault", "status-wrong"}, "wait 4000", nullptr},
      {"silent", {"--fault", "status-silent"}, "wait 4000", nullptr},
      {"late", {"--fault", "status-late"}, "wait 4000", nullptr},
      {"split", {"--fault", "status-split"}, "pictures 1 60000", nullptr},
      // About a dozen pictures come before the fault; a hundred need the stream opened again.
      {"drop", {}, "pictures 100 90000", "drop"},
      {"garbage", {}, "pictures 100 90000", "garbage"},
      {"kwels", {}, "pictures 100 90000", "kwels"},
      {"large", {"--fault", "large-frames"}, "wait 20000", nullptr},
  };
  std::vector<std::unique_ptr<DvrSimulator>> dvrs;
  std::vector<std::future<std::string>> runs;
  for (const Scenario& s : kScenarios) {
    dvrs.push_back(std::make_unique<DvrSimulator>(
        scratch.folder() + "/" + s.name, std::vector<std::string>{"0=mpeg4:176x144"}, s.options));
    ASSERT_FALSE(dvrs.back()->address().empty()) << s.name;
    const std::string script =
        "size 320 240\n" + Connect(dvrs.back()->address()) + s.until + "\npictures\n";
    runs.push_back(std::async(std::launch::async, [script] {
      Scratch own;
      return RunDrelin(own, script, "", 120);
    }));
  }
  for (size_t i = 0; i < std::size(kScenarios); ++i) {
    if (kScenarios[i].fault_mid_run == nullptr) continue;
    EXPECT_TRUE(dvrs[i]->WaitFor("\"accepted\", \"port\": 40001", 90s)) << kScenarios[i].name;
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
      // The first failure drops the connection; the twelfth in a row, eleven polls of 100 ms
      // later, connects once more (a slow machine only lengthens the gap).
      const std::vector<double> accepted = Times(dvr, "\"accepted\", \"port\": 40018");
      ASSERT_GE(accepted.size(), 2u) << "the twelfth failure reconnects";
      EXPECT_GE(accepted[1] - accepted[0], 1.0) << "not before the twelfth failure";
      EXPECT_LE(polls_accepted, 4) << "once per twelve failures";
    }
    if (name == "split") {
      EXPECT_EQ(streams, 1);
      EXPECT_EQ(output.find("{\"pictures\":0}"), std::string::npos);
    }
    if (name == "drop") {
      EXPECT_EQ(streams, 2) << "re-opened after the watchdog";
    }
    if (name == "garbage" || name == "kwels") {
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
    const char* ending;
  };
  const StopCase kCases[] = {{&silent, "call DoDisconnect\n"},
                             {&silent, ""},  // the container destroys the window
                             {&closed_door, "call DoDisconnect\n"},
                             {&closed_door, ""}};
  // The same run without a DVR to talk to stops at once: the measure of the container's own
  // start and end on this machine now.
  auto timed_run = [](const std::string& script) {
    Scratch own;
    const auto start = std::chrono::steady_clock::now();
    std::string output = RunDrelin(own, script);
    return std::make_pair(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), output);
  };
  const double baseline =
      timed_run("size 320 240\ncall DoConnect\nwait 1000\ncall DoDisconnect\n").first;
  for (const StopCase& c : kCases) {
    const auto [seconds, output] =
        timed_run("size 320 240\n" + Connect(c.dvr->address()) + "wait 1000\n" + c.ending);
    SCOPED_TRACE(output);
    EXPECT_NE(output.find("{\"wait\":1000}"), std::string::npos);
    // The stop's threads each have a bound (supervisor 2 s, poll 5 s, receiver and decoder
    // 1 s) on top of the run without a DVR, with room for a loaded machine; a join without a
    // bound would hang to the run's 60 s limit.
    EXPECT_LT(seconds, baseline + 9 + 10) << c.ending << " (without a DVR: " << baseline << " s)";
  }
}

}  // namespace

// The about box is dialog 1, modal over the control, with its texts exactly and the control's
// icon; OK ends it, and only then does the call return. No message box stands in for it.
TEST(DrelinAbout, AModalDialogWithTheTextsAndTheIcon) {
  Scratch scratch;
  const std::string shot = scratch.folder() + "/about.png";
  const std::string output =
      RunDrelin(scratch,
                "size 320 240\ncall AboutBox\ndialog-wait \"About Drelin Control\" 30000\n"
                "screenshot " +
                    shot + " top\ndialog-text 101\ndialog-press 1\nget chid\n");
  const size_t opened = output.find(
      R"({"dialog":{"event":"open","id":1,"caption":"About Drelin Control","modal":true,)");
  ASSERT_NE(opened, std::string::npos) << output;
  const std::string open_line = output.substr(opened, output.find('\n', opened) - opened);
  EXPECT_NE(open_line.find(R"({"id":100,"class":"STATIC","text":"",)"), std::string::npos);
  EXPECT_NE(open_line.find(R"({"id":101,"class":"STATIC","text":"Drelin Control, Version 2.0",)"),
            std::string::npos)
      << open_line;
  EXPECT_NE(open_line.find(R"({"id":1,"class":"BUTTON","text":"OK",)"), std::string::npos);
  EXPECT_NE(output.find(R"({"dialog-text":101,"text":"Drelin Control, Version 2.0"})"),
            std::string::npos);
  const size_t closed = output.find(
      R"({"dialog":{"event":"close","id":1,"caption":"About Drelin Control","modal":true}})");
  const size_t returned = output.find(R"({"call":"AboutBox")");
  ASSERT_NE(closed, std::string::npos) << output;
  EXPECT_GT(returned, closed) << output;
  EXPECT_NE(output.find(R"({"get":"chid","value":999})"), std::string::npos) << output;
  EXPECT_EQ(output.find("messagebox"), std::string::npos) << output;

  // The icon's dark tile and the lens's blue are in the dialog's picture.
  const Picture picture = ReadPng(shot);
  int tile = 0;
  int lens = 0;
  for (const uint32_t pixel : picture.pixels) {
    tile += (pixel & 0xFFFFFF) == 0x1E2D46;
    lens += (pixel & 0xFFFFFF) == 0x5A8CDC;
  }
  EXPECT_GT(tile, 100);
  EXPECT_GT(lens, 4);
}
