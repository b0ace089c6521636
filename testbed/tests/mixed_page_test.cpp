// A Lumivo, a Drelin and a Kavrin control on one page of the built container, each playing its
// own peer (the test camera, the stream DVR simulator, the pull DVR simulator) at once: each
// control's region of the page shows its own peer's pictures, stopping one leaves the other
// two drawing, and closing the page while all three play is bounded and ends every session at
// its peer. The script goes to the container line by line, so every wait is on a condition
// (an event, a picture count, a log line) with a generous bound.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera_viewer/video/tests/live_host.h"
#include "platform/tests/scripted_container.h"
#include "platform/tests/time_scale.h"
#include "stream_dvr_viewer/tests/drelin_live_support.h"
#include "testbed/tests/live_peers.h"

namespace {

using namespace std::chrono_literals;
using host_test::Child;
using host_test::Contains;
using host_test::ScriptedContainer;
using lumivo_live::LiveCamera;
using lumivo_live::LoadScreenshot;
using lumivo_live::Screenshot;
using lumivo_live::ShotMatch;
using testbed_live::PlaceLine;
using testbed_live::PullDvr;
using testbed_live::Region;

const std::string kHost = std::string(PROJECT_BINARY_DIR) + "/bin/controlhost";
// Both sides decode the same bitstream; only the colour conversions differ.
constexpr double kSamePicturePsnr = 35.0;
// The camera plays its clip once: longer than the page plays it, or the camera's pictures stop
// and Lumivo's NetworkTimeout rightly ends its session while the script waits.
constexpr int kClipSeconds = 30;
// Lumivo's NetworkTimeout; its stop is bounded by NetworkTimeout + 2 s, the longest of the three.
constexpr int kNetworkTimeoutMs = 3000;
constexpr auto kCloseBound = std::chrono::milliseconds(kNetworkTimeoutMs + 2000);
// Pictures each control draws before a screenshot.
constexpr long kPictures = 25;

// Where each control sits on the page.
constexpr Region kLumivo = {"lumivo", 0, 0, 640, 480};
constexpr Region kDrelin = {"drelin", 640, 0, 352, 288};
constexpr Region kKavrin = {"kavrin", 640, 288, 320, 240};

// The container running the page, driven one line at a time.
class Page : public ScriptedContainer {
 public:
  Page(const std::string& folder, const std::vector<std::string>& arguments)
      : ScriptedContainer(folder, PageArguments(arguments)) {}

 private:
  static std::vector<std::string> PageArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"page", "--headless", "--script", "-"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }
};

// How well `region` of the page screenshot at `path` matches a picture of `clip`; the best
// match, with best_psnr 0 when nothing could be compared.
ShotMatch MatchRegion(const std::string& path, const Region& region, const std::string& clip,
                      bool flipped) {
  Screenshot page;
  if (!LoadScreenshot(path, &page)) return {};
  return testbed_live::MatchRegion({&page}, region, clip, flipped)[0];
}

