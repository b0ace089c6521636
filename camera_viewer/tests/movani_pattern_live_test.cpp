// Lumivo's wheel zoom, pan and overlay windows through the built container against the test
// camera's still pattern, the script fed line by line so that every step waits for pictures
// drawn after it: the middle-button pan below and above twice the zoom factor and the left
// click that ends the zoom; the conditions that keep the wheel from zooming; two controls on
// one page with their own wheel steps; the motion and region-of-interest windows drawn where
// their properties put them, edited with the mouse, saved and loaded again.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "camera_viewer/session/tests/test_camera.h"
#include "camera_viewer/tests/still_pattern.h"
#include "camera_viewer/video/tests/live_host.h"
#include "platform/tests/registry_sandbox.h"
#include "platform/tests/scripted_container.h"
#include "platform/tests/time_scale.h"

namespace {

using host_test::Contains;
using host_test::ScriptedContainer;
using lumivo_live::LoadScreenshot;
using lumivo_live::Screenshot;
using lumivo_test::CheckShownCells;
using lumivo_test::InsideCell;
using lumivo_test::Near;
using lumivo_test::PatternCell;
using lumivo_test::PatternColour;
using namespace std::chrono_literals;

const std::string kLumivo = std::string(PROJECT_BINARY_DIR) + "/lib/Lumivo.so";
// Long enough for a hundred pictures and the steps after them on a loaded machine: the end of
// the clip ends the session.
constexpr int kClipSeconds = 30;
// Pictures drawn after a step before its effect is looked at.
constexpr long kSettlePictures = 4;

std::string Text(const RECT& rect) {
  return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
         std::to_string(rect.right) + "," + std::to_string(rect.bottom);
}

// One container run playing a still-pattern mount.
class PatternRun {
 public:
  PatternRun(const std::string& folder, const std::vector<std::string>& arguments)
      : folder_(folder), container_(folder, arguments) {}

  ScriptedContainer& container() { return container_; }
  std::string Ask(const std::string& line) { return container_.Ask(line); }
  int Count(const std::string& part) { return container_.Count(part); }
  std::string Output() { return container_.child().Output() + container_.Errors(); }

  // `size`, Play, and the first pictures drawn; false when they did not come.
  // `size`, Play, and the first pictures drawn; false when they did not come. `hold`: how long
  // the UI thread is kept from its messages after Play (it waits for the next script line), so
  // that the first pictures' requests queue up behind each other.
  bool Play(const std::string& size, const std::vector<std::string>& before = {},
            std::chrono::milliseconds hold = 0ms) {
    if (!Begin(size, before)) return false;
    std::this_thread::sleep_for(hold);
    return Connected();
  }
  // `size`, the lines `before`, and Play; false when the container did not start.
  bool Begin(const std::string& size, const std::vector<std::string>& before = {}) {
    if (!container_.started()) return false;
    Ask("size " + size);
    for (const std::string& line : before) Ask(line);
    Ask("call Play");
    return true;
  }
  // OnConnected and the first pictures; false when they did not come.
  bool Connected() {
    if (!Contains(container_.Ask("wait-event OnConnected 15000", Scaled(30s)), "true")) {
      return false;
    }
    return Settle();
  }
  // Lets the control draw a few pictures after the steps so far; false when it did not. The
  // count also takes what the window draws on the UI thread (a tracker's handles, the panel),
  // so that is let through first and counted before the pictures after it.
  bool Settle(long more = kSettlePictures) {
    Ask("wait 100");
    std::vector<long> since = {container_.Pictures()};
    if (since[0] < 0) return false;
    return container_.AwaitPictures({""}, &since, more, Scaled(30s));
  }

  Screenshot Shot(const std::string& name) {
    const std::string file = folder_ + "/" + name + ".png";
    Screenshot shot;
    if (Contains(Ask("screenshot " + file), file)) LoadScreenshot(file, &shot);
    return shot;
  }
  void Quit() {
    container_.Send("quit");
    container_.child().Wait(Scaled(20s));
  }

