// Every bad kind of stream input the simulator offers, one after the other in a playing stream:
// the control survives them and shows pictures matching ffmpeg's decode again after the next
// key frame. Also run under the sanitizers.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/tests/time_scale.h"
#include "stream_dvr_viewer/tests/drelin_live_support.h"

namespace {

using namespace std::chrono_literals;

TEST(DrelinBadInput, EveryBadKindThenPicturesAgain) {
  drelin_test::Scratch scratch;
  drelin_test::DvrSimulator dvr(scratch.folder(), {"0=mpeg4:352x288"});
  ASSERT_FALSE(dvr.address().empty());
  const std::string shot = scratch.folder() + "/after.png";
  auto run = std::async(std::launch::async, [&] {
    drelin_test::Scratch own;
    return drelin_test::RunDrelin(own,
                                  "size 352 288\ncall DoSetServerIP " + dvr.address() +
                                      "\ncall DoSetCameraID 0\ncall DoSetCameraWidth 352\n"
                                      "call DoSetCameraHeight 288\ncall DoConnect\nwait " +
                                      ScaledMs(6000) + "\nscreenshot " + shot + "\npictures\n",
                                  "", 120);
  });
  ASSERT_TRUE(dvr.WaitFor("\"accepted\", \"port\": 40001", 20s));
  std::this_thread::sleep_for(500ms);
  for (const char* fault : {"payload-2000", "payload-65535", "total-zero", "total-negative",
                            "total-over", "past-slot", "out-of-order", "stale-continuation",
                            "short-frame", "kind1-without-vol", "vol-not-kind1", "header-255"}) {
    dvr.Fault(fault);
    std::this_thread::sleep_for(100ms);
  }
  const std::string output = run.get();
  SCOPED_TRACE(output);
  EXPECT_EQ(dvr.Count("\"injected\""), 12);
  EXPECT_EQ(dvr.Count("\"accepted\", \"port\": 40001"), 1) << "the stream survived";
  EXPECT_EQ(output.find("messagebox"), std::string::npos);
  const drelin_test::Picture picture = drelin_test::ReadPng(shot);
  ASSERT_EQ(picture.width, 352);
  EXPECT_GE(drelin_test::BestPsnrAgainstClip(
                picture, drelin_test::kClipDir + "/dvr-mpeg4-352x288-4s.m4v", 352, 288),
            45.0);
}

}  // namespace
