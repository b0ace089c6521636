#pragma once
// The session thread of one camera connection: it owns every RTSP library object of the
// connection (scheduler, environment, client, media session, sinks), speaks DESCRIBE, SETUP
// and PLAY, runs the event loop in which the sinks decode and present, and tears the session
// down once the control sets the stop flag. It reports its progress only through
// ConnectionContext::state.

#include <cstdint>
#include <thread>

#include "camera_viewer/connection_context.h"

// How the session reaches the camera, from the connection block's transport words.
struct SessionTransport {
  bool streamUsingTcp = false;  // RTP interleaved in the RTSP connection
  bool forceMulticast = false;  // ask for multicast when the description names no address
  uint16_t tunnelPort = 0;      // non-zero: RTSP tunnelled through HTTP to this port
};

// The transport table: (tcpMode, transportMode) 0,0 UDP; 1,0 TCP; 1,1 HTTP through the low
// 16 bits of `http_port`; 2,2 multicast; any other pair streams over TCP and tunnels only
// when `transport_mode` is 1.
SessionTransport SessionTransportFor(int16_t tcp_mode, int16_t transport_mode, int32_t http_port);

// The thread's body. `context` is the control's connection block, filled by Connect (state 3,
// stop flag 0) and borrowed until the thread sets state 1000, its last touch of the block.
// States: 401 before DESCRIBE, 200 when described, then 500, 600, 800, 900 through the
// teardown and 1000 at the end; a failed DESCRIBE or an unusable description ends after
// 300 ms with the stop flag set and state 1000. Every request has the block's time limit and
// returns early once the stop flag is set, as does a send the camera does not take; only the
// TEARDOWN through the HTTP tunnel then waits, up to a second, for its reply. While the loop runs,
// the session is kept alive (SessionKeepAlive); a keep-alive the camera answers 454 sets the
// block's sessionLost. `observer`, when given, is told of every state the thread writes, on the
// thread, right after the write.
struct SessionStateObserver {
  void (*onState)(void* data, int32_t state) = nullptr;
  void* data = nullptr;
};
void RtspSessionThread(ConnectionContext* context, const SessionStateObserver* observer = nullptr);

// Asks the running session to send its keep-alive (OPTIONS for the session URL with the
// client's credentials, reply discarded) from inside its event loop. Returns at once; false
// when no session loop is there to take the request.
bool RequestKeepAlive(ConnectionContext& context);

// The control's handle of its session thread: joinable, never detached. The owner sets the
// connection block's stop flag before Join; the destructor sets it itself and joins, so no
// session thread outlives its control.
class SessionThreadHandle {
 public:
  SessionThreadHandle() = default;
  ~SessionThreadHandle();
  SessionThreadHandle(const SessionThreadHandle&) = delete;
  SessionThreadHandle& operator=(const SessionThreadHandle&) = delete;

  // Starts RtspSessionThread over `context` (a previous thread is joined first). False when
  // the system cannot start a thread.
  bool Start(ConnectionContext& context);
  // Waits for the thread's end. Every request of the thread is bounded and gives up at the
  // stop flag, so this returns soon after the flag is set. Nothing happens without a thread.
  void Join();
  bool joinable() const { return thread_.joinable(); }

 private:
  ConnectionContext* context_ = nullptr;
  std::thread thread_;
};