 private:
  std::string folder_;
  ScriptedContainer container_;
};

class MovaniPatternLive : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    camera_ = new lumivo_test::TestCamera({"--clip-seconds", std::to_string(kClipSeconds)});
  }
  static void TearDownTestSuite() {
    delete camera_;
    camera_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(camera_->ready());
    ScriptedContainer registration(sandbox_.directory(), {"register", kLumivo});
    ASSERT_EQ(registration.child().Wait(Scaled(30s)), 0);
  }

  // "/still-CODEC/SIZE" as its MediaURL; the clip is made first.
  std::string Url(const std::string& mount) {
    const size_t slash = mount.rfind('/');
    EXPECT_TRUE(lumivo_test::MakePatternClip(camera_->folder(), mount.substr(7, slash - 7),
                                             mount.substr(slash + 1), kClipSeconds));
    return camera_->baseUrl() + mount;
  }

  // The container running one Lumivo on `mount`, its properties loaded from `params`
  // ("NAME=VALUE"; StretchToFit is off unless they say otherwise).
  std::unique_ptr<PatternRun> Start(const std::string& mount,
                                    const std::vector<std::string>& params) {
    std::vector<std::string> arguments = {
        "run",     "Lumivo.MovaniCtrl.1",   "--headless", "--script", "-",
        "--param", "MediaURL=" + Url(mount)};
    bool stretch_given = false;
    for (const std::string& param : params) {
      arguments.insert(arguments.end(), {"--param", param});
      stretch_given |= param.rfind("StretchToFit=", 0) == 0;
    }
    if (!stretch_given) arguments.insert(arguments.end(), {"--param", "StretchToFit=false"});
    return std::make_unique<PatternRun>(sandbox_.directory(), arguments);
  }

  static lumivo_test::TestCamera* camera_;
  RegistrySandbox sandbox_;
};

lumivo_test::TestCamera* MovaniPatternLive::camera_ = nullptr;

// Whether `shot` shows the picture's part `source` of a `width` x `height` pattern stretched
// over the picture area at its top left; also at points 2 pixels from the cells' edges (past
// the encoder's blur and the nearest mapping's rounding), so a source off by a few pixels
// fails.
void ExpectShown(const Screenshot& shot, RECT source, int width, int height) {
  ASSERT_GE(shot.width, width);
  ASSERT_GE(shot.height, height);
  EXPECT_GE(CheckShownCells(shot.argb, shot.width, {0, 0, width, height}, source, width, height,
                            {0, 0, 0, 0}, 2),
            1000)
      << "source " << Text(source);
}

// 704 x 576: one notch in at the middle gives the zoom rectangle (720, 89, 874, 215), 154
// wide, so the pan's factor is 704 / 154 = 4 and the source (44, 36, 660, 540) (the
// navigator's 176 x 144 times 4). The middle button held: moves of less than 8 pixels in
// either direction leave it; 40 to the right moves the rectangle 10 left, then 27 up moves it
// 6 down, from the last point each time. A left click ends the zoom and is reported once.
TEST_F(MovaniPatternLive, MiddleButtonPansFromTwiceTheFactorAndALeftClickEndsTheZoom) {
  auto run = Start("/still-h264/704x576", {});
  ASSERT_TRUE(run->Play("904 576")) << run->Output();
  run->Ask("move 352 288");
  run->Ask("wheel 352 288 120");
  ASSERT_TRUE(run->Settle());
  ExpectShown(run->Shot("zoomed"), {44, 36, 660, 540}, 704, 576);

  run->Ask("press middle 300 300");
  run->Ask("move 307 300");
  run->Ask("move 307 293");
  ASSERT_TRUE(run->Settle());
  {
    SCOPED_TRACE("7 pixels right and up");
    ExpectShown(run->Shot("below"), {44, 36, 660, 540}, 704, 576);
  }
  run->Ask("move 340 293");
  run->Ask("move 340 273");
  ASSERT_TRUE(run->Settle());
  {
    SCOPED_TRACE("40 right, then 27 up");
    // (710, 95, 864, 221): (1, 15, 155, 141) on the navigator.
    ExpectShown(run->Shot("above"), {4, 60, 620, 564}, 704, 576);
  }
  run->Ask("release middle 340 273");
  EXPECT_EQ(run->Count("\"event\":\"OnLButtonDown\""), 0);

  run->Ask("click 100 120");
  ASSERT_TRUE(run->Settle());
  ExpectShown(run->Shot("ended"), {0, 0, 704, 576}, 704, 576);
  EXPECT_EQ(run->Count("\"event\":\"OnLButtonDown\""), 1);
  EXPECT_EQ(run->Count(R"({"event":"OnLButtonDown","args":[1,100,120]})"), 1) << run->Output();
  EXPECT_EQ(run->Count(R"({"event":"OnLButtonUp","args":[0,100,120]})"), 1) << run->Output();
  run->Quit();
}

