#include "rtsp/task_scheduler.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <vector>

namespace {

constexpr int kMaxEventTriggers = 32;
// The watch variable is looked at least this often.
constexpr int64_t kMaxPollMicroseconds = 100000;

struct DelayedTask {
  TaskFunc* proc;
  void* clientData;
};

struct Handler {
  int conditionSet;
  BackgroundHandlerProc* proc;
  void* clientData;
};

}  // namespace

int64_t NowMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct BasicTaskScheduler::State {
  // Due time (microseconds) and a serial number, so equal times keep their order.
  std::map<std::pair<int64_t, uint64_t>, DelayedTask> tasks;
  uint64_t nextSerial = 1;
  std::map<int, Handler> handlers;
  int wakePipe[2] = {-1, -1};
  TaskFunc* triggerProcs[kMaxEventTriggers] = {};
  std::atomic<void*> triggerClientData[kMaxEventTriggers] = {};
  std::atomic<uint32_t> triggersFired{0};
  uint32_t triggersInUse = 0;
};

BasicTaskScheduler* BasicTaskScheduler::createNew() {
  auto* scheduler = new BasicTaskScheduler();
  if (scheduler->fState->wakePipe[0] < 0) {
    delete scheduler;
    return nullptr;
  }
  return scheduler;
}

BasicTaskScheduler::BasicTaskScheduler() : fState(new State) {
  if (pipe2(fState->wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    fState->wakePipe[0] = fState->wakePipe[1] = -1;
  }
}

BasicTaskScheduler::~BasicTaskScheduler() {
  if (fState->wakePipe[0] >= 0) {
    close(fState->wakePipe[0]);
    close(fState->wakePipe[1]);
  }
  delete fState;
}

TaskToken BasicTaskScheduler::scheduleDelayedTask(int64_t microseconds, TaskFunc* proc,
                                                  void* clientData) {
  if (microseconds < 0) microseconds = 0;
  auto key = std::make_pair(NowMicroseconds() + microseconds, fState->nextSerial++);
  fState->tasks[key] = DelayedTask{proc, clientData};
  // The token is the serial number; zero is never used.
  return reinterpret_cast<TaskToken>(static_cast<uintptr_t>(key.second));
}

void BasicTaskScheduler::unscheduleDelayedTask(TaskToken& prevTask) {
  if (prevTask == nullptr) return;
  uint64_t serial = reinterpret_cast<uintptr_t>(prevTask);
  prevTask = nullptr;
  for (auto it = fState->tasks.begin(); it != fState->tasks.end(); ++it) {
    if (it->first.second == serial) {
      fState->tasks.erase(it);
      return;
    }
  }
}

void BasicTaskScheduler::doEventLoop(std::atomic<char>* watchVariable) {
  while (watchVariable == nullptr || watchVariable->load(std::memory_order_acquire) == 0) {
    singleStep(kMaxPollMicroseconds);
  }
}

void BasicTaskScheduler::singleStep(int64_t maxDelayMicroseconds) {
  maxDelayMicroseconds = std::clamp<int64_t>(maxDelayMicroseconds, 0, kMaxPollMicroseconds);
  int64_t now = NowMicroseconds();
  if (!fState->tasks.empty()) {
    int64_t untilFirst = fState->tasks.begin()->first.first - now;
    maxDelayMicroseconds = std::clamp<int64_t>(untilFirst, 0, maxDelayMicroseconds);
  }

  std::vector<pollfd> fds;
  fds.push_back({fState->wakePipe[0], POLLIN, 0});
  for (auto const& [socket, handler] : fState->handlers) {
    short events = 0;
    if (handler.conditionSet & SOCKET_READABLE) events |= POLLIN;
    if (handler.conditionSet & SOCKET_WRITABLE) events |= POLLOUT;
    if (handler.conditionSet & SOCKET_EXCEPTION) events |= POLLPRI;
    fds.push_back({socket, events, 0});
  }
  // Round up, so a task due in 300 us does not spin.
  int timeoutMs = static_cast<int>((maxDelayMicroseconds + 999) / 1000);
  int ready = poll(fds.data(), fds.size(), timeoutMs);
  if (ready < 0 && errno != EINTR) ready = 0;

  // Socket handlers. A handler may change the handler set, so look each one up again.
  for (size_t i = 1; ready > 0 && i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    auto it = fState->handlers.find(fds[i].fd);
    if (it == fState->handlers.end()) continue;
    int mask = 0;
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) mask |= SOCKET_READABLE;
    if (fds[i].revents & POLLOUT) mask |= SOCKET_WRITABLE;
    if (fds[i].revents & (POLLPRI | POLLERR)) mask |= SOCKET_EXCEPTION;
    mask &= it->second.conditionSet | SOCKET_EXCEPTION;
    if (mask != 0) it->second.proc(it->second.clientData, mask);
  }

  // Event triggers.
  if (fds[0].revents & POLLIN) {
    char drain[64];
    while (read(fState->wakePipe[0], drain, sizeof drain) > 0) {
    }
  }
  uint32_t fired = fState->triggersFired.exchange(0);
  for (int i = 0; i < kMaxEventTriggers && fired != 0; ++i) {
    uint32_t bit = 1u << i;
    if ((fired & bit) == 0) continue;
    fired &= ~bit;
    if (fState->triggerProcs[i] != nullptr) {
      fState->triggerProcs[i](fState->triggerClientData[i].load());
    }
  }

  // Delayed tasks that are due; tasks scheduled by them wait for the next step.
  now = NowMicroseconds();
  std::vector<std::pair<int64_t, uint64_t>> due;
  for (auto const& [key, task] : fState->tasks) {
    if (key.first > now) break;
    due.push_back(key);
  }
  for (auto const& key : due) {
    auto it = fState->tasks.find(key);
    if (it == fState->tasks.end()) continue;  // cancelled by an earlier task
    DelayedTask task = it->second;
    fState->tasks.erase(it);
    task.proc(task.clientData);
  }
}

