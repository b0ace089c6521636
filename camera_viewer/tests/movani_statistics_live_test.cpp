// The statistics dialog through the built container against the test camera: opened from the
// right-click menu, its figures read by script after a few seconds and held against ffprobe's
// reading of the same stream, closed by its close box and shown again with its labels; the
// menu's mark of it cleared by a new connection; the audio rows of a PCMU mount; the about box
// opened from the button's menu, ended by OK; screenshots of both dialogs in TC and Persian,
// each text at its template's place; and the side panel's volume, snapshot and record pages,
// each control at its place in the art's pixels.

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
    // Seconds since Play: at least the five waited, then the 2.5 s waited more, in whole
    // ticks; the figure is written once a tick, so on a loaded machine it may lag one behind.
    const std::regex seconds_form("0D 00:00:([0-5][0-9])");
    std::smatch first;
    std::smatch second;
    ASSERT_TRUE(std::regex_match(time[0], first, seconds_form)) << time[0];
    ASSERT_TRUE(std::regex_match(time[1], second, seconds_form)) << time[1];
    EXPECT_GE(std::stoi(first[1].str()), 4);
    EXPECT_GE(std::stoi(second[1].str()), std::stoi(first[1].str()) + 1);
    // No sound on this mount.
    EXPECT_EQ(Texts(lines, 229), std::vector<std::string>{" - "});
    EXPECT_EQ(Texts(lines, 210), std::vector<std::string>{" - "});
    // Shown again after the close box, with its labels.
    EXPECT_EQ(Texts(lines, 239), std::vector<std::string>{"Format"});
  }
}

