#pragma once
// CLiveChannel: one open channel of the control, the camera shown (0 to 15) or the control
// channel 17 that carries PTZ codes, with its connection, its channel thread, its decoder,
// its frame buffer and its drawing target in the view dialog. ChannelList keeps the
// control's open channels.
//
// Threads: the UI thread opens and closes channels, sets the drawing target and queues PTZ
// codes; the channel thread logs in, pulls pictures, decodes and draws them. The target is
// handed over under the channel's target lock; the pending PTZ code is one atomic word.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"
#include "pull_dvr_viewer/decoder/xvid_glue.h"
#include "pull_dvr_viewer/net/connection_keeper.h"
#include "pull_dvr_viewer/net/video_connection.h"

namespace kavrin {

inline constexpr int kFrameWidth = 320;
inline constexpr int kFrameHeight = 240;
inline constexpr size_t kFrameBufferBytes = 231900;  // 320 x 240 x 3 = 230,400 used

class CLiveChannel {
 public:
  enum class Mode { kCamera, kPtz, kChannel18, kChannel19 };

  CLiveChannel(HWND view, int number, std::string host, std::string port, std::string user_id,
               std::string password);
  ~CLiveChannel();
  CLiveChannel(const CLiveChannel&) = delete;
  CLiveChannel& operator=(const CLiveChannel&) = delete;

  // Makes the connection and the decoder and starts the channel thread; true when it runs.
  bool Connect();
  // Ends the channel thread (stop flag, the socket shut down, the reply wait woken, joined),
  // then closes and forgets the connection.
  void Disconnect();
  // The drawing target: the channel owns `dc` from now on and releases the previous one.
  void SetTarget(HDC dc, int x, int y, int width, int height);
  // Makes `code` the pending PTZ code for `camera` (replacing one not yet sent).
  void QueuePtzCommand(int camera, int code);
  void SetMode(Mode mode) { mode_ = mode; }

  // Recording (UI thread): from StartRecording on, the channel thread hands every decoded
  // frame to recorder `recording_id`; TakeRecording ends that and returns the id (0: none).
  void StartRecording(int recording_id, std::string path, ULONGLONG start_ms);
  int TakeRecording();
  const std::string& recording_path() const { return recording_path_; }
  ULONGLONG recording_start_ms() const { return recording_start_ms_; }

  int number() const { return number_; }

 private:
  void ChannelThread();
  // Waits `milliseconds` or until stopped; false when stopped.
  bool Pause(int milliseconds);
  bool DecodeFrame();
  bool Draw();
  void RunRequests();

  const HWND view_;
  const int number_;
  const std::string host_;
  const std::string port_;
  const std::string user_id_;
  const std::string password_;
  std::atomic<Mode> mode_{Mode::kCamera};
  std::atomic<int32_t> pending_code_{-1};
  std::atomic<int32_t> ptz_camera_{0};
  std::atomic<int> recording_id_{0};  // set on the UI thread, read on the channel thread
  std::string recording_path_;        // UI thread
  ULONGLONG recording_start_ms_ = 0;  // UI thread; the platform clock (GetTickCount64)

  ConnectionKeeper keeper_;

  std::mutex target_mutex_;
  HDC dc_ = nullptr;  // guarded by target_mutex_
  RECT target_{};     // guarded by target_mutex_

  // Made before the thread starts, and kept for all the channel's logins.
  std::unique_ptr<CVideoConnection> connection_;
  XvidCodec* decoder_ = nullptr;  // channel thread only while it runs
  std::vector<uint8_t> frame_;    // channel thread only while it runs
  BITMAPINFOHEADER input_header_{};
  BITMAPINFOHEADER output_header_{};
  BITMAPINFO drawing_header_{};
  std::thread thread_;
};

// The control's open channels: at most one camera channel and the control channel. Used on
// the UI thread only; no call dispatches messages, so none is re-entered. Closing a recorded
// channel ends its recording (closed, frame rate corrected) once its thread has ended.
class ChannelList {
 public:
  ~ChannelList();
  // Closes a channel of the same number first; false when the channel cannot start.
  bool OpenChannel(HWND view, int number, const std::string& host, const std::string& port,
                   const std::string& user_id, const std::string& password);
  void CloseChannel(int number);
  // Closes every channel.
  void CloseAll();
  void SetChannelTarget(int number, HDC dc, int x, int y, int width, int height);
  void QueuePtzCommand(int number, int camera, int code);
  // The camera channel's number, or -1 when none is open.
  int CameraChannel() const;
  bool Has(int number) const;
  // The open channel of that number, or null; borrowed, valid until it is closed.
  CLiveChannel* Find(int number) const;

 private:
  std::vector<std::unique_ptr<CLiveChannel>> channels_;
};

}  // namespace kavrin