// Three notches in at (100, 100) of 640 x 480 shrink the zoom rectangle to (648, 83, 784, 185):
// the source (12, 12, 556, 420). Each condition that blocks the wheel leaves the whole picture
// shown. Notches turned after Play but before the first picture must not start a zoom either
// (it would have no steps): the notches after the first picture then start one of the
// picture's own steps.
TEST_F(MovaniPatternLive, WheelBlockingConditionsLeaveTheWholePicture) {
  std::vector<std::string> no_motion_windows = {"MDMode=true"};
  for (int n = 0; n < 10; ++n) {
    no_motion_windows.push_back("Motion_M" + std::to_string(n) + "_Enabled=false");
  }
  constexpr RECT kWhole = {0, 0, 640, 480};
  constexpr RECT kZoomed = {12, 12, 556, 420};
  const std::vector<std::string> kNotches = {"move 100 100", "wheel 100 100 120",
                                             "wheel 100 100 120", "wheel 100 100 120"};
  struct Row {
    const char* name;
    std::vector<std::string> params;
    std::string size;
    bool before_picture;              // notches also right after Play
    std::vector<std::string> before;  // script lines before the notches
    std::vector<std::string> after;   // after them
    RECT shown;
  };
  const Row rows[] = {
      {"MouseWheelZoom off", {"MouseWheelZoom=false"}, "900 480", false, {}, {}, kWhole},
      // The page resets the rectangle to (640, 80, 685, 110), fitted to 4 : 3.
      {"digital-zoom page",
       {"UIMode=true"},
       "900 480",
       false,
       {"click 665 20", "menu-choose 32772"},
       {},
       {0, 0, 160, 120}},
      {"no picture yet", {}, "900 480", true, {}, {}, kZoomed},
      {"middle button held",
       {},
       "900 480",
       false,
       {"press middle 100 100"},
       {"release middle 100 100"},
       kWhole},
      {"MDMode", no_motion_windows, "900 480", false, {}, {}, kWhole},
      {"ROIMode", {"ROIMode=true"}, "900 480", false, {}, {}, kWhole},
      {"StretchToFit", {"StretchToFit=true"}, "640 480", false, {}, {}, kWhole},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto run = Start("/still-h264/640x480", row.params);
    if (row.before_picture) {
      ASSERT_TRUE(run->Begin(row.size));
      for (const std::string& line : kNotches) run->Ask(line);
      // The row says something only when the notches came before the first picture (the
      // camera's answers take far longer than these lines, but a busy machine may differ).
      const bool early = Contains(run->Ask("get VWidth"), "\"value\":0}");
      ASSERT_TRUE(run->Connected()) << run->Output();
      if (!early) {
        std::cerr << "a picture came before the notches: row left out" << std::endl;
        run->Quit();
        continue;
      }
    } else {
      ASSERT_TRUE(run->Play(row.size)) << run->Output();
    }
    for (const std::string& line : row.before) run->Ask(line);
    for (const std::string& line : kNotches) run->Ask(line);
    for (const std::string& line : row.after) run->Ask(line);
    ASSERT_TRUE(run->Settle()) << run->Output();
    ExpectShown(run->Shot("wheel"), row.shown, 640, 480);
    run->Quit();
  }
}

