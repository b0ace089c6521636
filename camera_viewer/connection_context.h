#pragma once
// The connection block the control shares with its session thread, the counters of the
// running stream, the session state word and the control's private window messages.
//
// No lock guards the block: each field has one writing thread at a time and the other
// side only reads. The fields read in polling loops or counted across threads are atomics
// with relaxed order: a count that arrives between the timer's read and its reset may be
// lost, which display figures accept.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/base_types.h"

struct BITMAPINFOHEADER;
struct VideoView;
struct WaveOutRing;
class RTSPClient;
class TaskScheduler;

// Video codec codes of StreamStatistics::videoCodec.
inline constexpr uint8_t kVideoCodecMotionJpeg = 26;
inline constexpr uint8_t kVideoCodecMpeg4 = 96;
inline constexpr uint8_t kVideoCodecH264 = 102;
// Audio codec codes of StreamStatistics::audioCodec.
inline constexpr uint8_t kAudioCodecG711 = 0;
inline constexpr uint8_t kAudioCodecG726 = 98;
inline constexpr uint8_t kCodecNone = 0xff;

struct StreamStatistics {
  // Written by the timer (and zeroed by Connect); read by the timer.
  std::atomic<float> framesLastSecond{0};
  // +1 per decoded picture by the video sinks; zeroed by the timer and Connect.
  std::atomic<int32_t> framesThisSecond{0};
  // Averaged pictures per second, at most 30.0; written by the timer.
  std::atomic<float> frameRate{0};
  std::atomic<uint8_t> videoCodec{kCodecNone};
  // Size of the last decoded picture in pixels; written by the video sinks.
  std::atomic<int16_t> width{0};
  std::atomic<int16_t> height{0};
  // Payload bytes of video and audio since the last tick; the sinks add, the timer resets.
  std::atomic<uint32_t> bytesThisSecond{0};
  std::atomic<uint32_t> bytesLastSecond{0};
  std::atomic<uint8_t> audioCodec{kCodecNone};
  // Bit rate of the received audio in bit/s (64000 G.711, 32000 G.726).
  std::atomic<int32_t> audioBitRate{0};
  std::atomic<uint64_t> framesReceived{0};
  std::atomic<int64_t> secondsConnected{0};
  // Timer ticks since the last video frame or picture; the sinks and the presenter zero it.
  std::atomic<uint16_t> secondsWithoutFrame{0};
};

// Session state word (ConnectionContext::state).
inline constexpr int32_t kSessionStarting = 3;
inline constexpr int32_t kSessionDescribePending = 401;
inline constexpr int32_t kSessionAbortRequested = 402;
inline constexpr int32_t kSessionDescribed = 200;
inline constexpr int32_t kSessionLoopLeft = 500;
inline constexpr int32_t kSessionClosed = 600;
inline constexpr int32_t kSessionEnvironmentReleased = 800;
inline constexpr int32_t kSessionSchedulerDeleted = 900;
inline constexpr int32_t kSessionFinished = 1000;

// Transport words.
inline constexpr int16_t kTransportUdpOrTcp = 0;
inline constexpr int16_t kTransportHttp = 1;
inline constexpr int16_t kTransportMulticast = 2;
inline constexpr int16_t kTcpModeUdp = 0;
inline constexpr int16_t kTcpModeTcp = 1;
inline constexpr int16_t kTcpModeMulticast = 2;

// RTSP port when the URL names none.
inline constexpr int32_t kDefaultRtspPort = 554;

// NOTE: the text fields are strings rather than fixed arrays, so a long host name,
// path, user name or password is never cut short silently.
struct ConnectionContext {
  // 1 while the statistics dialog is shown; UI thread.
  uint8_t statisticsShown = 0;
  StreamStatistics statistics;
  // Dotted IPv4 address of the camera, or the host name when it cannot be resolved;
  // written by Connect before the session thread starts.
  std::string hostAddress;
  // Path of MediaURL beginning with "/", or empty.
  std::string path;
  int32_t rtspPort = kDefaultRtspPort;
  WaveOutRing* audioRing = nullptr;
  VideoView* view = nullptr;
  BITMAPINFOHEADER* frameHeader = nullptr;
  // Picture area: the control's size until a picture is decoded, then the picture's.
  std::atomic<int32_t> pictureWidth{0};
  std::atomic<int32_t> pictureHeight{0};
  // Copies of MediaUsername and MediaPassword for the session; the password is held in
  // memory only and never printed.
  std::string userName;
  std::string password;
  // Copy of HttpPort; its low 16 bits are the RTSP-over-HTTP tunnel port.
  int32_t httpPort = 80;
  int16_t transportMode = kTransportUdpOrTcp;
  int16_t tcpMode = kTcpModeUdp;
  // Watch variable of the session's event loop and abort variable of its requests: the UI
  // thread sets it, the session thread's loop polls it.
  std::atomic<char> stopFlag{0};
  // 0 until the first key picture of this connection, then 1.
  std::atomic<int16_t> keyPictureSeen{0};
  // The active video sink's 24-bit BGR picture, the snapshot source; empty until the first
  // picture and again once the sinks are closed.
  std::atomic<const uint8_t*> currentPicture{nullptr};
  // "rtsp://" + hostAddress + ":" + rtspPort + path; written by the session thread.
  std::string url;
  std::atomic<int32_t> state{kSessionFinished};
  // 1 once the camera answered a keep-alive 454 (Session Not Found): the session is gone and
  // no picture will come. The session thread sets it; Connect clears it before the thread
  // starts; the timer treats it as a network timeout at its next tick.
  std::atomic<char> sessionLost{0};
  std::atomic<RTSPClient*> rtspClient{nullptr};
  // The control's Mirror and VerticalFlip values, read by the video sinks at every picture.
  const std::atomic<BOOL>* mirror = nullptr;
  const std::atomic<BOOL>* verticalFlip = nullptr;
  // Time limit of each RTSP request of the session in milliseconds; written by Connect
  // before the session thread starts.
  int32_t requestTimeoutMs = 10000;
  // The running session's keep-alive trigger: the session thread publishes its scheduler and
  // trigger while its event loop may run and withdraws them before it deletes the scheduler;
  // the UI thread fires the trigger (the one call the scheduler takes from another thread).
  std::mutex keepAliveLock;
  TaskScheduler* keepAliveScheduler = nullptr;  // guarded by keepAliveLock
  uint32_t keepAliveTrigger = 0;                // guarded by keepAliveLock
};

// Private window messages of the control.
inline constexpr UINT kMsgStatisticsUpdate = 0x8060;
inline constexpr UINT kMsgPictureSizeChanged = 0x8061;
inline constexpr UINT kMsgBuildPopupMenu = 0x8062;
inline constexpr UINT kMsgFirstPicture = 0x8063;
inline constexpr UINT kMsgStatisticsClosed = 0x8080;
inline constexpr UINT kMsgRedrawMotionWindows = 0x8082;
inline constexpr UINT kMsgRedrawRoiWindows = 0x8083;
inline constexpr UINT kMsgUnused = 0x8011;
