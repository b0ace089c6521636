/*
 * Implements an ActiveX control that shows one DVR camera's live stream and sends it pan, tilt and
 * zoom commands. Container calls arrive through the dispatch map on the UI thread; DoConnect
 * waits, sizes the windows and starts a supervisor thread. That thread opens the status socket,
 * then the stream and command sockets, feeds the video window's frame ring and reconnects when the
 * stream stalls. DoDisconnect joins the supervisor before it stops the video and closes the stream
 * and status sockets, and both window destruction and the destructor go through it. A process-wide
 * use count per camera makes a new connection wait for another control to let go of the same
 * camera.
 */
#include "stream_dvr_viewer/drelin_ctrl.h"

#include <array>
#include <chrono>
#include <new>

#include "platform/gdi/resources.h"
#include "platform/host_services/host_services.h"
#include "platform/sockets/winsock.h"
#include "platform/window/clock.h"
#include "stream_dvr_viewer/about_dlg.h"
#include "stream_dvr_viewer/drelin_ids.h"
#include "stream_dvr_viewer/drelin_type_library.h"
#include "stream_dvr_viewer/dvr_packets.h"
#include "stream_dvr_viewer/dvr_socket.h"

namespace {

using namespace std::chrono_literals;

constexpr WORD kControlSocketsVersion = 0x0202;  // 2.2
constexpr DWORD kMinimumConnectWaitMs = 2500;
constexpr DWORD kSharedCameraWaitMs = 5000;
// Signed, because it is compared with a signed tick difference in ConnectionThreadLoop.
constexpr int32_t kWatchdogMs = 5000;
constexpr auto kSupervisorPass = 100ms;
constexpr int kMinimumWidth = 320;
constexpr int kMinimumHeight = 240;
// Added to the channel number to form the status window's child id: channel 3 gives 1003.
constexpr UINT kStatusWindowIdBase = 1000;
constexpr char kMessageCaption[] = "Drelin";

// Process-wide, per camera number: how many controls of the process have connected to it and
// not yet disconnected. Touched only on the containers' UI threads.
std::array<std::atomic<int32_t>, kCountedCameras> g_cameraUseCount{};

// Guards each index into g_cameraUseCount that comes from m_chid, which a container may set to a
// negative or large number.
bool IsCountedCamera(LONG camera) { return camera >= 0 && camera < kCountedCameras; }

// Lower bound only: RaisedTo(200, 320) is 320 and RaisedTo(640, 320) stays 640.
int RaisedTo(int value, int minimum) { return value <= minimum ? minimum : value; }

}  // namespace

namespace drelin_testing {
int CameraUseCount(int camera) {
  return IsCountedCamera(camera) ? g_cameraUseCount[camera].load() : 0;
}
}  // namespace drelin_testing

CDrelinCtrl::CDrelinCtrlFactory CDrelinCtrl::factory;

CDrelinCtrl::CDrelinCtrlFactory::CDrelinCtrlFactory()
    : COleControlFactory(CLSID_DrelinCtrl, &CDrelinCtrl::CreateObject, kDrelinCtrlProgId,
                         {.type_name_id = IDS_DRELIN,
                          .bitmap_id = IDB_DRELIN,
                          .misc_status = kDrelinMiscStatus,
                          .libid = LIBID_DRELINV2Lib,
                          .major = kDrelinVersionMajor,
                          .minor = kDrelinVersionMinor}) {}

IUnknown* CDrelinCtrl::CreateObject() {
  // With nothrow, lack of memory gives the caller a null pointer instead of an exception crossing
  // the COM boundary.
  auto* control = new (std::nothrow) CDrelinCtrl();
  return control == nullptr ? nullptr : static_cast<IDispatch*>(control);
}

// The stream version message is handled through the map so that its box opens on the window's own
// thread, not on a socket thread.
BEGIN_MESSAGE_MAP(CDrelinCtrl, COleControl)
ON_WM_CREATE()
ON_WM_SIZE()
ON_MESSAGE(WM_DRELIN_STREAM_VERSION, &CDrelinCtrl::OnStreamVersion)
END_MESSAGE_MAP()

