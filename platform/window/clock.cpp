#include "platform/window/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/window/internal/window_manager.h"

namespace platform::internal {
namespace {

// Process-wide, like the system's tick count.
struct Clock {
  std::mutex mutex;
  std::condition_variable advanced;  // Sleep waiters on the manual clock
  bool manual = false;               // guarded by mutex
  uint64_t manual_now = 0;           // guarded by mutex
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

Clock& TheClock() {
  static Clock* clock = new Clock;  // used by threads that may end after main returns
  return *clock;
}

// Starts well above zero so that callers subtracting small intervals stay positive.
constexpr uint64_t kStartMilliseconds = 1'000'000;

uint64_t RealNow(const Clock& clock) {
  return kStartMilliseconds +
         static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - clock.start)
                                   .count());
}

}  // namespace

uint64_t NowMilliseconds() {
  Clock& clock = TheClock();
  std::lock_guard lock(clock.mutex);
  return clock.manual ? clock.manual_now : RealNow(clock);
}

}  // namespace platform::internal

using namespace platform::internal;

DWORD GetTickCount() { return static_cast<DWORD>(NowMilliseconds()); }

ULONGLONG GetTickCount64() { return NowMilliseconds(); }

void Sleep(DWORD milliseconds) {
  Clock& clock = TheClock();
  std::unique_lock lock(clock.mutex);
  const auto real_deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  if (!clock.manual) {
    lock.unlock();
    std::this_thread::sleep_until(real_deadline);
    return;
  }
  const uint64_t target = clock.manual_now + milliseconds;
  clock.advanced.wait_until(lock, real_deadline,
                            [&] { return !clock.manual || clock.manual_now >= target; });
}

namespace platform {

void SetManualClock(bool manual) {
  Clock& clock = TheClock();
  {
    std::lock_guard lock(clock.mutex);
    if (manual == clock.manual) return;
    if (manual) clock.manual_now = RealNow(clock);
    clock.manual = manual;
  }
  clock.advanced.notify_all();
  std::lock_guard lock(WindowManagerMutex());
  WakeAllQueuesLocked();
}

namespace {
struct WallClock {
  std::mutex mutex;
  bool fixed = false;      // guarded by mutex
  time_t base = 0;         // guarded by mutex
  uint64_t baseTicks = 0;  // guarded by mutex: the platform clock when fixed
};
WallClock& TheWallClock() {
  static WallClock* clock = new WallClock;  // read by threads that may end after main returns
  return *clock;
}
}  // namespace

time_t WallClockNow() {
  WallClock& wall = TheWallClock();
  std::lock_guard lock(wall.mutex);
  if (!wall.fixed) return time(nullptr);
  return wall.base + static_cast<time_t>((NowMilliseconds() - wall.baseTicks) / 1000);
}

void SetWallClock(time_t now) {
  WallClock& wall = TheWallClock();
  const uint64_t ticks = NowMilliseconds();
  std::lock_guard lock(wall.mutex);
  wall.fixed = true;
  wall.base = now;
  wall.baseTicks = ticks;
}

bool IsManualClock() {
  Clock& clock = TheClock();
  std::lock_guard lock(clock.mutex);
  return clock.manual;
}

void AdvanceClock(DWORD milliseconds) {
  Clock& clock = TheClock();
  {
    std::lock_guard lock(clock.mutex);
    if (!clock.manual) return;
    clock.manual_now += milliseconds;
  }
  clock.advanced.notify_all();
  std::lock_guard lock(WindowManagerMutex());
  WakeAllQueuesLocked();
}

}  // namespace platform
