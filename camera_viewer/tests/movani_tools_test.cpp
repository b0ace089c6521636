// Lumivo's picture tools through the built container against the test camera: the menu
// button's menu opened by a click and chosen from the script, the right-click menu only over
// the picture, a motion window dragged with MsgOut fired once and drawn again at the same place
// after its properties were saved and loaded, the motion windows' check boxes, the left click
// and the double click reported with their flags and client points, AutoStart, and full screen
// left by a key or a click and asked for again, its screenshots matched with ffmpeg's decode of
// the moving clip; on the still pattern, full screen on both drawing paths and the wheel zoom,
// checked pixel by pixel.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "camera_viewer/session/tests/test_camera.h"
#include "camera_viewer/tests/still_pattern.h"
#include "camera_viewer/video/tests/live_host.h"
#include "platform/gdi/resources.h"
#include "platform/tests/registry_sandbox.h"
#include "platform/tests/time_scale.h"

namespace {

const std::string kHost = std::string(PROJECT_BINARY_DIR) + "/bin/controlhost";
const std::string kLumivo = std::string(PROJECT_BINARY_DIR) + "/lib/Lumivo.so";

using lumivo_test::CheckShownCells;
using lumivo_test::kPatternColumns;
using lumivo_test::kPatternRows;
using lumivo_test::Near;
using lumivo_test::PatternColour;

// Two pictures this close are the same picture of the clip, decoded and converted by two
// decoders; another picture of the moving clip, or a picture stretched wrongly, is far below.
constexpr double kSamePicturePsnr = 35.0;

class MovaniTools : public testing::Test {
 protected:
  // Clips of 8 s: on a loaded machine the first picture may come seconds after Play, and a
  // clip's end stops the session (and leaves full screen) before the steps after it ran.
  static constexpr int kClipSeconds = 8;
  static void SetUpTestSuite() {
    camera_ = new lumivo_test::TestCamera({"--clip-seconds", std::to_string(kClipSeconds)});
  }
  static void TearDownTestSuite() {
    delete camera_;
    camera_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(camera_->ready());
    ASSERT_EQ(Run("register " + kLumivo, "").status, 0);
  }