CDrelinCtrl::CDrelinCtrl() {
  InitializeIIDs(&IID_DDrelinV2, &IID_DDrelinV2Events);
  WSADATA data;
  if (WSAStartup(kControlSocketsVersion, &data) == 0) {
    // Two places depend on this flag: the supervisor opens no stream without it, and the
    // destructor pairs it with one WSACleanup.
    m_socketsUsable = TRUE;
  } else {
    MessageBox(nullptr, "initiates Ws2_32.dll error", kMessageCaption, MB_OK);
  }
}

CDrelinCtrl::~CDrelinCtrl() {
  // The order matters. DoDisconnect joins the supervisor, which uses the sockets and the video
  // window; the command socket, which DoDisconnect leaves open, is closed next; the window is then
  // freed, and Windows Sockets ends last, after its users.
  DoDisconnect();
  m_commandSocket.Close();
  m_videoWnd.reset();
  // NOTE: only a start that succeeded is ended.
  if (m_socketsUsable) WSACleanup();
}

const AFX_EVENTMAP& CDrelinCtrl::EventMap() {
  static const AFX_EVENTMAP kEvents;
  return kEvents;
}

const AFX_EVENTMAP& CDrelinCtrl::GetEventMap() const { return EventMap(); }
const AFX_DISPMAP& CDrelinCtrl::GetDispatchMap() const { return DispatchMap(); }

const AFX_DISPMAP& CDrelinCtrl::DispatchMap() {
  // Built at the first call and shared by all controls of the class.
  static const AFX_DISPMAP kMap = BuildDispatchMap();
  return kMap;
}

AFX_DISPMAP CDrelinCtrl::BuildDispatchMap() {
  using C = CDrelinCtrl;
  // Notification for writes to camWidth and camHeight, which map straight to members. chid goes
  // through a getter and setter instead, because m_chid is atomic and also read by the supervisor
  // thread.
  constexpr auto kMark = &C::MarkModified;
  // The numbers are dispatch ids. Clients that bind early store them, so an existing entry must
  // keep its number and a new method needs an unused one.
  return {
      DispPropertyNotify<C, &C::m_camWidth, kMark>("camWidth", 1, VT_I4),
      DispPropertyNotify<C, &C::m_camHeight, kMark>("camHeight", 2, VT_I4),
      DispPropertyEx<C, &C::GetChid, &C::SetChid>("chid", 3, VT_I4),
      DispFunction<C, &C::DoConnect>("DoConnect", 4, VT_EMPTY),
      DispFunction<C, &C::DoDisconnect>("DoDisconnect", 5, VT_EMPTY),
      DispFunction1<C, &C::DoSetServerIP>("DoSetServerIP", 6, VT_BSTR),
      DispFunction<C, &C::DoConfig>("DoConfig", 7, VT_EMPTY),
      DispFunction<C, &C::DoPTZStop>("DoPTZStop", 8, VT_EMPTY),
      DispFunction<C, &C::DoPTZUp>("DoPTZUp", 9, VT_EMPTY),
      DispFunction<C, &C::DoPTZDown>("DoPTZDown", 10, VT_EMPTY),
      DispFunction<C, &C::DoPTZLeft>("DoPTZLeft", 11, VT_EMPTY),
      DispFunction<C, &C::DoPTZRight>("DoPTZRight", 12, VT_EMPTY),
      DispFunction<C, &C::DoPTZZIn>("DoPTZZIn", 13, VT_EMPTY),
      DispFunction<C, &C::DoPTZZOut>("DoPTZZOut", 14, VT_EMPTY),
      DispFunction<C, &C::DoPTZFIn>("DoPTZFIn", 15, VT_EMPTY),
      DispFunction<C, &C::DoPTZFOut>("DoPTZFOut", 16, VT_EMPTY),
      DispFunction<C, &C::DoPTZAuto>("DoPTZAuto", 17, VT_EMPTY),
      DispFunction1<C, &C::DoSetAudio>("DoSetAudio", 18, VT_I4),
      DispFunction1<C, &C::DoShowDSKey>("DoShowDSKey", 19, VT_I4),
      DispFunction1<C, &C::DoSetCameraID>("DoSetCameraID", 20, VT_I4),
      DispFunction1<C, &C::DoSetCameraWidth>("DoSetCameraWidth", 21, VT_I4),
      DispFunction1<C, &C::DoSetCameraHeight>("DoSetCameraHeight", 22, VT_I4),
      DispFunction<C, &C::AboutBox>("AboutBox", DISPID_ABOUTBOX, VT_EMPTY),
  };
}

