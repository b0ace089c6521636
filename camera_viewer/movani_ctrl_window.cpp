// CMovaniCtrl's window: creation of its surfaces, fonts and side-panel controls, the
// composed drawing, the status texts, the panel's layout, and the folder and level start-up.
//
// Drawing into the view's surfaces (window device context, back buffer, status buffer,
// navigator, composition surface) holds m_view.lock; the lock is released before any
// message goes to a child control or a window is invalidated.

#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <string>

#include "camera_viewer/movani_app.h"
#include "camera_viewer/movani_ctrl.h"
#include "camera_viewer/movani_window_layout.h"
#include "camera_viewer/page_texts.h"
#include "camera_viewer/storage_settings.h"
#include "platform/gdi/resources.h"
#include "platform/host_services/host_services.h"

void RegisterMovaniPictures(HINSTANCE module);  // generated from camera_viewer/resources
void RegisterMovaniMenus(HINSTANCE module);     // movani_ctrl_menus.cpp

// The static's initialiser runs once, on the first call, and C++ makes any other thread that calls
// meanwhile wait for it. The pictures and menus are therefore registered under the module before a
// caller gets its handle, and later calls return the same handle without registering again.
HINSTANCE MovaniResourceModule() {
  static HINSTANCE module = [] {
    HINSTANCE registered = platform::RegisterResourceModule("Lumivo");
    RegisterMovaniPictures(registered);
    RegisterMovaniMenus(registered);
    return registered;
  }();
  return module;
}

