/*
 * Shows one DVR camera in a child view, steers and records it and runs its sound, driven through
 * the dispatch map. Play turns the properties into a camera channel and, for the user admin, a
 * control channel on which QueuePtz later queues codes. A recording is known by m_recordingId,
 * which is zeroed wherever the channels are closed. AudioStart copies the properties into the view
 * and may grow the control by a strip one icon high, which AudioEnd takes off again. Play opens
 * nothing until OnCreate has made the view's window.
 */
#include "pull_dvr_viewer/kavrin_ctrl.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <new>
#include <string>

#include "platform/afx/file_dialog.h"
#include "platform/window/clock.h"
#include "pull_dvr_viewer/channel/channel_recording.h"
#include "pull_dvr_viewer/kavrin_ids.h"
#include "pull_dvr_viewer/kavrin_type_library.h"
#include "pull_dvr_viewer/protocol/dev_credentials.h"
#include "pull_dvr_viewer/record_setup_dlg.h"

CKavrinCtrl::CKavrinCtrlFactory CKavrinCtrl::factory;

namespace {

using kavrin::WM_AUDIO_STATE;
// NOTE: a zoomed side is capped, because a page chooses the factor.
constexpr double kMaxZoomedSide = 8192;

// A method with one parameter of type `vt`: `Method` is `void (T::*)(A)`.
template <class T, auto Method, typename A>
AFX_DISPMAP_ENTRY DispFunctionWith(std::string name, DISPID dispid, VARTYPE vt) {
  AFX_DISPMAP_ENTRY entry;
  entry.name = std::move(name);
  entry.dispid = dispid;
  entry.kind = AfxDispKind::kMethod;
  entry.vt = VT_EMPTY;
  // The call below reads dblVal whatever `vt` says, so the declared type has to be VT_R8, as it is
  // for Zoom.
  entry.params = {vt};
  entry.call = [](COleControl& control, const AFX_DISPMAP_ENTRY& /*e*/, const VARIANT* args,
                  UINT count, VARIANT* /*result*/) -> HRESULT {
    if (count != 1 || args == nullptr) return DISP_E_BADPARAMCOUNT;
    // Cleared first, so that the result taken after the call reports only an error raised by this
    // call.
    afx::ClearDispatchError(control);
    (static_cast<T&>(control).*Method)(static_cast<A>(args[0].dblVal));
    return afx::TakeDispatchError(control, S_OK);
  };
  return entry;
}

// The cast to unsigned char matters: std::tolower is undefined for the negative values that bytes
// above 127 give where char is signed.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CKavrinCtrl, COleControl)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_MESSAGE(WM_AUDIO_STATE, &CKavrinCtrl::OnAudioState)
END_MESSAGE_MAP()

CKavrinCtrl::CKavrinCtrlFactory::CKavrinCtrlFactory()
    : COleControlFactory(CLSID_KavrinCtrl, &CKavrinCtrl::CreateObject, kKavrinCtrlProgId,
                         {.type_name_id = IDS_KAVRIN,
                          .bitmap_id = IDB_KAVRIN,
                          .misc_status = kKavrinMiscStatus,
                          .libid = LIBID_KAVRINLib,
                          .major = kKavrinVersionMajor,
                          .minor = kKavrinVersionMinor}) {}

// Out of memory gives null here, not an exception thrown into the factory. The cast names the
// interface whose IUnknown is handed out.
IUnknown* CKavrinCtrl::CreateObject() {
  auto* control = new (std::nothrow) CKavrinCtrl();
  return control == nullptr ? nullptr : static_cast<IDispatch*>(control);
}

CKavrinCtrl::CKavrinCtrl() : m_view(this) { InitializeIIDs(&IID_DKavrin, &IID_DKavrinEvents); }

// Members die in reverse order, so m_view would go before m_channels: closing the channels here
// keeps them from drawing into a view that is gone. EndAudio and DeleteAudioWidgets are called
// directly because AudioEnd could also resize the control.
CKavrinCtrl::~CKavrinCtrl() {
  m_channels.CloseAll();
  m_recordingId = 0;
  m_view.EndAudio();
  DeleteAudioWidgets();
}

const AFX_EVENTMAP& CKavrinCtrl::EventMap() {
  static const AFX_EVENTMAP kEvents;
  return kEvents;
}

// Static, so that the type library can read the same map without a control. It is built at the
// first call.
const AFX_DISPMAP& CKavrinCtrl::DispatchMap() {
  static const AFX_DISPMAP kMap = BuildDispatchMap();
  return kMap;
}

const AFX_EVENTMAP& CKavrinCtrl::GetEventMap() const { return EventMap(); }

const AFX_DISPMAP& CKavrinCtrl::GetDispatchMap() const { return DispatchMap(); }

// The numbers are the dispatch ids: 1 to 10 are properties, 11 to 31 methods. A client may have
// bound to a number instead of a name, so existing ones must keep their meaning and a new member
// needs a new number.
AFX_DISPMAP CKavrinCtrl::BuildDispatchMap() {
  using C = CKavrinCtrl;
  // Nine properties share this notifier, which only sets the modified flag; IP has its own because
  // setting it also resizes the view.
  constexpr auto kMark = &C::MarkModified;
  return {
      DispPropertyNotify<C, &C::m_IP, &C::OnIPChanged>("IP", 1, VT_BSTR),
      DispPropertyNotify<C, &C::m_UID, kMark>("UID", 2, VT_BSTR),
      DispPropertyNotify<C, &C::m_PWD, kMark>("PWD", 3, VT_BSTR),
      DispPropertyNotify<C, &C::m_port, kMark>("Port", 4, VT_BSTR),
      DispPropertyNotify<C, &C::m_width, kMark>("Width", 5, VT_I4),
      DispPropertyNotify<C, &C::m_height, kMark>("Height", 6, VT_I4),
      DispPropertyNotify<C, &C::m_ID, kMark>("ID", 7, VT_I4),
      DispPropertyNotify<C, &C::m_dev, kMark>("Dev", 8, VT_BSTR),
      DispPropertyNotify<C, &C::m_audioPort, kMark>("AudioPort", 9, VT_BSTR),
      DispPropertyNotify<C, &C::m_showMap, kMark>("ShowMap", 10, VT_I4),
      DispFunction<C, &C::Play>("Play", 11, VT_EMPTY),
      DispFunction<C, &C::Stop>("Stop", 12, VT_EMPTY),
      DispFunction<C, &C::Rec>("Rec", 13, VT_EMPTY),
      DispFunction<C, &C::StopRec>("StopRec", 14, VT_EMPTY),
      DispFunction<C, &C::PTZUp>("PTZUp", 15, VT_EMPTY),
      DispFunction<C, &C::PTZLeft>("PTZLeft", 16, VT_EMPTY),
      DispFunction<C, &C::PTZRight>("PTZRight", 17, VT_EMPTY),
      DispFunction<C, &C::PTZDown>("PTZDown", 18, VT_EMPTY),
      DispFunction<C, &C::Home>("Home", 19, VT_EMPTY),
      DispFunction<C, &C::ZoomIn>("ZoomIn", 20, VT_EMPTY),
      DispFunction<C, &C::ZoomStop>("ZoomStop", 21, VT_EMPTY),
      DispFunction<C, &C::ZoomOut>("ZoomOut", 22, VT_EMPTY),
      DispFunction<C, &C::FocusNear>("FocusNear", 23, VT_EMPTY),
      DispFunction<C, &C::FocusFar>("FocusFar", 24, VT_EMPTY),
      DispFunction<C, &C::AutoNav>("AutoNav", 25, VT_EMPTY),
      DispFunction<C, &C::StopNav>("StopNav", 26, VT_EMPTY),
      DispFunctionWith<C, &C::Zoom, double>("Zoom", 27, VT_R8),
      DispFunction<C, &C::AudioStart>("AudioStart", 28, VT_EMPTY),
      DispFunction<C, &C::AudioEnd>("AudioEnd", 29, VT_EMPTY),
      DispFunction<C, &C::WVSetup>("WVSetup", 30, VT_EMPTY),
      DispFunction<C, &C::SetupRec>("SetupRec", 31, VT_EMPTY),
  };
}

ITypeLib* CKavrinCtrl::GetTypeLib(LCID /*locale*/) { return &KavrinTypeLibrary(); }

void CKavrinCtrl::DoPropExchange(CPropExchange* px) {
  // Only the version: no property is persisted, so a page's parameters are not loaded.
  ExchangeVersion(px, MAKELONG(kKavrinVersionMinor, kKavrinVersionMajor), TRUE);
}

HRESULT CKavrinCtrl::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_KavrinCtrl;
  return S_OK;
}

