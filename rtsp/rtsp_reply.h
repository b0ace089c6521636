#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rtsp {

// Limits on what a server may send: the status line and headers of one reply, and a body.
constexpr size_t kMaxReplyHeaderBytes = 32 * 1024;
constexpr size_t kMaxContentLength = 1024 * 1024;

enum class ParseStatus { kOk, kNeedsMoreInput, kCorrupted };

// An RTSP (or, through the HTTP tunnel, HTTP) reply, RFC 2326, 7.
struct Reply {
  std::string protocol;  // "RTSP/1.0", "HTTP/1.1" ...
  unsigned statusCode = 0;
  std::string reason;
  std::string headerBlock;  // the header lines after the status line, as received
  std::vector<std::pair<std::string, std::string>> headers;  // names as received
  std::string body;

  // First header of that name (case-insensitive), or nullptr.
  std::string const* header(std::string_view name) const;
};

// One unit of what an RTSP connection carries. A request from the server (RFC 2326, 6)
// comes as kRequest: its method in reply.protocol, status code 0, headers and body as for a
// reply.
struct StreamUnit {
  enum class Kind { kReply, kInterleaved, kRequest } kind = Kind::kReply;
  Reply reply;
  unsigned char channel = 0;         // interleaved
  std::span<const uint8_t> payload;  // interleaved, points into the input
  size_t consumed = 0;               // bytes of input this unit took
};

// Takes the next unit from the start of `input`: a "$" frame (RFC 2326, 10.12) or a reply
// with its body. `expectBody` false reads no body even when Content-Length says so (the
// HTTP tunnel's GET reply). kNeedsMoreInput when incomplete; kCorrupted when the bytes are
// neither, the header exceeds kMaxReplyHeaderBytes or Content-Length exceeds
// kMaxContentLength or is not a number.
ParseStatus ParseStreamUnit(std::span<const uint8_t> input, StreamUnit& unit,
                            bool expectBody = true);

// The parts of a Transport header reply, RFC 2326, 12.39.
struct TransportHeader {
  bool multicast = false;
  bool tcp = false;
  std::string destination;
  std::string source;
  uint16_t serverPortRTP = 0, serverPortRTCP = 0;
  uint16_t clientPortRTP = 0, clientPortRTCP = 0;
  uint16_t multicastPortRTP = 0, multicastPortRTCP = 0;
  unsigned char interleavedRTP = 0, interleavedRTCP = 0;
  bool haveInterleaved = false;
  unsigned ttl = 0;
};
bool ParseTransportHeader(std::string_view value, TransportHeader& out);

// The session identifier of a Session header (parameters such as ";timeout=" dropped).
std::string ParseSessionHeader(std::string_view value);

// The timeout of a Session header, RFC 2326, 12.37: the seconds of its ";timeout=" parameter
// when that is a whole number from 1 to kMaxSessionTimeoutSeconds; 0 when there is none or
// it is not such a number (the caller then takes the standard's 60 seconds).
constexpr unsigned kMaxSessionTimeoutSeconds = 86400;
unsigned ParseSessionTimeout(std::string_view value);

}  // namespace rtsp
