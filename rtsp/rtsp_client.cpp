/*
 * Speaks RTSP as a client over one TCP connection, or over a pair of HTTP connections used as a
 * tunnel. A request is built, sent and then waited for by running the event loop in short steps,
 * so media and other handlers keep running meanwhile. Incoming bytes gather in one buffer that is
 * cut into replies, server requests and interleaved media packets, and the awaited reply is
 * matched by its CSeq. DESCRIBE sets the base URL and SETUP the session id, which the later
 * requests build on. A failed connection is only marked broken; it is closed and replaced when the
 * next request opens one.
 */
#include "rtsp/rtsp_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "rtsp/base64.h"
#include "rtsp/layer_operations.h"
#include "rtsp/media_session.h"
#include "rtsp/rtcp.h"
#include "rtsp/rtp_source.h"
#include "rtsp/task_scheduler.h"

namespace {

// Bytes read from the connection per call, and reads per readiness callback.
constexpr size_t kReadChunkBytes = 64 * 1024;
// With 64 KiB a read, one callback takes at most 1 MiB before other handlers get their turn.
constexpr int kMaxReadsPerCallback = 16;
// The most that can be buffered: one reply of the largest allowed size.
constexpr size_t kMaxBufferedBytes = rtsp::kMaxReplyHeaderBytes + rtsp::kMaxContentLength + 4;
// A blocked send of our own bytes waits at most this long.
constexpr int kMaxSendWaitMs = 5000;
// Requests from the server answered per readiness callback. A server asks rarely (RFC 2326,
// 6); one that sends thousands at once, reading none of the answers, would otherwise keep
// the client answering (and, once the connection is full, waiting to send) for as long as
// it liked. The rest are read and left unanswered.
constexpr unsigned kMaxRequestsAnsweredPerCallback = 8;
// The x-sessioncookie of the HTTP tunnel: letters and digits.
constexpr size_t kSessionCookieLength = 22;
constexpr uint16_t kDefaultRtspPort = 554;

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // tolower() is undefined for negative values, which a plain char above 0x7f can have; hence
    // the casts.
    if (std::tolower(static_cast<unsigned char>(s[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

bool IsAbsoluteURL(std::string_view s) { return s.find("://") != std::string_view::npos; }

// The defaults stand for the parts a URL leaves out.
struct ParsedURL {
  std::string host;
  uint16_t port = kDefaultRtspPort;
  std::string path = "/";
  std::string username;
  std::string password;
};

// "rtsp://[user[:password]@]host[:port][/path]", RFC 2326, 3.2.
bool ParseRtspURL(std::string_view url, ParsedURL& out) {
  if (!StartsWithIgnoreCase(url, "rtsp://")) return false;
  url.remove_prefix(7);
  size_t pathStart = url.find('/');
  // Without a slash pathStart is npos, so everything left is the authority and the path stays "/".
  std::string_view authority = url.substr(0, pathStart);
  if (pathStart != std::string_view::npos) out.path = std::string(url.substr(pathStart));
  // The last '@' ends the user info, so a password may contain one: "user:a@b@cam" gives the
  // password "a@b" and the host "cam".
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userInfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    // The first colon separates the name, so further colons belong to the password. Without a
    // colon the whole text is the user name.
    size_t colon = userInfo.find(':');
    out.username = std::string(userInfo.substr(0, colon));
    if (colon != std::string_view::npos) out.password = std::string(userInfo.substr(colon + 1));
  }
  std::string_view hostPart = authority;
  std::string_view portPart;
  // An IPv6 address has colons of its own and needs the brackets to be told from the port:
  // "[::1]:8554" gives host "::1" and port 8554.
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    hostPart = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') {
      portPart = authority.substr(close + 2);
    }
  } else {
    size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      hostPart = authority.substr(0, colon);
      portPart = authority.substr(colon + 1);
    }
  }
  if (hostPart.empty()) return false;
  out.host = std::string(hostPart);
  // An empty port, as in "cam:", keeps the default.
  if (!portPart.empty()) {
    unsigned port = 0;
    for (char c : portPart) {
      if (c < '0' || c > '9') return false;
      port = port * 10 + static_cast<unsigned>(c - '0');
      // Tested after each digit, so a long run of digits is refused before the number can
      // overflow: "99999999" stops at 99999.
      if (port > 65535) return false;
    }
    if (port == 0) return false;
    out.port = static_cast<uint16_t>(port);
  }
  return true;
}

// The URL with any "user:password@" removed from its authority.
std::string WithoutUserInfo(std::string_view url) {
  size_t authorityStart = url.find("://");
  if (authorityStart == std::string_view::npos) return std::string(url);
  authorityStart += 3;
  size_t authorityEnd = url.find('/', authorityStart);
  // With no slash after the authority the count is huge, and substr() cuts it at the end of the
  // text.
  std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, authorityStart)) +
         std::string(url.substr(authorityStart + at + 1));
}

// The caller owns the array and frees it with delete[]. The extra byte carries the terminating
// zero.
char* CopyToNewArray(std::string const& text) {
  char* result = new char[text.size() + 1];
  std::memcpy(result, text.c_str(), text.size() + 1);
  return result;
}

}  // namespace

RTSPClient* RTSPClient::createNew(UsageEnvironment& env, int verbosityLevel,
                                  char const* applicationName, uint16_t tunnelOverHTTPPortNum) {
  return new RTSPClient(env, verbosityLevel, applicationName, tunnelOverHTTPPortNum);
}

// Opens no connection; the first request does that.
RTSPClient::RTSPClient(UsageEnvironment& env, int verbosityLevel, char const* applicationName,
                       uint16_t tunnelPort)
    : Medium(env), fVerbosityLevel(verbosityLevel), fTunnelPort(tunnelPort) {
  setUserAgentString(applicationName);
}

// Subsessions and their RTCP instances may live on, so their pointers back to this client are
// cleared first; a report sent later would otherwise go through a destroyed object.
RTSPClient::~RTSPClient() {
  for (MediaSubsession* subsession : fInterleavedSubsessions) {
    subsession->interleavingClient = nullptr;
    if (subsession->rtcpInstance() != nullptr) {
      subsession->rtcpInstance()->setInterleavedSender(nullptr, nullptr, 0);
    }
  }
  fInterleavedSubsessions.clear();
  reset();
}