// The same constant goes to the factory, so the registered status and the one a live control
// reports agree.
DWORD CKavrinCtrl::GetMiscStatus() { return kKavrinMiscStatus; }

UINT CKavrinCtrl::GetUserTypeNameID() { return IDS_KAVRIN; }

// The caller receives a pointer to the array, hence the static; `count` must follow its length.
const CLSID* CKavrinCtrl::GetPropPageIDs(ULONG& count) {
  static const CLSID kPages[] = {CLSID_KavrinPropPage};
  count = 1;
  return kPages;
}

// Returning -1 makes Windows give up creating the control's window. The view starts at the Width
// and Height properties, 320 x 240 unless a page has set them.
int CKavrinCtrl::OnCreate(LPCREATESTRUCT create) {
  if (COleControl::OnCreate(create) == -1) return -1;
  if (!m_view.Create(this)) return -1;
  m_view.MoveWindow(0, 0, m_width, m_height);
  m_view.ShowWindow(SW_SHOW);
  return 0;
}

void CKavrinCtrl::OnDestroy() {
  // NOTE: the channels draw into the view dialog: they end before the windows go.
  m_channels.CloseAll();
  m_recordingId = 0;
  // Runs before the base class handles the message, while the strip's windows and the control's
  // size can still be used.
  AudioEnd();
  COleControl::OnDestroy();
}

