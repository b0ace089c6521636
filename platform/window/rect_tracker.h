#pragma once
// CRectTracker: a rectangle the user moves and resizes with the mouse. It draws itself (border
// and resize handles), tells which part of it a point hits, and Track follows the mouse in a
// nested message loop until the left button is released (Escape or a lost capture restore the
// rectangle).
//
// The rectangle is read and written through LoadRect and StoreRect, which a derived tracker
// may override to guard a rectangle that another thread also uses; Track calls them once per
// mouse step and holds nothing across its loop.
//
// Threads: Track runs on the UI thread that owns the window; Draw may run on any thread that
// owns the device context.

#include "platform/base_types.h"
#include "platform/gdi/afx_gdi.h"

#pragma GCC visibility push(default)

class CWnd;

class CRectTracker {
 public:
  enum StyleFlags : UINT {
    solidLine = 1,
    dottedLine = 2,
    hatchedBorder = 4,
    resizeInside = 8,
    resizeOutside = 16,
    hatchInside = 32,
  };
  enum TrackerHit : int {
    hitNothing = -1,
    hitTopLeft = 0,
    hitTopRight = 1,
    hitBottomRight = 2,
    hitBottomLeft = 3,
    hitTop = 4,
    hitRight = 5,
    hitBottom = 6,
    hitLeft = 7,
    hitMiddle = 8,
  };

  CRectTracker() = default;
  CRectTracker(LPCRECT rect, UINT style);
  virtual ~CRectTracker() = default;
  CRectTracker(const CRectTracker&) = default;
  CRectTracker& operator=(const CRectTracker&) = default;

  // Draws the border the style asks for and, with resizeInside or resizeOutside, the eight
  // handles (the side handles only where the rectangle is large enough).
  void Draw(CDC* dc) const;
  void Draw(HDC dc) const;
  // The part of the tracker under a point (client coordinates): a handle, the middle or
  // hitNothing. Handles are tested before the middle.
  int HitTest(CPoint point) const;
  // Follows the mouse from `point` (where the left button went down) until it is released:
  // a handle resizes, the middle moves. Without `allow_invert` a side never passes the
  // opposite one (the minimum size is kept). Returns whether the rectangle changed; Escape,
  // a right-button press, a lost capture or the idle hook ending the loop restore it and
  // return FALSE. FALSE at once when the point hits nothing.
  BOOL Track(CWnd* window, CPoint point, BOOL allow_invert = FALSE, CWnd* clip = nullptr);

  // Hooks, in the classic order.
  virtual void DrawTrackerRect(LPCRECT rect, CWnd* clip, CDC* dc, CWnd* window);
  virtual void AdjustRect(int handle, LPRECT rect);
  virtual void OnChangedRect(const CRect& old_rect);
  virtual UINT GetHandleMask() const;
  virtual int GetHandleSize(LPCRECT rect = nullptr) const;

  // The tracked rectangle as Track and HitTest see it.
  virtual CRect LoadRect() const { return m_rect; }
  virtual void StoreRect(const CRect& rect) { m_rect = rect; }

  // The handle's square for a rectangle (`handle` 0 to 7).
  CRect HandleRect(int handle, const CRect& rect) const;

  UINT m_nStyle = 0;
  CRect m_rect;
  CSize m_sizeMin{0, 0};
  int m_nHandleSize = 0;
  // Tracking state.
  BOOL m_bAllowInvert = FALSE;
  CRect m_rectLast;
  CSize m_sizeLast{0, 0};
  BOOL m_bErase = FALSE;
  BOOL m_bFinalErase = FALSE;
};

#pragma GCC visibility pop
