#include "pull_dvr_viewer/kavrin_ctrl.h"

#include <cctype>
#include <cmath>
#include <new>
#include <string>

#include "platform/afx/registration.h"
#include "pull_dvr_viewer/kavrin_ids.h"
#include "pull_dvr_viewer/kavrin_type_library.h"
#include "pull_dvr_viewer/protocol/dev_credentials.h"
#include "pull_dvr_viewer/sound/sound_and_recording.h"

CKavrinCtrl::CKavrinCtrlFactory CKavrinCtrl::factory;

namespace {

// The WM_AUDIO_STATE message the sound session sends.
constexpr UINT WM_AUDIO_STATE = WM_USER + 2;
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
  entry.params = {vt};
  entry.call = [](COleControl& control, const AFX_DISPMAP_ENTRY& /*e*/, const VARIANT* args,
                  UINT count, VARIANT* /*result*/) -> HRESULT {
    if (count != 1 || args == nullptr) return DISP_E_BADPARAMCOUNT;
    afx::ClearDispatchError(control);
    (static_cast<T&>(control).*Method)(static_cast<A>(args[0].dblVal));
    return afx::TakeDispatchError(control, S_OK);
  };
  return entry;
}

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
    : COleObjectFactoryEx(CLSID_KavrinCtrl, &CKavrinCtrl::CreateObject, FALSE, kKavrinCtrlProgId) {}

BOOL CKavrinCtrl::CKavrinCtrlFactory::UpdateRegistry(BOOL register_class) {
  if (register_class) {
    return AfxOleRegisterControlClass(AfxGetInstanceHandle(), m_clsid, m_lpszProgID, IDS_KAVRIN,
                                      IDB_KAVRIN, afxRegApartmentThreading, kKavrinMiscStatus,
                                      LIBID_KAVRINLib, kKavrinVersionMajor, kKavrinVersionMinor);
  }
  return AfxOleUnregisterClass(m_clsid, m_lpszProgID);
}

IUnknown* CKavrinCtrl::CreateObject() {
  auto* control = new (std::nothrow) CKavrinCtrl();
  return control == nullptr ? nullptr : static_cast<IDispatch*>(control);
}

CKavrinCtrl::CKavrinCtrl() : m_view(this) { InitializeIIDs(&IID_DKavrin, &IID_DKavrinEvents); }

CKavrinCtrl::~CKavrinCtrl() {
  m_channels.CloseAll();
  m_recordingId = 0;
}

const AFX_EVENTMAP& CKavrinCtrl::EventMap() {
  static const AFX_EVENTMAP kEvents;
  return kEvents;
}

const AFX_DISPMAP& CKavrinCtrl::DispatchMap() {
  static const AFX_DISPMAP kMap = BuildDispatchMap();
  return kMap;
}

const AFX_EVENTMAP& CKavrinCtrl::GetEventMap() const { return EventMap(); }

const AFX_DISPMAP& CKavrinCtrl::GetDispatchMap() const { return DispatchMap(); }

AFX_DISPMAP CKavrinCtrl::BuildDispatchMap() {
  using C = CKavrinCtrl;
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

DWORD CKavrinCtrl::GetMiscStatus() { return kKavrinMiscStatus; }

UINT CKavrinCtrl::GetUserTypeNameID() { return IDS_KAVRIN; }

const CLSID* CKavrinCtrl::GetPropPageIDs(ULONG& count) {
  static const CLSID kPages[] = {CLSID_KavrinPropPage};
  count = 1;
  return kPages;
}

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
  COleControl::OnDestroy();
}

void CKavrinCtrl::OnPaint() { ValidateRect(nullptr); }

LRESULT CKavrinCtrl::OnAudioState(WPARAM /*wparam*/, LPARAM /*lparam*/) {
  return 0;  // no sound-state icon in this build
}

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

int CKavrinCtrl::Camera() const {
  // NOTE: numbers the request's one hex digit cannot carry are taken as "none chosen",
  // instead of asking for another camera.
  return m_ID >= 0 && m_ID <= 15 ? static_cast<int>(m_ID) : -1;
}

void CKavrinCtrl::Play() {
  AudioEnd();
  if (!m_dev.IsEmpty()) {
    const kavrin::DevCredentials credentials = kavrin::SplitDev(m_dev.str());
    m_UID = CString(credentials.user_id);
    m_PWD = CString(credentials.password);
  }
  const int camera = Camera();
  if (m_IP.IsEmpty() || m_port.IsEmpty() || m_UID.IsEmpty() || camera < 0) return;
  m_view.EndAudio();
  m_UID = CString(Lower(m_UID.str()));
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
  CRect client;
  m_view.GetClientRect(&client);
  m_channels.SetChannelTarget(camera, ::GetDC(m_view.GetSafeHwnd()), 0, 0, client.Width(),
                              client.Height());
  if (user == "admin") {
    m_channels.OpenChannel(m_view.GetSafeHwnd(), kControlChannel, host, port, user, password);
    m_channels.SetChannelTarget(kControlChannel, ::GetDC(m_view.GetSafeHwnd()), -1, -1, 1, 1);
  }
  InvalidateControl();
  m_view.Invalidate(TRUE);
}

void CKavrinCtrl::Stop() {
  const int open = m_channels.CameraChannel();
  if (open >= 0) m_channels.CloseChannel(open);
  m_channels.CloseChannel(kControlChannel);
  m_recordingId = 0;
  if (m_view.GetSafeHwnd() != nullptr) m_view.Invalidate(TRUE);
}

void CKavrinCtrl::Rec() {
  // Recording comes with a later build: nothing is recorded and the control stays not
  // recording.
  if (m_recordingId != 0) {
    StopChannelRecording(m_recordingId, static_cast<int>(m_ID));
    m_recordingId = 0;
  }
}

void CKavrinCtrl::StopRec() {
  if (m_recordingId != 0) {
    StopChannelRecording(m_recordingId, static_cast<int>(m_ID));
    m_recordingId = 0;
  }
}

void CKavrinCtrl::QueuePtz(int code) {
  if (m_UID.str() != "admin") return;
  const int camera = Camera();
  if (camera < 0) return;
  m_channels.QueuePtzCommand(kControlChannel, camera, code);
}

void CKavrinCtrl::Zoom(double zoom) {
  if (!std::isfinite(zoom) || zoom <= 0) return;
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
  // No sound widgets in this build: the extent is the picture's.
  SetControlSize(w, h);
}

void CKavrinCtrl::AudioStart() {
  if (m_ID == -1 || m_IP.IsEmpty() || m_UID.IsEmpty() || m_audioPort.IsEmpty()) return;
  m_view.m_camera = static_cast<int>(m_ID);
  m_view.m_host = m_IP.str();
  m_view.m_userId = m_UID.str();
  m_view.m_password = m_PWD.str();
  m_view.m_audioPort = m_audioPort.str();
  // This build carries no sound: the session refuses, so no widgets are shown.
  if (!m_view.StartAudio() || m_showMap == 0) return;
}

void CKavrinCtrl::AudioEnd() {
  m_view.EndAudio();
  m_audioWidgetsShown = FALSE;
}

void CKavrinCtrl::SetupRec() {
  // The record setup dialog comes with the recording build; the sound ends as it would.
  AudioEnd();
}
