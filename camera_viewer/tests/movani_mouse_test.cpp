// The control's mouse in process: the wheel zoom's steps and rectangles, its blocking
// conditions, the middle-button pan, and the left click that ends the zoom.

#include <gtest/gtest.h>

#include <string>

#include "camera_viewer/movani_ctrl.h"
#include "camera_viewer/tests/control_page.h"
#include "camera_viewer/tests/movani_test_support.h"
#include "platform/tests/registry_sandbox.h"
#include "platform/window/input.h"

namespace {

using lumivo_test::MenuPage;
using lumivo_test::Pump;

// A control whose picture has the given size (the back buffer as the presenter leaves it).
void GivePicture(MenuPage& page, int width, int height) {
  VideoView& view = page.control().view();
  std::lock_guard<std::mutex> hold(view.lock);
  view.backBufferWidth = width;
  view.backBufferHeight = height;
  view.sizeAnnounced = 1;
}

void Wheel(MenuPage& page, POINT point, int notches, WPARAM keys = 0) {
  platform::InjectMouse(page.page(), WM_MOUSEMOVE, point, keys);
  Pump();
  for (int i = 0; i < std::abs(notches); ++i) {
    platform::InjectMouse(page.page(), WM_MOUSEWHEEL, point, keys,
                          static_cast<SHORT>(notches > 0 ? WHEEL_DELTA : -WHEEL_DELTA));
    Pump();
  }
}

CRect ZoomRect(MenuPage& page) { return page.control().view().overlay.zoomTracker.LoadRect(); }

std::string Text(const RECT& rect) {
  return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
         std::to_string(rect.right) + "," + std::to_string(rect.bottom);
}

TEST(MovaniWheel, GreatestCommonDivisor) {
  struct Case {
    int32_t a, b, gcd;
  };
  constexpr Case kCases[] = {{704, 576, 64}, {640, 480, 160}, {641, 480, 1},
                             {352, 288, 32}, {1280, 720, 80}, {5, 0, 5}};
  for (const Case& c : kCases)
    EXPECT_EQ(GreatestCommonDivisor(c.a, c.b), c.gcd) << c.a << "," << c.b;
}

TEST(MovaniWheel, NotchesShrinkAndGrowTheRectangleAroundThePointer) {
  RegistrySandbox sandbox;
  struct Case {
    int width, height;
    POINT pointer;
    int notches;  // > 0 away from the user (in), < 0 toward (out)
    RECT expected;
  };
  const Case cases[] = {
      // Wheel steps of 11 and 9, doubled to 22 and 18; the start (709, 80, 885, 224); the pointer
      // in the
      // middle moves the left edge by 352 / 30 and the top by 288 / 30.
      {704, 576, {352, 288}, 1, {720, 89, 874, 215}},
      {704, 576, {352, 288}, -1, {698, 71, 896, 233}},
      // Wheel steps of 4 and 3, doubled to 8 and 6; a pointer at the corner keeps left and top.
      {640, 480, {0, 0}, 1, {645, 80, 797, 194}},
      {352, 288, {100, 100}, 2, {369, 92, 501, 200}},
      // 641 x 480: no common divisor, steps as large as the picture: in stops at once, out
      // grows by whole steps without a pointer share; nothing divides by zero.
      {641, 480, {100, 100}, 1, {646, 80, 806, 200}},
      {641, 480, {100, 100}, -1, {646, 80, 1447, 680}},
      // Six notches bring 176 down to two steps (44); the rest change nothing.
      {176, 144, {10, 10}, 20, {187, 86, 231, 122}},
  };
  for (const Case& c : cases) {
    MenuPage page(MenuPage::Params{{"StretchToFit", "false"}});
    GivePicture(page, c.width, c.height);
    Wheel(page, c.pointer, c.notches);
    EXPECT_EQ(page.control().view().digitalZoom.load(), 1) << c.width;
    EXPECT_EQ(Text(ZoomRect(page)), Text(c.expected)) << c.width << "x" << c.height;
  }
}

TEST(MovaniWheel, BlockingConditionsLeaveTheZoomOff) {
  RegistrySandbox sandbox;
  struct Case {
    const char* name;
    MenuPage::Params params;
    uint8_t view_mode;
    bool size_announced;
    WPARAM keys;
  };
  const Case cases[] = {
      {"MouseWheelZoom off", {{"StretchToFit", "false"}, {"MouseWheelZoom", "false"}}, 0, true, 0},
      {"digital-zoom page", {{"StretchToFit", "false"}}, kViewModeDigitalZoom, true, 0},
      {"no picture size", {{"StretchToFit", "false"}}, 0, false, 0},
      {"middle button held", {{"StretchToFit", "false"}}, 0, true, MK_MBUTTON},
      {"MDMode", {{"StretchToFit", "false"}, {"MDMode", "true"}}, 0, true, 0},
      {"ROIMode", {{"StretchToFit", "false"}, {"ROIMode", "true"}}, 0, true, 0},
      {"StretchToFit", {{"StretchToFit", "true"}}, 0, true, 0},
  };
  for (const Case& c : cases) {
    MenuPage page(c.params);
    GivePicture(page, 640, 480);
    if (!c.size_announced) {
      std::lock_guard<std::mutex> hold(page.control().view().lock);
      page.control().view().sizeAnnounced = 0;
    }
    page.control().view().viewMode = c.view_mode;
    page.control().view().motionDetectionMode =
        c.params.size() > 1 && c.params[1].first == "MDMode";
    Wheel(page, {100, 100}, 1, c.keys);
    EXPECT_EQ(page.control().view().digitalZoom.load(), 0) << c.name;
  }
}

TEST(MovaniWheel, MiddleButtonPansFromTwiceTheFactorAndALeftClickEndsTheZoom) {
  RegistrySandbox sandbox;
  MenuPage page(MenuPage::Params{{"StretchToFit", "false"}});
  GivePicture(page, 704, 576);
  Wheel(page, {352, 288}, -1);  // (698, 71, 896, 233): 198 wide, factor 704 / 198 = 3
  const CRect start = ZoomRect(page);
  ASSERT_EQ(start.Width(), 198);
  platform::InjectMouse(page.page(), WM_MBUTTONDOWN, {300, 300});
  Pump();
  struct Step {
    POINT to;
    int moved_x, moved_y;  // the rectangle's move so far
  };
  // 5 pixels / 3 = 1: no move; 6 / 3 = 2: the picture follows (the rectangle moves the other
  // way); then from the new last point.
  const Step steps[] = {
      {{305, 300}, 0, 0}, {{306, 300}, -2, 0}, {{306, 294}, -2, 2}, {{300, 294}, 0, 2}};
  for (const Step& step : steps) {
    platform::InjectMouse(page.page(), WM_MOUSEMOVE, step.to);
    Pump();
    const CRect now = ZoomRect(page);
    EXPECT_EQ(now.left - start.left, step.moved_x) << step.to.x << "," << step.to.y;
    EXPECT_EQ(now.top - start.top, step.moved_y) << step.to.x << "," << step.to.y;
    EXPECT_EQ(now.Width(), start.Width());
  }
  platform::InjectMouse(page.page(), WM_MBUTTONUP, {300, 294});
  platform::InjectMouse(page.page(), WM_LBUTTONDOWN, {10, 10});
  platform::InjectMouse(page.page(), WM_LBUTTONUP, {10, 10});
  Pump();
  EXPECT_EQ(page.control().view().digitalZoom.load(), 0);
  EXPECT_EQ(Text(ZoomRect(page)), "0,0,160,120");  // the whole navigator
}

// VerticalFlip and Mirror end the wheel zoom as a click does.
TEST(MovaniWheel, FlipAndMirrorEndTheZoom) {
  RegistrySandbox sandbox;
  for (const char* name : {"VerticalFlip", "Mirror"}) {
    MenuPage page(MenuPage::Params{{"StretchToFit", "false"}});
    GivePicture(page, 640, 480);
    Wheel(page, {100, 100}, 1);
    ASSERT_EQ(page.control().view().digitalZoom.load(), 1);
    ASSERT_EQ(PutText(&page.control(), DispidOf(&page.control(), name), "true"), S_OK);
    EXPECT_EQ(page.control().view().digitalZoom.load(), 0) << name;
    EXPECT_EQ(Text(ZoomRect(page)), "0,0,160,120") << name;
  }
}

}  // namespace
