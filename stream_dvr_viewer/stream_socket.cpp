#include "stream_dvr_viewer/stream_socket.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "platform/window/clock.h"
#include "platform/window/message_queue.h"
#include "stream_dvr_viewer/dvr_socket.h"
#include "stream_dvr_viewer/frame_assembler.h"

namespace {
constexpr auto kRingFullWait = std::chrono::milliseconds(10);
constexpr char kBadLengthKind[] = "Drelin stream packets with a bad length";
}  // namespace

CStreamSocket::~CStreamSocket() { Close(); }

BOOL CStreamSocket::Connect(const char* address, int port, const std::atomic<bool>* keep_going) {
  CloseSocket();
  const int fd = ConnectWithin(address, port, kConnectLimit, keep_going);
  if (fd < 0) {
    connected_ = false;
    return FALSE;
  }
  {
    std::lock_guard lock(socket_mutex_);
    socket_ = fd;
  }
  connected_ = true;
  return TRUE;
}

void CStreamSocket::Start(FrameRing* ring, StreamVersionNotice notice) {
  run_ = false;
  if (thread_.joinable()) thread_.join();
  connected_ = true;
  run_ = true;
  thread_ = std::thread([this, ring, notice] {
    ReceiveLoop(ring, notice);
    // What the connection held back is told when it ends, not at the next bad packet.
    diagnostics_.Flush();
  });
}

void CStreamSocket::Close() {
  connected_ = false;
  run_ = false;
  {
    std::lock_guard lock(socket_mutex_);
    // Wakes a blocked read without a FIN: the close that follows resets the connection.
    if (socket_ >= 0) shutdown(socket_, SHUT_RD);
  }
  if (thread_.joinable()) thread_.join();
  CloseSocket();
}

void CStreamSocket::CloseSocket() {
  std::lock_guard lock(socket_mutex_);
  CloseAbortively(socket_);
  socket_ = -1;
}

void CStreamSocket::ReceiveLoop(FrameRing* ring, StreamVersionNotice notice) {
  FrameAssembler assembler(*ring);
  assembler.Restart();
  int fd = -1;
  {
    std::lock_guard lock(socket_mutex_);
    fd = socket_;
  }
  if (fd < 0) {
    run_ = false;
    return;
  }
  // Only the first kStreamPacketBytes are ever written.
  uint8_t packet[kStreamPacketBytes];
  while (run_) {
    size_t received = 0;
    while (received < sizeof(packet)) {
      const ssize_t result = recv(fd, packet + received, sizeof(packet) - received, 0);
      if (result <= 0) {
        if (result < 0 && errno == EINTR && run_) continue;
        // Closed, reset, or woken by Close: the receiver ends; the frame being assembled is
        // never committed.
        run_ = false;
        CloseSocket();
        return;
      }
      received += static_cast<size_t>(result);
    }
    const PacketOutcome outcome =
        assembler.Feed(std::span<const uint8_t, kStreamPacketBytes>(packet));
    switch (outcome) {
      case PacketOutcome::kCommitted:
        // NOTE: every committed frame refreshes the watchdog, the multi-packet ones too, so a
        // stream of large frames is not torn down every 5 s.
        watchdog_time_ = GetTickCount();
        break;
      case PacketOutcome::kRingFull:
        std::this_thread::sleep_for(kRingFullWait);
        break;
      case PacketOutcome::kDropped:
        diagnostics_.Report(kBadLengthKind,
                            "Drelin: stream packet with a bad length dropped with its frame");
        break;
      case PacketOutcome::kBadMarkers:
      case PacketOutcome::kOlderFormat: {
        // NOTE: the message box is the UI thread's; the receiver ends at once.
        if (notice.window != nullptr) {
          PostMessage(notice.window, notice.message, outcome == PacketOutcome::kOlderFormat ? 1 : 0,
                      0);
        }
        run_ = false;
        CloseSocket();
        return;
      }
      case PacketOutcome::kTaken:
      case PacketOutcome::kIgnored:
        break;
    }
  }
}
