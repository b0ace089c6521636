#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rtsp {

// Largest session description accepted, and most media descriptions in one.
constexpr size_t kMaxSdpBytes = 64 * 1024;
constexpr size_t kMaxSdpMedia = 32;

// One m= section of a session description, RFC 4566, 5.14, with what rtpmap, fmtp,
// control, framesize/x-dimensions and framerate say about it.
struct SdpMedia {
  std::string mediumName;    // "video", "audio" ...
  std::string protocolName;  // "RTP" or "UDP"
  uint16_t clientPort = 0;   // the port of the m= line
  unsigned payloadFormat = 0;
  std::string codecName;  // upper case
  unsigned timestampFrequency = 0;
  unsigned numChannels = 1;
  std::string controlPath;
  std::string connectionAddress;  // c= of the section, else of the session
  unsigned ttl = 0;
  unsigned videoWidth = 0;
  unsigned videoHeight = 0;
  unsigned videoFPS = 0;
  std::string fmtpLine;  // the parameters after "a=fmtp:<pt> "
  // fmtp parameters, names in lower case, in their order.
  std::vector<std::pair<std::string, std::string>> fmtp;
  double playStartTime = 0;
  double playEndTime = 0;
};

struct SdpDescription {
  std::string sessionName;
  std::string sessionDescription;
  std::string controlPath;
  std::string connectionAddress;
  double playStartTime = 0;
  double playEndTime = 0;
  std::string absStartTime;  // a=range:clock= start
  std::string absEndTime;
  std::vector<SdpMedia> media;
};

// Parses a description. Unknown lines are skipped; nullopt when the text is too large, has
// too many media, or no line of it is a valid "x=" line.
std::optional<SdpDescription> ParseSdp(std::string_view text);

// The codec name and clock rate of a static payload type of RFC 3551, 6; false when the type
// is not one of them.
bool LookupStaticPayloadFormat(unsigned payloadFormat, std::string& codecName, unsigned& frequency,
                               unsigned& numChannels);

}  // namespace rtsp
