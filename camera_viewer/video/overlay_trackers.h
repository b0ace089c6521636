#pragma once
// The rectangle trackers over the picture: the digital zoom's rectangle, the ten motion
// windows and the two regions of interest, with the rectangles and flags the presenter keeps
// for them.
//
// Threads: the UI thread tracks and sets the rectangles (through LoadRect and StoreRect, which
// take the view's drawing lock for each access); the session thread fits and draws them while
// it holds that lock, reading and writing the fields directly. Nobody holds the lock across a
// Track loop.

#include <cstdint>
#include <mutex>

#include "platform/base_types.h"
#include "platform/window/rect_tracker.h"

inline constexpr int kOverlayMotionWindows = 10;
inline constexpr int kOverlayRoiWindows = 2;
// Handle size of a resizable window's tracker.
inline constexpr int kOverlayHandleSize = 10;

class CMyRectTracker : public CRectTracker {
 public:
  CMyRectTracker() = default;
  // The lock that guards the rectangle, not owned; null: none.
  void SetLock(std::mutex* lock) { lock_ = lock; }

  // No rubber band while dragging: the live picture shows the moving window.
  void DrawTrackerRect(LPCRECT rect, CWnd* clip, CDC* dc, CWnd* window) override;
  void AdjustRect(int handle, LPRECT rect) override;
  void OnChangedRect(const CRect& old_rect) override;
  UINT GetHandleMask() const override;

  // Under the lock; never called with it held.
  CRect LoadRect() const override;
  void StoreRect(const CRect& rect) override;

 private:
  std::mutex* lock_ = nullptr;
};

// Copies what drawing a tracker reads (style, rectangle, minimum size, handle size and the
// invert flag) into a plain tracker, which draws without taking the source's lock. The tracking
// fields (the last rectangle drawn, the erase flags) stay: the UI thread's Track writes them
// without that lock.
void CopyTrackerRect(CRectTracker* destination, const CRectTracker& source);

struct OverlayTrackers {
  // The digital zoom's rectangle in control coordinates (the navigator lies at
  // (back-buffer width + 5, 80)).
  CMyRectTracker zoomTracker;
  // The part of the picture shown while zoomed, in picture pixels (left, top, right, bottom;
  // top-down); written by the presenter. Guarded by the drawing lock.
  RECT zoomSourceRect{0, 0, 0, 0};
  CMyRectTracker motionTrackers[kOverlayMotionWindows];
  // The rectangle as last fitted and drawn, and whether the window is drawn. Guarded by the
  // drawing lock.
  RECT motionLastDrawn[kOverlayMotionWindows] = {};
  uint8_t motionDrawn[kOverlayMotionWindows] = {};
  CMyRectTracker roiTrackers[kOverlayRoiWindows];
  RECT roiLastDrawn[kOverlayRoiWindows] = {};
  uint8_t roiShown[kOverlayRoiWindows] = {};

  // Points every tracker at the lock that guards it.
  void SetLock(std::mutex* lock);
};