void RTSPClient::setUserAgentString(char const* userAgent) {
  fUserAgentHeader = "User-Agent: ";
  fUserAgentHeader += (userAgent != nullptr && userAgent[0] != 0) ? userAgent : "RTSP client";
  fUserAgentHeader += "\r\n";
}

// Returns the connection state to "not connected" but keeps the base URL, session id and
// credentials, so the next request can go on over a new connection. Must not run under
// processInput(), which still reads from the input cleared here.
void RTSPClient::reset() {
  TaskScheduler& scheduler = envir().taskScheduler();
  // NOTE: a tunnelling server may end the whole tunnel as soon as the GET connection goes,
  // without reading what still waits on the POST connection: POST is closed first.
  if (fOutputSocket >= 0 && fOutputSocket != fInputSocket) ::close(fOutputSocket);
  if (fInputSocket >= 0) {
    // Before the close, because the system may give the same descriptor number to the next socket.
    scheduler.disableBackgroundHandling(fInputSocket);
    ::close(fInputSocket);
  }
  fInputSocket = fOutputSocket = -1;
  fConnectedHostPort.clear();
  fConnectionBroken = false;
  fSendFailed = false;
  fRequestsAnswered = 0;
  fToldOfUnansweredRequests = false;
  fAwaitingTunnelReply = false;
  fTunnelReplyStatus = 0;
  fInput.clear();
  fInputOffset = 0;
}

// Needed before a subsession is destroyed: the list does not own its entries, and
// dispatchInterleaved() reads from each of them.
void RTSPClient::forgetSubsession(MediaSubsession* subsession) {
  std::erase(fInterleavedSubsessions, subsession);
}

// Converts seconds to milliseconds; zero and negative values select the client's own default.
int RTSPClient::effectiveTimeout(int timeoutSeconds) const {
  return timeoutSeconds > 0 ? timeoutSeconds * 1000 : fRequestTimeoutMs;
}

// Without installed operations the string is empty, and the request goes out with no authorization
// header.
std::string RTSPClient::createAuthenticatorString(Authenticator const* authenticator,
                                                  char const* cmd, char const* url) {
  RTSPLayerOperations const* operations = envir().layerOperations();
  if (operations == nullptr) return std::string();
  return operations->createAuthenticatorString(*this, authenticator, cmd, url);
}

void RTSPClient::printMessage(char const* prefix, std::string_view message) {
  if (fVerbosityLevel < 1) return;
  // Credentials and challenges never leave the process: those header lines are masked.
  std::string shown;
  while (!message.empty()) {
    size_t end = message.find('\n');
    // Takes the line with its newline, or the whole remainder when there is none, so each round
    // removes at least one character and the loop ends.
    std::string_view line = message.substr(0, end == std::string_view::npos ? end : end + 1);
    message.remove_prefix(line.size());
    if (StartsWithIgnoreCase(line, "Authorization:") ||
        StartsWithIgnoreCase(line, "WWW-Authenticate:") ||
        StartsWithIgnoreCase(line, "Proxy-Authorization:")) {
      size_t colon = line.find(':');
      shown += std::string(line.substr(0, colon + 1)) + " (not shown)\r\n";
    } else {
      shown += line;
    }
  }
  envir() << prefix << shown.c_str() << "\n";
}

// ---------------------------------------------------------------------------------------
// Connection

