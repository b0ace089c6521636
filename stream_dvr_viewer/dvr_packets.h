#pragma once
// The stream DVR's fixed-size packets: little-endian fields framed by the start marker
// "kwel2" and the end marker "dulp2", each followed by a zero byte; bytes without a stated
// value are zero. Builders and parsers work on byte spans and read nothing past them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr size_t kCommandPacketBytes = 56;
inline constexpr size_t kStatusPollBytes = 36;
inline constexpr size_t kStreamPacketBytes = 1434;
inline constexpr size_t kStreamPayloadOffset = 28;
inline constexpr size_t kStreamEndMarkerOffset = 1428;
// Named limits of what a DVR may announce.
inline constexpr size_t kMaxPayloadBytes = 1400;
inline constexpr int32_t kMaxFrameBytes = 320000;  // one ring slot

// Command packet (control to DVR, port 40005): type 1, the camera number's low 16 bits and
// the pan, tilt, zoom or focus code.
std::array<uint8_t, kCommandPacketBytes> BuildCommandPacket(int32_t camera, uint16_t ptz_code);

// Status poll request (control to DVR, port 40018): "0110" at offset 6.
std::array<uint8_t, kStatusPollBytes> BuildStatusPollRequest();

// A status poll reply is accepted when its bytes 10 to 13 are "0701", whatever the rest;
// false for a reply shorter than 14 bytes.
bool IsStatusReplyAccepted(std::span<const uint8_t> reply);

struct StreamPacketFields {
  int32_t frame_id = 0;
  int32_t total_length = 0;     // 0: the packet is ignored
  uint16_t fragment_index = 0;  // 0 for the first packet of a frame
  uint16_t payload_length = 0;  // at most kMaxPayloadBytes from a DVR that keeps the rules
  uint16_t resume_word = 0;     // 0 in a first packet ends the receiver's drop mode
};

StreamPacketFields ParseStreamPacket(std::span<const uint8_t, kStreamPacketBytes> packet);

enum class MarkerTest {
  kValid,
  kOlderFormat,  // no valid markers, but the older start marker "kwels"
  kWrong,
};

// The marker test of a received stream packet: "kwel2" searched from offset 0 up to the first
// zero byte, "dulp2" from offset 1428 up to the first zero byte at or after it. Both searches
// stop at the end of the packet, which gives the answers of a packet followed by a zero byte.
// When they fail, "kwels" is searched like "kwel2".
MarkerTest TestStreamMarkers(std::span<const uint8_t, kStreamPacketBytes> packet);
