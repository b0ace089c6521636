#pragma once

#include "rtsp/usage_environment.h"

// Base of every object of the RTSP layer that lives in an environment.
class Medium {
 public:
  UsageEnvironment& envir() const { return fEnviron; }
  // Deletes the medium (null is fine).
  static void close(Medium* medium);

  virtual bool isSource() const { return false; }
  virtual bool isSink() const { return false; }
  virtual bool isRTSPClient() const { return false; }

  Medium(Medium const&) = delete;
  Medium& operator=(Medium const&) = delete;

 protected:
  explicit Medium(UsageEnvironment& env) : fEnviron(env) { env.mediumCreated(); }
  virtual ~Medium() { fEnviron.mediumDestroyed(); }

 private:
  UsageEnvironment& fEnviron;
};