// Two controls on one page, 704 x 576 and 640 x 480, zoomed in turn: each notch of either
// takes its own control's steps (22 x 18 and 8 x 6), also after the other control started
// its zoom.
TEST_F(MovaniPatternLive, TwoControlsKeepTheirOwnWheelSteps) {
  ScriptedContainer page(sandbox_.directory(),
                         {"page",      "--headless",
                          "--script",  "-",
                          "--control", "big=Lumivo.MovaniCtrl.1",
                          "--control", "small=Lumivo.MovaniCtrl.1",
                          "--param",   "big.MediaURL=" + Url("/still-h264/704x576"),
                          "--param",   "small.MediaURL=" + Url("/still-h264/640x480"),
                          "--param",   "big.StretchToFit=false",
                          "--param",   "small.StretchToFit=false",
                          "--columns", "2",
                          "--cell",    "904x576"});
  ASSERT_TRUE(page.started());
  page.Ask("big: call Play");
  page.Ask("small: call Play");
  for (const char* name : {"big", "small"}) {
    EXPECT_TRUE(Contains(
        page.Ask(std::string(name) + ": wait-event OnConnected 15000", Scaled(30s)), "true"));
  }
  std::vector<long> since = {0, 0};
  ASSERT_TRUE(page.AwaitPictures({"big", "small"}, &since, kSettlePictures, Scaled(30s)))
      << page.child().Output() << page.Errors();
  for (const char* line :
       {"big: move 352 288", "big: wheel 352 288 120", "small: move 0 0", "small: wheel 0 0 120",
        "big: move 352 288", "big: wheel 352 288 120", "small: move 0 0", "small: wheel 0 0 120"}) {
    page.Ask(line);
  }
  ASSERT_TRUE(page.AwaitPictures({"big", "small"}, &since, kSettlePictures, Scaled(30s)));
  const std::string file = sandbox_.directory() + "/page.png";
  page.Ask("screenshot " + file);
  Screenshot shot;
  ASSERT_TRUE(LoadScreenshot(file, &shot));
  ASSERT_EQ(shot.width, 2 * 904);
  // 704 x 576: (731, 98, 863, 206) after two notches of 22 x 18 at the middle: (22, 18, 154,
  // 126) on the navigator, times 4. With 8 x 6 steps it would be (60, 48, 632, 516).
  EXPECT_GE(CheckShownCells(shot.argb, shot.width, {0, 0, 704, 576}, {88, 72, 616, 504}, 704, 576),
            1000);
  // 640 x 480: (645, 80, 789, 188) after two notches of 8 x 6 at the corner: (0, 0, 144, 108)
  // times 4. With 22 x 18 steps it would be (0, 0, 512, 384).
  EXPECT_GE(
      CheckShownCells(shot.argb, shot.width, {904, 0, 904 + 640, 480}, {0, 0, 576, 432}, 640, 480),
      1000);
  page.Send("quit");
  EXPECT_EQ(page.child().Wait(Scaled(20s)), 0) << page.Errors();
}

// What the screenshot shows along a rectangle's sunken edge (the lines at its left and top
// column and row and at right - 1 and bottom - 1), away from the corners, and along the lines
// just outside it that lie on the picture, at points away from the pattern cells' edges.
struct EdgeLook {
  int line_points = 0;
  int line_pattern = 0;  // line points that show the pattern
  int outside_points = 0;
  int outside_other = 0;  // outside points that do not
};

