/*
 * Joins message parts into the shared result text, prints values to the error stream unless it is
 * null, and lets an environment delete itself once its count of live media is zero.
 */
#include "rtsp/usage_environment.h"

#include <cstring>

void UsageEnvironment::setResultMsg(char const* msg1, char const* msg2, char const* msg3) {
  // The old text goes first, so no part may point into what getResultMsg() returned; null parts
  // are skipped.
  fResultMsg.clear();
  for (char const* part : {msg1, msg2, msg3}) {
    if (part != nullptr) fResultMsg += part;
  }
}

void UsageEnvironment::setResultErrMsg(char const* msg, int err) {
  char buffer[256];
  // strerror_r in its GNU form returns the text to use.
  char const* text = strerror_r(err, buffer, sizeof buffer);
  setResultMsg(msg, ": ", text);
}

bool UsageEnvironment::reclaim() {
  if (fLiveMedia != 0) return false;
  // Needs an object made with new, as createNew() does; after true the caller's pointer dangles,
  // after false nothing has changed.
  delete this;
  return true;
}

BasicUsageEnvironment* BasicUsageEnvironment::createNew(TaskScheduler& taskScheduler) {
  return new BasicUsageEnvironment(taskScheduler);
}

UsageEnvironment& BasicUsageEnvironment::operator<<(char const* str) {
  if (fErrorStream != nullptr) std::fputs(str != nullptr ? str : "(null)", fErrorStream);
  return *this;
}

UsageEnvironment& BasicUsageEnvironment::operator<<(int i) {
  if (fErrorStream != nullptr) std::fprintf(fErrorStream, "%d", i);
  return *this;
}

UsageEnvironment& BasicUsageEnvironment::operator<<(unsigned u) {
  if (fErrorStream != nullptr) std::fprintf(fErrorStream, "%u", u);
  return *this;
}

UsageEnvironment& BasicUsageEnvironment::operator<<(double d) {
  if (fErrorStream != nullptr) std::fprintf(fErrorStream, "%f", d);
  return *this;
}
