#pragma once
// CCtAbout: the about box on dialog template 236: the control's icon, its name and version,
// and the time this library was built, with the caption and the word before the build time
// in the control's language.
//
// Threads: the UI thread only.

#include "platform/afx/cstring.h"
#include "platform/dialogs/dialog.h"

class CCtAbout : public CDialog {
 public:
  static constexpr UINT kTemplateId = 236;
  static constexpr int kBuildTimeId = 225;

  explicit CCtAbout(CWnd* parent = nullptr);
  ~CCtAbout() override;

  static const DialogTemplate& Template();

  // A copy of the control's language tag ("ResourceGerman.DLL" ...), zero-terminated.
  char m_languageTag[64] = {};

 protected:
  // Both ways: sets the build-time text, the OK text and the caption for the language tag,
  // then exchanges static 225 and the OK button with them.
  void DoDataExchange(CDataExchange* exchange) override;

 private:
  CString m_buildTime;
  CString m_okText;
};
