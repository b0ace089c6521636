#pragma once

#include <atomic>
#include <cstdint>

// The single-threaded event loop every object of the RTSP layer runs in: delayed tasks,
// socket handlers and event triggers. Only triggerEvent() may be called from another thread.

typedef void TaskFunc(void* clientData);
typedef void* TaskToken;
typedef uint32_t EventTriggerId;
typedef void BackgroundHandlerProc(void* clientData, int mask);

// The monotonic clock that delayed tasks and the layer's request time limits run on.
int64_t NowMicroseconds();

// Condition bits for setBackgroundHandling() and the mask a handler receives.
constexpr int SOCKET_READABLE = 1 << 1;
constexpr int SOCKET_WRITABLE = 1 << 2;
constexpr int SOCKET_EXCEPTION = 1 << 3;

class TaskScheduler {
 public:
  virtual ~TaskScheduler() = default;

  // Runs `proc(clientData)` once after `microseconds`; the token cancels it.
  virtual TaskToken scheduleDelayedTask(int64_t microseconds, TaskFunc* proc, void* clientData) = 0;
  // Cancels a pending task (a null or already-run token is fine) and clears the token.
  virtual void unscheduleDelayedTask(TaskToken& prevTask) = 0;

  // Runs the loop until `*watchVariable` becomes non-zero; the change is noticed within
  // 100 ms even when nothing else happens. A null watch variable runs for ever.
  // Another thread may set the variable (the classic stop flag): it is an atomic, read here
  // with acquire order, so what the setter wrote before a release store is visible once the
  // loop has left.
  virtual void doEventLoop(std::atomic<char>* watchVariable = nullptr) = 0;
  // One round of the loop: waits at most `maxDelayMicroseconds` for a socket or a task.
  virtual void singleStep(int64_t maxDelayMicroseconds = 100000) = 0;

  // Calls `handlerProc(clientData, mask)` whenever `socketNum` meets `conditionSet`.
  // A conditionSet of 0 is the same as disableBackgroundHandling().
  virtual void setBackgroundHandling(int socketNum, int conditionSet,
                                     BackgroundHandlerProc* handlerProc, void* clientData) = 0;
  virtual void disableBackgroundHandling(int socketNum) = 0;

  // A trigger that any thread may fire with triggerEvent(); `eventHandlerProc` then runs on
  // the loop's thread with the clientData of the last trigger. Returns 0 when all 32 are used.
  virtual EventTriggerId createEventTrigger(TaskFunc* eventHandlerProc) = 0;
  virtual void deleteEventTrigger(EventTriggerId eventTriggerId) = 0;
  // The only call that is safe from another thread.
  virtual void triggerEvent(EventTriggerId eventTriggerId, void* clientData = nullptr) = 0;

 protected:
  TaskScheduler() = default;
};

// poll(2)-based scheduler. Owned by its creator (delete it after the environment is reclaimed).
class BasicTaskScheduler : public TaskScheduler {
 public:
  // Returns nullptr when the wake-up pipe cannot be created.
  static BasicTaskScheduler* createNew();
  ~BasicTaskScheduler() override;

  TaskToken scheduleDelayedTask(int64_t microseconds, TaskFunc* proc, void* clientData) override;
  void unscheduleDelayedTask(TaskToken& prevTask) override;
  void doEventLoop(std::atomic<char>* watchVariable = nullptr) override;
  void singleStep(int64_t maxDelayMicroseconds = 100000) override;
  void setBackgroundHandling(int socketNum, int conditionSet, BackgroundHandlerProc* handlerProc,
                             void* clientData) override;
  void disableBackgroundHandling(int socketNum) override;
  EventTriggerId createEventTrigger(TaskFunc* eventHandlerProc) override;
  void deleteEventTrigger(EventTriggerId eventTriggerId) override;
  void triggerEvent(EventTriggerId eventTriggerId, void* clientData = nullptr) override;

 private:
  BasicTaskScheduler();
  struct State;
  State* fState;  // owned
};
