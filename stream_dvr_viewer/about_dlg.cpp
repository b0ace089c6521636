/*
 * Describes the about box as an in-code template and fills in its icon at run time. The
 * constructor hands the template to CDialog, and OnInitDialog() runs once the child windows exist,
 * which is when the icon can be sent to its static control.
 */
#include "stream_dvr_viewer/about_dlg.h"

#include "platform/controls/controls.h"
#include "platform/gdi/resources.h"
#include "stream_dvr_viewer/drelin_app.h"
#include "stream_dvr_viewer/drelin_ids.h"

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(Template(), parent) {}

const DialogTemplate& CAboutDlg::Template() {
  // Built on the first call and then shared by every box, so the reference stays valid for as long
  // as a dialog uses it.
  static const DialogTemplate kTemplate = {
      .id = IDD_ABOUTBOX_DRELIN,
      .caption = "About Drelin Control",
      .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
      .cx = 217,
      .cy = 55,
      .controls = {{.class_name = WC_STATIC,
                    .id = IDC_ABOUT_ICON,
                    .style = WS_VISIBLE | SS_ICON,
                    .x = 10,
                    .y = 10,
                    .cx = 20,
                    .cy = 20},
                   {.class_name = WC_STATIC,
                    .id = IDC_ABOUT_TEXT,
                    .text = "Drelin Control, Version 2.0",
                    .style = WS_VISIBLE | SS_LEFT,
                    .x = 40,
                    .y = 10,
                    .cx = 119,
                    .cy = 8},
                   {.class_name = WC_BUTTON,
                    .id = IDOK,
                    .text = "OK",
                    .style = WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON,
                    .x = 178,
                    .y = 7,
                    .cx = 32,
                    .cy = 14}},
  };
  return kTemplate;
}

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Without the icon control the box still opens, just with no picture.
  if (HWND icon = ::GetDlgItem(m_hWnd, IDC_ABOUT_ICON)) {
    HICON picture = ::LoadIcon(DrelinResourceModule(), MAKEINTRESOURCE(IDI_DRELIN));
    ::SendMessage(icon, STM_SETICON, reinterpret_cast<WPARAM>(picture), 0);
  }
  // TRUE leaves the choice of the first focused control to the dialog manager.
  return TRUE;
}
