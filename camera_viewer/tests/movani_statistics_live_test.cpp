// The statistics dialog through the built container against the test camera: opened from the
// right-click menu, its figures read by script after a few seconds and held against ffprobe's
// reading of the same stream, closed by its close box and shown again with its labels; the
// audio rows of a PCMU mount; the about box opened from the button's menu, ended by OK; and
// screenshots of both dialogs in TC and Persian, each text at its template's place.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "camera_viewer/session/tests/test_camera.h"
#include "platform/gdi/resources.h"
#include "platform/tests/registry_sandbox.h"
#include "platform/tests/test_files.h"
#include "platform/tests/time_scale.h"

namespace {

const std::string kHost = std::string(PROJECT_BINARY_DIR) + "/bin/controlhost";
const std::string kLumivo = std::string(PROJECT_BINARY_DIR) + "/lib/Lumivo.so";

// A screenshot or a picture of the control's art, as straight-alpha 0xAARRGGBB pixels.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;

  uint32_t Rgb(int x, int y) const { return argb[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
  uint32_t Alpha(int x, int y) const { return argb[static_cast<size_t>(y) * width + x] >> 24; }
};

bool LoadPicture(const std::string& file, Picture* picture) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
  return platform::DecodePng(png, &picture->width, &picture->height, &picture->argb);
}

// A picture the control's resources are compiled from.
Picture Art(const std::string& name) {
  Picture art;
  EXPECT_TRUE(
      LoadPicture(std::string(PROJECT_SOURCE_DIR) + "/camera_viewer/resources/" + name, &art))
      << name;
  return art;
}

constexpr uint32_t kWhite = 0xFFFFFF;

// Text is drawn black on light faces (white, or the dialog face): a pixel with every channel
// below 160 is ink, the light edges of a glyph's smoothing are not.
bool Inked(uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) < 160 && ((rgb >> 8) & 0xFF) < 160 && (rgb & 0xFF) < 160;
}

// The ink inside a rectangle of a picture.
struct Ink {
  int pixels = 0;
  RECT box{0, 0, 0, 0};  // the ink's bounding box; empty without ink
  // How many different ink columns there are. A character that no face has is drawn as the
  // same empty box each time, whose columns are of two kinds (its sides and its inside);
  // glyphs give many different columns.
  int distinct_columns = 0;
};

Ink InkIn(const Picture& picture, RECT area) {
  Ink ink;
  std::set<std::vector<bool>> columns;
  for (int x = std::max(0, static_cast<int>(area.left));
       x < std::min(picture.width, static_cast<int>(area.right)); ++x) {
    std::vector<bool> column;
    bool any = false;
    for (int y = std::max(0, static_cast<int>(area.top));
         y < std::min(picture.height, static_cast<int>(area.bottom)); ++y) {
      const bool inked = Inked(picture.Rgb(x, y));
      column.push_back(inked);
      if (!inked) continue;
      any = true;
      if (ink.pixels++ == 0) ink.box = {x, y, x + 1, y + 1};
      ink.box = {std::min(ink.box.left, static_cast<LONG>(x)),
                 std::min(ink.box.top, static_cast<LONG>(y)),
                 std::max(ink.box.right, static_cast<LONG>(x + 1)),
                 std::max(ink.box.bottom, static_cast<LONG>(y + 1))};
    }
    if (any) columns.insert(column);
  }
  ink.distinct_columns = static_cast<int>(columns.size());
  return ink;
}

// A control's place in a dialog template, in dialog units.
struct Place {
  int x;
  int y;
  int width;
  int height;
};

// Dialog units to a dialog screenshot's pixels. A horizontal unit is a quarter of the dialog
// font's average character width and a vertical one an eighth of its height; the screenshot of
// a template `units_wide` x `units_high` gives both.
class DialogUnits {
 public:
  DialogUnits(const Picture& shot, int units_wide, int units_high)
      : base_x_((shot.width * 4 + units_wide / 2) / units_wide),
        base_y_((shot.height * 8 + units_high / 2) / units_high) {}
  // A template's place in dialog units, in pixels rounded to the nearest.
  RECT Rect(const Place& place) const {
    return {Scale(place.x, base_x_, 4), Scale(place.y, base_y_, 8),
            Scale(place.x + place.width, base_x_, 4), Scale(place.y + place.height, base_y_, 8)};
  }