  struct Result {
    int status = -1;
    std::vector<std::string> lines;
  };
  // Runs the container with a script; its output lines.
  Result Run(const std::string& arguments, const std::string& script) {
    const std::string script_file = sandbox_.directory() + "/script.txt";
    const std::string out_file = sandbox_.directory() + "/out.txt";
    std::ofstream(script_file) << script;
    const std::string command = "env PLATFORM_REGISTRY_DIR='" + sandbox_.directory() + "' HOME='" +
                                sandbox_.directory() + "' timeout -k 5 60 " + kHost + " " +
                                arguments + " < " + script_file + " > " + out_file + " 2>/dev/null";
    Result result;
    const int status = std::system(command.c_str());
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream out(out_file);
    std::string line;
    while (std::getline(out, line)) result.lines.push_back(line);
    return result;
  }
  std::string Play(const std::string& mount, const std::string& params) {
    return "run Lumivo.MovaniCtrl.1 --headless --script - --param MediaURL=" + camera_->baseUrl() +
           mount + " --param StretchToFit=false " + params;
  }
  static int Count(const Result& result, const std::string& part) {
    int count = 0;
    for (const std::string& line : result.lines) count += line.find(part) != std::string::npos;
    return count;
  }
  static std::string Find(const Result& result, const std::string& part) {
    for (const std::string& line : result.lines) {
      if (line.find(part) != std::string::npos) return line;
    }
    return "";
  }
  std::vector<uint32_t> Picture(const std::string& file, int* width, int* height) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint32_t> argb;
    if (!platform::DecodePng(png, width, height, &argb)) argb.clear();
    return argb;
  }
  // The clip the camera plays for `codec` at `size` (made at the mount's first DESCRIBE); ""
  // before that.
  static std::string Clip(const std::string& codec, const std::string& size) {
    const std::string prefix = codec + "-" + size + "-" + std::to_string(kClipSeconds) + "s-";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(camera_->folder(), error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0 && name.ends_with("k.mkv")) return entry.path().string();
    }
    return "";
  }
  // Each full-screen screenshot in `files` shows one of the pictures of the camera's 640 x 480
  // H.264 clip stretched over the whole 1920 x 1080 screen. The clip moves, so no pixel has
  // one colour all through it: the screenshot is read back at the clip's size and matched
  // with every picture of ffmpeg's decode.
  void ExpectClipPicturesOverTheScreen(const std::vector<std::string>& files) {
    constexpr int kWidth = 640;
    constexpr int kHeight = 480;
    std::vector<lumivo_live::Screenshot> shrunk(files.size());
    std::vector<lumivo_live::ShotMatch> matches;
    for (size_t i = 0; i < files.size(); ++i) {
      int width = 0;
      int height = 0;
      const std::vector<uint32_t> screen = Picture(files[i], &width, &height);
      ASSERT_EQ(width, 1920) << files[i];
      ASSERT_EQ(height, 1080) << files[i];
      // For each clip pixel, the screen pixel in the middle of the span the stretch gives it:
      // a nearest-pixel stretch fills that one from the clip pixel whichever way it rounds.
      shrunk[i].width = kWidth;
      shrunk[i].height = kHeight;
      for (int y = 0; y < kHeight; ++y) {
        const int screen_y = (2 * y + 1) * height / (2 * kHeight);
        for (int x = 0; x < kWidth; ++x) {
          const int screen_x = (2 * x + 1) * width / (2 * kWidth);
          shrunk[i].argb.push_back(screen[static_cast<size_t>(screen_y) * width + screen_x]);
        }
      }
    }
    for (const lumivo_live::Screenshot& shot : shrunk) matches.push_back({.shot = &shot});
    const std::string clip = Clip("h264", "640x480");
    ASSERT_TRUE(lumivo_live::MatchWithClip(clip, kWidth, kHeight, &matches)) << clip;
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_GE(matches[i].best_psnr, kSamePicturePsnr)
          << files[i] << ": best match picture " << matches[i].best_frame;
    }
  }

  static lumivo_test::TestCamera* camera_;
  RegistrySandbox sandbox_;
};

lumivo_test::TestCamera* MovaniTools::camera_ = nullptr;

constexpr char kStart[] =
    "size 900 480\ncall Play\nwait-event OnConnected 15000\nwait 600\nmove 100 100\n";

TEST_F(MovaniTools, MenusOpenFromTheButtonAndTheRightClickAndChooseFromTheScript) {
  const std::string shot = sandbox_.directory() + "/menu.png";
  const Result result =
      Run(Play("/h264/640x480", "--param UIMode=true --param Language=TC --param AudioMode=true"),
          std::string(kStart) + "click 665 20\nscreenshot " + shot +
              " menu\nmenu-choose 32773\nclick 665 20\nmenu-choose \"拍照\"\n"
              "rclick 639 479\nmenu-cancel\nrclick 650 10\nrclick 10 10\nmenu-choose 1000\n"
              "click 665 20\n");
  EXPECT_EQ(result.status, 0);
  // The button's menu, three times: nothing checked, then the snapshot page, then none again
  // after it was chosen twice; the texts in the language, drawn by the kit.
  std::vector<std::string> menus;
  for (const std::string& line : result.lines) {
    if (line.rfind("{\"menu\":", 0) == 0) menus.push_back(line);
  }
  ASSERT_EQ(menus.size(), 5u);
  const std::regex snapshot_checked(R"("id":32773,"text":"拍照","checked":true)");
  EXPECT_NE(
      menus[0].find(
          R"({"id":32772,"text":"數位變焦","checked":false,"grayed":false,"owner_drawn":true)"),
      std::string::npos);
  EXPECT_FALSE(std::regex_search(menus[0], snapshot_checked));
  EXPECT_TRUE(std::regex_search(menus[1], snapshot_checked));
  EXPECT_FALSE(std::regex_search(menus[4], snapshot_checked));
  // The right click: over the picture's last pixel and at its top left, not over the panel.
  EXPECT_NE(
      menus[2].find(
          R"({"id":1000,"text":"統計資訊","checked":false,"grayed":false,"owner_drawn":false)"),
      std::string::npos);
  EXPECT_NE(menus[3].find(R"("id":1000)"), std::string::npos);
  EXPECT_EQ(Count(result, "\"menu-closed\""), 5);
  // The last menu is open when the script ends: its loop is cancelled, and that is printed.
  EXPECT_EQ(Count(result, "\"nested-loop\":\"cancelled\""), 1);
  // The menu as shown: glyphs (dark pixels) on its light face.
  int width = 0;
  int height = 0;
  const std::vector<uint32_t> pixels = Picture(shot, &width, &height);
  ASSERT_FALSE(pixels.empty());
  int dark = 0;
  for (uint32_t pixel : pixels) dark += (pixel & 0xFF) < 80 && ((pixel >> 8) & 0xFF) < 80;
  EXPECT_GT(dark, 150);
}

