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
  // Only what drawing reads: the UI thread's Track writes the rest (the last rectangle drawn,
  // the erase flags) without the lock this thread holds.
  destination->m_nStyle = source.m_nStyle;
  destination->m_rect = source.m_rect;
  destination->m_sizeMin = source.m_sizeMin;
  destination->m_nHandleSize = source.m_nHandleSize;
  destination->m_bAllowInvert = source.m_bAllowInvert;
}

void OverlayTrackers::SetLock(std::mutex* lock) {
  zoomTracker.SetLock(lock);
  for (CMyRectTracker& tracker : motionTrackers) tracker.SetLock(lock);
  for (CMyRectTracker& tracker : roiTrackers) tracker.SetLock(lock);
}
