/*
 * Implements the scriptable surface of the ActiveX control: registration, the event and dispatch
 * tables, property persistence, and the accessors behind them. A script call is resolved through
 * DispatchMap to an accessor, which stores the value in a member, copies it to m_connection or
 * m_view where those need it, and in most cases marks the control modified. DoPropExchange loads
 * or saves the same members and then refreshes what is derived from them. The motion and
 * region-of-interest windows share the m_overlay array and are addressed by a tag that packs
 * window and field. Audio upload and recording are driven from here but carried out by other
 * objects, and their failures come back as events.
 */
#include "camera_viewer/movani_ctrl.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "camera_viewer/component_categories.h"
#include "camera_viewer/connection/url_helpers.h"
#include "camera_viewer/language_tag.h"
#include "camera_viewer/movani_ids.h"
#include "camera_viewer/movani_type_library.h"
#include "camera_viewer/movani_window_layout.h"
#include "camera_viewer/storage_settings.h"
#include "platform/dialogs/dialog.h"
#include "platform/host_services/host_services.h"
#include "platform/sockets/winsock.h"

CMovaniCtrl::CMovaniCtrlFactory CMovaniCtrl::factory;

namespace {

constexpr WORD kSocketsVersion = 0x0002;  // 2.0

// Fields of a motion or region-of-interest window, the low 3 bits of a family tag.
enum OverlayField : intptr_t { kX = 0, kY = 1, kWidth = 2, kHeight = 3, kEnabled = 4 };

// Window 3 with kHeight gives 3 * 8 + 3 = 27, and the accessors recover 27 / 8 = 3 and 27 % 8 = 3.
// A field value above 7 would run into the next window.
constexpr intptr_t OverlayTag(int window, OverlayField field) { return window * 8 + field; }

// The windows of the family: name prefix, DISPIDs of X (then Y, Width, Height follow) and
// of Enabled. Motion window n: X at 0x14 + 5n, Enabled at 0x18 + 5n. The regions of
// interest are reachable by name but hidden from the type information, and add their
// Resizeable and Title members.
struct OverlayWindowEntry {
  const char* prefix;
  DISPID first_coordinate;
  DISPID enabled;
  DISPID resizeable;  // regions of interest only
  DISPID title;
};

// Indices below kMotionWindowCount are motion windows, the next one is the first region of
// interest, and anything higher is taken as the second. Motion window 2 has X at 0x14 + 10 = 0x1e
// and Enabled at 0x22. The tenth window ends at 0x45, so an eleventh would collide with
// AudioTransmitURL at 0x46.
OverlayWindowEntry OverlayWindow(int window) {
  if (window < kMotionWindowCount) {
    static const char* const kMotionPrefixes[kMotionWindowCount] = {
        "Motion_M0_", "Motion_M1_", "Motion_M2_", "Motion_M3_", "Motion_M4_",
        "Motion_M5_", "Motion_M6_", "Motion_M7_", "Motion_M8_", "Motion_M9_"};
    return {kMotionPrefixes[window], 0x14 + 5 * window, 0x18 + 5 * window, 0, 0};
  }
  // Here Enabled sits just before X, not after Height as in the motion windows, which is why the
  // entry carries a separate DISPID for it.
  if (window == kMotionWindowCount) return {"ROI1_", 0x4c, 0x4b, 0x55, 0x57};
  return {"ROI2_", 0x51, 0x50, 0x56, 0x58};
}

// The upload address kept from AudioTransmitURL: host and port from the URL's authority, port
// 80 when it names none.
void KeepUploadAddress(const CString& url, CString* host, LONG* port) {
  UploadAddress address = UploadAddressFromUrl(url.str());
  *host = CString(address.host);
  *port = address.port;
}

}  // namespace

CMovaniCtrl::CMovaniCtrlFactory::CMovaniCtrlFactory()
    : COleControlFactory(CLSID_MovaniCtrl, &CMovaniCtrl::CreateObject, kMovaniCtrlProgId,
                         {.type_name_id = IDS_MOVANI,
                          .bitmap_id = IDB_MOVANI,
                          .misc_status = kMovaniMiscStatus,
                          .libid = LIBID_MOVANILib,
                          .major = kMovaniVersionMajor,
                          .minor = kMovaniVersionMinor}) {}