int RTSPClient::connectTo(std::string const& host, uint16_t port, int timeoutMs) {
  struct addrinfo hints = {};
  // Accepts IPv4 and IPv6; the addresses are tried in the order the resolver gives them.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  struct addrinfo* addresses = nullptr;
  std::string portText = std::to_string(port);
  if (getaddrinfo(host.c_str(), portText.c_str(), &hints, &addresses) != 0 ||
      addresses == nullptr) {
    envir().setResultMsg("Failed to find the address of \"", host.c_str(), "\"");
    return -1;
  }
  // One deadline for all addresses together. It starts after the name look-up, whose time is not
  // counted.
  int64_t deadline = NowMicroseconds() + int64_t{timeoutMs} * 1000;
  int fd = -1;
  for (struct addrinfo* a = addresses; a != nullptr && fd < 0; a = a->ai_next) {
    // Non-blocking, so connect() normally returns with EINPROGRESS and the wait stays under
    // control of the loop below.
    fd = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    if (errno != EINPROGRESS) {
      envir().setResultErrMsg("connect() failed", errno);
      ::close(fd);
      fd = -1;
      continue;
    }
    // Wait for the connection in slices, so the abort watch variable is noticed.
    bool connected = false;
    while (true) {
      if (abortRequested()) {
        envir().setResultMsg("Request aborted");
        break;
      }
      int64_t left = deadline - NowMicroseconds();
      if (left <= 0) {
        envir().setResultMsg("Timed out connecting to the server");
        break;
      }
      struct pollfd pfd = {fd, POLLOUT, 0};
      // The added millisecond keeps a short rest from becoming a zero wait that would spin: 500
      // microseconds left give 1 ms, 5 seconds are cut to 100 ms.
      int ready = poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left / 1000 + 1, 100)));
      if (ready > 0) {
        // A socket also turns writable when connecting failed; SO_ERROR tells the two apart.
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error == 0) {
          connected = true;
        } else {
          envir().setResultErrMsg("connect() failed", error);
        }
        break;
      }
    }
    if (!connected) {
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(addresses);
  if (fd >= 0) {
    // Requests are small and each waits for its reply, so they should not be held back to be
    // joined with later data.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return fd;
}

// Opens a connection only when none is usable, and registers incomingHandler() on it.
bool RTSPClient::openConnection(std::string const& url, int timeoutMs) {
  ParsedURL parsed;
  if (!ParseRtspURL(url, parsed)) {
    envir().setResultMsg("Bad RTSP URL \"", url.c_str(), "\"");
    return false;
  }
  std::string hostPort = parsed.host + ":" + std::to_string(parsed.port);
  // An open connection serves every URL of the session: a Content-Base may name another
  // host or port (a camera behind address translation) than the one connected to.
  if (fInputSocket >= 0 && !fConnectionBroken) return true;
  // Clears a broken connection's leftovers: half a message still buffered would be joined with the
  // first bytes of the new one.
  reset();
  if (fTunnelPort != 0) {
    // The tunnel goes to the URL's host but to the tunnel port; the port in the URL is not used
    // for connecting.
    if (!openTunnel(parsed.host, fTunnelPort, parsed.path, timeoutMs)) {
      reset();
      return false;
    }
  } else {
    fInputSocket = connectTo(parsed.host, parsed.port, timeoutMs);
    if (fInputSocket < 0) return false;
    fOutputSocket = fInputSocket;
    envir().taskScheduler().setBackgroundHandling(fInputSocket, SOCKET_READABLE, incomingHandler,
                                                  this);
  }
  fConnectedHostPort = hostPort;
  return true;
}

bool RTSPClient::openTunnel(std::string const& host, uint16_t port, std::string const& path,
                            int timeoutMs) {
  // RTSP over HTTP: a GET connection on which the server's bytes come back and a POST
  // connection that carries our requests in base64, tied together by x-sessioncookie.
  static constexpr char kCookieAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string cookie;
  for (size_t i = 0; i < kSessionCookieLength; ++i) {
    // The size of the array counts its terminating zero, which must not be picked.
    cookie += kCookieAlphabet[random() % (sizeof kCookieAlphabet - 1)];
  }
  int64_t deadline = NowMicroseconds() + int64_t{timeoutMs} * 1000;
  // All steps of the tunnel share one deadline; the minimum of 1 keeps a used-up time from turning
  // zero or negative.
  auto remainingMs = [&] {
    return static_cast<int>(std::max<int64_t>((deadline - NowMicroseconds()) / 1000, 1));
  };
  std::string tunnelURL = "http://" + host + ":" + std::to_string(port) + path;

  // The second round is reached only after a 401 whose challenge was accepted.
  for (int attempt = 0; attempt < 2; ++attempt) {
    fInputSocket = connectTo(host, port, remainingMs());
    if (fInputSocket < 0) return false;
    // While both sockets are equal sendBytes() sends plain text, which the GET request needs.
    fOutputSocket = fInputSocket;
    std::string get = "GET " + path + " HTTP/1.0\r\n" + fUserAgentHeader +
                      createAuthenticatorString(&fCurrentAuthenticator, "GET", tunnelURL.c_str()) +
                      "x-sessioncookie: " + cookie +
                      "\r\nAccept: application/x-rtsp-tunnelled\r\nPragma: no-cache\r\n"
                      "Cache-Control: no-cache\r\n\r\n";
    printMessage("Sending tunnel request: ", get);
    // Set before any input can be read, so that processInput() takes the next reply as the
    // tunnel's and not as one to an RTSP request.
    fAwaitingTunnelReply = true;
    fTunnelReplyStatus = 0;
    envir().taskScheduler().setBackgroundHandling(fInputSocket, SOCKET_READABLE, incomingHandler,
                                                  this);
    if (!sendBytes(
            std::span<const uint8_t>(reinterpret_cast<uint8_t const*>(get.data()), get.size()))) {
      return false;
    }
    bool answered = waitUntil(deadline, [](RTSPClient* client) {
      return !client->fAwaitingTunnelReply || client->fConnectionBroken;
    });
    if (!answered || fConnectionBroken) {
      if (!answered && !abortRequested()) {
        envir().setResultMsg("Timed out waiting for the HTTP tunnel's reply");
      }
      return false;
    }
    if (fTunnelReplyStatus == 200) break;
    RTSPLayerOperations const* operations = envir().layerOperations();
    bool retry = false;
    if (fTunnelReplyStatus == 401 && attempt == 0 && operations != nullptr) {
      std::string_view cursor = fResponse.headerBlock;
      // The old challenge is dropped first, so a realm present afterwards shows that this reply's
      // challenge was accepted.
      fCurrentAuthenticator.resetChallenge();
      operations->checkForAuthenticationFailure(*this, 401, cursor, &fCurrentAuthenticator);
      retry = fCurrentAuthenticator.realm().has_value();
    }
    if (!retry) {
      envir().setResultMsg("The HTTP tunnel was refused");
      return false;
    }
    // Closes the refused connection. The authenticator survives, so the next round's GET is built
    // with the new challenge.
    reset();
  }

  // The POST connection: its header goes as it is, our requests follow in base64. The
  // server answers nothing on it.
  int post = connectTo(host, port, remainingMs());
  // The open GET connection is left to openConnection(), which resets after any failure here.
  if (post < 0) return false;
  // From here on the sockets differ, and that is what makes sendBytes() encode what it sends.
  fOutputSocket = post;
  std::string header =
      "POST " + path + " HTTP/1.0\r\n" + fUserAgentHeader +
      createAuthenticatorString(&fCurrentAuthenticator, "POST", tunnelURL.c_str()) +
      "x-sessioncookie: " + cookie +
      "\r\nContent-Type: application/x-rtsp-tunnelled\r\nPragma: no-cache\r\n"
      "Cache-Control: no-cache\r\nContent-Length: 32767\r\n"
      "Expires: Sun, 9 Jan 1972 00:00:00 GMT\r\n\r\n";
  printMessage("Sending tunnel request: ", header);
  // Past the encoding on purpose, since the HTTP header itself must stay readable.
  return sendRaw(
      std::span<const uint8_t>(reinterpret_cast<uint8_t const*>(header.data()), header.size()));
}

bool RTSPClient::sendRaw(std::span<const uint8_t> bytes) {
  if (fOutputSocket < 0) return false;
  // Refuses anything after a failed send until reset() clears the flag.
  if (fSendFailed) {
    envir().setResultMsg("The connection to the server failed");
    return false;
  }
  // One time limit for the whole span, however many pieces the system takes it in. The event loop
  // does not run meanwhile.
  int64_t deadline = NowMicroseconds() + int64_t{kMaxSendWaitMs} * 1000;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; the default signal
    // would end the process.
    ssize_t n = send(fOutputSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes = bytes.subspan(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      // Saved because the calls in failSend() may change errno. The message with the system's
      // error text is set last, so it is the one that remains.
      int error = errno;
      failSend("send() failed");
      envir().setResultErrMsg("send() failed", error);
      return false;
    }
    // The waits are slices of at most 100 ms, so an abort is noticed while the server
    // takes nothing.
    if (abortRequested()) {
      failSend("Request aborted");
      return false;
    }
    int64_t left = deadline - NowMicroseconds();
    if (left <= 0) {
      failSend("Timed out sending to the server");
      return false;
    }
    struct pollfd pfd = {fOutputSocket, POLLOUT, 0};
    // The result is not needed: after a timeout or an error the loop simply tries send() again and
    // learns the state there.
    poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left / 1000 + 1, 100)));
  }
  return true;
}