void BasicTaskScheduler::setBackgroundHandling(int socketNum, int conditionSet,
                                               BackgroundHandlerProc* handlerProc,
                                               void* clientData) {
  if (socketNum < 0) return;
  if (conditionSet == 0 || handlerProc == nullptr) {
    fState->handlers.erase(socketNum);
    return;
  }
  fState->handlers[socketNum] = Handler{conditionSet, handlerProc, clientData};
}

void BasicTaskScheduler::disableBackgroundHandling(int socketNum) {
  fState->handlers.erase(socketNum);
}

EventTriggerId BasicTaskScheduler::createEventTrigger(TaskFunc* eventHandlerProc) {
  for (int i = 0; i < kMaxEventTriggers; ++i) {
    uint32_t bit = 1u << i;
    if ((fState->triggersInUse & bit) == 0) {
      fState->triggersInUse |= bit;
      fState->triggerProcs[i] = eventHandlerProc;
      return bit;
    }
  }
  return 0;
}

void BasicTaskScheduler::deleteEventTrigger(EventTriggerId eventTriggerId) {
  for (int i = 0; i < kMaxEventTriggers; ++i) {
    if (eventTriggerId & (1u << i)) fState->triggerProcs[i] = nullptr;
  }
  fState->triggersInUse &= ~eventTriggerId;
  fState->triggersFired.fetch_and(~eventTriggerId);
}

void BasicTaskScheduler::triggerEvent(EventTriggerId eventTriggerId, void* clientData) {
  for (int i = 0; i < kMaxEventTriggers; ++i) {
    if (eventTriggerId & (1u << i)) fState->triggerClientData[i].store(clientData);
  }
  fState->triggersFired.fetch_or(eventTriggerId);
  char byte = 1;
  // A full pipe already wakes the loop; nothing to do when the write fails.
  [[maybe_unused]] ssize_t written = write(fState->wakePipe[1], &byte, 1);
}
