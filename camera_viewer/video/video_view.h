#pragma once
// The control's drawing state that the presenter works on (VideoView), what a video sink hands
// the presenter for the recording (EncodedFrameInfo), the recording's and the full-screen
// renderer's hooks, and the digital-zoom navigator table.
//
// Threads and locks
// -----------------
// VideoView lives inside the control object; the UI thread builds, paints and reconfigures it,
// the session thread presents pictures into it (PresentFrame, frame_presenter.h).
//   - `lock` is the one drawing lock. It guards the drawing surfaces (window device context
//     use, back buffer, status buffer, navigator, their bitmaps and sizes), the navigator
//     geometry, the zoom rectangles and `sizeAnnounced`. Every drawing into those surfaces
//     holds it, on either thread: the presenter for each picture, CMovaniCtrl::OnDraw, the
//     status texts, window creation and destruction. It is never held while waiting for
//     another thread (the presenter sends its messages after releasing it).
//   - `pictureLock` guards the active video sink's presented BGR picture (its bytes and its
//     address, which ConnectionContext::currentPicture publishes) and the size fields of
//     `frameHeader`. The sinks hold it while they write a picture or reallocate it; a snapshot
//     or the recording's format holds it while it reads them.
//   - `recordingLock` guards the recording: its file, both streams, the frame index and the
//     sound position. The UI thread holds it from the test of the recording's name to the
//     first write of the file, and from clearing `recordingOpen` to the file's release; the
//     session thread while it writes a video sample or a sound block. So a stream is never
//     released, or the sound stream created, in the middle of a write.
//   - Fields marked "atomic" are plain values that one side writes and the other reads.
// Lock order when more than one is needed: pictureLock, then lock, then recordingLock.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "camera_viewer/video/overlay_trackers.h"
#include "platform/base_types.h"
#include "platform/gdi/gdi.h"

// Video codec codes (the same as StreamStatistics::videoCodec).
inline constexpr uint8_t kPresentCodecMotionJpeg = 26;
inline constexpr uint8_t kPresentCodecMpeg4 = 96;
inline constexpr uint8_t kPresentCodecH264 = 102;

// Text colour of the overlay font on every picture surface (COLORREF: red 255, green 255,
// blue 228).
inline constexpr COLORREF kOverlayTextColor = 0xE4FFFF;

// View modes (the side panel's page).
inline constexpr uint8_t kViewModeNone = 0;
inline constexpr uint8_t kViewModeVolume = 1;
inline constexpr uint8_t kViewModeMotion = 3;
inline constexpr uint8_t kViewModeDigitalZoom = 4;
inline constexpr uint8_t kViewModeSnapshot = 5;
inline constexpr uint8_t kViewModeRecord = 6;
inline constexpr uint8_t kViewModeRoi = 7;

// What a video sink hands the presenter for the recording, filled for each picture. The
// pointers are borrowed from the sink and valid for the PresentFrame call only.
struct EncodedFrameInfo {
  // Bytes to record; 0: nothing to record. For an H.264 IDR slice the count holds the SPS,
  // the PPS and the NAL unit together.
  int32_t size = 0;
  // The encoded frame (H.264: the NAL unit with its 00 00 00 01 start code).
  const uint8_t* frame = nullptr;
  // H.264 only: start code and sequence / picture parameter set.
  const uint8_t* sps = nullptr;
  const uint8_t* pps = nullptr;
  int16_t spsLength = 0;
  int16_t ppsLength = 0;
};

// The recording's video stream as the presenter sees it. The AVI recording implements it and
// installs it in VideoView::videoStream (under recordingLock) when it opens a file.
class VideoRecordingWriter {
 public:
  virtual ~VideoRecordingWriter() = default;
  // Appends one sample to the video stream; `key_frame` asks for the key-frame index flag. Called
  // on the session thread with VideoView::recordingLock held; the result is not examined. `sample`
  // is valid for the call only.
  virtual void WriteVideoSample(std::span<const uint8_t> sample, bool key_frame) = 0;
  // Appends one block of 16-bit mono PCM at 8000 Hz to the sound stream, creating the stream at
  // the first block. Called on the session thread with VideoView::recordingLock held; `pcm` is
  // valid for the call only.
  virtual void WriteSoundBlock(std::span<const uint8_t> pcm) = 0;
};

// The full-screen renderer as the presenter sees it (the DirectDraw renderer implements it).
class FullScreenRenderer {
 public:
  virtual ~FullScreenRenderer() = default;
  // Presents `picture` (BGR as `header` says, or I420 when its compression is the I420 code)
  // into `window`, scaled to it. Called on the session thread with VideoView::lock held (the
  // window lives while it is held); it must not take that lock.
  virtual void Present(HWND window, int border, const uint8_t* picture,
                       const BITMAPINFOHEADER& header, RECT source, bool deinterlace) = 0;
};

// Navigator (digital-zoom thumbnail) size and the aspect units of the zoom rectangle.
struct NavigatorGeometry {
  uint16_t width = 160;
  uint16_t height = 120;
  uint8_t aspectX = 4;
  uint8_t aspectY = 3;
};

// The navigator geometry for a picture size, by the table of known camera sizes; 160 x 120 at
// 4 : 3 for any other size.
NavigatorGeometry NavigatorGeometryFor(int32_t picture_width, int32_t picture_height);