// The right-click menu checks its item while the dialog is shown; a new connection clears
// that mark, while the dialog itself stays open with its last figures.
TEST_F(MovaniStatistics, ANewConnectionClearsTheMenusMarkAndLeavesTheDialog) {
  const std::vector<std::string> lines =
      Run(Play("/h264/320x240", ""),
          "size 900 480\ncall Play\nwait-event OnConnected 15000\nrclick 10 10\n"
          "menu-choose 1000\nrclick 10 10\nmenu-cancel\ncall Play\nrclick 10 10\nmenu-cancel\n"
          "quit\n");
  std::vector<std::string> marks;
  int opened = 0;
  int closed_before_the_end = 0;
  for (const std::string& line : lines) {
    if (line.rfind("{\"menu\":", 0) == 0) {
      const size_t item = line.find("{\"id\":1000,");
      ASSERT_NE(item, std::string::npos) << line;
      marks.push_back(line.substr(item, line.find('}', item) - item + 1));
    }
    if (line.rfind(R"({"dialog":{"event":"open","id":202)", 0) == 0) ++opened;
    if (line.rfind(R"({"dialog":{"event":"close","id":202)", 0) == 0 && marks.size() < 3) {
      ++closed_before_the_end;
    }
  }
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_NE(marks[0].find(R"("checked":false)"), std::string::npos) << marks[0];
  EXPECT_NE(marks[1].find(R"("checked":true)"), std::string::npos) << marks[1];
  EXPECT_NE(marks[2].find(R"("checked":false)"), std::string::npos) << marks[2];
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(closed_before_the_end, 0);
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

// The skinned side panel, on the same camera.
class MovaniPanel : public MovaniStatistics {};

// The pixels of a picture of the art drawn at (left, top) of a screenshot that differ from
// it, over the art's rows [first_row, last_row). Black pixels of a push button's bitmap are
// transparent (the button's white face shows); pixels an icon leaves transparent show white.
int ArtMismatches(const Picture& shot, int left, int top, const Picture& art, int first_row,
                  int last_row, bool black_is_transparent) {
  int mismatches = 0;
  for (int y = first_row; y < last_row; ++y) {
    for (int x = 0; x < art.width; ++x) {
      uint32_t expected = art.Rgb(x, y);
      if (art.Alpha(x, y) == 0 || (black_is_transparent && expected == 0)) expected = kWhite;
      mismatches += shot.Rgb(left + x, top + y - first_row) != expected;
    }
  }
  return mismatches;
}

TEST_F(MovaniPanel, VolumeSnapshotAndRecordPagesShowTheirControlsInTheArt) {
  const Picture channel = Art("bitmap_214_channel.png");
  const Picture thumb = Art("bitmap_216_thumb.png");
  const Picture face = Art("bitmap_232_button.png");
  const Picture mute = Art("icon_206_mute_off.png");
  const std::string shots[] = {sandbox_.directory() + "/volume.png",
                               sandbox_.directory() + "/snapshot.png",
                               sandbox_.directory() + "/record.png"};
  // Each page chosen from the menu button's menu; the pointer then rests over the picture.
  (void)Run(Play("/h264/640x480", "--param UIMode=true --param AudioMode=true"),
            "size 900 480\ncall Play\nwait-event OnConnected 15000\npictures 3 20000\n"
            "click 665 20\nmenu-choose 32769\nmove 100 100\nscreenshot " +
                shots[0] + "\nclick 665 20\nmenu-choose 32773\nmove 100 100\nscreenshot " +
                shots[1] + "\nclick 665 20\nmenu-choose 32768\nmove 100 100\nscreenshot " +
                shots[2] + "\nquit\n");
  EXPECT_EQ(status_, 0);
  Picture pages[3];
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(LoadPicture(shots[i], &pages[i])) << shots[i];
  // The panel starts right of the 640-pixel picture.
  constexpr int kPanel = 640;

  // The volume page: each label, its slider right of it and the slider's value box below.
  const Picture& volume = pages[0];
  for (const int top : {80, 126}) {
    SCOPED_TRACE(top);
    // The channel one to one. Position 50 of 0..100: the track bar's thumb is 11 wide at 40,
    // so the 8-wide bitmap thumb stands at 40 + (8 - 11) / 2 = 39, 2 below the slider's top
    // (the thumb offset), showing frame 0 of its strip.
    const int left = kPanel + 72;
    int mismatches = 0;
    for (int y = 0; y < channel.height; ++y) {
      for (int x = 0; x < channel.width; ++x) {
        const bool on_thumb = x >= 39 && x < 39 + 8 && y >= 2 && y < 2 + thumb.height;
        const uint32_t expected = on_thumb ? thumb.Rgb(x - 39, y - 2) : channel.Rgb(x, y);
        mismatches += volume.Rgb(left + x, top + y) != expected;
      }
    }
    EXPECT_EQ(mismatches, 0);
    // "50" centred in the value box, 6 below the slider and 14 high.
    const Ink value = InkIn(volume, {left, top + 18 + 6, left + 90, top + 18 + 6 + 14});
    EXPECT_GT(value.pixels, 10);
    EXPECT_NEAR((value.box.left + value.box.right) / 2, left + 45, 3);
    // The label at the panel's left edge.
    const Ink label = InkIn(volume, {kPanel, top, left, top + 18});
    EXPECT_GT(label.distinct_columns, 20);
    EXPECT_LE(label.box.left - kPanel, 4);
  }
  // Mute, unchecked: icon 206, 3 in from the box's left and centred on its 18 rows (rows 7 to
  // 24 of the 32-pixel icon show), then its caption.
  EXPECT_EQ(ArtMismatches(volume, kPanel + 3 + 3, 172, mute, 7, 7 + 18, false), 0);
  EXPECT_GT(InkIn(volume, {kPanel + 3 + 3 + 32, 172, kPanel + 162, 190}).distinct_columns, 10);

  // The snapshot and record pages: the push button and the folder's Browse button as the
  // bitmap draws them (the caption's rows aside), and the folder box between them.
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Picture& page = pages[i];
    for (const POINT at : {POINT{kPanel + 5, 80}, POINT{kPanel + 150, 144}}) {
      EXPECT_EQ(ArtMismatches(page, at.x, at.y, face, 0, 6, true), 0) << at.x;
      EXPECT_EQ(ArtMismatches(page, at.x, at.y + 23, face, 23, face.height, true), 0) << at.x;
      EXPECT_GT(InkIn(page, {at.x, at.y + 6, at.x + face.width, at.y + 23}).distinct_columns, 10)
          << at.x;
    }
    // The folder box's frame, from (kPanel + 5, 144) to (kPanel + 145, 173).
    for (const int x : {kPanel + 5, kPanel + 144}) EXPECT_TRUE(Inked(page.Rgb(x, 160))) << x;
    for (const int x : {kPanel + 4, kPanel + 145}) EXPECT_EQ(page.Rgb(x, 160), kWhite) << x;
    EXPECT_TRUE(Inked(page.Rgb(kPanel + 70, 144)));
    EXPECT_TRUE(Inked(page.Rgb(kPanel + 70, 172)));
    // The volume page's sliders are gone.
    EXPECT_EQ(InkIn(page, {kPanel + 72, 80, kPanel + 162, 118}).pixels, 0);
  }
  // "Snapshot" and "Record" on the first button.
  int differing = 0;
  for (int y = 86; y < 103; ++y) {
    for (int x = kPanel + 5; x < kPanel + 70; ++x)
      differing += pages[1].Rgb(x, y) != pages[2].Rgb(x, y);
  }
  EXPECT_GT(differing, 30);
}

}  // namespace