ITypeLib* CDrelinCtrl::GetTypeLib(LCID /*locale*/) { return &DrelinTypeLibrary(); }

HRESULT CDrelinCtrl::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

void CDrelinCtrl::DoPropExchange(CPropExchange* px) {
  // The minor version goes in the low word and the major in the high word, so 2.1 would be
  // 0x00020001. The version comes before the base class's properties, and loading depends on the
  // same order as saving.
  ExchangeVersion(px, MAKELONG(kDrelinVersionMinor, kDrelinVersionMajor), TRUE);
  COleControl::DoPropExchange(px);
}

HRESULT CDrelinCtrl::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_DrelinCtrl;
  return S_OK;
}

DWORD CDrelinCtrl::GetMiscStatus() { return kDrelinMiscStatus; }

UINT CDrelinCtrl::GetUserTypeNameID() { return IDS_DRELIN; }

const CLSID* CDrelinCtrl::GetPropPageIDs(ULONG& count) {
  // Static, because the caller uses the returned pointer after this function has ended.
  static const CLSID kPages[] = {CLSID_DrelinPropPage};
  count = 1;
  return kPages;
}

void* CDrelinCtrl::GetExtraInterface(REFIID iid) {
  // The interface is a part embedded in the control, so nothing is allocated and the pointer is
  // valid only as long as the control. No reference is added here.
  if (iid == IID_IObjectSafety) return static_cast<IObjectSafety*>(&m_xObjectSafety);
  return nullptr;
}

// --- IObjectSafety ---

HRESULT CDrelinCtrl::XObjectSafety::QueryInterface(REFIID iid, void** object) {
  // The container calls this interface directly, so each method switches to this module's state
  // until it returns. Identity and reference count are the owner's, which makes the part and the
  // control one COM object.
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return owner_->QueryInterface(iid, object);
}

ULONG CDrelinCtrl::XObjectSafety::AddRef() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return owner_->AddRef();
}

ULONG CDrelinCtrl::XObjectSafety::Release() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return owner_->Release();
}

HRESULT CDrelinCtrl::XObjectSafety::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported,
                                                              DWORD* enabled) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  // NOTE: null out-pointers are refused before anything is written.
  if (supported == nullptr || enabled == nullptr) return E_POINTER;
  IUnknown* found = nullptr;
  // Used only to learn whether the control has the interface; the reference gained is released at
  // once. Both options are reported either way, and the returned result tells an unsupported
  // interface apart.
  const HRESULT hr = owner_->QueryInterface(iid, reinterpret_cast<void**>(&found));
  if (SUCCEEDED(hr) && found != nullptr) found->Release();
  *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
  *enabled = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
  return hr;
}

HRESULT CDrelinCtrl::XObjectSafety::SetInterfaceSafetyOptions(REFIID iid, DWORD mask,
                                                              DWORD enabled) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  IUnknown* found = nullptr;
  if (FAILED(owner_->QueryInterface(iid, reinterpret_cast<void**>(&found))) || found == nullptr) {
    return E_NOINTERFACE;
  }
  found->Release();
  constexpr DWORD kSafe = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
  // Nothing is stored; the call only confirms options that are fixed. Mask 1 with enabled 1
  // succeeds, mask 3 with enabled 1 fails because it asks to turn option 2 off, and mask 4 fails
  // as unknown. An empty mask succeeds.
  if ((mask & ~kSafe) == 0 && (mask & enabled) == mask) return S_OK;
  return E_FAIL;
}

// --- Window side ---