// The view covers the picture area, so nothing is drawn here. Validating is still needed: an
// update region left in place would bring WM_PAINT again and again.
void CKavrinCtrl::OnPaint() { ValidateRect(nullptr); }

// The message can arrive after AudioEnd has deleted the strip, hence the null check.
LRESULT CKavrinCtrl::OnAudioState(WPARAM wparam, LPARAM /*lparam*/) {
  if (m_audioMenu != nullptr) m_audioMenu->SetState(static_cast<int>(wparam));
  return 0;
}

// Setting IP on a live control overwrites Width and Height with the client area: in a 640 x 480
// window they become 640 and 480, whatever was set before.
void CKavrinCtrl::OnIPChanged() {
  // NOTE: before the window exists there is no client area: Width and Height stay.
  if (m_hWnd != nullptr) {
    CRect client;
    GetClientRect(&client);
    m_width = client.Width();
    m_height = client.Height();
    if (m_view.GetSafeHwnd() != nullptr) {
      m_view.MoveWindow(0, 0, m_width, m_height);
      m_view.ShowWindow(SW_SHOW);
    }
  }
  SetModifiedFlag();
}

// ID 15 gives 15; 16 and the initial -1 both give -1.
int CKavrinCtrl::Camera() const {
  // NOTE: numbers the request's one hex digit cannot carry are taken as "none chosen",
  // instead of asking for another camera.
  return m_ID >= 0 && m_ID <= 15 ? static_cast<int>(m_ID) : -1;
}

void CKavrinCtrl::Play() {
  AudioEnd();
  // A filled Dev wins over UID and PWD and overwrites both properties, so later PTZ and sound
  // calls use its credentials too.
  if (!m_dev.IsEmpty()) {
    const kavrin::DevCredentials credentials = kavrin::SplitDev(m_dev.str());
    m_UID = CString(credentials.user_id);
    m_PWD = CString(credentials.password);
  }
  const int camera = Camera();
  // An empty password is let through. Returning here leaves an open camera channel running, though
  // the sound has already been ended.
  if (m_IP.IsEmpty() || m_port.IsEmpty() || m_UID.IsEmpty() || camera < 0) return;
  m_view.EndAudio();
  // Lowered so that "Admin" passes the exact comparison with "admin" below and in QueuePtz.
  m_UID = CString(Lower(m_UID.str()));
  // The list is asked for its open camera because ID may have changed since the last Play; closing
  // `camera` could miss the old one.
  const int open = m_channels.CameraChannel();
  if (open >= 0) m_channels.CloseChannel(open);
  m_channels.CloseChannel(kControlChannel);
  m_recordingId = 0;
  if (m_view.GetSafeHwnd() == nullptr) return;
  const std::string host = m_IP.str();
  const std::string port = m_port.str();
  const std::string user = m_UID.str();
  const std::string password = m_PWD.str();
  m_channels.OpenChannel(m_view.GetSafeHwnd(), camera, host, port, user, password);
  // The picture fills the view as it stands, so a size set by an earlier Zoom is kept.
  CRect client;
  m_view.GetClientRect(&client);
  m_channels.SetChannelTarget(camera, ::GetDC(m_view.GetSafeHwnd()), 0, 0, client.Width(),
                              client.Height());
  if (user == "admin") {
    m_channels.OpenChannel(m_view.GetSafeHwnd(), kControlChannel, host, port, user, password);
    // One pixel at (-1, -1) lies outside the client area, so this channel shows nothing.
    m_channels.SetChannelTarget(kControlChannel, ::GetDC(m_view.GetSafeHwnd()), -1, -1, 1, 1);
  }
  InvalidateControl();
  m_view.Invalidate(TRUE);
}

