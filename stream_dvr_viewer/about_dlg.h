#pragma once
// CAboutDlg: the control's about box (dialog 1), shown modally by the control's AboutBox: the
// control's icon, its name and version, and an OK button.

#include "platform/dialogs/dialog.h"

// Child ids of the about box.
inline constexpr int IDC_ABOUT_ICON = 100;
inline constexpr int IDC_ABOUT_TEXT = 101;

class CAboutDlg : public CDialog {
 public:
  explicit CAboutDlg(CWnd* parent);

  static const DialogTemplate& Template();

  // Puts the control's icon into the icon's place.
  BOOL OnInitDialog() override;
};
