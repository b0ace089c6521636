#pragma once
// CMovaniCtrl: the IP-camera viewer control object: its dispatch interface _DMovani, its
// events, its persistent properties and the connection block its sessions use.

#include <atomic>
#include <memory>

#include "camera_viewer/audio_uploader.h"
#include "camera_viewer/connection_context.h"
#include "platform/afx/module.h"
#include "platform/afx/ole_control.h"

// The motion-detection and region-of-interest windows: ten motion windows, then two
// regions of interest.
inline constexpr int kMotionWindowCount = 10;
inline constexpr int kRoiWindowCount = 2;
inline constexpr int kOverlayWindowCount = kMotionWindowCount + kRoiWindowCount;

struct OverlayWindowSettings {
  SHORT x = 0;
  SHORT y = 0;
  SHORT width = 0;
  SHORT height = 0;
  BOOL enabled = FALSE;  // holds the low 8 bits of the last write: non-zero is enabled
};

class CMovaniCtrl : public COleControl {
 public:
  CMovaniCtrl();
  ~CMovaniCtrl() override;

  // Makes one control for the class factory (one reference), nullptr when memory is short.
  static IUnknown* CreateObject();

  class CMovaniCtrlFactory final : public COleObjectFactoryEx {
   public:
    CMovaniCtrlFactory();
    BOOL UpdateRegistry(BOOL register_class) override;
  };
  static CMovaniCtrlFactory factory;

  // The class's one dispatch table and event table.
  static const AFX_DISPMAP& DispatchMap();
  static const AFX_EVENTMAP& EventMap();

  // COleControl.
  const AFX_DISPMAP& GetDispatchMap() const override;
  const AFX_EVENTMAP& GetEventMap() const override;
  ITypeLib* GetTypeLib(LCID locale) override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  void DoPropExchange(CPropExchange* px) override;
  void OnResetState() override;
  HRESULT GetClassID(CLSID* clsid) override;
  DWORD GetMiscStatus() override;
  UINT GetUserTypeNameID() override;
  const CLSID* GetPropPageIDs(ULONG& count) override;

  // Events of _DMovaniEvents.
  void FireMsgOut();
  void FireOnConnected();
  void FireOnDisconnected();
  void FireOnLButtonDown(LONG flags, LONG x, LONG y);
  void FireOnLButtonUp(LONG flags, LONG x, LONG y);
  void FireOnLButtonDblClk(LONG flags, LONG x, LONG y);
  void FireOnError(LONG error_code, LPCSTR error_info);

  // Window side: the window's destruction stops the uploader (it stays owned by the control).
  void OnWindowDestroyed();

  ConnectionContext& connection() { return m_connection; }
  AudioUploader& audioUploader() { return *m_audioUploader; }
  const CString& languageTag() const { return m_languageTag; }

 private:
  static AFX_DISPMAP BuildDispatchMap();
  void MarkModified() { SetModifiedFlag(TRUE); }

  // Get/set pairs of _DMovani.
  LONG GetHttpPort();
  void SetHttpPort(LONG value);
  CString GetMediaUsername();
  void SetMediaUsername(LPCSTR value);
  CString GetMediaPassword();
  void SetMediaPassword(LPCSTR value);
  CString GetRTSPStream();
  void SetRTSPStream(LPCSTR value);
  SHORT GetVFormat();
  SHORT GetVWidth();
  SHORT GetVHeight();
  LONG GetVFPS();
  LONG GetVDRate();
  void SetReadOnlyFigure(LONG value);
  LONG GetNetworkTimeout();
  void SetNetworkTimeout(LONG value);
  BOOL GetVerticalFlip();
  void SetVerticalFlip(BOOL value);
  BOOL GetMirror();
  void SetMirror(BOOL value);
  BOOL GetAudioUpload();
  CString GetAudioTransmitURL();
  void SetAudioTransmitURL(LPCSTR value);
  CString GetAudioFormat();
  void SetAudioFormat(LPCSTR value);
  BOOL GetAudioMode();
  void SetAudioMode(SHORT value);
  CString GetRecordDir();
  void SetRecordDir(LPCSTR value);
  CString GetSnapDir();
  void SetSnapDir(LPCSTR value);
  LONG GetStockHwnd();
  // Member-property change routines.
  void OnMDModeChanged();
  void OnFullScreenChanged();
  // The motion and region-of-interest family; `tag` = window * 8 + field.
  SHORT GetOverlayValue(intptr_t tag);
  void SetOverlayValue(intptr_t tag, SHORT value);
  BOOL GetRoiResizeable(intptr_t roi);
  void SetRoiResizeable(intptr_t roi, BOOL value);
  CString GetRoiTitle(intptr_t roi);
  void SetRoiTitle(intptr_t roi, LPCSTR value);
  // Methods whose work is done elsewhere in the control.
  void Play();
  void Stop();
  LONG AudioTransmitStart();
  LONG AudioTransmitStop();
  void StartRecord();
  void StopRecord();
  BOOL Snap();
  void ReportNotImplemented();

  // Connection block shared with the session thread.
  ConnectionContext m_connection;

  // Persistent properties.
  LONG m_httpPort = 80;
  CString m_mediaURL;
  CString m_mediaUsername;
  CString m_mediaPassword;  // never printed, never saved
  CString m_rtspStream;
  BOOL m_autoStart = FALSE;
  BOOL m_uiMode = FALSE;
  BOOL m_mdMode = FALSE;
  BOOL m_viewMotionDetection = FALSE;  // the view's copy of MDMode, read per picture
  BOOL m_roiMode = FALSE;
  BOOL m_stretchToFit = TRUE;
  BOOL m_enableReconnect = FALSE;
  LONG m_networkTimeout = 15000;
  std::atomic<BOOL> m_verticalFlip{FALSE};  // read by the video sinks at every picture
  std::atomic<BOOL> m_mirror{FALSE};
  BOOL m_displayMessages = TRUE;
  BOOL m_mouseWheelZoom = TRUE;
  LONG m_videoSplPeriod = 300;
  CString m_audioTransmitURL;
  CString m_audioFormat;
  CString m_language;
  BOOL m_audioMode = TRUE;
  BOOL m_fullScreen = FALSE;
  CString m_recordDir;
  CString m_snapDir;
  OverlayWindowSettings m_overlay[kOverlayWindowCount];
  BOOL m_roiResizeable[kRoiWindowCount] = {FALSE, FALSE};
  CString m_roiTitle[kRoiWindowCount];

  // Derived state.
  CString m_uploadHost;  // host and port last derived from AudioTransmitURL
  LONG m_uploadPort = 80;
  CString m_languageTag;
  BYTE m_viewMode = 0;  // the side panel's page; 0 none
  BOOL m_digitalZoom = FALSE;

  // NOTE: created with the control and released with it, so a control that never gets a
  // window does not leak it and a re-created window still has one.
  std::unique_ptr<AudioUploader> m_audioUploader;
};
