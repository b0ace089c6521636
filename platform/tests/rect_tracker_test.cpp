// The rectangle tracker: which part a point hits per style, and Track driven by mouse and key
// messages through the idle hook, the way the container drives it.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/window/cwnd.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/message_queue.h"
#include "platform/window/rect_tracker.h"

namespace {

// The same twelve points are run against two trackers over one rectangle, so the second loop shows
// how the answers change when only the style differs.
TEST(RectTrackerHitTest, HandlesInsideThenMiddleThenNothing) {
  CRectTracker inside(CRect(100, 100, 200, 180), CRectTracker::resizeInside);
  inside.m_nHandleSize = 10;
  struct Case {
    CPoint point;
    int hit;
  };
  // With a handle size of 10 the top left handle covers 100 to 109 on both axes, so (109,109)
  // still hits it and (110,110) is already the middle. Right and bottom edges are exclusive: x 199
  // can hit a handle, x 200 hits nothing.
  const Case cases[] = {
      {{100, 100}, CRectTracker::hitTopLeft},     {{109, 109}, CRectTracker::hitTopLeft},
      {{110, 110}, CRectTracker::hitMiddle},      {{195, 101}, CRectTracker::hitTopRight},
      {{199, 179}, CRectTracker::hitBottomRight}, {{101, 175}, CRectTracker::hitBottomLeft},
      {{150, 102}, CRectTracker::hitTop},         {{198, 140}, CRectTracker::hitRight},
      {{146, 178}, CRectTracker::hitBottom},      {{101, 137}, CRectTracker::hitLeft},
      {{200, 140}, CRectTracker::hitNothing},     {{99, 100}, CRectTracker::hitNothing},
  };
  for (const Case& c : cases)
    EXPECT_EQ(inside.HitTest(c.point), c.hit) << c.point.x << "," << c.point.y;
  // Without handles every point inside is the middle.
  CRectTracker none(CRect(100, 100, 200, 180), 0);
  for (const Case& c : cases) {
    // The expected answer is worked out from the half-open rectangle rather than from the table,
    // whose hit codes apply only to the tracker with handles.
    const bool in = c.point.x >= 100 && c.point.x < 200 && c.point.y >= 100 && c.point.y < 180;
    EXPECT_EQ(none.HitTest(c.point), in ? CRectTracker::hitMiddle : CRectTracker::hitNothing);
  }
  // A small rectangle has its corner handles only.
  CRectTracker small(CRect(0, 0, 25, 25), CRectTracker::resizeInside);
  small.m_nHandleSize = 10;
  // Two corner handles take 20 of the 25 units on a side, and the 5 left between them cannot hold
  // a third. The mask then has just its four lowest bits set.
  EXPECT_EQ(small.GetHandleMask(), 0x0Fu);
}

class TrackerWindow : public CWnd {};

class RectTrackerTrack : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        window_.CreateEx(0, nullptr, "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
    SetFocus(window_.m_hWnd);
  }
  void TearDown() override {
    platform::SetIdleHook(nullptr);
    window_.DestroyWindow();
  }
  // Tracks from `from` while the idle hook plays the steps, one per idle call.
  BOOL Track(CRectTracker& tracker, CPoint from, std::vector<std::function<void()>> steps) {
    // The hook captures `next` and `steps` by reference, so it must be cleared before this method
    // returns.
    size_t next = 0;
    platform::SetIdleHook([&]() {
      // Returning false reports that no input is left, which is how a gesture without a release
      // comes to an end.
      if (next >= steps.size()) return false;
      steps[next++]();
      return true;
    });
    platform::InjectMouse(window_.m_hWnd, WM_LBUTTONDOWN, from);
    const BOOL changed = tracker.Track(&window_, from);
    platform::SetIdleHook(nullptr);
    // A gesture cut short by Escape or by running out of steps never releases the button, and the
    // next call must not start with it held down.
    platform::InjectMouse(window_.m_hWnd, WM_LBUTTONUP, from);  // the button is up again
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&message);
    return changed;
  }
  std::function<void()> Mouse(UINT message, CPoint point) {
    HWND window = window_.m_hWnd;
    // Captures by value, because the step runs later from the hook, when the arguments of this
    // call are gone.
    return [=] { platform::InjectMouse(window, message, point); };
  }

  TrackerWindow window_;
};