EdgeLook LookAtEdge(const Screenshot& shot, RECT rect, int width, int height) {
  EdgeLook look;
  auto pattern_at = [&](int x, int y) {
    return Near(shot.argb[static_cast<size_t>(y) * shot.width + x] & 0xFFFFFF,
                PatternColour(PatternCell(x, y, width, height)), 14);
  };
  auto line = [&](int x, int y) {
    if (!InsideCell(x, y, width, height, 3)) return;
    ++look.line_points;
    look.line_pattern += pattern_at(x, y);
  };
  auto outside = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height || !InsideCell(x, y, width, height, 3)) return;
    ++look.outside_points;
    look.outside_other += !pattern_at(x, y);
  };
  for (int x = rect.left + 2; x < rect.right - 2; x += 2) {
    line(x, rect.top);
    line(x, rect.bottom - 1);
    outside(x, rect.top - 1);
    outside(x, rect.bottom);
  }
  for (int y = rect.top + 2; y < rect.bottom - 2; y += 2) {
    line(rect.left, y);
    line(rect.right - 1, y);
    outside(rect.left - 1, y);
    outside(rect.right, y);
  }
  return look;
}

// The edge is drawn on exactly the rectangle's pixels.
void ExpectEdgeAt(const Screenshot& shot, RECT rect, int width, int height) {
  ASSERT_GE(shot.width, width);
  const EdgeLook look = LookAtEdge(shot, rect, width, height);
  EXPECT_GE(look.line_points, 20) << Text(rect);
  EXPECT_LE(look.line_pattern * 10, look.line_points) << Text(rect);
  EXPECT_GE(look.outside_points, 10) << Text(rect);
  EXPECT_EQ(look.outside_other, 0) << Text(rect);
}

void ExpectNoEdgeAt(const Screenshot& shot, RECT rect, int width, int height) {
  ASSERT_GE(shot.width, width);
  const EdgeLook look = LookAtEdge(shot, rect, width, height);
  EXPECT_GE(look.line_points, 20) << Text(rect);
  EXPECT_EQ(look.line_pattern, look.line_points) << Text(rect);
}

// Points of the overlay text's colour (0xE4FFFF as a COLORREF) where a window's number or title
// is written: right of its left edge, from its top.
int TextPoints(const Screenshot& shot, RECT rect) {
  int points = 0;
  for (int y = rect.top; y < rect.top + 20 && y < shot.height; ++y) {
    for (int x = rect.left + 3; x < rect.left + 60 && x < shot.width; ++x) {
      points += Near(shot.argb[static_cast<size_t>(y) * shot.width + x] & 0xFFFFFF, 0xFFFFE4, 30);
    }
  }
  return points;
}

// Whether the picture point shows the pattern (no handle inverted over it).
bool ShowsPattern(const Screenshot& shot, int x, int y, int width, int height) {
  return Near(shot.argb[static_cast<size_t>(y) * shot.width + x] & 0xFFFFFF,
              PatternColour(PatternCell(x, y, width, height)), 14);
}

