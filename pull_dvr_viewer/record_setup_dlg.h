#pragma once
// CRecordSetupDlg: the small modal dialog (template 207, "Record Setup") in which the user
// picks the wave input device for the microphone and switches the microphone on or off. OK
// stores both in the process-wide state (KavrinProcessState), which the next audio session
// reads; Cancel, Escape and the close box store nothing.

#include "platform/dialogs/dialog.h"

class CRecordSetupDlg : public CDialog {
 public:
  // No owner; the switch starts as the process's microphone setting.
  CRecordSetupDlg();

  static const DialogTemplate& Template();

  // Lists every wave input device by number, selects the first, and sizes and shows the
  // microphone button.
  BOOL OnInitDialog() override;
  // Stores the selected device's position (-1 when none is selected: the wave mapper) and
  // the switch, then closes with IDOK.
  void OnOK() override;

 protected:
  void OnPaint();
  void OnMicrophone();
  DECLARE_MESSAGE_MAP()

 private:
  void ShowMicrophoneIcon();

  int m_microphone = 1;  // the switch: non-zero means on
};
