#pragma once
// CViewDlg: the child dialog that covers the control's picture area (template 201, black).
// The channel threads draw every picture into it; its own paint draws nothing. It also owns
// the control's sound session, which this build does not carry (StartAudio refuses).

#include <string>

#include "platform/dialogs/dialog.h"

inline constexpr UINT WM_PLAY_START = WM_USER + 1;

class CViewDlg : public CDialog {
 public:
  explicit CViewDlg(CWnd* control);
  ~CViewDlg() override;

  static const DialogTemplate& Template();

  BOOL OnInitDialog() override;
  // The sound session: none in this build; StartAudio refuses (false), EndAudio has nothing
  // to end.
  bool StartAudio();
  void EndAudio();

  // Sound session parameters, copied by the control's AudioStart.
  int m_camera = -1;
  std::string m_host;
  std::string m_userId;
  std::string m_password;
  std::string m_audioPort;

 protected:
  void OnPaint();
  void OnDestroy();
  LRESULT OnPlayStart(WPARAM wparam, LPARAM lparam);

  DECLARE_MESSAGE_MAP()
};
