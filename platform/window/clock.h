#pragma once
// The platform clock: real (monotonic) by default, or manual for tests, which move it by hand.
// GetTickCount, timers, Sleep and MsgWaitForMultipleObjects follow it. Advancing a manual
// clock makes the due timers of every thread due (their WM_TIMER appears in each thread's
// queue) and wakes the waiting threads.

#include <ctime>

#include "platform/base_types.h"

#pragma GCC visibility push(default)

// Milliseconds since an arbitrary start, wrapping at 2^32.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// Real clock: sleeps. Manual clock: returns when the clock has been advanced by `milliseconds`
// or when that much real time has passed, whichever comes first.
void Sleep(DWORD milliseconds);

namespace platform {

// Switches the clock. Turning the manual clock on starts it at the current reading.
void SetManualClock(bool manual);
bool IsManualClock();
// Moves the manual clock forward (nothing when the clock is real).
void AdvanceClock(DWORD milliseconds);

// The wall clock that names files: the system's time, or, once fixed, the time fixed plus
// the platform clock's progress since (so a manual clock moves it by its ticks).
time_t WallClockNow();
// Fixes the wall clock at `now` from this moment on.
void SetWallClock(time_t now);

}  // namespace platform

#pragma GCC visibility pop
