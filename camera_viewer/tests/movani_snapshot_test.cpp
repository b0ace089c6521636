// Lumivo's snapshots and storage folders in the built container against the test camera: the
// JPEG is the picture shown (as close to it as libjpeg-turbo's own cjpeg at quality 75 gets),
// named from the wall clock and never replacing a file; a folder that cannot be written is
// reported as the failure rule says and followed by the default-folder question; the panel's
// Browse buttons ask the folder browser and keep what it answers.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "camera_viewer/storage_settings.h"
#include "camera_viewer/video/tests/live_host.h"
#include "platform/registry/registry.h"
#include "platform/tests/small_tmpfs.h"
#include "platform/tests/test_files.h"

namespace {

namespace fs = std::filesystem;
using lumivo_live::CountLines;
using lumivo_live::LiveCamera;
using lumivo_live::LiveHost;
using test_files::Capture;

constexpr char kWallClock[] = "2010-05-03T12:00:00";

// PSNR over B, G and R of two pictures of the same size (bgr24, top-down).
double Psnr(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double squared = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(static_cast<uint8_t>(a[i])) - static_cast<uint8_t>(b[i]);
    squared += d * d;
  }
  return squared == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * a.size() / squared);
}

std::string DecodeBgr(const std::string& path) {
  return Capture("ffmpeg -v error -nostdin -i '" + path + "' -f rawvideo -pix_fmt bgr24 -");
}

// The camera stalls 1.5 s after PLAY, so the screenshot and the snapshot show one picture; the
// manual clock keeps the wall clock at its second.
TEST(LiveSnapshot, JpegOfThePictureShownNamedByTheWallClock) {
  LiveCamera camera(8, {"--stall-after", "1.5"});
  ASSERT_TRUE(camera.ready());
  LiveHost host;
  ASSERT_TRUE(host.registered());
  const std::string folder = host.folder() + "/snaps";
  fs::create_directories(folder);
  const std::string shot = host.folder() + "/shown.png";
  const std::string script = "size 320 240\nset SnapDir " + folder +
                             "\ncall Snap\ncall Play\nwait-event OnConnected 20000\n"
                             "wait 2500\nscreenshot " +
                             shot + "\ncall Snap\ncall Snap\ncall Stop\nquit\n";
  const lumivo_live::HostRun run =
      host.Run(std::string("run Lumivo.MovaniCtrl.1 --headless --manual-clock --wall-clock ") +
                   kWallClock + " --param StretchToFit=False --param MediaURL=" + camera.baseUrl() +
                   "/h264/320x240 --param RTSPStream=TCP --script -",
               script);
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  // Before the first picture nothing happens; then two snapshots within one second.
  EXPECT_EQ(CountLines(run.output, "{\"call\":\"Snap\",\"result\":false}"), 1) << run.output;
  EXPECT_EQ(CountLines(run.output, "{\"call\":\"Snap\",\"result\":true}"), 2);
  EXPECT_EQ(CountLines(run.output, "{\"messagebox\""), 0);
  const std::string first = folder + "/Image_20100503120000.jpg";
  ASSERT_TRUE(fs::exists(first));
  ASSERT_TRUE(fs::exists(folder + "/Image_20100503120000_1.jpg"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 2);

  // The screenshot's picture area, as the reference encoder sees it.
  lumivo_live::Screenshot screen;
  ASSERT_TRUE(lumivo_live::LoadScreenshot(shot, &screen));
  std::string shown;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint32_t pixel = screen.argb[static_cast<size_t>(y) * screen.width + x];
      shown.push_back(static_cast<char>(pixel & 0xFF));
      shown.push_back(static_cast<char>((pixel >> 8) & 0xFF));
      shown.push_back(static_cast<char>((pixel >> 16) & 0xFF));
    }
  }
  const std::string ppm = host.folder() + "/shown.ppm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n320 240\n255\n";
    for (size_t i = 0; i < shown.size(); i += 3) out << shown[i + 2] << shown[i + 1] << shown[i];
  }
  const std::string reference = host.folder() + "/reference.jpg";
  Capture("cjpeg -quality 75 -outfile '" + reference + "' '" + ppm + "'");
  const double ours = Psnr(DecodeBgr(first), shown);
  const double theirs = Psnr(DecodeBgr(reference), shown);
  EXPECT_GT(theirs, 30.0);
  EXPECT_NEAR(ours, theirs, 0.5);
}

