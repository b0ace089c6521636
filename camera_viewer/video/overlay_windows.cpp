/*
 * Draws the motion and region-of-interest windows through one shared helper, which fits each shown
 * window's rectangle before drawing it.
 */
#include "camera_viewer/video/overlay_windows.h"

#include <string>

#include "camera_viewer/video/overlay_rect.h"

namespace {

void DrawWindow(VideoView& view, CMyRectTracker& tracker, RECT* last_drawn,
                const std::string& label) {
  // Direct access, not LoadRect: the caller holds the lock, and a std::mutex must not be locked
  // twice by one thread.
  RECT& rect = tracker.m_rect;
  // Stored back, so a window moved by a smaller back buffer is not returned here when the buffer
  // grows.
  rect = FitOverlayWindow(rect, view.backBufferWidth, view.backBufferHeight);
  *last_drawn = rect;
  // A plain copy draws: the window's own tracker takes the lock this thread holds.
  CRectTracker plain;
  CopyTrackerRect(&plain, tracker);
  plain.Draw(view.backBuffer);
  RECT edge = rect;
  DrawEdge(view.backBuffer, &edge, BDR_SUNKENINNER, BF_RECT);
  TextOutA(view.backBuffer, rect.left + 5, rect.top, label.c_str(), static_cast<int>(label.size()));
}

}  // namespace

RECT FitOverlayWindow(RECT rect, int32_t width, int32_t height) {
  // Works on the by-value copy; the caller's rectangle changes only if it stores the result.
  ClampOverlayRect(&rect, 0, 0, width, height, OverlayClampMode::kGrid, 0, 0);
  return rect;
}

void DrawMotionWindows(VideoView& view) {
  if (view.backBuffer == nullptr) return;
  OverlayTrackers& overlay = view.overlay;
  for (int i = 0; i < kOverlayMotionWindows; ++i) {
    if (!overlay.motionDrawn[i]) continue;
    DrawWindow(view, overlay.motionTrackers[i], &overlay.motionLastDrawn[i], std::to_string(i + 1));
  }
}

void DrawRoiWindows(VideoView& view) {
  if (view.backBuffer == nullptr) return;
  OverlayTrackers& overlay = view.overlay;
  for (int k = 0; k < kOverlayRoiWindows; ++k) {
    // Skipped before fitting: a hidden window's rectangles stay untouched.
    if (!overlay.roiShown[k]) continue;
    DrawWindow(view, overlay.roiTrackers[k], &overlay.roiLastDrawn[k],
               k == 0 ? view.roi1Title : view.roi2Title);
  }
}
