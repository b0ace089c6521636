/*
 * Draws and runs two skinned controls, a button and a slider. The button turns itself into an
 * owner-drawn one when attached; its handlers change the hover, check and menu flags and
 * invalidate, and DrawItem derives the look from them. A click toggles a check box or opens the
 * popup menu, whose choice is posted to a parent window. The slider leaves the position to the
 * standard track bar and paints two bitmaps around a separate thumb window. It paints nothing
 * until both EnableTooltip and SetSkinBitmaps have done their work on an existing window.
 */
#include "camera_viewer/panel_controls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "platform/window/input.h"

// ---------------------------------------------------------------------------------------
// CButtonST

namespace {

// DrawItem fills the whole face with this white; the background slots of m_colors play no part in
// it.
constexpr COLORREF kFaceColor = RGB(255, 255, 255);

// A null or unreadable bitmap sets `read` to false and gives a size of 0 x 0.
SIZE BitmapSize(HBITMAP bitmap, bool* read) {
  BITMAP info{};
  *read = bitmap != nullptr && ::GetObject(bitmap, sizeof info, &info) != 0;
  return SIZE{info.bmWidth, info.bmHeight};
}

}  // namespace

// WM_MEASUREITEM and WM_MENUCHAR go to the owner of a menu, and OnClicked makes this button the
// owner of its popup.
BEGIN_MESSAGE_MAP(CButtonST, CButton)
ON_CONTROL_REFLECT_EX(BN_CLICKED, &CButtonST::OnClicked)
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_KILLFOCUS()
ON_WM_CANCELMODE()
ON_WM_GETDLGCODE()
ON_WM_SYSCOLORCHANGE()
ON_MESSAGE(BM_SETSTYLE, &CButtonST::OnSetStyle)
ON_MESSAGE(BM_SETCHECK, &CButtonST::OnSetCheck)
ON_MESSAGE(BM_GETCHECK, &CButtonST::OnGetCheck)
ON_MESSAGE(WM_MEASUREITEM, &CButtonST::OnMeasureItem)
ON_MESSAGE(WM_MENUCHAR, &CButtonST::OnMenuChar)
END_MESSAGE_MAP()

CButtonST::CButtonST() { SetDefaultColors(); }

CButtonST::~CButtonST() {
  FreeImages();
  m_menuObject.DestroyMenu();
}

// Even slots hold backgrounds and odd ones texts, so kColorSlots must be even. OnSysColorChange
// calls this too, which drops whatever ShiftColor had changed.
void CButtonST::SetDefaultColors() {
  // Each background slot takes the system's button face, each text slot its button text.
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  const COLORREF text = ::GetSysColor(COLOR_BTNTEXT);
  for (int slot = 0; slot < kColorSlots; slot += 2) {
    m_colors[slot] = face;
    m_colors[slot + 1] = text;
  }
}

// Does nothing without a window, so the setters that end here can run before the button is
// created.
void CButtonST::Repaint() {
  if (m_hWnd != nullptr) Invalidate();
}

// Both image setters start here, so a button holds icons or bitmaps, not both. Everything is set
// back to null and zero, which makes a second call harmless.
void CButtonST::FreeImages() {
  if (m_iconIn != nullptr) ::DestroyIcon(m_iconIn);
  // One icon may serve both states; it must be destroyed only once.
  if (m_iconOut != nullptr && m_iconOut != m_iconIn) ::DestroyIcon(m_iconOut);
  m_iconIn = m_iconOut = nullptr;
  m_iconInSize = m_iconOutSize = SIZE{};
  for (HBITMAP* bitmap : {&m_bitmapIn, &m_bitmapOut, &m_maskIn, &m_maskOut}) {
    if (*bitmap != nullptr) ::DeleteObject(*bitmap);
    *bitmap = nullptr;
  }
  m_bitmapInSize = m_bitmapOutSize = SIZE{};
}

void CButtonST::PreSubclassWindow() {
  // The type has to be read before ModifyStyle replaces it with BS_OWNERDRAW. From then on
  // m_isCheckBox and m_isDefault are what remembers it.
  m_buttonType = GetStyle() & BS_TYPEMASK;
  // The check-box types (2, 3) have the bit of value 2.
  if (m_buttonType & 0x2) m_isCheckBox = TRUE;
  if (m_buttonType == BS_DEFPUSHBUTTON) {
    m_isDefault = TRUE;
    m_buttonType = BS_PUSHBUTTON;
  }
  ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW, SWP_FRAMECHANGED);
  CButton::PreSubclassWindow();
}

