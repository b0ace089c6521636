#include "camera_viewer/connection/connection_rules.h"

#include <algorithm>

std::optional<TransportPair> TransportForStream(std::string_view rtsp_stream) {
  if (rtsp_stream == "UDP") return TransportPair{.mode = 0, .tcpFlag = 0};
  if (rtsp_stream == "TCP") return TransportPair{.mode = 0, .tcpFlag = 1};
  if (rtsp_stream == "HTTP") return TransportPair{.mode = 1, .tcpFlag = 1};
  if (rtsp_stream == "MULTICAST") return TransportPair{.mode = 2, .tcpFlag = 2};
  return std::nullopt;
}

std::string_view FallbackStream(std::string_view rtsp_stream) {
  if (rtsp_stream == "UDP" || rtsp_stream == "MULTICAST") return "TCP";
  return "HTTP";
}

float NextFrameRate(float frames_this_second, float frames_last_second, float rate) {
  float sum = frames_this_second;
  int count = 1;
  if (frames_last_second > 0) {
    sum += frames_last_second;
    count = 2;
  }
  if (rate > 0) {
    sum += rate;
    ++count;
  }
  float next = frames_last_second == 0 && frames_this_second == 0 ? 0.0f : sum / count;
  return std::min(next, 30.0f);
}

std::chrono::milliseconds RequestTimeLimit(int32_t network_timeout_ms) {
  return std::chrono::milliseconds(std::clamp<int32_t>(network_timeout_ms, 1000, 10000));
}

std::chrono::milliseconds SessionWaitBound(int32_t network_timeout_ms) {
  return RequestTimeLimit(network_timeout_ms) + std::chrono::seconds(2);
}

bool NetworkTimedOut(int32_t seconds_without_frame, int32_t network_timeout_ms) {
  return seconds_without_frame >= network_timeout_ms / 1000;
}
