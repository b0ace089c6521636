/*
 * Shows one line of white text, centred across a black child window. Create makes the brush that
 * OnPaint fills with, and SetText only stores a copy, so new text appears at the next paint.
 */
#include "stream_dvr_viewer/status_text_wnd.h"

#include <cstring>

BEGIN_MESSAGE_MAP(CStatusTextWnd, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

CStatusTextWnd::~CStatusTextWnd() {
  if (m_background != nullptr) DeleteObject(m_background);
}

BOOL CStatusTextWnd::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // Made once and kept, so a repeated Create leaks no brush.
  if (m_background == nullptr) m_background = CreateSolidBrush(RGB(0, 0, 0));
  return CWnd::Create(nullptr, "", style, rect, parent, id);
}

void CStatusTextWnd::SetText(const char* text) {
  if (text == nullptr) text = "";
  // NOTE: bounded to the member, whatever the caller passes.
  const size_t length = strnlen(text, kStatusTextBytes - 1);
  std::memcpy(m_text, text, length);
  m_text[length] = 0;
}

void CStatusTextWnd::OnPaint() {
  CPaintDC dc(this);
  RECT client{};
  GetClientRect(&client);
  FillRect(dc.m_hDC, &client, m_background);
  SetBkColor(dc.m_hDC, RGB(0, 0, 0));
  SetTextColor(dc.m_hDC, RGB(255, 255, 255));
  DrawText(dc.m_hDC, m_text, -1, &client, DT_CENTER | DT_VCENTER);
}
