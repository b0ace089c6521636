/*
 * Draws skin pictures from resource bitmaps and runs the small windows that show them. SetBitmap
 * makes a CSkinBitmap, which works out its frames once; from then on the mouse handlers only
 * choose a frame number in m_state and invalidate the window, and OnEraseBkgnd draws that frame.
 * Clicks go to the parent as WM_COMMAND, and raw mouse input follows when m_forwardMouse is set.
 */
#include "camera_viewer/skin_bitmap.h"

#include "platform/gdi/resources.h"
#include "platform/window/input.h"

CSkinBitmap::CSkinBitmap(uint16_t id, int frame_width, int frame_height) {
  m_bitmap = ::LoadBitmap(platform::CurrentResourceModule(), MAKEINTRESOURCE(id));
  m_dc = ::CreateCompatibleDC(nullptr);
  if (m_bitmap != nullptr) {
    if (m_dc != nullptr) m_previous = ::SelectObject(m_dc, m_bitmap);
    // A failed query clears the whole record, so the sizes below come out as 0 and not as
    // leftovers.
    if (::GetObject(m_bitmap, sizeof m_info, &m_info) == 0) m_info = BITMAP{};
  }
  m_frameWidth = frame_width == 0 ? m_info.bmWidth : frame_width;
  m_frameHeight = frame_height == 0 ? m_info.bmHeight : frame_height;
  // A square bitmap counts as horizontal, because only a width strictly below the height makes the
  // strip vertical.
  m_vertical = m_info.bmWidth < m_info.bmHeight ? TRUE : FALSE;
  // NOTE: a bitmap that did not load has no frames: its frame size is 0 and nothing divides
  // by it.
  const int across = m_vertical ? m_frameHeight : m_frameWidth;
  const int along = m_vertical ? m_info.bmHeight : m_info.bmWidth;
  // A 96x24 bitmap with a frame width of 24 is horizontal and gives 96 / 24 = 4 frames. A
  // remainder is dropped, so 100 pixels also give 4. An explicit frame size for a bitmap that did
  // not load still gives 0 frames, because the length along the strip is 0.
  m_frameCount = across > 0 && along > 0 ? static_cast<UINT>(along) / static_cast<UINT>(across) : 0;
}

CSkinBitmap::~CSkinBitmap() {
  if (m_dc != nullptr) {
    // GDI does not delete a bitmap while it is selected into a device context, so the old one goes
    // back first and the bitmap is deleted last.
    if (m_previous != nullptr) ::SelectObject(m_dc, m_previous);
    ::DeleteDC(m_dc);
  }
  if (m_bitmap != nullptr) ::DeleteObject(m_bitmap);
}

BOOL CSkinBitmap::Draw(HDC dc, int x, int y, int width, int height, int source_x, int source_y,
                       BOOL stretch) {
  if (dc == nullptr) return FALSE;
  if (width == 0) width = m_info.bmWidth;
  if (height == 0) height = m_info.bmHeight;
  if (!stretch) return ::BitBlt(dc, x, y, width, height, m_dc, source_x, source_y, SRCCOPY);
  ::SetStretchBltMode(dc, COLORONCOLOR);
  // NOTE: the source keeps the bitmap's own size from (source_x, source_y), so it may reach
  // past the bitmap's right edge; the copy is clipped to the bitmap.
  return ::StretchBlt(dc, x, y, x > 0 ? m_info.bmWidth : width, y > 0 ? m_info.bmHeight : height,
                      m_dc, source_x, source_y, m_info.bmWidth, m_info.bmHeight, SRCCOPY);
}

BOOL CSkinBitmap::DrawFrame(HDC dc, UINT index) {
  // Frames are numbered from 0. In a horizontal strip with frames 24 wide, frame 2 is copied from
  // x = 48. The index is checked first, so the source never starts past the last whole frame.
  if (dc == nullptr || index >= m_frameCount) return FALSE;
  const int source_x = m_vertical ? 0 : static_cast<int>(index) * m_frameWidth;
  const int source_y = m_vertical ? static_cast<int>(index) * m_frameHeight : 0;
  return ::BitBlt(dc, 0, 0, m_frameWidth, m_frameHeight, m_dc, source_x, source_y, SRCCOPY);
}

BEGIN_MESSAGE_MAP(CBitWnd, CWnd)
ON_WM_ERASEBKGND()
ON_WM_SETCURSOR()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEHOVER()
ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

CBitWnd::~CBitWnd() {
  // The bitmap goes before the window. Messages that arrive while the window is being destroyed
  // find m_bitmap null, which the handlers test for.
  FreeBitmap();
  if (m_hWnd != nullptr) DestroyWindow();
}

