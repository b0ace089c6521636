#pragma once
// CCommandSocket: the TCP connection to the DVR's command port that carries the pan, tilt, zoom
// and focus packets. No answer is read.
//
// Threads: Connect, MarkConnected and Close on the supervisor thread, Send on the container's
// thread; one lock keeps a send off a descriptor that is being closed or replaced.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

class CCommandSocket {
 public:
  CCommandSocket() = default;
  virtual ~CCommandSocket();
  CCommandSocket(const CCommandSocket&) = delete;
  CCommandSocket& operator=(const CCommandSocket&) = delete;

  // Closes any open socket, then connects within the DVR connect limit; 1 when connected, else
  // 0 with the connected flag cleared. `keep_going` turning false ends the wait.
  int Connect(const char* address, int port, const std::atomic<bool>* keep_going);
  void MarkConnected() { m_connected = 1; }
  void Close();
  // Sends all `length` bytes within a short limit, without SIGPIPE. On failure the socket is
  // closed and the connected flag cleared; the result is still always 1.
  int Send(const uint8_t* data, size_t length);
  int32_t IsConnected() const { return m_connected.load(); }

 private:
  void CloseSocket();  // abortive: the peer sees a reset; the lock is held

  std::mutex m_mutex;
  int m_socket = -1;  // guarded by m_mutex
  std::atomic<int32_t> m_connected{0};
};
