#pragma once
// The rules of the control's connection management that need no window: the transport a
// stream name asks for, the reconnection's fall-back, the frame-rate average, and the time
// limits of requests and of the wait for a session thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

// The transport pair: mode (0 UDP or TCP, 1 HTTP, 2 multicast) and TCP flag (0 UDP, 1 TCP or
// HTTP, 2 multicast).
struct TransportPair {
  int16_t mode = 0;
  int16_t tcpFlag = 0;
  bool operator==(const TransportPair&) const = default;
};

// "UDP", "TCP", "HTTP" or "MULTICAST", compared exactly; nullopt for any other text (the
// previous transport stays).
std::optional<TransportPair> TransportForStream(std::string_view rtsp_stream);

// The reconnection's next stream: "UDP" and "MULTICAST" fall back to "TCP", anything else
// to "HTTP".
std::string_view FallbackStream(std::string_view rtsp_stream);

// The frame-rate average after one tick. `frames_this_second` and `frames_last_second` are
// the counts of this and the previous second, `rate` the average so far; at most 30.0.
float NextFrameRate(float frames_this_second, float frames_last_second, float rate);

// The time limit of each RTSP request: NetworkTimeout, at most 10 s and at least 1 s.
std::chrono::milliseconds RequestTimeLimit(int32_t network_timeout_ms);

// How long the UI thread waits for a session thread to end: the request limit plus 2 s.
std::chrono::milliseconds SessionWaitBound(int32_t network_timeout_ms);

// The timer's network timeout: true when `seconds_without_frame` reached NetworkTimeout / 1000
// (signed division, truncated toward zero).
bool NetworkTimedOut(int32_t seconds_without_frame, int32_t network_timeout_ms);