TEST(MixedPage, ThreeKindsOfControlPlayTheirOwnPeersSideBySide) {
  drelin_test::Scratch scratch;
  const std::string& folder = scratch.folder();
  for (const char* library : {"Lumivo", "Drelin", "Kavrin"}) {
    const std::string command = "env PLATFORM_REGISTRY_DIR='" + folder + "' " + kHost +
                                " register " + PROJECT_BINARY_DIR + "/lib/" + library +
                                ".so > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << library;
  }
  // The camera's clip is made before the page starts: the camera makes a missing one while it
  // answers the DESCRIBE, which could take longer than a request may.
  ASSERT_EQ(std::system(("cd '" + std::string(PROJECT_SOURCE_DIR) +
                         "/testbed' && /usr/bin/python3 -c 'import clips\nclips.make_video(\"" +
                         lumivo_live::kClipFolder + "\", \"h264\", \"640x480\", " +
                         std::to_string(kClipSeconds) + ")'")
                            .c_str()),
            0);
  const std::string camera_log = folder + "/camera-requests.log";
  LiveCamera camera(kClipSeconds, {"--log", camera_log});
  ASSERT_TRUE(camera.ready());
  drelin_test::DvrSimulator stream_dvr(folder + "/stream-dvr", {"0=mpeg4:352x288"});
  ASSERT_FALSE(stream_dvr.address().empty());
  PullDvr pull_dvr(folder);
  ASSERT_TRUE(pull_dvr.ready());

  Page page(folder, {"--control", "lumivo=Lumivo.MovaniCtrl.1", "--param",
                     "lumivo.MediaURL=" + camera.baseUrl() + "/h264/640x480", "--param",
                     "lumivo.RTSPStream=TCP", "--param",
                     "lumivo.NetworkTimeout=" + std::to_string(kNetworkTimeoutMs), "--control",
                     "drelin=DRELIN.DrelinCtrl.2", "--control", "kavrin=KAVRIN.KavrinCtrl.2"});
  ASSERT_TRUE(page.started());
  for (const Region& region : {kLumivo, kDrelin, kKavrin}) page.Send(PlaceLine(region));
  const std::vector<std::string> start = {"kavrin: set IP 127.0.0.1",
                                          "kavrin: set Port " + pull_dvr.port(),
                                          "kavrin: set UID viewer",
                                          "kavrin: set PWD 1234",
                                          "kavrin: set ID 0",
                                          "drelin: call DoSetServerIP " + stream_dvr.address(),
                                          "drelin: call DoSetCameraID 0",
                                          "drelin: call DoSetCameraWidth 352",
                                          "drelin: call DoSetCameraHeight 288",
                                          "lumivo: call Play",
                                          "drelin: call DoConnect",
                                          "kavrin: call Play"};
  for (const std::string& line : start) page.Send(line);
  Child& output = page.child();
  const int connected = output.WaitLine(
      0,
      [](const std::string& line) {
        return line.rfind(R"({"control":"lumivo","event":"OnConnected")", 0) == 0;
      },
      Scaled(30s));
  ASSERT_GE(connected, 0) << output.Output() << page.Errors();

  // All three draw; their figures are their own.
  const std::vector<std::string> all = {"lumivo", "drelin", "kavrin"};
  std::vector<long> drawn(all.size(), 0);
  ASSERT_TRUE(page.AwaitPictures(all, &drawn, kPictures, Scaled(60s)))
      << output.Output() << page.Errors();
  EXPECT_EQ(page.Ask("lumivo: get VWidth"), R"({"control":"lumivo","get":"VWidth","value":640})");
  EXPECT_EQ(page.Ask("lumivo: get VHeight"), R"({"control":"lumivo","get":"VHeight","value":480})");
  EXPECT_EQ(page.Ask("kavrin: get Width"), R"({"control":"kavrin","get":"Width","value":320})");
  EXPECT_EQ(page.Ask("kavrin: get Height"), R"({"control":"kavrin","get":"Height","value":240})");
  const std::string first_shot = folder + "/page1.png";
  EXPECT_TRUE(Contains(page.Ask("screenshot " + first_shot), "screenshot"));

  // Drelin stops; the other two go on drawing.
  page.Ask("drelin: call DoDisconnect");
  // Closed, or reset when pictures were still on their way: either ends it, so both are
  // awaited at once (a reset waited out the whole bound meant for a close).
  const auto stream_ended = [&] {
    return stream_dvr.Count("\"closed\", \"port\": 40001") +
               stream_dvr.Count("\"reset\", \"port\": 40001") >
           0;
  };
  const auto stream_deadline = std::chrono::steady_clock::now() + Scaled(10s);
  while (!stream_ended() && std::chrono::steady_clock::now() < stream_deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(stream_ended()) << "the stream connection ended at the DVR";
  std::vector<long> others = {drawn[0], drawn[2]};
  EXPECT_TRUE(page.AwaitPictures({"lumivo", "kavrin"}, &others, kPictures, Scaled(60s)))
      << output.Output();
  const std::string second_shot = folder + "/page2.png";
  EXPECT_TRUE(Contains(page.Ask("screenshot " + second_shot), "screenshot"));

  // All three play again as the page closes.
  page.Ask("drelin: call DoConnect");
  std::vector<long> again = {page.Pictures("drelin")};
  EXPECT_TRUE(page.AwaitPictures({"drelin"}, &again, kPictures, Scaled(60s))) << output.Output();
  const size_t before_quit = output.LineCount();
  const auto quit_sent = std::chrono::steady_clock::now();
  page.Send("quit");
  page.child().CloseInput();
  const int status = output.Wait(Scaled(60s));
  const auto closing = std::chrono::steady_clock::now() - quit_sent;
  EXPECT_EQ(status, 0) << output.Output() << page.Errors();
  EXPECT_GE(
      output.WaitLine(
          before_quit, [](const std::string& line) { return line == R"({"quit":true})"; }, 0ms),
      0);
  // Each control's stop has its own bound; the page's close may take all three in turn.
  EXPECT_LE(closing, Scaled(kCloseBound * 3));

  // Every control's events and answers carry its own name.
  const std::string everything = output.Output();
  EXPECT_EQ(lumivo_live::CountLines(everything, R"({"control":"lumivo","event":"OnConnected")"), 1);
  EXPECT_EQ(lumivo_live::CountLines(everything, R"({"event")"), 0) << everything;

  // Every session ended at its peer: one TEARDOWN at the camera, both stream connections at the
  // stream DVR, every connection at the pull DVR.
  const auto ended = [&](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + Scaled(5s);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  };
  EXPECT_TRUE(ended([&] {
    int teardowns = 0;
    std::ifstream requests(camera_log);
    for (std::string line; std::getline(requests, line);) {
      teardowns += Contains(line, R"("method": "TEARDOWN")");
    }
    return teardowns == 1;
  })) << "one TEARDOWN at the camera";
  // NOTE: a starved receiver may miss the watchdog's time and connect once more; every stream
  // connection still ends.
  EXPECT_TRUE(ended([&] {
    const int accepted = stream_dvr.Count("\"accepted\", \"port\": 40001");
    return accepted >= 2 && stream_dvr.Count("\"closed\", \"port\": 40001") +
                                    stream_dvr.Count("\"reset\", \"port\": 40001") ==
                                accepted;
  })) << "every stream connection ended at the stream DVR";
  EXPECT_TRUE(ended([&] {
    const int connects = pull_dvr.Count("connect");
    return connects > 0 && pull_dvr.Count("disconnect") == connects;
  })) << "every connection ended at the pull DVR";

  // Each region of the page shows its own control's peer. Kavrin's clip is coded upside down
  // and drawn upright.
  const std::string lumivo_clip = camera.Clip("h264", "640x480");
  const std::string drelin_clip = drelin_test::kClipDir + "/dvr-mpeg4-352x288-4s.m4v";
  const ShotMatch lumivo1 = MatchRegion(first_shot, kLumivo, lumivo_clip, false);
  const ShotMatch drelin1 = MatchRegion(first_shot, kDrelin, drelin_clip, false);
  const ShotMatch kavrin1 = MatchRegion(first_shot, kKavrin, pull_dvr.clip(), true);
  EXPECT_GE(lumivo1.best_psnr, kSamePicturePsnr) << "Lumivo's region";
  EXPECT_GE(drelin1.best_psnr, kSamePicturePsnr) << "Drelin's region";
  EXPECT_GE(kavrin1.best_psnr, kSamePicturePsnr) << "Kavrin's region";
  // After Drelin stopped, the camera's pictures moved on and Kavrin's still match.
  const ShotMatch lumivo2 = MatchRegion(second_shot, kLumivo, lumivo_clip, false);
  const ShotMatch kavrin2 = MatchRegion(second_shot, kKavrin, pull_dvr.clip(), true);
  EXPECT_GE(lumivo2.best_psnr, kSamePicturePsnr);
  EXPECT_GT(lumivo2.best_frame, lumivo1.best_frame) << "Lumivo's picture stood still";
  EXPECT_GE(kavrin2.best_psnr, kSamePicturePsnr);
}

}  // namespace
