#pragma once
// Fault injection for tests of code that starts CWinThread threads.
//
// The environment variable PLATFORM_WIN_THREAD_FAIL_START=N, read when the process first starts
// a CWinThread, arms the same hook for programs started by a test.

#include <cstdint>

#pragma GCC visibility push(default)

// Makes the `n`-th CWinThread::CreateThread from now (1 = the next one) fail as when the system
// has no thread to give: FALSE, and nothing runs. Later starts succeed again. 0 disarms the hook.
void WinThreadTestFailStart(int64_t n);

#pragma GCC visibility pop
