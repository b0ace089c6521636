#include "camera_viewer/panel_controls.h"

#include <algorithm>

CButtonST::CButtonST() {
  // The classic face colours: background and text in and out of the pointer and with focus.
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  const COLORREF text = ::GetSysColor(COLOR_BTNTEXT);
  m_colors[BTNST_COLOR_BK_IN] = face;
  m_colors[BTNST_COLOR_FG_IN] = text;
  m_colors[BTNST_COLOR_BK_OUT] = face;
  m_colors[BTNST_COLOR_FG_OUT] = text;
  m_colors[BTNST_COLOR_BK_FOCUS] = face;
  m_colors[BTNST_COLOR_FG_FOCUS] = text;
}

CButtonST::~CButtonST() { FreeImages(); }

void CButtonST::FreeImages() {
  if (m_iconIn != nullptr) ::DestroyIcon(m_iconIn);
  if (m_iconOut != nullptr && m_iconOut != m_iconIn) ::DestroyIcon(m_iconOut);
  m_iconIn = m_iconOut = nullptr;
  if (m_bitmapIn != nullptr) ::DeleteObject(m_bitmapIn);
  if (m_bitmapOut != nullptr && m_bitmapOut != m_bitmapIn) ::DeleteObject(m_bitmapOut);
  m_bitmapIn = m_bitmapOut = nullptr;
}

DWORD CButtonST::SetStateIcons(int icon_in, int icon_out) {
  FreeImages();
  if (icon_in != 0) {
    m_iconIn = static_cast<HICON>(::LoadImage(::platform::CurrentResourceModule(),
                                              MAKEINTRESOURCE(icon_in), IMAGE_ICON, 0, 0,
                                              LR_DEFAULTCOLOR));
  }
  if (icon_out != 0) {
    m_iconOut = static_cast<HICON>(::LoadImage(::platform::CurrentResourceModule(),
                                               MAKEINTRESOURCE(icon_out), IMAGE_ICON, 0, 0,
                                               LR_DEFAULTCOLOR));
  }
  if (m_hWnd != nullptr) Invalidate();
  return (icon_in != 0 && m_iconIn == nullptr) || (icon_out != 0 && m_iconOut == nullptr) ? 1 : 0;
}

DWORD CButtonST::SetStateBitmaps(int bitmap_in, COLORREF transparent_in, int bitmap_out,
                                 COLORREF transparent_out) {
  FreeImages();
  if (bitmap_in != 0) {
    m_bitmapIn = static_cast<HBITMAP>(::LoadImage(::platform::CurrentResourceModule(),
                                                  MAKEINTRESOURCE(bitmap_in), IMAGE_BITMAP, 0, 0,
                                                  LR_DEFAULTCOLOR));
  }
  if (bitmap_out != 0) {
    m_bitmapOut = static_cast<HBITMAP>(::LoadImage(::platform::CurrentResourceModule(),
                                                   MAKEINTRESOURCE(bitmap_out), IMAGE_BITMAP, 0, 0,
                                                   LR_DEFAULTCOLOR));
  }
  m_transparentIn = transparent_in;
  m_transparentOut = transparent_out;
  if (m_hWnd != nullptr) Invalidate();
  return (bitmap_in != 0 && m_bitmapIn == nullptr) || (bitmap_out != 0 && m_bitmapOut == nullptr)
             ? 1
             : 0;
}

DWORD CButtonST::SetCaptionFontSize(int height) {
  m_captionHeight = height;
  return 0;
}

DWORD CButtonST::SetCheckState(int check, BOOL repaint) {
  const DWORD type = GetButtonStyle() & BS_TYPEMASK;
  if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
    m_checked = check != 0 ? TRUE : FALSE;
    SetCheck(m_checked ? BST_CHECKED : BST_UNCHECKED);
    if (repaint && m_hWnd != nullptr) Invalidate();
  }
  return 0;
}

int CButtonST::GetCheckState() const {
  // A click toggles the button's own state (BS_AUTOCHECKBOX); that is the one to read.
  if (m_hWnd != nullptr) return GetCheck() == BST_CHECKED ? 1 : 0;
  return m_checked ? 1 : 0;
}