// Ends picture, control channel and recording id, but leaves a sound session running; AudioEnd is
// the call for that.
void CKavrinCtrl::Stop() {
  const int open = m_channels.CameraChannel();
  if (open >= 0) m_channels.CloseChannel(open);
  m_channels.CloseChannel(kControlChannel);
  m_recordingId = 0;
  if (m_view.GetSafeHwnd() != nullptr) m_view.Invalidate(TRUE);
}

// Works as a toggle: a second call ends the running recording and starts no new one.
void CKavrinCtrl::Rec() {
  if (m_recordingId != 0) {
    StopRec();
    return;
  }
  // NOTE: a camera number the request's one hex digit cannot carry records nothing.
  const int camera = Camera();
  if (camera < 0) return;
  // The offered name: the local time and the camera's number counted from 1.
  char name[64] = "";
  const time_t now = platform::WallClockNow();
  struct tm local {};
  if (localtime_r(&now, &local) != nullptr) {
    // The time takes 14 digits and the camera follows directly: camera 3 adds a "4". If the local
    // time cannot be had, the offered name stays empty.
    const size_t length = std::strftime(name, sizeof name, "%Y%m%d%H%M%S", &local);
    std::snprintf(name + length, sizeof name - length, "%d", camera + 1);
  }
  CFileDialog dialog(FALSE, "avi", name, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     "AVI Files (*.avi)|*.avi||");
  if (dialog.DoModal() != IDOK) return;
  const int id = kavrin::StartChannelRecording(m_channels, dialog.GetPathName().str(), camera,
                                               kavrin::kFrameWidth, kavrin::kFrameHeight,
                                               /*frames_per_second=*/24.0, /*quality=*/100);
  // Zero means "not recording" throughout the class, so an id of zero or below is stored as 0 and
  // the channel as -1.
  m_recordingId = id > 0 ? id : 0;
  m_recordingChannel = m_recordingId != 0 ? camera : -1;
}

void CKavrinCtrl::StopRec() {
  if (m_recordingId != 0) {
    kavrin::StopChannelRecording(m_channels, m_recordingId, m_recordingChannel);
    m_recordingId = 0;
    m_recordingChannel = -1;
  }
}

// Other users' commands are dropped silently, since Play opens the control channel for admin
// alone. The camera comes from the present ID, so changing ID redirects the commands without a new
// Play.
void CKavrinCtrl::QueuePtz(int code) {
  if (m_UID.str() != "admin") return;
  const int camera = Camera();
  if (camera < 0) return;
  m_channels.QueuePtzCommand(kControlChannel, camera, code);
}

// The factor applies to Width and Height, not to the present size: with 320 x 240, Zoom(2) gives
// 640 x 480 however often it is called.
void CKavrinCtrl::Zoom(double zoom) {
  if (!std::isfinite(zoom) || zoom <= 0) return;
  // Capped as a double, before the conversion to int could overflow. Each side is capped alone:
  // 320 x 240 at 30 gives 8192 x 7200.
  const double width = std::min(static_cast<double>(m_width) * zoom, kMaxZoomedSide);
  const double height = std::min(static_cast<double>(m_height) * zoom, kMaxZoomedSide);
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  if (m_view.GetSafeHwnd() != nullptr) {
    m_view.MoveWindow(0, 0, w, h);
    m_view.ShowWindow(SW_SHOW);
    const int camera = Camera();
    if (camera >= 0 && m_channels.Has(camera)) {
      m_channels.SetChannelTarget(camera, ::GetDC(m_view.GetSafeHwnd()), 0, 0, w, h);
    }
  }
  // A shown strip moves below the new picture, and its height is added to the control so that it
  // is not cut off.
  const int strip = m_audioWidgetsShown ? PlaceAudioWidgets(w, h) : 0;
  SetControlSize(w, h + strip);
}

