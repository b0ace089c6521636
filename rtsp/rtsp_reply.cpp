/*
 * Splits the byte stream of an RTSP connection into units and decodes the Transport and Session
 * header values. ParseStreamUnit() tells a "$" frame from text by its first byte, then reads the
 * start line, the headers and the body in that order, since a header gives the body's length. It
 * keeps nothing between calls: after kNeedsMoreInput the caller must pass the same bytes again
 * with more behind them, and after kOk move on by `consumed`. The header value parsers hold no
 * state either.
 */
#include "rtsp/rtsp_reply.h"

#include <cctype>
#include <charconv>
#include <cstring>

namespace rtsp {
namespace {

// Longest method name of a request from the server.
constexpr size_t kMaxMethodLength = 32;

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts are needed because std::tolower() is undefined for a negative char, and the peer
    // may send bytes above 127.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Lines are cut at '\n', so the '\r' of a CRLF ending is still at the back and is dropped here.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Strict: all of `s` must be the number, so "12x", "" and a value too large for T fail. `out` may
// have been written even then ("12x" leaves 12), so it counts only after true.
template <typename T>
bool ParseNumber(std::string_view s, T& out) {
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
  return error == std::errc() && end == s.data() + s.size() && !s.empty();
}

// The end of the header block: the index just past the empty line, or npos.
size_t FindHeaderEnd(std::string_view text) {
  // Accepts bare LF line ends as well as CRLF. In "A\r\n\r\n" the '\n' at index 2 is followed by
  // "\r\n", which gives 5, where the body starts.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    if (i + 1 < text.size() && text[i + 1] == '\n') return i + 2;
    if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

}  // namespace

// The pointer leads into `headers`, so it holds only as long as that vector is not changed or
// destroyed.
std::string const* Reply::header(std::string_view name) const {
  for (auto const& [key, value] : headers) {
    if (EqualsIgnoreCase(key, name)) return &value;
  }
  return nullptr;
}

ParseStatus ParseStreamUnit(std::span<const uint8_t> input, StreamUnit& unit, bool expectBody) {
  unit = StreamUnit{};
  if (input.empty()) return ParseStatus::kNeedsMoreInput;
  if (input[0] == '$') {
    // RFC 2326, 10.12: "$", channel, 16-bit length, data.
    if (input.size() < 4) return ParseStatus::kNeedsMoreInput;
    // High byte first: 0x05 0x14 gives 5 * 256 + 20 = 1300, so the whole frame takes 1304 bytes.
    size_t length = size_t{input[2]} << 8 | input[3];
    if (input.size() < 4 + length) return ParseStatus::kNeedsMoreInput;
    unit.kind = StreamUnit::Kind::kInterleaved;
    unit.channel = input[1];
    unit.payload = input.subspan(4, length);
    unit.consumed = 4 + length;
    return ParseStatus::kOk;
  }
  // A reply must start with its protocol name; check what has arrived so far.
  constexpr std::string_view kPrefixes[] = {"RTSP/", "HTTP/"};
  bool prefixOk = false;
  for (std::string_view prefix : kPrefixes) {
    // Compares no more bytes than have arrived. "RT" may still become "RTSP/", while "RE" can't
    // and is tried as a request. A lone "R" counts as a reply for now; the next call decides
    // afresh.
    size_t n = std::min(prefix.size(), input.size());
    if (std::memcmp(input.data(), prefix.data(), n) == 0) prefixOk = true;
  }
  // Otherwise it may be a request from the server, RFC 2326, 6.1: "METHOD URI RTSP/1.0".
  bool request = false;
  if (!prefixOk) {
    size_t n = 0;
    while (n < input.size() && n <= kMaxMethodLength &&
           ((input[n] >= 'A' && input[n] <= 'Z') || input[n] == '_' || input[n] == '-')) {
      ++n;
    }
    // The loop above can count to 33, which tells a method that is too long from one of exactly 32
    // characters.
    if (n == 0 || n > kMaxMethodLength) return ParseStatus::kCorrupted;
    // When the input ends inside the method there is no verdict yet; the search for the header end
    // then fails and asks for more.
    if (n < input.size() && input[n] != ' ') return ParseStatus::kCorrupted;
    request = true;
  }

  std::string_view text(reinterpret_cast<char const*>(input.data()),
                        std::min(input.size(), kMaxReplyHeaderBytes));
  size_t headerEnd = FindHeaderEnd(text);
  if (headerEnd == std::string_view::npos) {
    // The search covered at most kMaxReplyHeaderBytes, so a peer that never ends its headers is
    // given up at that size instead of being buffered further.
    return input.size() >= kMaxReplyHeaderBytes ? ParseStatus::kCorrupted
                                                : ParseStatus::kNeedsMoreInput;
  }
  std::string_view head = text.substr(0, headerEnd);

  size_t lineEnd = head.find('\n');
  std::string_view firstLine = Trim(head.substr(0, lineEnd));
  if (request) {
    // The request line must end in the protocol; the method is kept in `protocol`.
    constexpr std::string_view kVersion = " RTSP/1.0";
    // The length is tested first because the subtraction in the next condition would otherwise
    // wrap.
    if (firstLine.size() <= kVersion.size() ||
        firstLine.substr(firstLine.size() - kVersion.size()) != kVersion) {
      return ParseStatus::kCorrupted;
    }
    unit.reply.protocol = std::string(firstLine.substr(0, firstLine.find(' ')));
  } else {
    // Status line, RFC 2326, 7.1.
    size_t space1 = firstLine.find(' ');
    if (space1 == std::string_view::npos) return ParseStatus::kCorrupted;
    unit.reply.protocol = std::string(firstLine.substr(0, space1));
    // For "RTSP/1.0 200 OK" the rest is "200 OK" and space2 is 3. Without a reason phrase space2
    // is npos, the code is the whole rest and the reason stays empty.
    std::string_view rest = firstLine.substr(space1 + 1);
    size_t space2 = rest.find(' ');
    std::string_view code = rest.substr(0, space2);
    if (code.size() != 3 || !ParseNumber(code, unit.reply.statusCode)) {
      return ParseStatus::kCorrupted;
    }
    if (space2 != std::string_view::npos) {
      unit.reply.reason = std::string(rest.substr(space2 + 1));
    }
  }

  std::string_view headerLines = head.substr(lineEnd + 1);
  unit.reply.headerBlock = std::string(headerLines);
  while (!headerLines.empty()) {
    size_t end = headerLines.find('\n');
    std::string_view line = headerLines.substr(0, end);
    headerLines = end == std::string_view::npos ? std::string_view() : headerLines.substr(end + 1);
    line = Trim(line);
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // not a header; ignored
    unit.reply.headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                                    std::string(Trim(line.substr(colon + 1))));
  }

