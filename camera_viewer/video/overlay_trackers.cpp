#include "camera_viewer/video/overlay_trackers.h"

void CMyRectTracker::DrawTrackerRect(LPCRECT /*rect*/, CWnd* /*clip*/, CDC* /*dc*/,
                                     CWnd* /*window*/) {}

void CMyRectTracker::AdjustRect(int handle, LPRECT rect) { CRectTracker::AdjustRect(handle, rect); }

void CMyRectTracker::OnChangedRect(const CRect& old_rect) { CRectTracker::OnChangedRect(old_rect); }

UINT CMyRectTracker::GetHandleMask() const { return CRectTracker::GetHandleMask(); }

CRect CMyRectTracker::LoadRect() const {
  if (lock_ == nullptr) return m_rect;
  std::lock_guard<std::mutex> hold(*lock_);
  return m_rect;
}

void CMyRectTracker::StoreRect(const CRect& rect) {
  if (lock_ == nullptr) {
    m_rect = rect;
    return;
  }
  std::lock_guard<std::mutex> hold(*lock_);
  m_rect = rect;
}

void CopyTrackerRect(CRectTracker* destination, const CRectTracker& source) {
  if (destination == nullptr) return;
  // The base's assignment copies the fields; the destination keeps its own kind.
  static_cast<CRectTracker&>(*destination) = source;
}

void OverlayTrackers::SetLock(std::mutex* lock) {
  zoomTracker.SetLock(lock);
  for (CMyRectTracker& tracker : motionTrackers) tracker.SetLock(lock);
  for (CMyRectTracker& tracker : roiTrackers) tracker.SetLock(lock);
}
