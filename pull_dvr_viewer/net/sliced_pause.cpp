#include "pull_dvr_viewer/net/sliced_pause.h"

#include <algorithm>

namespace kavrin {

bool SlicedPause(PauseClocks& clocks, std::chrono::milliseconds duration) {
  const uint32_t start_ticks = clocks.Ticks();
  const auto start = clocks.Now();
  for (;;) {
    if (clocks.Stopping()) return false;
    const auto real = clocks.Now() - start;
    // Unsigned difference: right across the platform clock's wrap.
    const uint32_t ticks = clocks.Ticks() - start_ticks;
    if (real >= duration || ticks >= static_cast<uint64_t>(duration.count())) return true;
    // Rounded up: what is left is often a fraction of a millisecond, and a slice rounded down
    // to nothing would return at once, again and again, until the time is over.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(duration - real);
    if (!clocks.Sleep(std::min(left, kPauseSlice))) return false;
  }
}

}  // namespace kavrin
