#pragma once
// Test helper: how much longer a test's time bounds and fixed waits may be on this run. The
// ThreadSanitizer pass runs every thread several times slower than the plain build, so CI sets
// TEST_TIME_SCALE there; unset, unreadable or below 1 means 1 (full speed).

#include <chrono>
#include <cstdlib>
#include <string>

inline double TestTimeScale() {
  const char* value = std::getenv("TEST_TIME_SCALE");
  if (value == nullptr) return 1.0;
  char* end = nullptr;
  const double scale = std::strtod(value, &end);
  return end != value && scale >= 1.0 && scale <= 100.0 ? scale : 1.0;
}

// `bound` stretched by the run's scale.
inline std::chrono::milliseconds Scaled(std::chrono::milliseconds bound) {
  return std::chrono::milliseconds(static_cast<long long>(bound.count() * TestTimeScale()));
}

// A script's wait in milliseconds, stretched by the run's scale, as text.
inline std::string ScaledMs(int milliseconds) {
  return std::to_string(static_cast<long long>(milliseconds * TestTimeScale()));
}
