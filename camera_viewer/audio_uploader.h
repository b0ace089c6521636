#pragma once
// The microphone uploader: sends the captured sound to the camera as the body of one HTTP
// POST request, on a thread of its own, until it is stopped or the connection fails.
//
// The control owns one for its whole life: it is created with the control, stopped when the
// control's window goes away or the session stops, and released with the control.
//
// Threads: Connect, Stop and Release run on the control's UI thread; Run (Send and the
// encoding) on the upload thread; the capture's driver on its own thread. `running_` is the
// signal between the first two. The socket has one owner at a time: the upload thread while it
// runs, then whichever of the failing thread and Stop closes it first, under `socket_lock_`.
// Failures of the upload thread reach the UI thread as kMsgUploadFailed posted to the
// control's window, so the report (message box and OnError) is made there.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "camera_viewer/wave_in_capture.h"
#include "platform/base_types.h"

class CMovaniCtrl;

// Posted by the upload thread to the control's window: WPARAM the failure code (1033, 1034).
inline constexpr UINT kMsgUploadFailed = 0x8090;

// Standard Base64 (RFC 4648, 4) of the text's bytes: padded, no line breaks.
std::string Base64Encode(std::string_view text);

class AudioUploader {
 public:
  // Failure codes reported through the control.
  static constexpr LONG kConnectFailed = 1024;
  static constexpr LONG kSocketError = 1033;
  static constexpr LONG kTimedOut = 1034;

  // The uploader of `control` (borrowed; it outlives the uploader), with its capture and its
  // own Windows Sockets 2.0 start; null when memory is short or Windows Sockets cannot be
  // started in exactly version 2.0 (a start granting another version is ended again).
  static std::unique_ptr<AudioUploader> Create(CMovaniCtrl* control);
  // Release.
  ~AudioUploader();
  AudioUploader(const AudioUploader&) = delete;
  AudioUploader& operator=(const AudioUploader&) = delete;

  // Stops an upload as Stop does, forgets the credentials and ends the Windows Sockets start
  // (once, however often it is called).
  void Release();

  // The next upload's address, credentials and AudioFormat text; each returns 0.
  int SetHost(std::string_view host);
  int SetPort(int32_t port);
  int SetUser(std::string_view user);
  int SetPassword(std::string_view password);
  int SetFormat(std::string_view format);

  // Starts an upload: connects (IPv4, at most 10 s) and starts the upload thread.
  // 0: started, or one runs already; 1: no socket; 2: the host name did not resolve (neither
  // reported); 3: the connection failed or the thread could not start (reported as 1024).
  int Connect();
  // Ends an upload and waits for its thread (about a second at most: sends and the capture's
  // stop give up within that), then closes the socket; also collects a thread that ended
  // after a failure. Returns 0.
  int Stop();
  // True from Connect until Stop or a failure.
  bool IsRunning() const { return running_.load(std::memory_order_acquire); }

  // The request header for `content_type`, with the Basic credentials; never cut.
  std::string BuildRequestHeader(std::string_view content_type) const;

 private:
  explicit AudioUploader(CMovaniCtrl* control);
  // Upload thread: sends every byte. 0: all sent; -1: nothing to send; -2: a socket error;
  // otherwise the bytes not sent when sends made no progress for more than 10 s of the
  // platform clock after the call began, or when the upload was stopped meanwhile.
  int Send(std::span<const uint8_t> bytes);
  // Upload thread: the header, then one encoded block after another while running. 0 when
  // stopped; 1001 when the header could not be sent; else Send's failing result.
  int Run();
  static void ThreadProc(AudioUploader* self);
  // Closes the socket unless it is closed already; true when this call closed it.
  bool CloseSocket();

  CMovaniCtrl* const control_;
  std::mutex socket_lock_;
  int socket_ = -1;  // guarded by socket_lock_; read by the upload thread while it runs
  // Host, port, credentials and format of the next upload: UI thread only.
  std::string host_;
  int32_t port_ = 80;
  std::string user_;
  std::string password_;          // kept in memory only; never printed
  std::thread thread_;            // UI thread
  HWND report_window_ = nullptr;  // set by Connect before the thread starts
  std::atomic<bool> running_{false};
  std::unique_ptr<WaveInCapture> capture_;
  bool sockets_started_ = false;  // UI thread
  std::string format_;
  // Set by Connect before the thread starts, then the thread's: the format of the running
  // upload and its request header (cleared once sent).
  std::string upload_format_;
  std::string request_header_;
};