BOOL CButtonST::PreTranslateMessage(MSG* message) {
  // Quick clicks count as clicks.
  if (message->message == WM_LBUTTONDBLCLK && message->hwnd == m_hWnd) {
    // Windows reports the second press on an owner-drawn button as a double click, not as
    // BN_CLICKED, so OnClicked would miss it.
    message->message = WM_LBUTTONDOWN;
  }
  return CButton::PreTranslateMessage(message);
}

// Id 0 means no image for that state. A failed load also gives a null handle, which SetIconHandles
// skips in the same way. Size 0 x 0 loads the resource at its own size.
DWORD CButtonST::SetStateIcons(int icon_in, int icon_out) {
  HINSTANCE module = ::platform::CurrentResourceModule();
  HICON in = icon_in == 0 ? nullptr
                          : static_cast<HICON>(::LoadImage(module, MAKEINTRESOURCE(icon_in),
                                                           IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
  HICON out = icon_out == 0 ? nullptr
                            : static_cast<HICON>(::LoadImage(module, MAKEINTRESOURCE(icon_out),
                                                             IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
  return SetIconHandles(in, out);
}

// Takes ownership of both handles, also on failure. They must not be the ones already held,
// because those are destroyed first. Returns 0, or 1 when an icon cannot be read.
DWORD CButtonST::SetIconHandles(HICON icon_in, HICON icon_out) {
  FreeImages();
  for (const auto& [icon, kept, size] :
       {std::tuple{icon_in, &m_iconIn, &m_iconInSize}, {icon_out, &m_iconOut, &m_iconOutSize}}) {
    if (icon == nullptr) continue;
    *kept = icon;
    ICONINFO info{};
    if (!::GetIconInfo(icon, &info)) {
      // When the first icon fails, the second is not stored yet and FreeImages would not reach it.
      // If both are the same handle, FreeImages destroys it through m_iconIn.
      if (icon_out != nullptr && icon_out != icon_in && kept == &m_iconIn) ::DestroyIcon(icon_out);
      FreeImages();
      return 1;
    }
    // The hotspot of an icon is its centre.
    *size = SIZE{static_cast<LONG>(info.xHotspot * 2), static_cast<LONG>(info.yHotspot * 2)};
    // GetIconInfo hands out copies of the icon's bitmaps, which the caller has to delete or they
    // leak on every call.
    if (info.hbmMask != nullptr) ::DeleteObject(info.hbmMask);
    if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
  }
  Repaint();
  return 0;
}

DWORD CButtonST::SetStateBitmaps(int bitmap_in, COLORREF transparent_in, int bitmap_out,
                                 COLORREF transparent_out) {
  HINSTANCE module = ::platform::CurrentResourceModule();
  HBITMAP in = bitmap_in == 0
                   ? nullptr
                   : static_cast<HBITMAP>(::LoadImage(module, MAKEINTRESOURCE(bitmap_in),
                                                      IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
  HBITMAP out = bitmap_out == 0
                    ? nullptr
                    : static_cast<HBITMAP>(::LoadImage(module, MAKEINTRESOURCE(bitmap_out),
                                                       IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
  return SetBitmapHandles(in, transparent_in, out, transparent_out);
}

// Takes ownership of both bitmaps and edits their pixels through MakeMaskBitmap. Returns 0, 1 when
// a bitmap cannot be read, or 2 when its mask cannot be made; after a failure the button has no
// image.
DWORD CButtonST::SetBitmapHandles(HBITMAP bitmap_in, COLORREF transparent_in, HBITMAP bitmap_out,
                                  COLORREF transparent_out) {
  FreeImages();
  // Both handles are stored before the loop, so FreeImages releases the second one even if the
  // first fails.
  m_bitmapIn = bitmap_in;
  m_bitmapOut = bitmap_out;
  m_transparentIn = transparent_in;
  m_transparentOut = transparent_out;
  for (const auto& [bitmap, size, mask, transparent] :
       {std::tuple{bitmap_in, &m_bitmapInSize, &m_maskIn, transparent_in},
        {bitmap_out, &m_bitmapOutSize, &m_maskOut, transparent_out}}) {
    if (bitmap == nullptr) continue;
    bool read = false;
    *size = BitmapSize(bitmap, &read);
    if (!read) {
      FreeImages();
      return 1;
    }
    *mask = MakeMaskBitmap(bitmap, size->cx, size->cy, transparent);
    if (*mask == nullptr) {
      FreeImages();
      return 2;
    }
  }
  Repaint();
  return 0;
}

// Returns a new one-bit mask that the caller owns, or null. The bitmap must not be selected into
// another device context, since GDI allows only one at a time.
HBITMAP CButtonST::MakeMaskBitmap(HBITMAP bitmap, int width, int height, COLORREF transparent) {
  HBITMAP mask = ::CreateBitmap(width, height, 1, 1, nullptr);
  if (mask == nullptr) return nullptr;
  HDC source = ::CreateCompatibleDC(nullptr);
  HDC target = ::CreateCompatibleDC(nullptr);
  // The earlier objects are kept and selected back at the end: a bitmap still selected in a device
  // context cannot be deleted later.
  HGDIOBJ old_source = ::SelectObject(source, bitmap);
  HGDIOBJ old_target = ::SelectObject(target, mask);
  // Colour to monochrome: the source's background colour becomes 1 (white), the rest 0.
  const COLORREF old_background = ::SetBkColor(source, transparent);
  ::BitBlt(target, 0, 0, width, height, source, 0, 0, SRCCOPY);
  // The transparent pixels of the bitmap itself become black, for the SRCPAINT of drawing.
  ::SetBkColor(source, RGB(0, 0, 0));
  ::SetTextColor(source, RGB(255, 255, 255));
  ::BitBlt(source, 0, 0, width, height, target, 0, 0, SRCAND);
  ::SetBkColor(source, old_background);
  ::SelectObject(source, old_source);
  ::SelectObject(target, old_target);
  ::DeleteDC(source);
  ::DeleteDC(target);
  return mask;
}

// Does not repaint: the new height shows with the next drawing, when DrawCaption builds its font.
// By the LOGFONT rule a negative value is the character height, a positive one the cell height.
DWORD CButtonST::SetCaptionFontSize(int height) {
  m_captionFontHeight = height;
  return 0;
}

DWORD CButtonST::SetCheckState(int check, BOOL repaint) {
  // Ignored for push buttons. The kind is known only after PreSubclassWindow, so a call before the
  // window is attached has no effect.
  if (m_isCheckBox) {
    m_checked = check != 0 ? TRUE : FALSE;
    if (repaint) Repaint();
  }
  return 0;
}

int CButtonST::GetCheckState() const { return m_checked ? 1 : 0; }

// Makes a slot lighter or darker without changing the differences between its channels. Returns 3
// for a bad slot and 5 for a shift outside -255..255; the colour then stays as it was.
DWORD CButtonST::ShiftColor(BYTE slot, short shift, BOOL repaint) {
  if (slot >= kColorSlots) return 3;
  if (shift < -255 || shift > 255) return 5;
  const COLORREF color = m_colors[slot];
  const int channels[3] = {GetRValue(color), GetGValue(color), GetBValue(color)};
  // One amount for all three channels: the smallest room upwards, the largest downwards.
  int applied = shift;
  for (const int channel : channels) {
    // Shifting (250, 100, 100) by 20 leaves room for only 5 and gives (255, 105, 105). Shifting
    // (10, 50, 60) by -30 stops at -10 and gives (0, 40, 50).
    applied = shift > 0 ? std::min(applied, 255 - channel) : std::max(applied, -channel);
  }
  m_colors[slot] = RGB(channels[0] + applied, channels[1] + applied, channels[2] + applied);
  if (repaint) Repaint();
  return 0;
}

DWORD CButtonST::SetPopupMenu(UINT menu, HWND parent, BOOL style, UINT /*toolbar*/,
                              int /*image_width*/, int /*image_height*/, COLORREF /*transparent*/,
                              BOOL repaint) {
  // The old menu and its parent go first, so a failed load leaves a button without a menu, which
  // OnClicked accepts. Menu id 0 just removes the menu.
  m_menuObject.DestroyMenu();
  m_menuParent = nullptr;
  m_menuOpen = FALSE;
  m_menu = 0;
  if (menu != 0) {
    // Both settings are made on the BCMenu class, not on this button's menu object.
    BCMenu::SetMenuDrawMode(static_cast<UINT>(style));
    BCMenu::SetSelectDisableMode(style);
    if (!m_menuObject.LoadMenu(menu)) return 1;
    m_menu = menu;
    m_menuParent = parent;
  }
  if (repaint) Repaint();
  return 0;
}

// OnClicked sends this message just before the popup opens, with the BCMenu pointer as WPARAM and
// `lparam` as given. It waits for the answer, so the window can still adjust the items.
DWORD CButtonST::SetMenuCallback(HWND window, UINT message, LPARAM lparam) {
  m_callbackWindow = window;
  m_callbackMessage = message;
  m_callbackLParam = lparam;
  return 0;
}

// Hovering switches only a push button to its "in" image. A check box shows it while held down or
// checked, both of which DrawItem has put into m_pressed.
BOOL CButtonST::UseInImage() const { return m_pressed || (!m_isCheckBox && m_hovered); }

void CButtonST::DrawItem(LPDRAWITEMSTRUCT draw) {
  if (draw == nullptr) return;
  CDC* dc = CDC::FromHandle(draw->hDC);
  const BOOL selected = (draw->itemState & ODS_SELECTED) != 0;
  // Set before any painting, because the edge, the image and the caption all read it. An open menu
  // keeps a push button looking pressed.
  m_pressed = m_isCheckBox ? (selected || m_checked) : (selected || m_menuOpen);
  m_focused = (draw->itemState & ODS_FOCUS) != 0;
  const CRect item(draw->rcItem);
  dc->SetBkMode(TRANSPARENT);
  PaintFace(dc, item);
  if (!m_isCheckBox) PaintEdge(dc, item);
  // The image step moves this rectangle's left side past the image when there is a caption. An
  // "in" image is required: an "out" image alone is not drawn.
  CRect caption = item;
  if (m_iconIn != nullptr) {
    DrawStateIcon(dc, &caption);
  } else if (m_bitmapIn != nullptr) {
    // The mask's 1 bits are drawn in this colour, and only white leaves the face unchanged under
    // SRCAND.
    dc->SetBkColor(RGB(255, 255, 255));
    DrawStateBitmap(dc, &caption);
  }
  std::string text;
  GetWindowText(text);
  if (!text.empty()) DrawCaption(dc, text, &caption, m_pressed);
}

void CButtonST::PaintFace(CDC* dc, const CRect& item) { dc->FillSolidRect(&item, kFaceColor); }

void CButtonST::PaintEdge(CDC* dc, const CRect& item) {
  const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
  const COLORREF highlight = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  // Swapping the two colours makes the edge look sunken or raised. A button neither pressed nor
  // hovered gets no edge.
  if (m_pressed) {
    dc->Draw3dRect(&item, shadow, highlight);
  } else if (m_hovered) {
    dc->Draw3dRect(&item, highlight, shadow);
  }
}

// Centres the image vertically, and horizontally too when there is no caption. In a 100 x 30 item,
// a 16 x 16 image with a margin of 4 goes to (4, 7) and moves the caption's left side to 20;
// without a caption it goes to (42, 7).
CRect CButtonST::PlaceImage(const CRect& item, SIZE size, BOOL has_caption, CRect* caption) const {
  CRect place;
  if (has_caption) {
    place.left = item.left + m_imageMargin;
    caption->left += size.cx + m_imageMargin;
  } else {
    place.left = item.left + (item.Width() - size.cx) / 2;
  }
  place.top = item.top + (item.Height() - size.cy) / 2;
  place.right = place.left + size.cx;
  place.bottom = place.top + size.cy;
  if (m_pressed && !m_isCheckBox) place.OffsetRect(m_pressedOffsetX, m_pressedOffsetY);
  return place;
}

void CButtonST::DrawStateIcon(CDC* dc, CRect* caption) {
  // Without an "out" icon, the "in" icon serves both states.
  const bool in = UseInImage() || m_iconOut == nullptr;
  HICON icon = in ? m_iconIn : m_iconOut;
  const SIZE size = in ? m_iconInSize : m_iconOutSize;
  // PlaceImage gets a copy as the item, because it changes the caption rectangle while still
  // computing from the item.
  const CRect place = PlaceImage(CRect(*caption), size, GetWindowTextLength() > 0, caption);
  ::DrawState(dc->GetSafeHdc(), nullptr, nullptr, reinterpret_cast<LPARAM>(icon), 0, place.left,
              place.top, size.cx, size.cy, DST_ICON | DSS_NORMAL);
}

void CButtonST::DrawStateBitmap(CDC* dc, CRect* caption) {
  const bool in = UseInImage() || m_bitmapOut == nullptr;
  HBITMAP bitmap = in ? m_bitmapIn : m_bitmapOut;
  HBITMAP mask = in ? m_maskIn : m_maskOut;
  const SIZE size = in ? m_bitmapInSize : m_bitmapOutSize;
  // The place counts only for the caption: the bitmap stays at the corner, pressed or not.
  (void)PlaceImage(CRect(*caption), size, GetWindowTextLength() > 0, caption);
  HDC memory = ::CreateCompatibleDC(dc->GetSafeHdc());
  HGDIOBJ previous = ::SelectObject(memory, mask);
  // The mask's 1 bits take the white background colour: the face shows through them.
  ::BitBlt(dc->GetSafeHdc(), 0, 0, size.cx, size.cy, memory, 0, 0, SRCAND);
  ::SelectObject(memory, bitmap);
  ::BitBlt(dc->GetSafeHdc(), 0, 0, size.cx, size.cy, memory, 0, 0, SRCPAINT);
  ::SelectObject(memory, previous);
  ::DeleteDC(memory);
}

// Measures the wrapped text first, then moves the measured rectangle to the middle of the box and
// draws there. The font lives only for this call and is selected out before it is deleted.
void CButtonST::DrawCaption(CDC* dc, const std::string& text, CRect* caption, BOOL pressed) {
  LOGFONT log{};
  log.lfHeight = m_captionFontHeight;
  log.lfWeight = 300;
  log.lfCharSet = DEFAULT_CHARSET;
  std::strncpy(log.lfFaceName, "Arial", LF_FACESIZE - 1);
  HFONT font = ::CreateFontIndirect(&log);
  HGDIOBJ previous = ::SelectObject(dc->GetSafeHdc(), font);
  CRect box = *caption;
  if (!m_isCheckBox) {
    // A push button uses its own caption box, counted from the button's corner, so the space
    // PlaceImage set aside matters only to a check box.
    box = CRect(0, 0, m_captionWidth + 1, m_captionHeight);
    if (pressed) box.OffsetRect(m_pressedOffsetX, m_pressedOffsetY);
  }
  CRect measured = box;
  dc->DrawText(text, &measured, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
  // A text of 31 x 14 in a box of 61 x 20 moves by 15 and 3.
  measured.OffsetRect((box.Width() - measured.Width()) / 2, (box.Height() - measured.Height()) / 2);
  // Hovered or pressed wins over focused, and focused over the normal colours.
  const BOOL hot = m_hovered || pressed;
  dc->SetTextColor(
      hot ? m_colors[BTNST_COLOR_FG_IN]
          : (m_focused ? m_colors[BTNST_COLOR_FG_FOCUS] : m_colors[BTNST_COLOR_FG_OUT]));
  dc->SetBkColor(hot ? m_colors[BTNST_COLOR_BK_IN]
                     : (m_focused ? m_colors[BTNST_COLOR_BK_FOCUS] : m_colors[BTNST_COLOR_BK_OUT]));
  dc->DrawText(text, &measured, DT_WORDBREAK | DT_CENTER);
  ::SelectObject(dc->GetSafeHdc(), previous);
  ::DeleteObject(font);
}

void CButtonST::OnMouseMove(UINT flags, CPoint point) {
  CButton::OnMouseMove(flags, point);
  // A drag that began elsewhere with the left button down does not light up this button.
  if ((flags & MK_LBUTTON) && !m_hovered) return;
  POINT screen = point;
  ClientToScreen(&screen);
  // While the mouse is captured, moves arrive from outside the button too, so the window under the
  // pointer is what counts.
  if (::WindowFromPoint(screen) == m_hWnd) {
    if (!m_hovered) {
      m_hovered = TRUE;
      Repaint();
      TRACKMOUSEEVENT track{};
      // Windows sends one WM_MOUSELEAVE per request, so each new hover asks again.
      track.cbSize = sizeof track;
      track.dwFlags = TME_LEAVE;
      track.hwndTrack = m_hWnd;
      ::_TrackMouseEvent(&track);
    }
  } else if (m_hovered) {
    m_hovered = FALSE;
    Repaint();
  }
}

void CButtonST::OnMouseLeave() {
  if (!m_hovered) return;
  m_hovered = FALSE;
  Repaint();
}

void CButtonST::OnKillFocus(CWnd* new_focus) {
  CButton::OnKillFocus(new_focus);
  // Losing the focus ends the hover look as well, even if no leave message has come; OnCancelMode
  // does the same.
  OnMouseLeave();
}

void CButtonST::OnCancelMode() {
  CButton::OnCancelMode();
  OnMouseLeave();
}

UINT CButtonST::OnGetDlgCode() {
  // An owner-drawn style no longer says whether this is the default button. Both flags are cleared
  // and exactly one is set from m_isDefault, so a dialog can still handle Enter.
  const UINT code = static_cast<UINT>(Default()) & ~(DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
  return code | (m_isDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
}

void CButtonST::OnSysColorChange() {
  CButton::OnSysColorChange();
  SetDefaultColors();
  Repaint();
}

// Dialogs send this message to move the default mark between buttons. The mark is noted in
// m_isDefault, and the type passed on stays BS_OWNERDRAW; otherwise DrawItem would no longer be
// called.
LRESULT CButtonST::OnSetStyle(WPARAM style, LPARAM redraw) {
  const UINT type = static_cast<UINT>(style) & BS_TYPEMASK;
  if (type == BS_DEFPUSHBUTTON) m_isDefault = TRUE;
  if (type == BS_PUSHBUTTON) m_isDefault = FALSE;
  return DefWindowProc(BM_SETSTYLE, (style & ~static_cast<WPARAM>(BS_TYPEMASK)) | BS_OWNERDRAW,
                       redraw);
}

LRESULT CButtonST::OnSetCheck(WPARAM check, LPARAM /*lparam*/) {
  if (m_isCheckBox) {
    // The indeterminate state counts as checked, so OnGetCheck later answers BST_CHECKED for it.
    m_checked = check == BST_CHECKED || check == BST_INDETERMINATE ? TRUE : FALSE;
    Repaint();
  }
  return 0;
}

LRESULT CButtonST::OnGetCheck(WPARAM, LPARAM) { return m_checked ? BST_CHECKED : BST_UNCHECKED; }

// Each path returns FALSE so that the parent window also receives the click notification.
BOOL CButtonST::OnClicked() {
  SetFocus();
  if (m_isCheckBox) {
    m_checked = !m_checked;
    Repaint();
    return FALSE;
  }
  // Without a loaded menu the click is just a click: nothing opens and only the parent acts.
  BCMenu* popup = m_menuObject.GetSubBCMenu(0);
  if (popup == nullptr) return FALSE;
  m_menuOpen = TRUE;
  Repaint();
  if (m_callbackWindow != nullptr) {
    ::SendMessage(m_callbackWindow, m_callbackMessage, reinterpret_cast<WPARAM>(popup),
                  m_callbackLParam);
  }
  RECT rect{};
  GetWindowRect(&rect);
  // The popup opens at the button's lower left corner, and the call returns only when it closes.
  // TPM_RETURNCMD gives the chosen id directly, or 0 when the user cancels.
  const UINT chosen = static_cast<UINT>(::TrackPopupMenuEx(
      popup->m_hMenu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_NONOTIFY | TPM_RETURNCMD, rect.left,
      rect.bottom, m_hWnd, nullptr));
  m_menuOpen = FALSE;
  Repaint();
  // Posted, not sent: the parent acts on the command after this handler has returned. Without a
  // parent window the choice is dropped.
  if (chosen != 0 && m_menuParent != nullptr) {
    ::PostMessage(m_menuParent, WM_COMMAND, MAKELONG(static_cast<WORD>(chosen), 0), 0);
  }
  return FALSE;
}

LRESULT CButtonST::OnMeasureItem(WPARAM /*wparam*/, LPARAM lparam) {
  auto* measure = reinterpret_cast<LPMEASUREITEMSTRUCT>(lparam);
  // A button's own WM_MEASUREITEM has another control type and goes to the default handler, as do
  // menus that are not a BCMenu.
  if (measure != nullptr && measure->CtlType == ODT_MENU) {
    if (CMenu* menu = CMenu::FromHandlePermanent(::platform::TrackingMenu())) {
      if (dynamic_cast<BCMenu*>(menu) != nullptr) {
        menu->MeasureItem(measure);
        return TRUE;
      }
    }
  }
  return Default();
}

LRESULT CButtonST::OnMenuChar(WPARAM wparam, LPARAM lparam) {
  CMenu* menu = CMenu::FromHandlePermanent(reinterpret_cast<HMENU>(lparam));
  // The cast also fails for a null pointer, so a handle with no permanent CMenu object falls
  // through to the default handler.
  if (dynamic_cast<BCMenu*>(menu) != nullptr) {
    return BCMenu::FindKeyboardShortcut(LOWORD(wparam), HIWORD(wparam), menu);
  }
  return Default();
}

// ---------------------------------------------------------------------------------------
// CBitSlider

BEGIN_MESSAGE_MAP(CBitSlider, CSliderCtrl)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CBitSlider::~CBitSlider() {
  // The value box is a child of the slider's parent, so it has to be destroyed explicitly. Its
  // font is deleted only after the box that uses it is gone.
  FreeSkinBitmaps();
  if (m_valueBox.m_hWnd != nullptr) m_valueBox.DestroyWindow();
  m_valueFont.DeleteObject();
  if (m_tooltip.m_hWnd != nullptr) m_tooltip.DestroyWindow();
  if (m_thumb.m_hWnd != nullptr) m_thumb.DestroyWindow();
  if (m_hWnd != nullptr) DestroyWindow();
}

// Creates the thumb window as well as the tooltip, so DrawSkin depends on this call. It needs an
// existing slider window and a bitmap id other than 0; once the thumb exists, further calls do
// nothing.
void CBitSlider::EnableTooltip(UINT thumb_bitmap, int frame_width, int frame_height) {
  if (m_thumb.m_hWnd != nullptr || thumb_bitmap == 0 || m_hWnd == nullptr) return;
  if (!m_thumb.Create(WS_CHILD | WS_VISIBLE, this, 0)) return;
  m_thumb.SetBitmap(static_cast<uint16_t>(thumb_bitmap), frame_width, frame_height);
  m_tooltip.Create(this);
  m_thumb.m_forwardMouse = TRUE;
  m_tooltip.AddTool(this, LPSTR_TEXTCALLBACK);
  m_tooltip.AddTool(&m_thumb, LPSTR_TEXTCALLBACK);
  m_tooltip.SetDelayTime(TTDT_AUTOMATIC, 100);
  // Replaces the callback text the tools were added with by the current position.
  UpdateTooltipText();
}

void CBitSlider::FreeSkinBitmaps() {
  // Only bitmaps made by SetSkinBitmaps are deleted; clearing the flag and pointers prevents a
  // second delete.
  if (m_ownsBitmaps) {
    delete m_afterThumb;
    delete m_beforeThumb;
  }
  m_afterThumb = m_beforeThumb = nullptr;
  m_ownsBitmaps = FALSE;
}

void CBitSlider::SetSkinBitmaps(UINT after_thumb, UINT before_thumb) {
  FreeSkinBitmaps();
  m_afterThumb = new CSkinBitmap(static_cast<uint16_t>(after_thumb), 0, 0);
  m_beforeThumb = new CSkinBitmap(static_cast<uint16_t>(before_thumb), 0, 0);
  m_ownsBitmaps = TRUE;
  // The slider takes the size of the "before" bitmap and keeps its position. Without a window the
  // bitmaps are only stored.
  if (m_hWnd != nullptr) {
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, m_beforeThumb->width(), m_beforeThumb->height(),
                   SWP_NOMOVE);
  }
}

// Every call updates the gap and height, but the box is created only once. It starts with an empty
// rectangle and gets its place from MoveSlider.
void CBitSlider::CreateValueBox(void* /*formatter*/, int gap, int height) {
  m_valueBoxGap = gap;
  m_valueBoxHeight = height;
  if (m_valueBoxCreated || m_hWnd == nullptr) return;
  m_valueBoxCreated =
      m_valueBox.Create(WS_CHILD | WS_VISIBLE | ES_CENTER, CRect(), GetParent(), 65535);
}

// Makes its own copy of the font, so the caller may delete the one passed in.
void CBitSlider::SetValueFont(CFont* font, BOOL /*redraw*/) {
  if (font == nullptr) return;
  LOGFONT log{};
  if (font->GetLogFont(&log) == 0) return;
  log.lfCharSet = DEFAULT_CHARSET;
  m_valueFont.DeleteObject();
  if (!m_valueFont.CreateFontIndirect(&log)) return;
  if (m_valueBox.m_hWnd != nullptr) m_valueBox.SetFont(&m_valueFont, TRUE);
}

// With a gap of 5 and a box height of 16, a slider at (10, 20, 110, 40) puts the box at (10, 45),
// 100 wide. The box is a sibling window and would not follow by itself.
void CBitSlider::MoveSlider(LPCRECT rect, BOOL repaint) {
  if (rect == nullptr) return;
  if (m_valueBoxShown && m_valueBox.m_hWnd != nullptr) {
    m_valueBox.MoveWindow(rect->left, rect->bottom + m_valueBoxGap, rect->right - rect->left,
                          m_valueBoxHeight, repaint);
  }
  MoveWindow(rect, repaint);
}

void CBitSlider::ShowSlider(int command) {
  if (m_valueBox.m_hWnd != nullptr) m_valueBox.ShowWindow(command);
  ShowWindow(command);
}

void CBitSlider::UpdateTooltipText() {
  char text[16];
  // The position is printed as it is, so it reads as a percentage only with a range of 0 to 100.
  std::snprintf(text, sizeof text, "%d%%", GetPos());
  // Comes before the tooltip check, so a slider without a tooltip is redrawn too.
  Invalidate();
  if (m_tooltip.m_hWnd == nullptr) return;
  m_tooltip.UpdateTipText(text, this);
  m_tooltip.UpdateTipText(text, &m_thumb);
}

// Takes the horizontal place from the track bar's own thumb and the top from m_thumbOffset. A
// 20-pixel bitmap thumb over a track-bar thumb from 50 to 60 goes to 55 to 75.
void CBitSlider::GetThumbWindowRect(LPRECT rect) {
  CRect client;
  if (m_thumb.m_hWnd != nullptr) m_thumb.GetClientRect(&client);
  RECT thumb{};
  GetThumbRect(&thumb);
  const int width = client.Width();
  rect->top = m_thumbOffset;
  rect->bottom = rect->top + client.Height();
  // Signed division, toward zero: a wider bitmap thumb is not centred on the track bar's.
  rect->left = thumb.left + (width - (thumb.right - thumb.left)) / 2;
  rect->right = rect->left + width;
}

// With `painting` set, the first bitmap reaches the thumb's right edge and the thumb window is
// moved into place. Without it, drawing stops at the thumb's left edge and the thumb window stays
// where it is.
void CBitSlider::DrawSkin(CDC* dc, BOOL painting) {
  if (m_thumb.m_hWnd == nullptr || m_beforeThumb == nullptr || m_afterThumb == nullptr ||
      dc == nullptr) {
    return;
  }
  CRect client;
  GetClientRect(&client);
  CRect thumb;
  GetThumbWindowRect(&thumb);
  const HDC target = dc->GetSafeHdc();
  (void)m_beforeThumb->Draw(target, 0, 0, painting ? thumb.right : thumb.left, client.Height(), 0,
                            0, FALSE);
  // NOTE: the source rectangle keeps the bitmap's size from the thumb's right edge on, so it
  // reaches past the bitmap; the copy is clipped to it.
  (void)m_afterThumb->Draw(target, thumb.right, 0, client.Width() - thumb.right, client.Height(),
                           thumb.right, 0, TRUE);
  if (m_valueBoxShown && m_valueBox.m_hWnd != nullptr) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", GetPos());
    m_valueBox.SetWindowText(text);
  }
  if (painting) m_thumb.MoveWindow(&thumb, TRUE);
}

BOOL CBitSlider::PreTranslateMessage(MSG* message) {
  // The tooltip has to see the mouse messages to know when to appear.
  if (m_tooltip.m_hWnd != nullptr) m_tooltip.RelayEvent(message);
  return CSliderCtrl::PreTranslateMessage(message);
}

void CBitSlider::OnPaint() {
  // Creating the paint context validates the window even when DrawSkin returns early; otherwise
  // WM_PAINT would keep coming.
  CPaintDC dc(this);
  DrawSkin(&dc, TRUE);
}

// TRUE reports the background as erased. Clearing it before OnPaint draws the bitmaps would
// flicker.
BOOL CBitSlider::OnEraseBkgnd(CDC* /*dc*/) { return TRUE; }

void CBitSlider::OnMouseMove(UINT flags, CPoint point) {
  {
    // This drawing and the tooltip text use the position from before the base class handles the
    // move. The repaint requested by UpdateTooltipText comes later and shows the new one. The
    // inner block releases the device context before the base class runs.
    CClientDC dc(this);
    DrawSkin(&dc, FALSE);
  }
  UpdateTooltipText();
  CSliderCtrl::OnMouseMove(flags, point);
}

void CBitSlider::OnLButtonDown(UINT flags, CPoint point) {
  CSliderCtrl::OnLButtonDown(flags, point);
}

void CBitSlider::OnLButtonUp(UINT flags, CPoint point) {
  Invalidate();
  UpdateTooltipText();
  CSliderCtrl::OnLButtonUp(flags, point);
}

BOOL CBitSlider::OnMouseWheel(UINT /*flags*/, short /*delta*/, CPoint /*point*/) {
  // The wheel never moves the slider.
  return TRUE;
}

BOOL CBitSlider::OnSetCursor(CWnd* window, UINT hit_test, UINT message) {
  // Without a cursor of its own the slider leaves the choice to the base class. TRUE below stops
  // further handling, which could replace the cursor just set.
  if (m_cursor == nullptr) return CSliderCtrl::OnSetCursor(window, hit_test, message);
  ::SetCursor(m_cursor);
  return TRUE;
}