// Each category has to exist before the class can be listed in it, and the class's own
// registration comes last. The first failure returns FALSE and leaves the steps already done in
// place. Unregistering removes the class from the two categories but keeps the categories
// themselves, which other controls on the machine share.
BOOL CMovaniCtrl::CMovaniCtrlFactory::UpdateRegistry(BOOL register_class) {
  if (register_class) {
    if (FAILED(CreateComponentCategory(CATID_SafeForScripting,
                                       u"Controls that are safely scriptable"))) {
      return FALSE;
    }
    if (FAILED(RegisterClassInCategory(m_clsid, CATID_SafeForScripting))) return FALSE;
    if (FAILED(CreateComponentCategory(CATID_SafeForInitializing,
                                       u"Controls safely initializable from persistent data"))) {
      return FALSE;
    }
    if (FAILED(RegisterClassInCategory(m_clsid, CATID_SafeForInitializing))) return FALSE;
    return COleControlFactory::UpdateRegistry(TRUE);
  }
  if (FAILED(UnregisterClassFromCategory(m_clsid, CATID_SafeForScripting))) return FALSE;
  if (FAILED(UnregisterClassFromCategory(m_clsid, CATID_SafeForInitializing))) return FALSE;
  return COleControlFactory::UpdateRegistry(FALSE);
}

IUnknown* CMovaniCtrl::CreateObject() {
  // The non-throwing form turns a failed allocation into a null result instead of an exception
  // travelling into the caller.
  auto* control = new (std::nothrow) CMovaniCtrl();
  return control == nullptr ? nullptr : static_cast<IDispatch*>(control);
}

CMovaniCtrl::CMovaniCtrl() {
  InitializeIIDs(&IID_DMovani, &IID_DMovaniEvents);
  // Sockets for the process; the control goes on without them (its uploader makes its own
  // start and is absent when that fails).
  WSADATA data;
  m_socketsStarted = WSAStartup(kSocketsVersion, &data) == 0;
  m_audioUploader = AudioUploader::Create(this);
  // The connection gets pointers to the control's own flags, so a later SetMirror or
  // SetVerticalFlip reaches it without a copy. The pointers are valid only as long as the control
  // is.
  m_connection.mirror = &m_mirror;
  m_connection.verticalFlip = &m_verticalFlip;
  m_view.renderer = &m_renderer;
}

CMovaniCtrl::~CMovaniCtrl() {
  // NOTE: only a start that succeeded is ended: ending a failed one would end another
  // module's start in the process.
  if (m_socketsStarted) WSACleanup();
  // A statistics dialog still shown goes with the control.
  if (m_statisticsDialog.m_hWnd != nullptr) m_statisticsDialog.DestroyWindow();
  // The uploader is stopped and released here, whether or not a window ever existed.
  if (m_audioUploader != nullptr) m_audioUploader->Release();
}

// The uploader is stopped but not released: the control can outlive its window, and
// AudioTransmitStart still needs the object.
void CMovaniCtrl::OnWindowDestroyed() {
  if (m_audioUploader != nullptr) m_audioUploader->Stop();
}

const AFX_EVENTMAP& CMovaniCtrl::GetEventMap() const { return EventMap(); }

const AFX_DISPMAP& CMovaniCtrl::GetDispatchMap() const { return DispatchMap(); }

// The parameter lists must agree in order and type with the argument arrays that the Fire methods
// build.
const AFX_EVENTMAP& CMovaniCtrl::EventMap() {
  static const AFX_EVENTMAP kEvents = {
      {"MsgOut", kEventMsgOut, {}},
      {"OnConnected", kEventOnConnected, {}},
      {"OnDisconnected", kEventOnDisconnected, {}},
      {"OnLButtonDown", kEventOnLButtonDown, {{"flags", VT_I4}, {"x", VT_I4}, {"y", VT_I4}}},
      {"OnLButtonUp", kEventOnLButtonUp, {{"flags", VT_I4}, {"x", VT_I4}, {"y", VT_I4}}},
      {"OnLButtonDblClk", kEventOnLButtonDblClk, {{"flags", VT_I4}, {"x", VT_I4}, {"y", VT_I4}}},
      {"OnError", kEventOnError, {{"theErrorCode", VT_I4}, {"theErrorInfo", VT_BSTR}}},
  };
  return kEvents;
}

const AFX_DISPMAP& CMovaniCtrl::DispatchMap() {
  // Built at the first call and then shared by all instances; the entries refer to members of the
  // class, not to one object.
  static const AFX_DISPMAP kMap = BuildDispatchMap();
  return kMap;
}

