#pragma once
// CStreamSocket: the frame stream of one camera (port 40001 + camera number). Its receiver
// thread reads 1434-byte packets and hands each to a FrameAssembler over the video window's
// ring. A receiver ends on a closed connection or on packets with wrong markers; the
// connected flag stays set, so the supervisor's watchdog closes and re-opens the connection.
//
// A peer can send bad packets as fast as the connection carries them: their diagnostic lines
// are limited (the first, then a count at most once a second, and the rest when the receiver
// ends).
//
// Threads: Connect, Start and Close run on the supervisor or the container's thread; the
// receiver thread owns the socket's reads. Close wakes a blocked receive with shutdown, then
// joins the receiver (no wait of it is longer than one receive).

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/base_types.h"
#include "platform/debug/diagnostic_limiter.h"
#include "stream_dvr_viewer/frame_ring.h"

// Wrong markers in a receiver run: the receiver posts `message` to `window` once, with wparam
// 1 when the packet carried the older start marker, else 0.
struct StreamVersionNotice {
  HWND window = nullptr;
  UINT message = 0;
};

class CStreamSocket {
 public:
  CStreamSocket() = default;
  virtual ~CStreamSocket();
  CStreamSocket(const CStreamSocket&) = delete;
  CStreamSocket& operator=(const CStreamSocket&) = delete;

  // Closes any open connection and connects: 1 connected, 0 not (connected flag cleared).
  BOOL Connect(const char* address, int port, const std::atomic<bool>* keep_going = nullptr);
  // Joins an ended receiver, sets the connected and run flags and starts a receiver on `ring`
  // in drop mode.
  void Start(FrameRing* ring, StreamVersionNotice notice);
  // Clears the flags, wakes and joins the receiver, closes the socket.
  void Close();
  BOOL IsConnected() const { return connected_.load() ? TRUE : FALSE; }

  // The tick count of the last committed frame (or of the last (re)connection).
  DWORD WatchdogTime() const { return watchdog_time_.load(); }
  void SetWatchdogTime(DWORD ticks) { watchdog_time_ = ticks; }

 private:
  void ReceiveLoop(FrameRing* ring, StreamVersionNotice notice);
  void CloseSocket();

  std::mutex socket_mutex_;
  int socket_ = -1;  // guarded by socket_mutex_ for open, shutdown and close
  std::atomic<bool> connected_{false};
  std::atomic<bool> run_{false};
  std::atomic<DWORD> watchdog_time_{0};
  platform::DiagnosticLimiter diagnostics_;  // its own lock
  std::thread thread_;
};
