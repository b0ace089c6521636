#pragma once
// Keeps an RTSP session alive, RFC 2326, 12.37: a server may end a session from which it
// hears no request within its timeout (the Session header's ";timeout=", 60 seconds when it
// states none). A delayed task of the client's scheduler sends one request at half that
// timeout: OPTIONS with the session's identifier, or GET_PARAMETER with an empty body on the
// aggregate URL once an OPTIONS reply's Public header has listed it.
//
// Requests run the event loop while they wait, so the task may come due inside another
// request of the same client: it never nests a request in another, it tries again shortly.
// Single-threaded, like the client.

#include <cstdint>
#include <string>

#include "rtsp/task_scheduler.h"

class RTSPClient;

// Microseconds between keep-alives for a stated timeout in seconds (0: none stated, so 60):
// half of it, at least 0.5 s.
int64_t KeepAlivePeriodMicroseconds(unsigned timeout_seconds);

class SessionKeepAlive {
 public:
  // `url`: the session's aggregate URL. The client must outlive the keep-alive.
  SessionKeepAlive(RTSPClient& client, std::string url);
  ~SessionKeepAlive();
  SessionKeepAlive(const SessionKeepAlive&) = delete;
  SessionKeepAlive& operator=(const SessionKeepAlive&) = delete;

  // Schedules the first keep-alive one period from now (the period follows the timeout the
  // client last learnt); a running schedule starts again.
  void Start();
  void Stop();

  unsigned optionsSent() const { return optionsSent_; }
  unsigned getParameterSent() const { return getParameterSent_; }

 private:
  static void Fire(void* data);
  void Schedule(int64_t microseconds);

  RTSPClient& client_;
  std::string url_;
  TaskToken task_ = nullptr;
  bool stopped_ = true;
  bool getParameterListed_ = false;
  unsigned optionsSent_ = 0;
  unsigned getParameterSent_ = 0;
};
