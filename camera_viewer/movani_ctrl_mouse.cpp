// CMovaniCtrl's mouse: the left button edits the motion and region-of-interest windows and
// moves the zoom rectangle on the digital-zoom page, the wheel zooms the picture around the
// pointer, the middle button pans it, and the left button's presses, releases and double
// clicks are reported to the page.

#include <cstdlib>
#include <mutex>

#include "camera_viewer/movani_ctrl.h"
#include "platform/gdi/resources.h"

namespace {

// The pan cursor: cursor resource 245 of the control.
constexpr UINT kPanCursor = 245;

struct WheelStart {
  int32_t width, height;              // back-buffer size
  int32_t start_width, start_height;  // the zoom rectangle's first size
};
// The zoom rectangle's first size by the picture size; 160 x 120 for any other.
constexpr WheelStart kWheelStarts[] = {
    {704, 576, 176, 144}, {352, 288, 176, 144}, {176, 144, 176, 144}, {704, 480, 176, 120},
    {352, 240, 176, 120}, {176, 128, 176, 120}, {176, 112, 176, 112}, {1280, 1024, 160, 128},
    {1280, 800, 128, 80}, {1024, 768, 128, 96}, {160, 112, 160, 112},
};

}  // namespace

int32_t GreatestCommonDivisor(int32_t a, int32_t b) {
  // Euclid: a, b = b, a mod b until the remainder is 0; the result is the last b.
  if (b == 0) return a;
  while (a % b != 0) {
    const int32_t remainder = a % b;
    a = b;
    b = remainder;
  }
  return b;
}

HCURSOR CMovaniCtrl::PanCursor() {
  if (m_panCursor == nullptr) {
    m_panCursor = ::LoadCursor(MovaniResources(), MAKEINTRESOURCE(kPanCursor));
  }
  return m_panCursor;
}

void CMovaniCtrl::EndWheelZoom() {
  if (!m_view.digitalZoom) return;
  {
    std::lock_guard<std::mutex> hold(m_view.lock);
    m_view.overlay.zoomTracker.m_rect = CRect(0, 0, m_view.navigatorWidth, m_view.navigatorHeight);
  }
  m_view.digitalZoom = 0;
  if (m_hWnd != nullptr) {
    InvalidateControl();
    UpdateWindow();
  }
}

void CMovaniCtrl::OnLButtonDown(UINT flags, CPoint point) {
  // The pan measures its moves from the last pressed point.
  m_lastPointer = point;
  // On the window pages the click edits the windows; on the zoom page it moves the zoom
  // rectangle.
  const uint8_t mode = m_view.viewMode;
  if (mode == kViewModeRoi || mode == kViewModeMotion) {
    EditOverlayWindows(point);
  } else if (mode == kViewModeDigitalZoom) {
    CMyRectTracker& zoom = m_view.overlay.zoomTracker;
    if (zoom.Track(this, point, FALSE, nullptr)) {
      Invalidate(FALSE);
      DrawTrackerOnce(zoom);
      Invalidate(TRUE);
    }
  }
  COleControl::OnLButtonDown(flags, point);
  // A left click ends the wheel zoom.
  EndWheelZoom();
  FireOnLButtonDown(static_cast<LONG>(flags), point.x, point.y);
}

void CMovaniCtrl::OnLButtonUp(UINT flags, CPoint point) {
  COleControl::OnLButtonUp(flags, point);
  FireOnLButtonUp(static_cast<LONG>(flags), point.x, point.y);
}

void CMovaniCtrl::OnLButtonDblClk(UINT flags, CPoint point) {
  COleControl::OnLButtonDblClk(flags, point);
  FireOnLButtonDblClk(static_cast<LONG>(flags), point.x, point.y);
}

void CMovaniCtrl::OnRButtonDown(UINT /*flags*/, CPoint /*point*/) {
  // Nothing: the right-click menu comes with WM_CONTEXTMENU at the release.
}

void CMovaniCtrl::OnMButtonDown(UINT /*flags*/, CPoint point) {
  m_lastPointer = point;
  if (m_view.digitalZoom) ::SetCursor(PanCursor());
}

void CMovaniCtrl::OnMouseLeave() { m_mouseInside = 0; }

