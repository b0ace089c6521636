// Drelin in the built container against the stream DVR simulator: pictures against ffmpeg's
// decode of the same clip on both drawing paths, and the control's status texts.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "platform/tests/time_scale.h"
#include "stream_dvr_viewer/tests/drelin_live_support.h"

namespace {

using drelin_test::BestPsnrAgainstClip;
using drelin_test::DvrSimulator;
using drelin_test::ReadPng;
using drelin_test::RunDrelin;
using drelin_test::Scratch;

// The GDI path: a display lacking the blit capabilities.
constexpr char kGdiOnly[] = "PLATFORM_DIRECTDRAW_CAPS=0x40";

// Pairs what one run of the control printed with the path of the PNG it was told to save.
// ShowChannel only names the file, so the test that receives a Shot reads the picture and removes
// the file itself.
struct Shot {
  std::string output;
  std::string file;
};

// Connects a control of `window_width` x `window_height` to channel `channel` and takes one
// screenshot after about `wait_ms` of pictures.
Shot ShowChannel(const std::string& address, int channel, int window_width, int window_height,
                 const std::string& environment, int wait_ms = 1500) {
  // Each call has its own Scratch because the tests run several ShowChannel calls at once on
  // separate threads.
  Scratch scratch;
  // Runs that overlap write to one folder, so the name must differ between them. Process, channel,
  // width and drawing path make it up; the height does not, so cases run together must differ in
  // one of those four.
  const std::string file = "/tmp/drelin-shot-" + std::to_string(getpid()) + "-" +
                           std::to_string(channel) + "-" + std::to_string(window_width) + "-" +
                           (environment.empty() ? "dd" : "gdi") + ".png";
  // The script runs from top to bottom: address, camera and size are set before DoConnect, and the
  // screenshot and the picture count are taken before DoDisconnect, while the channel is still
  // connected.
  const std::string script =
      "size " + std::to_string(window_width) + " " + std::to_string(window_height) +
      "\ncall DoSetServerIP " + address + "\ncall DoSetCameraID " + std::to_string(channel) +
      "\ncall DoSetCameraWidth " + std::to_string(window_width) + "\ncall DoSetCameraHeight " +
      std::to_string(window_height) + "\ncall DoConnect\nwait " + ScaledMs(wait_ms) +
      "\nscreenshot " + file + "\npictures\ncall DoDisconnect\n";
  return {RunDrelin(scratch, script, environment), file};
}

struct ChannelSize {
  int width;
  int height;
};
// The index of a size is also its channel number on the simulator. 354x286 is the one size that is
// no multiple of 16 either way: 354 = 22 * 16 + 2 and 286 = 17 * 16 + 14.
constexpr ChannelSize kSizes[] = {{176, 144}, {352, 288}, {704, 576}, {354, 286}};

// The name must match a clip in kClipDir; "mpeg4" with 352x288 gives dvr-mpeg4-352x288-4s.m4v.
std::string Clip(const std::string& codec, const ChannelSize& size) {
  return drelin_test::kClipDir + "/dvr-" + codec + "-" + std::to_string(size.width) + "x" +
         std::to_string(size.height) + "-4s.m4v";
}

// The parameter is the codec name, used both in the simulator's channel list and in the name of
// the reference clip, so the two stay in step.
class DrelinPictures : public testing::TestWithParam<const char*> {};

TEST_P(DrelinPictures, EachSizeOnBothPathsMatchesFfmpegsDecode) {
  const std::string codec = GetParam();
  Scratch scratch;
  // Channels 1 and 3 carry sound frames between the pictures.
  std::vector<std::string> channels;
  for (int n = 0; n < 4; ++n) {
    // For n = 1 and mpeg4 this gives "1=mpeg4:352x288:audio"; the odd channels get the sound.
    channels.push_back(std::to_string(n) + "=" + codec + ":" + std::to_string(kSizes[n].width) +
                       "x" + std::to_string(kSizes[n].height) + (n % 2 == 1 ? ":audio" : ""));
  }
  DvrSimulator dvr(scratch.folder(), channels);
  ASSERT_FALSE(dvr.address().empty());
  std::vector<std::future<Shot>> runs;
  for (int n = 0; n < 4; ++n) {
    for (const char* environment : {"", kGdiOnly}) {
      // Each channel adds two runs, first DirectDraw and then GDI. The result loop relies on this
      // order: run 5 is size 5 / 2 = 2, and as an odd index it is the GDI one.
      runs.push_back(std::async(std::launch::async, ShowChannel, dvr.address(), n, kSizes[n].width,
                                kSizes[n].height, std::string(environment), 3000));
    }
    // Four containers at a time, so that a loaded machine still shows pictures in time.
    if (n % 2 == 1) {
      // Waits on every run started so far; those of an earlier batch have finished and return at
      // once. wait() leaves the result in the future, so get() can still fetch it below.
      for (auto& run : runs) run.wait();
    }
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const ChannelSize& size = kSizes[i / 2];
    const Shot shot = runs[i].get();
    SCOPED_TRACE(codec + " " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                 (i % 2 == 0 ? " DirectDraw" : " GDI"));
    // Both checks are needed: the next one alone would also pass if the control printed no picture
    // count at all.
    EXPECT_NE(shot.output.find("{\"pictures\":"), std::string::npos) << shot.output;
    EXPECT_EQ(shot.output.find("{\"pictures\":0}"), std::string::npos) << shot.output;
    const drelin_test::Picture picture = ReadPng(shot.file);
    // Removed before the assertions on the size, which leave the test when they fail.
    std::remove(shot.file.c_str());
    ASSERT_EQ(picture.width, size.width);
    ASSERT_EQ(picture.height, size.height);
    // The window has the clip's own size here, so the bound is much stricter than the 30 used
    // where window and clip differ in size.
    EXPECT_GE(BestPsnrAgainstClip(picture, Clip(codec, size), size.width, size.height), 45.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, DrelinPictures, testing::Values("mpeg4", "libxvid"));

TEST(DrelinPictures, LargerAndSmallerWindowsShowTheWholePictureUpright) {
  Scratch scratch;
  DvrSimulator dvr(scratch.folder(), {"0=mpeg4:352x288"});
  ASSERT_FALSE(dvr.address().empty());
  struct WindowCase {
    int width;
    int height;
    const char* environment;
  };
  // 500x200 is wider than the 352x288 clip but less high, so the two directions are scaled
  // differently.
  const WindowCase kWindows[] = {
      {704, 576, ""}, {704, 576, kGdiOnly}, {176, 144, ""}, {176, 144, kGdiOnly}, {500, 200, ""}};
  std::vector<std::future<Shot>> runs;
  for (const WindowCase& c : kWindows) {
    // All five runs show channel 0 of the same simulator at once.
    runs.push_back(std::async(std::launch::async, ShowChannel, dvr.address(), 0, c.width, c.height,
                              std::string(c.environment), 3000));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const Shot shot = runs[i].get();
    const drelin_test::Picture picture = ReadPng(shot.file);
    std::remove(shot.file.c_str());
    SCOPED_TRACE(std::to_string(kWindows[i].width) + "x" + std::to_string(kWindows[i].height) +
                 " " + kWindows[i].environment);
    ASSERT_EQ(picture.width, kWindows[i].width);
    ASSERT_EQ(picture.height, kWindows[i].height);
    // The reference is the 352x288 clip whatever the window's size, so a cropped or upside-down
    // picture would score low.
    EXPECT_GE(BestPsnrAgainstClip(picture, Clip("mpeg4", {352, 288}), 352, 288), 30.0);
  }
}

TEST(DrelinPictures, ALargerPictureAtAKeyFrameAndNoneWithoutAVol) {
  Scratch scratch;
  // Four seconds at 352x288, then four at 704x576, changing at a key frame; and a channel
  // whose key frames carry no VOL.
  DvrSimulator dvr(scratch.folder(), {"0=mpeg4:352x288,704x576", "1=mpeg4:352x288:novol"});
  ASSERT_FALSE(dvr.address().empty());
  // 5500 ms is past the first four seconds and short of eight, so the shot should fall in the
  // 704x576 part while the window stays at 352x288.
  auto larger =
      std::async(std::launch::async, ShowChannel, dvr.address(), 0, 352, 288, std::string(), 5500);
  auto no_vol =
      std::async(std::launch::async, ShowChannel, dvr.address(), 1, 352, 288, std::string(), 2000);
  const Shot shot = larger.get();
  const drelin_test::Picture picture = ReadPng(shot.file);
  std::remove(shot.file.c_str());
  ASSERT_EQ(picture.width, 352);
  EXPECT_GE(BestPsnrAgainstClip(picture, Clip("mpeg4", {704, 576}), 704, 576), 30.0)
      << "the 704x576 pictures, whole in the window";
  // Without a VOL the decoder lacks the picture's size and coding settings, so the count must be
  // exactly 0. The screenshot is removed unread, as there is no picture to compare.
  const Shot none = no_vol.get();
  std::remove(none.file.c_str());
  EXPECT_NE(none.output.find("{\"pictures\":0}"), std::string::npos) << none.output;
}

}  // namespace