void CDrelinCtrl::OnDraw(CDC* dc, const CRect& bounds, const CRect& /*invalid*/) {
  // Paints the background only; the status window and the video window inside it cover the picture
  // area.
  FillRect(dc->m_hDC, &bounds, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

int CDrelinCtrl::OnCreate(LPCREATESTRUCT create) {
  if (COleControl::OnCreate(create) == -1) return -1;
  RECT client{};
  GetClientRect(&client);
  // Must exist before the video window, which is created as its child.
  m_statusWnd.Create(WS_CHILD | WS_VISIBLE, client, this,
                     static_cast<UINT>(m_chid.load() + kStatusWindowIdBase));
  LPCSTR video_class = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, LoadCursor(nullptr, IDC_ARROW),
                                           nullptr, nullptr);
  m_videoWnd = std::make_unique<CVideoWnd>();
  // CW_USEDEFAULT gives a child window no useful size; DoConnect sets the real one with
  // MoveWindow.
  m_videoWnd->CreateEx(0, video_class, "DrelinCtrl", WS_CHILD | WS_VISIBLE, CW_USEDEFAULT,
                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_statusWnd.m_hWnd, nullptr);
  m_videoWnd->Init();
  return 0;
}

void CDrelinCtrl::OnSize(UINT type, int width, int height) {
  COleControl::OnSize(type, width, height);
  // Nothing to lay out until OnCreate has made the video window.
  if (m_videoWnd == nullptr) return;
  RECT client{};
  GetClientRect(&client);
  // A 200x100 client area still gives a 320x240 status window. The video window is not resized
  // here; it keeps the size from DoConnect.
  const int cx = RaisedTo(client.right - client.left, kMinimumWidth);
  const int cy = RaisedTo(client.bottom - client.top, kMinimumHeight);
  if (m_statusWnd.m_hWnd != nullptr) {
    m_statusWnd.SetWindowPos(nullptr, client.left, client.top, cx, cy, SWP_FRAMECHANGED);
  }
}

BOOL CDrelinCtrl::DestroyWindow() {
  // Must come first: the supervisor uses both windows and is joined in here. Destroying the status
  // window takes its child video window along, hence the handle test before the second destroy.
  DoDisconnect();
  if (m_statusWnd.m_hWnd != nullptr) m_statusWnd.DestroyWindow();
  if (m_videoWnd != nullptr && m_videoWnd->m_hWnd != nullptr) m_videoWnd->DestroyWindow();
  return COleControl::DestroyWindow();
}

// A nonzero WPARAM selects the text that asks for a firmware update.
LRESULT CDrelinCtrl::OnStreamVersion(WPARAM older, LPARAM) {
  MessageBox(m_hWnd,
             older != 0 ? "Stream version doesn't match! DVR firmware needs to be updated!"
                        : "Stream version doesn't match!",
             kMessageCaption, MB_OK);
  return 0;
}

void CDrelinCtrl::AboutBox() {
  CAboutDlg about(this);
  about.DoModal();
}

// --- Methods ---

void CDrelinCtrl::DoSetServerIP(const char* address) {
  // The supervisor copies the address under the same lock when it starts, so a new address takes
  // effect at the next DoConnect that starts one. Null is stored as an empty address.
  std::lock_guard lock(m_addressMutex);
  m_serverAddress = address == nullptr ? "" : address;
}

void CDrelinCtrl::DoSetAudio(LONG enable) {
  // The setting is not remembered: a call before the window exists has no effect.
  if (m_videoWnd != nullptr) m_videoWnd->SetAudioEnabled(enable);
}

void CDrelinCtrl::SendPTZCommand(uint16_t code) {
  if (!m_commandSocket.IsConnected()) {
    MessageBox(m_hWnd, "Control socket isn't connected !!!", kMessageCaption, MB_OK);
    return;
  }
  // The channel is read at each send, so a command goes to the channel set now, even if the stream
  // was opened for another.
  const auto packet = BuildCommandPacket(m_chid.load(), code);
  m_commandSocket.Send(packet.data(), packet.size());
}

// Holds DoConnect back while messages keep flowing. A free camera passes after 2500 ms. One in use
// passes when its count drops to 0 after that, say at 3100 ms, or else just after 5000 ms. Returns
// false when DoDisconnect was called meanwhile.
bool CDrelinCtrl::WaitBeforeConnect() {
  const DWORD start = GetTickCount();
  m_connecting = true;
  m_stopDuringConnect = false;
  for (;;) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100 is
    // 512 ms.
    const DWORD elapsed = GetTickCount() - start;
    // Read again on each pass, since a message handled below may change the channel.
    const LONG camera = m_chid.load();
    const int32_t users = IsCountedCamera(camera) ? g_cameraUseCount[camera].load() : 0;
    if (elapsed >= kMinimumConnectWaitMs && users == 0) break;
    if (users > 0 && elapsed > kSharedCameraWaitMs) break;
    MSG message{};
    // Keeps the container responsive, and lets a DoDisconnect reach this control during the wait;
    // that call sets m_stopDuringConnect, tested after the pump.
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // PeekMessage has removed the quit message, so it is posted again for the container's own
        // loop.
        PostQuitMessage(static_cast<int>(message.wParam));
        break;
      }
      TranslateMessage(&message);
      DispatchMessage(&message);
    }
    if (m_stopDuringConnect) break;
    // Until the minimum wait is over only a message can change the outcome, so the thread
    // sleeps until one comes; after it, the count of a camera in use is looked at every 5 ms.
    const DWORD step = elapsed < kMinimumConnectWaitMs ? kMinimumConnectWaitMs - elapsed : 5;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, step, QS_ALLINPUT);
  }
  m_connecting = false;
  return !m_stopDuringConnect;
}

