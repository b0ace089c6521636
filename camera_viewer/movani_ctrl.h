#pragma once
// CMovaniCtrl: the IP-camera viewer control object: its dispatch interface _DMovani, its
// events, its persistent properties and the connection block its sessions use.

#include <atomic>
#include <memory>
#include <vector>

#include "camera_viewer/audio/mixer_levels.h"
#include "camera_viewer/audio_uploader.h"
#include "camera_viewer/connection_context.h"
#include "camera_viewer/movani_full_screen.h"
#include "camera_viewer/panel_controls.h"
#include "camera_viewer/session/rtsp_session_thread.h"
#include "camera_viewer/statistics_dialog.h"
#include "camera_viewer/video/avi_recording.h"
#include "camera_viewer/video/direct_draw_renderer.h"
#include "camera_viewer/video/video_view.h"
#include "camera_viewer/wave_out_ring.h"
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

// Euclid's algorithm: a, b = b, a mod b until the remainder is 0; the last b.
int32_t GreatestCommonDivisor(int32_t a, int32_t b);

class CMovaniCtrl : public COleControl {
 public:
  CMovaniCtrl();
  ~CMovaniCtrl() override;

  // Makes one control for the class factory (one reference), nullptr when memory is short.
  static IUnknown* CreateObject();

  // Registers the control in the safe-for-scripting and safe-for-initializing categories too.
  class CMovaniCtrlFactory final : public COleControlFactory {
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
  // The standard Properties verb.
  std::span<const AFX_OLEVERB_ENTRY> GetVerbMap() const override;
  // Binds the panel's "Present MDD" check box (child 2000) to its member object.
  void DoDataExchange(CDataExchange* exchange) override;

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

  // --- The control window and its side panel (movani_ctrl_window.cpp) ---
  void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid) override;
  // Draws a one-line status text into the status buffer and shows it in place of the picture.
  void ShowStatusText(LPCSTR text, COLORREF color);
  // Places the menu button and shows the current page's controls; x is the back-buffer width.
  void LayOutPanel(int x);
  // The start-up of the audio levels and of the two storage folders.
  void InitFoldersAndLevels();
  VideoView& view() { return m_view; }
  WaveOutRing& waveOutRing() { return m_waveOutRing; }
  CButtonST& menuButton() { return m_menuButton; }
  // A child control of the panel by its id, nullptr for others.
  CWnd* PanelControl(UINT id);

  ConnectionContext& connection() { return m_connection; }
  // Null when it could not be made.
  AudioUploader* audioUploader() { return m_audioUploader.get(); }
  // The audio upload's failure report (1024, 1033, 1034), on the UI thread: a message box
  // only with DisplayMessages, then OnError.
  void ReportUploadFailure(LONG code);
  const CString& languageTag() const { return m_languageTag; }
  CSInfoDlg& statisticsDialog() { return m_statisticsDialog; }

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
  void OnViewPropertyChanged();
  void CopyViewProperties();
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

  // --- Connection management (connection/movani_ctrl_connection.cpp) ---
  enum class ConnectResult { kStarted, kNoUrl, kNoHost, kNoThread };
  enum class DeferredCall { kPlay, kStop };
  void PlayNow();
  void StopNow();
  ConnectResult Connect();
  void StopSession();
  BOOL WaitSessionEnd();
  void OnTimer(UINT_PTR id);
  LRESULT OnFirstFrame(WPARAM picture, LPARAM);
  void HandleNetworkTimeout();
  // The failure report: a message box only with DisplayMessages, then OnError 512.
  void ReportConnectionFailure();
  // Runs the Play and Stop calls that arrived while a stop was under way, in order.
  void RunDeferredCalls();
  // The failure report of Stop, of a recording and of a snapshot: with DisplayMessages the
  // window is made active, full screen is left and `box_text` is shown under `caption` with
  // `box_type`; then, always, OnError with `code` and `event_text`.
  void ReportFailure(LONG code, LPCSTR box_text, LPCSTR caption, UINT box_type, LPCSTR event_text);

  // --- Folders, snapshots and recording (movani_ctrl_storage.cpp) ---
  // Starts a new piece when the recording state is 0, closes the open one when it is 1.
  void ToggleRecord();
  // The record command: file index 0, the red "REC" font, the toggle, seconds recorded 1.
  void RecordCommand();
  void StopRecordingForStop() { RecordCommand(); }
  // Closes the open piece: recording open cleared, streams and file released, under
  // recordingLock. True when a write into it had failed.
  bool CloseRecordingFile();
  void SetRecordCaption(bool recording);
  // The split: the piece closes, the next (file index + 1) opens, unless a write into the
  // closed one had failed.
  void SplitRecording();
  LRESULT OnRecordingSplitDue(WPARAM, LPARAM);
  // kMsgRecordingWriteFailed: stops the recording whose write failed, as StopRecord does, and
  // reports it once, as a piece that cannot be created is reported.
  LRESULT OnRecordingWriteFailed(WPARAM, LPARAM);
  void OnRecordButton();
  void OnSnapshot();
  BOOL TakeSnapshot();
  void OnChooseSnapDir();
  void OnChooseRecordDir();
  // The default-folder question after a failed snapshot (`snapshot` true) or recording.
  void AskForDefaultFolder(bool snapshot);

