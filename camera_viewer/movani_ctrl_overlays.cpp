// CMovaniCtrl's motion and region-of-interest windows: the two pages that build the windows
// from the properties, the editing of a window with the mouse, and the windows' check boxes.

#include <mutex>

#include "camera_viewer/movani_ctrl.h"
#include "camera_viewer/movani_window_layout.h"
#include "camera_viewer/video/overlay_windows.h"

namespace {

CRect SettingsRect(const OverlayWindowSettings& settings) {
  // The 16-bit values widen with their sign.
  return CRect(settings.x, settings.y, settings.x + settings.width, settings.y + settings.height);
}

}  // namespace

void CMovaniCtrl::DrawTrackerOnce(const CMyRectTracker& tracker) {
  if (m_hWnd == nullptr) return;
  std::lock_guard<std::mutex> hold(m_view.lock);
  if (m_view.windowDeviceContext == nullptr) return;
  // A plain copy draws: the tracker's own rectangle access takes the lock held here.
  CRectTracker plain;
  CopyTrackerRect(&plain, tracker);
  plain.Draw(m_view.windowDeviceContext);
}

void CMovaniCtrl::SetUpTracker(CMyRectTracker& tracker, const CRect& rect, bool resizable) {
  tracker.m_nStyle = resizable ? static_cast<UINT>(CRectTracker::resizeInside) : 0u;
  tracker.m_nHandleSize = resizable ? kOverlayHandleSize : 0;
  tracker.StoreRect(rect);
  DrawTrackerOnce(tracker);
}

void CMovaniCtrl::OnMotionPage(bool toggle) {
  // The page command closes a page that is open; the presenter's request and the
  // setters never do (two requests queued together would open and close it again).
  if (m_view.viewMode == kViewModeMotion) {
    if (!toggle) return;
    m_view.viewMode = kViewModeNone;
    LayOutPanel(BackBufferWidth());
    return;
  }
  // The check boxes follow the Enabled properties.
  for (int i = 0; i < kMotionWindowCount; ++i) {
    m_motionWindowButtons[i].SetCheckState(m_overlay[i].enabled != 0 ? 1 : 0, TRUE);
  }
  // The checked windows are drawn from their properties.
  for (int i = 0; i < kMotionWindowCount; ++i) {
    const bool checked = m_motionWindowButtons[i].GetCheckState() != 0;
    {
      std::lock_guard<std::mutex> hold(m_view.lock);
      m_view.overlay.motionDrawn[i] = checked ? 1 : 0;
    }
    if (checked) {
      SetUpTracker(m_view.overlay.motionTrackers[i], SettingsRect(m_overlay[i]), true);
    }
  }
  m_view.viewMode = kViewModeMotion;
  LayOutPanel(BackBufferWidth());
}

void CMovaniCtrl::OnRoiPage() {
  for (int k = 0; k < kRoiWindowCount; ++k) {
    m_roiWindowButtons[k].SetCheckState(m_overlay[kMotionWindowCount + k].enabled != 0 ? 1 : 0,
                                        TRUE);
  }
  for (int k = 0; k < kRoiWindowCount; ++k) {
    const bool checked = m_roiWindowButtons[k].GetCheckState() != 0;
    {
      std::lock_guard<std::mutex> hold(m_view.lock);
      m_view.overlay.roiShown[k] = checked ? 1 : 0;
    }
    if (checked) {
      SetUpTracker(m_view.overlay.roiTrackers[k], SettingsRect(m_overlay[kMotionWindowCount + k]),
                   m_roiResizeable[k] != FALSE);
    }
  }
  m_view.viewMode = kViewModeRoi;
  LayOutPanel(BackBufferWidth());
}

LRESULT CMovaniCtrl::OnRedrawMotionWindows(WPARAM, LPARAM) {
  OnMotionPage(/*toggle=*/false);
  return 0;
}

LRESULT CMovaniCtrl::OnRedrawRoiWindows(WPARAM, LPARAM) {
  // NOTE: like the motion page, an open page is left as it is: requests queued behind the
  // first one find it built.
  if (m_view.viewMode != kViewModeRoi) OnRoiPage();
  return 0;
}

void CMovaniCtrl::OnMotionPageCommand() { OnMotionPage(/*toggle=*/true); }

bool CMovaniCtrl::EditOverlayWindows(CPoint point) {
  const bool roi = m_view.viewMode == kViewModeRoi;
  const int count = roi ? kRoiWindowCount : kMotionWindowCount;
  for (int i = 0; i < count; ++i) {
    CMyRectTracker& tracker =
        roi ? m_view.overlay.roiTrackers[i] : m_view.overlay.motionTrackers[i];
    if (!tracker.Track(this, point, FALSE, nullptr)) continue;
    // The properties take the rectangle as the windows are drawn: fitted to the picture on the
    // 16-pixel grid (the next picture draws it so).
    RECT fitted{};
    {
      std::lock_guard<std::mutex> hold(m_view.lock);
      fitted = FitOverlayWindow(tracker.m_rect, m_view.backBufferWidth, m_view.backBufferHeight);
      (roi ? m_view.overlay.roiLastDrawn : m_view.overlay.motionLastDrawn)[i] = fitted;
    }
    OverlayWindowSettings& settings = m_overlay[roi ? kMotionWindowCount + i : i];
    settings.x = static_cast<SHORT>(fitted.left);
    settings.y = static_cast<SHORT>(fitted.top);
    settings.width = static_cast<SHORT>(fitted.right - fitted.left);
    settings.height = static_cast<SHORT>(fitted.bottom - fitted.top);
    FireMsgOut();
    Invalidate(FALSE);
    DrawTrackerOnce(tracker);
    Invalidate(TRUE);
    return true;
  }
  return false;
}

void CMovaniCtrl::OnMotionWindowCheck(UINT id) {
  int window = -1;
  for (int i = 0; i < kMotionWindowCount; ++i) {
    if (kMotionWindowIds[i] == id) window = i;
  }
  if (window < 0) return;
  const bool checked = m_motionWindowButtons[window].GetCheck() == BST_CHECKED;
  {
    std::lock_guard<std::mutex> hold(m_view.lock);
    m_view.overlay.motionDrawn[window] = checked ? 1 : 0;
  }
  m_overlay[window].enabled = checked ? 1 : 0;
  FireMsgOut();
  if (checked) {
    SetUpTracker(m_view.overlay.motionTrackers[window], SettingsRect(m_overlay[window]), true);
  }
}

void CMovaniCtrl::OnRoiWindowCheck(UINT /*id*/) {}