// The overlay state: the zoom rectangle's tracker, the motion and region-of-interest windows.
using VideoOverlayState = OverlayTrackers;

struct VideoView {
  VideoView();
  ~VideoView();
  VideoView(const VideoView&) = delete;
  VideoView& operator=(const VideoView&) = delete;

  std::mutex lock;           // the drawing lock (see the top of this file)
  std::mutex pictureLock;    // the presented picture and the frame header's size
  std::mutex recordingLock;  // the recording's video stream and frame index

  // 0: the presenter announces the back-buffer size with message 0x8061 at the next picture.
  // Cleared whenever the back buffer is rebuilt and by the control at creation, Stop and
  // window destruction. Guarded by `lock`.
  uint8_t sizeAnnounced = 0;
  // Receiver of the private messages; set at window creation.
  HWND controlWindow = nullptr;
  // The control window's own device context, taken at creation and kept; the presenter's
  // window copies go to it. Drawing into it holds `lock`.
  HDC windowDeviceContext = nullptr;
  // Of the full-screen window.
  HDC fullScreenDeviceContext = nullptr;
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
  // Memory surfaces (device context and the bitmap selected into it). Guarded by `lock`.
  HDC backBuffer = nullptr;  // every picture is composed here
  HDC statusBuffer = nullptr;
  HDC navigator = nullptr;  // the digital-zoom thumbnail
  HBITMAP statusBitmap = nullptr;
  HBITMAP backBufferBitmap = nullptr;
  HBITMAP navigatorBitmap = nullptr;
  // The control's overlay font; the presenter selects it into surfaces it rebuilds. Not owned.
  HFONT overlayFont = nullptr;
  // Size of the back buffer, which is the picture area. Guarded by `lock`.
  int32_t backBufferWidth = 0;
  int32_t backBufferHeight = 0;
  std::atomic<uint8_t> viewMode{kViewModeNone};
  VideoOverlayState overlay;
  std::atomic<uint8_t> snapshotInProgress{0};
  // Header of the presented picture: 24-bit BGR, bottom-up (positive height), rows padded to
  // 4 bytes. The sinks write its size under `pictureLock`; the recording takes its video
  // format from it.
  BITMAPINFO frameHeader{};
  std::atomic<int32_t> statusTextShown{0};
  RECT connectingTextRect{0, 0, 0, 0};
  std::string snapshotFolder;
  std::string recordFolder;
  std::atomic<int32_t> recordingState{0};
  std::string recordingBaseName;
  std::atomic<int32_t> microphoneLevel{0};
  std::atomic<int32_t> volume{0};
  // Copy of MDMode; 1 draws the motion windows.
  std::atomic<int32_t> motionDetectionMode{0};
  std::atomic<BOOL> roiMode{FALSE};
  std::atomic<BOOL> roi1Resizeable{FALSE};
  std::atomic<BOOL> roi2Resizeable{FALSE};
  // ROI1_Title and ROI2_Title. Guarded by `lock`.
  std::string roi1Title;
  std::string roi2Title;
  // Cleared by Connect; set when message 0x8063 has gone out.
  std::atomic<uint8_t> firstPictureSent{0};
  std::atomic<BOOL> stretchToFit{FALSE};
  // Target size of the stretched picture (the control less the side panel).
  std::atomic<int32_t> stretchWidth{0};
  std::atomic<int32_t> stretchHeight{0};
  // StreamStatistics::secondsWithoutFrame; the presenter zeroes it for every picture.
  std::atomic<uint16_t>* noFrameCounter = nullptr;
  std::atomic<int16_t> reconnectTries{0};
  // The recording's video stream, not owned; null while no file is open. Guarded by
  // `recordingLock`.
  VideoRecordingWriter* videoStream = nullptr;
  // 1 while a recording file is open: frames are written and "REC" is shown.
  std::atomic<uint8_t> recordingOpen{0};
  // Navigator geometry of this connection. Guarded by `lock`.
  uint8_t navigatorAspectX = 4;
  uint8_t navigatorAspectY = 3;
  uint16_t navigatorWidth = 160;
  uint16_t navigatorHeight = 120;
  // Whether the full-screen window is shown; null: never full screen. Set by the UI thread
  // while the presenter reads it.
  std::atomic<const std::atomic<BOOL>*> fullScreen{nullptr};
  // Zoom without the navigator (the mouse-wheel zoom).
  std::atomic<uint8_t> digitalZoom{0};
  // The navigator geometry of this connection is set; cleared by Connect. Guarded by `lock`.
  uint8_t navigatorSized = 0;
  // Not owned; null until the full-screen renderer exists (the presenter then stretches the
  // picture onto the screen with GDI).
  FullScreenRenderer* renderer = nullptr;
  // The full-screen window; it and fullScreenDeviceContext change only under `lock`.
  std::atomic<HWND> fullScreenWindow{nullptr};
};

// Releases the back buffer, status buffer and navigator (device contexts and bitmaps) under
// `lock`, for the window's destruction; sizes and the size-announced and navigator-sized flags
// return to 0. The window device context itself is the window's and is not touched.
void ReleaseVideoSurfaces(VideoView* view);

// Compression code of an I420 frame header (the four characters "I420", little-endian).
inline constexpr DWORD kCompressionI420 = 0x30323449;
