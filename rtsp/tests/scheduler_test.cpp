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
    char done = 0;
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

TEST(Scheduler, AnotherThreadStopsTheLoopAndFiresTriggers) {
  std::unique_ptr<BasicTaskScheduler> scheduler(BasicTaskScheduler::createNew());
  ASSERT_NE(scheduler, nullptr);
  static std::atomic<int> fired{0};
  static void* received = nullptr;
  fired = 0;
  EventTriggerId trigger = scheduler->createEventTrigger([](void* data) {
    received = data;
    ++fired;
  });
  ASSERT_NE(trigger, 0u);
  char volatile watch = 0;
  int token = 0;
  std::thread other([&] {
    scheduler->triggerEvent(trigger, &token);
    for (int i = 0; i < 5000 && fired == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    watch = 1;
  });
  // Nothing else happens in the loop: only the watch variable ends it.
  scheduler->doEventLoop(&watch);
  other.join();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(received, &token);
  scheduler->deleteEventTrigger(trigger);
}

}  // namespace
