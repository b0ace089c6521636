#pragma once
// What the three DVR connections share: a bounded, abortable connect from dotted IPv4 text
// and the abortive close that resets the connection.

#include <atomic>
#include <chrono>

// The connect limit of every DVR connection, below the stop limit of each thread that connects.
inline constexpr std::chrono::milliseconds kConnectLimit{900};

// A connected TCP socket to `address` (dotted IPv4 only, no name resolution) and `port`, or -1:
// for a bad address, a port outside 1 to 65535, a refusal, `limit` passing, or `keep_going`
// (when given) turning false while the connect waits.
int ConnectWithin(const char* address, int port, std::chrono::milliseconds limit,
                  const std::atomic<bool>* keep_going);

// Linger on with a time of 0, then close: the peer sees a reset.
void CloseAbortively(int socket);

// Sleeps `duration`; true when it has passed, false as soon as `keep_going` is false. The sleep
// is one wait, not a poll: whoever makes `keep_going` false calls WakeSleepers() afterwards, so
// the sleeper notices at once (without it, at the end of its duration).
bool SleepWhile(std::chrono::milliseconds duration, const std::atomic<bool>& keep_going);
// Wakes every SleepWhile of the process to look at its flag again.
void WakeSleepers();