void CMovaniCtrl::OnMouseMove(UINT flags, CPoint point) {
  COleControl::OnMouseMove(flags, point);
  // Beyond the framework, moves matter only to the wheel zoom.
  if (!m_mouseWheelZoom) return;
  // The first move inside arms the leave notification and takes the keyboard focus, so
  // that wheel messages come here.
  if (!m_mouseInside) {
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
    ::TrackMouseEvent(&track);
    m_mouseInside = 1;
    SetFocus();
  }
  // The pan: the picture follows the mouse while the middle button alone is held.
  int32_t width = 0;
  int32_t height = 0;
  {
    std::lock_guard<std::mutex> hold(m_view.lock);
    width = m_view.backBufferWidth;
    height = m_view.backBufferHeight;
  }
  if (flags != MK_MBUTTON || !m_view.digitalZoom || point.x >= width || point.y >= height) return;
  ::SetCursor(PanCursor());
  CRect zoom = m_view.overlay.zoomTracker.LoadRect();
  const int32_t zoom_width = zoom.Width();
  // NOTE: a picture narrower than the zoom rectangle gives a factor of 0; it does not pan.
  const int32_t factor = zoom_width > 0 ? width / zoom_width : 0;
  if (factor <= 0) return;
  const int32_t px = std::abs(m_lastPointer.x - point.x) / factor;
  const int32_t py = std::abs(m_lastPointer.y - point.y) / factor;
  if (px >= 2) {
    zoom.OffsetRect(point.x > m_lastPointer.x ? -px : px, 0);
    m_lastPointer.x = point.x;
  }
  if (py >= 2) {
    zoom.OffsetRect(0, point.y > m_lastPointer.y ? -py : py);
    m_lastPointer.y = point.y;
  }
  m_view.overlay.zoomTracker.StoreRect(zoom);
}

BOOL CMovaniCtrl::OnMouseWheel(UINT flags, short delta, CPoint screen_point) {
  // The wheel zoom's blocking conditions.
  int32_t width = 0;
  int32_t height = 0;
  uint8_t size_announced = 0;
  {
    std::lock_guard<std::mutex> hold(m_view.lock);
    width = m_view.backBufferWidth;
    height = m_view.backBufferHeight;
    size_announced = m_view.sizeAnnounced;
  }
  if (!m_mouseWheelZoom || m_view.viewMode == kViewModeDigitalZoom || !size_announced ||
      flags == MK_MBUTTON || m_view.motionDetectionMode != 0 || m_view.roiMode ||
      m_view.stretchToFit) {
    return TRUE;
  }
  // The first notch starts the zoom.
  if (!m_view.digitalZoom) {
    m_view.digitalZoom = 1;
    int32_t start_width = 160;
    int32_t start_height = 120;
    for (const WheelStart& start : kWheelStarts) {
      if (start.width == width && start.height == height) {
        start_width = start.start_width;
        start_height = start.start_height;
      }
    }
    CMyRectTracker& zoom = m_view.overlay.zoomTracker;
    zoom.m_nStyle = CRectTracker::resizeInside;
    zoom.m_nHandleSize = kOverlayHandleSize;
    zoom.StoreRect(CRect(width + 5, 80, width + 5 + start_width, 80 + start_height));
    m_wheelGcd = GreatestCommonDivisor(width, height);
    m_wheelStepX = m_wheelGcd != 0 ? width / m_wheelGcd : 0;
    m_wheelStepY = m_wheelGcd != 0 ? height / m_wheelGcd : 0;
    if (m_wheelStepX < 20) {
      m_wheelStepX *= 2;
      m_wheelStepY *= 2;
    }
  }
  // Only a notch with the pointer inside and over the picture moves the rectangle.
  CPoint point = screen_point;
  ScreenToClient(&point);
  if (!m_mouseInside || point.x >= width || point.y >= height) return FALSE;
  // The notch splits around the pointer in proportion to its place over the picture.
  // NOTE: a size whose sides have no common divisor (641 x 480) gives steps as large as the
  // picture and divisors of 0: the notch then moves no edge by the pointer's share.
  const int32_t divisor_x = width / (m_wheelStepX + 1);
  const int32_t divisor_y = height / (m_wheelStepY + 1);
  const int32_t dx =
      divisor_x > 0 ? static_cast<int32_t>(point.x / static_cast<double>(divisor_x)) : 0;
  const int32_t dy =
      divisor_y > 0 ? static_cast<int32_t>(point.y / static_cast<double>(divisor_y)) : 0;
  CRect zoom = m_view.overlay.zoomTracker.LoadRect();
  if (delta > 0) {
    // Away from the user: in, until the rectangle is two steps wide.
    if (zoom.Width() <= 2 * m_wheelStepX) return TRUE;
    zoom.left += dx;
    zoom.top += dy;
    zoom.right += dx - m_wheelStepX;
    zoom.bottom += dy - m_wheelStepY;
  } else {
    // Toward the user: out.
    zoom.left -= dx;
    zoom.top -= dy;
    zoom.right += m_wheelStepX - dx;
    zoom.bottom += m_wheelStepY - dy;
  }
  // Nothing is drawn here: the next picture shows the new part.
  m_view.overlay.zoomTracker.StoreRect(zoom);
  return TRUE;
}