DWORD CButtonST::ShiftColor(BYTE slot, short shift, BOOL repaint) {
  if (slot >= kColorSlots) return 3;
  if (shift < -255 || shift > 255) return 5;
  const COLORREF color = m_colors[slot];
  auto channel = [shift](int value) {
    return static_cast<BYTE>(std::clamp(value + shift, 0, 255));
  };
  m_colors[slot] =
      RGB(channel(GetRValue(color)), channel(GetGValue(color)), channel(GetBValue(color)));
  if (repaint && m_hWnd != nullptr) Invalidate();
  return 0;
}

DWORD CButtonST::SetPopupMenu(UINT menu, HWND parent, BOOL /*style*/, UINT /*toolbar*/,
                              int /*image_width*/, int /*image_height*/, COLORREF /*transparent*/,
                              BOOL repaint) {
  m_menu = menu;
  m_menuParent = menu != 0 ? parent : nullptr;
  if (repaint && m_hWnd != nullptr) Invalidate();
  return 0;
}

DWORD CButtonST::SetMenuCallback(HWND window, UINT message, LPARAM lparam) {
  m_callbackWindow = window;
  m_callbackMessage = message;
  m_callbackLParam = lparam;
  return 0;
}

CBitSlider::~CBitSlider() {
  if (m_afterThumb != nullptr) ::DeleteObject(m_afterThumb);
  if (m_beforeThumb != nullptr) ::DeleteObject(m_beforeThumb);
}

void CBitSlider::EnableTooltip(UINT thumb_bitmap, int frame_width, int frame_height) {
  if (m_thumbBitmap != 0 || thumb_bitmap == 0) return;
  m_thumbBitmap = thumb_bitmap;
  m_frameWidth = frame_width;
  m_frameHeight = frame_height;
}

void CBitSlider::SetSkinBitmaps(UINT after_thumb, UINT before_thumb) {
  if (m_afterThumb != nullptr) ::DeleteObject(m_afterThumb);
  if (m_beforeThumb != nullptr) ::DeleteObject(m_beforeThumb);
  m_afterThumb = ::LoadBitmap(::platform::CurrentResourceModule(), MAKEINTRESOURCE(after_thumb));
  m_beforeThumb = ::LoadBitmap(::platform::CurrentResourceModule(), MAKEINTRESOURCE(before_thumb));
  BITMAP info{};
  if (m_beforeThumb != nullptr && ::GetObject(m_beforeThumb, sizeof info, &info) != 0 &&
      m_hWnd != nullptr) {
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, info.bmWidth, info.bmHeight, SWP_NOMOVE);
  }
}

void CBitSlider::CreateValueBox(void* /*formatter*/, int gap, int height) {
  m_valueGap = gap;
  m_valueHeight = height;
  if (m_valueBox.m_hWnd != nullptr || m_hWnd == nullptr) return;
  m_valueBox.Create(WS_CHILD | WS_VISIBLE | ES_CENTER, CRect(), GetParent(), 65535);
}

void CBitSlider::SetValueFont(CFont* font, BOOL /*redraw*/) {
  if (font == nullptr || m_valueFont.m_hObject != nullptr) return;
  LOGFONT log{};
  if (font->GetLogFont(&log) == 0) return;
  log.lfCharSet = DEFAULT_CHARSET;
  if (!m_valueFont.CreateFontIndirect(&log)) return;
  if (m_valueBox.m_hWnd != nullptr) m_valueBox.SetFont(&m_valueFont, TRUE);
}

void CBitSlider::MoveSlider(LPCRECT rect, BOOL repaint) {
  if (rect == nullptr) return;
  if (m_valueBoxVisible && m_valueBox.m_hWnd != nullptr) {
    m_valueBox.MoveWindow(rect->left, rect->bottom + m_valueGap, rect->right - rect->left,
                          m_valueHeight, repaint);
  }
  MoveWindow(rect, repaint);
}

void CBitSlider::ShowSlider(int command) {
  if (m_valueBox.m_hWnd != nullptr) m_valueBox.ShowWindow(command);
  ShowWindow(command);
}