// Assembles the table in three steps: the individually listed properties, the generated window
// members, then the methods. The DISPIDs are part of the control's interface, since clients may
// have compiled them in, so existing numbers must not be reassigned.
AFX_DISPMAP CMovaniCtrl::BuildDispatchMap() {
  using C = CMovaniCtrl;
  // The notify entries bind straight to a data member and name a function to run after a change.
  // This one is for properties whose change needs nothing more than the modified mark.
  constexpr auto kMark = &C::MarkModified;
  AFX_DISPMAP map = {
      DispPropertyEx<C, &C::GetHttpPort, &C::SetHttpPort>("HttpPort", 0x01, VT_I4),
      DispPropertyNotify<C, &C::m_mediaURL, kMark>("MediaURL", 0x02, VT_BSTR),
      DispPropertyEx<C, &C::GetMediaUsername, &C::SetMediaUsername>("MediaUsername", 0x03, VT_BSTR),
      DispPropertyEx<C, &C::GetMediaPassword, &C::SetMediaPassword>("MediaPassword", 0x04, VT_BSTR),
      DispPropertyEx<C, &C::GetRTSPStream, &C::SetRTSPStream>("RTSPStream", 0x05, VT_BSTR),
      DispPropertyEx<C, &C::GetVFormat, &C::SetReadOnlyFigure>("VFormat", 0x06, VT_I2),
      DispPropertyEx<C, &C::GetVWidth, &C::SetReadOnlyFigure>("VWidth", 0x07, VT_I2),
      DispPropertyEx<C, &C::GetVHeight, &C::SetReadOnlyFigure>("VHeight", 0x08, VT_I2),
      DispPropertyEx<C, &C::GetVFPS, &C::SetReadOnlyFigure>("VFPS", 0x09, VT_I4),
      DispPropertyEx<C, &C::GetVDRate, &C::SetReadOnlyFigure>("VDRate", 0x0a, VT_I4),
      DispPropertyNotify<C, &C::m_autoStart, kMark>("AutoStart", 0x0b, VT_BOOL),
      DispPropertyNotify<C, &C::m_uiMode, kMark>("UIMode", 0x0c, VT_BOOL),
      DispPropertyNotify<C, &C::m_mdMode, &C::OnMDModeChanged>("MDMode", 0x0d, VT_BOOL),
      DispPropertyNotify<C, &C::m_roiMode, &C::OnViewPropertyChanged>("ROIMode", 0x4a, VT_BOOL),
      DispPropertyNotify<C, &C::m_stretchToFit, &C::OnViewPropertyChanged>("StretchToFit", 0x0e,
                                                                           VT_BOOL),
      DispPropertyNotify<C, &C::m_enableReconnect, kMark>("EnableReconnect", 0x0f, VT_BOOL),
      DispPropertyEx<C, &C::GetNetworkTimeout, &C::SetNetworkTimeout>("NetworkTimeout", 0x10,
                                                                      VT_I4),
      DispPropertyEx<C, &C::GetVerticalFlip, &C::SetVerticalFlip>("VerticalFlip", 0x11, VT_BOOL),
      DispPropertyEx<C, &C::GetMirror, &C::SetMirror>("Mirror", 0x13, VT_BOOL),
      DispPropertyNotify<C, &C::m_displayMessages, kMark>("DisplayMessages", 0x49, VT_BOOL),
      DispPropertyNotify<C, &C::m_mouseWheelZoom, kMark>("MouseWheelZoom", 0x70, VT_BOOL),
      DispPropertyNotify<C, &C::m_videoSplPeriod, kMark>("VideoSplPeriod", 0x48, VT_I4),
      DispPropertyEx<C, &C::GetAudioUpload, &C::SetReadOnlyFigure>("AudioUpload", 0x12, VT_BOOL),
      DispPropertyEx<C, &C::GetAudioTransmitURL, &C::SetAudioTransmitURL>("AudioTransmitURL", 0x46,
                                                                          VT_BSTR),
      DispPropertyEx<C, &C::GetAudioFormat, &C::SetAudioFormat>("AudioFormat", 0x47, VT_BSTR),
      DispPropertyNotify<C, &C::m_language, kMark>("Language", 0x68, VT_BSTR),
      DispPropertyEx<C, &C::GetAudioMode, &C::SetAudioMode>("AudioMode", 0x69, VT_BOOL),
      DispPropertyNotify<C, &C::m_fullScreen, &C::OnFullScreenChanged>("FullScreen", 0x6a, VT_BOOL),
      DispPropertyEx<C, &C::GetRecordDir, &C::SetRecordDir>("RecordDir", 0x6b, VT_BSTR),
      DispPropertyEx<C, &C::GetSnapDir, &C::SetSnapDir>("SnapDir", 0x6c, VT_BSTR),
      DispPropertyEx<C, &C::GetStockHwnd, nullptr>("hWnd", DISPID_HWND, VT_I4),
  };
  // Attributes that only a few entries need are added by name afterwards, so renaming one of these
  // properties above means renaming it here too.
  for (AFX_DISPMAP_ENTRY& entry : map) {
    if (entry.name == "ROIMode") entry.hidden = true;
    if (entry.name == "Language") entry.help = "property Language";
    if (entry.name == "AudioMode") entry.help = "property AudioMode ";
  }

  // The 64 members of the motion and region-of-interest windows, from one table.
  static const char* const kFieldNames[] = {"X", "Y", "Width", "Height"};
  for (int window = 0; window < kOverlayWindowCount; ++window) {
    OverlayWindowEntry w = OverlayWindow(window);
    bool roi = window >= kMotionWindowCount;
    // The field value does double duty as index into kFieldNames and as offset from the X DISPID:
    // Height of ROI1 is 0x4c + 3 = 0x4f.
    for (int field = kX; field <= kHeight; ++field) {
      map.push_back(DispPropertyFamily<C, &C::GetOverlayValue, &C::SetOverlayValue>(
          std::string(w.prefix) + kFieldNames[field], w.first_coordinate + field, VT_I2,
          OverlayTag(window, static_cast<OverlayField>(field))));
    }
    map.push_back(DispPropertyFamily<C, &C::GetOverlayValue, &C::SetOverlayValue>(
        std::string(w.prefix) + "Enabled", w.enabled, VT_I2, OverlayTag(window, kEnabled)));
    if (roi) {
      // These two accessors take a plain region index, 0 or 1, and not an overlay tag.
      intptr_t index = window - kMotionWindowCount;
      map.push_back(DispPropertyFamily<C, &C::GetRoiResizeable, &C::SetRoiResizeable>(
          std::string(w.prefix) + "Resizeable", w.resizeable, VT_BOOL, index));
      map.push_back(DispPropertyFamily<C, &C::GetRoiTitle, &C::SetRoiTitle>(
          std::string(w.prefix) + "Title", w.title, VT_BSTR, index));
    }
    if (roi) {
      // Seven entries were just added for this region: four coordinates, Enabled, Resizeable and
      // Title. Another member per region needs this count raised, or the first one would stay
      // visible.
      for (size_t i = map.size() - 7; i < map.size(); ++i) map[i].hidden = true;
    }
  }

  map.push_back(DispFunction<C, &C::Play>("Play", 0x64, VT_EMPTY));
  map.push_back(DispFunction<C, &C::Stop>("Stop", 0x65, VT_EMPTY));
  map.push_back(DispFunction<C, &C::AudioTransmitStart>("AudioTransmitStart", 0x66, VT_I4));
  map.push_back(DispFunction<C, &C::AudioTransmitStop>("AudioTransmitStop", 0x67, VT_I4));
  map.push_back(DispFunction<C, &C::StartRecord>("StartRecord", 0x6d, VT_EMPTY));
  map.push_back(DispFunction<C, &C::StopRecord>("StopRecord", 0x6e, VT_EMPTY));
  map.push_back(DispFunction<C, &C::Snap>("Snap", 0x6f, VT_BOOL));
  return map;
}