void RTSPClient::failSend(char const* why) {
  // The server may hold part of a message: whatever followed on this connection would be
  // read as the rest of it.
  fSendFailed = true;
  markBroken(why);
  // markBroken() keeps an earlier reason if the connection was already broken, so the reason for
  // this failure is set here again.
  envir().setResultMsg(why);
}

// In a tunnel each call is encoded by itself, so 10 bytes go out as 16 characters, padding
// included.
bool RTSPClient::sendBytes(std::span<const uint8_t> bytes) {
  if (fTunnelPort != 0 && fOutputSocket != fInputSocket) {
    std::string encoded = rtsp::Base64Encode(bytes);
    return sendRaw(
        std::span<const uint8_t>(reinterpret_cast<uint8_t const*>(encoded.data()), encoded.size()));
  }
  return sendRaw(bytes);
}

// Only sends: the caller has put the CSeq into the text and passes the same number to
// awaitReply(). A connection is opened when there is none and a base URL is known.
bool RTSPClient::sendRequestText(std::string_view request) {
  if (fInputSocket < 0 && !fBaseURL.empty() && !openConnection(fBaseURL, effectiveTimeout(-1))) {
    return false;
  }
  printMessage("Sending request: ", request);
  return sendBytes(
      std::span<const uint8_t>(reinterpret_cast<uint8_t const*>(request.data()), request.size()));
}

// Waits for the reply to a request sent with sendRequestText() and keeps only its status code.
// Call it before the event loop runs again, because a reply read while fAwaitedCSeq is 0 is
// dropped.
bool RTSPClient::awaitReply(unsigned cseq, int timeoutMs) {
  fLastStatusCode = 0;
  if (fInputSocket < 0 || fRequestInProgress) return false;
  int64_t deadline = NowMicroseconds() + int64_t{timeoutMs} * 1000;
  fRequestInProgress = true;
  fAwaitedCSeq = cseq;
  fHaveResponse = false;
  while (!fHaveResponse && !fConnectionBroken) {
    int64_t left = deadline - NowMicroseconds();
    if (left <= 0) break;
    // Steps of at most 100 ms. The step runs the read handler too, which is what sets
    // fHaveResponse.
    envir().taskScheduler().singleStep(std::min<int64_t>(left, 100000));
  }
  bool answered = fHaveResponse;
  if (answered) fLastStatusCode = fResponse.statusCode;
  fRequestInProgress = false;
  fAwaitedCSeq = 0;
  fHaveResponse = false;
  // Nobody takes this reply, so its headers and body are freed now and not kept until the next
  // one.
  fResponse = rtsp::Reply{};
  return answered;
}

bool RTSPClient::sendInterleavedRTCP(void* clientData, unsigned char channel,
                                     std::span<const uint8_t> bytes) {
  auto* client = static_cast<RTSPClient*>(clientData);
  // The frame's length field has 16 bits, so longer data cannot be expressed.
  if (bytes.size() > 0xffff || client->fOutputSocket < 0) return false;
  // '$', the channel and the length, high byte first: 300 bytes are 0x012C and give 0x01, 0x2C.
  // Header and data go out in one call, so in a tunnel they are encoded as one piece.
  std::vector<uint8_t> frame = {'$', channel, static_cast<uint8_t>(bytes.size() >> 8),
                                static_cast<uint8_t>(bytes.size())};
  frame.insert(frame.end(), bytes.begin(), bytes.end());
  return client->sendBytes(frame);
}

// Gives an address only for an IPv4 connection and otherwise an empty string.
std::string RTSPClient::localAddress() const {
  struct sockaddr_storage local = {};
  socklen_t length = sizeof local;
  if (fInputSocket < 0 ||
      getsockname(fInputSocket, reinterpret_cast<struct sockaddr*>(&local), &length) != 0 ||
      local.ss_family != AF_INET) {
    return std::string();
  }
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(&local)->sin_addr, text, sizeof text);
  return text;
}

// ---------------------------------------------------------------------------------------
// Reading

void RTSPClient::incomingHandler(void* clientData, int /*mask*/) {
  static_cast<RTSPClient*>(clientData)->readIncoming();
}

void RTSPClient::readIncoming() {
  // The allowance for answering server requests starts anew with each callback.
  fRequestsAnswered = 0;
  for (int i = 0; i < kMaxReadsPerCallback && fInputSocket >= 0 && !fConnectionBroken; ++i) {
    // Moves the unread rest to the front only when at least half is consumed, so no more bytes are
    // moved than were used up: 60 of 100 KiB consumed moves 40. It is done here, between parses,
    // because parsed units point into this buffer.
    if (fInputOffset > 0 && fInputOffset * 2 >= fInput.size()) {
      fInput.erase(fInput.begin(), fInput.begin() + static_cast<long>(fInputOffset));
      fInputOffset = 0;
    }
    size_t pending = fInput.size() - fInputOffset;
    // No allowed reply is this large, so waiting for more bytes could not complete it.
    if (pending >= kMaxBufferedBytes) {
      markBroken("Too much unparsed data from the server");
      return;
    }
    size_t oldSize = fInput.size();
    size_t chunk = std::min(kReadChunkBytes, kMaxBufferedBytes - pending);
    fInput.resize(oldSize + chunk);
    ssize_t n = recv(fInputSocket, fInput.data() + oldSize, chunk, MSG_DONTWAIT);
    if (n <= 0) {
      fInput.resize(oldSize);
      // Zero means an orderly close by the server. The three excepted errors only mean that there
      // is nothing to read now.
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        markBroken("The server closed the connection");
      }
      break;
    }
    fInput.resize(oldSize + static_cast<size_t>(n));
    // Parsed after each read, so consumed bytes can be dropped before the next one and the buffer
    // stays small.
    processInput();
    // A short read means the socket is drained, so another recv() would be wasted.
    if (static_cast<size_t>(n) < chunk) break;
  }
}

