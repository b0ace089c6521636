#pragma once
// Why a run ends before its script does: one of the signals a person or a service manager sends
// to end a program (SIGINT, SIGTERM, SIGHUP), or an output that can no longer be written (the
// program reading it exited or closed its end). Either ends the run as a `quit` line does: the
// loops return, the controls are closed as their window's destruction closes them (recordings
// finished, sessions torn down), and the container exits with a status that tells why.
// Process-wide, as signals and the standard output are.
//
// Threads: StartRunStopWatch and StopRunStopWatch on the main thread; the rest on any thread.

#include <functional>
#include <string>

namespace host {

// RunStopReason for an output that can no longer be written.
inline constexpr int kOutputClosed = -1;

// Blocks the ending signals in the calling thread, so that every thread started after it has
// them blocked too and only the watch receives them; ignores SIGPIPE, so that writing to a
// closed output fails instead of ending the process; and starts the watch thread, which waits
// for the signals and, when standard output is a pipe or a socket, for its reader to go away.
// `wake` runs on the watch thread once the run is to end (it wakes the UI thread's loop). Call
// before any other thread is started. False with *error set when the watch cannot start.
[[nodiscard]] bool StartRunStopWatch(std::function<void()> wake, std::string* error);
// Ends the watch thread; the ending signals stay blocked.
void StopRunStopWatch();
// 0 while the run goes on; else the number of the signal that ends it, or kOutputClosed.
int RunStopReason();
// Whether the run is to end; also notices a write to standard output that failed (the UI
// thread writes it).
bool RunStopRequested();
// The exit status for a run that ended for `reason`: 128 + the signal's number, as shells
// report a signal's end; 1 for a closed output.
int RunStopExitStatus(int reason);
// One line for standard error that says why the run ended.
std::string RunStopText(int reason);

}  // namespace host
