// Every bad kind of stream input the simulator offers, one after the other in a playing stream:
// the control survives them and shows pictures matching ffmpeg's decode again after the next
// key frame. And a flood of bad packets at full speed: the diagnostic stream gets a line a
// second, whose counts still add up to every packet. Also run under the sanitizers.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <regex>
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
  // The faults take about two seconds once the stream is up; a hundred pictures (four seconds
  // of stream) outlast them, and the wait after leaves time for the next key frame.
  auto run = std::async(std::launch::async, [&] {
    drelin_test::Scratch own;
    return drelin_test::RunDrelin(
        own,
        "size 352 288\ncall DoSetServerIP " + dvr.address() +
            "\ncall DoSetCameraID 0\ncall DoSetCameraWidth 352\n"
            "call DoSetCameraHeight 288\ncall DoConnect\npictures 100 90000\n"
            "wait 3000\n"
            "screenshot " +
            shot + "\npictures\n",
        "", 120);
  });
  ASSERT_TRUE(dvr.WaitFor("\"accepted\", \"port\": 40001", 90s));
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

// The simulator floods the stream port with packets announcing 2000 payload bytes from the
// first moment, for a second and a half, as fast as Drelin reads them (hundreds of thousands),
// then plays the clip: a line per packet would be hundreds of thousands of lines.
TEST(DrelinBadPacketFlood, PrintsALineASecondAndCountsEveryPacket) {
  drelin_test::Scratch scratch;
  drelin_test::DvrSimulator dvr(scratch.folder(), {"0=mpeg4:352x288"},
                                {"--fault", "flood-bad-length"});
  ASSERT_FALSE(dvr.address().empty());
  const std::string errors = scratch.folder() + "/errors.txt";
  auto run = std::async(std::launch::async, [&] {
    drelin_test::Scratch own;
    return drelin_test::RunDrelin(own,
                                  "size 352 288\ncall DoSetServerIP " + dvr.address() +
                                      "\ncall DoSetCameraID 0\ncall DoSetCameraWidth 352\n"
                                      "call DoSetCameraHeight 288\ncall DoConnect\npictures 10 " +
                                      ScaledMs(20000) + "\n",
                                  "", 120, errors);
  });
  ASSERT_TRUE(dvr.WaitFor("\"accepted\", \"port\": 40001", 90s));
  std::this_thread::sleep_for(1500ms);
  dvr.Fault("resume");
  ASSERT_TRUE(dvr.WaitFor("\"flooded\"", 30s));
  const std::string output = run.get();
  SCOPED_TRACE(output);
  std::smatch pictures;
  ASSERT_TRUE(std::regex_search(output, pictures, std::regex("\\{\"pictures\":([0-9]+)\\}")));
  EXPECT_GE(std::stoi(pictures[1]), 10) << "pictures after the flood";

  long long sent = 0;
  const std::regex flooded("\"packets\": ([0-9]+)");
  for (const std::string& line : dvr.Log()) {
    std::smatch match;
    if (line.find("\"flooded\"") != std::string::npos && std::regex_search(line, match, flooded)) {
      sent += std::stoll(match[1]);
    }
  }
  EXPECT_GT(sent, 10000) << "a flood";
  // The first line in full, then summaries: "KIND: N more in S s (T in all)".
  const std::string first = "Drelin: stream packet with a bad length dropped with its frame";
  const std::regex summary(
      "^Drelin stream packets with a bad length: ([0-9]+) more in [0-9.]+ s \\([0-9]+ in all\\)$");
  int lines = 0;
  long long counted = 0;
  std::ifstream file(errors);
  for (std::string line; std::getline(file, line);) {
    std::smatch match;
    if (line == first) {
      ++lines;
      ++counted;
    } else if (std::regex_match(line, match, summary)) {
      ++lines;
      counted += std::stoll(match[1]);
    }
  }
  // A line a second for the flood's second and a half (and the slow drain of what was sent
  // before the flood ended), and the rest when the connection closes.
  EXPECT_LE(lines, 10);
  EXPECT_EQ(counted, sent) << "every packet is counted";
}

}  // namespace
