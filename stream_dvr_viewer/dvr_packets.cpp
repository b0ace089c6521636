/*
 * Builds the packets sent to the DVR and reads those it sends back, at fixed byte offsets. Fields
 * are put together byte by byte, so neither the host's byte order nor the alignment of a buffer
 * matters. Parsing checks no value: the marker test and the length limits are separate steps for
 * the caller.
 */
#include "stream_dvr_viewer/dvr_packets.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr uint8_t kStartMarker[6] = {'k', 'w', 'e', 'l', '2', 0};
constexpr uint8_t kEndMarker[6] = {'d', 'u', 'l', 'p', '2', 0};

void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t GetU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

// The bytes are widened to unsigned before shifting, since a top byte of 0x80 or more would not
// fit a signed int. FF FF FF FF gives -1, so a length read here can be negative.
int32_t GetI32(const uint8_t* at) {
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
                              (static_cast<uint32_t>(at[2]) << 16) |
                              (static_cast<uint32_t>(at[3]) << 24));
}

// Whether `needle` occurs in the text that starts at `from` and ends at the first zero byte
// or the end of `bytes`.
bool TextContains(std::span<const uint8_t> bytes, size_t from, std::string_view needle) {
  if (from >= bytes.size()) return false;
  auto begin = bytes.begin() + static_cast<ptrdiff_t>(from);
  auto end = std::find(begin, bytes.end(), uint8_t{0});
  // Finds the needle anywhere before the zero, not just at `from`; a result equal to `end` means
  // not found.
  return std::search(begin, end, needle.begin(), needle.end(),
                     [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }) != end;
}

}  // namespace

std::array<uint8_t, kCommandPacketBytes> BuildCommandPacket(int32_t camera, uint16_t ptz_code) {
  std::array<uint8_t, kCommandPacketBytes> packet{};
  std::memcpy(packet.data(), kStartMarker, sizeof(kStartMarker));
  PutU16(&packet[6], 1);
  // Keeps the low 16 bits: camera 999 (0x03E7) goes out as E7 03.
  PutU16(&packet[8], static_cast<uint16_t>(camera));
  PutU16(&packet[10], ptz_code);
  // The marker fills the last six bytes, 50 to 55 of 56.
  std::memcpy(&packet[50], kEndMarker, sizeof(kEndMarker));
  return packet;
}

std::array<uint8_t, kStatusPollBytes> BuildStatusPollRequest() {
  std::array<uint8_t, kStatusPollBytes> packet{};
  std::memcpy(packet.data(), kStartMarker, sizeof(kStartMarker));
  std::memcpy(&packet[6], "0110", 4);
  std::memcpy(&packet[30], kEndMarker, sizeof(kEndMarker));
  return packet;
}

bool IsStatusReplyAccepted(std::span<const uint8_t> reply) {
  // The size test must come first, as the comparison reads up to byte 13.
  return reply.size() >= 14 && std::memcmp(&reply[10], "0701", 4) == 0;
}

StreamPacketFields ParseStreamPacket(std::span<const uint8_t, kStreamPacketBytes> packet) {
  StreamPacketFields fields;
  fields.frame_id = GetI32(&packet[6]);
  fields.total_length = GetI32(&packet[10]);
  fields.fragment_index = GetU16(&packet[14]);
  fields.payload_length = GetU16(&packet[16]);
  fields.resume_word = GetU16(&packet[26]);
  return fields;
}

MarkerTest TestStreamMarkers(std::span<const uint8_t, kStreamPacketBytes> packet) {
  if (TextContains(packet, 0, "kwel2") && TextContains(packet, kStreamEndMarkerOffset, "dulp2")) {
    return MarkerTest::kValid;
  }
  // Also reached when "kwel2" is present but the end marker is not; that packet gives kWrong.
  return TextContains(packet, 0, "kwels") ? MarkerTest::kOlderFormat : MarkerTest::kWrong;
}
