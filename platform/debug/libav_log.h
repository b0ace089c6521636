#pragma once
// The decoder library (libavcodec and the libraries under it) writes its messages to stderr
// through one callback per process, a line for every damaged picture it meets: a camera that
// sends nothing but damaged frames would write at its packet rate. Once LimitLibavLog has run,
// each message at or above the library's log level goes through a limiter of the process
// instead, one kind per message text: the first in full, then a count at most once a second.
//
// The callback is the platform's because it is the process's: a control library can be
// unloaded, and a callback of its own would go with it.
//
// Threads: any; the first call installs the callback, later ones do nothing.

#pragma GCC visibility push(default)

namespace platform {

void LimitLibavLog();

}  // namespace platform

#pragma GCC visibility pop
