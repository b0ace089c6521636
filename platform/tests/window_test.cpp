/*
 * Drives the window layer through its Win32-style calls and checks the messages, coordinates and
 * pictures that come back. Many tests use windows whose procedure appends what it receives to one
 * list shared by all threads: a test clears the list, acts, pumps its own queue and then counts
 * entries. A helper thread with a window of its own serves the cases where sender and receiver
 * differ. The message-map tests use CWnd subclasses that keep their own records. Tests that switch
 * the clock to manual switch it back at their end, because the setting outlives the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/journal.h"
#include "platform/tests/dib_header.h"
#include "platform/window/clock.h"
#include "platform/window/cwnd.h"
#include "platform/window/input.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace {

using namespace std::chrono_literals;

// Private messages of the tests. kAsk and kAnswerBack return a number computed from wparam, so a
// sender can tell a real answer from a 0; the other three steer message loops.
constexpr UINT kAsk = WM_APP + 1;
constexpr UINT kAnswerBack = WM_APP + 2;
constexpr UINT kNested = WM_APP + 3;
constexpr UINT kEndNested = WM_APP + 4;
constexpr UINT kQuitNow = WM_APP + 5;

// One received message. The thread is the one the window procedure ran on, not the sender's, which
// is what the cross-thread tests compare.
struct Event {
  HWND window;
  UINT message;
  WPARAM wparam;
  DWORD thread;
};

// Every window of the test class records what it receives.
std::mutex g_events_mutex;
std::vector<Event> g_events;

// Returns a copy taken under the lock, so a caller can walk through it while other threads go on
// recording.
std::vector<Event> Events() {
  std::lock_guard lock(g_events_mutex);
  return g_events;
}

void ClearEvents() {
  std::lock_guard lock(g_events_mutex);
  g_events.clear();
}

// Not guarded by the mutex: the test sets it before the other thread starts and clears it only
// after that thread has answered.
HWND g_answer_window = nullptr;  // where kAsk sends kAnswerBack

// Records first and answers second. The lock must be released before the switch, because the
// handlers may sleep, send or run a nested loop, and the messages handled meanwhile need the same
// mutex.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  {
    std::lock_guard lock(g_events_mutex);
    g_events.push_back({window, message, wparam, GetCurrentThreadId()});
  }
  switch (message) {
    case kAsk:
      if (wparam == 99) std::this_thread::sleep_for(50ms);
      if (g_answer_window != nullptr && wparam == 7) {
        // With 7 the other window returns 5 * 10 = 50 and this handler adds 1; the 51 shows that
        // the inner answer came back through here.
        return SendMessage(g_answer_window, kAnswerBack, 5, 0) + 1;
      }
      return static_cast<LRESULT>(wparam * 2);
    case kAnswerBack:
      return static_cast<LRESULT>(wparam * 10);
    case kNested: {
      // A modal loop: runs until kEndNested, passing WM_QUIT on to the outer loop.
      MSG message_in{};
      while (GetMessage(&message_in, nullptr, 0, 0)) {
        if (message_in.message == kEndNested) return 1;
        DispatchMessage(&message_in);
      }
      // GetMessage has already taken WM_QUIT off the queue, so it is posted again with the same
      // code; otherwise the outer loop would wait on without ever seeing it.
      PostQuitMessage(static_cast<int>(message_in.wParam));
      return 2;
    }
    case kQuitNow:
      PostQuitMessage(3);
      return 0;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

// The initializer of the static runs once, however often and from whichever thread this is called;
// registering the same class name twice would fail. A failed ASSERT_TRUE leaves this function
// only, not the calling test.
void RegisterTestClass() {
  static bool done = [] {
    WNDCLASS window_class{};
    window_class.lpfnWndProc = RecordingProc;
    window_class.lpszClassName = "RecordingWindow";
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    return RegisterClass(&window_class) != 0;
  }();
  ASSERT_TRUE(done);
}

// The rectangle holds edges while CreateWindowEx takes a position and a size: {10, 20, 60, 50}
// becomes a window of 50 by 30 at (10, 20). The window belongs to the calling thread.
HWND MakeWindow(HWND parent = nullptr, DWORD style = WS_VISIBLE, RECT rect = {0, 0, 100, 80}) {
  RegisterTestClass();
  return CreateWindowEx(0, "RecordingWindow", "test", style, rect.left, rect.top,
                        rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr,
                        nullptr);
}

// Handles what is waiting for the calling thread and returns once nothing is left, without
// blocking. Windows of other threads are not served.
void Pump() {
  MSG message{};
  while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessage(&message);
  }
}

// Works on a snapshot of the list. A null window counts the message for all recorded windows
// together.
int Count(UINT message, HWND window = nullptr) {
  int count = 0;
  for (const Event& event : Events()) {
    if (event.message == message && (window == nullptr || event.window == window)) ++count;
  }
  return count;
}

// A user-interface thread that owns one window and pumps only when told to.
class UiThread {
 public:
  // The window is created on the new thread, since a window belongs to its creator, and the
  // constructor waits up to 5 s for the handle. The thread then idles until StartPumping, which
  // lets a test look at messages that are still unhandled.
  UiThread() {
    thread_ = std::jthread([this](std::stop_token stop) {
      HWND window = MakeWindow();
      {
        std::lock_guard lock(mutex_);
        window_ = window;
        thread_id_ = GetCurrentThreadId();
      }
      ready_.notify_all();
      std::unique_lock lock(mutex_);
      // Bounded: a test that deadlocks ends here instead of hanging CI.
      changed_.wait_for(lock, 5s, [&] { return pumping_ || stop.stop_requested(); });
      lock.unlock();
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
        Pump();
        // A stop request puts no message into the queue, so the short bound is what lets the loop
        // notice it.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      }
      // Destroyed here because only the thread that owns a window can destroy it.
      DestroyWindow(window);
    });
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, 5s, [&] { return window_ != nullptr; });
  }
  // The thread's first wait does not watch the stop token, so a thread never told to pump needs
  // the notification too, or it would sleep out its 5 s. Since pumping_ changes under the mutex,
  // that wake-up cannot be missed. The join follows in the jthread's destructor.
  ~UiThread() {
    thread_.request_stop();
    StartPumping();
  }
  void StartPumping() {
    {
      std::lock_guard lock(mutex_);
      pumping_ = true;
    }
    changed_.notify_all();
  }
  HWND window() const { return window_; }
  DWORD thread_id() const { return thread_id_; }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable changed_;
  bool pumping_ = false;
  HWND window_ = nullptr;
  DWORD thread_id_ = 0;
  // Declared last so that it is destroyed, and thereby joined, first, while the mutex and the
  // condition variables the thread uses still exist.
  std::jthread thread_;
};

TEST(WindowMessages, SendNotifyToAnotherThreadReturnsBeforeItIsHandled) {
  ClearEvents();
  UiThread ui;
  ASSERT_NE(ui.window(), nullptr);
  // The other thread is not pumping: a send that waited would block here until its 5 s bound.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(SendNotifyMessage(ui.window(), kAsk, 1, 0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(Count(kAsk, ui.window()), 0);
  // Until here the message had to stay unhandled. A notify tells the sender nothing about its
  // completion, so the loop below polls the list.
  ui.StartPumping();
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (Count(kAsk, ui.window()) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(Count(kAsk, ui.window()), 1);
  for (const Event& event : Events()) {
    if (event.message == kAsk) {
      EXPECT_EQ(event.thread, ui.thread_id());
    }
  }
}

TEST(WindowMessages, SendToAnotherThreadWaitsForItsAnswer) {
  ClearEvents();
  UiThread ui;
  ui.StartPumping();
  // The handler sleeps before answering; the answer proves the wait.
  EXPECT_EQ(SendMessage(ui.window(), kAsk, 99, 0), 198);
  EXPECT_EQ(SendMessage(ui.window(), kAsk, 21, 0), 42);
  for (const Event& event : Events()) {
    if (event.message == kAsk) {
      EXPECT_EQ(event.thread, ui.thread_id());
    }
  }
}

TEST(WindowMessages, SendsBetweenTwoThreadsDoNotDeadlock) {
  ClearEvents();
  HWND mine = MakeWindow();
  g_answer_window = mine;
  UiThread ui;
  ui.StartPumping();
  // The other thread's handler sends back to this thread's window while this thread waits.
  EXPECT_EQ(SendMessage(ui.window(), kAsk, 7, 0), 51);
  g_answer_window = nullptr;
  // The message sent back must have run on this thread, although it was in the middle of its own
  // SendMessage at the time.
  for (const Event& event : Events()) {
    if (event.message == kAnswerBack) {
      EXPECT_EQ(event.thread, GetCurrentThreadId());
    }
  }
  DestroyWindow(mine);
}

// The thread ends without destroying its window, so the handle is still valid but nobody is left
// to serve it. The send has to give up with 0 instead of waiting; a handled kAsk would have
// returned 4 * 2 = 8.
TEST(WindowMessages, SendToAnEndedThreadReturnsZero) {
  HWND orphan = nullptr;
  std::thread([&] { orphan = MakeWindow(); }).join();
  ASSERT_TRUE(IsWindow(orphan));
  EXPECT_EQ(SendMessage(orphan, kAsk, 4, 0), 0);
  EXPECT_FALSE(PostMessage(orphan, kAsk, 4, 0));
}

// A bounded wait for messages ends at its time when none comes, and as soon as another thread
// sends one (handled inside the wait) or posts one: a caller waiting for what a message does
// sees it at once.
TEST(WindowMessages, MessageWaitsEndAtTheirTimeOrWhenAMessageComes) {
  ClearEvents();
  HWND mine = MakeWindow();
  // Empties the queue of whatever creating the window left there, which could end the timed wait
  // early.
  Pump();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 30, QS_ALLINPUT),
            static_cast<DWORD>(WAIT_TIMEOUT));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 30ms);
  EXPECT_LT(waited, 500ms);

  struct Case {
    const char* how;
    BOOL (*deliver)(HWND, UINT, WPARAM, LPARAM);
  };
  const Case kCases[] = {{"sent", &SendNotifyMessage}, {"posted", &PostMessage}};
  for (const Case& c : kCases) {
    ClearEvents();
    std::jthread other([&] {
      std::this_thread::sleep_for(50ms);
      c.deliver(mine, kAsk, 3, 0);
    });
    start = std::chrono::steady_clock::now();
    // The message comes after about 50 ms. A wait that missed it would run its full 10 s and fail
    // both this check and the next.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_ALLINPUT),
              static_cast<DWORD>(WAIT_OBJECT_0))
        << c.how;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.how;
    other.join();
    // The posted message is still queued after the wait and needs a pump to reach the window,
    // while the sent one must not arrive a second time. Either way the count is 1.
    Pump();
    EXPECT_EQ(Count(kAsk, mine), 1) << c.how;
  }
  DestroyWindow(mine);
}

TEST(WindowMessages, TimersFireFromTheManualClock) {
  platform::SetManualClock(true);
  ClearEvents();
  HWND window = MakeWindow();
  ASSERT_EQ(SetTimer(window, 7, 1000, nullptr), 7u);
  const DWORD start = GetTickCount();
  struct Step {
    DWORD advance;
    int timers_after;
  };
  // A timer fires once per due interval; ticks missed while nobody pumped fold into one.
  constexpr Step kSteps[] = {{0, 0}, {999, 0}, {1, 1}, {500, 1}, {500, 2}, {3000, 3}, {0, 3}};
  // Counted from the start, the steps reach 0, 999, 1000, 1500, 2000, 5000 and 5000 ms. The ticks
  // due at 1000 and 2000 come singly; the jump to 5000 passes three due times but adds only one
  // message.
  for (const Step& step : kSteps) {
    platform::AdvanceClock(step.advance);
    Pump();
    EXPECT_EQ(Count(WM_TIMER, window), step.timers_after) << "after +" << step.advance;
  }
  // The advances add up to 999 + 1 + 500 + 500 + 3000 = 5000, so the tick count follows the manual
  // clock alone and not the real time the test took.
  EXPECT_EQ(GetTickCount() - start, 5000u);
  EXPECT_TRUE(KillTimer(window, 7));
  // Five more intervals pass after KillTimer, and the count has to stay at 3.
  platform::AdvanceClock(5000);
  Pump();
  EXPECT_EQ(Count(WM_TIMER, window), 3);
  for (const Event& event : Events()) {
    if (event.message == WM_TIMER) {
      EXPECT_EQ(event.wparam, 7u);
    }
  }
  DestroyWindow(window);
  platform::SetManualClock(false);
}

TEST(WindowMessages, AdvancingTheClockFiresTimersOnTheirOwnThreads) {
  platform::SetManualClock(true);
  ClearEvents();
  UiThread ui;
  // Set from this thread, the timer belongs to the window's thread.
  ASSERT_EQ(SetTimer(ui.window(), 3, 200, nullptr), 3u);
  ui.StartPumping();
  // Exactly one interval passes, so one WM_TIMER is due. The clock moves here, but the other
  // thread picks the tick up in its own loop, hence the polling in real time.
  platform::AdvanceClock(200);
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (Count(WM_TIMER, ui.window()) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(Count(WM_TIMER, ui.window()), 1);
  for (const Event& event : Events()) {
    if (event.message == WM_TIMER) {
      EXPECT_EQ(event.thread, ui.thread_id());
    }
  }
  platform::SetManualClock(false);
}

TEST(WindowMessages, ManualClockReleasesSleepers) {
  platform::SetManualClock(true);
  std::atomic<bool> woke{false};
  std::jthread sleeper([&] {
    Sleep(60000);
    woke = true;
  });
  // Gives the thread real time to enter Sleep before the clock jumps; its minute then passes at
  // once and the join returns.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(woke);
  platform::AdvanceClock(60000);
  sleeper.join();
  EXPECT_TRUE(woke);
  platform::SetManualClock(false);
}

TEST(WindowMessages, NestedLoopsReturnToTheOuterLoop) {
  ClearEvents();
  HWND window = MakeWindow();
  PostMessage(window, kNested, 0, 0);
  PostMessage(window, kAsk, 1, 0);  // handled inside the nested loop
  PostMessage(window, kEndNested, 0, 0);
  PostMessage(window, kNested, 0, 0);  // a second modal loop that sees WM_QUIT
  PostMessage(window, kQuitNow, 0, 0);
  MSG message{};
  int outer_messages = 0;
  // The first kNested runs an inner loop that takes kAsk and ends at kEndNested. The second takes
  // kQuitNow, whose quit code 3 ends the inner loop; the handler posts it again, and this loop
  // stops on it.
  while (GetMessage(&message, nullptr, 0, 0)) {
    DispatchMessage(&message);
    ++outer_messages;
  }
  // WM_QUIT reached the outer loop through the nested one, with its code.
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 3u);
  EXPECT_EQ(Count(kAsk, window), 1);
  EXPECT_EQ(outer_messages, 2);  // the two kNested; the rest ran inside them
  DestroyWindow(window);
}

TEST(WindowTree, DestructionReachesOwnedChildrenAndParentsInTheSystemOrder) {
  ClearEvents();
  HWND parent = MakeWindow();
  HWND first = MakeWindow(parent, WS_CHILD | WS_VISIBLE);
  HWND second = MakeWindow(parent, WS_CHILD | WS_VISIBLE);
  HWND grandchild = MakeWindow(first, WS_CHILD | WS_VISIBLE);
  HWND owned = MakeWindow(first, WS_POPUP);  // owned by parent's top-level window
  ASSERT_EQ(GetWindow(owned, GW_OWNER), parent);
  ClearEvents();
  ASSERT_TRUE(DestroyWindow(parent));
  // Keeps just the two destruction messages, as others may come in between. Both walks go depth
  // first: on the way down parent, second, first, grandchild, and on the way up second,
  // grandchild, first, parent.
  std::vector<std::pair<HWND, UINT>> order;
  for (const Event& event : Events()) {
    if (event.message == WM_DESTROY || event.message == WM_NCDESTROY) {
      order.emplace_back(event.window, event.message);
    }
  }
  // Owned windows go first; then WM_DESTROY parents before children; then WM_NCDESTROY
  // children before parents. Children are visited topmost (newest) first.
  const std::vector<std::pair<HWND, UINT>> expected = {
      {owned, WM_DESTROY},    {owned, WM_NCDESTROY},      {parent, WM_DESTROY},
      {second, WM_DESTROY},   {first, WM_DESTROY},        {grandchild, WM_DESTROY},
      {second, WM_NCDESTROY}, {grandchild, WM_NCDESTROY}, {first, WM_NCDESTROY},
      {parent, WM_NCDESTROY}};
  EXPECT_EQ(order, expected);
  for (HWND window : {parent, first, second, grandchild, owned}) EXPECT_FALSE(IsWindow(window));
}

TEST(WindowPainting, InvalidationGivesOneEraseAndPaintOfTheUnion) {
  HWND window = MakeWindow(nullptr, WS_VISIBLE, {0, 0, 50, 40});
  Pump();
  ClearEvents();
  const RECT a{5, 5, 10, 10};
  const RECT b{20, 15, 30, 20};
  InvalidateRect(window, &a, TRUE);
  // FALSE asks for no erasing of its own, but it must not cancel the erase that the first call
  // asked for; hence the one WM_ERASEBKGND below.
  InvalidateRect(window, &b, FALSE);
  RECT update{};
  ASSERT_TRUE(GetUpdateRect(window, &update, FALSE));
  // The union is the bounding rectangle: left and top come from a, right and bottom from b, and
  // the gap between the two is included.
  const RECT expected{5, 5, 30, 20};
  EXPECT_TRUE(EqualRect(&update, &expected));
  Pump();
  EXPECT_EQ(Count(WM_PAINT, window), 1);
  EXPECT_EQ(Count(WM_ERASEBKGND, window), 1);
  // RecordingProc leaves WM_PAINT to DefWindowProc, which validates the window, so no update area
  // may remain.
  EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
  // A hidden window keeps its update area but gets no WM_PAINT until shown.
  ShowWindow(window, SW_HIDE);
  InvalidateRect(window, nullptr, TRUE);
  Pump();
  EXPECT_EQ(Count(WM_PAINT, window), 1);
  ShowWindow(window, SW_SHOW);
  Pump();
  EXPECT_EQ(Count(WM_PAINT, window), 2);
  DestroyWindow(window);
}

TEST(WindowGeometry, MovesAndCoordinatesFollowTheTree) {
  ClearEvents();
  HWND parent = MakeWindow(nullptr, WS_VISIBLE, {100, 50, 300, 250});
  HWND child = MakeWindow(parent, WS_CHILD | WS_VISIBLE, {10, 20, 60, 50});
  POINT point{1, 2};
  // The offsets add up along the tree: 100 + 10 + 1 = 111 across and 50 + 20 + 2 = 72 down.
  ClientToScreen(child, &point);
  EXPECT_EQ(point.x, 111);
  EXPECT_EQ(point.y, 72);
  ClearEvents();
  // The new position is relative to the parent, while GetWindowRect answers in screen coordinates:
  // 100 + 30 = 130 and 50 + 40 = 90, then 70 by 10 further for the opposite corner.
  ASSERT_TRUE(MoveWindow(child, 30, 40, 70, 10, TRUE));
  EXPECT_EQ(Count(WM_MOVE, child), 1);
  EXPECT_EQ(Count(WM_SIZE, child), 1);
  RECT rect{};
  GetWindowRect(child, &rect);
  const RECT expected{130, 90, 200, 100};
  EXPECT_TRUE(EqualRect(&rect, &expected));
  GetClientRect(child, &rect);
  const RECT client{0, 0, 70, 10};
  EXPECT_TRUE(EqualRect(&rect, &client));
  // Same place again: no messages.
  MoveWindow(child, 30, 40, 70, 10, TRUE);
  EXPECT_EQ(Count(WM_MOVE, child), 1);
  // The child has WS_VISIBLE itself, but its parent was created without it, and a window counts as
  // visible only if its ancestors are too.
  EXPECT_FALSE(IsWindowVisible(MakeWindow(MakeWindow(nullptr, 0), WS_CHILD | WS_VISIBLE)));
  DestroyWindow(parent);
}

TEST(WindowInput, MouseGoesToTheChildUnderThePointOrToTheCapture) {
  HWND parent = MakeWindow(nullptr, WS_VISIBLE, {0, 0, 200, 100});
  HWND child = MakeWindow(parent, WS_CHILD | WS_VISIBLE, {50, 10, 100, 60});
  HWND disabled = MakeWindow(parent, WS_CHILD | WS_VISIBLE | WS_DISABLED, {120, 10, 150, 60});
  ClearEvents();
  struct Case {
    POINT point;
    HWND expected;
    LPARAM client;
  };
  const Case cases[] = {{{60, 20}, child, MAKELONG(10, 10)},
                        {{10, 20}, parent, MAKELONG(10, 20)},
                        {{130, 20}, parent, MAKELONG(130, 20)}};  // disabled: the parent
  // The child spans 50 to 99 across and 10 to 59 down, so (60, 20) hits it and (10, 20) misses
  // both children. (130, 20) falls on the disabled one, which takes no mouse input.
  for (const Case& c : cases) {
    ClearEvents();
    ASSERT_TRUE(platform::InjectMouse(parent, WM_LBUTTONDOWN, c.point));
    Pump();
    platform::InjectMouse(parent, WM_LBUTTONUP, c.point);
    Pump();
    // WM_SETCURSOR to the receiver (its DefWindowProc asks the parent), then the click.
    std::vector<Event> mouse;
    for (const Event& event : Events()) {
      if (event.message == WM_LBUTTONDOWN || event.message == WM_SETCURSOR) mouse.push_back(event);
    }
    // A click on the child gives more than two entries, as its parent is asked about the cursor as
    // well. Hence the lower bound, and a search for the click instead of a fixed index.
    ASSERT_GE(mouse.size(), 2u);
    EXPECT_EQ(mouse.front().message, WM_SETCURSOR);
    EXPECT_EQ(mouse.front().window, c.expected);
    auto click = std::find_if(mouse.begin(), mouse.end(),
                              [](const Event& event) { return event.message == WM_LBUTTONDOWN; });
    ASSERT_NE(click, mouse.end());
    EXPECT_EQ(click->window, c.expected);
  }
  (void)disabled;
  SetCapture(child);
  ClearEvents();
  // The point lies outside the child, yet the capture sends the move there, and while it lasts
  // nobody is asked for a cursor.
  platform::InjectMouse(parent, WM_MOUSEMOVE, {5, 5});
  Pump();
  EXPECT_EQ(Count(WM_MOUSEMOVE, child), 1);
  EXPECT_EQ(Count(WM_SETCURSOR), 0);
  ReleaseCapture();
  EXPECT_EQ(Count(WM_CAPTURECHANGED, child), 1);
  // Leaving a tracked window posts WM_MOUSELEAVE once.
  platform::InjectMouse(parent, WM_MOUSEMOVE, {60, 20});
  // The pointer has to be over the child before tracking starts; tracking a window it is not over
  // would report the leave at once.
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, child, HOVER_DEFAULT};
  ASSERT_TRUE(TrackMouseEvent(&track));
  // The first move stays inside the child, the second leaves it and the third is already outside.
  // Tracking ends with the first leave, so the third adds no message.
  platform::InjectMouse(parent, WM_MOUSEMOVE, {70, 20});
  platform::InjectMouse(parent, WM_MOUSEMOVE, {10, 20});
  platform::InjectMouse(parent, WM_MOUSEMOVE, {5, 20});
  Pump();
  EXPECT_EQ(Count(WM_MOUSELEAVE, child), 1);
  DestroyWindow(parent);
}

// An MFC-style hierarchy: the derived map wins over the base map, unhandled messages reach
// DefWindowProc, and a child's reflected click can let its parent see the click too.
class BaseWnd : public CWnd {
 public:
  std::vector<std::string> calls;

 protected:
  int OnCreate(LPCREATESTRUCT create) {
    calls.push_back("base create");
    return CWnd::OnCreate(create);
  }
  // DerivedWnd has its own WM_SIZE entry, so this text in its calls would show that the base map
  // was asked first.
  void OnSize(UINT, int width, int height) {
    calls.push_back("base size " + std::to_string(width) + "x" + std::to_string(height));
  }
  LRESULT OnAsk(WPARAM wparam, LPARAM) { return static_cast<LRESULT>(wparam) + 1; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BaseWnd, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_MESSAGE(kAsk, &BaseWnd::OnAsk)
END_MESSAGE_MAP()

class DerivedWnd : public BaseWnd {
 public:
  int clicks = 0;

 protected:
  void OnSize(UINT, int width, int) { calls.push_back("derived size " + std::to_string(width)); }
  void OnChildClicked() { ++clicks; }
  DECLARE_MESSAGE_MAP()
};

// WM_SIZE is found here, which ends the search; WM_CREATE and kAsk have no entry and are looked up
// in the map of BaseWnd, the second argument. The id 2033 must match the one the test gives the
// child.
BEGIN_MESSAGE_MAP(DerivedWnd, BaseWnd)
ON_WM_SIZE()
ON_BN_CLICKED(2033, &DerivedWnd::OnChildClicked)
END_MESSAGE_MAP()

class ReflectingChild : public CWnd {
 public:
  int reflected = 0;
  // The handler's return value: TRUE ends the click at the child, FALSE lets the parent's map
  // handle it as well.
  BOOL consume = FALSE;

 protected:
  BOOL OnReflectedClick() {
    ++reflected;
    return consume;
  }
  DECLARE_MESSAGE_MAP()
};

// The EX form takes a handler that returns BOOL and so can decide per click; the plain reflecting
// macro would keep each click from the parent.
BEGIN_MESSAGE_MAP(ReflectingChild, CWnd)
ON_CONTROL_REFLECT_EX(BN_CLICKED, &ReflectingChild::OnReflectedClick)
END_MESSAGE_MAP()

TEST(MessageMap, DerivedEntriesWinAndTheRestFallsThrough) {
  DerivedWnd window;
  ASSERT_TRUE(window.CreateEx(0, nullptr, "caption", WS_VISIBLE, 0, 0, 64, 48, nullptr, nullptr));
  const std::vector<std::string> expected = {"base create", "derived size 64"};
  EXPECT_EQ(window.calls, expected);
  EXPECT_EQ(CWnd::FromHandle(window.m_hWnd), &window);
  EXPECT_EQ(window.SendMessage(kAsk, 41), 42);
  std::string text;
  window.GetWindowText(text);  // WM_GETTEXT has no entry: DefWindowProc answers
  EXPECT_EQ(text, "caption");
  // The text goes in as UTF-16 and is read back as a narrow string, so letters outside ASCII must
  // survive the conversion.
  window.SetWindowText(u"Größe");
  window.GetWindowText(text);
  EXPECT_EQ(text, "Größe");

  ReflectingChild child;
  ASSERT_TRUE(child.Create(nullptr, "", WS_VISIBLE, CRect(0, 0, 10, 10), &window, 2033));
  const WPARAM click = MAKELONG(2033, BN_CLICKED);
  // The command goes to the parent, with the control id in the low word of wparam and the
  // notification code in the high word. The window in lparam tells which child gets the reflection
  // first.
  window.SendMessage(WM_COMMAND, click, reinterpret_cast<LPARAM>(child.m_hWnd));
  EXPECT_EQ(child.reflected, 1);
  EXPECT_EQ(window.clicks, 1);  // FALSE from the reflection: the parent sees it too
  child.consume = TRUE;
  window.SendMessage(WM_COMMAND, click, reinterpret_cast<LPARAM>(child.m_hWnd));
  EXPECT_EQ(child.reflected, 2);
  EXPECT_EQ(window.clicks, 1);
  // Saved because destroying the window clears m_hWnd, in this object and in the child's, which
  // goes with its parent.
  HWND handle = window.m_hWnd;
  window.DestroyWindow();
  EXPECT_EQ(window.m_hWnd, nullptr);
  EXPECT_EQ(child.m_hWnd, nullptr);
  EXPECT_FALSE(IsWindow(handle));
}

// A window object that ends itself from inside one of its own handlers and frees itself
// after its window's last message.
class SelfDeleting : public CWnd {
 public:
  explicit SelfDeleting(bool* deleted) : deleted_(deleted) {}

 protected:
  // The flag lives in the test, so it can be read after the object is gone. It is set before the
  // delete, since no member may be touched afterwards.
  void PostNcDestroy() override {
    *deleted_ = true;
    delete this;
  }
  // The object may already be deleted when DestroyWindow returns, so nothing after that call may
  // use a member; the constant needs none.
  LRESULT OnAsk(WPARAM, LPARAM) {
    DestroyWindow();
    return 9;
  }
  DECLARE_MESSAGE_MAP()

 private:
  bool* deleted_;
};

BEGIN_MESSAGE_MAP(SelfDeleting, CWnd)
ON_MESSAGE(kAsk, &SelfDeleting::OnAsk)
END_MESSAGE_MAP()

TEST(MessageMap, AnObjectMayEndItsWindowAndItselfFromAHandler) {
  bool deleted = false;
  auto* object = new SelfDeleting(&deleted);
  ASSERT_TRUE(object->CreateEx(0, nullptr, "", 0, 0, 0, 10, 10, nullptr, nullptr));
  HWND window = object->m_hWnd;
  // The 9 must still reach the sender although the object that answered is gone, so the
  // dispatching code cannot touch the object after the handler. The handle was copied earlier for
  // the same reason.
  EXPECT_EQ(SendMessage(window, kAsk, 0, 0), 9);
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(CWnd::FromHandlePermanent(window), nullptr);
}

TEST(WindowComposition, VisibleChildrenAreDrawnOverTheirParent) {
  HWND parent = MakeWindow(nullptr, WS_VISIBLE, {0, 0, 8, 6});
  HWND child = MakeWindow(parent, WS_CHILD | WS_VISIBLE, {2, 1, 5, 3});
  // Covers the whole parent but lacks WS_VISIBLE, so none of its green may show.
  HWND hidden = MakeWindow(parent, WS_CHILD, {0, 0, 8, 6});
  // Reaches far beyond the parent's 8 by 6 area; only the 2 by 2 corner from (6, 4) can appear.
  HWND clipped = MakeWindow(parent, WS_CHILD | WS_VISIBLE, {6, 4, 20, 20});
  const struct {
    HWND window;
    COLORREF color;
  } fills[] = {{parent, RGB(255, 0, 0)},
               {child, RGB(0, 0, 255)},
               {hidden, RGB(0, 255, 0)},
               {clipped, RGB(255, 255, 255)}};
  for (const auto& fill : fills) {
    HBRUSH brush = CreateSolidBrush(fill.color);
    RECT all{0, 0, 100, 100};
    // The rectangle is larger than each of the windows, so the fill relies on the DC to clip it.
    // The parent is filled first, because its drawing would cover what its children drew before.
    FillRect(GetDC(fill.window), &all, brush);
    DeleteObject(brush);
  }
  // Starts with the wrong size, 100 instead of 8 * 6 = 48, and with a filler that would read as
  // '?' below, so a pixel that ComposeWindow left unset is noticed.
  std::vector<uint32_t> pixels(100, 0xDEADBEEF);
  int width = 0;
  int height = 0;
  ASSERT_TRUE(platform::ComposeWindow(parent, &pixels, &width, &height));
  ASSERT_EQ(width, 8);
  ASSERT_EQ(height, 6);
  // clang-format off
  const char* expected[] = {
      "RRRRRRRR",
      "RRBBBRRR",
      "RRBBBRRR",
      "RRRRRRRR",
      "RRRRRRWW",
      "RRRRRRWW",
  };
  // clang-format on
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Composed pixels hold red in the high byte, 0xRRGGBB, while a COLORREF made by RGB holds it
      // in the low one; red is therefore 0xFF0000 here.
      const uint32_t pixel = pixels[static_cast<size_t>(y) * width + x];
      const char seen = pixel == 0xFF0000   ? 'R'
                        : pixel == 0x0000FF ? 'B'
                        : pixel == 0xFFFFFF ? 'W'
                                            : '?';
      EXPECT_EQ(seen, expected[y][x]) << "at " << x << "," << y;
    }
  }
  DestroyWindow(parent);
}

TEST(WindowComposition, AParentPaintsOverItsDescendantsUntilTheyDrawAgain) {
  // Windows that paint nothing, like a control whose picture comes from a thread's held DC.
  static const bool bare = [] {
    WNDCLASS window_class{};
    window_class.lpfnWndProc = DefWindowProc;
    window_class.lpszClassName = "BareWindow";
    return RegisterClass(&window_class) != 0;
  }();
  ASSERT_TRUE(bare);
  const auto make_bare = [](HWND parent, RECT rect) {
    return CreateWindowEx(0, "BareWindow", "", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                          rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr,
                          nullptr);
  };
  HWND parent = MakeWindow(nullptr, WS_VISIBLE, {0, 0, 40, 30});  // white, no WS_CLIPCHILDREN
  HWND control = make_bare(parent, {0, 0, 40, 30});
  HWND view = make_bare(control, {10, 10, 30, 20});
  HDC held = GetDC(view);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT all{0, 0, 20, 10};
  // Composes the tree anew on each call and returns the pixel at parent coordinates, so (15, 15)
  // lies in the view and (5, 5) in the control around it.
  const auto at = [parent](int x, int y) {
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    EXPECT_TRUE(platform::ComposeWindow(parent, &pixels, &width, &height));
    return pixels[static_cast<size_t>(y) * width + x];
  };
  // Nothing has been pumped yet, so the parent's first paint is still pending and comes after this
  // drawing.
  FillRect(held, &all, blue);
  Pump();  // the parent's painting covers the picture drawn before it
  EXPECT_EQ(at(15, 15), 0xFFFFFFu);
  FillRect(held, &all, blue);  // the view draws again: it shows, its parent still does not
  EXPECT_EQ(at(15, 15), 0x0000FFu);
  // The control never draws, so the parent's white must go on showing where only the control lies
  // above it.
  EXPECT_EQ(at(5, 5), 0xFFFFFFu);
  DeleteObject(blue);
  ReleaseDC(view, held);
  DestroyWindow(parent);
}

// Each blit, stretch and DIB upload into a window is one picture of it and of its ancestors,
// counted whichever thread draws and however many there are: more than the drawing journal,
// switched on meanwhile, keeps.
TEST(WindowPictures, EveryBlitFromAnyThreadCountsForItsWindowAndItsAncestors) {
  HWND top = MakeWindow(nullptr, WS_VISIBLE, {0, 0, 40, 30});
  HWND child = MakeWindow(top, WS_CHILD | WS_VISIBLE, {0, 0, 20, 20});
  HWND grandchild = MakeWindow(child, WS_CHILD | WS_VISIBLE, {0, 0, 10, 10});
  HWND other = MakeWindow(nullptr, WS_VISIBLE, {0, 0, 40, 30});
  Pump();  // the first paints come before the count
  const HWND windows[] = {top, child, grandchild, other};
  std::vector<int64_t> before;
  // Creating and painting the windows may have counted already, so the checks below compare
  // differences.
  for (HWND window : windows) before.push_back(platform::WindowPictureCount(window));

  // Each round gives one picture each way a picture reaches a window.
  constexpr int kPicturesPerRound = 4;
  // Half the capacity in rounds of four pictures is twice the capacity per window. With a capacity
  // of 1000 that would be 500 rounds, 2000 pictures per window and 8000 in all.
  constexpr int kRounds = static_cast<int>(platform::kDrawingJournalCapacity) / 2;
  constexpr int64_t kEach = int64_t{kRounds} * kPicturesPerRound;
  platform::ClearDrawingJournal();
  platform::SetDrawingJournal(true);
  std::vector<std::thread> painters;
  for (HWND window : windows) {
    painters.emplace_back([window] {
      const uint32_t pixels[4] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00FFFFFF};
      const BITMAPINFO info = RgbDibInfo(2, 2, 32);
      HDC memory = CreateCompatibleDC(nullptr);
      HBITMAP bitmap = CreateCompatibleBitmap(memory, 2, 2);
      HGDIOBJ old = SelectObject(memory, bitmap);
      HDC dc = GetDC(window);
      for (int round = 0; round < kRounds; ++round) {
        EXPECT_TRUE(BitBlt(dc, 0, 0, 2, 2, memory, 0, 0, SRCCOPY));
        EXPECT_TRUE(StretchBlt(dc, 0, 0, 4, 4, memory, 0, 0, 2, 2, SRCCOPY));
        EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 2, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY),
                  4);
        EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, pixels, &info, DIB_RGB_COLORS), 2);
      }
      ReleaseDC(window, dc);
      // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
      SelectObject(memory, old);
      DeleteObject(bitmap);
      DeleteDC(memory);
    });
  }
  for (std::thread& painter : painters) painter.join();
  platform::SetDrawingJournal(false);
  // The journal stops at its capacity although far more was drawn; the picture counts below must
  // not be limited by it.
  EXPECT_EQ(platform::DrawingJournal().size(), platform::kDrawingJournalCapacity);
  platform::ClearDrawingJournal();

  // The top window counts its own pictures and those of child and grandchild, three shares; the
  // child counts two. The other window stands outside the tree and keeps to its own.
  EXPECT_EQ(platform::WindowPictureCount(top) - before[0], 3 * kEach);
  EXPECT_EQ(platform::WindowPictureCount(child) - before[1], 2 * kEach);
  EXPECT_EQ(platform::WindowPictureCount(grandchild) - before[2], kEach);
  EXPECT_EQ(platform::WindowPictureCount(other) - before[3], kEach);
  // A destroyed child's pictures leave its ancestors' counts with it.
  const int64_t own = platform::WindowPictureCount(top) - platform::WindowPictureCount(child);
  // The grandchild is destroyed with the child, and its pictures were part of the child's count,
  // so the top window falls back to its own share.
  DestroyWindow(child);
  EXPECT_EQ(platform::WindowPictureCount(top), own);
  EXPECT_EQ(platform::WindowPictureCount(child), 0);
  EXPECT_EQ(platform::WindowPictureCount(nullptr), 0);
  DestroyWindow(top);
  DestroyWindow(other);
}

}  // namespace
