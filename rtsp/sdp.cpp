/*
 * Turns SDP text into a session description with a list of media. ParseSdp() walks the lines once:
 * values before the first "m=" line go to the session, later ones to the latest medium, which
 * starts with copies of the session's address and play range and may override them. The payload
 * number on the "m=" line picks codec defaults from the static table, and a matching "rtpmap" line
 * after it replaces them. Parsing fails only for text that is too long, too many media, or no line
 * of the form "x=".
 */
#include "rtsp/sdp.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace rtsp {
namespace {

// Lenient: it reads the leading digits and ignores what follows, which callers rely on for
// "49170/2" (49170) and "127/3" (127). When no number is there or it doesn't fit, `out` keeps its
// value, so defaults survive.
template <typename T>
bool ParseNumber(std::string_view s, T& out) {
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
  return error == std::errc() && end != s.data();
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// "IN IP4 <address>[/<ttl>[/<count>]]", RFC 4566, 5.7.
void ParseConnection(std::string_view value, std::string& address, unsigned& ttl) {
  if (!StartsWith(value, "IN IP4 ") && !StartsWith(value, "IN IP6 ")) return;
  value = Trim(value.substr(7));
  size_t slash = value.find('/');
  address = std::string(value.substr(0, slash));
  if (slash != std::string_view::npos) ParseNumber(value.substr(slash + 1), ttl);
}

// "npt=<start>-[<end>]", RFC 2326, 3.6; "now" counts as 0.
void ParseNptRange(std::string_view value, double& start, double& end) {
  if (!StartsWith(value, "npt=")) return;
  value = value.substr(4);
  size_t dash = value.find('-');
  if (dash == std::string_view::npos) return;
  // Copied into strings because std::strtod() needs a terminating null, which a view into the SDP
  // text doesn't have.
  std::string first(Trim(value.substr(0, dash)));
  std::string second(Trim(value.substr(dash + 1)));
  start = first == "now" ? 0 : std::strtod(first.c_str(), nullptr);
  // An open end, as in "npt=0-", is stored as 0, so 0 means that no end was stated.
  end = second.empty() ? 0 : std::strtod(second.c_str(), nullptr);
}

// Clock times are kept as text, not converted. Without a dash the whole value is the start and
// `end` is left alone.
void ParseClockRange(std::string_view value, std::string& start, std::string& end) {
  if (!StartsWith(value, "clock=")) return;
  value = value.substr(6);
  size_t dash = value.find('-');
  start = std::string(value.substr(0, dash));
  if (dash != std::string_view::npos) end = std::string(value.substr(dash + 1));
}

// Keeps the parameters twice: whole in `fmtpLine`, and split into pairs. Another matching fmtp
// line replaces the first form but adds to the second.
void ParseFmtp(std::string_view params, SdpMedia& media) {
  media.fmtpLine = std::string(params);
  while (!params.empty()) {
    size_t semi = params.find(';');
    std::string_view item = Trim(params.substr(0, semi));
    params = semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
    if (item.empty()) continue;
    size_t eq = item.find('=');
    // Names are lower-cased so that lookups needn't care about case; values stay as sent, since
    // case matters in base64 data. Splitting at the first '=' keeps padding: "config=AB==" gives
    // "AB==".
    std::string name = Lower(Trim(item.substr(0, eq)));
    std::string value = eq == std::string_view::npos ? "" : std::string(Trim(item.substr(eq + 1)));
    media.fmtp.emplace_back(std::move(name), std::move(value));
  }
}

// Attribute lines that belong to one media description.
void ParseMediaAttribute(std::string_view attribute, SdpMedia& media) {
  // Checks that the attribute is for this medium's payload format and strips the number: with
  // format 96, "96 H264/90000" leaves "H264/90000". On false `rest` is unchanged and the attribute
  // is ignored, which also drops lines for further formats that the "m=" line offered.
  auto payloadFormatMatches = [&](std::string_view& rest) {
    unsigned pt = 0;
    size_t space = rest.find(' ');
    if (!ParseNumber(rest.substr(0, space), pt) || pt != media.payloadFormat ||
        space == std::string_view::npos) {
      return false;
    }
    rest = Trim(rest.substr(space + 1));
    return true;
  };
  std::string_view rest;
  if (StartsWith(attribute, "rtpmap:")) {
    rest = attribute.substr(7);
    if (!payloadFormatMatches(rest)) return;
    // "<encoding name>/<clock rate>[/<channels>]", RFC 4566, 6.
    size_t slash = rest.find('/');
    // "L16/44100/2" gives the name, 44100 Hz and 2 channels. When the rate or channel count is
    // absent, the value set from the static table or the default remains.
    media.codecName = Upper(rest.substr(0, slash));
    if (slash != std::string_view::npos) {
      std::string_view clock = rest.substr(slash + 1);
      size_t slash2 = clock.find('/');
      ParseNumber(clock.substr(0, slash2), media.timestampFrequency);
      if (slash2 != std::string_view::npos)
        ParseNumber(clock.substr(slash2 + 1), media.numChannels);
    }
  } else if (StartsWith(attribute, "fmtp:")) {
    rest = attribute.substr(5);
    if (payloadFormatMatches(rest)) ParseFmtp(rest, media);
  } else if (StartsWith(attribute, "control:")) {
    media.controlPath = std::string(Trim(attribute.substr(8)));
  } else if (StartsWith(attribute, "framesize:")) {
    // "a=framesize:<pt> <width>-<height>"
    rest = attribute.substr(10);
    if (!payloadFormatMatches(rest)) return;
    size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return;
    ParseNumber(rest.substr(0, dash), media.videoWidth);
    ParseNumber(rest.substr(dash + 1), media.videoHeight);
  } else if (StartsWith(attribute, "x-dimensions:")) {
    rest = Trim(attribute.substr(13));
    size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return;
    ParseNumber(rest.substr(0, comma), media.videoWidth);
    ParseNumber(Trim(rest.substr(comma + 1)), media.videoHeight);
  } else if (StartsWith(attribute, "cliprect:")) {
    // "a=cliprect:<top>,<left>,<bottom>,<right>"
    rest = attribute.substr(9);
    // Fields that are missing or unreadable stay 0, as the loop runs four times even when `rest`
    // is used up.
    unsigned values[4] = {};
    for (unsigned& value : values) {
      size_t comma = rest.find(',');
      ParseNumber(Trim(rest.substr(0, comma)), value);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    // Only fills in a size that is still 0, so framesize and x-dimensions win in either order.
    // "0,0,576,720" gives width 720 - 0 and height 576 - 0; the comparison keeps the unsigned
    // subtraction from wrapping.
    if (media.videoWidth == 0 && values[3] > values[1]) media.videoWidth = values[3] - values[1];
    if (media.videoHeight == 0 && values[2] > values[0]) {
      media.videoHeight = values[2] - values[0];
    }
  } else if (StartsWith(attribute, "framerate:") || StartsWith(attribute, "x-framerate:")) {
    rest = Trim(attribute.substr(attribute.find(':') + 1));
    double fps = 0;
    std::string text(rest);
    fps = std::strtod(text.c_str(), nullptr);
    // Rounds to the nearest whole rate: 29.97 + 0.5 is cut to 30. The bounds also drop infinity
    // and NaN, for which the cast would be undefined.
    if (fps > 0 && fps < 1000) media.videoFPS = static_cast<unsigned>(fps + 0.5);
  } else if (StartsWith(attribute, "range:")) {
    ParseNptRange(Trim(attribute.substr(6)), media.playStartTime, media.playEndTime);
  }
}

}  // namespace

// On a miss the three outputs are left untouched, so the caller's defaults stay.
bool LookupStaticPayloadFormat(unsigned payloadFormat, std::string& codecName, unsigned& frequency,
                               unsigned& numChannels) {
  // RFC 3551, tables 4 and 5.
  struct Entry {
    unsigned pt;
    char const* name;
    // This is the RTP clock rate, which can differ from the sampling rate: G722 samples at 16000
    // Hz but its timestamps run at 8000.
    unsigned frequency;
    unsigned channels;
  };
  static constexpr Entry kTable[] = {
      {0, "PCMU", 8000, 1},   {3, "GSM", 8000, 1},    {4, "G723", 8000, 1},
      {5, "DVI4", 8000, 1},   {6, "DVI4", 16000, 1},  {7, "LPC", 8000, 1},
      {8, "PCMA", 8000, 1},   {9, "G722", 8000, 1},   {10, "L16", 44100, 2},
      {11, "L16", 44100, 1},  {12, "QCELP", 8000, 1}, {13, "CN", 8000, 1},
      {14, "MPA", 90000, 1},  {15, "G728", 8000, 1},  {16, "DVI4", 11025, 1},
      {17, "DVI4", 22050, 1}, {18, "G729", 8000, 1},  {25, "CELB", 90000, 1},
      {26, "JPEG", 90000, 1}, {28, "NV", 90000, 1},   {31, "H261", 90000, 1},
      {32, "MPV", 90000, 1},  {33, "MP2T", 90000, 1}, {34, "H263", 90000, 1},
  };
  for (Entry const& entry : kTable) {
    if (entry.pt == payloadFormat) {
      codecName = entry.name;
      frequency = entry.frequency;
      numChannels = entry.channels;
      return true;
    }
  }
  return false;
}

std::optional<SdpDescription> ParseSdp(std::string_view text) {
  if (text.size() > kMaxSdpBytes) return std::nullopt;
  SdpDescription description;
  bool anyLine = false;
  SdpMedia* media = nullptr;
  while (!text.empty()) {
    // Cutting at either character handles CR, LF and CRLF. With CRLF the '\n' leaves an empty line
    // behind, which the length test below skips.
    size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.size() < 2 || line[1] != '=') continue;
    anyLine = true;
    char type = line[0];
    std::string_view value = line.substr(2);
    if (type == 'm') {
      // "m=<media> <port>[/<count>] <proto> <fmt> ...", RFC 4566, 5.14.
      if (description.media.size() >= kMaxSdpMedia) return std::nullopt;
      SdpMedia next;
      next.connectionAddress = description.connectionAddress;
      next.playStartTime = description.playStartTime;
      next.playEndTime = description.playEndTime;
      std::string_view fields[4];
      // Takes four space-separated fields; trimming each time makes runs of spaces count as one.
      // "video 49170/2 RTP/AVP 96 97" gives format 96, and 97 is not looked at. Fields that are
      // missing come out empty.
      for (auto& field : fields) {
        value = Trim(value);
        size_t space = value.find(' ');
        field = value.substr(0, space);
        value = space == std::string_view::npos ? std::string_view() : value.substr(space);
      }
      next.mediumName = std::string(fields[0]);
      ParseNumber(fields[1], next.clientPort);
      next.protocolName = (fields[2] == "udp" || fields[2] == "UDP") ? "UDP" : "RTP";
      if (!ParseNumber(fields[3], next.payloadFormat) || next.payloadFormat > 127) {
        next.payloadFormat = 0;
        // Without a usable payload number the protocol field must contain "RTP" to count as RTP,
        // so "RAW/RAW/UDP" becomes "UDP" here, while the test above matches nothing but a plain
        // "udp" or "UDP".
        next.protocolName = fields[2].find("RTP") == std::string_view::npos ? "UDP" : "RTP";
      }
      LookupStaticPayloadFormat(next.payloadFormat, next.codecName, next.timestampFrequency,
                                next.numChannels);
      // Formats from 96 up are dynamic and have no fixed codec: the name stays empty until a
      // matching rtpmap line gives one.
      if (next.payloadFormat >= 96) next.codecName.clear();
      description.media.push_back(std::move(next));
      // Must be taken anew after each push_back(), which may move the elements and leave the old
      // pointer dangling.
      media = &description.media.back();
      continue;
    }
    if (media == nullptr) {
      if (type == 's') description.sessionName = std::string(value);
      if (type == 'i') description.sessionDescription = std::string(value);
      if (type == 'c') {
        unsigned ttl = 0;
        ParseConnection(value, description.connectionAddress, ttl);
      }
      if (type == 'a') {
        if (StartsWith(value, "control:")) {
          description.controlPath = std::string(Trim(value.substr(8)));
        } else if (StartsWith(value, "range:")) {
          std::string_view range = Trim(value.substr(6));
          // Both parsers are tried on the same text; each returns at once unless its own prefix is
          // there, so at most one of them stores anything.
          ParseNptRange(range, description.playStartTime, description.playEndTime);
          ParseClockRange(range, description.absStartTime, description.absEndTime);
        }
      }
      continue;
    }
    if (type == 'c') ParseConnection(value, media->connectionAddress, media->ttl);
    if (type == 'a') ParseMediaAttribute(Trim(value), *media);
  }
  // Text without a single "x=" line is not SDP. A description without media is still returned, so
  // the caller has to expect an empty list.
  if (!anyLine) return std::nullopt;
  return description;
}

}  // namespace rtsp