void CDrelinCtrl::DoConnect() {
  // NOTE: a DoConnect from the wait's own message pump returns at once.
  if (m_connecting) return;
  if (!WaitBeforeConnect()) return;
  if (m_streamSocket.IsConnected()) return;
  // Stays all zero without a status window or a parent, in which case an unset camera size becomes
  // 320x240.
  RECT rect{};
  if (m_statusWnd.m_hWnd != nullptr && IsWindow(m_statusWnd.m_hWnd)) {
    m_statusWnd.SetText("Connecting...");
    m_statusWnd.Invalidate(TRUE);
    if (HWND parent = ::GetParent(m_hWnd); parent != nullptr) ::GetClientRect(parent, &rect);
  }
  int width = m_camWidth;
  int height = m_camHeight;
  // One missing dimension replaces both. In an 800x200 parent the size becomes 800x240, and it is
  // stored, so later connects reuse it.
  if (m_camWidth == 0 || m_camHeight == 0) {
    width = RaisedTo(rect.right - rect.left, kMinimumWidth);
    height = RaisedTo(rect.bottom - rect.top, kMinimumHeight);
    m_camWidth = width;
    m_camHeight = height;
  }
  const LONG camera = m_chid.load();
  // NOTE: only cameras 0 to 15 are counted, and a control counts at most one.
  if (m_countedCamera < 0 && IsCountedCamera(camera)) {
    ++g_cameraUseCount[camera];
    // Remembers which camera was counted, because the channel may change before DoDisconnect gives
    // the count back.
    m_countedCamera = camera;
  }
  if (m_hWnd != nullptr) {
    ::SetWindowPos(m_hWnd, nullptr, rect.left, rect.top, width, height, SWP_FRAMECHANGED);
    if (m_statusWnd.m_hWnd != nullptr) {
      m_statusWnd.SetWindowPos(nullptr, rect.left, rect.top, width, height, SWP_FRAMECHANGED);
    }
    if (m_videoWnd != nullptr && m_videoWnd->m_hWnd != nullptr) {
      m_videoWnd->MoveWindow(0, 0, width, height, TRUE);
    }
  }
  // NOTE: one supervisor at most; without a video window there is nothing to show into.
  if (m_supervisor.joinable() || m_videoWnd == nullptr) return;
  // Set before the thread starts; otherwise its loop could see false and end at once. The joinable
  // test above also matters because assigning to a running std::thread terminates the process.
  m_supervisorRun = true;
  m_supervisor = std::thread([this] { ConnectionThreadLoop(); });
}

void CDrelinCtrl::StopSupervisor() {
  // The flag is cleared before the wake-up, or a woken thread could see true and sleep again. The
  // connects watch the same flag. After the join no supervisor touches the sockets or windows;
  // without a thread the join is skipped.
  m_supervisorRun = false;
  WakeSleepers();
  if (m_supervisor.joinable()) m_supervisor.join();
}