namespace {

// stat follows symbolic links, so a link to a folder counts as one. A path that stat cannot reach,
// whether missing or barred by permissions, gives false just as a plain file does.
bool IsDirectory(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// RDW_UPDATENOW makes the window paint before the call returns instead of waiting for the next
// paint message. A control that has no window yet is skipped, so callers such as OnMove need no
// check of their own.
void RedrawNow(CWnd& window) {
  if (window.m_hWnd != nullptr) {
    window.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }
}

// The device context goes first because GDI does not delete a bitmap that is still selected into
// one. Both handles are taken by address and set to null, so releasing the same surface twice, or
// one that was only half created, does nothing more.
void ReleaseSurface(HDC* dc, HBITMAP* bitmap) {
  if (*dc != nullptr) ::DeleteDC(*dc);
  if (*bitmap != nullptr) ::DeleteObject(*bitmap);
  *dc = nullptr;
  *bitmap = nullptr;
}

}  // namespace

// The hand cursor of the system; none when it has none.
HCURSOR LoadHandCursor() { return ::LoadCursor(nullptr, IDC_HAND); }

// Ranges include both ends: 1002, 1003 and 1004 all reach OnIgnoredCommand. A range handler gets
// the command id as its argument, which lets OnMotionWindowCheck serve two ranges. The sliders are
// followed through NM_RELEASEDCAPTURE, sent when the mouse lets go of the thumb, so a drag stores
// its level at the end rather than at each step.
BEGIN_MESSAGE_MAP(CMovaniCtrl, COleControl)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_MOVE()
ON_WM_SETCURSOR()
ON_WM_TIMER()
ON_MESSAGE(kMsgPictureSizeChanged, &CMovaniCtrl::OnPictureSizeChanged)
ON_MESSAGE(kMsgFirstPicture, &CMovaniCtrl::OnFirstFrame)
ON_MESSAGE(kMsgUnused, &CMovaniCtrl::OnUnusedMessage)
ON_MESSAGE(kMsgRecordingSplitDue, &CMovaniCtrl::OnRecordingSplitDue)
ON_MESSAGE(kMsgRecordingWriteFailed, &CMovaniCtrl::OnRecordingWriteFailed)
ON_BN_CLICKED(kIdSnapshotButton, &CMovaniCtrl::OnSnapshot)
ON_BN_CLICKED(kIdRecordButton, &CMovaniCtrl::OnRecordButton)
ON_BN_CLICKED(kIdSnapDirBrowse, &CMovaniCtrl::OnChooseSnapDir)
ON_BN_CLICKED(kIdRecordDirBrowse, &CMovaniCtrl::OnChooseRecordDir)
ON_MESSAGE(kMsgUploadFailed, &CMovaniCtrl::OnUploadFailed)
ON_NOTIFY(NM_RELEASEDCAPTURE, kIdSpeakerSlider, &CMovaniCtrl::OnVolumeChanged)
ON_NOTIFY(NM_RELEASEDCAPTURE, kIdMicrophoneSlider, &CMovaniCtrl::OnMicVolumeChanged)
// Popup menus and view commands (movani_ctrl_menus.cpp).
ON_WM_CONTEXTMENU()
ON_WM_CHAR()
ON_MESSAGE(kMsgBuildPopupMenu, &CMovaniCtrl::BuildPopupMenu)
ON_COMMAND(32768, &CMovaniCtrl::OnRecordPage)
ON_COMMAND(32769, &CMovaniCtrl::OnVolumePage)
ON_COMMAND(32772, &CMovaniCtrl::OnDigitalZoomPage)
ON_COMMAND(32773, &CMovaniCtrl::OnSnapshotPage)
ON_COMMAND(1000, &CMovaniCtrl::OnStatistics)
ON_COMMAND(1001, &CMovaniCtrl::OnAbout)
ON_MESSAGE(kMsgStatisticsClosed, &CMovaniCtrl::OnStatisticsClosed)
ON_COMMAND_RANGE(1002, 1004, &CMovaniCtrl::OnIgnoredCommand)
// Motion and region-of-interest windows (movani_ctrl_overlays.cpp).
ON_MESSAGE(kMsgRedrawMotionWindows, &CMovaniCtrl::OnRedrawMotionWindows)
ON_MESSAGE(kMsgRedrawRoiWindows, &CMovaniCtrl::OnRedrawRoiWindows)
ON_COMMAND(32770, &CMovaniCtrl::OnMotionPageCommand)
ON_COMMAND_RANGE(2004, 2022, &CMovaniCtrl::OnMotionWindowCheck)
ON_COMMAND_RANGE(2100, 2130, &CMovaniCtrl::OnMotionWindowCheck)
ON_COMMAND_RANGE(2136, 2137, &CMovaniCtrl::OnRoiWindowCheck)
// Mouse, digital zoom and wheel zoom (movani_ctrl_mouse.cpp).
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_MBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_MOUSEWHEEL()
ON_BN_CLICKED(kIdMuteButton, &CMovaniCtrl::OnMute)
ON_MESSAGE(MM_MIXM_CONTROL_CHANGE, &CMovaniCtrl::OnMixerControlChange)
END_MESSAGE_MAP()

HINSTANCE CMovaniCtrl::MovaniResources() { return MovaniResourceModule(); }

// The bold font is made on first use and kept in m_overlayFont, so each device context passed here
// shares one font object. Font, colour and background mode belong to the device context, so a
// newly created one has to come through here before overlay text is drawn on it. Transparent mode
// leaves the pixels between the letters as they were.
void CMovaniCtrl::SelectOverlayFont(HDC dc, COLORREF color) {
  if (m_overlayFont.m_hObject == nullptr) {
    LOGFONT font{};
    font.lfWeight = FW_BOLD;
    font.lfCharSet = DEFAULT_CHARSET;
    // The structure was zeroed, so copying at most LF_FACESIZE - 1 characters leaves a terminating
    // zero in the face name.
    std::strncpy(font.lfFaceName, "Arial", LF_FACESIZE - 1);
    m_overlayFont.CreateFontIndirect(&font);
  }
  ::SelectObject(dc, m_overlayFont.m_hObject);
  ::SetTextColor(dc, color);
  ::SetBkMode(dc, TRANSPARENT);
}

// The caller holds m_view.lock and has already set windowDeviceContext and the back-buffer size.
// The old surface is dropped first, so its contents are lost and the new one has to be drawn
// again.
void CMovaniCtrl::RebuildBackBufferLocked() {
  ReleaseSurface(&m_view.backBuffer, &m_view.backBufferBitmap);
  HDC window_dc = m_view.windowDeviceContext;
  m_view.backBuffer = ::CreateCompatibleDC(window_dc);
  // The bitmap is made from the window's device context, not from the new memory one: a fresh
  // memory context holds a 1 by 1 monochrome bitmap, and a bitmap compatible with that would be
  // monochrome too.
  m_view.backBufferBitmap =
      ::CreateCompatibleBitmap(window_dc, m_view.backBufferWidth, m_view.backBufferHeight);
  if (m_view.backBuffer != nullptr && m_view.backBufferBitmap != nullptr) {
    ::SelectObject(m_view.backBuffer, m_view.backBufferBitmap);
  }
  if (m_view.backBuffer != nullptr) SelectOverlayFont(m_view.backBuffer, kOverlayTextColor);
}

// The order matters here. The control's size comes before the surfaces built from it, the cursor
// and fonts before the controls that use them, the controls before the stored levels and folders
// shown in them, and the links between view and connection before Play. Returning -1 makes the
// window's creation fail.
int CMovaniCtrl::OnCreate(LPCREATESTRUCT create) {
  // The framework's own creation.
  if (COleControl::OnCreate(create) == -1) return -1;
  // Stays in force until OnCreate returns, so the panel's controls, which name their icons and
  // bitmaps by number, are created while this module is the current one.
  platform::ScopedResourceModule resources(MovaniResourceModule());

  // The wave-out ring on the default output.
  m_waveOutOpen = OpenWaveOutRing(&m_waveOutRing.device, &m_waveOutRing.headers,
                                  kWaveOutRingHeaders, kWaveOutRingSamples, 1, 16, 8000) != 0;
  // A wave-out device that does not open does not stop the window's creation. m_waveOutOpen then
  // stays false, and OnVolumeChanged and OnDestroy test it before they touch the device.
  m_waveOutRing.open = m_waveOutOpen ? 1 : 0;
  m_waveOutRing.next = 0;
  m_view.recordingOpen = 0;
  m_waveOutRing.view = &m_view;
  m_waveOutRing.muted = 0;

  // Navigator defaults and the cleared flags.
  {
    std::lock_guard<std::mutex> hold(m_view.lock);
    // These must match the 160 by 120 bitmap created for the navigator below, because DrawPage
    // copies navigatorWidth by navigatorHeight pixels out of it. The aspect values agree with the
    // size: 160 / 4 and 120 / 3 are both 40.
    m_view.navigatorWidth = 160;
    m_view.navigatorHeight = 120;
    m_view.navigatorAspectX = 4;
    m_view.navigatorAspectY = 3;
    m_view.sizeAnnounced = 0;
  }
  m_view.reconnectTries = 0;
  m_view.fullScreenWindow = nullptr;
  m_view.recordingState = 0;
  m_view.snapshotInProgress = 0;

  // The control size, guarded, as the picture size and the back-buffer size.
  int width = 0;
  int height = 0;
  // Besides filling the two locals this sets the connection's picture size, which ShowStatusText
  // passes to its text layout even when no picture has arrived.
  TakeControlSizeAsPictureSize(&width, &height);

  // The window device context and the memory surfaces, each with the overlay font.
  CRect client;
  GetClientRect(&client);
  {
    std::lock_guard<std::mutex> hold(m_view.lock);
    m_view.backBufferWidth = width;
    m_view.backBufferHeight = height;
    m_view.controlWindow = m_hWnd;
    // Kept for the window's whole life rather than for one paint: OnDraw copies the finished
    // composition into it, and the other surfaces are made compatible with it, so it has to be
    // fetched before them.
    m_view.windowDeviceContext = ::GetDC(m_hWnd);
    SelectOverlayFont(m_view.windowDeviceContext, kOverlayTextColor);
    // The font object exists only once SelectOverlayFont has run, so the handle is read after the
    // first such call; read earlier, it would be null.
    m_view.overlayFont = static_cast<HFONT>(m_overlayFont.m_hObject);
    RebuildBackBufferLocked();
    m_compositionDC = ::CreateCompatibleDC(m_view.windowDeviceContext);
    // Sized to the whole client area, not to the back buffer, because DrawPage puts the page's
    // title to the right of the picture, starting at backBufferWidth.
    m_compositionBitmap =
        ::CreateCompatibleBitmap(m_view.windowDeviceContext, client.Width(), client.Height());
    if (m_compositionBitmap != nullptr) ::SelectObject(m_compositionDC, m_compositionBitmap);
    ::SetBkMode(m_compositionDC, TRANSPARENT);
    SelectOverlayFont(m_compositionDC, kOverlayTextColor);
    m_compositionRect = client;
    m_view.navigator = ::CreateCompatibleDC(m_view.windowDeviceContext);
    m_view.navigatorBitmap = ::CreateCompatibleBitmap(m_view.windowDeviceContext, 160, 120);
    if (m_view.navigatorBitmap != nullptr) {
      ::SelectObject(m_view.navigator, m_view.navigatorBitmap);
    }
    SelectOverlayFont(m_view.navigator, kOverlayTextColor);
  }

  // Statistics owner, hand cursor, fonts.
  m_statisticsDialog.m_owner = m_hWnd;
  // Loaded before CreatePanelControls, since SetUpSlider hands this cursor to both sliders. The
  // fonts below are needed there for the same reason.
  m_handCursor = LoadHandCursor();
  LOGFONT label{};
  label.lfHeight = 14;
  label.lfWeight = FW_LIGHT;
  label.lfCharSet = DEFAULT_CHARSET;
  std::strncpy(label.lfFaceName, "Arial", LF_FACESIZE - 1);
  m_labelFont.CreateFontIndirect(&label);
  // CreatePointFont counts in tenths of a point, so 120 is a 12-point font. The label font above
  // gives its height in logical units instead.
  m_valueFont.CreatePointFont(120, "Arial");
  m_folderFont.CreatePointFont(120, "Arial");

  // No page.
  m_view.viewMode = kViewModeNone;

  // The panel's children and their first texts.
  CreatePanelControls();

  // Levels and folders.
  InitFoldersAndLevels();

  // The menu button.
  if (m_roiMode) {
    // The ROI mode is tested first, so when both mode flags are set this branch is taken and
    // motionDetectionMode is left as it was.
    m_menuButton.ShowWindow(SW_HIDE);
  } else if (m_mdMode) {
    m_view.motionDetectionMode = 1;
    m_menuButton.ShowWindow(SW_HIDE);
  } else {
    m_view.motionDetectionMode = 0;
    m_menuButton.ShowWindow(SW_SHOW);
  }

  // The view and the connection block know each other.
  m_connection.view = &m_view;
  // Set before Play below, so the connection already has its view and audio ring when it starts.
  // OnDestroy clears this pointer again after the ring is closed.
  m_connection.audioRing = &m_waveOutRing;
  m_view.noFrameCounter = &m_connection.statistics.secondsWithoutFrame;

  // Start, or say so.
  if (m_autoStart) {
    Play();
  } else {
    {
      std::lock_guard<std::mutex> hold(m_view.lock);
      // With no size announced OnDraw shows the status buffer instead of the back buffer, which is
      // what brings "Off-Line" to the window. The lock ends with this block because ShowStatusText
      // takes it again, and a std::mutex must not be locked twice by one thread.
      m_view.sizeAnnounced = 0;
    }
    m_view.statusTextShown = 1;
    ShowStatusText("Off-Line", kStatusTextColor);
  }
  return 0;
}

// Two zero icon numbers mean a button without state icons, as the ROI check boxes ask for; one
// non-zero number is enough to set both. The button is hidden here although its style says
// visible, and LayOutPanel shows it when the current page places it.
void CMovaniCtrl::SetUpButtonST(CButtonST& button, int icon_in, int icon_out, int caption_height,
                                BOOL checked) {
  if (icon_in != 0 || icon_out != 0) button.SetStateIcons(icon_in, icon_out);
  button.SetCaptionFontSize(caption_height);
  button.SetCheckState(checked ? 1 : 0, TRUE);
  button.ShowWindow(SW_HIDE);
}

// Sliders are hidden and shown through ShowSlider and moved through MoveSlider, here and in the
// layout code, not through the plain window calls used for the other controls. The 0 to 100 range
// is set before InitLevel puts the stored level on the slider. The value font is passed by
// address, so m_valueFont has to outlive the slider's use of it.
void CMovaniCtrl::SetUpSlider(CBitSlider& slider) {
  slider.SetSliderCursor(m_handCursor);
  slider.SetThumbCursor(m_handCursor);
  slider.SetValueBoxVisible(TRUE);
  slider.EnableTooltip(216, 8, 16);
  slider.SetSkinBitmaps(214, 214);
  slider.CreateValueBox(nullptr, 6, 14);
  slider.SetValueFont(&m_valueFont);
  slider.SetThumbOffset(2);
  slider.SetRange(0, 100);
  slider.ShowSlider(SW_HIDE);
}

void CMovaniCtrl::SetUpBitmapButton(CButtonST& button, int caption_width) {
  button.m_captionWidth = caption_width;
  button.m_captionHeight = 29;
  button.m_captionFontHeight = 14;
  button.SetStateBitmaps(234, RGB(0, 0, 0), 232, RGB(0, 0, 0));
}

// Each control is created once with an empty rectangle and gets its place later from LayOutPanel,
// which finds it by id. Everything but the menu button ends up hidden. A new control therefore
// needs three things: its creation here, a case in PanelControl, and an entry in HidePanels if it
// belongs to a page.
void CMovaniCtrl::CreatePanelControls() {
  const CRect none;
  const DWORD check_box = WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | BS_FLAT;
  const DWORD label = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE;
  // The folder boxes only display a path. They are read-only and also disabled below, so their
  // text changes through SetWindowText from the folder code, and the stored folder does not have
  // to be read back from them.
  const DWORD folder =
      WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL;
  const DWORD push = WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON;

  m_menuButton.Create("", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | BS_FLAT, none, this,
                      kIdMenuButton);
  m_menuButton.SetStateIcons(218, 218);
  m_menuButton.ShiftColor(CButtonST::BTNST_COLOR_BK_IN, 30);
  m_menuButton.SetPopupMenu(220, m_hWnd, TRUE, 0, 16, 16, RGB(255, 0, 255));
  // When the menu is about to be needed, the button sends this message to the control's own
  // window, where the message map leads it to BuildPopupMenu.
  m_menuButton.SetMenuCallback(m_hWnd, kMsgBuildPopupMenu, 0);

  m_speakerLabel.Create(label, none, this, kIdSpeakerLabel);
  m_speakerLabel.SetFont(&m_labelFont);
  m_speakerLabel.ShowWindow(SW_HIDE);
  m_speakerSlider.Create(WS_CHILD | WS_VISIBLE | TBS_NOTICKS, none, this, kIdSpeakerSlider);
  SetUpSlider(m_speakerSlider);
  m_microphoneLabel.Create(label, none, this, kIdMicrophoneLabel);
  m_microphoneLabel.SetFont(&m_labelFont);
  m_microphoneLabel.ShowWindow(SW_HIDE);
  m_microphoneSlider.Create(WS_CHILD | WS_VISIBLE | TBS_NOTICKS, none, this, kIdMicrophoneSlider);
  SetUpSlider(m_microphoneSlider);

  m_muteButton.Create("Mute", check_box, none, this, kIdMuteButton);
  SetUpButtonST(m_muteButton, 209, 206, 15, FALSE);
  m_presentMddButton.Create("Present MDD", check_box, none, this, kIdPresentMdd);
  SetUpButtonST(m_presentMddButton, 209, 206, 16, TRUE);
  // The loop uses one index for the caption, the id and the button, so the order here has to match
  // kMotionWindowIds. Changing the number of windows means changing both tables together.
  static const char* const kWindowCaptions[kMotionWindowCount] = {
      "Window 1(include)", "Window 2(include)", "Window 3(include)", "Window 4(exclude)",
      "Window 5(exclude)", "Window 6(exclude)", "Window 7(exclude)", "Window 8(exclude)",
      "Window 9(exclude)", "Window 10(exclude)"};
  for (int i = 0; i < kMotionWindowCount; ++i) {
    m_motionWindowButtons[i].Create(kWindowCaptions[i], check_box, none, this, kMotionWindowIds[i]);
    SetUpButtonST(m_motionWindowButtons[i], 209, 206, 15, TRUE);
  }
  m_roiWindowButtons[0].Create("ROI Window 1", check_box, none, this, kIdRoiWindow1);
  SetUpButtonST(m_roiWindowButtons[0], 0, 0, 15, TRUE);
  m_roiWindowButtons[1].Create("ROI Window 2", check_box, none, this, kIdRoiWindow2);
  SetUpButtonST(m_roiWindowButtons[1], 0, 0, 15, TRUE);

  m_snapshotButton.Create("Snapshot", push, none, this, kIdSnapshotButton);
  SetUpBitmapButton(m_snapshotButton, 70);
  m_snapDirBrowseButton.Create("Browser", push, none, this, kIdSnapDirBrowse);
  SetUpBitmapButton(m_snapDirBrowseButton, 65);
  m_snapDirEdit.Create(folder, none, this, kIdSnapDirEdit);
  m_snapDirEdit.SetFont(&m_folderFont);
  m_snapDirEdit.ShowWindow(SW_HIDE);
  m_snapDirEdit.EnableWindow(FALSE);
  m_recordButton.Create("Record", push, none, this, kIdRecordButton);
  SetUpBitmapButton(m_recordButton, 70);
  m_recordDirBrowseButton.Create("Browser", push, none, this, kIdRecordDirBrowse);
  SetUpBitmapButton(m_recordDirBrowseButton, 65);
  m_recordDirEdit.Create(folder, none, this, kIdRecordDirEdit);
  m_recordDirEdit.SetFont(&m_folderFont);
  m_recordDirEdit.ShowWindow(SW_HIDE);
  m_recordDirEdit.EnableWindow(FALSE);

  // These English texts stand until OnDraw draws the page that a control belongs to and writes the
  // texts of the current language over them.
  m_speakerLabel.SetWindowText("Speaker");
  m_microphoneLabel.SetWindowText("Microphone");
  m_muteButton.SetWindowText("Mute");
  m_snapshotButton.SetWindowText("Snapshot");
  m_snapDirBrowseButton.SetWindowText("Browser");
  m_recordButton.SetWindowText("Record");
  m_recordDirBrowseButton.SetWindowText("Browser");
}

// Turns the ids found in a page's placements into the member controls. The pointer refers to a
// member of this object, so the caller must not delete it. An unknown id gives nullptr, which
// LayOutPanel skips.
CWnd* CMovaniCtrl::PanelControl(UINT id) {
  switch (id) {
    case kIdMenuButton:
      return &m_menuButton;
    case kIdSpeakerLabel:
      return &m_speakerLabel;
    case kIdSpeakerSlider:
      return &m_speakerSlider;
    case kIdMicrophoneLabel:
      return &m_microphoneLabel;
    case kIdMicrophoneSlider:
      return &m_microphoneSlider;
    case kIdMuteButton:
      return &m_muteButton;
    case kIdPresentMdd:
      return &m_presentMddButton;
    case kIdSnapshotButton:
      return &m_snapshotButton;
    case kIdSnapDirBrowse:
      return &m_snapDirBrowseButton;
    case kIdSnapDirEdit:
      return &m_snapDirEdit;
    case kIdRecordButton:
      return &m_recordButton;
    case kIdRecordDirBrowse:
      return &m_recordDirBrowseButton;
    case kIdRecordDirEdit:
      return &m_recordDirEdit;
    case kIdRoiWindow1:
      return &m_roiWindowButtons[0];
    case kIdRoiWindow2:
      return &m_roiWindowButtons[1];
    default:
      for (int i = 0; i < kMotionWindowCount; ++i) {
        if (kMotionWindowIds[i] == id) return &m_motionWindowButtons[i];
      }
      return nullptr;
  }
}

// Covers the controls of the volume, snapshot and record pages. The menu button, the Present MDD
// box and the motion and ROI check boxes are left as they are, so code that hides those has to do
// it separately.
void CMovaniCtrl::HidePanels() {
  if (m_hWnd == nullptr) return;
  m_speakerLabel.ShowWindow(SW_HIDE);
  m_speakerSlider.ShowSlider(SW_HIDE);
  m_microphoneLabel.ShowWindow(SW_HIDE);
  m_microphoneSlider.ShowSlider(SW_HIDE);
  m_muteButton.ShowWindow(SW_HIDE);
  m_snapshotButton.ShowWindow(SW_HIDE);
  m_snapDirBrowseButton.ShowWindow(SW_HIDE);
  m_snapDirEdit.ShowWindow(SW_HIDE);
  m_recordButton.ShowWindow(SW_HIDE);
  m_recordDirBrowseButton.ShowWindow(SW_HIDE);
  m_recordDirEdit.ShowWindow(SW_HIDE);
}

// x is the panel's left edge, which is the picture's width when the call comes from
// OnPictureSizeChanged. With x = 640 the menu button covers columns 645 to 684, and the area
// cleared for a page covers columns 640 to 839 and rows 50 to 499, as a rectangle's right and
// bottom edges are not part of it.
void CMovaniCtrl::LayOutPanel(int x) {
  if (m_hWnd == nullptr) return;
  m_menuButton.MoveWindow(x + 5, 0, 40, 40, TRUE);
  RedrawNow(m_menuButton);
  uint8_t size_announced = 0;
  {
    std::lock_guard<std::mutex> hold(m_view.lock);
    size_announced = m_view.sizeAnnounced;
  }
  if (size_announced == 0) Invalidate(TRUE);

  const uint8_t mode = m_view.viewMode;
  // For a mode that does not clear the panel the work ends here, before HidePanels, so controls
  // that are already showing stay visible and in place.
  if (!PanelIsCleared(mode)) return;
  const CRect panel(x, 50, x + 200, 500);
  InvalidateRect(&panel, TRUE);
  HidePanels();
  for (const PanelPlacement& place : PanelPlacements(mode, x)) {
    CWnd* control = PanelControl(place.id);
    if (control == nullptr) continue;
    if (place.id == kIdSpeakerSlider || place.id == kIdMicrophoneSlider) {
      // The cast is not checked at run time. It holds because PanelControl returns CBitSlider
      // members for exactly the two ids tested above; another slider would have to be added to
      // both places.
      auto* slider = static_cast<CBitSlider*>(control);
      slider->MoveSlider(&place.rect, TRUE);
      RedrawNow(*slider);
      slider->ShowSlider(SW_SHOW);
    } else {
      control->MoveWindow(&place.rect, TRUE);
      RedrawNow(*control);
      control->ShowWindow(SW_SHOW);
    }
  }
}

// Nothing is drawn on the window here. The text goes into a status buffer as large as the back
// buffer, and the invalidation at the end makes OnDraw copy it out, provided no picture size has
// been announced. A null text or a missing window changes nothing, not even the text shown before.
void CMovaniCtrl::ShowStatusText(LPCSTR text, COLORREF color) {
  if (m_hWnd == nullptr || text == nullptr) return;
  const int length = static_cast<int>(std::strlen(text));
  int width = 0;
  int height = 0;
  {
    std::lock_guard<std::mutex> hold(m_view.lock);
    // The previous status buffer and font go.
    ReleaseSurface(&m_view.statusBuffer, &m_view.statusBitmap);
    // Deleted after the status buffer's device context, because a font must not be deleted while
    // it is selected into one.
    m_statusFont.DeleteObject();
    width = m_view.backBufferWidth;
    height = m_view.backBufferHeight;
    const StatusTextLayout layout =
        LayOutStatusText(m_connection.pictureWidth, width, height, length);
    // The font, and a new (black) buffer of the back-buffer size.
    m_statusFont.CreatePointFont(layout.pointSizeTenths, "Courier New Bold");
    m_view.statusBuffer = ::CreateCompatibleDC(m_view.windowDeviceContext);
    m_view.statusBitmap = ::CreateCompatibleBitmap(m_view.windowDeviceContext, width, height);
    if (m_view.statusBuffer != nullptr) {
      if (m_view.statusBitmap != nullptr) ::SelectObject(m_view.statusBuffer, m_view.statusBitmap);
      ::SetBkMode(m_view.statusBuffer, TRANSPARENT);
      if (m_statusFont.m_hObject != nullptr) {
        ::SelectObject(m_view.statusBuffer, m_statusFont.m_hObject);
      }
      // The text, centred by the character-width estimate.
      ::SetTextColor(m_view.statusBuffer, color);
      ::TextOutA(m_view.statusBuffer, layout.x, layout.y, text, length);
    }
  }
  // Shown by the next composition.
  m_view.statusTextShown = 1;
  // Covers just the back buffer's area, so the panel to its right is not erased. Width and height
  // were copied under the lock because this runs after its release.
  const CRect area(0, 0, width, height);
  InvalidateRect(&area, TRUE);
}

// The emptied rectangle no longer matches any real drawing bounds, so the next OnDraw builds the
// surface anew. The caller holds m_view.lock.
void CMovaniCtrl::ReleaseCompositionSurface() {
  ReleaseSurface(&m_compositionDC, &m_compositionBitmap);
  m_compositionRect.SetRectEmpty();
}

// Called with m_view.lock held. A null dc is allowed: CreateCompatibleDC then makes a context that
// suits the screen. The new surface has GDI's default font and colours, hence the overlay settings
// at the end.
void CMovaniCtrl::RebuildCompositionSurface(CDC* dc) {
  ReleaseCompositionSurface();
  m_compositionDC = ::CreateCompatibleDC(dc != nullptr ? dc->m_hDC : nullptr);
  GetClientRect(&m_compositionRect);
  m_compositionBitmap = ::CreateCompatibleBitmap(
      m_view.windowDeviceContext, m_compositionRect.Width(), m_compositionRect.Height());
  if (m_compositionBitmap != nullptr) ::SelectObject(m_compositionDC, m_compositionBitmap);
  ::SetBkMode(m_compositionDC, TRANSPARENT);
  SelectOverlayFont(m_compositionDC, kOverlayTextColor);
}

// Draws into the composition surface, so the caller holds m_view.lock. A mode without a page
// returns before the title bar is drawn. The digital zoom page also gets the navigator picture, at
// row 80, below the bar that ends at row 70.
void CMovaniCtrl::DrawPage(uint8_t mode, int x) {
  const PageTexts& texts = PageTextsFor(m_languageTag.str());
  std::u16string_view title;
  switch (mode) {
    case kViewModeVolume:
      title = texts.volumeTitle;
      break;
    case kViewModeDigitalZoom:
      title = texts.zoomTitle;
      ::BitBlt(m_compositionDC, x + 5, 80, m_view.navigatorWidth, m_view.navigatorHeight,
               m_view.navigator, 0, 0, SRCCOPY);
      break;
    case kViewModeSnapshot:
      title = texts.snapshotTitle;
      break;
    case kViewModeRecord:
      title = texts.recordTitle;
      break;
    default:
      return;
  }
  CDC* surface = CDC::FromHandle(m_compositionDC);
  surface->FillSolidRect(x + 5, 50, 160, 20, kTitleBarColor);
  // The mark sits in the middle of the bar's height: 3 rows above it, 14 of its own and 3 below
  // make the bar's 20. It ends at x + 11, and the title starts 4 pixels further on.
  surface->FillSolidRect(x + 8, 53, 3, 14, kOverlayTextColor);
  ::TextOutW(m_compositionDC, x + 15, 50, title.data(), static_cast<int>(title.size()));
}

// The frame is put together off screen and reaches the window in a single copy, so the white
// ground and the half-built picture are not seen. The copy goes to the view's own window context;
// dc serves only for rebuilding the surface. The mode is read once, so the title bar and the
// control texts of one pass belong to the same page.
void CMovaniCtrl::OnDraw(CDC* dc, const CRect& bounds, const CRect& /*invalid*/) {
  const uint8_t mode = m_view.viewMode;
  {
    std::lock_guard<std::mutex> hold(m_view.lock);
    // The composition surface follows the drawing bounds.
    if (bounds.Width() != m_compositionRect.Width() ||
        bounds.Height() != m_compositionRect.Height() || m_compositionDC == nullptr) {
      RebuildCompositionSurface(dc);
    }
    // White ground.
    ::FillRect(m_compositionDC, &bounds, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    // The picture, else the status text.
    if (m_view.sizeAnnounced != 0) {
      ::BitBlt(m_compositionDC, 0, 0, m_view.backBufferWidth, m_view.backBufferHeight,
               m_view.backBuffer, 0, 0, SRCCOPY);
      // A picture ends the status text for good: if sizeAnnounced later returns to 0, no old text
      // reappears until statusTextShown is set again.
      m_view.statusTextShown = 0;
    } else if (m_view.statusTextShown != 0) {
      ::BitBlt(m_compositionDC, 0, 0, m_view.backBufferWidth, m_view.backBufferHeight,
               m_view.statusBuffer, 0, 0, SRCCOPY);
    }
    // The current page's title bar.
    DrawPage(mode, m_view.backBufferWidth);
    // Onto the window.
    ::BitBlt(m_view.windowDeviceContext, 0, 0, bounds.right, bounds.bottom, m_compositionDC, 0, 0,
             SRCCOPY);
  }

  // The volume page's labels repaint over the composition.
  m_speakerLabel.Invalidate(TRUE);
  m_microphoneLabel.Invalidate(TRUE);
  m_muteButton.Invalidate(TRUE);
  // The page's control texts.
  const PageTexts& texts = PageTextsFor(m_languageTag.str());
  // A string view need not end in a zero, but SetWindowText reads up to one, so the text is first
  // copied into a string that has it.
  auto set_text = [](CWnd& control, std::u16string_view text) {
    std::u16string terminated(text);
    control.SetWindowText(terminated.c_str());
  };
  switch (mode) {
    case kViewModeVolume:
      set_text(m_speakerLabel, texts.speakerLabel);
      set_text(m_microphoneLabel, texts.microphoneLabel);
      set_text(m_muteButton, texts.mute);
      // Persian is written from right to left, so its labels are aligned to the right. Changing a
      // style does not repaint a control, hence the second round of invalidation. The styles are
      // only added, and adding one that is already set changes nothing.
      if (m_languageTag.str() == "ResourcePersian.DLL") {
        m_speakerLabel.ModifyStyle(0, ES_RIGHT);
        m_microphoneLabel.ModifyStyle(0, ES_RIGHT);
        m_muteButton.ModifyStyle(0, BS_RIGHT);
        m_speakerLabel.Invalidate(TRUE);
        m_microphoneLabel.Invalidate(TRUE);
        m_muteButton.Invalidate(TRUE);
      }
      break;
    case kViewModeSnapshot:
      set_text(m_snapshotButton, texts.snapshotButton);
      set_text(m_snapDirBrowseButton, texts.snapshotBrowse);
      break;
    case kViewModeRecord:
      // The caption follows whether a piece is open, not recordingState. SetRecordCaption writes
      // to the same button from its own table, so a changed caption has to be changed in both.
      set_text(m_recordButton,
               m_view.recordingOpen != 0 ? texts.recordStopButton : texts.recordButton);
      set_text(m_recordDirBrowseButton, texts.recordBrowse);
      break;
    default:
      break;
  }
}

// The low 16 bits of the parameter, read as a signed number, become the panel's left edge: 0x0280
// gives 640. The window is painted at once by UpdateWindow, before the controls are moved, so that
// they are drawn over the new composition. The menu button shows only with the user interface on
// and neither motion nor ROI mode set.
LRESULT CMovaniCtrl::OnPictureSizeChanged(WPARAM width, LPARAM /*height*/) {
  InvalidateControl();
  UpdateWindow();
  LayOutPanel(static_cast<int16_t>(width & 0xFFFF));
  const bool show = m_uiMode && !m_mdMode && !m_roiMode;
  m_menuButton.ShowWindow(show ? SW_SHOW : SW_HIDE);
  return 0;
}

LRESULT CMovaniCtrl::OnUnusedMessage(WPARAM, LPARAM) { return 0; }

void CMovaniCtrl::OnMove(int x, int y) {
  COleControl::OnMove(x, y);
  Invalidate(TRUE);
  RedrawNow(m_snapshotButton);
  RedrawNow(m_snapDirBrowseButton);
  RedrawNow(m_snapDirEdit);
}

BOOL CMovaniCtrl::OnSetCursor(CWnd* window, UINT hit_test, UINT message) {
  return COleControl::OnSetCursor(window, hit_test, message);
}

// The control's size, guarded, becomes the picture size until a picture is decoded.
void CMovaniCtrl::TakeControlSizeAsPictureSize(int* width, int* height) {
  // GuardControlSize adjusts the two values in place, so the caller and the connection get the
  // same guarded size. Neither pointer may be null. The back-buffer size is left to the caller,
  // who sets it under m_view.lock.
  GetControlSize(width, height);
  GuardControlSize(width, height);
  m_connection.pictureWidth = *width;
  m_connection.pictureHeight = *height;
}

// Stop and the window's destruction both end here: "Off-Line" over a back buffer of the
// control's size, which no picture has announced yet.
void CMovaniCtrl::ShowOffLineAtControlSize() {
  m_view.statusTextShown = 1;
  int width = 0;
  int height = 0;
  TakeControlSizeAsPictureSize(&width, &height);
  {
    // The new size has to be stored before ShowStatusText, which builds its buffer from it. The
    // lock is released in between because ShowStatusText takes it itself, and it is taken once
    // more below for the back buffer.
    std::lock_guard<std::mutex> hold(m_view.lock);
    m_view.sizeAnnounced = 0;
    m_view.backBufferWidth = width;
    m_view.backBufferHeight = height;
  }
  if (m_menuButton.m_hWnd != nullptr) m_menuButton.ShowWindow(SW_HIDE);
  ShowStatusText("Off-Line", kStatusTextColor);
  if (m_hWnd != nullptr) {
    std::lock_guard<std::mutex> hold(m_view.lock);
    RebuildBackBufferLocked();
  }
}

void CMovaniCtrl::OnDestroy() {
  // Full screen ends first; then the framework's own handling, and the connection stops with
  // its page closed.
  m_fullScreen = FALSE;
  TearDownFullScreen();
  COleControl::OnDestroy();
  // The connection holds pointers to the view and to the wave-out ring, so it is stopped before
  // the surfaces are released and the ring is closed.
  StopConnectionForDestroy();
  m_view.viewMode = kViewModeNone;
  HidePanels();

  // Back to "Off-Line" at the control's size.
  ShowOffLineAtControlSize();
  {
    std::lock_guard<std::mutex> hold(m_view.lock);
    SelectOverlayFont(m_view.windowDeviceContext, kOverlayTextColor);
    ReleaseCompositionSurface();
  }

  // The surfaces, the wave-out ring and the uploader.
  ReleaseVideoSurfaces(&m_view);
  {
    std::lock_guard<std::mutex> hold(m_view.lock);
    // Cleared after ReleaseVideoSurfaces, which is handed the view with both values still in
    // place.
    m_view.windowDeviceContext = nullptr;
    m_view.controlWindow = nullptr;
  }
  // Closing depends on the open having succeeded. Clearing m_waveOutOpen afterwards keeps a later
  // OnVolumeChanged from using the closed device.
  if (m_waveOutOpen) {
    CloseWaveOutRing(m_waveOutRing.device, m_waveOutRing.headers, kWaveOutRingHeaders);
    m_waveOutRing.device = nullptr;
    m_waveOutRing.headers = nullptr;
    m_waveOutRing.open = 0;
    m_waveOutOpen = FALSE;
  }
  m_connection.audioRing = nullptr;
  OnWindowDestroyed();
  m_statusFont.DeleteObject();
}

// The default level is 50. UsableLevel gets the read's result code along with the value, so a
// failed read is judged there and not here. The outcome goes to both the shared level and the
// slider. The return value tells whether the read created the settings key, which
// InitFoldersAndLevels passes on to the folder reads.
bool CMovaniCtrl::InitLevel(LPCSTR name, CBitSlider& slider, std::atomic<int32_t>& level) {
  DWORD stored = 0;
  bool created = false;
  const LONG result = ReadLevelSetting(name, &stored, 50, &created);
  level = UsableLevel(result, stored);
  slider.SendMessage(TBM_SETPOS, TRUE, level);
  return created;
}

void CMovaniCtrl::OnVolumeChanged(NMHDR* /*header*/, LRESULT* result) {
  m_view.volume = m_speakerSlider.GetPos();
  WriteLevelSetting("VOLUME", static_cast<DWORD>(m_view.volume.load()));
  if (m_waveOutOpen) {
    // waveOutSetVolume takes the left channel in the low 16 bits and the right in the high 16, so
    // the same value is put in both: 0x8000 becomes 0x80008000.
    const DWORD value = LevelToDeviceValue(m_view.volume);
    waveOutSetVolume(m_waveOutRing.device, value | (value << 16));
  }
  if (result != nullptr) *result = 0;
}

// The level is stored before the mixer is tried, and the mixer's answer is ignored, so the
// slider's position is kept even when the device cannot follow it.
void CMovaniCtrl::OnMicVolumeChanged(NMHDR* /*header*/, LRESULT* result) {
  m_view.microphoneLevel = m_microphoneSlider.GetPos();
  WriteLevelSetting("MIC", static_cast<DWORD>(m_view.microphoneLevel.load()));
  // The microphone level goes to the mixer; the speaker's device is left alone.
  (void)SetMicrophoneVolume(LevelToDeviceValue(m_view.microphoneLevel));
  if (result != nullptr) *result = 0;
}

void CMovaniCtrl::OnMute() {
  const int pressed = m_muteButton.GetCheckState();
  // No mixer is open for the watcher, so this has no effect.
  (void)m_mixer.SetControlValue(pressed != 0 ? 1 : 0);
  // Muting changes neither m_view.volume nor the stored level, so the slider keeps its place while
  // the sound is off.
  m_waveOutRing.muted.store(pressed != 0 ? 1 : 0);
}

// The message names the mixer and the control but carries no value, so the value is read back from
// the mixer. Changes to other controls, and a read that fails, leave the check box as it is.
LRESULT CMovaniCtrl::OnMixerControlChange(WPARAM mixer, LPARAM control_id) {
  if (!m_mixer.IsWatchedControl(reinterpret_cast<HMIXER>(mixer), static_cast<DWORD>(control_id))) {
    return 0;
  }
  DWORD value = 0;
  if (!m_mixer.GetControlValue(&value)) return 0;
  m_muteButton.SetCheckState(value != 0 ? 1 : 0, TRUE);
  m_muteButton.Invalidate(TRUE);
  m_muteButton.UpdateWindow();
  return 0;
}

// Finds a start-up folder in steps: the page's value is the default for the read, and the result
// must be a folder or one that mkdir can create. mkdir makes one level, so /data/snaps is created
// when /data exists, but when /data is missing too it fails and the common desktop folder is used.
// The read function is a parameter so that snapshots and recordings share these steps.
void CMovaniCtrl::InitFolder(CString& folder, CEdit& edit, bool key_just_created,
                             LONG (*read)(std::string* path, const std::string& default_path,
                                          bool key_just_created)) {
  // NOTE: a page value that is not an absolute folder path is not taken.
  const std::string page = IsAcceptableFolder(folder.str()) ? folder.str() : std::string();
  std::string path;
  if (read(&path, page, key_just_created) != 0) path.clear();
  // The folder is looked at with stat: the process's current directory stays as it is.
  if (!path.empty() && !IsDirectory(path) && mkdir(path.c_str(), 0755) != 0) path.clear();
  // If the desktop folder cannot be found either, the path stays empty, and so do the property and
  // the edit box. StorageFolder then returns an empty folder, and files are created by name alone
  // in the current directory.
  if (path.empty()) {
    char desktop[MAX_PATH] = {};
    if (SHGetSpecialFolderPath(nullptr, desktop, CSIDL_COMMON_DESKTOPDIRECTORY, FALSE)) {
      path = desktop;
    }
  }
  folder = CString(path);
  if (edit.m_hWnd != nullptr) edit.SetWindowText(path.c_str());
}

void CMovaniCtrl::InitFoldersAndLevels() {
  // NOTE: the key that the first level read creates counts as just created for the folder
  // reads too, so a first start takes the page's folders.
  bool created = InitLevel("MIC", m_microphoneSlider, m_view.microphoneLevel);
  // Moving a slider by message sends no release notification, so the handler is called directly to
  // pass the loaded level to the mixer and the settings. It accepts null for both arguments.
  OnMicVolumeChanged(nullptr, nullptr);
  // InitLevel stands on the left of || so that it runs in either case. With created first, a key
  // just made by the microphone read would end the expression there and the speaker level would
  // not be loaded.
  created = InitLevel("VOLUME", m_speakerSlider, m_view.volume) || created;
  OnVolumeChanged(nullptr, nullptr);
  InitFolder(m_snapDir, m_snapDirEdit, created, &ReadSnapDirSetting);
  InitFolder(m_recordDir, m_recordDirEdit, created, &ReadRecDirSetting);
  // The view keeps its own copies of both folders. AskForDefaultFolder and the two Browse handlers
  // update property and copy together, and any new code that changes a folder has to do the same.
  m_view.snapshotFolder = m_snapDir.str();
  m_view.recordFolder = m_recordDir.str();
}
