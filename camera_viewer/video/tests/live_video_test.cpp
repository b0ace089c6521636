// Lumivo playing the test camera (a real RTSP server) in the built container: the first picture
// fires OnConnected once, the stream figures name the picture, and the screenshots show the
// clip's pictures as ffmpeg decodes them, mirrored and flipped as the properties say.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "camera_viewer/video/tests/live_host.h"
#include "platform/tests/scripted_container.h"
#include "platform/tests/time_scale.h"

namespace {

using host_test::Contains;
using host_test::ScriptedContainer;
using lumivo_live::CountLines;
using lumivo_live::Figures;
using lumivo_live::LiveCamera;
using lumivo_live::LiveHost;
using lumivo_live::LoadScreenshot;
using lumivo_live::MatchWithClip;
using lumivo_live::Screenshot;
using lumivo_live::ShotMatch;
using namespace std::chrono_literals;

// Both sides decode the same bitstream, so only the two colour conversions differ (a few
// levels at most); neighbouring pictures of the moving test pattern stay far below this.
constexpr double kSamePicturePsnr = 35.0;
constexpr int kClipSeconds = 4;

struct LiveCase {
  const char* mount;  // VIDEO part of the camera's mount
  const char* clip;   // codec of the clip behind it
  const char* size;
  int width;
  int height;
  const char* transport;
  int codec_code;  // VFormat
};

constexpr LiveCase kCases[] = {
    {"h264", "h264", "640x480", 640, 480, "UDP", 102},
    {"h264", "h264", "640x480", 640, 480, "TCP", 102},
    {"h264", "h264", "1280x720", 1280, 720, "UDP", 102},
    {"h264", "h264", "1280x720", 1280, 720, "TCP", 102},
    {"mpeg4", "mpeg4", "640x480", 640, 480, "UDP", 96},
    {"mpeg4", "mpeg4", "640x480", 640, 480, "TCP", 96},
    {"mjpeg", "mjpeg", "640x480", 640, 480, "UDP", 26},
    {"mjpeg", "mjpeg", "640x480", 640, 480, "TCP", 26},
    // Parameter sets only in the SDP's sprop-parameter-sets.
    {"h264-sdp", "h264", "320x240", 320, 240, "TCP", 102},
};

class LivePlay : public testing::TestWithParam<LiveCase> {};

// Plays the mount, then turns Mirror and VerticalFlip on and off between screenshots: each
// screenshot must be one of the clip's pictures in the orientation just set.
TEST_P(LivePlay, ShowsTheClipInTheOrientationSet) {
  const LiveCase& c = GetParam();
  // The clip outlasts the steps, which take longer on a slowed run: once it has ended no
  // picture comes to take the orientation set after it, and the last one stays as it was.
  LiveCamera camera(static_cast<int>(std::ceil(kClipSeconds * TestTimeScale())));
  ASSERT_TRUE(camera.ready());
  LiveHost host;
  ASSERT_TRUE(host.registered());
  const std::string shots[] = {host.folder() + "/upright.png", host.folder() + "/mirrored.png",
                               host.folder() + "/both.png", host.folder() + "/flipped.png"};
  const std::string url = camera.baseUrl() + "/" + c.mount + "/" + c.size;
  ScriptedContainer container(
      host.folder(), {"run", "Lumivo.MovaniCtrl.1", "--headless", "--param", "MediaURL=" + url,
                      "--param", std::string("RTSPStream=") + c.transport, "--script", "-"});
  ASSERT_TRUE(container.started());
  container.Ask("size " + std::to_string(c.width) + " " + std::to_string(c.height));
  container.Ask("call Play");
  ASSERT_TRUE(Contains(container.Ask("wait-event OnConnected 20000", Scaled(30s)), "true"))
      << container.child().Output() << container.Errors();
  // Each screenshot waits for two pictures drawn after the step before it: the first of them
  // may have been made before the step, on a busy machine long before it was drawn.
  std::string figures;
  auto screenshot = [&](const std::string& file) {
    std::vector<long> since = {container.Pictures()};
    ASSERT_TRUE(container.AwaitPictures({""}, &since, 2, Scaled(20s))) << file;
    ASSERT_TRUE(Contains(container.Ask("screenshot " + file), file)) << container.Errors();
  };
  for (const char* name : {"VWidth", "VHeight", "VFormat"}) {
    figures += container.Ask(std::string("get ") + name) + "\n";
  }
  screenshot(shots[0]);
  container.Ask("set Mirror True");
  screenshot(shots[1]);
  container.Ask("set VerticalFlip True");
  screenshot(shots[2]);
  container.Ask("set Mirror False");
  screenshot(shots[3]);
  container.Ask("call Stop");
  container.Send("quit");
  ASSERT_EQ(container.child().Wait(Scaled(20s)), 0) << container.Errors();
  EXPECT_EQ(container.Count("{\"event\":\"OnConnected\""), 1);
  EXPECT_EQ(Figures(figures, "VWidth"), std::vector<long>{c.width});
  EXPECT_EQ(Figures(figures, "VHeight"), std::vector<long>{c.height});
  EXPECT_EQ(Figures(figures, "VFormat"), std::vector<long>{c.codec_code});

  Screenshot pictures[4];
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(LoadScreenshot(shots[i], &pictures[i])) << shots[i];
  std::vector<ShotMatch> matches = {
      {.shot = &pictures[0]},
      {.shot = &pictures[1], .mirrored = true},
      {.shot = &pictures[2], .mirrored = true, .flipped = true},
      {.shot = &pictures[3], .flipped = true},
  };
  const std::string clip = camera.Clip(c.clip, c.size);
  ASSERT_TRUE(MatchWithClip(clip, c.width, c.height, &matches)) << clip;
  const char* names[] = {"upright", "mirrored", "mirrored and flipped", "flipped"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(matches[i].best_psnr, kSamePicturePsnr)
        << names[i] << ": best match picture " << matches[i].best_frame;
  }
  // The pictures move on between the screenshots.
  EXPECT_GT(matches[3].best_frame, matches[0].best_frame);
}

INSTANTIATE_TEST_SUITE_P(Mounts, LivePlay, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LiveCase>& info) {
                           std::string name = std::string(info.param.mount) + "_" +
                                              info.param.size + "_" + info.param.transport;
                           for (char& ch : name) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// One control plays a small picture, then a larger one after Stop and Play: the second
// session's figures and picture are those of the larger stream.
TEST(LiveSizeChange, LargerPictureInTheNextSessionIsShownWhole) {
  LiveCamera camera(kClipSeconds);
  ASSERT_TRUE(camera.ready());
  LiveHost host;
  ASSERT_TRUE(host.registered());
  const std::string small = host.folder() + "/small.png";
  const std::string large = host.folder() + "/large.png";
  const std::string script =
      "size 320 240\ncall Play\nwait-event OnConnected 20000\nwait 300\n"
      "screenshot " +
      small +
      "\ncall Stop\n"
      "set MediaURL " +
      camera.baseUrl() +
      "/h264/1280x720\n"
      "size 1280 720\ncall Play\nwait-event OnConnected 20000\nwait 500\n"
      "get VWidth\nget VHeight\nscreenshot " +
      large + "\ncall Stop\nquit\n";
  const lumivo_live::HostRun run = host.Play(camera.baseUrl() + "/h264/320x240", "TCP", script);
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_EQ(CountLines(run.output, "{\"event\":\"OnConnected\""), 2);
  EXPECT_EQ(Figures(run.output, "VWidth"), std::vector<long>{1280});
  EXPECT_EQ(Figures(run.output, "VHeight"), std::vector<long>{720});

  Screenshot first;
  Screenshot second;
  ASSERT_TRUE(LoadScreenshot(small, &first));
  ASSERT_TRUE(LoadScreenshot(large, &second));
  std::vector<ShotMatch> small_match = {{.shot = &first}};
  std::vector<ShotMatch> large_match = {{.shot = &second}};
  ASSERT_TRUE(MatchWithClip(camera.Clip("h264", "320x240"), 320, 240, &small_match));
  ASSERT_TRUE(MatchWithClip(camera.Clip("h264", "1280x720"), 1280, 720, &large_match));
  EXPECT_GE(small_match[0].best_psnr, kSamePicturePsnr);
  EXPECT_GE(large_match[0].best_psnr, kSamePicturePsnr);
}

// RTP packets lost on the way (a relay drops 5 % of the interleaved video packets): the
// control goes on, shows only whole pictures (held back after a loss until the next key
// picture) and keeps showing new ones.
TEST(LiveLoss, FivePercentLossShowsOnlyWholePicturesAndRecovers) {
  constexpr int kLossClipSeconds = 8;
  LiveCamera camera(kLossClipSeconds);
  ASSERT_TRUE(camera.ready());
  LiveHost host;
  ASSERT_TRUE(host.registered());
  const std::string report = host.folder() + "/relay.txt";
  lumivo_test::TestProcess relay;
  const std::string relay_address = relay.Start(
      {"/usr/bin/python3",
       std::string(PROJECT_SOURCE_DIR) + "/camera_viewer/video/tests/live_lossy_relay.py", "--to",
       camera.authority(), "--loss", "0.05", "--seed", "7", "--report", report},
      std::chrono::seconds(10));
  ASSERT_FALSE(relay_address.empty());

  std::vector<std::string> shots;
  std::string script = "size 320 240\ncall Play\nwait-event OnConnected 20000\n";
  for (int i = 0; i < 4; ++i) {
    shots.push_back(host.folder() + "/loss" + std::to_string(i) + ".png");
    script += "wait 1400\nscreenshot " + shots.back() + "\n";
  }
  script += "call Stop\nquit\n";
  const lumivo_live::HostRun run =
      host.Play("rtsp://" + relay_address + "/h264/320x240", "TCP", script);
  relay.Stop();
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_EQ(CountLines(run.output, "{\"event\":\"OnConnected\""), 1);
  const std::string dropped = LiveHost::ReadText(report);
  ASSERT_EQ(dropped.rfind("DROPPED ", 0), 0u) << dropped;
  EXPECT_NE(dropped.rfind("DROPPED 0 ", 0), 0u) << dropped;

  std::vector<Screenshot> pictures(shots.size());
  std::vector<ShotMatch> matches;
  for (size_t i = 0; i < shots.size(); ++i) {
    ASSERT_TRUE(LoadScreenshot(shots[i], &pictures[i])) << shots[i];
    matches.push_back({.shot = &pictures[i]});
  }
  ASSERT_TRUE(MatchWithClip(camera.Clip("h264", "320x240"), 320, 240, &matches));
  for (size_t i = 0; i < matches.size(); ++i) {
    EXPECT_GE(matches[i].best_psnr, kSamePicturePsnr)
        << "screenshot " << i << " (best match picture " << matches[i].best_frame << ")";
  }
  EXPECT_GT(matches.back().best_frame, matches.front().best_frame) << dropped;
}

}  // namespace
