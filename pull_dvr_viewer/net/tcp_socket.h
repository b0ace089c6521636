#pragma once
// CTcpSocket: the client socket under the pull DVR's connections. It resolves the DVR's
// address and port, connects within a bound, runs one receive thread that hands every
// received chunk (at most 2048 bytes) to the derived class, and sends with a time-out.
//
// Threads: Connect, Send, StartReceiveThread and Close run on the owner's thread; OnReceive
// and SetState run on the receive thread; Abort may be called from any thread to end a
// Connect, Send or receive in progress. A derived class must call Close in its own
// destructor, so that the receive thread never calls into a half-destroyed object.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>

namespace kavrin {

class CTcpSocket {
 public:
  // Results of Send.
  static constexpr int kSent = 0;      // every byte went out
  static constexpr int kFailed = 1;    // the connection failed
  static constexpr int kTimedOut = 2;  // not all bytes could be written in time (or aborted)
  static constexpr int kNotOpen = 3;

  static constexpr int kConnectTimeoutMs = 5000;
  static constexpr size_t kChunkBytes = 2048;

  CTcpSocket();
  virtual ~CTcpSocket();
  CTcpSocket(const CTcpSocket&) = delete;
  CTcpSocket& operator=(const CTcpSocket&) = delete;

  bool IsOpen() const { return socket_.load() >= 0; }
  bool HasThread() const { return receive_thread_.joinable(); }

  // Connects to `host`:`port` (AF_INET, SOCK_STREAM, TCP) within kConnectTimeoutMs. False
  // when already open, the host or port does not resolve (port 0 or above 65535), the
  // connection is refused or not made in time, or Abort was called.
  bool Connect(std::string_view host, std::string_view port, int family, int type);
  // A port text: leading decimal digits when it starts with one (0 when above 65535), else
  // a service name's port; 0 when unknown.
  static uint16_t ResolvePort(std::string_view text);
  // An IPv4 address in network byte order: a dotted address as it is, else the name's first
  // address; 255.255.255.255 (INADDR_NONE) when it does not resolve or is that text.
  static uint32_t ResolveHost(std::string_view text);

  bool StartReceiveThread();
  // Ends the connection: shuts the socket down, joins the receive thread, then closes the
  // descriptor, in that order, so no thread ever uses a closed (and maybe reused) number.
  void Close();
  // Shuts the socket down in both directions and closes it (no receive thread running).
  void Disconnect();
  // From any thread: a Connect or Send in progress, or the next one, fails at once, and the
  // receive thread wakes. Cleared by ClearAbort.
  void Abort();
  void ClearAbort();

  // Bytes received (1 .. buffer.size()), 0 when nothing arrived within `timeout_ms`, -1 when
  // the connection failed or the peer closed it.
  int Receive(std::span<uint8_t> buffer, int timeout_ms);
  // Sends every byte within `timeout_ms` (-1: no limit but Abort). kSent, kFailed,
  // kTimedOut or kNotOpen.
  int Send(std::span<const uint8_t> data, int timeout_ms);

 protected:
  // A received chunk, on the receive thread.
  virtual void OnReceive(std::span<const uint8_t> chunk);
  // The connection's state changes; the base reports 3 (disconnected) only, once, when the
  // peer closed the connection or it failed.
  virtual void SetState(int32_t state);
  virtual void ReceiveLoop();
  // Hangs up on the peer from the receive thread (a reply that cannot be trusted): the socket
  // is shut down in both directions, so the peer sees the end and the receive loop ends and
  // reports state 3 as for any lost connection. The descriptor stays until Close.
  void DropConnection();

 private:
  void WakeWaiters();

  std::atomic<int> socket_{-1};
  std::mutex descriptor_mutex_;  // held to close or shut down socket_
  std::atomic<bool> aborted_{false};
  std::atomic<bool> closing_{false};  // the owner is closing: no state report
  int wake_fd_ = -1;                  // an eventfd that Abort writes; read by nobody
  std::thread receive_thread_;        // owner thread only
};

}  // namespace kavrin
