#pragma once

#include <cstdint>
#include <span>

namespace rtsp {

// A parsed RTP fixed header, RFC 3550, 5.1, with CSRCs, extension and padding removed.
struct RtpHeader {
  uint8_t payloadType = 0;
  bool marker = false;
  uint16_t sequenceNumber = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  std::span<const uint8_t> payload;
};

// False for anything not version 2 or cut short (including a padding count larger than
// the payload).
bool ParseRtpPacket(std::span<const uint8_t> packet, RtpHeader& out);

// Visits the packets of a compound RTCP packet, RFC 3550, 6.1. The visitor gets the packet
// type, the count field and the packet's body after its 4-byte header. Returns false when a
// length runs past the end or the version is wrong (the rest is not visited).
template <typename Visitor>
bool ForEachRtcpPacket(std::span<const uint8_t> compound, Visitor&& visit) {
  while (compound.size() >= 4) {
    if ((compound[0] >> 6) != 2) return false;
    size_t length = (size_t{compound[2]} << 8 | compound[3]) * 4 + 4;
    if (length > compound.size()) return false;
    visit(compound[1], compound[0] & 0x1f, compound.subspan(4, length - 4));
    compound = compound.subspan(length);
  }
  return compound.empty();
}

}  // namespace rtsp