ITypeLib* CMovaniCtrl::GetTypeLib(LCID /*locale*/) { return &MovaniTypeLibrary(); }

HRESULT CMovaniCtrl::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT CMovaniCtrl::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_MovaniCtrl;
  return S_OK;
}

DWORD CMovaniCtrl::GetMiscStatus() { return kMovaniMiscStatus; }

UINT CMovaniCtrl::GetUserTypeNameID() { return IDS_MOVANI; }

const CLSID* CMovaniCtrl::GetPropPageIDs(ULONG& count) {
  // Static because the caller receives a pointer into the array, which has to outlive the call.
  static const CLSID kPages[] = {CLSID_MovaniPropPage};
  count = 1;
  return kPages;
}

std::span<const AFX_OLEVERB_ENTRY> CMovaniCtrl::GetVerbMap() const {
  static const AFX_OLEVERB_ENTRY kVerbs[] = {kAfxPropertiesVerb};
  return kVerbs;
}

void CMovaniCtrl::DoDataExchange(CDataExchange* exchange) {
  DDX_Control(exchange, kIdPresentMdd, m_presentMddButton);
}

// The same sequence serves loading, saving and resetting; px decides the direction. The last
// argument of each PX call is the value taken when a load finds no such property. The names are
// the stored format, so renaming one loses the value in documents already saved.
void CMovaniCtrl::DoPropExchange(CPropExchange* px) {
  // MAKELONG takes the low word first, so the minor version goes before the major one.
  ExchangeVersion(px, MAKELONG(kMovaniVersionMinor, kMovaniVersionMajor), TRUE);
  COleControl::DoPropExchange(px);

  PX_Long(px, "HttpPort", m_httpPort, 80);
  PX_String(px, "MediaURL", m_mediaURL, "");
  PX_String(px, "MediaUsername", m_mediaUsername, "admin");
  // Loading still accepts a password from the container. Saving writes a separate blank, so the
  // password in use stays in memory unchanged.
  if (px->IsLoading()) {
    PX_String(px, "MediaPassword", m_mediaPassword, "");
  } else {
    // NOTE: a secret is not stored in the clear: the saved password is always empty.
    CString blank;
    PX_String(px, "MediaPassword", blank, "");
  }
  PX_String(px, "RTSPStream", m_rtspStream, "UDP");
  PX_Bool(px, "AutoStart", m_autoStart, FALSE);
  PX_Bool(px, "UIMode", m_uiMode, FALSE);
  PX_Bool(px, "MDMode", m_mdMode, FALSE);
  PX_Bool(px, "ROIMode", m_roiMode, FALSE);
  PX_Bool(px, "ROI1_Resizeable", m_roiResizeable[0], FALSE);
  PX_Bool(px, "ROI2_Resizeable", m_roiResizeable[1], FALSE);
  PX_String(px, "ROI1_Title", m_roiTitle[0], "ROI 0");
  PX_String(px, "ROI2_Title", m_roiTitle[1], "ROI 1");
  PX_Bool(px, "StretchToFit", m_stretchToFit, TRUE);
  PX_Bool(px, "EnableReconnect", m_enableReconnect, FALSE);
  // PX_Bool works on a plain BOOL reference, so each flag is copied out, exchanged and stored
  // back. When saving, the value stored back is the one just read.
  BOOL vertical_flip = m_verticalFlip.load();
  PX_Bool(px, "VerticalFlip", vertical_flip, FALSE);
  m_verticalFlip.store(vertical_flip);
  BOOL mirror = m_mirror.load();
  PX_Bool(px, "Mirror", mirror, FALSE);
  m_mirror.store(mirror);
  PX_Long(px, "NetworkTimeout", m_networkTimeout, 15000);

  // Regions of interest first, then the motion windows, each X, Y, Width, Height, Enabled.
  auto exchange_window = [&](int window, BOOL enabled_default) {
    std::string prefix = OverlayWindow(window).prefix;
    OverlayWindowSettings& settings = m_overlay[window];
    PX_Short(px, (prefix + "X").c_str(), settings.x, 0);
    PX_Short(px, (prefix + "Y").c_str(), settings.y, 0);
    PX_Short(px, (prefix + "Width").c_str(), settings.width, 0);
    PX_Short(px, (prefix + "Height").c_str(), settings.height, 0);
    PX_Bool(px, (prefix + "Enabled").c_str(), settings.enabled, enabled_default);
  };
  for (int roi = 0; roi < kRoiWindowCount; ++roi) exchange_window(kMotionWindowCount + roi, FALSE);
  // Motion windows are enabled unless the stored data says otherwise; regions of interest are
  // disabled by default.
  for (int motion = 0; motion < kMotionWindowCount; ++motion) exchange_window(motion, TRUE);

  PX_String(px, "AudioTransmitURL", m_audioTransmitURL, "");
  PX_String(px, "AudioFormat", m_audioFormat, "32KADPCM");
  PX_Bool(px, "DisplayMessages", m_displayMessages, TRUE);
  PX_Bool(px, "MouseWheelZoom", m_mouseWheelZoom, TRUE);
  PX_Long(px, "VideoSplPeriod", m_videoSplPeriod, 300);
  PX_String(px, "Language", m_language, "English");
  PX_Bool(px, "AudioMode", m_audioMode, TRUE);
  PX_Bool(px, "FullScreen", m_fullScreen, FALSE);
  // Their own current values are the defaults: a load without them and a reset keep them.
  PX_String(px, "SnapDir", m_snapDir, m_snapDir);
  PX_String(px, "RecordDir", m_recordDir, m_recordDir);

  // Derived values are refreshed last, once the properties they depend on have been exchanged.
  // Done earlier, the language tag and the view would reflect the values from before a load.
  m_languageTag = LanguageTagFor(m_language.str());
  CopyViewProperties();
}

