#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rtsp/authenticator.h"
#include "rtsp/medium.h"
#include "rtsp/rtsp_reply.h"

class MediaSession;
class MediaSubsession;

// An RTSP 1.0 client (RFC 2326) over one TCP connection, optionally tunnelled through HTTP
// (a GET connection that carries the server's bytes and a POST connection that carries ours
// in base64). Requests block, but run the event loop while they wait, so RTP keeps flowing.
// Every request has a time limit (the call's own, else setRequestTimeout()'s) and returns
// early, failing, when the abort watch variable becomes non-zero.
class RTSPClient : public Medium {
 public:
  // `tunnelOverHTTPPortNum` non-zero carries RTSP over HTTP to that port. Never fails.
  static RTSPClient* createNew(UsageEnvironment& env, int verbosityLevel = 0,
                               char const* applicationName = nullptr,
                               uint16_t tunnelOverHTTPPortNum = 0);
  ~RTSPClient() override;
  bool isRTSPClient() const override { return true; }

  // DESCRIBE, RFC 2326, 10.2. Returns the SDP text (new[]-allocated; delete[] it) or
  // nullptr with a result message. One retry after a 401 whose challenge the installed
  // operations accepted.
  char* describeURL(char const* url, Authenticator* authenticator = nullptr,
                    bool allowKasennaProtocol = false, int timeoutSeconds = -1);
  char* describeWithPassword(char const* url, char const* username, char const* password,
                             bool allowKasennaProtocol = false, int timeoutSeconds = -1);

  // OPTIONS, RFC 2326, 10.1. Without user name and password the client's current
  // credentials are used. Returns the Public header's text (new[]-allocated) or nullptr.
  char* sendOptionsCmd(char const* url, char* username = nullptr, char* password = nullptr,
                       Authenticator* authenticator = nullptr, int timeoutSeconds = -1);

  // GET_PARAMETER, RFC 2326, 10.8, with an empty body on `url` (the session's aggregate URL)
  // and the session's identifier: a keep-alive. False (result message set) unless the reply
  // is 2xx.
  bool sendGetParameterCmd(char const* url, int timeoutSeconds = -1);
  // The timeout the last SETUP reply stated in its Session header (1..86400 seconds), or 0
  // when it stated none.
  unsigned sessionTimeoutSeconds() const { return fSessionTimeoutSeconds; }
  // True while a request waits for its reply (it runs the event loop meanwhile, so a task
  // may find it so); a second request must not be started then.
  bool requestInProgress() const { return fRequestInProgress; }
  // The status code of the reply to the last request made, 0 when that request got none
  // (not sent, timed out, aborted, or the connection broke). After a 401 that was answered,
  // the code of the retried request's reply.
  unsigned lastStatusCode() const { return fLastStatusCode; }

  // SETUP, RFC 2326, 10.4, for an initiated subsession: over UDP to its client ports, over
  // the RTSP connection (interleaved), or multicast when the server picks (and when
  // `forceMulticastOnUnspecified` and the SDP gave no address).
  bool setupMediaSubsession(MediaSubsession& subsession, bool streamOutgoing = false,
                            bool streamUsingTCP = false, bool forceMulticastOnUnspecified = false);
  // PLAY, RFC 2326, 10.5, on the session's aggregate URL.
  bool playMediaSession(MediaSession& session, double start = 0.0, double end = -1.0,
                        float scale = 1.0f);
  // PAUSE on the aggregate URL.
  bool pauseMediaSession(MediaSession& session);
  // TEARDOWN of one subsession: the installed operations' version.
  bool teardownMediaSubsession(MediaSubsession& subsession);
  // TEARDOWN on the aggregate URL; waits for the reply within the time limit.
  bool teardownMediaSession(MediaSession& session);

  // Default time limit of a request made without one (milliseconds; 10 s at first).
  void setRequestTimeout(int milliseconds) { fRequestTimeoutMs = milliseconds; }
  // A blocking request returns (failing) once `*watchVariable` is non-zero (null: none).
  // Another thread may set the variable at any time; it is only read, atomically.
  void setAbortWatchVariable(std::atomic<char>* watchVariable) { fAbortWatch = watchVariable; }
  void setUserAgentString(char const* userAgent);

