#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtsp/medium.h"
#include "rtsp/sdp.h"

class FramedSource;
class RTPSource;
class RTCPInstance;
class MediaSink;
class MediaSubsession;

// A session built from an SDP description: one MediaSubsession per m= section.
class MediaSession : public Medium {
 public:
  // Returns nullptr (result message set) when the description cannot be parsed or has no
  // media section.
  static MediaSession* createNew(UsageEnvironment& env, char const* sdpDescription);
  ~MediaSession() override;

  char const* controlPath() const { return fDescription.controlPath.c_str(); }
  char const* sessionName() const { return fDescription.sessionName.c_str(); }
  char const* connectionEndpointName() const { return fDescription.connectionAddress.c_str(); }
  char const* absStartTime() const { return fDescription.absStartTime.c_str(); }
  char const* absEndTime() const { return fDescription.absEndTime.c_str(); }
  double playStartTime() const { return fDescription.playStartTime; }
  double playEndTime() const { return fDescription.playEndTime; }
  float scale() const { return fScale; }
  void setScale(float scale) { fScale = scale; }
  unsigned numSubsessions() const { return static_cast<unsigned>(fSubsessions.size()); }
  MediaSubsession* subsession(unsigned index) const {
    return index < fSubsessions.size() ? fSubsessions[index] : nullptr;
  }

 private:
  explicit MediaSession(UsageEnvironment& env) : Medium(env) {}
  rtsp::SdpDescription fDescription;
  std::vector<MediaSubsession*> fSubsessions;  // owned
  float fScale = 1.0f;
};

class MediaSubsessionIterator {
 public:
  explicit MediaSubsessionIterator(MediaSession const& session) : fSession(session) {}
  MediaSubsession* next() { return fSession.subsession(fNext++); }
  void reset() { fNext = 0; }

 private:
  MediaSession const& fSession;
  unsigned fNext = 0;
};

// One medium of a session: its SDP values, its sockets, sources and RTSP session state.
class MediaSubsession {
 public:
  ~MediaSubsession();
  MediaSubsession(MediaSubsession const&) = delete;
  MediaSubsession& operator=(MediaSubsession const&) = delete;

  // Creates the RTP and RTCP sockets (an even/odd local port pair, or the group's ports for a
  // multicast address), asks the installed layer operations for the read source and creates
  // the RTCP instance of an RTP source. On failure (result message set) nothing is kept and
  // the subsession can be initiated again. `useSpecialRTPoffset` is a payload offset for
  // unknown formats; negative means none.
  bool initiate(int useSpecialRTPoffset = -1);
  // Closes sources, RTCP and sockets.
  void deInitiate();

  MediaSession& parentSession() const { return fParent; }
  UsageEnvironment& envir() const;
  char const* mediumName() const { return fMedia.mediumName.c_str(); }
  char const* codecName() const { return fMedia.codecName.c_str(); }
  char const* protocolName() const { return fMedia.protocolName.c_str(); }
  char const* controlPath() const { return fMedia.controlPath.c_str(); }
  unsigned char rtpPayloadFormat() const {
    return static_cast<unsigned char>(fMedia.payloadFormat);
  }
  unsigned rtpTimestampFrequency() const { return fMedia.timestampFrequency; }
  unsigned numChannels() const { return fMedia.numChannels; }
  unsigned short videoWidth() const { return static_cast<unsigned short>(fMedia.videoWidth); }
  unsigned short videoHeight() const { return static_cast<unsigned short>(fMedia.videoHeight); }
  unsigned videoFPS() const { return fMedia.videoFPS; }
  double playStartTime() const { return fMedia.playStartTime; }
  double playEndTime() const { return fMedia.playEndTime; }
  // fmtp parameter by name (case-insensitive); "" when absent.
  char const* fmtp_attribute(char const* name) const;
  char const* fmtp_spropparametersets() const { return fmtp_attribute("sprop-parameter-sets"); }
  char const* fmtp_config() const { return fmtp_attribute("config"); }
  char const* fmtp_profile_level_id() const { return fmtp_attribute("profile-level-id"); }
  char const* connectionEndpointName() const { return fMedia.connectionAddress.c_str(); }
  bool isMulticast() const;

  uint16_t clientPortNum() const { return fClientPortNum; }
  void setClientPortNum(uint16_t port) { fClientPortNum = port; }
  uint16_t serverPortNum = 0;
  unsigned char rtpChannelId = 0;
  unsigned char rtcpChannelId = 0;
  bool streamedOverTCP = false;
  // The client that passes this medium's interleaved packets in (set by SETUP over TCP).
  class RTSPClient* interleavingClient = nullptr;

  // The RTSP session this medium belongs to, "" when none.
  char const* sessionId() const { return fSessionId.c_str(); }
  bool hasSessionId() const { return !fSessionId.empty(); }
  void setSessionId(std::string id) { fSessionId = std::move(id); }
  void clearSessionId() { fSessionId.clear(); }

  RTPSource* rtpSource() const { return fRTPSource; }
  FramedSource* readSource() const { return fReadSource; }
  RTCPInstance* rtcpInstance() const { return fRTCPInstance; }
  int rtpSocketNum() const { return fRTPSocket; }
  int rtcpSocketNum() const { return fRTCPSocket; }
  // For the layer operations' read-source choice: the source the subsession now owns.
  // `rtpSource` is the RTP source inside it (usually the same object) or null.
  void setReadSource(FramedSource* readSource, RTPSource* rtpSource);

  // Re-opens the sockets bound to a multicast group's ports and joins the group on the
  // interface with local address `interfaceAddress` (IPv4 text; "" means any). Used when a
  // SETUP reply names a group.
  bool joinMulticastGroup(char const* group, uint16_t rtpPort, uint16_t rtcpPort,
                          char const* interfaceAddress);

  // The medium's sink; set and closed by the application.
  MediaSink* sink = nullptr;
  void* miscPtr = nullptr;

 private:
  friend class MediaSession;
  MediaSubsession(MediaSession& parent, rtsp::SdpMedia media)
      : fParent(parent), fMedia(std::move(media)) {}
  bool createSockets();
  void closeSockets();

  MediaSession& fParent;
  rtsp::SdpMedia fMedia;
  uint16_t fClientPortNum = 0;
  std::string fSessionId;
  int fRTPSocket = -1;                    // owned
  int fRTCPSocket = -1;                   // owned
  FramedSource* fReadSource = nullptr;    // owned
  RTPSource* fRTPSource = nullptr;        // inside fReadSource, or owned when separate
  RTCPInstance* fRTCPInstance = nullptr;  // owned
  std::string fMulticastGroup;
  std::string fMulticastInterface;
};