TEST_F(MovaniTools, AMotionWindowDraggedIsSavedAndDrawnAgainAtTheSamePlace) {
  std::string params =
      "--param MDMode=true --param Motion_M0_X=10 --param Motion_M0_Y=10 "
      "--param Motion_M0_Width=50 --param Motion_M0_Height=50";
  for (int n = 1; n < 10; ++n) params += " --param Motion_M" + std::to_string(n) + "_Enabled=false";
  const std::string before = sandbox_.directory() + "/before.png";
  const std::string after = sandbox_.directory() + "/after.png";
  const Result edited = Run(Play("/h264/640x480", params),
                            std::string(kStart) +
                                "press left 24 24\nmove 40 40\nmove 60 70\nrelease left 60 70\n"
                                "wait 300\nsave-params\nscreenshot " +
                                before + "\nquit\n");
  EXPECT_EQ(edited.status, 0);
  EXPECT_EQ(Count(edited, "\"event\":\"MsgOut\""), 1);
  EXPECT_EQ(Count(edited, "\"event\":\"OnLButtonDown\""), 1);
  const std::string saved = Find(edited, "\"save-params\"");
  // (0, 0)-(48, 48) moved by (36, 46) and fitted to the grid: (32, 32) 48 x 48.
  EXPECT_NE(saved.find("\"Motion_M0_X\":32,\"Motion_M0_Y\":32,\"Motion_M0_Width\":48,"
                       "\"Motion_M0_Height\":48"),
            std::string::npos)
      << saved;
  const Result reloaded =
      Run(Play("/h264/640x480", params + " --param Motion_M0_X=32 --param Motion_M0_Y=32 "
                                         "--param Motion_M0_Width=48 --param Motion_M0_Height=48"),
          std::string(kStart) + "screenshot " + after + "\nquit\n");
  EXPECT_EQ(reloaded.status, 0);
  EXPECT_EQ(Count(reloaded, "\"event\":\"MsgOut\""), 0);
  // The window's edge stands on the same pixels: its left column from (32, 32) down.
  int width = 0;
  int height = 0;
  const std::vector<uint32_t> one = Picture(before, &width, &height);
  const std::vector<uint32_t> two = Picture(after, &width, &height);
  ASSERT_EQ(one.size(), two.size());
  ASSERT_FALSE(one.empty());
  for (int y = 45; y < 75; ++y) {
    EXPECT_EQ(one[static_cast<size_t>(y) * width + 32], two[static_cast<size_t>(y) * width + 32])
        << y;
    EXPECT_EQ(one[static_cast<size_t>(y) * width + 32], one[static_cast<size_t>(45) * width + 32])
        << y;
  }
}