void CBitWnd::FreeBitmap() {
  // m_bitmap is public, so it may point to a bitmap this window did not make; that one is only let
  // go of. Clearing both members makes a second call do nothing.
  if (m_ownsBitmap) delete m_bitmap;
  m_bitmap = nullptr;
  m_ownsBitmap = FALSE;
}

BOOL CBitWnd::Create(DWORD style, CWnd* parent, UINT id) {
  LPCSTR window_class =
      AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, ::LoadCursor(nullptr, IDC_ARROW),
                          static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)), nullptr);
  if (window_class == nullptr) return FALSE;
  return CWnd::Create(window_class, "", style, CRect(), parent, id);
}

void CBitWnd::SetBitmap(uint16_t id, int frame_width, int frame_height) {
  FreeBitmap();
  m_bitmap = new CSkinBitmap(id, frame_width, frame_height);
  m_ownsBitmap = TRUE;
  // Without a window only the bitmap is stored, and a later Create still starts from an empty
  // rectangle.
  if (m_hWnd != nullptr) {
    MoveWindow(0, 0, m_bitmap->frameWidth(), m_bitmap->frameHeight(), TRUE);
    Invalidate();
  }
}

BOOL CBitWnd::OnEraseBkgnd(CDC* dc) {
  if (m_bitmap != nullptr && dc != nullptr) {
    (void)m_bitmap->DrawFrame(dc->GetSafeHdc(), static_cast<UINT>(m_state));
  }
  // Reports the background as erased even when nothing was drawn, so the class's black brush is
  // not painted over or before the frame.
  return TRUE;
}

BOOL CBitWnd::OnSetCursor(CWnd* window, UINT hit_test, UINT message) {
  if (m_cursor == nullptr) return CWnd::OnSetCursor(window, hit_test, message);
  ::SetCursor(m_cursor);
  return TRUE;
}

void CBitWnd::OnMouseMove(UINT flags, CPoint point) {
  // One tracking request covers one visit of the mouse: m_tracking stays set until OnMouseLeave.
  // If the request fails, the flag stays 0 and the next move tries again. The hover time of 1
  // millisecond makes the hovered frame appear almost at once.
  if (!m_tracking) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_HOVER | TME_LEAVE;
    track.hwndTrack = m_hWnd;
    track.dwHoverTime = 1;
    m_tracking = ::_TrackMouseEvent(&track);
  }
  if (m_forwardMouse) ForwardToParent(WM_MOUSEMOVE, flags, point);
}

void CBitWnd::OnMouseHover(UINT /*flags*/, CPoint /*point*/) {
  // A strip with a single frame stays at 0, since DrawFrame refuses an index the strip does not
  // have and would leave the window undrawn.
  m_state = m_bitmap != nullptr && m_bitmap->frameCount() > 1 ? 1 : 0;
  Invalidate();
}

void CBitWnd::OnMouseLeave() {
  m_state = 0;
  // The system drops the tracking request once it has reported the leave, so the next move has to
  // ask again.
  m_tracking = FALSE;
  Invalidate();
}

void CBitWnd::OnLButtonDown(UINT flags, CPoint point) {
  // The pressed picture needs a third frame. A strip of two goes back to frame 0 while the button
  // is down, which still shows a change from the hovered frame.
  m_state = m_bitmap != nullptr && m_bitmap->frameCount() > 2 ? 2 : 0;
  Invalidate();
  if (m_forwardMouse) ForwardToParent(WM_LBUTTONDOWN, flags, point);
}

void CBitWnd::OnLButtonUp(UINT flags, CPoint point) {
  m_state = m_bitmap != nullptr && m_bitmap->frameCount() > 1 ? 1 : 0;
  Invalidate();
  // No capture: a release over the window is a click even when the press was elsewhere.
  ::SendMessage(::GetParent(m_hWnd), WM_COMMAND,
                MAKELONG(static_cast<WORD>(GetDlgCtrlID()), static_cast<WORD>(BN_CLICKED)),
                reinterpret_cast<LPARAM>(m_hWnd));
  if (m_forwardMouse) ForwardToParent(WM_LBUTTONUP, flags, point);
}

void CBitWnd::ForwardToParent(UINT message, UINT flags, CPoint point) {
  HWND parent = ::GetParent(m_hWnd);
  if (parent == nullptr) return;
  // The point goes through screen coordinates: with this window at (10, 20) in the parent, (5, 5)
  // arrives as (15, 25). Each coordinate is then packed into 16 bits.
  POINT at = point;
  ClientToScreen(&at);
  ::ScreenToClient(parent, &at);
  ::SendMessage(parent, message, flags, MAKELONG(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
}