  // --- Popup menus and view commands (movani_ctrl_menus.cpp) ---
  // Refills the menu button's pop-up (wParam: its BCMenu) in the current language; 0.
  LRESULT BuildPopupMenu(WPARAM menu, LPARAM);
  void OnContextMenu(CWnd* window, CPoint point);
  void OnVolumePage();
  void OnSnapshotPage();
  void OnRecordPage();
  void OnDigitalZoomPage();
  // Command 1000: shows the statistics dialog when hidden and hides it when shown, only while
  // connected.
  void OnStatistics();
  // Command 1001: the about box, modal to the control window.
  void OnAbout();
  // Shows (`show` non-zero, while hidden) or hides the statistics dialog.
  void ShowStatisticsDialog(BOOL show);
  // kMsgStatisticsClosed (wParam: the dialog's shown flag): hides the dialog when it was shown.
  LRESULT OnStatisticsClosed(WPARAM shown, LPARAM);
  void OnIgnoredCommand(UINT id);
  void OnChar(UINT character, UINT repeat, UINT flags);
  // The zoom rectangle of a newly opened digital-zoom page, right of the picture.
  void ResetZoomTracker();
  int BackBufferWidth();

  // --- Motion and region-of-interest windows (movani_ctrl_overlays.cpp) ---
  // Builds the motion-window page from the properties; `toggle` (the page command) closes an
  // open page instead, the presenter's request and the setters leave it built.
  void OnMotionPage(bool toggle);
  void OnRoiPage();
  LRESULT OnRedrawMotionWindows(WPARAM, LPARAM);
  LRESULT OnRedrawRoiWindows(WPARAM, LPARAM);
  void OnMotionPageCommand();
  void OnMotionWindowCheck(UINT id);
  void OnRoiWindowCheck(UINT id);
  // Lets the windows of the current page follow a left-button press; true when one changed
  // (its fitted rectangle went to its properties and MsgOut was fired).
  bool EditOverlayWindows(CPoint point);
  // Draws a tracker once on the control window (a copy, under the drawing lock).
  void DrawTrackerOnce(const CMyRectTracker& tracker);
  void SetUpTracker(CMyRectTracker& tracker, const CRect& rect, bool resizable);