void CMovaniCtrl::OnResetState() { COleControl::OnResetState(); }

void CMovaniCtrl::FireMsgOut() { FireEvent(kEventMsgOut, {}); }

void CMovaniCtrl::FireOnConnected() { FireEvent(kEventOnConnected, {}); }

void CMovaniCtrl::FireOnDisconnected() { FireEvent(kEventOnDisconnected, {}); }

namespace {
// The arguments go in declared order: flags, x, y. VT_I4 values own no memory, so nothing is
// cleared after the event.
void FireMouseEvent(CMovaniCtrl& control, DISPID dispid, LONG flags, LONG x, LONG y) {
  VARIANT args[3];
  for (VARIANT& arg : args) {
    VariantInit(&arg);
    arg.vt = VT_I4;
  }
  args[0].lVal = flags;
  args[1].lVal = x;
  args[2].lVal = y;
  control.FireEvent(dispid, args);
}
}  // namespace

void CMovaniCtrl::FireOnLButtonDown(LONG flags, LONG x, LONG y) {
  FireMouseEvent(*this, kEventOnLButtonDown, flags, x, y);
}

void CMovaniCtrl::FireOnLButtonUp(LONG flags, LONG x, LONG y) {
  FireMouseEvent(*this, kEventOnLButtonUp, flags, x, y);
}

