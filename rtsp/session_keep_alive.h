#pragma once
// Keeps an RTSP session alive, RFC 2326, 12.37: a server may end a session from which it
// hears no request within its timeout (the Session header's ";timeout=", 60 seconds when it
// states none). Servers differ in what they count as a sign of life: some count only
// GET_PARAMETER, some only OPTIONS (and refuse GET_PARAMETER or leave it out of their Public
// header), some any request that names the session. Every round renews the session whichever
// of these the server is:
// - While the method is not known, a round sends OPTIONS with the session's identifier and,
//   when the reply's Public header lists GET_PARAMETER, GET_PARAMETER (empty body, aggregate
//   URL) right after it. A 2xx reply to that makes GET_PARAMETER the method; a Public header
//   without it, or an error reply to it other than 454, makes OPTIONS the method.
// - Once the method is known, a round sends it alone. A GET_PARAMETER answered with an error
//   other than 454 turns the keep-alive to OPTIONS for the rest of the session, and OPTIONS
//   goes out in the same round.
// - A request that gets no reply at all (time limit, broken connection) changes nothing; the
//   next round tries again.
// - A 454 reply (Session Not Found) to any of them means the server has ended the session:
//   the keep-alive stops and calls its session-lost handler.
// Rounds are half the timeout apart, the first one half the timeout after Start().
//
// Requests run the event loop while they wait, so a round may come due inside another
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
  // Called once, from inside the event loop, when the server answered a keep-alive 454.
  using SessionLostHandler = void (*)(void* data);

  // `url`: the session's aggregate URL. The client must outlive the keep-alive.
  SessionKeepAlive(RTSPClient& client, std::string url);
  ~SessionKeepAlive();
  SessionKeepAlive(const SessionKeepAlive&) = delete;
  SessionKeepAlive& operator=(const SessionKeepAlive&) = delete;

  // `handler` (null: none) is called with `data` when the server ends the session.
  void SetSessionLostHandler(SessionLostHandler handler, void* data);

  // Schedules the first round one period from now (the period follows the timeout the
  // client last learnt); a running schedule starts again. Nothing happens once the session
  // was lost.
  void Start();
  void Stop();

  unsigned optionsSent() const { return optionsSent_; }
  unsigned getParameterSent() const { return getParameterSent_; }
  // True once a keep-alive was answered 454.
  bool sessionLost() const { return sessionLost_; }

 private:
  enum class Method { kUnknown, kGetParameter, kOptions };
  // What one request's reply says about the session.
  enum class Outcome { kRenewed, kRefused, kSessionGone, kNoReply };

  static void Fire(void* data);
  void Schedule(int64_t microseconds);
  void Round();
  // Sends OPTIONS; `lists_get_parameter`, when given, learns whether Public lists it.
  Outcome SendOptions(bool* lists_get_parameter);
  Outcome SendGetParameter();
  // The outcome of the request just made; a 454 marks the session lost and tells the owner.
  Outcome OutcomeOfLastRequest(bool succeeded);

  RTSPClient& client_;
  std::string url_;
  TaskToken task_ = nullptr;
  bool stopped_ = true;
  Method method_ = Method::kUnknown;
  bool sessionLost_ = false;
  SessionLostHandler lostHandler_ = nullptr;
  void* lostData_ = nullptr;
  unsigned optionsSent_ = 0;
  unsigned getParameterSent_ = 0;
};
