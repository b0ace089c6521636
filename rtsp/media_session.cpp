/*
 * Builds a session with one subsession per media section of an SDP text and manages what each
 * subsession holds open. initiate() opens an RTP and an RTCP socket, has the installed layer
 * operations supply the read source through setReadSource(), and adds RTCP if there is an RTP
 * source. joinMulticastGroup() can later swap the sockets under existing sources. deInitiate()
 * closes it all, both after a failed start and from the destructor, so it has to cope with a
 * partly built subsession.
 */
#include "rtsp/media_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "rtsp/framed_source.h"
#include "rtsp/layer_operations.h"
#include "rtsp/media_sink.h"
#include "rtsp/rtcp.h"
#include "rtsp/rtp_source.h"
#include "rtsp/rtsp_client.h"

namespace {

// Attempts at finding an even/odd port pair for RTP and RTCP, RFC 3550, 11.
constexpr int kMaxPortPairAttempts = 16;
// Receive buffer a video RTP socket gets at least.
constexpr unsigned kMinVideoReceiveBufferBytes = 2 * 1024 * 1024;

// The address is in network byte order, the port in host order; port 0 lets the system choose. The
// caller owns the returned descriptor, and -1 means nothing was left open.
int OpenUdpSocket(uint32_t address, uint16_t port, bool reuse) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (reuse) {
    int on = 1;
    // Both options must be set before bind(), which is where an address in use is refused.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  }
  struct sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = address;
  local.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

uint16_t LocalPort(int fd) {
  struct sockaddr_in local = {};
  socklen_t length = sizeof local;
  if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

bool IsMulticastAddress(std::string const& text) {
  struct in_addr address;
  // Text that is not a numeric IPv4 address, such as a host name, counts as not multicast, so
  // createSockets() takes the unicast path.
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  return IN_MULTICAST(ntohl(address.s_addr));
}

// Joins `group` on the interface whose address is `interfaceAddress` (or the system's
// choice when empty), RFC 1112.
bool JoinGroup(int fd, std::string const& group, std::string const& interfaceAddress) {
  struct ip_mreq request = {};
  if (inet_pton(AF_INET, group.c_str(), &request.imr_multiaddr) != 1) return false;
  request.imr_interface.s_addr = htonl(INADDR_ANY);
  if (!interfaceAddress.empty() &&
      inet_pton(AF_INET, interfaceAddress.c_str(), &request.imr_interface) != 1) {
    return false;
  }
  // The membership ends when the descriptor is closed, so there is no matching leave call.
  return setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
}

}  // namespace

MediaSession* MediaSession::createNew(UsageEnvironment& env, char const* sdpDescription) {
  if (sdpDescription == nullptr) {
    env.setResultMsg("No SDP description");
    return nullptr;
  }
  std::optional<rtsp::SdpDescription> parsed = rtsp::ParseSdp(sdpDescription);
  if (!parsed) {
    env.setResultMsg("Failed to parse the SDP description");
    return nullptr;
  }
  if (parsed->media.empty()) {
    env.setResultMsg("The SDP description has no media");
    return nullptr;
  }
  auto* session = new MediaSession(env);
  session->fDescription = std::move(*parsed);
  for (rtsp::SdpMedia& media : session->fDescription.media) {
    session->fSubsessions.push_back(new MediaSubsession(*session, media));
  }
  return session;
}

MediaSession::~MediaSession() {
  // Subsessions reach the environment through this session while closing their sources. That still
  // works here, because the Medium base is destroyed only after this body.
  for (MediaSubsession* subsession : fSubsessions) delete subsession;
}

MediaSubsession::~MediaSubsession() {
  deInitiate();
  // The client must drop its reference before this object goes, or it could pass interleaved
  // packets to a deleted subsession.
  if (interleavingClient != nullptr) interleavingClient->forgetSubsession(this);
}

UsageEnvironment& MediaSubsession::envir() const { return fParent.envir(); }

char const* MediaSubsession::fmtp_attribute(char const* name) const {
  std::string lower(name != nullptr ? name : "");
  // Only the requested name is lowered, so a match needs the stored keys to be lower case already.
  // The cast matters because tolower() is undefined for negative characters.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto const& [key, value] : fMedia.fmtp) {
    if (key == lower) return value.c_str();
  }
  return "";
}

bool MediaSubsession::isMulticast() const { return IsMulticastAddress(fMedia.connectionAddress); }

bool MediaSubsession::createSockets() {
  if (isMulticast()) {
    uint16_t port = fMedia.clientPort;
    return joinMulticastGroup(fMedia.connectionAddress.c_str(), port,
                              static_cast<uint16_t>(port + 1), "");
  }
  for (int attempt = 0; attempt < kMaxPortPairAttempts; ++attempt) {
    // If the system picks port 40001, the socket is closed and another try is made; with 40002,
    // RTCP is tried on 40003. An even port is at most 65534, so adding 1 cannot wrap.
    int rtp = OpenUdpSocket(htonl(INADDR_ANY), 0, false);
    if (rtp < 0) break;
    uint16_t port = LocalPort(rtp);
    if (port % 2 == 0 && port != 0) {
      int rtcp = OpenUdpSocket(htonl(INADDR_ANY), static_cast<uint16_t>(port + 1), false);
      if (rtcp >= 0) {
        fRTPSocket = rtp;
        fRTCPSocket = rtcp;
        fClientPortNum = port;
        return true;
      }
    }
    ::close(rtp);
  }
  envir().setResultErrMsg("Failed to create RTP and RTCP sockets", errno);
  return false;
}

void MediaSubsession::closeSockets() {
  if (fRTPSocket >= 0) ::close(fRTPSocket);
  if (fRTCPSocket >= 0) ::close(fRTCPSocket);
  // Reset so that a second call cannot close a number the system has since given to something
  // else.
  fRTPSocket = fRTCPSocket = -1;
}

bool MediaSubsession::initiate(int useSpecialRTPoffset) {
  if (fReadSource != nullptr) return true;  // already initiated
  RTSPLayerOperations const* operations = envir().layerOperations();
  if (operations == nullptr) {
    envir().setResultMsg("No RTSP layer operations installed");
    return false;
  }
  if (!createSockets()) {
    fClientPortNum = 0;
    return false;
  }
  // A true result without a source counts as failure too. deInitiate() then closes whatever the
  // call did set, along with the sockets.
  if (!operations->createReadSource(*this, useSpecialRTPoffset) || fReadSource == nullptr) {
    deInitiate();
    fClientPortNum = 0;
    return false;
  }
  if (fRTPSource != nullptr) {
    // Room for bursts of a video picture's packets; grown only, never shrunk.
    if (std::strcmp(mediumName(), "video") == 0 &&
        getReceiveBufferSize(envir(), fRTPSocket) < kMinVideoReceiveBufferBytes) {
      setReceiveBufferTo(envir(), fRTPSocket, kMinVideoReceiveBufferBytes);
    }
    char host[256] = "receiver";
    // The last byte is kept out of the call and stays zero, so a name that is cut short is still
    // terminated.
    gethostname(host, sizeof host - 1);
    fRTCPInstance = RTCPInstance::createNew(envir(), fRTCPSocket, fRTPSource, host);
  }
  return true;
}

void MediaSubsession::setReadSource(FramedSource* readSource, RTPSource* rtpSource) {
  fReadSource = readSource;
  fRTPSource = rtpSource;
}

void MediaSubsession::deInitiate() {
  // A sink still playing would ask the source about to go; it stops first.
  if (sink != nullptr && fReadSource != nullptr) sink->stopPlaying();
  Medium::close(fRTCPInstance);
  fRTCPInstance = nullptr;
  // When both pointers name the same object it must be closed only once, so just a separate RTP
  // source gets its own close.
  if (fRTPSource != nullptr && static_cast<FramedSource*>(fRTPSource) != fReadSource) {
    Medium::close(fRTPSource);
  }
  Medium::close(fReadSource);
  fReadSource = nullptr;
  fRTPSource = nullptr;
  closeSockets();
}

bool MediaSubsession::joinMulticastGroup(char const* group, uint16_t rtpPort, uint16_t rtcpPort,
                                         char const* interfaceAddress) {
  std::string groupText(group != nullptr ? group : "");
  struct in_addr groupAddress;
  if (inet_pton(AF_INET, groupText.c_str(), &groupAddress) != 1 ||
      !IN_MULTICAST(ntohl(groupAddress.s_addr)) || rtpPort == 0) {
    envir().setResultMsg("Bad multicast group or port");
    return false;
  }
  // Bound to the group's address, so traffic of other groups on the same ports stays out;
  // reusable, so other receivers on this host (and the server itself) can bind them too.
  int rtp = OpenUdpSocket(groupAddress.s_addr, rtpPort, true);
  int rtcp = OpenUdpSocket(groupAddress.s_addr, rtcpPort, true);
  std::string interfaceText(interfaceAddress != nullptr ? interfaceAddress : "");
  if (rtp < 0 || rtcp < 0 || !JoinGroup(rtp, groupText, interfaceText) ||
      !JoinGroup(rtcp, groupText, interfaceText)) {
    // So far only the new descriptors were touched, so after a failure the old sockets, port and
    // group remain in place.
    envir().setResultErrMsg("Failed to join the multicast group", errno);
    if (rtp >= 0) ::close(rtp);
    if (rtcp >= 0) ::close(rtcp);
    return false;
  }
  // The RTP source and RTCP are switched before the old descriptors are closed; otherwise they
  // would be left holding closed numbers, which the system may hand out again.
  if (fRTPSource != nullptr) fRTPSource->setSocketNum(rtp);
  if (fRTCPInstance != nullptr) fRTCPInstance->setSocketNum(rtcp);
  closeSockets();
  fRTPSocket = rtp;
  fRTCPSocket = rtcp;
  fClientPortNum = rtpPort;
  fMulticastGroup = groupText;
  fMulticastInterface = interfaceText;
  return true;
}