// Motion windows on 640 x 480 (80 x 80 cells), fitted to the picture on the 16-pixel grid:
// window 1 (10, 10) 50 x 50 → (0, 0)-(48, 48); window 2 past the bottom right → shifted in;
// window 3 narrower than 16 and taller than the picture → widened and cut. After a hundred
// pictures the page is still built: a drag moves window 1 by (100, 110), writes the fitted
// rectangle (multiples of 16) and fires MsgOut once; window 4 enabled from script → the page
// rebuilt with it and no MsgOut; the saved properties loaded again draw them on the same
// pixels.
TEST_F(MovaniPatternLive, MotionWindowsDrawnWhereTheirPropertiesFitEditedAndLoadedAgain) {
  std::vector<std::string> params = {
      "MDMode=true",          "Motion_M0_X=10",         "Motion_M0_Y=10",  "Motion_M0_Width=50",
      "Motion_M0_Height=50",  "Motion_M1_X=350",        "Motion_M1_Y=380", "Motion_M1_Width=100",
      "Motion_M1_Height=100", "Motion_M2_X=300",        "Motion_M2_Y=-20", "Motion_M2_Width=9",
      "Motion_M2_Height=700", "Motion_M3_X=176",        "Motion_M3_Y=272", "Motion_M3_Width=80",
      "Motion_M3_Height=64",  "Motion_M3_Enabled=false"};
  for (int n = 4; n < 10; ++n) params.push_back("Motion_M" + std::to_string(n) + "_Enabled=false");
  constexpr RECT kWindow1 = {0, 0, 48, 48};
  constexpr RECT kWindow2 = {336, 368, 448, 480};
  constexpr RECT kWindow3 = {288, 0, 304, 480};
  constexpr RECT kWindow4 = {176, 272, 256, 336};
  constexpr RECT kMoved = {96, 96, 144, 144};

  auto run = Start("/still-h264/640x480", params);
  ASSERT_TRUE(run->Play("900 480", {}, Scaled(1000ms))) << run->Output();
  {
    SCOPED_TRACE("from the properties");
    const Screenshot shot = run->Shot("built");
    for (const RECT& rect : {kWindow1, kWindow2, kWindow3}) ExpectEdgeAt(shot, rect, 640, 480);
    ExpectNoEdgeAt(shot, kWindow4, 640, 480);
    EXPECT_GT(TextPoints(shot, kWindow2), 5);
    EXPECT_EQ(TextPoints(shot, kWindow4), 0);
  }
  // Every picture drawn while the page is not built asks for it; queued up behind each other
  // after Play, they leave it built, and it stays so: a drag edits a window.
  ASSERT_TRUE(run->Settle(100)) << run->Output();
  run->Ask("press left 24 24");
  run->Ask("move 124 134");
  run->Ask("release left 124 134");
  ASSERT_TRUE(run->Settle());
  EXPECT_EQ(run->Count("\"event\":\"MsgOut\""), 1) << run->Output();
  for (const char* name : {"X", "Y", "Width", "Height"}) {
    const std::string answer = run->Ask(std::string("get Motion_M0_") + name);
    const std::smatch match = [&] {
      std::smatch m;
      std::regex_search(answer, m, std::regex(R"("value":(-?[0-9]+))"));
      return m;
    }();
    ASSERT_EQ(match.size(), 2u) << answer;
    const int value = std::stoi(match[1].str());
    EXPECT_EQ(value % 16, 0) << name;
    EXPECT_EQ(value, std::string(name) == "X" || std::string(name) == "Y" ? 96 : 48) << name;
  }
  run->Ask("set Motion_M3_Enabled 1");
  ASSERT_TRUE(run->Settle());
  {
    SCOPED_TRACE("window 4 enabled");
    const Screenshot shot = run->Shot("enabled");
    ExpectEdgeAt(shot, kWindow4, 640, 480);
    ExpectEdgeAt(shot, kMoved, 640, 480);
    ExpectNoEdgeAt(shot, kWindow1, 640, 480);
    EXPECT_GT(TextPoints(shot, kWindow4), 5);
  }
  EXPECT_EQ(run->Count("\"event\":\"MsgOut\""), 1);  // the drag's alone

  const std::string saved = run->Ask("save-params");
  run->Quit();

  // The windows' saved properties, loaded by a new control.
  std::vector<std::string> reloaded = {"MDMode=true"};
  const std::regex value(R"re("((?:Motion_M[0-9]|ROI[12])_[A-Za-z]+)":(-?[0-9]+|true|false))re");
  for (std::sregex_iterator it(saved.begin(), saved.end(), value), end; it != end; ++it) {
    reloaded.push_back((*it)[1].str() + "=" + (*it)[2].str());
  }
  ASSERT_GE(reloaded.size(), 51u) << saved;
  auto again = Start("/still-h264/640x480", reloaded);
  ASSERT_TRUE(again->Play("900 480")) << again->Output();
  const Screenshot loaded = again->Shot("loaded");
  for (const RECT& rect : {kMoved, kWindow2, kWindow3, kWindow4}) {
    ExpectEdgeAt(loaded, rect, 640, 480);
  }
  ExpectNoEdgeAt(loaded, kWindow1, 640, 480);
  EXPECT_EQ(again->Count("\"event\":\"MsgOut\""), 0);
  again->Quit();
}

