// The event loop: delayed tasks in order, cancelling, the watch variable set from another
// thread, and event triggers fired from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "rtsp/task_scheduler.h"

namespace {

TEST(Scheduler, RunsDueTasksInOrderAndSkipsCancelledOnes) {
  std::unique_ptr<BasicTaskScheduler> scheduler(BasicTaskScheduler::createNew());
  ASSERT_NE(scheduler, nullptr);
  struct Log {
    std::vector<int> order;
    std::atomic<char> done{0};
  } log;
  struct Entry {
    Log* log;
    int id;
  };
  Entry entries[] = {{&log, 1}, {&log, 2}, {&log, 3}};
  auto record = [](void* data) {
    auto* entry = static_cast<Entry*>(data);
    entry->log->order.push_back(entry->id);
    if (entry->id == 3) entry->log->done = 1;
  };
  scheduler->scheduleDelayedTask(20000, record, &entries[2]);
  TaskToken cancelled = scheduler->scheduleDelayedTask(1000, record, &entries[1]);
  scheduler->scheduleDelayedTask(0, record, &entries[0]);
  scheduler->unscheduleDelayedTask(cancelled);
  EXPECT_EQ(cancelled, nullptr);
  scheduler->doEventLoop(&log.done);
  EXPECT_EQ(log.order, (std::vector<int>{1, 3}));
}

TEST(Scheduler, ATriggerFiredFromAnotherThreadRunsOnTheLoop) {
  std::unique_ptr<BasicTaskScheduler> scheduler(BasicTaskScheduler::createNew());
  ASSERT_NE(scheduler, nullptr);
  // The handler runs on the loop's thread and ends the loop through the watch variable.
  struct Shared {
    std::atomic<char> watch{0};
    std::thread::id handlerThread;
    int token = 0;
  };
  static Shared* shared = nullptr;
  Shared state;
  shared = &state;
  EventTriggerId trigger = scheduler->createEventTrigger([](void* data) {
    shared->handlerThread = std::this_thread::get_id();
    if (data == &shared->token) shared->watch = 1;
  });
  ASSERT_NE(trigger, 0u);
  std::thread other([&] { scheduler->triggerEvent(trigger, &state.token); });
  // Nothing else happens in the loop: only the trigger ends it.
  scheduler->doEventLoop(&state.watch);
  other.join();
  EXPECT_EQ(state.handlerThread, std::this_thread::get_id());
  scheduler->deleteEventTrigger(trigger);
}

}  // namespace
