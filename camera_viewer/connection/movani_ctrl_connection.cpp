// The control's side of a camera connection: Play and Stop, the connect routine, the wait for
// the session thread, the one-second timer with its statistics, keep-alive, recording split and
// network timeout, the reconnection with its transport fall-back and the failure report.
// Everything here runs on the container's UI thread.

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "camera_viewer/connection/connection_rules.h"
#include "camera_viewer/connection/url_helpers.h"
#include "camera_viewer/movani_ctrl.h"
#include "camera_viewer/movani_window_layout.h"
#include "platform/host_services/host_services.h"
#include "platform/window/clock.h"

namespace {

constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerPeriodMs = 1000;
// Width of the side panel, which a stretched picture leaves free.
constexpr int kSidePanelWidth = 216;
constexpr int64_t kKeepAlivePeriodTicks = 30;
constexpr int16_t kReconnectLimit = 3;
constexpr DWORD kWaitStepMs = 100;
constexpr DWORD kDescribePauseMs = 500;
constexpr LONG kNetworkErrorCode = 512;

}  // namespace

void CMovaniCtrl::Play() {
  // NOTE: a Play that arrives while a stop waits for its session thread (the wait dispatches
  // messages) runs once that stop has completed, so it cannot leave a timer or a session of
  // its own behind inside the stop.
  if (m_connectionBusy > 0) {
    m_deferredCalls.push_back(DeferredCall::kPlay);
    return;
  }
  ++m_connectionBusy;
  PlayNow();
  --m_connectionBusy;
  RunDeferredCalls();
}

void CMovaniCtrl::Stop() {
  if (m_connectionBusy > 0) {
    m_deferredCalls.push_back(DeferredCall::kStop);
    return;
  }
  ++m_connectionBusy;
  StopNow();
  --m_connectionBusy;
  RunDeferredCalls();
}

void CMovaniCtrl::RunDeferredCalls() {
  while (m_connectionBusy == 0 && !m_deferredCalls.empty()) {
    const DeferredCall call = m_deferredCalls.front();
    m_deferredCalls.erase(m_deferredCalls.begin());
    if (call == DeferredCall::kPlay) {
      Play();
    } else {
      Stop();
    }
  }
}

void CMovaniCtrl::PlayNow() {
  if (m_connected) StopNow();

  // The picture area: the control's size (with the size guard), less the side panel when the
  // stretched picture shares the control with it.
  int width = 0;
  int height = 0;
  GetControlSize(&width, &height);
  GuardControlSize(&width, &height);
  {
    std::lock_guard<std::mutex> hold(m_view.lock);
    m_view.backBufferWidth = m_connection.pictureWidth.load();
    m_view.backBufferHeight = m_connection.pictureHeight.load();
  }
  if (m_stretchToFit && width > kSidePanelWidth && m_view.motionDetectionMode.load() == 0 &&
      m_uiMode && !m_roiMode) {
    width -= kSidePanelWidth;
  }
  m_view.stretchWidth = width;
  m_view.stretchHeight = height;

  if (std::optional<TransportPair> pair = TransportForStream(m_rtspStream.str())) {
    m_transportMode = pair->mode;
    m_tcpMode = pair->tcpFlag;
  }
  m_connection.statistics.secondsWithoutFrame = 0;
  if (Connect() == ConnectResult::kNoHost) {
    // NOTE: a host that is empty or unknown to the resolver is reported at once; no
    // connection is attempted to some other computer.
    ShowStatusText("Off-Line", kStatusTextColor);
    ReportConnectionFailure();
  }
}

