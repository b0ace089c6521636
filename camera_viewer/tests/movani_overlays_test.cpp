// The motion and region-of-interest windows in process: the pages built from the properties,
// the rectangles as the presenter fits and draws them, editing with the mouse, the Enabled
// setters and the page requests.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "camera_viewer/movani_ctrl.h"
#include "camera_viewer/tests/control_page.h"
#include "camera_viewer/tests/movani_test_support.h"
#include "camera_viewer/video/overlay_windows.h"
#include "platform/tests/registry_sandbox.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"

namespace {

using lumivo_test::MenuPage;
using lumivo_test::Pump;

std::string Text(const RECT& rect) {
  return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
         std::to_string(rect.right) + "," + std::to_string(rect.bottom);
}

// What the presenter does with each picture: fit and draw the windows of the mode.
void PresentOverlays(MenuPage& page, bool roi) {
  VideoView& view = page.control().view();
  std::lock_guard<std::mutex> hold(view.lock);
  if (roi) {
    DrawRoiWindows(view);
  } else {
    DrawMotionWindows(view);
  }
}

// A left-button drag from `from` to `to`, the moves and the release played by the idle hook
// while the control tracks; the presenter draws between the steps.
void Drag(MenuPage& page, POINT from, POINT to, bool roi) {
  std::vector<std::function<void()>> steps = {
      [&] {
        platform::InjectMouse(page.page(), WM_MOUSEMOVE, {(from.x + to.x) / 2, from.y});
      },
      [&] { platform::InjectMouse(page.page(), WM_MOUSEMOVE, to); },
      [&] { platform::InjectMouse(page.page(), WM_LBUTTONUP, to); }};
  size_t next = 0;
  platform::SetIdleHook([&] {
    PresentOverlays(page, roi);
    if (next >= steps.size()) return false;
    steps[next++]();
    return true;
  });
  platform::InjectMouse(page.page(), WM_LBUTTONDOWN, from);
  Pump();
  platform::SetIdleHook(nullptr);
  Pump();
}

MenuPage::Params MotionParams() {
  MenuPage::Params params = {{"StretchToFit", "false"}, {"MDMode", "true"},
                             {"Motion_M0_X", "10"},     {"Motion_M0_Y", "10"},
                             {"Motion_M0_Width", "50"}, {"Motion_M0_Height", "50"},
                             {"Motion_M1_X", "300"},    {"Motion_M1_Y", "-20"},
                             {"Motion_M1_Width", "9"},  {"Motion_M1_Height", "700"}};
  for (int n = 2; n < 10; ++n) {
    params.push_back({"Motion_M" + std::to_string(n) + "_Enabled", "false"});
  }
  return params;
}

TEST(MovaniOverlays, MotionPageFitsTheWindowsAndADragWritesGridValues) {
  RegistrySandbox sandbox;
  MenuPage page(MotionParams());
  // Two requests queued together leave the page built.
  PostMessage(page.control().m_hWnd, kMsgRedrawMotionWindows, 0, 0);
  PostMessage(page.control().m_hWnd, kMsgRedrawMotionWindows, 0, 0);
  Pump();
  VideoView& view = page.control().view();
  ASSERT_EQ(view.viewMode.load(), kViewModeMotion);
  PresentOverlays(page, false);
  {
    std::lock_guard<std::mutex> hold(view.lock);
    EXPECT_EQ(view.overlay.motionDrawn[0], 1);
    EXPECT_EQ(view.overlay.motionDrawn[2], 0);
    // (10, 10) 50 x 50 on the grid; a window taller than the picture is cut and shifted in,
    // one narrower than 16 widened first.
    EXPECT_EQ(Text(view.overlay.motionLastDrawn[0]), "0,0,48,48");
    EXPECT_EQ(Text(view.overlay.motionLastDrawn[1]), "288,0,304,480");
  }
  Drag(page, {24, 24}, {54, 60}, false);
  EXPECT_EQ(GetText(&page.control(), "Motion_M0_X"), "16");
  EXPECT_EQ(GetText(&page.control(), "Motion_M0_Y"), "32");
  EXPECT_EQ(GetText(&page.control(), "Motion_M0_Width"), "48");
  EXPECT_EQ(GetText(&page.control(), "Motion_M0_Height"), "48");
  // A corner handle of the window as the next picture draws it resizes.
  PresentOverlays(page, false);
  Drag(page, {58, 74}, {90, 106}, false);
  EXPECT_EQ(GetText(&page.control(), "Motion_M0_Width"), "80");
  EXPECT_EQ(GetText(&page.control(), "Motion_M0_Height"), "80");
  // The page command still toggles.
  SendMessage(page.control().m_hWnd, WM_COMMAND, 32770, 0);
  EXPECT_EQ(view.viewMode.load(), kViewModeNone);
  // An Enabled setter builds the page again with the window.
  ASSERT_EQ(PutText(&page.control(), DispidOf(&page.control(), "Motion_M3_Enabled"), "1"), S_OK);
  EXPECT_EQ(view.viewMode.load(), kViewModeMotion);
  std::lock_guard<std::mutex> hold(view.lock);
  EXPECT_EQ(view.overlay.motionDrawn[3], 1);
}

TEST(MovaniOverlays, ARegionThatIsNotResizableMovesButKeepsItsSize) {
  RegistrySandbox sandbox;
  MenuPage page(MenuPage::Params{{"StretchToFit", "false"},
                                 {"ROIMode", "true"},
                                 {"MDMode", "true"},
                                 {"ROI1_Enabled", "true"},
                                 {"ROI1_X", "96"},
                                 {"ROI1_Y", "96"},
                                 {"ROI1_Width", "80"},
                                 {"ROI1_Height", "64"},
                                 {"ROI1_Resizeable", "false"}});
  SendMessage(page.control().m_hWnd, kMsgRedrawRoiWindows, 0, 0);
  VideoView& view = page.control().view();
  ASSERT_EQ(view.viewMode.load(), kViewModeRoi);
  PresentOverlays(page, true);
  // The corner of a window without handles is its middle: the drag moves it.
  Drag(page, {97, 97}, {129, 145}, true);
  EXPECT_EQ(GetText(&page.control(), "ROI1_X"), "128");
  EXPECT_EQ(GetText(&page.control(), "ROI1_Y"), "144");
  EXPECT_EQ(GetText(&page.control(), "ROI1_Width"), "80");
  EXPECT_EQ(GetText(&page.control(), "ROI1_Height"), "64");
  std::lock_guard<std::mutex> hold(view.lock);
  EXPECT_EQ(view.overlay.roiShown[1], 0);
  EXPECT_EQ(view.overlay.motionDrawn[0], 0);  // both modes: only the regions of interest
}

}  // namespace
