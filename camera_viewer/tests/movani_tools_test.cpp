// Lumivo's picture tools through the built container against the test camera: the menu
// button's menu opened by a click and chosen from the script, the right-click menu only over
// the picture, a motion window dragged with MsgOut fired once and drawn again at the same place
// after its properties were saved and loaded, and the left click reported once.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "camera_viewer/session/tests/test_camera.h"
#include "platform/gdi/resources.h"
#include "platform/tests/registry_sandbox.h"
#include "platform/tests/time_scale.h"

namespace {

const std::string kHost = std::string(PROJECT_BINARY_DIR) + "/bin/controlhost";
const std::string kLumivo = std::string(PROJECT_BINARY_DIR) + "/lib/Lumivo.so";

class MovaniTools : public testing::Test {
 protected:
  static void SetUpTestSuite() { camera_ = new lumivo_test::TestCamera(); }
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
  int width = 0;
  int height = 0;
  const std::vector<uint32_t> pixels = Picture(shot, &width, &height);
  ASSERT_EQ(width, 1920);
  ASSERT_EQ(height, 1080);
  // The clip's first colour bar (red, the left seventh) stretched over the screen's left part.
  const uint32_t red = pixels[static_cast<size_t>(540) * width + 150];
  EXPECT_GT((red >> 16) & 0xFF, 200u);
  EXPECT_LT((red >> 8) & 0xFF, 60u);
  EXPECT_LT(red & 0xFF, 60u);

  const std::string loaded = sandbox_.directory() + "/loaded.png";
  const Result persisted =
      Run(Play("/h264/640x480", "--param FullScreen=true"),
          std::string(kStart) + "get FullScreen\nscreenshot " + loaded + " top\nquit\n");
  EXPECT_EQ(persisted.status, 0);
  EXPECT_NE(Find(persisted, "{\"get\":\"FullScreen\"").find("true"), std::string::npos);
  Picture(loaded, &width, &height);
  EXPECT_EQ(width, 1920);
}

}  // namespace