  // --- Mouse, digital zoom and wheel zoom (movani_ctrl_mouse.cpp) ---
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnMButtonDown(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnMouseLeave();
  BOOL OnMouseWheel(UINT flags, short delta, CPoint screen_point);
  // Ends the wheel zoom: the whole picture again, the flag cleared, the control redrawn.
  void EndWheelZoom();
  HCURSOR PanCursor();
  static HINSTANCE MovaniResources();

  // --- Full screen (movani_full_screen.cpp) ---
  // The change routine of FullScreen: a new full-screen window after the first picture, or
  // none; marks the control modified.
  void ApplyFullScreen();
  // Clears the view's handle and device context under the drawing lock, then destroys the
  // window.
  void TearDownFullScreen();
  // The timer's part: a window left by a key or a click goes.
  void CleanUpFullScreen();

  // Window messages (movani_ctrl_window.cpp).
  int OnCreate(LPCREATESTRUCT create);
  void OnDestroy();
  void OnMove(int x, int y);
  BOOL OnSetCursor(CWnd* window, UINT hit_test, UINT message);
  LRESULT OnPictureSizeChanged(WPARAM width, LPARAM height);
  LRESULT OnUnusedMessage(WPARAM, LPARAM);
  LRESULT OnUploadFailed(WPARAM code, LPARAM);
  // Stops the connection for the window's destruction (the session, its thread and the
  // timers); runs before the window-side release of the surfaces.
  void StopConnectionForDestroy();
  void CreatePanelControls();
  void SetUpButtonST(CButtonST& button, int icon_in, int icon_out, int caption_height,
                     BOOL checked);
  void SetUpSlider(CBitSlider& slider);
  void SetUpBitmapButton(CButtonST& button, int caption_width);
  void RebuildCompositionSurface(CDC* dc);
  void ReleaseCompositionSurface();
  void DrawPage(uint8_t mode, int x);
  // Hides every child control of the side panel, the sliders with their value boxes.
  void HidePanels();
  // Selects the overlay font (bold "Arial", default height), the text colour and the
  // transparent background mode into `dc`; the font stays selected for the dc's life.
  void SelectOverlayFont(HDC dc, COLORREF color);
  // Makes the back buffer anew at the back-buffer size. Called with m_view.lock held.
  void RebuildBackBufferLocked();
  void ShowOffLineAtControlSize();
  void TakeControlSizeAsPictureSize(int* width, int* height);
  // The sliders' capture release: store, remember and apply the level.
  void OnVolumeChanged(NMHDR* header, LRESULT* result);
  void OnMicVolumeChanged(NMHDR* header, LRESULT* result);
  // The Mute button (2048): the watched mixer control and the ring's muted field follow its
  // check state.
  void OnMute();
  // MM_MIXM_CONTROL_CHANGE (mixer handle, control identifier): the Mute button follows the
  // watched control. Returns 0.
  LRESULT OnMixerControlChange(WPARAM mixer, LPARAM control_id);
  // Level start-up: reads `name`, keeps 0..100 (else 50), moves the slider, applies it.
  // True when this read created the settings key.
  bool InitLevel(LPCSTR name, CBitSlider& slider, std::atomic<int32_t>& level);
  void InitFolder(CString& folder, CEdit& edit, bool key_just_created,
                  LONG (*read)(std::string* path, const std::string& default_path,
                               bool key_just_created));

  DECLARE_MESSAGE_MAP()

  // The statistics dialog; its window exists only while it is shown.
  CSInfoDlg m_statisticsDialog;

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

  // Whether the constructor's Windows Sockets start succeeded (the destructor ends it).
  bool m_socketsStarted = false;

  // Derived state.
  CString m_uploadHost;  // host and port last derived from AudioTransmitURL
  LONG m_uploadPort = 80;
  CString m_languageTag;

  // Window side (Part of the control's window: surfaces, fonts, cursor, panel children).
  // The full-screen renderer; it probes DirectDraw when the control is built. The view holds
  // its address, and it outlives the view.
  DirectDrawRenderer m_renderer;
  VideoView m_view;
  WaveOutRing m_waveOutRing;
  BOOL m_waveOutOpen = FALSE;
  HDC m_compositionDC = nullptr;
  HBITMAP m_compositionBitmap = nullptr;
  CRect m_compositionRect;  // client rectangle of the last composition
  CFont m_overlayFont;
  CFont m_labelFont;
  CFont m_valueFont;
  CFont m_folderFont;
  CFont m_statusFont;
  HCURSOR m_handCursor = nullptr;
  CButtonST m_menuButton;         // 2002
  CEdit m_speakerLabel;           // 2032
  CBitSlider m_speakerSlider;     // 2001
  CEdit m_microphoneLabel;        // 2044
  CBitSlider m_microphoneSlider;  // 2045
  CButtonST m_muteButton;         // 2048
  // NOTE: never bound to a mixer (nothing opens one for it): Mute writes to it without effect
  // and no change notification arrives. Kept for the mixer's Mute control should one be bound.
  CtMixer m_mixer;
  CButtonST m_presentMddButton;  // 2000
  CButtonST m_motionWindowButtons[kMotionWindowCount];
  CButtonST m_roiWindowButtons[kRoiWindowCount];
  CButtonST m_snapshotButton;         // 2033
  CButtonST m_snapDirBrowseButton;    // 2046
  CEdit m_snapDirEdit;                // 2047
  CButtonST m_recordButton;           // 2034
  CButtonST m_recordDirBrowseButton;  // 2050
  CEdit m_recordDirEdit;              // 2051

  // NOTE: created with the control and released with it, so a control that never gets a
  // window does not leak it and a re-created window still has one.
  std::unique_ptr<AudioUploader> m_audioUploader;

  // Full screen; UI thread. The presenter reads the shown copy through the view.
  std::unique_ptr<MyFrameWnd> m_fullScreenWindow;
  std::atomic<BOOL> m_fullScreenShown{FALSE};

  // Mouse state; UI thread. The wheel steps are computed when the wheel zoom starts.
  CPoint m_lastPointer{0, 0};
  int32_t m_mouseInside = 0;
  int32_t m_wheelStepX = 0;
  int32_t m_wheelStepY = 0;
  int32_t m_wheelGcd = 0;
  HCURSOR m_panCursor = nullptr;

  // Connection state; UI thread.
  BOOL m_connected = FALSE;
  int16_t m_transportMode = kTransportUdpOrTcp;
  int16_t m_tcpMode = kTcpModeUdp;
  int m_connectionBusy = 0;  // > 0 while Play, Stop or the timeout handling runs
  std::vector<DeferredCall> m_deferredCalls;
  int32_t m_recordFileIndex = 0;
  int32_t m_recordSeconds = 1;
  // The piece the last record toggle closed had a failed write: the recording ends there.
  bool m_closedPieceFailed = false;
  // Such a piece was closed and awaits its report (kMsgRecordingWriteFailed).
  bool m_recordingFailureUnreported = false;
  // The open piece; replaced at each opening. Guarded by m_view.recordingLock.
  std::unique_ptr<AviRecording> m_recording;
  // NOTE: last, so it is destroyed first: its destructor stops and joins a session thread
  // still running, while the connection block and the view it uses still exist.
  SessionThreadHandle m_sessionThread;
};
