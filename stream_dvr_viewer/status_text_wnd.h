#pragma once
// CStatusTextWnd: the black child window that fills the control and shows one line of white
// text ("Connecting...", "Connecting Closed."). It is the parent of the video window and does
// not clip it: each of its paints covers the video window until the next picture is drawn.
//
// Threads: the container's UI thread.

#include "platform/window/cwnd.h"

inline constexpr size_t kStatusTextBytes = 256;

class CStatusTextWnd : public CWnd {
 public:
  CStatusTextWnd() = default;
  ~CStatusTextWnd() override;

  // Makes the black brush and the window (the framework's default child class, no title).
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Copies at most 255 bytes of `text` and a terminating zero; callers invalidate the window.
  void SetText(const char* text);
  const char* text() const { return m_text; }

 protected:
  void OnPaint();
  DECLARE_MESSAGE_MAP()

 private:
  char m_text[kStatusTextBytes] = {};
  HBRUSH m_background = nullptr;
};
