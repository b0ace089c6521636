#pragma once
// A connection thread's pause that two clocks can end: real time, and the platform clock,
// which tests move by hand to skip a pause. Whichever reaches the pause's length first ends
// it, and so does a stop. It sleeps in slices short enough to notice the platform clock
// moving; every slice is a real sleep of at least a millisecond, so a pause never turns into
// a loop that only looks at the clocks.

#include <chrono>
#include <cstdint>

namespace kavrin {

class PauseClocks {
 public:
  virtual ~PauseClocks() = default;
  // Real (monotonic) time.
  virtual std::chrono::steady_clock::time_point Now() = 0;
  // The platform clock in milliseconds, wrapping at 2^32.
  virtual uint32_t Ticks() = 0;
  virtual bool Stopping() = 0;
  // Sleeps `duration` (at least 1 ms) of real time, or less when stopped meanwhile; false
  // when stopped.
  virtual bool Sleep(std::chrono::milliseconds duration) = 0;
};

// The longest slice: how late a platform clock moved by a test is noticed.
inline constexpr std::chrono::milliseconds kPauseSlice{20};

// Waits `duration` on `clocks` (see above); false when stopped, before or meanwhile.
[[nodiscard]] bool SlicedPause(PauseClocks& clocks, std::chrono::milliseconds duration);

}  // namespace kavrin
