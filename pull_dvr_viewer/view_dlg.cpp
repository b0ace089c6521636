#include "pull_dvr_viewer/view_dlg.h"

#include "pull_dvr_viewer/kavrin_ids.h"

BEGIN_MESSAGE_MAP(CViewDlg, CDialog)
ON_WM_PAINT()
ON_WM_DESTROY()
ON_MESSAGE(WM_PLAY_START, &CViewDlg::OnPlayStart)
END_MESSAGE_MAP()

CViewDlg::CViewDlg(CWnd* control) : CDialog(Template(), control) {}

CViewDlg::~CViewDlg() = default;

const DialogTemplate& CViewDlg::Template() {
  static const DialogTemplate kTemplate = {
      .id = IDD_VIEW,
      .caption = "",
      .style = WS_CHILD,
      .cx = 187,
      .cy = 102,
      .font_face = "System",
      .font_points = 10,
  };
  return kTemplate;
}

BOOL CViewDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  return TRUE;
}

void CViewDlg::OnPaint() {
  // Pictures come from the channel threads only: painting erases to the background and
  // draws nothing, so the background stays until the next picture.
  CPaintDC dc(this);
}

void CViewDlg::OnDestroy() {
  CWnd::OnDestroy();
  EndAudio();
}

LRESULT CViewDlg::OnPlayStart(WPARAM /*wparam*/, LPARAM /*lparam*/) {
  // No playback thread exists in this build.
  return 0;
}

bool CViewDlg::StartAudio() { return false; }

void CViewDlg::EndAudio() {}
