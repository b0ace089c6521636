#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace rtsp {

// The RTP JPEG main header and what follows it, RFC 2435, 3.1.
struct RtpJpegHeader {
  uint32_t fragmentOffset = 0;
  uint8_t type = 0;
  uint8_t q = 0;
  unsigned width = 0;   // pixels (header value × 8)
  unsigned height = 0;  // pixels
  uint16_t restartInterval = 0;
  bool haveQuantTables = false;
  std::span<const uint8_t> quantTables;  // into the packet
  uint8_t quantPrecision = 0;
  size_t headerSize = 0;  // all payload-format headers together
};

// Parses the headers at the start of a JPEG payload; false when they are cut short or
// malformed.
bool ParseRtpJpegHeader(std::span<const uint8_t> payload, RtpJpegHeader& out);

// Builds the JFIF headers (SOI ... SOS) for a picture, RFC 2435, 3.1 and appendix A-B:
// quantisation tables from the packet (Q >= 128) or scaled from Q; the standard Huffman
// tables; type 0/64 4:2:2, 1/65 4:2:0. Returns an empty vector for unsupported types or a
// zero size.
std::vector<uint8_t> MakeJpegHeaders(RtpJpegHeader const& header, unsigned width, unsigned height);

}  // namespace rtsp