TEST_F(RectTrackerTrack, EachHandleAndTheMiddleMoveTheirEdges) {
  struct Case {
    CPoint from;
    CPoint to;
    CRect expected;
  };
  const CRect start(100, 100, 200, 180);
  // Each expected rectangle is the start with the dragged edges shifted by `to` minus `from`. For
  // the top left case that is (-10,-5), so left goes from 100 to 90 and top from 100 to 95. In the
  // last case the right edge would land at 53, left of the fixed edge at 100, so the minimum width
  // of 16 holds it at 116.
  const Case cases[] = {
      {{102, 102}, {92, 97}, {90, 95, 200, 180}},      // top left
      {{197, 102}, {207, 92}, {100, 90, 210, 180}},    // top right
      {{197, 177}, {217, 187}, {100, 100, 220, 190}},  // bottom right
      {{102, 177}, {112, 197}, {110, 100, 200, 200}},  // bottom left
      {{150, 102}, {160, 92}, {100, 90, 200, 180}},    // top
      {{197, 140}, {187, 150}, {100, 100, 190, 180}},  // right
      {{150, 177}, {140, 187}, {100, 100, 200, 190}},  // bottom
      {{102, 140}, {92, 130}, {90, 100, 200, 180}},    // left
      {{150, 140}, {170, 150}, {120, 110, 220, 190}},  // middle
      {{197, 177}, {50, 50}, {100, 100, 116, 116}},    // no inversion: the minimum size stays
  };
  for (const Case& c : cases) {
    CRectTracker tracker(start, CRectTracker::resizeInside);
    tracker.m_nHandleSize = 10;
    tracker.m_sizeMin = CSize(16, 16);
    // The halfway move checks that steps do not add up: the result must depend on the distance
    // from the press to the last point alone.
    const BOOL changed = Track(tracker, c.from,
                               {Mouse(WM_MOUSEMOVE, {(c.from.x + c.to.x) / 2, c.from.y}),
                                Mouse(WM_MOUSEMOVE, c.to), Mouse(WM_LBUTTONUP, c.to)});
    EXPECT_TRUE(changed) << c.from.x << "," << c.from.y;
    EXPECT_TRUE(tracker.m_rect == c.expected)
        << c.from.x << "," << c.from.y << ": " << tracker.m_rect.left << "," << tracker.m_rect.top
        << "," << tracker.m_rect.right << "," << tracker.m_rect.bottom;
  }
}

TEST_F(RectTrackerTrack, EscapeOrNoMoreInputRestoresAndAPressOutsideDoesNothing) {
  const CRect start(100, 100, 200, 180);
  // One tracker serves all the calls below, so a rectangle not restored by one of them would also
  // upset the next.
  CRectTracker tracker(start, CRectTracker::resizeInside);
  tracker.m_nHandleSize = 10;
  HWND window = window_.m_hWnd;
  EXPECT_FALSE(Track(tracker, {150, 140}, {Mouse(WM_MOUSEMOVE, {180, 170}), [window] {
                                             PostMessage(window, WM_KEYDOWN, VK_ESCAPE, 0);
                                           }}));
  EXPECT_TRUE(tracker.m_rect == start);
  // There is a move but no release here, so the second idle call finds no step and Track has to
  // give up by itself.
  EXPECT_FALSE(Track(tracker, {150, 140}, {Mouse(WM_MOUSEMOVE, {180, 170})}));
  EXPECT_TRUE(tracker.m_rect == start);
  EXPECT_FALSE(Track(tracker, {20, 20}, {}));
  // A release where the press was changes nothing.
  EXPECT_FALSE(Track(tracker, {150, 140}, {Mouse(WM_LBUTTONUP, {150, 140})}));
  // None of the ways out used above may leave the mouse captured.
  EXPECT_EQ(GetCapture(), nullptr);
}

}  // namespace