void CMovaniCtrl::FireOnLButtonDblClk(LONG flags, LONG x, LONG y) {
  FireMouseEvent(*this, kEventOnLButtonDblClk, flags, x, y);
}

// A null text is sent as an empty string. The string allocated for the second argument belongs to
// this method and is freed only after FireEvent has returned.
void CMovaniCtrl::FireOnError(LONG error_code, LPCSTR error_info) {
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_I4;
  args[0].lVal = error_code;
  args[1].vt = VT_BSTR;
  args[1].bstrVal = com::BstrFromUtf8(error_info != nullptr ? error_info : "");
  FireEvent(kEventOnError, args);
  VariantClear(&args[1]);
}

LONG CMovaniCtrl::GetHttpPort() { return m_httpPort; }

// The port is kept twice: the member is what the property reports and what is saved, the other is
// the connection's working copy.
void CMovaniCtrl::SetHttpPort(LONG value) {
  m_httpPort = value;
  m_connection.httpPort = value;
  SetModifiedFlag();
}

CString CMovaniCtrl::GetMediaUsername() { return m_mediaUsername; }

void CMovaniCtrl::SetMediaUsername(LPCSTR value) {
  m_mediaUsername = value;
  SetModifiedFlag();
}

CString CMovaniCtrl::GetMediaPassword() { return m_mediaPassword; }

void CMovaniCtrl::SetMediaPassword(LPCSTR value) {
  m_mediaPassword = value;
  SetModifiedFlag();
}

CString CMovaniCtrl::GetRTSPStream() { return m_rtspStream; }

void CMovaniCtrl::SetRTSPStream(LPCSTR value) {
  m_rtspStream = value;
  SetModifiedFlag();
}

// The figures are loaded one at a time, so a width and a height read one after the other may
// belong to different pictures.
SHORT CMovaniCtrl::GetVFormat() { return m_connection.statistics.videoCodec.load(); }

SHORT CMovaniCtrl::GetVWidth() { return m_connection.statistics.width.load(); }

SHORT CMovaniCtrl::GetVHeight() { return m_connection.statistics.height.load(); }

// For example, 24.6 becomes 25.1 and reads as 25, while 29.4 becomes 29.9 and reads as 29.
LONG CMovaniCtrl::GetVFPS() {
  // Frames per second rounded: + 0.5, then truncated toward zero.
  return static_cast<LONG>(static_cast<double>(m_connection.statistics.frameRate.load()) + 0.5);
}

// For example, 250,000 bytes in the last second are 2,000,000 bits and read as 2000; 1,999 bytes
// are 15,992 bits and read as 15.
LONG CMovaniCtrl::GetVDRate() {
  // kbit/s, truncated. NOTE: computed in 64 bits: in 32 bits the bit count wraps from
  // 512 MiB per second on and the figure would read near zero. The result always fits.
  uint64_t bits = uint64_t{m_connection.statistics.bytesLastSecond.load()} * 8u;
  return static_cast<LONG>(bits / 1000u);
}

// Setter for the measured properties: a script's assignment succeeds, but the value is dropped and
// the property goes on reporting the measurement. The control is still marked modified.
void CMovaniCtrl::SetReadOnlyFigure(LONG /*value*/) { SetModifiedFlag(); }

LONG CMovaniCtrl::GetNetworkTimeout() { return m_networkTimeout; }

void CMovaniCtrl::SetNetworkTimeout(LONG value) {
  m_networkTimeout = value;
  SetModifiedFlag();
}

BOOL CMovaniCtrl::GetVerticalFlip() { return m_verticalFlip.load(); }

void CMovaniCtrl::SetVerticalFlip(BOOL value) {
  m_verticalFlip.store(value);
  // An active wheel zoom ends: its rectangle becomes the whole picture, the flag is cleared
  // and the control is redrawn.
  EndWheelZoom();
  SetModifiedFlag();
}

BOOL CMovaniCtrl::GetMirror() { return m_mirror.load(); }

// As with the vertical flip, the connection sees the new value through the pointer given in the
// constructor, and a wheel zoom in progress ends.
void CMovaniCtrl::SetMirror(BOOL value) {
  m_mirror.store(value);
  EndWheelZoom();
  SetModifiedFlag();
}

// Reads false when the uploader could not be created.
BOOL CMovaniCtrl::GetAudioUpload() {
  return m_audioUploader != nullptr && m_audioUploader->IsRunning() ? TRUE : FALSE;
}

CString CMovaniCtrl::GetAudioTransmitURL() { return m_audioTransmitURL; }

void CMovaniCtrl::SetAudioTransmitURL(LPCSTR value) {
  m_audioTransmitURL = value;
  KeepUploadAddress(m_audioTransmitURL, &m_uploadHost, &m_uploadPort);
  SetModifiedFlag();
}

CString CMovaniCtrl::GetAudioFormat() { return m_audioFormat; }