// Full screen only after the first picture; the full-screen window shows the picture over the
// whole screen; a key leaves (FullScreen false at once) and the next timer tick destroys the
// hidden window; a FullScreen loaded with the page applies at the first picture.
TEST_F(MovaniTools, FullScreenAfterTheFirstPictureLeftByAKey) {
  const std::string shot = sandbox_.directory() + "/full.png";
  const std::string gone = sandbox_.directory() + "/gone.png";
  const Result result =
      Run(Play("/h264/640x480", ""),
          "size 900 480\nset FullScreen true\nget FullScreen\ncall Play\n"
          "wait-event OnConnected 15000\nwait " +
              ScaledMs(300) + "\nset FullScreen true\nset FullScreen true\nwait " + ScaledMs(1500) +
              "\nget FullScreen\nscreenshot " + shot + " top\nkey a top\nget FullScreen\nwait " +
              ScaledMs(1500) + "\nscreenshot " + gone + " top\nquit\n");
  std::vector<std::string> reads;
  for (const std::string& line : result.lines) {
    if (line.rfind("{\"get\":\"FullScreen\"", 0) == 0) reads.push_back(line);
  }
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_NE(reads[0].find("false"), std::string::npos);  // before the first picture
  EXPECT_NE(reads[1].find("true"), std::string::npos);
  EXPECT_NE(reads[2].find("false"), std::string::npos);  // left by the key
  EXPECT_EQ(Count(result, gone), 0);                     // no full-screen window any more
  ExpectClipPicturesOverTheScreen({shot});

  const std::string loaded = sandbox_.directory() + "/loaded.png";
  const Result persisted =
      Run(Play("/h264/640x480", "--param FullScreen=true"),
          std::string(kStart) + "get FullScreen\nscreenshot " + loaded + " top\nquit\n");
  EXPECT_EQ(persisted.status, 0);
  EXPECT_NE(Find(persisted, "{\"get\":\"FullScreen\"").find("true"), std::string::npos);
  int width = 0;
  int height = 0;
  Picture(loaded, &width, &height);
  EXPECT_EQ(width, 1920);
}

// The ten motion windows' check boxes, clicked (they are never shown): each switches its own
// window's Enabled property off and on again, with one MsgOut each time; the region-of-interest
// windows' boxes do nothing.
TEST_F(MovaniTools, MotionWindowCheckBoxesSwitchTheirOwnWindowWithMsgOut) {
  constexpr int kMotionBoxes[10] = {2004, 2010, 2016, 2022, 2100, 2106, 2112, 2118, 2124, 2130};
  std::string script = "size 900 480\n";
  for (int n = 0; n < 10; ++n) {
    const std::string enabled = "get Motion_M" + std::to_string(n) + "_Enabled\n";
    script += enabled + "command " + std::to_string(kMotionBoxes[n]) + "\n" + enabled;
  }
  for (int n = 0; n < 10; ++n) {
    script += "command " + std::to_string(kMotionBoxes[n]) + "\nget Motion_M" + std::to_string(n) +
              "_Enabled\n";
  }
  script += "command 2136\ncommand 2137\nget ROI1_Enabled\nget ROI2_Enabled\nquit\n";
  const Result result = Run("run Lumivo.MovaniCtrl.1 --headless --script -", script);
  EXPECT_EQ(result.status, 0);
  // The MsgOut events each command fired: those printed before its result line and after the
  // one before.
  std::vector<std::string> reads;
  std::vector<int> msg_outs;
  int pending = 0;
  for (const std::string& line : result.lines) {
    if (line == "{\"event\":\"MsgOut\",\"args\":[]}") ++pending;
    if (line.rfind("{\"command\":", 0) == 0) {
      msg_outs.push_back(pending);
      pending = 0;
    }
    if (line.rfind("{\"get\":", 0) == 0) reads.push_back(line);
  }
  EXPECT_EQ(pending, 0);
  std::vector<int> expected_msg_outs(20, 1);
  expected_msg_outs.insert(expected_msg_outs.end(), {0, 0});
  EXPECT_EQ(msg_outs, expected_msg_outs);
  std::vector<std::string> expected_reads;
  auto read = [](const std::string& name, int value) {
    return "{\"get\":\"" + name + "\",\"value\":" + std::to_string(value) + "}";
  };
  for (int n = 0; n < 10; ++n) {
    // Still on before its own box is clicked: no other box reached it.
    expected_reads.push_back(read("Motion_M" + std::to_string(n) + "_Enabled", 1));
    expected_reads.push_back(read("Motion_M" + std::to_string(n) + "_Enabled", 0));
  }
  for (int n = 0; n < 10; ++n) {
    expected_reads.push_back(read("Motion_M" + std::to_string(n) + "_Enabled", 1));
  }
  expected_reads.push_back(read("ROI1_Enabled", 0));
  expected_reads.push_back(read("ROI2_Enabled", 0));
  EXPECT_EQ(reads, expected_reads);
}

