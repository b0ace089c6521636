// The statistics dialog through the built container against the test camera: opened from the
// right-click menu, its figures read by script after a few seconds, closed by its close box
// and shown again with its labels; the audio rows of a PCMU mount; and the about box opened
// from the button's menu, ended by OK and taken as a screenshot.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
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

class MovaniStatistics : public testing::Test {
 protected:
  // Clips long enough to stream through every reading.
  static void SetUpTestSuite() { camera_ = new lumivo_test::TestCamera({"--clip-seconds", "15"}); }
  static void TearDownTestSuite() {
    delete camera_;
    camera_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(camera_->ready());
    (void)Run("register " + kLumivo, "");
    ASSERT_EQ(status_, 0);
  }

  std::vector<std::string> Run(const std::string& arguments, const std::string& script) {
    const std::string script_file = sandbox_.directory() + "/script.txt";
    const std::string out_file = sandbox_.directory() + "/out.txt";
    std::ofstream(script_file) << script;
    const std::string command = "env PLATFORM_REGISTRY_DIR='" + sandbox_.directory() + "' HOME='" +
                                sandbox_.directory() + "' timeout -k 5 80 " + kHost + " " +
                                arguments + " < " + script_file + " > " + out_file + " 2>/dev/null";
    status_ = std::system(command.c_str());
    std::vector<std::string> lines;
    std::ifstream out(out_file);
    std::string line;
    while (std::getline(out, line)) {
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }
  std::string Play(const std::string& mount, const std::string& params) {
    return "run Lumivo.MovaniCtrl.1 --headless --script - --param MediaURL=" + camera_->baseUrl() +
           mount + " --param StretchToFit=false --param DisplayMessages=false " + params;
  }
  // The texts of the dialog-text lines for `id`, in order.
  static std::vector<std::string> Texts(const std::vector<std::string>& lines, int id) {
    std::vector<std::string> texts;
    const std::regex line_form("^\\{\"dialog-text\":" + std::to_string(id) +
                               ",\"text\":\"(.*)\"\\}$");
    for (const std::string& line : lines) {
      std::smatch match;
      if (std::regex_match(line, match, line_form)) texts.push_back(match[1].str());
    }
    return texts;
  }
  static int Count(const std::vector<std::string>& lines, const std::string& part) {
    int count = 0;
    for (const std::string& line : lines) count += line.find(part) != std::string::npos;
    return count;
  }

  static lumivo_test::TestCamera* camera_;
  RegistrySandbox sandbox_;
  int status_ = -1;
};

lumivo_test::TestCamera* MovaniStatistics::camera_ = nullptr;

TEST_F(MovaniStatistics, FiguresOfEachCodecCloseBoxAndShowAgain) {
  const struct {
    const char* mount;
    const char* codec;
    const char* size;
  } kMounts[] = {{"/h264/640x480", "H.264", "640x480"},
                 {"/mpeg4/640x480", "MPEG4", "640x480"},
                 {"/mjpeg/320x240", "MJPEG", "320x240"}};
  for (const auto& m : kMounts) {
    SCOPED_TRACE(m.mount);
    const std::vector<std::string> lines = Run(
        Play(m.mount, ""),
        "size 900 480\nrclick 10 10\nmenu-choose 1000\ncall Play\nwait-event OnConnected 15000\n"
        "rclick 10 10\nmenu-choose 1000\nwait 5000\n"
        "dialog-text 203\ndialog-text 204\ndialog-text 207\ndialog-text 208\n"
        "dialog-text 211\ndialog-text 217\ndialog-text 229\ndialog-text 210\nwait 2500\n"
        "dialog-text 208\ndialog-text 211\ndialog-text 217\ndialog-close\nwait 300\n"
        "rclick 10 10\nmenu-choose 1000\nwait 300\ndialog-text 239\nquit\n");
    // The first 1000 came before the connection: nothing opened then.
    ASSERT_EQ(
        Count(
            lines,
            R"({"dialog":{"event":"open","id":202,"caption":"Statistics Information","modal":false)"),
        2);
    // Closed by its close box, and again with the control at the end.
    EXPECT_EQ(Count(lines, R"({"dialog":{"event":"close","id":202)"), 2);
    EXPECT_EQ(Texts(lines, 203), std::vector<std::string>{m.codec});
    EXPECT_EQ(Texts(lines, 204), std::vector<std::string>{m.size});
    const std::vector<std::string> fps = Texts(lines, 207);
    ASSERT_EQ(fps.size(), 1u);
    // One second's count: a slowed run (the ThreadSanitizer pass) jitters by a few pictures.
    EXPECT_NEAR(std::atoi(fps[0].c_str()), 25, TestTimeScale() > 1.0 ? 3 : 1);
    const std::vector<std::string> rate = Texts(lines, 208);
    ASSERT_EQ(rate.size(), 2u);
    for (const std::string& reading : rate) {
      EXPECT_TRUE(std::regex_match(reading, std::regex("[1-9][0-9]* Kbps"))) << reading;
    }
    const std::vector<std::string> packets = Texts(lines, 211);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_GT(std::stoull(packets[0]), 50u);
    EXPECT_GT(std::stoull(packets[1]), std::stoull(packets[0]));
    const std::vector<std::string> time = Texts(lines, 217);
    ASSERT_EQ(time.size(), 2u);
    // Seconds since Play: at least the five waited, then the 2.5 s waited more (whole ticks).
    const std::regex seconds_form("0D 00:00:([0-5][0-9])");
    std::smatch first;
    std::smatch second;
    ASSERT_TRUE(std::regex_match(time[0], first, seconds_form)) << time[0];
    ASSERT_TRUE(std::regex_match(time[1], second, seconds_form)) << time[1];
    EXPECT_GE(std::stoi(first[1].str()), 5);
    EXPECT_GE(std::stoi(second[1].str()), std::stoi(first[1].str()) + 2);
    // No sound on this mount.
    EXPECT_EQ(Texts(lines, 229), std::vector<std::string>{" - "});
    EXPECT_EQ(Texts(lines, 210), std::vector<std::string>{" - "});
    // Shown again after the close box, with its labels.
    EXPECT_EQ(Texts(lines, 239), std::vector<std::string>{"Format"});
  }
}

TEST_F(MovaniStatistics, AudioRowsOfAPcmuMount) {
  const std::vector<std::string> lines =
      Run(Play("/h264/320x240/pcmu", ""),
          "size 900 480\ncall Play\nwait-event OnConnected 15000\n"
          "rclick 10 10\nmenu-choose 1000\nwait 2500\ndialog-text 229\ndialog-text 210\nquit\n");
  EXPECT_EQ(Texts(lines, 229), std::vector<std::string>{"G.711"});
  EXPECT_EQ(Texts(lines, 210), std::vector<std::string>{"64000 bps"});
}

TEST_F(MovaniStatistics, AboutBoxFromTheButtonMenuWithItsIconAndGlyphs) {
  const std::string shot = sandbox_.directory() + "/about.png";
  const std::vector<std::string> lines =
      Run(Play("/h264/320x240", "--param UIMode=true --param Language=TC"),
          "size 900 480\ncall Play\nwait-event OnConnected 15000\nwait 600\nclick 345 20\n"
          "menu-choose 1001\nscreenshot " +
              shot + " dialog\ndialog-text 225\ndialog-press 1\nquit\n");
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(Count(lines, R"({"dialog":{"event":"open","id":236,"caption":"關於","modal":true)"), 1);
  EXPECT_EQ(Count(lines, R"({"dialog":{"event":"close","id":236)"), 1);
  const std::vector<std::string> build_time = Texts(lines, 225);
  ASSERT_EQ(build_time.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      build_time[0],
      std::regex("^建立時間:[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}  [0-9]{2}:[0-9]{2}:[0-9]{2}$")))
      << build_time[0];
  std::ifstream in(shot, std::ios::binary);
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
  ASSERT_TRUE(platform::DecodePng(png, &width, &height, &argb));
  // The icon's blue tile and dark glyphs of the caption and texts.
  int blue = 0;
  int dark = 0;
  for (const uint32_t pixel : argb) {
    const int r = (pixel >> 16) & 0xFF;
    const int g = (pixel >> 8) & 0xFF;
    const int b = pixel & 0xFF;
    blue += r == 30 && g == 90 && b == 170;
    dark += r < 80 && g < 80 && b < 80;
  }
  EXPECT_GT(blue, 200);
  EXPECT_GT(dark, 100);
}

}  // namespace
