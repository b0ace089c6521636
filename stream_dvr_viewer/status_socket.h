#pragma once
// CStatusSocket: the health check of the DVR. A TCP connection to port 40018 and a poll
// thread that sends a status request every 100 ms and expects the reply code "0701" within
// 30 ms. After a failed poll the thread drops the connection; the twelfth failure in a row
// connects again.
//
// Threads: Connect, StartPollThread and Close run on the supervisor or the container's thread;
// the poll thread owns the socket while it runs. The flags are atomic words. Close wakes the
// poll thread (shutdown) and joins it; every wait of the thread is bounded (30 ms per poll step,
// kConnectLimit per connect, 100 ms between polls), so Close returns well within 5 s.

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/base_types.h"

class CStatusSocket {
 public:
  CStatusSocket() = default;
  virtual ~CStatusSocket();
  CStatusSocket(const CStatusSocket&) = delete;
  CStatusSocket& operator=(const CStatusSocket&) = delete;

  // Keeps the address and port, closes any open socket and connects. 1 connected; 0 not (the
  // connected flag is cleared, also when no socket could be made). An address of more than 19
  // characters fails without a connect. The connect gives up when `keep_going` turns false.
  BOOL Connect(const char* address, int port, const std::atomic<bool>* keep_going = nullptr);
  // Starts the poll thread (once; a second call while it runs does nothing). Whether it runs.
  BOOL StartPollThread();
  // Whether the last poll failed (false until the first poll).
  BOOL HasFailed() const { return failed_.load() ? TRUE : FALSE; }
  // Whether the poll thread has judged at least one poll since it started.
  BOOL HasPolled() const { return polled_.load() ? TRUE : FALSE; }
  BOOL IsConnected() const { return connected_.load() ? TRUE : FALSE; }
  // Clears the connected and run flags, wakes and joins the poll thread, closes the socket.
  void Close();

  // One poll: the request, then the reply read until 36 bytes or 30 ms. 1 accepted, 0 failed.
  BOOL PollOnce();

 private:
  // 1 when the whole buffer went out within the timeout, else 0.
  BOOL SendWithRetry(const uint8_t* data, size_t length, std::chrono::microseconds timeout);
  // Bytes read into `buffer` until `size` or the timeout; 0 on a closed connection or error.
  size_t ReceiveUntil(uint8_t* buffer, size_t size, std::chrono::microseconds timeout);
  void CloseSocket();
  void PollLoop();

  std::mutex socket_mutex_;
  int socket_ = -1;  // guarded by socket_mutex_ for open, shutdown and close
  std::atomic<bool> connected_{false};
  std::atomic<bool> run_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> polled_{false};
  char address_[20] = {};  // written by Connect before the poll thread starts, then read by it
  int port_ = 0;
  std::thread thread_;  // the container's or supervisor's thread starts and joins it
};
