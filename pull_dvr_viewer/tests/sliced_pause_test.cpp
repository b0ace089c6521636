// The connection threads' pause on two clocks: every slice it sleeps is a real sleep (a slice
// of nothing returns at once, and the pause turns into a loop that keeps a core busy), the
// pause lasts its length, a platform clock moved by hand ends it early, and a stop ends it.

#include "pull_dvr_viewer/net/sliced_pause.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/tests/time_scale.h"
#include "pull_dvr_viewer/net/connection_keeper.h"

namespace {

using kavrin::PauseClocks;
using kavrin::SlicedPause;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Clocks that move only when told: each reading of real time costs `cost` (the time the
// pause's own code takes, which leaves a fraction of a millisecond to wait), each sleep
// moves real time by its length, and the platform clock follows real time unless it is
// manual, when it moves only by `moved` after the given sleep.
class FakeClocks final : public PauseClocks {
 public:
  struct Options {
    std::chrono::microseconds cost{3};
    bool manual = false;
    uint32_t ticks = 1000;
    int move_after_sleep = -1;  // the sleep after which a manual clock is moved
    uint32_t moved = 0;
    int stop_after_sleep = -1;  // the sleep after which the thread is stopped; 0: before any
  };

  explicit FakeClocks(Options options) : options_(options), ticks_(options.ticks) {}

  Clock::time_point Now() override {
    now_ += options_.cost;
    if (!options_.manual) ticks_ = options_.ticks + static_cast<uint32_t>(Elapsed() / 1ms);
    return now_;
  }
  uint32_t Ticks() override { return ticks_; }
  bool Stopping() override { return static_cast<int>(sleeps_.size()) >= StopAt(); }
  bool Sleep(std::chrono::milliseconds duration) override {
    sleeps_.push_back(duration);
    now_ += duration;
    if (!options_.manual) ticks_ = options_.ticks + static_cast<uint32_t>(Elapsed() / 1ms);
    if (static_cast<int>(sleeps_.size()) == options_.move_after_sleep) ticks_ += options_.moved;
    return !Stopping();
  }

  Clock::duration Elapsed() const { return now_ - start_; }
  const std::vector<std::chrono::milliseconds>& sleeps() const { return sleeps_; }

 private:
  int StopAt() const { return options_.stop_after_sleep < 0 ? 1 << 30 : options_.stop_after_sleep; }

  const Options options_;
  const Clock::time_point start_ = Clock::time_point{} + 1h;
  Clock::time_point now_ = start_;
  uint32_t ticks_;
  std::vector<std::chrono::milliseconds> sleeps_;
};

struct PauseCase {
  std::string_view name;
  std::chrono::milliseconds pause;
  FakeClocks::Options clocks;
  bool completes;      // true: it ran its course; false: stopped
  size_t most_sleeps;  // how many slices it may take
  std::optional<std::chrono::milliseconds> lasts = std::nullopt;  // real time it lasts, if known
};

const PauseCase kCases[] = {
    // The streaming loop used to pause a millisecond each pass: what was left after reading
    // the clocks was 997 us, and a slice rounded down to 0 ms waited for nothing.
    {.name = "OneMillisecond",
     .pause = 1ms,
     .clocks = {},
     .completes = true,
     .most_sleeps = 1,
     .lasts = 1ms},
    {.name = "FractionLeftIsRoundedUp",
     .pause = 10ms,
     .clocks = {.cost = 400us},
     .completes = true,
     .most_sleeps = 1},
    {.name = "LongPauseInSlices",
     .pause = 500ms,
     .clocks = {},
     .completes = true,
     .most_sleeps = 25},
    {.name = "Nothing", .pause = 0ms, .clocks = {}, .completes = true, .most_sleeps = 0},
    // A test's manual clock moved by the pause's length ends it within one slice.
    {.name = "PlatformClockMovedByHand",
     .pause = 500ms,
     .clocks = {.manual = true, .move_after_sleep = 1, .moved = 500},
     .completes = true,
     .most_sleeps = 1,
     .lasts = 20ms},
    {.name = "PlatformClockMovedAcrossItsWrap",
     .pause = 200ms,
     .clocks = {.manual = true, .ticks = 0xFFFFFF00u, .move_after_sleep = 2, .moved = 300},
     .completes = true,
     .most_sleeps = 2,
     .lasts = 40ms},
    {.name = "PlatformClockMovedTooLittle",
     .pause = 100ms,
     .clocks = {.manual = true, .move_after_sleep = 1, .moved = 99},
     .completes = true,
     .most_sleeps = 5,
     .lasts = 100ms},
    {.name = "StoppedBefore",
     .pause = 500ms,
     .clocks = {.stop_after_sleep = 0},
     .completes = false,
     .most_sleeps = 0},
    {.name = "StoppedMeanwhile",
     .pause = 500ms,
     .clocks = {.stop_after_sleep = 3},
     .completes = false,
     .most_sleeps = 3},
};

void PrintTo(const PauseCase& c, std::ostream* out) { *out << c.name; }

class SlicedPauseCases : public testing::TestWithParam<PauseCase> {};

TEST_P(SlicedPauseCases, EverySliceSleepsAndThePauseLastsItsLength) {
  const PauseCase& c = GetParam();
  FakeClocks clocks(c.clocks);
  EXPECT_EQ(SlicedPause(clocks, c.pause), c.completes);
  for (const std::chrono::milliseconds slice : clocks.sleeps()) {
    EXPECT_GE(slice, 1ms) << "a slice that waits for nothing";
    EXPECT_LE(slice, kavrin::kPauseSlice);
  }
  EXPECT_LE(clocks.sleeps().size(), c.most_sleeps);
  if (c.completes && !c.clocks.manual) {
    // It lasted its length, and overslept by less than the rounding of one slice.
    EXPECT_GE(clocks.Elapsed(), c.pause);
    EXPECT_LT(clocks.Elapsed(), c.pause + 1ms + 10 * c.clocks.cost);
  }
  if (c.lasts.has_value()) {
    EXPECT_GE(clocks.Elapsed(), *c.lasts);
    EXPECT_LT(clocks.Elapsed(), *c.lasts + 1ms);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SlicedPauseCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PauseCase>& info) {
                           return std::string(info.param.name);
                         });

// The audio session's clocks: real time, a platform clock that stands still (as a manual one
// does until moved), and a keeper's stop. Counts the slices.
class KeeperClocks final : public PauseClocks {
 public:
  Clock::time_point Now() override { return Clock::now(); }
  uint32_t Ticks() override { return 0; }
  bool Stopping() override { return keeper.Stopping(); }
  bool Sleep(std::chrono::milliseconds duration) override {
    ++slices;
    return keeper.Pause(duration);
  }

  kavrin::ConnectionKeeper keeper;
  int slices = 0;
};

TEST(SlicedPause, SleepsOnTheKeeperForRealAndAStopEndsItAtOnce) {
  KeeperClocks clocks;
  const Clock::time_point started = Clock::now();
  EXPECT_TRUE(SlicedPause(clocks, 30ms));
  EXPECT_GE(Clock::now() - started, 30ms);
  // 20 ms and what is left: a pause that looked at the clocks without sleeping took
  // thousands of turns here.
  EXPECT_LE(clocks.slices, 4);

  std::thread stopper([&clocks] {
    std::this_thread::sleep_for(50ms);
    std::thread no_thread;
    clocks.keeper.Stop(nullptr, no_thread);
  });
  const Clock::time_point paused = Clock::now();
  EXPECT_FALSE(SlicedPause(clocks, 60s));
  EXPECT_LT(Clock::now() - paused, Scaled(2000ms));
  stopper.join();
}

}  // namespace