// A double click on a control placed away from the page's corner: the events carry the
// messages' key-state flags and the point in the control's own client coordinates.
TEST_F(MovaniTools, DoubleClickReportedWithItsFlagsAndClientPoint) {
  const Result result = Run("page --control cam=Lumivo.MovaniCtrl.1 --headless --script -",
                            "place cam 100 50 640 480\ndblclick 223 95\nquit\n");
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> events;
  for (const std::string& line : result.lines) {
    if (line.find("\"event\":") != std::string::npos) events.push_back(line);
  }
  const std::vector<std::string> expected = {
      R"({"control":"cam","event":"OnLButtonDown","args":[1,123,45]})",
      R"({"control":"cam","event":"OnLButtonUp","args":[0,123,45]})",
      R"({"control":"cam","event":"OnLButtonDblClk","args":[1,123,45]})",
      R"({"control":"cam","event":"OnLButtonUp","args":[0,123,45]})",
  };
  EXPECT_EQ(events, expected);
}

// AutoStart on the page: the window's creation plays the camera; no Play is called.
TEST_F(MovaniTools, AutoStartPlaysWhenTheWindowIsMade) {
  const Result result = Run(Play("/h264/640x480", "--param AutoStart=true"),
                            "size 900 480\nwait-event OnConnected 15000\nget AutoStart\nquit\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Count(result, "\"event\":\"OnConnected\""), 1);
  EXPECT_EQ(Count(result, "\"call\":"), 0);
}

// Full screen left by a click in its window and asked for again: while already full screen, a
// new window replaces the old one and shows the pictures; after a click, before the timer's
// tick destroys the hidden window, it shows again; after a click and a tick, no window is left.
// The manual clock keeps the timer from destroying a hidden window between the steps.
TEST_F(MovaniTools, FullScreenLeftByAClickAndAskedForAgain) {
  const std::string dir = sandbox_.directory();
  const Result result =
      Run("run Lumivo.MovaniCtrl.1 --headless --manual-clock --script - --param MediaURL=" +
              camera_->baseUrl() + "/h264/640x480 --param StretchToFit=false",
          "size 900 480\ncall Play\nwait-event OnConnected 15000\nwait " + ScaledMs(300) +
              "\nset FullScreen true\nwait " + ScaledMs(300) + "\nset FullScreen true\nwait " +
              ScaledMs(800) + "\nget FullScreen\nscreenshot " + dir +
              "/again.png top\nclick 960 540 top\nget FullScreen\nscreenshot " + dir +
              "/left.png top\nset FullScreen true\nwait " + ScaledMs(800) + "\nget FullScreen\n" +
              "screenshot " + dir + "/shown.png top\nclick 960 540 top\ntick 1000\nwait " +
              ScaledMs(300) + "\nget FullScreen\nscreenshot " + dir + "/gone.png top\nquit\n");
  std::vector<std::string> reads;
  for (const std::string& line : result.lines) {
    if (line.rfind("{\"get\":\"FullScreen\"", 0) == 0) reads.push_back(line);
  }
  const std::vector<std::string> expected = {
      R"({"get":"FullScreen","value":true})", R"({"get":"FullScreen","value":false})",
      R"({"get":"FullScreen","value":true})", R"({"get":"FullScreen","value":false})"};
  EXPECT_EQ(reads, expected);
  // A hidden or destroyed window is no screenshot's target.
  EXPECT_EQ(Count(result, dir + "/left.png"), 0);
  EXPECT_EQ(Count(result, dir + "/gone.png"), 0);
  ExpectClipPicturesOverTheScreen({dir + "/again.png", dir + "/shown.png"});
}

