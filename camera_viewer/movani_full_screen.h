#pragma once
// MyFrameWnd: the borderless black window that shows the live picture over the whole screen.
// A key press or a left click in it leaves full screen: FullScreen becomes 0 without a change
// notification and the window hides at once; the control's timer destroys it later.
//
// Threads: the UI thread only.

#include <atomic>

#include "platform/window/cwnd.h"

class MyFrameWnd : public CWnd {
 public:
  // `full_screen`: the control's FullScreen value; `shown`: the copy the presenter reads.
  // Neither is owned; both outlive the window.
  MyFrameWnd(BOOL* full_screen, std::atomic<BOOL>* shown)
      : m_fullScreen(full_screen), m_shown(shown) {}
  ~MyFrameWnd() override;

 protected:
  void OnLeaveFullScreen();
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnChar(UINT character, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()

 private:
  BOOL* m_fullScreen;
  std::atomic<BOOL>* m_shown;
};