struct FolderFailureCase {
  const char* method;     // StartRecord or Snap
  bool display_messages;  // DisplayMessages
  const char* answer;     // the default-folder question's answer
  int code;
  const char* box;
  // The folder is on a full disk (a small tmpfs) rather than under a regular file: the file
  // is made, but nothing can be written into it (a recording not even its headers).
  bool full_disk = false;
};

constexpr FolderFailureCase kFailures[] = {
    {"Snap", true, "yes", 1283, "Not have enough privilege to snapshot on this directory!."},
    {"Snap", false, "no", 1283, ""},
    {"StartRecord", true, "no", 1282, "Not have enough privilege to record on this directory!"},
    {"StartRecord", false, "yes", 1282, ""},
    {"Snap", false, "no", 1283, "", /*full_disk=*/true},
    {"StartRecord", true, "yes", 1282, "Not have enough privilege to record on this directory!",
     /*full_disk=*/true},
};

class FolderFailure : public testing::TestWithParam<FolderFailureCase> {};

// The folder lies under a regular file, or on a full disk: OnError always, the error box only
// with DisplayMessages, the default-folder question always; Yes makes the folder the profile
// folder ($HOME here), No keeps it; the Record button keeps its caption, Snap answers false
// and no file is left behind.
TEST_P(FolderFailure, ReportedThenAskedAboutTheDefaultFolder) {
  const FolderFailureCase& c = GetParam();
  const bool snapshot = std::string(c.method) == "Snap";
  std::optional<test_files::SmallTmpfs> disk;
  if (c.full_disk) {
    disk.emplace(64 * 1024);
    if (!disk->mounted()) GTEST_SKIP() << disk->refusal();
    ASSERT_TRUE(disk->FillLeaving(0));
  }
  std::unique_ptr<LiveCamera> camera;
  if (snapshot) {
    camera = std::make_unique<LiveCamera>(8);
    ASSERT_TRUE(camera->ready());
  }
  LiveHost host;
  ASSERT_TRUE(host.registered());
  const std::string blocker = host.folder() + "/file";
  std::ofstream(blocker) << "x";
  const std::string property = snapshot ? "SnapDir" : "RecordDir";
  const std::string failing_folder = c.full_disk ? disk->path() : blocker + "/folder";
  std::string script = "size 320 240\nset " + property + " " + failing_folder + "\n";
  if (snapshot) script += "call Play\nwait-event OnConnected 20000\n";
  script += "answer messages " + std::string(c.answer) + "\ncall " + c.method +
            "\nwait-event OnError 5000\ntext 2034\nget " + property + "\ncall Stop\nquit\n";
  const std::string url = snapshot ? camera->baseUrl() + "/h264/320x240" : "rtsp://127.0.0.1:9/x";
  const lumivo_live::HostRun run =
      host.Run(std::string("run Lumivo.MovaniCtrl.1 --headless --param DisplayMessages=") +
                   (c.display_messages ? "True" : "False") + " --param MediaURL=" + url +
                   " --param RTSPStream=TCP --script -",
               script);
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  const std::string error_box = "{\"messagebox\":{\"text\":\"" + std::string(c.box) +
                                "\",\"caption\":\"Error\",\"answer\":\"ok\"}}";
  EXPECT_EQ(CountLines(run.output, error_box), c.display_messages ? 1 : 0) << run.output;
  EXPECT_EQ(CountLines(run.output,
                       "{\"messagebox\":{\"text\":\"Do you want to chage to the "
                       "default directory?\",\"caption\":\"Directory\",\"answer\":\"" +
                           std::string(c.answer) + "\"}}"),
            1)
      << run.output;
  EXPECT_EQ(CountLines(run.output, "{\"event\":\"OnError\",\"args\":[" + std::to_string(c.code)),
            1);
  EXPECT_EQ(CountLines(run.output, "{\"text\":2034,\"value\":\"Record\"}"), 1);
  if (snapshot) {
    EXPECT_EQ(CountLines(run.output, "{\"call\":\"Snap\",\"result\":false}"), 1);
  }
  const std::string folder = std::string(c.answer) == "yes" ? host.folder() : failing_folder;
  EXPECT_EQ(CountLines(run.output, "{\"get\":\"" + property + "\",\"value\":\"" + folder + "\"}"),
            1)
      << run.output;
  if (c.full_disk) {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(disk->path())) {
      if (entry.path().filename() != ".filler") left.push_back(entry.path().filename());
    }
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FolderFailureCase>& info) {
                           return std::string(info.param.method) +
                                  (info.param.display_messages ? "Shown" : "Silent") +
                                  info.param.answer + (info.param.full_disk ? "FullDisk" : "");
                         });