void InflateRectBy(RECT* rect, int by) {
  rect->left -= by;
  rect->top -= by;
  rect->right += by;
  rect->bottom += by;
}

constexpr int kPatternSeconds = 10;

// The camera for the still-pattern mounts: clips long enough that a loaded machine still shows
// pictures after the steps before the screenshot.
class MovaniPattern : public MovaniTools {
 protected:
  static void SetUpTestSuite() {
    MovaniTools::SetUpTestSuite();
    pattern_camera_ =
        new lumivo_test::TestCamera({"--clip-seconds", std::to_string(kPatternSeconds)});
  }
  static void TearDownTestSuite() {
    delete pattern_camera_;
    pattern_camera_ = nullptr;
    MovaniTools::TearDownTestSuite();
  }
  void SetUp() override {
    MovaniTools::SetUp();
    ASSERT_TRUE(pattern_camera_->ready());
  }
  static void MakePatternClip(const std::string& codec, const std::string& size) {
    ASSERT_TRUE(
        lumivo_test::MakePatternClip(pattern_camera_->folder(), codec, size, kPatternSeconds));
  }
  std::string PlayPattern(const std::string& mount, const std::string& params) {
    // "/still-CODEC/SIZE"
    const size_t slash = mount.rfind('/');
    MakePatternClip(mount.substr(7, slash - 7), mount.substr(slash + 1));
    return "run Lumivo.MovaniCtrl.1 --headless --script - --param MediaURL=" +
           pattern_camera_->baseUrl() + mount + " --param StretchToFit=false " + params;
  }
  static lumivo_test::TestCamera* pattern_camera_;
};

lumivo_test::TestCamera* MovaniPattern::pattern_camera_ = nullptr;