CMovaniCtrl::ConnectResult CMovaniCtrl::Connect() {
  StreamStatistics& statistics = m_connection.statistics;
  statistics.framesLastSecond = 0;
  statistics.framesThisSecond = 0;
  statistics.frameRate = 0;
  statistics.width = 0;
  statistics.height = 0;
  statistics.bytesThisSecond = 0;
  statistics.bytesLastSecond = 0;
  statistics.audioBitRate = 0;
  statistics.framesReceived = 0;
  statistics.secondsConnected = 0;
  statistics.videoCodec = kCodecNone;
  statistics.audioCodec = kCodecNone;
  {
    std::lock_guard<std::mutex> hold(m_view.pictureLock);
    m_connection.currentPicture = nullptr;
  }
  m_connection.rtspClient = nullptr;
  m_connection.statisticsShown = 0;
  m_waveOutRing.next = 0;

  if (m_mediaURL.IsEmpty()) return ConnectResult::kNoUrl;
  const std::string url = m_mediaURL.str();
  const int32_t port = UrlPort(url);
  std::optional<std::string> address = ResolveHostAddress(UrlHost(url));
  if (!address) return ConnectResult::kNoHost;
  m_connection.rtspPort = port > 0 ? port : kDefaultRtspPort;
  m_connection.hostAddress = *address;
  m_connection.path = UrlPath(url);
  m_connection.httpPort = m_httpPort;
  m_connection.userName = m_mediaUsername.str();
  m_connection.password = m_mediaPassword.str();
  m_connection.requestTimeoutMs = static_cast<int32_t>(RequestTimeLimit(m_networkTimeout).count());

  const int32_t picture_width = m_connection.pictureWidth.load();
  const int32_t picture_height = m_connection.pictureHeight.load();
  {
    std::lock_guard<std::mutex> hold(m_view.lock);
    m_view.backBufferWidth = picture_width;
    m_view.backBufferHeight = picture_height;
    if (m_view.backBuffer != nullptr) ::SetStretchBltMode(m_view.backBuffer, COLORONCOLOR);
    if (m_view.navigator != nullptr) ::SetStretchBltMode(m_view.navigator, COLORONCOLOR);
  }
  m_view.digitalZoom = 0;
  m_view.motionDetectionMode = m_mdMode ? 1 : 0;

  m_connection.state = kSessionStarting;
  {
    std::lock_guard<std::mutex> hold(m_view.pictureLock);
    BITMAPINFOHEADER& header = m_view.frameHeader.bmiHeader;
    header = BITMAPINFOHEADER{};
    header.biSize = 40;
    header.biWidth = picture_width;
    header.biHeight = picture_height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = 0;
  }
  m_connection.keyPictureSeen = 0;
  m_connection.transportMode = m_transportMode;
  m_connection.tcpMode = m_tcpMode;
  m_connection.audioRing = &m_waveOutRing;
  m_connection.view = &m_view;
  m_connection.frameHeader = &m_view.frameHeader.bmiHeader;
  m_connection.stopFlag = 0;
  m_connection.sessionLost = 0;

  if (!m_sessionThread.Start(m_connection)) {
    m_connected = FALSE;
    return ConnectResult::kNoThread;
  }
  m_view.firstPictureSent = 0;
  m_connected = TRUE;
  // NOTE: bounded; the thread leaves state 3 as soon as its client exists.
  const auto deadline = std::chrono::steady_clock::now() + SessionWaitBound(m_networkTimeout);
  while (m_connection.state.load() == kSessionStarting &&
         std::chrono::steady_clock::now() < deadline) {
    Sleep(kWaitStepMs);
  }
  ShowStatusText(("Connect to " + m_connection.hostAddress).c_str(), kStatusTextColor);
  if (m_hWnd != nullptr) SetTimer(kTimerId, kTimerPeriodMs);
  return ConnectResult::kStarted;
}

void CMovaniCtrl::StopNow() {
  m_view.viewMode = kViewModeNone;
  HidePanels();
  m_view.reconnectTries = 0;
  if (m_connected) StopSession();
  ShowOffLineAtControlSize();
}

