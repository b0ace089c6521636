/*
 * Creates each control by passing its window class name to CWnd::Create, and adds the two
 * operations that need more than a single message: reflected owner drawing for buttons and reading
 * a combo box item's text.
 */
#include "platform/controls/afx_controls.h"

#include <string>

BOOL CButton::Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(WC_BUTTON, caption, style, rect, parent, id);
}

void CButton::DrawItem(LPDRAWITEMSTRUCT draw) { (void)draw; }

// The WM_DRAWITEM lparam points to the draw structure. Returning TRUE marks the message as
// handled; others go to the base class.
BOOL CButton::OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  if (message == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lparam));
    if (result != nullptr) *result = TRUE;
    return TRUE;
  }
  return CWnd::OnChildNotify(message, wparam, lparam, result);
}

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(TRACKBAR_CLASS, "", style, rect, parent, id);
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(WC_EDIT, "", style, rect, parent, id);
}

BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(WC_STATIC, text, style, rect, parent, id);
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(WC_COMBOBOX, "", style, rect, parent, id);
}

int CComboBox::GetLBText(int index, CString& text) const {
  const int length = GetLBTextLen(index);
  if (length == CB_ERR) {
    text = "";
    return CB_ERR;
  }
  // The extra byte holds the terminator that CB_GETLBTEXT writes; the resize below drops it again.
  std::string buffer(static_cast<size_t>(length) + 1, '\0');
  SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
  buffer.resize(static_cast<size_t>(length));
  text = CString(buffer);
  return length;
}