 private:
  static LONG Scale(int units, int base, int divisor) {
    return (units * base * 2 + divisor) / (2 * divisor);
  }
  int base_x_;
  int base_y_;
};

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
  // What `command` printed, without its line ends.
  static std::string Capture(const std::string& command) {
    std::string output = test_files::Capture(command + " 2>/dev/null");
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
  }
  // The camera's clip whose name begins with `prefix`, or "".
  static std::string ClipNamed(const std::string& prefix) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(camera_->folder(), error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0 && name.ends_with(".mkv")) return entry.path().string();
    }
    return "";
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
    const char* clip;  // the name of the clip the mount serves, up to its bit rate
  } kMounts[] = {{"/h264/640x480", "H.264", "h264-640x480-15s-"},
                 {"/mpeg4/640x480", "MPEG4", "mpeg4-640x480-15s-"},
                 {"/mjpeg/320x240", "MJPEG", "mjpeg-320x240-15s-"}};
  for (const auto& m : kMounts) {
    SCOPED_TRACE(m.mount);
    // The reference: the picture size ffprobe reads from the same URL, and the bit rate of the
    // clip the camera streams on it.
    const std::string size = Capture(
        "timeout -k 5 60 ffprobe -v error -rtsp_transport tcp -select_streams v:0 "
        "-show_entries stream=width,height -of csv=s=x:p=0 '" +
        camera_->baseUrl() + m.mount + "'");
    ASSERT_TRUE(std::regex_match(size, std::regex("[1-9][0-9]*x[1-9][0-9]*"))) << size;
    const std::string clip = ClipNamed(m.clip);
    ASSERT_FALSE(clip.empty());
    const double clip_kbps =
        std::atof(
            Capture("ffprobe -v error -show_entries format=bit_rate -of csv=p=0 '" + clip + "'")
                .c_str()) /
        1000.0;
    ASSERT_GT(clip_kbps, 100.0);
    const std::vector<std::string> lines = Run(
        Play(m.mount, ""),
        "size 900 480\nrclick 10 10\nmenu-choose 1000\ncall Play\nwait-event OnConnected 15000\n"
        "rclick 10 10\nmenu-choose 1000\nwait 5000\n"
        "dialog-text 203\ndialog-text 204\ndialog-text 207\ndialog-text 208\n"
        "dialog-text 211\ndialog-text 217\ndialog-text 229\ndialog-text 210\nwait 1200\n"
        "dialog-text 208\nwait 1300\n"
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
    EXPECT_EQ(Texts(lines, 204), std::vector<std::string>{size});
    const std::vector<std::string> fps = Texts(lines, 207);
    ASSERT_EQ(fps.size(), 1u);
    // One second's count: a slowed run (the ThreadSanitizer pass) jitters by a few pictures.
    EXPECT_NEAR(std::atoi(fps[0].c_str()), 25, TestTimeScale() > 1.0 ? 3 : 1);
    const std::vector<std::string> rate = Texts(lines, 208);
    ASSERT_EQ(rate.size(), 3u);
    std::vector<int> kbps;
    for (const std::string& reading : rate) {
      EXPECT_TRUE(std::regex_match(reading, std::regex("[1-9][0-9]* Kbps"))) << reading;
      kbps.push_back(std::atoi(reading.c_str()));
    }
    // One second's bytes: the clip's own seconds differ by up to 15 %, and a tick late on a
    // loaded machine counts more than a second, so the middle of three readings is compared.
    std::sort(kbps.begin(), kbps.end());
    EXPECT_NEAR(kbps[1], clip_kbps, clip_kbps / 4) << rate[0] << ", " << rate[1] << ", " << rate[2];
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

// Both dialogs as the container shows them, in a language of CJK glyphs and in the right-to-left
// one: every text where its template puts it, drawn in glyphs rather than empty boxes; the
// statistics labels right-aligned for Persian only; the about box's icon as the art draws it.
TEST_F(MovaniStatistics, DialogScreenshotsShowTheTextsInPlaceInGlyphs) {
  // Template 202: the label statics and the value edits beside them, x, y, width, height.
  struct Row {
    int label_id;
    Place label;
    int value_id;
    Place value;
  };
  const Row kRows[] = {
      {239, {12, 18, 39, 8}, 203, {56, 18, 48, 12}},
      {241, {12, 29, 40, 8}, 204, {56, 29, 48, 12}},
      {233, {12, 40, 39, 8}, 207, {56, 40, 48, 12}},
      {235, {12, 52, 39, 8}, 208, {56, 52, 48, 12}},
      {238, {13, 81, 40, 8}, 229, {56, 80, 48, 12}},
      {242, {13, 91, 40, 8}, 210, {56, 91, 48, 12}},
      {244, {12, 121, 41, 8}, 211, {56, 121, 48, 12}},
      {247, {13, 147, 39, 8}, 217, {55, 147, 48, 12}},
  };
  const Place kGroups[] = {{7, 7, 103, 58}, {7, 70, 103, 35}, {8, 110, 102, 24}, {7, 136, 103, 27}};
  const Picture icon = Art("icon_1_control.png");
  for (const char* language : {"TC", "Persian"}) {
    SCOPED_TRACE(language);
    const bool persian = std::string(language) == "Persian";
    const std::string statistics_shot = sandbox_.directory() + "/statistics.png";
    const std::string about_shot = sandbox_.directory() + "/about.png";
    const std::vector<std::string> lines =
        Run(Play("/h264/320x240", std::string("--param UIMode=true --param Language=") + language),
            "size 900 480\ncall Play\nwait-event OnConnected 15000\nrclick 10 10\n"
            "menu-choose 1000\nwait " +
                ScaledMs(2500) + "\nscreenshot " + statistics_shot +
                " dialog\ndialog-text 204\ndialog-close\nwait 300\nclick 345 20\n"
                "menu-choose 1001\nscreenshot " +
                about_shot + " dialog\ndialog-press 1\nquit\n");
    EXPECT_EQ(status_, 0);
    ASSERT_EQ(Texts(lines, 204), std::vector<std::string>{"320x240"});

    Picture statistics;
    ASSERT_TRUE(LoadPicture(statistics_shot, &statistics));
    const DialogUnits units(statistics, 117, 169);
    for (const Row& row : kRows) {
      SCOPED_TRACE(row.label_id);
      const RECT label = units.Rect(row.label);
      const Ink label_ink = InkIn(statistics, label);
      ASSERT_GT(label_ink.pixels, 10);
      EXPECT_GE(label_ink.distinct_columns, 6);
      // Left-aligned, or right-aligned for Persian; the other side keeps the room left over.
      const LONG left_gap = label_ink.box.left - label.left;
      const LONG right_gap = label.right - label_ink.box.right;
      EXPECT_LE(persian ? right_gap : left_gap, 3);
      if (label_ink.box.right - label_ink.box.left < label.right - label.left - 20) {
        EXPECT_GE(persian ? left_gap : right_gap, 15);
      }
      // The value at the top left of its edit box (" - " after its blank: no sound here).
      const RECT value = units.Rect(row.value);
      const Ink value_ink = InkIn(statistics, value);
      ASSERT_GT(value_ink.pixels, 3);
      const bool blank = row.value_id == 229 || row.value_id == 210;
      EXPECT_LE(value_ink.box.left - value.left, blank ? 8 : 4);
      EXPECT_LE(value_ink.box.top - value.top, blank ? 10 : 5);
      const int ink_width = value_ink.box.right - value_ink.box.left;
      if (blank) {
        EXPECT_LT(ink_width, 10);
      } else if (row.value_id == 204) {
        EXPECT_GT(ink_width, 30);  // "320x240"
      }
      // Nothing between the label's box and the value's.
      EXPECT_EQ(InkIn(statistics, {label.right, value.top, value.left, value.bottom}).pixels, 0);
    }
    // The group boxes' titles stay at their left in every language; right of them runs the
    // frame's line alone.
    for (const Place& group : kGroups) {
      const RECT frame = units.Rect(group);
      const RECT title_band{frame.left, frame.top, frame.right, frame.top + 14};
      const Ink title = InkIn(statistics, {frame.left, frame.top, frame.left + 50, frame.top + 14});
      EXPECT_GE(title.distinct_columns, 6) << group.y;
      EXPECT_LE(
          InkIn(statistics, {frame.right - 40, title_band.top, frame.right - 4, title_band.bottom})
              .distinct_columns,
          2)
          << group.y;
    }

    // The about box (template 236): the icon, the version line, the build time and OK.
    Picture about;
    ASSERT_TRUE(LoadPicture(about_shot, &about));
    const DialogUnits about_units(about, 259, 56);
    const RECT icon_place = about_units.Rect({12, 13, 20, 20});
    int icon_pixels = 0;
    for (int y = 0; y < icon.height; ++y) {
      for (int x = 0; x < icon.width; ++x) {
        if (icon.Alpha(x, y) != 255) continue;
        ++icon_pixels;
        EXPECT_EQ(about.Rgb(icon_place.left + x, icon_place.top + y), icon.Rgb(x, y))
            << x << "," << y;
      }
    }
    EXPECT_GT(icon_pixels, 500);
    const RECT version = about_units.Rect({31, 16, 170, 8});
    const Ink version_ink = InkIn(about, version);
    EXPECT_GT(version_ink.distinct_columns, 30);
    EXPECT_LE(version_ink.box.left - version.left, 3);
    // The build time's word: four CJK glyphs in TC, "Build Time" otherwise.
    const RECT build_time = about_units.Rect({32, 28, 128, 8});
    const Ink word =
        InkIn(about, {build_time.left, build_time.top, build_time.left + 52, build_time.bottom});
    EXPECT_GE(word.distinct_columns, 12);
    EXPECT_LE(word.box.left - build_time.left, 3);
    EXPECT_GT(InkIn(about, build_time).box.right, build_time.left + 150);
    const RECT ok = about_units.Rect({202, 7, 50, 14});
    const Ink ok_ink = InkIn(about, {ok.left + 3, ok.top + 3, ok.right - 3, ok.bottom - 3});
    EXPECT_GE(ok_ink.distinct_columns, 6);
    EXPECT_NEAR((ok_ink.box.left + ok_ink.box.right) / 2, (ok.left + ok.right) / 2, 2);
  }
}

}  // namespace