void RTSPClient::markBroken(char const* why) {
  // The first reason is kept; later failures are mostly its consequences.
  if (!fConnectionBroken) envir().setResultMsg(why);
  fConnectionBroken = true;
  // A closed connection stays readable, and the event loop would call the handler over and over.
  // The socket itself stays open until reset().
  if (fInputSocket >= 0) envir().taskScheduler().disableBackgroundHandling(fInputSocket);
  // NOTE: the input is left as it is (bounded by kMaxBufferedBytes) until the connection is
  // reset: this may run while processInput() still reads from it.
}

void RTSPClient::processInput() {
  while (!fConnectionBroken && fInputOffset < fInput.size()) {
    // A view into fInput, and interleaved payloads are views into it as well, so nothing called
    // from this loop may resize or clear the buffer.
    std::span<const uint8_t> input(fInput.data() + fInputOffset, fInput.size() - fInputOffset);
    rtsp::StreamUnit unit;
    rtsp::ParseStatus status = rtsp::ParseStreamUnit(input, unit, !fAwaitingTunnelReply);
    // The incomplete unit stays where it is and is parsed again from its start once more bytes
    // have come.
    if (status == rtsp::ParseStatus::kNeedsMoreInput) return;
    if (status == rtsp::ParseStatus::kCorrupted) {
      // After malformed data there is no telling where the next unit starts, so the connection
      // cannot go on.
      markBroken("Malformed data from the server");
      return;
    }
    if (unit.kind == rtsp::StreamUnit::Kind::kInterleaved) {
      dispatchInterleaved(unit.channel, unit.payload);
    } else if (unit.kind == rtsp::StreamUnit::Kind::kRequest) {
      // RFC 2326, 6: the server may ask too; this client implements none of its requests.
      if (fRequestsAnswered < kMaxRequestsAnsweredPerCallback) {
        ++fRequestsAnswered;
        std::string const* cseq = unit.reply.header("CSeq");
        std::string answer = "RTSP/1.0 501 Not Implemented\r\nCSeq: " +
                             (cseq != nullptr ? *cseq : std::string("0")) + "\r\n" +
                             fUserAgentHeader + "\r\n";
        printMessage("Answering a server request: ", answer);
        if (!sendBytes(std::span<const uint8_t>(reinterpret_cast<uint8_t const*>(answer.data()),
                                                answer.size()))) {
          return;
        }
      } else if (!fToldOfUnansweredRequests) {
        fToldOfUnansweredRequests = true;
        envir() << "The server sends more requests at once than are answered; the rest are "
                   "left unanswered\n";
      }
    } else if (fAwaitingTunnelReply) {
      printMessage("Received tunnel reply: ", unit.reply.headerBlock);
      // Cleared at once, so bytes that follow in the same buffer are already treated as RTSP in
      // the next round.
      fAwaitingTunnelReply = false;
      fTunnelReplyStatus = unit.reply.statusCode;
      fResponse = std::move(unit.reply);
    } else {
      printMessage("Received reply: ", unit.reply.protocol + " " +
                                           std::to_string(unit.reply.statusCode) + "\r\n" +
                                           unit.reply.headerBlock);
      std::string const* cseq = unit.reply.header("CSeq");
      // A reply without CSeq is taken for the one awaited; one for an older request (whose
      // wait ended) is dropped.
      if (fAwaitedCSeq != 0 && (cseq == nullptr || *cseq == std::to_string(fAwaitedCSeq))) {
        fResponse = std::move(unit.reply);
        fHaveResponse = true;
        // Keeps a second reply with the same number from overwriting the one just stored.
        fAwaitedCSeq = 0;
      }
    }
    // Moved on only now, after the unit's payload has been used.
    fInputOffset += unit.consumed;
  }
}

void RTSPClient::dispatchInterleaved(unsigned char channel, std::span<const uint8_t> payload) {
  // Channels nobody set up, or whose source is not read, are consumed and dropped here, so
  // the connection never stalls.
  for (MediaSubsession* subsession : fInterleavedSubsessions) {
    // The first subsession with the channel takes the packet. The payload is valid only during the
    // call, so a receiver that keeps it must copy it, as storePacket() does.
    if (subsession->rtpChannelId == channel && subsession->rtpSource() != nullptr) {
      subsession->rtpSource()->handleIncomingPacket(payload);
      return;
    }
    if (subsession->rtcpChannelId == channel && subsession->rtcpInstance() != nullptr) {
      subsession->rtcpInstance()->handleIncomingPacket(payload);
      return;
    }
  }
}

bool RTSPClient::abortRequested() const {
  // Without a watch variable nothing can be aborted. The variable is atomic, so another thread may
  // set it while this one waits.
  return fAbortWatch != nullptr && fAbortWatch->load(std::memory_order_acquire) != 0;
}

