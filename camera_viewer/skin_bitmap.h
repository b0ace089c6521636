#pragma once
// The side panel's skins. CSkinBitmap holds one resource bitmap ready for drawing, selected into
// a memory device context of its own and, when it is a strip of pictures, cut into equal
// frames. CBitWnd is a borderless child window showing one frame of such a strip by the
// mouse's state (normal, hovered, pressed); it reports clicks to its parent and can pass its
// mouse input on to the parent.
//
// Threads: the UI thread only.

#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/window/cwnd.h"

class CSkinBitmap {
 public:
  // Loads bitmap `id` of the current resource module. A frame width or height of 0 takes the
  // bitmap's; the strip is vertical when the bitmap is narrower than high. A bitmap that does
  // not load leaves every size and the frame count at 0.
  CSkinBitmap(uint16_t id, int frame_width, int frame_height);
  ~CSkinBitmap();
  CSkinBitmap(const CSkinBitmap&) = delete;
  CSkinBitmap& operator=(const CSkinBitmap&) = delete;

  // Copies part of the bitmap into `dc` at (x, y); a width or height of 0 is the bitmap's.
  // Without `stretch`, width x height from (source_x, source_y). With it, the rectangle from
  // (source_x, source_y) of the bitmap's own size is stretched to the bitmap's width when x > 0
  // (else `width`) and its height when y > 0 (else `height`). The GDI result; 0 without a dc.
  BOOL Draw(HDC dc, int x, int y, int width, int height, int source_x, int source_y, BOOL stretch);
  // Copies frame `index` to (0, 0) of `dc`; 0 (nothing drawn) without a dc or for an index
  // that is not below the frame count.
  BOOL DrawFrame(HDC dc, UINT index);

  UINT frameCount() const { return m_frameCount; }
  int frameWidth() const { return m_frameWidth; }
  int frameHeight() const { return m_frameHeight; }
  BOOL verticalStrip() const { return m_vertical; }
  int width() const { return m_info.bmWidth; }
  int height() const { return m_info.bmHeight; }

 private:
  UINT m_frameCount = 0;
  int m_frameWidth = 0;
  int m_frameHeight = 0;
  BOOL m_vertical = FALSE;
  BITMAP m_info{};
  HBITMAP m_bitmap = nullptr;
  HDC m_dc = nullptr;
  HGDIOBJ m_previous = nullptr;
};

class CBitWnd : public CWnd {
 public:
  CBitWnd() = default;
  ~CBitWnd() override;

  // A child of `parent` with an empty rectangle and no title, of a class with double clicks,
  // redraw on resize, the arrow cursor and a black background. FALSE when the class cannot be
  // registered or the window not made.
  BOOL Create(DWORD style, CWnd* parent, UINT id);
  // Replaces the strip (freeing the one this window made) and sizes the window to one frame
  // at (0, 0) of its parent.
  void SetBitmap(uint16_t id, int frame_width, int frame_height);

  // The frame shown: 0 normal, 1 hovered, 2 pressed (as far as the strip has frames).
  int m_state = 0;
  CSkinBitmap* m_bitmap = nullptr;
  // Shown over the window; the owner's, never freed here.
  HCURSOR m_cursor = nullptr;
  // When set, mouse moves, presses and releases go on to the parent at the matching point.
  BOOL m_forwardMouse = FALSE;
  BOOL m_tracking = FALSE;
  BOOL m_ownsBitmap = FALSE;

 protected:
  // The whole picture is drawn here; the window paints nothing else.
  BOOL OnEraseBkgnd(CDC* dc);
  BOOL OnSetCursor(CWnd* window, UINT hit_test, UINT message);
  void OnMouseMove(UINT flags, CPoint point);
  void OnMouseHover(UINT flags, CPoint point);
  void OnMouseLeave();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);

  DECLARE_MESSAGE_MAP()

 private:
  void ForwardToParent(UINT message, UINT flags, CPoint point);
  void FreeBitmap();
};