  // --- Building blocks for the layer operations ---
  std::string const& baseURL() const { return fBaseURL; }
  Authenticator& currentAuthenticator() { return fCurrentAuthenticator; }
  unsigned nextCSeq() { return ++fCSeq; }
  std::string const& userAgentHeader() const { return fUserAgentHeader; }
  // The authenticator header for a request, from the installed operations ("" without).
  std::string createAuthenticatorString(Authenticator const* authenticator, char const* cmd,
                                        char const* url);
  // The aggregate URL of a session: its control path when absolute, else the base URL
  // joined with a relative control path ("*" or none means the base URL itself).
  std::string sessionURL(MediaSession const& session) const;
  // How a subsession's URL splits, RFC 2326, C.1.1: prefix (the session's URL), separator
  // ("/" unless the prefix ends in one or the control path starts with one) and suffix (the
  // control path). An absolute control path leaves prefix and separator empty.
  void constructSubsessionURL(MediaSubsession const& subsession, std::string& prefix,
                              std::string& separator, std::string& suffix) const;
  // Sends raw request text on the connection (connecting if needed); false on failure.
  bool sendRequestText(std::string_view request);
  // Runs the event loop until the reply to the request sent with `cseq` arrives (its status
  // then in lastStatusCode(), the rest dropped), the connection breaks, or `timeoutMs` has
  // passed; true when the reply came. Unlike a request's wait it goes on after the abort
  // watch variable is set: it is meant for a last request sent while a session ends, so its
  // bound should be short.
  bool awaitReply(unsigned cseq, int timeoutMs);
  // True when RTSP is carried through the HTTP tunnel.
  bool tunnelled() const { return fTunnelPort != 0; }
  // The local IPv4 address of the RTSP connection ("" when not connected).
  std::string localAddress() const;
  int socketNum() const { return fInputSocket; }

  // Forgets the connection and its state (sockets closed; a tunnel's POST connection before
  // its GET connection, so the server reads what was sent before it sees the tunnel go).
  void reset();
  // Stops passing interleaved packets to a subsession (called as it is destroyed).
  void forgetSubsession(MediaSubsession* subsession);

 private:
  RTSPClient(UsageEnvironment& env, int verbosityLevel, char const* applicationName,
             uint16_t tunnelPort);

  struct Response {
    bool ok = false;
    rtsp::Reply reply;
  };
  // Sends a request (adding CSeq, Session, authentication and user agent) and waits for its
  // reply within the time limit.
  bool performRequest(char const* method, std::string const& url, std::string const& extraHeaders,
                      std::string const& sessionId, int timeoutMs, Response& response,
                      Authenticator const* authenticator);
  // performRequest() with the current credentials, retried once after a 401 whose challenge
  // the installed operations accepted; false (result message set) unless the reply is 2xx.
  bool requestWithAuthentication(char const* method, std::string const& url,
                                 std::string const& extraHeaders, std::string const& sessionId,
                                 int timeoutMs, Response& response);
  std::string lastSessionId() const;
  // Sends all of `bytes`, waiting (at most kMaxSendWaitMs, and not once the abort watch
  // variable is set) while the connection takes no more. Bytes that cannot all go out break
  // the connection: nothing more is sent on it.
  bool sendRaw(std::span<const uint8_t> bytes);
  void failSend(char const* why);
  // Marks the connection unusable: requests fail, the next one connects again.
  void markBroken(char const* why);
  bool openConnection(std::string const& url, int timeoutMs);
  bool openTunnel(std::string const& host, uint16_t port, std::string const& path, int timeoutMs);
  int connectTo(std::string const& host, uint16_t port, int timeoutMs);
  bool sendBytes(std::span<const uint8_t> bytes);
  bool waitUntil(int64_t deadlineUs, bool (*done)(RTSPClient*));
  // True once the abort watch variable is set.
  bool abortRequested() const;
  static void incomingHandler(void* clientData, int mask);
  void readIncoming();
  void processInput();
  void dispatchInterleaved(unsigned char channel, std::span<const uint8_t> payload);
  static bool sendInterleavedRTCP(void* clientData, unsigned char channel,
                                  std::span<const uint8_t> bytes);
  void printMessage(char const* prefix, std::string_view message);
  int effectiveTimeout(int timeoutSeconds) const;

  int fVerbosityLevel;
  uint16_t fTunnelPort;
  std::string fUserAgentHeader;
  std::string fBaseURL;
  unsigned fCSeq = 0;
  Authenticator fCurrentAuthenticator;
  int fRequestTimeoutMs = 10000;
  std::atomic<char>* fAbortWatch = nullptr;  // not owned

  int fInputSocket = -1;   // owned; the RTSP connection, or the tunnel's GET connection
  int fOutputSocket = -1;  // owned when tunnelling (the POST connection), else == input
  std::string fConnectedHostPort;
  bool fAwaitingTunnelReply = false;
  unsigned fTunnelReplyStatus = 0;
  bool fConnectionBroken = false;
  bool fSendFailed = false;  // part of our bytes may be missing: the connection takes no more
  // Requests from the server answered in the current readiness callback, and whether the
  // ones past the limit were told of on stderr for this connection.
  unsigned fRequestsAnswered = 0;
  bool fToldOfUnansweredRequests = false;
  bool fRequestInProgress = false;
  unsigned fLastStatusCode = 0;
  std::vector<uint8_t> fInput;
  size_t fInputOffset = 0;  // bytes of fInput already parsed
  unsigned fNextTCPChannel = 0;
  std::string fLastSessionId;
  unsigned fSessionTimeoutSeconds = 0;
  unsigned fAwaitedCSeq = 0;
  bool fHaveResponse = false;
  rtsp::Reply fResponse;
  std::vector<MediaSubsession*> fInterleavedSubsessions;  // not owned
  MediaSession* fLastSession = nullptr;                   // not owned
};
