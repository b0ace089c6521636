#include "camera_viewer/rtsp_changes/lumivo_operations.h"

#include <sys/random.h>

#include <cctype>
#include <cstring>
#include <random>

#include "camera_viewer/rtsp_changes/digest.h"
#include "rtsp/auth_challenge.h"
#include "rtsp/authenticator.h"
#include "rtsp/base64.h"
#include "rtsp/media_session.h"
#include "rtsp/payload_sources.h"
#include "rtsp/rtsp_client.h"

namespace {

// Compared exactly, case included.
constexpr char const* kSimpleSourceCodecs[] = {"PCMU",    "GSM",   "PCMA",    "L16",     "MP1S",
                                               "MP2P",    "L8",    "G726-16", "G726-24", "G726-32",
                                               "G726-40", "SPEEX", "T140"};
constexpr char const* kNoSourceCodecs[] = {
    "QCELP", "AMR",  "AMR-WB", "MPA",       "MP4A-LATM", "AC3",  "MPEG4-GENERIC",
    "MPV",   "MP2T", "H261",   "H263-1998", "H263-2000", "X-QT", "X-QUICKTIME"};
constexpr char const* kFailingCodecs[] = {"MPA-ROBUST", "X-MP3-DRAFT-00"};
// How long a TEARDOWN sent through the HTTP tunnel waits for its reply: short, since it
// delays every stop over the tunnel whose camera does not answer.
constexpr int kTunnelTeardownReplyWaitMs = 1000;

template <size_t N>
bool Contains(char const* const (&names)[N], char const* name) {
  for (char const* entry : names) {
    if (std::strcmp(entry, name) == 0) return true;
  }
  return false;
}

// A value sent back inside a quoted-string: backslash and quote escaped, RFC 2616, 2.2.
std::string Quoted(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Control characters in a peer's value would break the header line it is echoed in.
bool IsSafeValue(std::string const& value) {
  for (char c : value) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Whether a qop-options list ("auth,auth-int") offers "auth".
bool OffersAuth(std::string_view options) {
  while (!options.empty()) {
    size_t comma = options.find(',');
    std::string_view item = options.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (EqualsIgnoreCase(item, "auth")) return true;
    options = comma == std::string_view::npos ? std::string_view() : options.substr(comma + 1);
  }
  return false;
}

}  // namespace

std::string MakeClientNonce() {
  uint8_t bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    std::random_device random;
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  }
  HASHHEX hex;
  CvtHex(reinterpret_cast<char*>(bytes), hex);
  return hex;
}

bool LumivoRtspOperations::createReadSource(MediaSubsession& subsession,
                                            int useSpecialRTPoffset) const {
  UsageEnvironment& env = subsession.envir();
  char const* codec = subsession.codecName();
  int socket = subsession.rtpSocketNum();
  unsigned char payloadFormat = subsession.rtpPayloadFormat();
  unsigned frequency = subsession.rtpTimestampFrequency();
  MultiFramedRTPSource* source = nullptr;
  if (std::strcmp(subsession.protocolName(), "UDP") == 0) {
    // Raw UDP rather than RTP: no source.
  } else if (std::strcmp(codec, "MP4V-ES") == 0) {
    source = MPEG4ESVideoRTPSource::createNew(env, socket, payloadFormat, frequency);
  } else if (std::strcmp(codec, "H264") == 0) {
    source = H264VideoRTPSource::createNew(env, socket, payloadFormat, frequency);
  } else if (std::strcmp(codec, "JPEG") == 0) {
    source = JPEGVideoRTPSource::createNew(env, socket, payloadFormat, frequency,
                                           subsession.videoWidth(), subsession.videoHeight());
  } else if (Contains(kSimpleSourceCodecs, codec)) {
    std::string mimeType = std::string(subsession.mediumName()) + "/" + codec;
    source = SimpleRTPSource::createNew(env, socket, payloadFormat, frequency, mimeType.c_str(), 0,
                                        /*doNormalMBitRule=*/false);
  } else if (Contains(kNoSourceCodecs, codec)) {
    // Received by nobody here.
  } else if (Contains(kFailingCodecs, codec)) {
    return false;
  } else if (useSpecialRTPoffset >= 0) {
    source = SimpleRTPSource::createNew(env, socket, payloadFormat, frequency,
                                        "application/octet-stream",
                                        static_cast<unsigned>(useSpecialRTPoffset));
  } else {
    env.setResultMsg("RTP payload format unknown or not supported");
    return false;
  }
  if (source == nullptr) {
    env.setResultMsg("Failed to create read source");
    return false;
  }
  subsession.setReadSource(source, source);
  return true;
}

void LumivoRtspOperations::doGetNextFrame1(MultiFramedRTPSource& source) const {
  while (true) {
    bool packetLossPreceded = false;
    BufferedPacket* packet = source.takeNextCompletedPacket(packetLossPreceded);
    if (packet == nullptr) return;
    bool beginsFrame = false;
    bool completesFrame = false;
    if (!source.examinePacket(*packet, beginsFrame, completesFrame)) continue;
    // NOTE: the word tells whether loss preceded any packet of the frame being delivered, not
    // only its last one, so a frame that kept a gap, or lost its start, never passes as whole.
    if (beginsFrame) {
      source.fPacketLossPreceded = packetLossPreceded ? 1 : 0;
    } else if (packetLossPreceded) {
      source.fPacketLossPreceded = 1;
    }
    if (beginsFrame && packetLossPreceded) source.restartFrame();
    // A continuing packet is used even after loss: the frame keeps its gap.
    source.appendFromPacket(*packet);
    if (completesFrame) {
      source.deliverFrame();
      return;
    }
  }
}

std::string LumivoRtspOperations::createAuthenticatorString(RTSPClient& /*client*/,
                                                            Authenticator const* authenticator,
                                                            char const* cmd,
                                                            char const* /*url*/) const {
  if (authenticator == nullptr || !authenticator->realm() || !authenticator->username() ||
      !authenticator->password()) {
    return std::string();
  }
  std::string const& username = *authenticator->username();
  std::string const& realm = *authenticator->realm();
  std::string const& password = *authenticator->password();
  if (!authenticator->nonce()) {
    // RFC 2617, 2: Basic.
    std::string credentials = username + ":" + password;
    return "Authorization: Basic " +
           rtsp::Base64Encode(std::span<const uint8_t>(
               reinterpret_cast<uint8_t const*>(credentials.data()), credentials.size())) +
           "\r\n";
  }
  std::string const& nonce = *authenticator->nonce();
  // NOTE: the digest URI stays "/" whatever the request's URL, and the nonce count stays
  // 00000001; servers of this system's cameras expect exactly that.
  static constexpr char kDigestUri[] = "/";
  static constexpr char kNonceCount[] = "00000001";
  std::string clientNonce = authenticator->clientNonce();
  if (clientNonce.empty()) clientNonce = MakeClientNonce();
  bool withQop = authenticator->qop().has_value();

  HASHHEX ha1;
  HASHHEX response;
  HASHHEX entity = "";
  DigestCalcHA1("md5", username.c_str(), realm.c_str(), password.c_str(), nonce.c_str(),
                clientNonce.c_str(), ha1);
  DigestCalcResponse(ha1, nonce.c_str(), kNonceCount, clientNonce.c_str(), withQop ? "auth" : "",
                     cmd != nullptr ? cmd : "", kDigestUri, entity, response);

  // Built without a fixed buffer, so no realm or nonce a server sends can cut it short.
  std::string header = "Authorization: Digest username=\"" + Quoted(username) + "\", realm=\"" +
                       Quoted(realm) + "\", nonce=\"" + Quoted(nonce) + "\", uri=\"" + kDigestUri +
                       "\"";
  if (withQop) {
    header += ", cnonce=\"" + clientNonce + "\", nc=" + kNonceCount + ", response=\"" + response +
              "\", qop=\"auth\"";
  } else {
    header += std::string(", response=\"") + response + "\"";
  }
  if (authenticator->opaque()) header += ", opaque=\"" + Quoted(*authenticator->opaque()) + "\"";
  header += "\r\n";
  return header;
}

void LumivoRtspOperations::checkForAuthenticationFailure(RTSPClient& /*client*/,
                                                         unsigned responseCode,
                                                         std::string_view& nextLineStart,
                                                         Authenticator* authenticator) const {
  if (responseCode != 401 || authenticator == nullptr) return;
  std::optional<rtsp::AuthChallenge> digest;
  std::optional<rtsp::AuthChallenge> basic;
  while (!nextLineStart.empty()) {
    // A line ends at CR, LF or CRLF; the cursor moves past the end.
    size_t end = nextLineStart.find_first_of("\r\n");
    std::string_view line = nextLineStart.substr(0, end);
    if (end == std::string_view::npos) {
      nextLineStart = std::string_view();
    } else {
      size_t skip = (nextLineStart[end] == '\r' && end + 1 < nextLineStart.size() &&
                     nextLineStart[end + 1] == '\n')
                        ? 2
                        : 1;
      nextLineStart.remove_prefix(end + skip);
    }
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos ||
        !EqualsIgnoreCase(line.substr(0, colon), "WWW-Authenticate")) {
      continue;
    }
    for (rtsp::AuthChallenge& challenge : rtsp::ParseChallenges(line.substr(colon + 1))) {
      std::string const* realm = challenge.param("realm");
      if (realm == nullptr || !IsSafeValue(*realm)) continue;
      if (challenge.scheme == "digest" && !digest) {
        std::string const* nonce = challenge.param("nonce");
        std::string const* algorithm = challenge.param("algorithm");
        std::string const* qop = challenge.param("qop");
        std::string const* opaque = challenge.param("opaque");
        bool usable = nonce != nullptr && !nonce->empty() && IsSafeValue(*nonce) &&
                      (algorithm == nullptr || EqualsIgnoreCase(*algorithm, "MD5")) &&
                      (qop == nullptr || OffersAuth(*qop)) &&
                      (opaque == nullptr || IsSafeValue(*opaque));
        if (usable) digest = std::move(challenge);
      } else if (challenge.scheme == "basic" && !basic) {
        basic = std::move(challenge);
      }
    }
  }
  // Digest is preferred when the server offers both.
  if (digest) {
    authenticator->setRealm(*digest->param("realm"));
    authenticator->setNonce(*digest->param("nonce"));
    std::string const* opaque = digest->param("opaque");
    authenticator->setOpaque(opaque != nullptr ? std::optional<std::string>(*opaque)
                                               : std::nullopt);
    authenticator->setQop(digest->param("qop") != nullptr ? std::optional<std::string>("auth")
                                                          : std::nullopt);
    authenticator->setClientNonce(MakeClientNonce());
  } else if (basic) {
    authenticator->setRealm(*basic->param("realm"));
    authenticator->setNonce(std::nullopt);
    authenticator->setOpaque(std::nullopt);
    authenticator->setQop(std::nullopt);
  }
}