void CMovaniCtrl::StopSession() {
  // A stop leaves full screen, as a page clearing the property would: the window goes.
  if (m_fullScreen) {
    m_fullScreen = FALSE;
    OnFullScreenChanged();
  }
  if (m_audioUploader != nullptr) m_audioUploader->Stop();
  if (m_hWnd != nullptr) KillTimer(kTimerId);
  WaitSessionEnd();
  FireOnDisconnected();
  if (m_view.recordingState.load() == 1) StopRecordingForStop();
  m_connected = FALSE;
}

BOOL CMovaniCtrl::WaitSessionEnd() {
  if (!m_connected) return TRUE;
  m_connection.stopFlag = 1;
  // NOTE: bounded by the request time limit plus 2 s. Every request, send and wait of the
  // session thread gives up at the stop flag, whatever the camera does, so the thread is
  // normally gone within one wait step (through the HTTP tunnel, once the TEARDOWN's reply
  // came or its one-second wait ran out).
  const auto deadline = std::chrono::steady_clock::now() + SessionWaitBound(m_networkTimeout);
  while (m_connection.state.load() != kSessionFinished) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "Lumivo: the session thread did not end in time; joining it\n");
      break;
    }
    m_connection.stopFlag = 1;
    int32_t describing = kSessionDescribePending;
    if (m_connection.state.compare_exchange_strong(describing, kSessionAbortRequested)) {
      Sleep(kDescribePauseMs);
      // The messages waiting meanwhile are handled once; a Play or Stop among them is
      // deferred until this stop has completed.
      MSG message;
      while (::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
          ::PostQuitMessage(static_cast<int>(message.wParam));
          break;
        }
        ::TranslateMessage(&message);
        ::DispatchMessage(&message);
      }
    }
    Sleep(kWaitStepMs);
  }
  m_sessionThread.Join();
  return TRUE;
}

void CMovaniCtrl::OnTimer(UINT_PTR id) {
  if (id != kTimerId) return;
  CleanUpFullScreen();
  StreamStatistics& statistics = m_connection.statistics;
  const int64_t seconds = statistics.secondsConnected.load() + 1;
  statistics.secondsConnected = seconds;

  // The keep-alive of a multicast session, sent by the session thread from its loop.
  if (m_connection.rtspClient.load() != nullptr &&
      m_connection.transportMode == kTransportMulticast && seconds % kKeepAlivePeriodTicks == 0) {
    (void)RequestKeepAlive(m_connection);
  }

  const float frames = static_cast<float>(statistics.framesThisSecond.load());
  statistics.frameRate =
      NextFrameRate(frames, statistics.framesLastSecond.load(), statistics.frameRate.load());
  statistics.framesLastSecond = frames;
  statistics.bytesLastSecond = statistics.bytesThisSecond.load();
  if (m_statisticsDialog.m_shown == 1 && m_statisticsDialog.m_hWnd != nullptr) {
    m_statisticsDialog.PostMessage(kMsgStatisticsUpdate, reinterpret_cast<WPARAM>(&statistics), 0);
  }
  statistics.framesThisSecond = 0;
  statistics.bytesThisSecond = 0;

  // The recording's split after VideoSplPeriod seconds.
  if (m_view.recordingState.load() != 0) {
    ++m_recordSeconds;
    if (m_recordSeconds > m_videoSplPeriod) SplitRecording();
  }

  const uint16_t without_frame = static_cast<uint16_t>(statistics.secondsWithoutFrame.load() + 1);
  statistics.secondsWithoutFrame = without_frame;
  // NOTE: a tick that was already queued when a stop began does not start a second one.
  // A session the camera has ended (a keep-alive answered 454) is lost now: waiting
  // NetworkTimeout for pictures that cannot come would only delay the reconnection.
  if (m_connected && m_connectionBusy == 0 &&
      (m_connection.sessionLost.load() != 0 || NetworkTimedOut(without_frame, m_networkTimeout))) {
    HandleNetworkTimeout();
  }
}