void CDrelinCtrl::DoDisconnect() {
  // This call may come from the message pump inside WaitBeforeConnect, which then gives up instead
  // of connecting.
  if (m_connecting) m_stopDuringConnect = true;
  // Goes before the video and sockets are stopped, since a running supervisor would reconnect and
  // restart decoding.
  StopSupervisor();
  if (m_videoWnd != nullptr) m_videoWnd->Stop();
  m_streamSocket.Close();
  m_statusSocket.Close();
  if (m_statusWnd.m_hWnd != nullptr && IsWindow(m_statusWnd.m_hWnd)) {
    m_statusWnd.SetText("Connecting Closed.");
    m_statusWnd.Invalidate(TRUE);
  }
  if (m_hWnd != nullptr && IsWindow(m_hWnd)) InvalidateControl(nullptr, TRUE);
  if (m_countedCamera >= 0) {
    if (--g_cameraUseCount[m_countedCamera] < 0) g_cameraUseCount[m_countedCamera] = 0;
    // Makes a repeated call harmless to the count: DestroyWindow and the destructor both
    // disconnect, but the camera is given back once.
    m_countedCamera = -1;
  }
}

// Body of the supervisor thread, running until StopSupervisor clears the flag. Each pass drops a
// stalled stream, then opens a missing one if the status poll allows it. A failed connect is
// simply tried again on a later pass.
void CDrelinCtrl::ConnectionThreadLoop() {
  std::string address;
  {
    std::lock_guard lock(m_addressMutex);
    address = m_serverAddress;
  }
  // NOTE: an address longer than a dotted IPv4 address can be is refused by every connect.
  if (address.size() > kMaxServerAddressChars) address.clear();
  m_streamSocket.SetWatchdogTime(GetTickCount());
  m_statusSocket.Connect(address.c_str(), kStatusPort, &m_supervisorRun);
  m_statusSocket.StartPollThread();
  const HWND status_window = m_statusWnd.m_hWnd;
  const StreamVersionNotice notice{m_hWnd, WM_DRELIN_STREAM_VERSION};
  while (m_supervisorRun) {
    if (m_streamSocket.IsConnected() &&
        static_cast<int32_t>(GetTickCount() - m_streamSocket.WatchdogTime()) > kWatchdogMs) {
      m_streamSocket.Close();
      // Closed along with the stream because the reconnect below opens both again.
      m_commandSocket.Close();
      ::InvalidateRect(status_window, nullptr, TRUE);
      SleepWhile(kSupervisorPass, m_supervisorRun);
    }
    // NOTE: the stream waits for the first poll's verdict, so a DVR that fails it gets no
    // stream connection at all.
    if (!m_streamSocket.IsConnected() && m_statusSocket.HasPolled() &&
        !m_statusSocket.HasFailed() && m_socketsUsable) {
      // Emptied before Start hands the ring to the stream socket, so no frames of the previous
      // connection are shown.
      m_videoWnd->ResetFrameRing();
      // Each channel has its own port: channel 3 uses kStreamBasePort + 3. The channel is read at
      // every connect, so a change applies from the next reconnect.
      const int port = static_cast<int>(kStreamBasePort + static_cast<int64_t>(m_chid.load()));
      if (m_streamSocket.Connect(address.c_str(), port, &m_supervisorRun)) {
        // Restarts the stall clock; with the old time the next pass could close the new connection
        // at once.
        m_streamSocket.SetWatchdogTime(GetTickCount());
        m_streamSocket.Start(&m_videoWnd->ring(), notice);
        // A failed command connection leaves the stream up; commands then show their box.
        if (m_commandSocket.Connect(address.c_str(), kCommandPort, &m_supervisorRun)) {
          m_commandSocket.MarkConnected();
        }
        SleepWhile(10ms, m_supervisorRun);
        m_videoWnd->StartDecodeThread();
      }
    }
    // Paces the loop at about 100 ms a pass; StopSupervisor cuts the sleep short.
    SleepWhile(kSupervisorPass, m_supervisorRun);
  }
}