void CKavrinCtrl::AudioStart() {
  // NOTE: a camera number the request's one hex digit cannot carry starts nothing.
  if (Camera() < 0 || m_IP.IsEmpty() || m_UID.IsEmpty() || m_audioPort.IsEmpty()) return;
  m_view.m_camera = static_cast<int>(m_ID);
  m_view.m_host = m_IP.str();
  m_view.m_userId = m_UID.str();
  m_view.m_password = m_PWD.str();
  m_view.m_audioPort = m_audioPort.str();
  // With ShowMap 0 or no control window the sound still runs, only without the strip.
  if (!m_view.StartAudio() || m_showMap == 0 || m_hWnd == nullptr) return;
  int cx = 0;
  int cy = 0;
  GetControlSize(&cx, &cy);
  const int icon_height = GetSystemMetrics(SM_CYICON);
  // NOTE: a session that ended by itself leaves its strip shown (its icon tells how it ended):
  // the new session takes that strip over. Growing again would leave the control one strip
  // too tall for every such session, since AudioEnd shrinks it once.
  if (!m_audioWidgetsShown) {
    SetControlSize(cx, cy + icon_height);
    m_audioWidgetsShown = TRUE;
  }
  // A strip taken over still has its old windows; they go before the new ones are made.
  DeleteAudioWidgets();
  CRect client;
  m_view.GetClientRect(&client);
  m_audioMenu = std::make_unique<CAudioMenuWnd>();
  // The 1 x 1 size is provisional: PlaceAudioWidgets gives the real one at the end, and it skips
  // widgets that have no window yet.
  m_inWave = std::make_unique<CWaveMapWnd>(this, 0, 0, 1, 1);
  m_outWave = std::make_unique<CWaveMapWnd>(this, 0, 0, 1, 1);
  const int icon_width = GetSystemMetrics(SM_CXICON);
  m_audioMenu->Create(this, 0, client.Height(), icon_width, icon_height);
  m_audioMenu->ShowWindow(SW_SHOW);
  m_audioMenu->SetState(1);
  struct Trace {
    CWaveMapWnd* window;
    std::shared_ptr<kavrin::LevelBuffer> samples;
    const char* label;
    COLORREF background;
    COLORREF trace;
  };
  // A COLORREF is 0x00BBGGRR, so the "In" trace is red and the "Out" trace yellow.
  const Trace traces[] = {
      {m_inWave.get(), m_view.InLevel(), "In", 0x09A531, 0x0000FF},
      {m_outWave.get(), m_view.OutLevel(), "Out", 0xC3480C, 0x00FFFF},
  };
  for (const Trace& trace : traces) {
    trace.window->CreateWnd();
    trace.window->style() = {.trace = trace.trace,
                             .background = trace.background,
                             .label = trace.label,
                             .bits_per_sample = 16};
    trace.window->SetSamples(trace.samples, kavrin::LevelBuffer::kBytes);
    trace.window->ShowWindow(SW_SHOW);
    trace.window->StartTimer();
  }
  PlaceAudioWidgets(client.Width(), client.Height());
}

// The icon comes first and the two traces share the rest: at width 320 with 32-pixel icons each
// gets 144, "In" from 32 and "Out" from 176. An odd rest leaves one column free at the right.
int CKavrinCtrl::PlaceAudioWidgets(int width, int height) {
  const int cx = GetSystemMetrics(SM_CXICON);
  const int cy = GetSystemMetrics(SM_CYICON);
  if (m_audioMenu != nullptr && m_audioMenu->GetSafeHwnd() != nullptr) {
    m_audioMenu->MoveWindow(0, height, cx, cy);
  }
  const int half = (width - cx) / 2;
  if (m_inWave != nullptr && m_inWave->GetSafeHwnd() != nullptr) {
    m_inWave->MoveWindow(cx, height, half, cy);
  }
  if (m_outWave != nullptr && m_outWave->GetSafeHwnd() != nullptr) {
    m_outWave->MoveWindow(cx + half, height, half, cy);
  }
  return cy;
}

// May be called repeatedly, or with no strip: missing widgets are skipped.
void CKavrinCtrl::DeleteAudioWidgets() {
  if (m_audioMenu != nullptr && m_audioMenu->GetSafeHwnd() != nullptr) {
    m_audioMenu->DestroyWindow();
  }
  m_audioMenu.reset();
  m_inWave.reset();
  m_outWave.reset();
}

void CKavrinCtrl::AudioEnd() {
  m_view.EndAudio();
  if (m_audioWidgetsShown) {
    int cx = 0;
    int cy = 0;
    GetControlSize(&cx, &cy);
    // Taken off the present size, so a Zoom made during the session is kept. The flag lets this
    // happen once per strip, however often AudioEnd is called: 272 goes back to 240 with 32-pixel
    // icons.
    SetControlSize(cx, cy - GetSystemMetrics(SM_CYICON));
    m_audioWidgetsShown = FALSE;
  }
  DeleteAudioWidgets();
}

void CKavrinCtrl::SetupRec() {
  // The choice applies from the next AudioStart on.
  AudioEnd();
  CRecordSetupDlg dialog;
  dialog.DoModal();
}