void CMovaniCtrl::HandleNetworkTimeout() {
  ++m_connectionBusy;
  m_connection.statistics.secondsWithoutFrame = 0;
  if (m_hWnd != nullptr) KillTimer(kTimerId);
  bool resume_recording = false;
  if (m_view.recordingState.load() != 0) {
    ToggleRecord();
    ++m_recordFileIndex;
    // A piece whose write failed ends the recording: nothing resumes after the reconnection.
    resume_recording = !m_closedPieceFailed;
  }
  WaitSessionEnd();
  m_connected = FALSE;

  bool report = false;
  if (!m_enableReconnect || m_view.reconnectTries.load() >= kReconnectLimit) {
    report = true;
  } else {
    // The fall-back: the property is rewritten without marking the control modified.
    const std::string next(FallbackStream(m_rtspStream.str()));
    const std::optional<TransportPair> pair = TransportForStream(next);
    m_transportMode = pair->mode;
    m_tcpMode = pair->tcpFlag;
    m_rtspStream = next.c_str();
    if (Connect() == ConnectResult::kStarted) {
      if (resume_recording) {
        ToggleRecord();
        m_recordSeconds = 1;
      }
      m_view.reconnectTries = static_cast<int16_t>(m_view.reconnectTries.load() + 1);
    } else {
      // NOTE: a reconnection that cannot start ends like the last one, not silently.
      report = true;
    }
  }
  if (report) {
    m_view.reconnectTries = 0;
    StopNow();
    FireOnDisconnected();
    ReportConnectionFailure();
  }
  --m_connectionBusy;
  RunDeferredCalls();
}

void CMovaniCtrl::ReportConnectionFailure() {
  ReportFailure(kNetworkErrorCode, "Connect fail!", "Time out", MB_OK, "A network error occurred.");
}

void CMovaniCtrl::ReportFailure(LONG code, LPCSTR box_text, LPCSTR caption, UINT box_type,
                                LPCSTR event_text) {
  if (m_displayMessages) {
    if (m_hWnd != nullptr) SetActiveWindow();
    if (m_fullScreen) {
      m_fullScreen = FALSE;
      OnFullScreenChanged();
    }
    ::MessageBox(m_hWnd, box_text, caption, box_type);
  }
  FireOnError(code, event_text);
}

LRESULT CMovaniCtrl::OnFirstFrame(WPARAM /*picture*/, LPARAM /*unused*/) {
  // NOTE: the picture's address is not stored as the snapshot source here. The video sink
  // published that same picture before it sent this message, and it alone knows when the
  // picture is replaced (a size change) or freed (the session's end), both of which may
  // happen before this message is handled: storing the address now could bring back a freed
  // picture for the next snapshot.
  FireOnConnected();
  // A FullScreen loaded with the page's properties applies now, after the page has heard of
  // the connection.
  if (m_fullScreen) OnFullScreenChanged();
  return 0;
}

void CMovaniCtrl::StopConnectionForDestroy() {
  if (m_view.recordingState.load() == 1) StopRecordingForStop();
  m_view.viewMode = kViewModeNone;
  HidePanels();
  m_view.reconnectTries = 0;
  m_deferredCalls.clear();
  if (!m_connected) return;
  if (m_audioUploader != nullptr) m_audioUploader->Stop();
  if (m_hWnd != nullptr) KillTimer(kTimerId);
  // No messages are dispatched while the window goes; the wait has the same bound.
  m_connection.stopFlag = 1;
  const auto deadline = std::chrono::steady_clock::now() + SessionWaitBound(m_networkTimeout);
  while (m_connection.state.load() != kSessionFinished &&
         std::chrono::steady_clock::now() < deadline) {
    m_connection.stopFlag = 1;
    int32_t describing = kSessionDescribePending;
    m_connection.state.compare_exchange_strong(describing, kSessionAbortRequested);
    Sleep(kWaitStepMs);
  }
  m_sessionThread.Join();
  FireOnDisconnected();
  if (m_view.recordingState.load() == 1) StopRecordingForStop();
  m_connected = FALSE;
}
