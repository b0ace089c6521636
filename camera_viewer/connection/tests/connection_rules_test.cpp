#include "camera_viewer/connection/connection_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(ConnectionRules, StreamNamesChooseTheTransportExactly) {
  struct Case {
    std::string_view stream;
    std::optional<TransportPair> pair;
  };
  const Case kCases[] = {
      {"UDP", TransportPair{0, 0}},
      {"TCP", TransportPair{0, 1}},
      {"HTTP", TransportPair{1, 1}},
      {"MULTICAST", TransportPair{2, 2}},
      {"udp", std::nullopt},
      {"Tcp", std::nullopt},
      {"", std::nullopt},
      {"HTTP ", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.stream));
    EXPECT_EQ(TransportForStream(c.stream), c.pair);
  }
}

TEST(ConnectionRules, FallbackRunsTcpThenHttp) {
  struct FallbackCase {
    std::string_view from;
    std::string_view next;
  };
  constexpr FallbackCase kFallbacks[] = {
      {.from = "UDP", .next = "TCP"},  {.from = "MULTICAST", .next = "TCP"},
      {.from = "TCP", .next = "HTTP"}, {.from = "HTTP", .next = "HTTP"},
      {.from = "udp", .next = "HTTP"},
  };
  for (const FallbackCase& c : kFallbacks) EXPECT_EQ(FallbackStream(c.from), c.next) << c.from;
}

TEST(ConnectionRules, FrameRateAverageFollowsTheTicks) {
  // Ticks with 25, 25, 25 pictures, two silent seconds, then 100 pictures in one second.
  struct Tick {
    float frames;
    float rate;
  };
  constexpr Tick kTicks[] = {{25, 25.0f},    {25, 25.0f}, {25, 25.0f},
                             {0, 50.0f / 3}, {0, 0.0f},   {100, 30.0f}};
  float last = 0;
  float rate = 0;
  for (const Tick& tick : kTicks) {
    rate = NextFrameRate(tick.frames, last, rate);
    last = tick.frames;
    EXPECT_NEAR(rate, tick.rate, 1e-4) << "after a second of " << tick.frames;
  }
}

TEST(ConnectionRules, TimeLimits) {
  struct Case {
    int32_t network_timeout_ms;
    int64_t request_ms;
    int64_t wait_ms;
  };
  constexpr Case kCases[] = {
      {15000, 10000, 12000}, {3000, 3000, 5000}, {10000, 10000, 12000},
      {500, 1000, 3000},     {-5, 1000, 3000},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(RequestTimeLimit(c.network_timeout_ms).count(), c.request_ms);
    EXPECT_EQ(SessionWaitBound(c.network_timeout_ms).count(), c.wait_ms);
  }
}

TEST(ConnectionRules, NetworkTimeoutCountsWholeSeconds) {
  struct Case {
    int32_t seconds;
    int32_t network_timeout_ms;
    bool timed_out;
  };
  constexpr Case kCases[] = {
      {2, 3000, false}, {3, 3000, true}, {3, 3999, true}, {1, 999, true}, {1, -2000, true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(NetworkTimedOut(c.seconds, c.network_timeout_ms), c.timed_out)
        << c.seconds << " s of " << c.network_timeout_ms << " ms";
  }
}

}  // namespace