// Full screen shows the picture over the whole screen: the H.264 picture wider than 640
// through DirectDraw surfaces, the 640-wide one and the MPEG-4 one with GDI (told by the blit
// count), each matching ffmpeg's own decode of the clip at the point the screen maps to.
TEST_F(MovaniPattern, FullScreenMatchesFfmpegsDecodeOnEitherPath) {
  struct Case {
    const char* codec;
    int width;
    int height;
    bool surfaces;
  };
  constexpr Case kCases[] = {
      {"h264", 1280, 720, true}, {"h264", 640, 480, false}, {"mpeg4", 641, 480, false}};
  for (const Case& c : kCases) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(std::string(c.codec) + " " + size);
    const std::string shot = sandbox_.directory() + "/full-" + c.codec + "-" + size + ".png";
    const Result result = Run(PlayPattern("/still-" + std::string(c.codec) + "/" + size, ""),
                              "size 900 480\ncall Play\nwait-event OnConnected 15000\nwait 600\n"
                              "set FullScreen true\nwait 2000\nblits\nscreenshot " +
                                  shot + " top\nquit\n");
    EXPECT_EQ(result.status, 0);
    std::string output;
    for (const std::string& line : result.lines) output += line + "\n";
    const std::string blits = Find(result, "{\"blits\":");
    ASSERT_FALSE(blits.empty()) << output;
    EXPECT_EQ(blits == "{\"blits\":0}", !c.surfaces) << output;
    int width = 0;
    int height = 0;
    const std::vector<uint32_t> screen = Picture(shot, &width, &height);
    ASSERT_EQ(width, 1920);
    ASSERT_EQ(height, 1080);
    // ffmpeg's decode of the clip the camera serves, as 0xRRGGBB pixels.
    const std::string clip = pattern_camera_->folder() + "/still-" + c.codec + "-" + size + "-" +
                             std::to_string(kPatternSeconds) + "s.mkv";
    const std::string raw = sandbox_.directory() + "/reference.rgb";
    const std::string decode = "ffmpeg -v error -nostdin -y -i '" + clip +
                               "' -frames:v 1 -pix_fmt rgb24 -f rawvideo '" + raw + "'";
    ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> reference((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(reference.size(), static_cast<size_t>(c.width) * c.height * 3);
    // Every 24th screen pixel whose picture point is at least 4 pixels inside its cell (the
    // edges are where the encoder's blur and the nearest mapping's rounding differ).
    int compared = 0;
    int mismatched = 0;
    for (int y = 12; y < height; y += 24) {
      for (int x = 12; x < width; x += 24) {
        const int px = x * c.width / width;
        const int py = y * c.height / height;
        const int cell_x = px * kPatternColumns / c.width;
        const int cell_y = py * kPatternRows / c.height;
        bool edge = false;
        for (int d : {-4, 4}) {
          const int ox = std::clamp(px + d, 0, c.width - 1);
          const int oy = std::clamp(py + d, 0, c.height - 1);
          edge |= ox * kPatternColumns / c.width != cell_x;
          edge |= oy * kPatternRows / c.height != cell_y;
        }
        if (edge) continue;
        const uint8_t* rgb = &reference[(static_cast<size_t>(py) * c.width + px) * 3];
        const uint32_t expected =
            static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
        ++compared;
        const uint32_t shown = screen[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
        if (!Near(shown, expected, 8)) {
          if (++mismatched < 5) {
            ADD_FAILURE() << "at " << x << "," << y << std::hex << " shown " << shown << " ffmpeg "
                          << expected;
          }
        }
      }
    }
    EXPECT_GT(compared, 2000);
    EXPECT_EQ(mismatched, 0);
  }
}

// The wheel zoom on the pattern: after the notches at the pointer, each cell whose centre the
// zoom's source rectangle contains is shown where that rectangle, stretched over the picture,
// puts it. The rectangles are the navigator's zoom rectangle times the picture-to-navigator
// factor (641 x 480 has no common divisor: the first notch keeps the whole picture).
TEST_F(MovaniPattern, WheelZoomShowsTheCellsOfItsSourceRectangle) {
  struct Case {
    const char* mount;
    int width;
    int height;
    POINT pointer;
    int notches;
    RECT source;
  };
  const Case kCases[] = {
      {"/still-h264/704x576", 704, 576, {352, 288}, 1, {44, 36, 660, 540}},
      {"/still-h264/640x480", 640, 480, {0, 0}, 1, {0, 0, 608, 456}},
      {"/still-h264/352x288", 352, 288, {100, 100}, 2, {24, 24, 288, 240}},
      {"/still-mpeg4/641x480", 641, 480, {100, 100}, 1, {0, 0, 640, 480}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mount);
    const std::string shot = sandbox_.directory() + "/zoom.png";
    std::string wheel;
    for (int n = 0; n < c.notches; ++n) {
      wheel +=
          "wheel " + std::to_string(c.pointer.x) + " " + std::to_string(c.pointer.y) + " 120\n";
    }
    const Result result = Run(PlayPattern(c.mount, ""),
                              "size " + std::to_string(c.width + 200) + " " +
                                  std::to_string(std::max(c.height, 300)) +
                                  "\ncall Play\nwait-event OnConnected 15000\nwait 600\nmove " +
                                  std::to_string(c.pointer.x) + " " + std::to_string(c.pointer.y) +
                                  "\n" + wheel + "wait 800\nscreenshot " + shot + "\nquit\n");
    EXPECT_EQ(result.status, 0);
    int width = 0;
    int height = 0;
    const std::vector<uint32_t> pixels = Picture(shot, &width, &height);
    ASSERT_FALSE(pixels.empty());
    const int source_width = c.source.right - c.source.left;
    const int source_height = c.source.bottom - c.source.top;
    int checked = 0;
    for (int cell = 0; cell < kPatternColumns * kPatternRows; ++cell) {
      // The cell's centre in the picture, and where the zoom shows it.
      const int cx = (2 * (cell % kPatternColumns) + 1) * c.width / (2 * kPatternColumns);
      const int cy = (2 * (cell / kPatternColumns) + 1) * c.height / (2 * kPatternRows);
      if (cx < c.source.left + 4 || cx >= c.source.right - 4 || cy < c.source.top + 4 ||
          cy >= c.source.bottom - 4) {
        continue;
      }
      const int x = (cx - c.source.left) * c.width / source_width;
      const int y = (cy - c.source.top) * c.height / source_height;
      const uint32_t shown = pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
      EXPECT_TRUE(Near(shown, PatternColour(cell), 20))
          << "cell " << cell << " at " << x << "," << y << std::hex << " shows " << shown;
      ++checked;
    }
    EXPECT_GE(checked, 20);
  }
}

// Page 4 on the pattern: the navigator shows the whole picture as a thumbnail with the zoom
// rectangle (40 x 30 at its corner, 4 : 3) drawn on it, the picture area shows what that
// rectangle covers (four times: 160 x 120 of 640 x 480); dragging the rectangle by (40, 30)
// moves the shown part by (160, 120).
TEST_F(MovaniPattern, NavigatorDragMovesTheShownPart) {
  const std::string before = sandbox_.directory() + "/page4.png";
  const std::string after = sandbox_.directory() + "/page4-dragged.png";
  const Result result =
      Run(PlayPattern("/still-h264/640x480", "--param UIMode=true"),
          "size 900 480\ncall Play\nwait-event OnConnected 15000\nwait 600\nclick 665 20\n"
          "menu-choose 32772\nwait 600\nscreenshot " +
              before +
              "\npress left 665 95\nmove 685 110\nmove 705 125\nrelease left 705 125\nwait 600\n"
              "screenshot " +
              after + "\nquit\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Count(result, "\"event\":\"OnLButtonDown\""), 1);  // the drag
  struct Shot {
    const std::string* file;
    RECT navigator_rect;  // in the control
    RECT source;
  };
  const Shot kShots[] = {{&before, {645, 80, 685, 110}, {0, 0, 160, 120}},
                         {&after, {685, 110, 725, 140}, {160, 120, 320, 240}}};
  for (const Shot& shot : kShots) {
    SCOPED_TRACE(*shot.file);
    int width = 0;
    int height = 0;
    const std::vector<uint32_t> pixels = Picture(*shot.file, &width, &height);
    ASSERT_EQ(width, 900);
    EXPECT_GE(CheckShownCells(pixels, width, {0, 0, 640, 480}, shot.source, 640, 480), 1000);
    // The thumbnail outside the rectangle and its handles.
    RECT around = shot.navigator_rect;
    InflateRectBy(&around, 6);
    EXPECT_GE(
        CheckShownCells(pixels, width, {645, 80, 805, 200}, {0, 0, 640, 480}, 640, 480, around),
        150);
    // The rectangle is drawn: its top edge is not the thumbnail's colour.
    const RECT& r = shot.navigator_rect;
    const int x = (r.left + r.right) / 2;
    const uint32_t edge = pixels[static_cast<size_t>(r.top) * width + x] & 0xFFFFFF;
    const int cell = ((r.top - 80) * 4 * kPatternRows / 480) * kPatternColumns +
                     (x - 645) * 4 * kPatternColumns / 640;
    EXPECT_FALSE(Near(edge, PatternColour(cell), 20)) << std::hex << edge;
  }
}

}  // namespace