// ROIMode and MDMode together show only the regions of interest, each with its title and no
// motion window or number; a region that is not resizable shows no handles and a drag from
// its corner moves it without resizing it, written on the grid with one MsgOut.
TEST_F(MovaniPatternLive, RegionsOfInterestAloneInBothModesAndAFixedRegionMoves) {
  std::vector<std::string> params = {
      "ROIMode=true",       "MDMode=true",         "Motion_M0_X=416",      "Motion_M0_Y=96",
      "Motion_M0_Width=48", "Motion_M0_Height=48", "ROI1_Enabled=true",    "ROI1_X=96",
      "ROI1_Y=176",         "ROI1_Width=96",       "ROI1_Height=48",       "ROI1_Resizeable=false",
      "ROI1_Title=Door",    "ROI2_Enabled=true",   "ROI2_X=336",           "ROI2_Y=336",
      "ROI2_Width=96",      "ROI2_Height=48",      "ROI2_Resizeable=true", "ROI2_Title=Gate"};
  for (int n = 1; n < 10; ++n) params.push_back("Motion_M" + std::to_string(n) + "_Enabled=false");
  constexpr RECT kMotion1 = {416, 96, 464, 144};
  constexpr RECT kRegion1 = {96, 176, 192, 224};
  constexpr RECT kRegion2 = {336, 336, 432, 384};
  constexpr RECT kMoved = {128, 256, 224, 304};

  auto run = Start("/still-h264/640x480", params);
  ASSERT_TRUE(run->Play("900 480")) << run->Output();
  {
    SCOPED_TRACE("both modes");
    const Screenshot shot = run->Shot("both");
    ExpectEdgeAt(shot, kRegion1, 640, 480);
    ExpectEdgeAt(shot, kRegion2, 640, 480);
    ExpectNoEdgeAt(shot, kMotion1, 640, 480);
    EXPECT_GT(TextPoints(shot, kRegion1), 5);
    EXPECT_GT(TextPoints(shot, kRegion2), 5);
    EXPECT_EQ(TextPoints(shot, kMotion1), 0);
    // A corner handle inverts the picture inside the resizable region only.
    EXPECT_TRUE(ShowsPattern(shot, kRegion1.right - 5, kRegion1.bottom - 5, 640, 480));
    EXPECT_FALSE(ShowsPattern(shot, kRegion2.right - 5, kRegion2.bottom - 5, 640, 480));
  }
  // From the region's bottom right corner by (32, 80).
  run->Ask("press left 190 222");
  run->Ask("move 222 302");
  run->Ask("release left 222 302");
  ASSERT_TRUE(run->Settle());
  EXPECT_EQ(run->Count("\"event\":\"MsgOut\""), 1) << run->Output();
  const std::pair<const char*, const char*> kExpected[] = {
      {"ROI1_X", "128"},     {"ROI1_Y", "256"}, {"ROI1_Width", "96"},
      {"ROI1_Height", "48"}, {"ROI2_X", "336"}, {"ROI2_Width", "96"}};
  for (const auto& [name, expected] : kExpected) {
    EXPECT_TRUE(
        Contains(run->Ask(std::string("get ") + name), std::string("\"value\":") + expected + "}"))
        << name;
  }
  const Screenshot moved = run->Shot("moved");
  ExpectEdgeAt(moved, kMoved, 640, 480);
  ExpectNoEdgeAt(moved, kRegion1, 640, 480);
  EXPECT_TRUE(ShowsPattern(moved, kMoved.right - 5, kMoved.bottom - 5, 640, 480));
  EXPECT_GT(TextPoints(moved, kMoved), 5);
  run->Quit();
}

}  // namespace