  size_t contentLength = 0;
  if (expectBody) {
    if (std::string const* value = unit.reply.header("Content-Length")) {
      // NOTE: capped, because the peer chooses this length.
      if (!ParseNumber(std::string_view(*value), contentLength) ||
          contentLength > kMaxContentLength) {
        return ParseStatus::kCorrupted;
      }
    }
  }
  // headerEnd never exceeds input.size(), so this can't wrap. On this return the unit already
  // holds headers but `consumed` is still 0: its contents count only after kOk.
  if (input.size() - headerEnd < contentLength) return ParseStatus::kNeedsMoreInput;
  unit.reply.body.assign(reinterpret_cast<char const*>(input.data()) + headerEnd, contentLength);
  unit.consumed = headerEnd + contentLength;
  unit.kind = request ? StreamUnit::Kind::kRequest : StreamUnit::Kind::kReply;
  return ParseStatus::kOk;
}

namespace {

// "5000-5001" gives both ports; "5000" alone implies 5001 as the second. 65535 has no successor in
// 16 bits, so it is used twice.
bool ParsePortPair(std::string_view value, uint16_t& first, uint16_t& second) {
  size_t dash = value.find('-');
  if (!ParseNumber(value.substr(0, dash), first)) return false;
  if (dash == std::string_view::npos) {
    second = first == 65535 ? first : static_cast<uint16_t>(first + 1);
    return true;
  }
  return ParseNumber(value.substr(dash + 1), second);
}

}  // namespace

bool ParseTransportHeader(std::string_view value, TransportHeader& out) {
  out = TransportHeader{};
  // Only the first of several offered transports is used, RFC 2326, 12.39.
  value = value.substr(0, value.find(','));
  bool any = false;
  while (!value.empty()) {
    size_t semi = value.find(';');
    std::string_view part = Trim(value.substr(0, semi));
    value = semi == std::string_view::npos ? std::string_view() : value.substr(semi + 1);
    size_t eq = part.find('=');
    std::string_view name = part.substr(0, eq);
    std::string_view arg = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
    // The first part is the transport itself, such as "RTP/AVP/TCP", and not a parameter.
    if (!any) {
      any = true;
      out.tcp = name.find("/TCP") != std::string_view::npos;
      continue;
    }
    if (EqualsIgnoreCase(name, "multicast")) {
      out.multicast = true;
    } else if (EqualsIgnoreCase(name, "unicast")) {
      out.multicast = false;
    } else if (EqualsIgnoreCase(name, "destination")) {
      out.destination = std::string(arg);
    } else if (EqualsIgnoreCase(name, "source")) {
      out.source = std::string(arg);
    } else if (EqualsIgnoreCase(name, "server_port")) {
      if (!ParsePortPair(arg, out.serverPortRTP, out.serverPortRTCP)) return false;
    } else if (EqualsIgnoreCase(name, "client_port")) {
      if (!ParsePortPair(arg, out.clientPortRTP, out.clientPortRTCP)) return false;
    } else if (EqualsIgnoreCase(name, "port")) {
      if (!ParsePortPair(arg, out.multicastPortRTP, out.multicastPortRTCP)) return false;
    } else if (EqualsIgnoreCase(name, "interleaved")) {
      uint16_t a = 0, b = 0;
      // A "$" frame has one byte for the channel, hence the limit of 255. A lone "255" is refused
      // too, as its implied partner is 256.
      if (!ParsePortPair(arg, a, b) || a > 255 || b > 255) return false;
      out.interleavedRTP = static_cast<unsigned char>(a);
      out.interleavedRTCP = static_cast<unsigned char>(b);
      out.haveInterleaved = true;
    } else if (EqualsIgnoreCase(name, "ttl")) {
      if (!ParseNumber(arg, out.ttl)) return false;
    }
  }
  // False here means that nothing stood before the first comma. Unknown parameters are ignored,
  // but a malformed number has already returned false, with `out` partly filled.
  return any;
}

// "1234;timeout=60" gives "1234"; without a semicolon the whole value is the identifier.
std::string ParseSessionHeader(std::string_view value) {
  value = Trim(value.substr(0, value.find(';')));
  return std::string(value);
}

unsigned ParseSessionTimeout(std::string_view value) {
  size_t semicolon = value.find(';');
  // Starting at the first semicolon skips the identifier. `semicolon` moves on before either
  // `continue`, so the loop ends.
  while (semicolon != std::string_view::npos) {
    value.remove_prefix(semicolon + 1);
    semicolon = value.find(';');
    std::string_view parameter = Trim(value.substr(0, semicolon));
    const size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view name = Trim(parameter.substr(0, equals));
    // Setting bit 0x20 turns an ASCII capital into its small letter, so "Timeout" matches as well.
    if (name.size() != 7 || (name[0] | 0x20) != 't' || (name[1] | 0x20) != 'i' ||
        (name[2] | 0x20) != 'm' || (name[3] | 0x20) != 'e' || (name[4] | 0x20) != 'o' ||
        (name[5] | 0x20) != 'u' || (name[6] | 0x20) != 't') {
      continue;
    }
    std::string_view digits = Trim(parameter.substr(equals + 1));
    // Six digits reach at most 999999, so the sum below can't overflow. The first timeout
    // parameter decides: a bad one gives 0 even if another follows.
    if (digits.empty() || digits.size() > 6) return 0;
    unsigned seconds = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return 0;
      seconds = seconds * 10 + static_cast<unsigned>(c - '0');
    }
    return seconds >= 1 && seconds <= kMaxSessionTimeoutSeconds ? seconds : 0;
  }
  return 0;
}

}  // namespace rtsp