bool LumivoRtspOperations::teardownMediaSubsession(RTSPClient& client,
                                                   MediaSubsession& subsession) const {
  UsageEnvironment& env = subsession.envir();
  if (!subsession.hasSessionId()) {
    env.setResultMsg("No RTSP session is currently in progress\n");
    return false;
  }
  std::string authenticator = client.createAuthenticatorString(
      &client.currentAuthenticator(), "TEARDOWN", client.baseURL().c_str());
  std::string prefix, separator, suffix;
  client.constructSubsessionURL(subsession, prefix, separator, suffix);
  // The control suffix is left out, so the request names the whole session. An absolute
  // control URL leaves no prefix: then the session's own URL (its control URL, else the base
  // URL) is named instead of an empty one.
  std::string url = prefix + separator;
  if (prefix.empty()) url = client.sessionURL(subsession.parentSession());
  if (url.empty()) {
    env.setResultMsg("No URL for TEARDOWN");
    return false;
  }
  const unsigned cseq = client.nextCSeq();
  std::string request = "TEARDOWN " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) +
                        "\r\nSession: " + subsession.sessionId() + "\r\n" + authenticator +
                        client.userAgentHeader() + "\r\n";
  if (!client.sendRequestText(request)) return false;
  // NOTE: through the HTTP tunnel the TEARDOWN waits on the POST connection while the
  // server may still be answering an earlier request on GET; a server that ends the tunnel
  // when GET closes would never read it, and the session would stay open on the camera until
  // its timeout. So over the tunnel the reply is awaited, briefly, before the client closes.
  if (client.tunnelled()) (void)client.awaitReply(cseq, kTunnelTeardownReplyWaitMs);
  subsession.clearSessionId();
  return true;
}
