#pragma once
// CDrelinCtrl: the stream DVR viewer control object: its dispatch interface _DDrelinV2, its
// windows (the status text window and the video window inside it), its connections to the
// DVR and the supervisor thread that keeps them up, and its IObjectSafety answers.
//
// Threads: methods, properties and window messages on the container's UI thread. The
// supervisor thread reads the camera number and a copy of the server address and drives the
// connections and the video window's ring and decode thread; every stop clears a run flag and
// joins within the bounds the connection classes give.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/afx/module.h"
#include "platform/afx/ole_control.h"
#include "platform/com/object_safety.h"
#include "stream_dvr_viewer/command_socket.h"
#include "stream_dvr_viewer/status_socket.h"
#include "stream_dvr_viewer/status_text_wnd.h"
#include "stream_dvr_viewer/stream_socket.h"
#include "stream_dvr_viewer/video_wnd.h"

// Camera numbers that the process-wide connection count covers.
inline constexpr int kCountedCameras = 16;
// The longest server address text kept (a dotted IPv4 address has at most 15 characters).
inline constexpr size_t kMaxServerAddressChars = 19;

inline constexpr int kStatusPort = 40018;
inline constexpr int kStreamBasePort = 40001;
inline constexpr int kCommandPort = 40005;

// Posted by a stream receiver that met packets of another format (wparam 1: the older one).
inline constexpr UINT WM_DRELIN_STREAM_VERSION = WM_APP + 0x211;

namespace drelin_testing {
// The process-wide count of controls connected to `camera` (0 to 15), for tests.
int CameraUseCount(int camera);
}  // namespace drelin_testing

class CDrelinCtrl : public COleControl {
 public:
  CDrelinCtrl();
  ~CDrelinCtrl() override;

  static IUnknown* CreateObject();

  class CDrelinCtrlFactory final : public COleControlFactory {
   public:
    CDrelinCtrlFactory();
  };
  static CDrelinCtrlFactory factory;

  static const AFX_DISPMAP& DispatchMap();
  static const AFX_EVENTMAP& EventMap();

  // COleControl.
  const AFX_DISPMAP& GetDispatchMap() const override;
  const AFX_EVENTMAP& GetEventMap() const override;
  ITypeLib* GetTypeLib(LCID locale) override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  void DoPropExchange(CPropExchange* px) override;
  HRESULT GetClassID(CLSID* clsid) override;
  DWORD GetMiscStatus() override;
  UINT GetUserTypeNameID() override;
  const CLSID* GetPropPageIDs(ULONG& count) override;
  void* GetExtraInterface(REFIID iid) override;
  void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid) override;
  BOOL DestroyWindow() override;

  // Methods of _DDrelinV2.
  void DoConnect();
  void DoDisconnect();
  void DoSetServerIP(const char* address);
  void DoConfig() {}
  void DoPTZStop() { SendPTZCommand(0x0000); }
  void DoPTZUp() { SendPTZCommand(0x0001); }
  void DoPTZDown() { SendPTZCommand(0x0010); }
  void DoPTZLeft() { SendPTZCommand(0x0011); }
  void DoPTZRight() { SendPTZCommand(0x0100); }
  void DoPTZZIn() { SendPTZCommand(0x0101); }
  void DoPTZZOut() { SendPTZCommand(0x0110); }
  void DoPTZFIn() { SendPTZCommand(0x0111); }
  void DoPTZFOut() { SendPTZCommand(0x1000); }
  void DoPTZAuto() { SendPTZCommand(0x1001); }
  void DoSetAudio(LONG enable);
  void DoShowDSKey(LONG /*enable*/) {}
  void DoSetCameraID(LONG id) { m_chid = id; }
  void DoSetCameraWidth(LONG width) { m_camWidth = width; }
  void DoSetCameraHeight(LONG height) { m_camHeight = height; }
  void AboutBox();

 private:
  // IObjectSafety as a nested interface of the control: its reference counting is the
  // control's.
  class XObjectSafety final : public IObjectSafety {
   public:
    explicit XObjectSafety(CDrelinCtrl* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
    HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;

   private:
    CDrelinCtrl* owner_;
  };

  static AFX_DISPMAP BuildDispatchMap();
  void MarkModified() { SetModifiedFlag(TRUE); }
  LONG GetChid() { return m_chid.load(); }
  void SetChid(LONG value) {
    m_chid = value;
    SetModifiedFlag(TRUE);
  }
  void SendPTZCommand(uint16_t code);
  // Whether the stop asked for during DoConnect's wait ended the waiting connect.
  bool WaitBeforeConnect();
  void ConnectionThreadLoop();
  void StopSupervisor();

  int OnCreate(LPCREATESTRUCT create);
  void OnSize(UINT type, int width, int height);
  LRESULT OnStreamVersion(WPARAM older, LPARAM);
  DECLARE_MESSAGE_MAP()

  LONG m_camWidth = 0;
  LONG m_camHeight = 0;
  std::atomic<LONG> m_chid{999};  // read by the supervisor
  std::unique_ptr<CVideoWnd> m_videoWnd;
  CStatusTextWnd m_statusWnd;
  CStatusSocket m_statusSocket;
  CStreamSocket m_streamSocket;
  // Left open by DoDisconnect, so commands keep reaching the DVR; closed with the control.
  CCommandSocket m_commandSocket;
  std::atomic<bool> m_supervisorRun{false};
  std::mutex m_addressMutex;
  std::string m_serverAddress;  // guarded by m_addressMutex
  std::thread m_supervisor;     // started and joined on the UI thread
  BOOL m_socketsUsable = FALSE;
  // The camera number DoConnect counted, or -1: DoDisconnect ends exactly that count, once.
  int m_countedCamera = -1;
  bool m_connecting = false;         // DoConnect is in its wait
  bool m_stopDuringConnect = false;  // a disconnect or destruction came during that wait
  XObjectSafety m_xObjectSafety{this};
};