void CMovaniCtrl::SetAudioFormat(LPCSTR value) {
  m_audioFormat = value;
  SetModifiedFlag();
}

BOOL CMovaniCtrl::GetAudioMode() { return m_audioMode; }

void CMovaniCtrl::SetAudioMode(SHORT value) {
  m_audioMode = value;  // the 16-bit Boolean widened with sign: -1 for true
  SetModifiedFlag();
}

CString CMovaniCtrl::GetRecordDir() { return m_recordDir; }

// The folder is checked before anything changes, then written to the stored setting, the property
// and the view, so the three agree. A refused path returns before the modified mark is set.
void CMovaniCtrl::SetRecordDir(LPCSTR value) {
  // Constructing a std::string from a null pointer is undefined, so null is turned into the empty
  // text, which is accepted and clears the folder.
  const std::string folder = value != nullptr ? value : "";
  // NOTE: only an absolute path without control characters (or the empty text) is taken;
  // the property and the registry keep their values otherwise.
  if (!folder.empty() && !IsAcceptableFolder(folder)) {
    // Reported through the dispatch call, so a script sees the assignment itself fail.
    SetDispatchError(E_INVALIDARG, "RecordDir takes an absolute folder path.");
    return;
  }
  WriteRecDirSetting(folder.c_str());
  m_recordDir = folder.c_str();
  m_view.recordFolder = folder;
  SetModifiedFlag();
}

CString CMovaniCtrl::GetSnapDir() { return m_snapDir; }

// Follows the same steps as SetRecordDir, with the snapshot setting and the view's snapshot
// folder.
void CMovaniCtrl::SetSnapDir(LPCSTR value) {
  const std::string folder = value != nullptr ? value : "";
  if (!folder.empty() && !IsAcceptableFolder(folder)) {
    SetDispatchError(E_INVALIDARG, "SnapDir takes an absolute folder path.");
    return;
  }
  WriteSnapDirSetting(folder.c_str());
  m_snapDir = folder.c_str();
  m_view.snapshotFolder = folder;
  SetModifiedFlag();
}

LONG CMovaniCtrl::GetStockHwnd() { return GetHwnd(); }

void CMovaniCtrl::OnMDModeChanged() {
  // Reduced to 0 or 1, because an automation Boolean may arrive as -1 for true.
  m_view.motionDetectionMode = m_mdMode ? 1 : 0;
  SetModifiedFlag();
}

void CMovaniCtrl::OnViewPropertyChanged() {
  CopyViewProperties();
  SetModifiedFlag();
}

// The presenter reads these at every picture on the session thread, so they live in the view.
void CMovaniCtrl::CopyViewProperties() {
  m_view.stretchToFit = m_stretchToFit ? TRUE : FALSE;
  m_view.roiMode = m_roiMode ? TRUE : FALSE;
  m_view.roi1Resizeable = m_roiResizeable[0] ? TRUE : FALSE;
  m_view.roi2Resizeable = m_roiResizeable[1] ? TRUE : FALSE;
  // Assigning a string can replace its buffer, so the titles change under the view's lock; a
  // reader on another thread has to hold the same lock.
  std::lock_guard<std::mutex> hold(m_view.lock);
  m_view.roi1Title = m_roiTitle[0].str();
  m_view.roi2Title = m_roiTitle[1].str();
}

void CMovaniCtrl::OnFullScreenChanged() { ApplyFullScreen(); }

// Splits the tag made by OverlayTag. With ten motion windows, tag 83 is window 10, field 3: the
// height of the first region of interest. The default branch serves kEnabled.
SHORT CMovaniCtrl::GetOverlayValue(intptr_t tag) {
  const OverlayWindowSettings& window = m_overlay[tag / 8];
  switch (tag % 8) {
    case kX:
      return window.x;
    case kY:
      return window.y;
    case kWidth:
      return window.width;
    case kHeight:
      return window.height;
    default:
      return static_cast<SHORT>(window.enabled);  // the low 16 bits
  }
}

void CMovaniCtrl::SetOverlayValue(intptr_t tag, SHORT value) {
  OverlayWindowSettings& window = m_overlay[tag / 8];
  switch (tag % 8) {
    case kX:
      window.x = value;
      break;
    case kY:
      window.y = value;
      break;
    case kWidth:
      window.width = value;
      break;
    case kHeight:
      window.height = value;
      break;
    default:
      // Only the low 8 bits are kept: 256 disables, -1 enables (255). The side panel
      // leaves its page and the windows are redrawn once the control has a window.
      window.enabled = static_cast<BYTE>(value);
      // Cleared before the page is built again below, so the page call starts from no page being
      // shown.
      m_view.viewMode = kViewModeNone;
      // The page is built again from the properties (no MsgOut: the page set it).
      if (m_hWnd != nullptr) {
        // The window part of the tag decides which page is rebuilt: motion windows have one, both
        // regions of interest share the other.
        if (tag / 8 < kMotionWindowCount) {
          OnMotionPage(/*toggle=*/false);
        } else {
          OnRoiPage();
        }
      }
      break;
  }
  SetModifiedFlag();
}

