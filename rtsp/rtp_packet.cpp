/*
 * Splits a received RTP packet into header fields and payload, checking each variable-length part
 * against the packet's end before stepping over it. The payload is a view into the caller's
 * buffer, valid only as long as that buffer.
 */
#include "rtsp/rtp_packet.h"

namespace rtsp {

bool ParseRtpPacket(std::span<const uint8_t> packet, RtpHeader& out) {
  // RFC 3550, 5.1: 12 fixed bytes, then CSRCs, an optional extension and padding.
  if (packet.size() < 12 || (packet[0] >> 6) != 2) return false;
  bool padding = packet[0] & 0x20;
  bool extension = packet[0] & 0x10;
  size_t csrcCount = packet[0] & 0x0f;
  // Fields are filled in before the later length checks, so `out` may be partly written when the
  // result is false.
  out.marker = packet[1] & 0x80;
  out.payloadType = packet[1] & 0x7f;
  out.sequenceNumber = static_cast<uint16_t>(packet[2] << 8 | packet[3]);
  out.timestamp =
      uint32_t{packet[4]} << 24 | uint32_t{packet[5]} << 16 | uint32_t{packet[6]} << 8 | packet[7];
  out.ssrc = uint32_t{packet[8]} << 24 | uint32_t{packet[9]} << 16 | uint32_t{packet[10]} << 8 |
             packet[11];
  size_t offset = 12 + csrcCount * 4;
  if (offset > packet.size()) return false;
  if (extension) {
    // RFC 3550, 5.3.1: 16-bit profile value, 16-bit length in words.
    if (offset + 4 > packet.size()) return false;
    size_t words = size_t{packet[offset + 2]} << 8 | packet[offset + 3];
    // With no CSRCs and a one-word extension, the payload starts at 12 + 4 + 4 = 20.
    offset += 4 + words * 4;
    if (offset > packet.size()) return false;
  }
  size_t end = packet.size();
  if (padding) {
    // The last byte counts itself, so zero is invalid; a count equal to the remaining bytes leaves
    // an empty payload.
    size_t padBytes = packet[end - 1];
    if (padBytes == 0 || padBytes > end - offset) return false;
    end -= padBytes;
  }
  out.payload = packet.subspan(offset, end - offset);
  return true;
}

}  // namespace rtsp
