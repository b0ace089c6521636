// The diagnostic limiter on the manual clock: the first line of a kind in full, then at most one
// summary a second carrying the count held back, counts that add up, kinds apart, and many
// threads reporting at once; and the decoder library's messages through it.

#include "platform/debug/diagnostic_limiter.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug/libav_log.h"
#include "platform/window/clock.h"

namespace {

// The lines a limiter wrote into memory.
class Written {
 public:
  Written() : stream_(open_memstream(&buffer_, &size_)) {}
  ~Written() {
    std::fclose(stream_);
    std::free(buffer_);
  }
  FILE* stream() { return stream_; }
  std::vector<std::string> Lines() {
    std::fflush(stream_);
    std::vector<std::string> lines;
    std::istringstream text(std::string(buffer_, size_));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  FILE* stream_;
};

class ManualClock : public testing::Test {
 protected:
  ManualClock() { platform::SetManualClock(true); }
  ~ManualClock() override { platform::SetManualClock(false); }
};

// What the lines of one kind account for: 1 per line printed in full, N per "N more" summary.
uint64_t Accounted(const std::vector<std::string>& lines, const std::string& kind) {
  const std::regex summary("^" + kind + ": ([0-9]+) more in [0-9.]+ s \\([0-9]+ in all\\)$");
  uint64_t accounted = 0;
  for (const std::string& line : lines) {
    std::smatch match;
    if (std::regex_match(line, match, summary)) {
      accounted += std::stoull(match[1]);
    } else if (line.starts_with("bad packet")) {
      accounted += 1;
    }
  }
  return accounted;
}

TEST_F(ManualClock, FirstLineInFullThenOneSummaryASecondWithTheCountHeldBack) {
  Written written;
  platform::DiagnosticLimiter limiter(written.stream());
  for (int i = 0; i < 1000; ++i) limiter.Report("bad packets", "bad packet %d", i);
  EXPECT_EQ(written.Lines(), std::vector<std::string>{"bad packet 0"});
  platform::AdvanceClock(999);
  limiter.Report("bad packets", "bad packet %d", 1000);
  EXPECT_EQ(written.Lines().size(), 1u) << "a second has not passed yet";
  platform::AdvanceClock(1);
  limiter.Report("bad packets", "bad packet %d", 1001);
  EXPECT_EQ(written.Lines(), (std::vector<std::string>{
                                 "bad packet 0", "bad packets: 1001 more in 1.0 s (1002 in all)"}));
  EXPECT_EQ(limiter.Count("bad packets"), 1002u);
  EXPECT_EQ(limiter.Count("never reported"), 0u);
}

// After a second in which the kind was quiet, its next occurrence is worth its own line again.
TEST_F(ManualClock, AQuietSecondPrintsTheNextLineInFull) {
  Written written;
  platform::DiagnosticLimiter limiter(written.stream());
  limiter.Report("bad packets", "bad packet of %d bytes", 2000);
  platform::AdvanceClock(1500);
  limiter.Report("bad packets", "bad packet of %d bytes", 65535);
  platform::AdvanceClock(200);
  limiter.Report("bad packets", "bad packet of %d bytes", 3000);
  EXPECT_EQ(written.Lines(),
            (std::vector<std::string>{"bad packet of 2000 bytes", "bad packet of 65535 bytes"}));
  limiter.Flush();
  limiter.Flush();
  EXPECT_EQ(written.Lines().back(), "bad packets: 1 more in 0.2 s (3 in all)")
      << "a second flush has nothing left to print";
  EXPECT_EQ(written.Lines().size(), 3u);
}

// A flood of ten seconds, a hundred reports every 10 ms: about a line a second, and once flushed
// the printed counts add up to every report.
TEST_F(ManualClock, AFloodPrintsALineASecondAndItsCountsAddUp) {
  Written written;
  constexpr int kTicks = 1000;
  constexpr int kPerTick = 100;
  {
    platform::DiagnosticLimiter limiter(written.stream());
    for (int tick = 0; tick < kTicks; ++tick) {
      for (int i = 0; i < kPerTick; ++i) limiter.Report("bad packets", "bad packet");
      platform::AdvanceClock(10);
    }
    EXPECT_EQ(limiter.Count("bad packets"), static_cast<uint64_t>(kTicks * kPerTick));
    EXPECT_LE(written.Lines().size(), 11u);
    EXPECT_LT(Accounted(written.Lines(), "bad packets"), static_cast<uint64_t>(kTicks * kPerTick))
        << "the last second is still held back";
  }  // the limiter's end flushes
  EXPECT_LE(written.Lines().size(), 12u);
  EXPECT_EQ(Accounted(written.Lines(), "bad packets"), static_cast<uint64_t>(kTicks * kPerTick));
  EXPECT_TRUE(written.Lines().back().ends_with("(100000 in all)")) << written.Lines().back();
}

// One kind's flood holds back nothing of another kind.
TEST_F(ManualClock, KindsAreLimitedApart) {
  Written written;
  platform::DiagnosticLimiter limiter(written.stream());
  for (int i = 0; i < 50; ++i) limiter.Report("bad lengths", "bad length");
  limiter.Report("bad sizes", "bad size %dx%d", 4000, 4000);
  for (int i = 0; i < 50; ++i) limiter.Report("bad sizes", "bad size");
  limiter.Flush();
  EXPECT_EQ(written.Lines(), (std::vector<std::string>{"bad length", "bad size 4000x4000",
                                                       "bad lengths: 49 more in 0.0 s (50 in all)",
                                                       "bad sizes: 50 more in 0.0 s (51 in all)"}));
  EXPECT_EQ(limiter.Count("bad lengths"), 50u);
  EXPECT_EQ(limiter.Count("bad sizes"), 51u);
}

// A line longer than the buffer is cut and still ends as one line.
TEST_F(ManualClock, ALongLineIsCutAndEnded) {
  Written written;
  platform::DiagnosticLimiter limiter(written.stream());
  const std::string long_text(3000, 'x');
  limiter.Report("long", "%s", long_text.c_str());
  limiter.Report("ended", "ended\n");
  const std::vector<std::string> lines = written.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(1022, 'x'));
  EXPECT_EQ(lines[1], "ended");
}

// Receive threads of several connections report at once while the clock moves: no occurrence is
// lost or counted twice.
TEST_F(ManualClock, ThreadsReportingAtOnceLoseNoCount) {
  Written written;
  constexpr int kThreads = 4;
  constexpr int kEach = 20000;
  {
    platform::DiagnosticLimiter limiter(written.stream());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&limiter, t] {
        for (int i = 0; i < kEach; ++i) {
          limiter.Report("bad packets", "bad packet from thread %d", t);
          if (t == 0 && i % 1000 == 0) platform::AdvanceClock(250);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(limiter.Count("bad packets"), static_cast<uint64_t>(kThreads * kEach));
  }
  const std::vector<std::string> lines = written.Lines();
  // The clock moved 5 s: a line in full and a summary a second at most, and the last flush.
  EXPECT_LE(lines.size(), 7u);
  EXPECT_EQ(Accounted(lines, "bad packets"), static_cast<uint64_t>(kThreads * kEach));
}

// The decoder library's messages, once routed: each kind (its message text) limited like any
// other, and messages below the library's level still left out.
TEST_F(ManualClock, TheDecoderLibrarysMessagesAreLimitedByTheirText) {
  platform::LimitLibavLog();
  platform::LimitLibavLog();  // a second call changes nothing
  testing::internal::CaptureStderr();
  for (int i = 0; i < 500; ++i) av_log(nullptr, AV_LOG_ERROR, "damaged picture %d\n", i);
  av_log(nullptr, AV_LOG_DEBUG, "below the level\n");
  av_log(nullptr, AV_LOG_WARNING, "another kind\n");
  platform::AdvanceClock(1000);
  av_log(nullptr, AV_LOG_ERROR, "damaged picture %d\n", 500);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "damaged picture 0\n"
            "another kind\n"
            "libav: damaged picture %d: 500 more in 1.0 s (501 in all)\n");
}

}  // namespace