BOOL CMovaniCtrl::GetRoiResizeable(intptr_t roi) { return m_roiResizeable[roi]; }

// The index comes straight from the dispatch entry and is 0 or 1. The view's copies are refreshed
// at once, so the change does not wait for the next property exchange.
void CMovaniCtrl::SetRoiResizeable(intptr_t roi, BOOL value) {
  m_roiResizeable[roi] = value;
  CopyViewProperties();
  SetModifiedFlag();
}

CString CMovaniCtrl::GetRoiTitle(intptr_t roi) { return m_roiTitle[roi]; }

void CMovaniCtrl::SetRoiTitle(intptr_t roi, LPCSTR value) {
  m_roiTitle[roi] = value;
  CopyViewProperties();
  SetModifiedFlag();
}

// The result is 0 in each case, even without an uploader, so a script cannot learn from it whether
// the upload started; it has to listen for OnError.
LONG CMovaniCtrl::AudioTransmitStart() {
  if (m_audioUploader == nullptr) return 0;
  // Worked out again although SetAudioTransmitURL already does it: a URL loaded by DoPropExchange
  // goes straight into the member and leaves host and port untouched.
  KeepUploadAddress(m_audioTransmitURL, &m_uploadHost, &m_uploadPort);
  // All settings are handed over before Connect and again at each start, so properties changed
  // since the last upload take effect now.
  m_audioUploader->SetHost(m_uploadHost.str());
  m_audioUploader->SetPort(m_uploadPort);
  m_audioUploader->SetUser(m_mediaUsername.str());
  m_audioUploader->SetPassword(m_mediaPassword.str());
  m_audioUploader->SetFormat(m_audioFormat.str());
  (void)m_audioUploader->Connect();  // failures show only through the report
  return 0;
}

// Without an uploader there is nothing to stop, and the result is 0 as well.
LONG CMovaniCtrl::AudioTransmitStop() {
  if (m_audioUploader != nullptr) m_audioUploader->Stop();
  return 0;
}

// Looks the code up in a small table and, on a match, optionally shows a message box and fires
// OnError. A code that is not in the table produces neither.
void CMovaniCtrl::ReportUploadFailure(LONG code) {
  struct Report {
    LONG code;
    // Text of the message box; error below is the text that goes out with the OnError event and
    // may differ from it.
    const char* box;
    const char* caption;
    const char* error;
  };
  static constexpr Report kReports[] = {
      {AudioUploader::kConnectFailed,
       "Not available now!.\nMay be occupided by another client or \nckeck your network "
       "setting for audio uploading.",
       "Audio upload", "A network error occurred in audio module."},
      {AudioUploader::kSocketError,
       "May be occupided by another client or \nckeck your network setting for audio uploading.",
       "Disconnected",
       "May be occupided by another client or ckeck your network setting for audio uploading."},
      {AudioUploader::kTimedOut, "Uploading audio streaming is fail.", "Timeout",
       "Uploading audio streaming is fail."},
  };
  for (const Report& report : kReports) {
    if (report.code != code) continue;
    // DisplayMessages governs only the box; the event below is fired either way.
    if (m_displayMessages) {
      if (m_hWnd != nullptr) SetActiveWindow();
      // Full screen is left before the box opens. The flag is cleared first because
      // OnFullScreenChanged takes no argument and works from the member.
      if (m_fullScreen) {
        m_fullScreen = FALSE;
        OnFullScreenChanged();
      }
      ::MessageBox(m_hWnd, report.box, report.caption, MB_OK | MB_ICONERROR);
    }
    // The box is modal, so with messages on the script hears of the failure only after the user
    // has dismissed it; with messages off it hears at once.
    FireOnError(code, report.error);
  }
}

// Message handler through which an upload failure arrives at the control's window; the code
// travels in WPARAM and is narrowed back to LONG.
LRESULT CMovaniCtrl::OnUploadFailed(WPARAM code, LPARAM /*unused*/) {
  ReportUploadFailure(static_cast<LONG>(code));
  return 0;
}

// RecordCommand acts as a toggle. If a recording is running (state 1), the first call ends it and
// the second begins a new one; otherwise the single call starts recording.
void CMovaniCtrl::StartRecord() {
  if (m_view.recordingState.load() == 1) RecordCommand();
  RecordCommand();
}

void CMovaniCtrl::StopRecord() {
  // The state test matters because of the toggle: without it, stopping while idle would start a
  // recording.
  if (m_view.recordingState.load() == 1) RecordCommand();
}

BOOL CMovaniCtrl::Snap() { return TakeSnapshot(); }
