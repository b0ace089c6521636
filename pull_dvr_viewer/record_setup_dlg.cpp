/*
 * Runs a small modal dialog that edits a private copy of the microphone settings and publishes it
 * only on OK. The constructor copies the shared switch under the process state's lock, and clicks
 * on the button then flip only that copy and change the button's icon. OnInitDialog fills the
 * device list in device-number order, so the selected position can serve directly as the device
 * number in OnOK. Painting is done by hand: the background and the input icon are drawn by
 * OnPaint, at the place of a control that exists only to mark the spot.
 */
#include "pull_dvr_viewer/record_setup_dlg.h"

#include <mutex>

#include "platform/controls/afx_controls.h"
#include "platform/gdi/afx_gdi.h"
#include "platform/gdi/resources.h"
#include "platform/sound/wave_in.h"
#include "pull_dvr_viewer/kavrin_app.h"
#include "pull_dvr_viewer/kavrin_ids.h"

BEGIN_MESSAGE_MAP(CRecordSetupDlg, CDialog)
ON_WM_PAINT()
ON_BN_CLICKED(IDC_MICROPHONE, &CRecordSetupDlg::OnMicrophone)
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kBackground = 0xCCCCCC;  // light grey

HICON KavrinIcon(UINT id) { return LoadIcon(KavrinResourceModule(), MAKEINTRESOURCE(id)); }

}  // namespace

// The lock is held only for this copy and is released before the dialog runs, so an open dialog
// does not block other users of the state.
CRecordSetupDlg::CRecordSetupDlg() : CDialog(Template(), nullptr) {
  KavrinProcessState& state = KavrinApp().process_state();
  std::lock_guard hold(state.lock);
  m_microphone = state.microphone_enabled;
}

// The static control has no WS_VISIBLE: it only reserves the icon's position, which OnPaint reads
// back. The combo box has no CBS_SORT, which keeps its entries in the order they were added.
const DialogTemplate& CRecordSetupDlg::Template() {
  static const DialogTemplate kTemplate = {
      .id = IDD_RECORD_SETUP,
      .caption = "Record Setup",
      .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
      .cx = 181,
      .cy = 38,
      .font_face = "System",
      .font_points = 10,
      .controls =
          {
              {.class_name = WC_BUTTON,
               .id = IDOK,
               .text = "OK",
               .style = BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE,
               .x = 63,
               .y = 22,
               .cx = 50,
               .cy = 14},
              {.class_name = WC_STATIC,
               .id = IDC_INPUT_ICON_PLACE,
               .style = SS_LEFT,
               .x = 5,
               .y = 4,
               .cx = 25,
               .cy = 15},
              {.class_name = WC_COMBOBOX,
               .id = IDC_INPUT_DEVICES,
               .style = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE,
               .x = 32,
               .y = 5,
               .cx = 106,
               .cy = 70},
              {.class_name = WC_BUTTON,
               .id = IDC_MICROPHONE,
               .style = BS_PUSHBUTTON | BS_ICON | WS_TABSTOP | WS_VISIBLE,
               .x = 142,
               .y = 2,
               .cx = 24,
               .cy = 19},
          },
  };
  return kTemplate;
}

BOOL CRecordSetupDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (HWND list = ::GetDlgItem(m_hWnd, IDC_INPUT_DEVICES)) {
    const UINT devices = waveInGetNumDevs();
    for (UINT device = 0; device < devices; ++device) {
      char name[128] = {};
      // A device whose name can't be read still gets an entry, an empty one; skipping it would
      // shift later entries away from their device numbers.
      if (waveInGetDevName(device, name, sizeof(name)) != MMSYSERR_NOERROR) name[0] = '\0';
      ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    ::SendMessage(list, CB_SETCURSEL, 0, 0);
  }
  // The button keeps its place and takes an icon's size with 5 pixels round it.
  if (HWND button = ::GetDlgItem(m_hWnd, IDC_MICROPHONE)) {
    RECT place;
    ::GetWindowRect(button, &place);
    // GetWindowRect gives screen coordinates while MoveWindow on a child takes the parent's client
    // coordinates, hence the conversion. With 32-pixel icons the button becomes 42 by 42.
    POINT corner{place.left, place.top};
    ::ScreenToClient(m_hWnd, &corner);
    ::MoveWindow(button, corner.x, corner.y, GetSystemMetrics(SM_CXICON) + 10,
                 GetSystemMetrics(SM_CYICON) + 10, TRUE);
  }
  ShowMicrophoneIcon();
  return TRUE;
}

void CRecordSetupDlg::ShowMicrophoneIcon() {
  HWND button = ::GetDlgItem(m_hWnd, IDC_MICROPHONE);
  if (button == nullptr) return;
  ::SendMessage(button, BM_SETIMAGE, IMAGE_BUTTON_ICON,
                reinterpret_cast<LPARAM>(
                    KavrinIcon(m_microphone != 0 ? IDI_MICROPHONE_ON : IDI_MICROPHONE_OFF)));
  ::InvalidateRect(button, nullptr, TRUE);
}

void CRecordSetupDlg::OnMicrophone() {
  m_microphone = m_microphone != 0 ? 0 : 1;
  ShowMicrophoneIcon();
}

void CRecordSetupDlg::OnOK() {
  int device = -1;
  if (HWND list = ::GetDlgItem(m_hWnd, IDC_INPUT_DEVICES)) {
    const LRESULT selected = ::SendMessage(list, CB_GETCURSEL, 0, 0);
    device = selected == CB_ERR ? -1 : static_cast<int>(selected);
  }
  {
    // Both values change under one hold of the lock, so a reader that takes it can't see the new
    // device with the old switch. The block ends before EndDialog, which therefore runs unlocked.
    KavrinProcessState& state = KavrinApp().process_state();
    std::lock_guard hold(state.lock);
    state.wave_in_device = device;
    state.microphone_enabled = m_microphone;
  }
  EndDialog(IDOK);
}

void CRecordSetupDlg::OnPaint() {
  CPaintDC dc(this);
  RECT client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kBackground);
  if (HWND place = ::GetDlgItem(m_hWnd, IDC_INPUT_ICON_PLACE)) {
    RECT where;
    ::GetWindowRect(place, &where);
    POINT corner{where.left, where.top};
    ::ScreenToClient(m_hWnd, &corner);
    if (HICON icon = KavrinIcon(IDI_INPUT_DEVICE)) dc.DrawIcon(corner.x, corner.y, icon);
  }
}
