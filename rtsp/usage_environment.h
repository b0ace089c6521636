#pragma once

#include <cstdio>
#include <string>

#include "rtsp/task_scheduler.h"

class RTSPLayerOperations;

// What every medium of the RTSP layer shares: the scheduler, the error stream, the last
// result message and the installed layer operations. Single-threaded, like its scheduler.
class UsageEnvironment {
 public:
  TaskScheduler& taskScheduler() const { return fScheduler; }

  // Writes to the error stream (stderr unless setErrorStream() chose another).
  virtual UsageEnvironment& operator<<(char const* str) = 0;
  virtual UsageEnvironment& operator<<(int i) = 0;
  virtual UsageEnvironment& operator<<(unsigned u) = 0;
  virtual UsageEnvironment& operator<<(double d) = 0;

  // The result message of the last operation that failed (or set one).
  void setResultMsg(char const* msg1, char const* msg2 = nullptr, char const* msg3 = nullptr);
  // The message followed by ": " and strerror(err).
  void setResultErrMsg(char const* msg, int err);
  char const* getResultMsg() const { return fResultMsg.c_str(); }

  // Frees the environment when no medium created over it is alive; returns whether it did.
  bool reclaim();

  // The operations the layer's users install (see rtsp/layer_operations.h); not owned.
  void setLayerOperations(RTSPLayerOperations const* operations) { fOperations = operations; }
  RTSPLayerOperations const* layerOperations() const { return fOperations; }

  // Bookkeeping for reclaim(); called by Medium only.
  void mediumCreated() { ++fLiveMedia; }
  void mediumDestroyed() { --fLiveMedia; }

 protected:
  explicit UsageEnvironment(TaskScheduler& scheduler) : fScheduler(scheduler) {}
  virtual ~UsageEnvironment() = default;

 private:
  TaskScheduler& fScheduler;
  std::string fResultMsg;
  RTSPLayerOperations const* fOperations = nullptr;
  int fLiveMedia = 0;
};

class BasicUsageEnvironment : public UsageEnvironment {
 public:
  // Never fails; free it with reclaim().
  static BasicUsageEnvironment* createNew(TaskScheduler& taskScheduler);

  UsageEnvironment& operator<<(char const* str) override;
  UsageEnvironment& operator<<(int i) override;
  UsageEnvironment& operator<<(unsigned u) override;
  UsageEnvironment& operator<<(double d) override;

  // Redirects the error stream (not owned; the caller keeps it open).
  void setErrorStream(FILE* stream) { fErrorStream = stream; }

 private:
  explicit BasicUsageEnvironment(TaskScheduler& scheduler) : UsageEnvironment(scheduler) {}
  FILE* fErrorStream = stderr;
};