// The folder a registry value under the user's key holds, "<none>" without one.
std::string StoredFolder(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kMovaniSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return "<none>";
  }
  char value[260] = {};
  DWORD size = sizeof value;
  const LONG read =
      RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  return read == ERROR_SUCCESS ? std::string(value) : "<none>";
}

struct BrowseCase {
  const char* name;
  int command;         // 2046 the snapshot folder's Browse button, 2050 the recording folder's
  const char* answer;  // the folder chosen, under the host's folder; "" cancels
  bool usable;         // the chosen folder exists or can be made
};

constexpr BrowseCase kBrowses[] = {
    {"SnapshotsCancelled", 2046, "", true},
    {"SnapshotsToAFolderMade", 2046, "/new", true},
    {"SnapshotsUnderAFile", 2046, "/file/folder", false},
    {"VideosCancelled", 2050, "", true},
    {"VideosUnderAFile", 2050, "/file/folder", false},
};

void PrintTo(const BrowseCase& c, std::ostream* out) { *out << c.name; }

class FolderBrowse : public testing::TestWithParam<BrowseCase> {};

// The Browse button asks with its own title; a folder chosen shows in the edit box and becomes
// the property; the registry takes the property also after Cancel (it held the empty text of a
// first start); a chosen folder that cannot be used leaves the property empty while the edit
// box and the registry keep the path. The other folder stays as it was.
TEST_P(FolderBrowse, ChoiceShownTakenAndRemembered) {
  const BrowseCase& c = GetParam();
  const bool snapshot = c.command == 2046;
  LiveHost host;
  ASSERT_TRUE(host.registered());
  std::ofstream(host.folder() + "/file") << "x";
  // A first start: both folders become the desktop folder, the registry keeps the empty text.
  const std::string desktop = host.folder() + "/Desktop";
  fs::create_directories(desktop);
  const std::string chosen = *c.answer == 0 ? "" : host.folder() + c.answer;
  const lumivo_live::HostRun run =
      host.Run("run Lumivo.MovaniCtrl.1 --headless --script -",
               "size 640 480\n" + (chosen.empty() ? "" : "answer folder " + chosen + "\n") +
                   "command " + std::to_string(c.command) +
                   "\ntext 2047\ntext 2051\nget SnapDir\n"
                   "get RecordDir\nquit\n");
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  const std::string title =
      snapshot ? "Select folder to store snapshots" : "Select folder to store videos";
  EXPECT_EQ(CountLines(run.output,
                       "{\"folder\":{\"title\":\"" + title + "\",\"answer\":\"" + chosen + "\"}}"),
            1)
      << run.output;
  const std::string shown = chosen.empty() ? desktop : chosen;
  const std::string taken = c.usable ? shown : "";
  auto line = [](const std::string& kind, const std::string& key, const std::string& value) {
    return "{\"" + kind + "\":" + key + ",\"value\":\"" + value + "\"}";
  };
  EXPECT_EQ(CountLines(run.output, line("text", "2047", snapshot ? shown : desktop)), 1)
      << run.output;
  EXPECT_EQ(CountLines(run.output, line("text", "2051", snapshot ? desktop : shown)), 1)
      << run.output;
  EXPECT_EQ(CountLines(run.output, line("get", "\"SnapDir\"", snapshot ? taken : desktop)), 1)
      << run.output;
  EXPECT_EQ(CountLines(run.output, line("get", "\"RecordDir\"", snapshot ? desktop : taken)), 1)
      << run.output;
  EXPECT_EQ(StoredFolder(snapshot ? "SnapDir" : "RecDir"), shown);
  EXPECT_EQ(StoredFolder(snapshot ? "RecDir" : "SnapDir"), "");
  if (c.usable) {
    EXPECT_TRUE(fs::is_directory(shown));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderBrowse, testing::ValuesIn(kBrowses),
                         [](const testing::TestParamInfo<BrowseCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