// The condition is tested before abort and time, so a reply that came in the last step still
// counts. An abort sets its own message; after a timeout the caller has to set one.
bool RTSPClient::waitUntil(int64_t deadlineUs, bool (*done)(RTSPClient*)) {
  while (!done(this)) {
    if (abortRequested()) {
      envir().setResultMsg("Request aborted");
      return false;
    }
    int64_t left = deadlineUs - NowMicroseconds();
    if (left <= 0) return false;
    envir().taskScheduler().singleStep(std::min<int64_t>(left, 100000));
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Requests

bool RTSPClient::performRequest(char const* method, std::string const& url,
                                std::string const& extraHeaders, std::string const& sessionId,
                                int timeoutMs, Response& response,
                                Authenticator const* authenticator) {
  response = Response{};
  fLastStatusCode = 0;
  // Handlers run while a request waits, and one of them may call back into the client. A second
  // request would overwrite the awaited number and the stored reply of the first.
  if (fRequestInProgress) {
    envir().setResultMsg("Another request is in progress");
    return false;
  }
  int64_t deadline = NowMicroseconds() + int64_t{timeoutMs} * 1000;
  // Connecting uses up part of the same deadline as the reply.
  if (!openConnection(url.empty() ? fBaseURL : url, timeoutMs)) return false;
  unsigned cseq = nextCSeq();
  std::string request =
      std::string(method) + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n";
  if (!sessionId.empty()) request += "Session: " + sessionId + "\r\n";
  request += createAuthenticatorString(authenticator, method, url.c_str());
  request += fUserAgentHeader;
  request += extraHeaders;
  request += "\r\n";

  fRequestInProgress = true;
  fAwaitedCSeq = cseq;
  fHaveResponse = false;
  printMessage("Sending request: ", request);
  bool ok = sendBytes(
      std::span<const uint8_t>(reinterpret_cast<uint8_t const*>(request.data()), request.size()));
  if (!ok) {
    // The server may hold half a request, so the connection is given up and the next request opens
    // a new one.
    fConnectionBroken = true;
  } else {
    ok = waitUntil(deadline, [](RTSPClient* client) {
      return client->fHaveResponse || client->fConnectionBroken;
    });
    if (!ok && !abortRequested()) {
      envir().setResultMsg("Timed out waiting for the ", method, " reply");
    }
    // The wait also ends when the connection breaks, so only a stored reply counts as success. A
    // reply that came just before the break is still used.
    ok = ok && fHaveResponse;
  }
  fRequestInProgress = false;
  fAwaitedCSeq = 0;
  if (!ok) return false;
  fHaveResponse = false;
  // Says only that a reply came, whatever its status; requestWithAuthentication() judges the
  // status code.
  response.ok = true;
  response.reply = std::move(fResponse);
  fLastStatusCode = response.reply.statusCode;
  return true;
}

// Sends the request, repeats it at most once after a 401, and accepts only a status from 200 to
// 299.
bool RTSPClient::requestWithAuthentication(char const* method, std::string const& url,
                                           std::string const& extraHeaders,
                                           std::string const& sessionId, int timeoutMs,
                                           Response& response) {
  int64_t deadline = NowMicroseconds() + int64_t{timeoutMs} * 1000;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Both attempts share the time: of 10000 ms, a first attempt that took 4000 leaves 6000 for
    // the second.
    int left = static_cast<int>(std::max<int64_t>((deadline - NowMicroseconds()) / 1000, 1));
    if (!performRequest(method, url, extraHeaders, sessionId, left, response,
                        &fCurrentAuthenticator)) {
      return false;
    }
    if (response.reply.statusCode != 401 || attempt == 1) break;
    // One retry, and only when the installed operations accepted the challenge.
    RTSPLayerOperations const* operations = envir().layerOperations();
    // Without credentials a retry could only be refused again.
    if (operations == nullptr || !fCurrentAuthenticator.username() ||
        !fCurrentAuthenticator.password()) {
      break;
    }
    std::string_view cursor = response.reply.headerBlock;
    // The old challenge goes first, so that the realm tested below can only come from this reply.
    fCurrentAuthenticator.resetChallenge();
    operations->checkForAuthenticationFailure(*this, 401, cursor, &fCurrentAuthenticator);
    if (!fCurrentAuthenticator.realm().has_value()) break;
  }
  // Redirects are not followed, so a 302 fails here too. The code stays in fLastStatusCode, and
  // the reply stays in `response`.
  if (response.reply.statusCode < 200 || response.reply.statusCode > 299) {
    std::string status = std::to_string(response.reply.statusCode) + " " + response.reply.reason;
    envir().setResultMsg(method, " failed: ", status.c_str());
    return false;
  }
  return true;
}

// Returns the reply's body as an array the caller frees with delete[], or nullptr with the reason
// in the environment's result message.
char* RTSPClient::describeURL(char const* url, Authenticator* authenticator,
                              bool /*allowKasennaProtocol*/, int timeoutSeconds) {
  if (url == nullptr) {
    envir().setResultMsg("No URL");
    return nullptr;
  }
  ParsedURL parsed;
  if (!ParseRtspURL(url, parsed)) {
    envir().setResultMsg("Bad RTSP URL \"", url, "\"");
    return nullptr;
  }
  if (authenticator != nullptr) {
    // A given authenticator wins. Credentials from the URL are used only when no user name is set
    // yet, so those of an earlier call take precedence.
    fCurrentAuthenticator = *authenticator;
  } else if (!parsed.username.empty() && !fCurrentAuthenticator.username().has_value()) {
    fCurrentAuthenticator.setUsernameAndPassword(parsed.username.c_str(), parsed.password.c_str());
  }
  // Credentials in the URL are used as credentials, never sent or printed as part of it.
  std::string requestURL = WithoutUserInfo(url);
  // The fallback base, replaced below if the reply names another one.
  fBaseURL = requestURL;
  Response response;
  if (!requestWithAuthentication("DESCRIBE", requestURL, "Accept: application/sdp\r\n", "",
                                 effectiveTimeout(timeoutSeconds), response)) {
    return nullptr;
  }
  // RFC 2326, C.1.1: the base for relative control URLs.
  if (std::string const* base = response.reply.header("Content-Base")) {
    fBaseURL = *base;
  } else if (std::string const* location = response.reply.header("Content-Location")) {
    fBaseURL = *location;
  }
  return CopyToNewArray(response.reply.body);
}

char* RTSPClient::describeWithPassword(char const* url, char const* username, char const* password,
                                       bool allowKasennaProtocol, int timeoutSeconds) {
  fCurrentAuthenticator.setUsernameAndPassword(username, password);
  // Drops the challenge of an earlier server or user, which does not belong to the new
  // credentials.
  fCurrentAuthenticator.resetChallenge();
  return describeURL(url, nullptr, allowKasennaProtocol, timeoutSeconds);
}

// Returns the list of the Public header as a new array for the caller to free. A reply without
// that header gives an empty string, so nullptr means failure.
char* RTSPClient::sendOptionsCmd(char const* url, char* username, char* password,
                                 Authenticator* authenticator, int timeoutSeconds) {
  if (url == nullptr) {
    envir().setResultMsg("No URL");
    return nullptr;
  }
  if (authenticator != nullptr) {
    fCurrentAuthenticator = *authenticator;
  } else if (username != nullptr && password != nullptr) {
    fCurrentAuthenticator.setUsernameAndPassword(username, password);
    fCurrentAuthenticator.resetChallenge();
  }
  std::string requestURL = WithoutUserInfo(url);
  // Only when there is none: the base learned from DESCRIBE must survive a later OPTIONS, as the
  // control URLs are relative to it.
  if (fBaseURL.empty()) fBaseURL = requestURL;
  Response response;
  if (!requestWithAuthentication("OPTIONS", requestURL, "", lastSessionId(),
                                 effectiveTimeout(timeoutSeconds), response)) {
    return nullptr;
  }
  std::string const* methods = response.reply.header("Public");
  return CopyToNewArray(methods != nullptr ? *methods : std::string());
}

// Sends an empty request, within the current session if there is one; true means that the server
// answered with a 2xx status.
bool RTSPClient::sendGetParameterCmd(char const* url, int timeoutSeconds) {
  if (url == nullptr) {
    envir().setResultMsg("No URL");
    return false;
  }
  Response response;
  return requestWithAuthentication("GET_PARAMETER", WithoutUserInfo(url), "", lastSessionId(),
                                   effectiveTimeout(timeoutSeconds), response);
}

std::string RTSPClient::lastSessionId() const { return fLastSessionId; }

std::string RTSPClient::sessionURL(MediaSession const& session) const {
  std::string control = session.controlPath();
  if (IsAbsoluteURL(control)) return control;
  if (control.empty() || control == "*") return fBaseURL;
  if (!fBaseURL.empty() && fBaseURL.back() != '/' && control.front() != '/') {
    return fBaseURL + "/" + control;
  }
  return fBaseURL + control;
}

void RTSPClient::constructSubsessionURL(MediaSubsession const& subsession, std::string& prefix,
                                        std::string& separator, std::string& suffix) const {
  suffix = subsession.controlPath();
  if (IsAbsoluteURL(suffix)) {
    prefix.clear();
    separator.clear();
    return;
  }
  prefix = sessionURL(subsession.parentSession());
  bool prefixEndsInSlash = !prefix.empty() && prefix.back() == '/';
  bool suffixStartsWithSlash = !suffix.empty() && suffix.front() == '/';
  separator = (prefixEndsInSlash || suffixStartsWithSlash || suffix.empty()) ? "" : "/";
}

// Asks for the transport, then follows the one the reply names: interleaved on this connection,
// multicast or unicast UDP.
bool RTSPClient::setupMediaSubsession(MediaSubsession& subsession, bool /*streamOutgoing*/,
                                      bool streamUsingTCP, bool forceMulticastOnUnspecified) {
  std::string prefix, separator, suffix;
  constructSubsessionURL(subsession, prefix, separator, suffix);
  std::string url = prefix + separator + suffix;
  if (url.empty()) {
    envir().setResultMsg("No URL for SETUP (DESCRIBE first)");
    return false;
  }
  std::string endpoint = subsession.connectionEndpointName();
  bool unspecified = endpoint.empty() || endpoint == "0.0.0.0";
  bool multicast = subsession.isMulticast() || (forceMulticastOnUnspecified && unspecified);
  std::string transport;
  // Only proposed here. The counter advances by 2 after an accepted reply, so a refused SETUP
  // leaves the pair free: with 4 the request says 4-5, and the next subsession gets 6-7.
  unsigned rtpChannel = fNextTCPChannel;
  if (streamUsingTCP) {
    transport = "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(rtpChannel) + "-" +
                std::to_string(rtpChannel + 1) + "\r\n";
  } else {
    // RTCP takes the port after RTP: 6970 is sent as "6970-6971".
    unsigned port = subsession.clientPortNum();
    transport = std::string("Transport: RTP/AVP;") + (multicast ? "multicast" : "unicast") +
                ";client_port=" + std::to_string(port) + "-" + std::to_string(port + 1) + "\r\n";
  }
  Response response;
  // Sends the id from an earlier SETUP, so that further subsessions join the same session; it is
  // empty the first time.
  if (!requestWithAuthentication("SETUP", url, transport, fLastSessionId, effectiveTimeout(-1),
                                 response)) {
    return false;
  }
  std::string const* sessionHeader = response.reply.header("Session");
  if (sessionHeader == nullptr) {
    envir().setResultMsg("Missing Session header in the SETUP reply");
    return false;
  }
  std::string sessionId = rtsp::ParseSessionHeader(*sessionHeader);
  // Stored before the transport is checked, because the server already holds a session even if a
  // later step fails.
  subsession.setSessionId(sessionId);
  fLastSessionId = sessionId;
  fSessionTimeoutSeconds = rtsp::ParseSessionTimeout(*sessionHeader);

  rtsp::TransportHeader reply;
  std::string const* transportHeader = response.reply.header("Transport");
  if (transportHeader == nullptr || !rtsp::ParseTransportHeader(*transportHeader, reply)) {
    envir().setResultMsg("Missing or bad Transport header in the SETUP reply");
    return false;
  }

  RTCPInstance* rtcp = subsession.rtcpInstance();
  // The server may choose TCP although UDP was asked for, and its reply decides.
  if (streamUsingTCP || reply.tcp) {
    fNextTCPChannel += 2;
    // The channels the server names win; the proposed ones serve when it names none.
    subsession.rtpChannelId =
        static_cast<unsigned char>(reply.haveInterleaved ? reply.interleavedRTP : rtpChannel);
    subsession.rtcpChannelId =
        static_cast<unsigned char>(reply.haveInterleaved ? reply.interleavedRTCP : rtpChannel + 1);
    subsession.streamedOverTCP = true;
    // A repeated SETUP must not enter the subsession twice, as the list holds one pointer for
    // each.
    if (std::find(fInterleavedSubsessions.begin(), fInterleavedSubsessions.end(), &subsession) ==
        fInterleavedSubsessions.end()) {
      fInterleavedSubsessions.push_back(&subsession);
    }
    subsession.interleavingClient = this;
    // Ends reading from the UDP socket; packets now come from dispatchInterleaved().
    if (subsession.rtpSource() != nullptr) subsession.rtpSource()->setSocketNum(-1);
    if (rtcp != nullptr) {
      rtcp->setSocketNum(-1);
      // The RTCP instance keeps a plain pointer to this client, which the destructor takes back.
      rtcp->setInterleavedSender(sendInterleavedRTCP, this, subsession.rtcpChannelId);
    }
    return true;
  }

  if (reply.multicast) {
    // When the reply names no group, the address from the session description is used.
    std::string group = !reply.destination.empty() ? reply.destination : endpoint;
    uint16_t rtpPort = reply.multicastPortRTP != 0
                           ? reply.multicastPortRTP
                           : static_cast<uint16_t>(subsession.clientPortNum());
    // The server's RTCP port is used only together with its RTP port; otherwise it is the one
    // after the local RTP port.
    uint16_t rtcpPort =
        reply.multicastPortRTP != 0 ? reply.multicastPortRTCP : static_cast<uint16_t>(rtpPort + 1);
    // Join on the interface that carries the RTSP connection.
    if (!subsession.joinMulticastGroup(group.c_str(), rtpPort, rtcpPort, localAddress().c_str())) {
      return false;
    }
    subsession.serverPortNum = rtpPort;
    // Reports go to the whole group. The address is written as IPv4.
    if (rtcp != nullptr) {
      struct sockaddr_storage destination = {};
      auto* in = reinterpret_cast<struct sockaddr_in*>(&destination);
      in->sin_family = AF_INET;
      in->sin_port = htons(rtcpPort);
      inet_pton(AF_INET, group.c_str(), &in->sin_addr);
      rtcp->setDestination(destination, sizeof(struct sockaddr_in));
    }
    return true;
  }

  subsession.serverPortNum = reply.serverPortRTP;
  if (rtcp != nullptr && reply.serverPortRTCP != 0) {
    // Reports go to the server's RTCP port at the address the connection reaches.
    struct sockaddr_storage peer = {};
    socklen_t length = sizeof peer;
    // Keeps the address and replaces only the port, which sits in a different structure for each
    // address family.
    if (getpeername(fInputSocket, reinterpret_cast<struct sockaddr*>(&peer), &length) == 0) {
      if (peer.ss_family == AF_INET) {
        reinterpret_cast<struct sockaddr_in*>(&peer)->sin_port = htons(reply.serverPortRTCP);
      } else if (peer.ss_family == AF_INET6) {
        reinterpret_cast<struct sockaddr_in6*>(&peer)->sin6_port = htons(reply.serverPortRTCP);
      }
      rtcp->setDestination(peer, length);
    }
  }
  return true;
}

namespace {

// The subsessions set up by one client share a session, so the first id found serves for a request
// on the whole session.
std::string FirstSessionId(MediaSession const& session) {
  for (unsigned i = 0; i < session.numSubsessions(); ++i) {
    if (session.subsession(i)->hasSessionId()) return session.subsession(i)->sessionId();
  }
  return std::string();
}

}  // namespace

bool RTSPClient::playMediaSession(MediaSession& session, double start, double end, float scale) {
  std::string sessionId = FirstSessionId(session);
  if (sessionId.empty()) {
    envir().setResultMsg("No RTSP session is currently in progress\n");
    return false;
  }
  char range[96];
  // An end of zero or less leaves the range open: start 12.5 and end 0 give "npt=12.500-". A
  // negative start becomes 0.
  if (end > 0) {
    std::snprintf(range, sizeof range, "Range: npt=%.3f-%.3f\r\n", std::max(start, 0.0), end);
  } else {
    std::snprintf(range, sizeof range, "Range: npt=%.3f-\r\n", std::max(start, 0.0));
  }
  std::string headers = range;
  // Normal speed needs no header. Each header here ends in its own line break, because
  // performRequest() appends the text as it is.
  if (scale != 1.0f) {
    char scaleHeader[48];
    std::snprintf(scaleHeader, sizeof scaleHeader, "Scale: %f\r\n", static_cast<double>(scale));
    headers += scaleHeader;
  }
  Response response;
  return requestWithAuthentication("PLAY", sessionURL(session), headers, sessionId,
                                   effectiveTimeout(-1), response);
}

// Keeps the session ids, so playMediaSession() can go on with the same session afterwards.
bool RTSPClient::pauseMediaSession(MediaSession& session) {
  std::string sessionId = FirstSessionId(session);
  if (sessionId.empty()) {
    envir().setResultMsg("No RTSP session is currently in progress\n");
    return false;
  }
  Response response;
  return requestWithAuthentication("PAUSE", sessionURL(session), "", sessionId,
                                   effectiveTimeout(-1), response);
}

// The work is done by the installed operations, and without them the call fails.
bool RTSPClient::teardownMediaSubsession(MediaSubsession& subsession) {
  RTSPLayerOperations const* operations = envir().layerOperations();
  if (operations == nullptr) {
    envir().setResultMsg("No RTSP layer operations installed");
    return false;
  }
  return operations->teardownMediaSubsession(*this, subsession);
}

bool RTSPClient::teardownMediaSession(MediaSession& session) {
  std::string sessionId = FirstSessionId(session);
  if (sessionId.empty()) {
    envir().setResultMsg("No RTSP session is currently in progress\n");
    return false;
  }
  Response response;
  bool ok = requestWithAuthentication("TEARDOWN", sessionURL(session), "", sessionId,
                                      effectiveTimeout(-1), response);
  // Cleared whether or not the server agreed, so the session counts as ended and a later PLAY or
  // PAUSE is refused until a new SETUP.
  for (unsigned i = 0; i < session.numSubsessions(); ++i) session.subsession(i)->clearSessionId();
  return ok;
}
