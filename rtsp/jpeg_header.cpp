/*
 * Turns the RTP payload headers of a JPEG packet into the marker segments a decoder expects before
 * the compressed data. ParseRtpJpegHeader() reads the fields and measures the headers;
 * MakeJpegHeaders() writes the segments from that result, with quantization tables from the packet
 * or scaled by MakeTables(). The parsed header only views the packet's tables, so the packet must
 * stay alive and unchanged until MakeJpegHeaders() has returned.
 */
#include "rtsp/jpeg_header.h"

#include <algorithm>
#include <array>

namespace rtsp {
namespace {

// ISO/IEC 10918-1, Annex K.1, tables K.1 and K.2 (natural order).
constexpr uint8_t kLumaQuantizer[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t kChromaQuantizer[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Zig-zag position to natural position, ISO/IEC 10918-1, figure A.6.
constexpr uint8_t kNaturalOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Annex K.3: the typical Huffman tables, code counts per length then symbols.
constexpr uint8_t kLumaDcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kChromaDcCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr uint8_t kDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kLumaAcCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr uint8_t kLumaAcSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr uint8_t kChromaAcCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t kChromaAcSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Used at compile time below: the counts must add up to the number of symbols, or a decoder would
// read too many or too few symbol bytes.
constexpr unsigned Sum(uint8_t const (&counts)[16]) {
  unsigned total = 0;
  for (uint8_t count : counts) total += count;
  return total;
}
static_assert(Sum(kLumaDcCounts) == 12 && Sum(kChromaDcCounts) == 12);
static_assert(Sum(kLumaAcCounts) == sizeof kLumaAcSymbols);
static_assert(Sum(kChromaAcCounts) == sizeof kChromaAcSymbols);

// Largest picture side: the frame header's 16-bit fields.
constexpr unsigned kMaxJpegSide = 65535;

// High byte first, as JPEG segments require: 640 is 0x0280 and becomes 0x02, 0x80.
void Put16(std::vector<uint8_t>& out, unsigned value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void PutHuffmanTable(std::vector<uint8_t>& out, uint8_t classAndId, uint8_t const (&counts)[16],
                     std::span<const uint8_t> symbols) {
  out.insert(out.end(), {0xff, 0xc4});
  // The length counts its own two bytes, the class and id byte, the 16 counts and the symbols, but
  // not the marker: 31 for 12 symbols, 181 for 162.
  Put16(out, 3 + 16 + static_cast<unsigned>(symbols.size()));
  out.push_back(classAndId);
  out.insert(out.end(), std::begin(counts), std::end(counts));
  out.insert(out.end(), symbols.begin(), symbols.end());
}

// RFC 2435, 4.2: tables scaled from the Q factor, in zig-zag order.
void MakeTables(unsigned q, uint8_t* luma, uint8_t* chroma) {
  // The clamp keeps q 0 from dividing by zero, and q 100 and above from bringing the scale to zero
  // or wrapping below it; 99 gives the smallest scale, 2.
  unsigned factor = std::clamp(q, 1u, 99u);
  unsigned scale = q < 50 ? 5000 / factor : 200 - factor * 2;
  for (int i = 0; i < 64; ++i) {
    // Adding 50 rounds to the nearest. With q 75 the scale is 50 and the first luma entry, 16,
    // becomes 850 / 100 = 8; with q 10 the scale is 500 and an entry of 99 becomes 495, which is
    // then cut to 255.
    unsigned lq = (kLumaQuantizer[kNaturalOrder[i]] * scale + 50) / 100;
    unsigned cq = (kChromaQuantizer[kNaturalOrder[i]] * scale + 50) / 100;
    luma[i] = static_cast<uint8_t>(std::clamp(lq, 1u, 255u));
    chroma[i] = static_cast<uint8_t>(std::clamp(cq, 1u, 255u));
  }
}

}  // namespace

bool ParseRtpJpegHeader(std::span<const uint8_t> payload, RtpJpegHeader& out) {
  // Reset first, so that fields of an absent header read as zero and nothing stays from an earlier
  // packet. After a false return, out may be partly filled.
  out = RtpJpegHeader{};
  // RFC 2435, 3.1: type-specific, fragment offset (24 bits), type, Q, width/8, height/8.
  if (payload.size() < 8) return false;
  out.fragmentOffset = uint32_t{payload[1]} << 16 | uint32_t{payload[2]} << 8 | payload[3];
  out.type = payload[4];
  out.q = payload[5];
  out.width = payload[6] * 8u;
  out.height = payload[7] * 8u;
  size_t offset = 8;
  if (out.type >= 64 && out.type <= 127) {
    // 3.1.7: restart marker header.
    if (payload.size() < offset + 4) return false;
    out.restartInterval = static_cast<uint16_t>(payload[offset] << 8 | payload[offset + 1]);
    offset += 4;
  }
  // Only the first fragment of a picture carries tables; looking for them in a later one would
  // take picture data for a header.
  if (out.q >= 128 && out.fragmentOffset == 0) {
    // 3.1.8: quantization table header, then the tables.
    if (payload.size() < offset + 4) return false;
    out.quantPrecision = payload[offset + 1];
    size_t length = size_t{payload[offset + 2]} << 8 | payload[offset + 3];
    offset += 4;
    // The length comes from the packet, so it is checked before the view is made; subspan() past
    // the end is undefined behaviour.
    if (payload.size() < offset + length) return false;
    out.quantTables = payload.subspan(offset, length);
    // A length of zero still parses, but leaves no tables, and MakeJpegHeaders() returns an empty
    // vector for such a header.
    out.haveQuantTables = length > 0;
    offset += length;
  }
  out.headerSize = offset;
  return true;
}

std::vector<uint8_t> MakeJpegHeaders(RtpJpegHeader const& header, unsigned width, unsigned height) {
  std::vector<uint8_t> out;
  // Types 64 and 65 are 0 and 1 with restart markers, so the mask yields the sampling type. Types
  // from 128 up could mask to the same values and need their own test.
  unsigned baseType = header.type & 0x3f;
  if (baseType > 1 || header.type >= 128 || width == 0 || height == 0 || width > kMaxJpegSide ||
      height > kMaxJpegSide) {
    return out;
  }

  // The tables: one or two in the packet (8 or 16 bits per entry by the precision bit), or
  // made from Q.
  std::array<uint8_t, 128> tables[2] = {};
  bool sixteenBit[2] = {false, false};
  if (header.q >= 128) {
    if (!header.haveQuantTables) return out;
    std::span<const uint8_t> data = header.quantTables;
    for (int i = 0; i < 2; ++i) {
      // Bit 0 describes the luma table and bit 1 the chroma table, so two tables take 128, 192 or
      // 256 bytes; bytes beyond them are ignored.
      sixteenBit[i] = (header.quantPrecision >> i) & 1;
      size_t size = sixteenBit[i] ? 128 : 64;
      if (data.size() < size) {
        if (i == 0) return out;
        // One table only: chroma uses the luma table.
        tables[1] = tables[0];
        // The flag was already set from bit 1 and has to follow the copied table, or the segment
        // would be written with the wrong size.
        sixteenBit[1] = sixteenBit[0];
        break;
      }
      std::copy_n(data.begin(), size, tables[i].begin());
      data = data.subspan(size);
    }
  } else {
    MakeTables(header.q, tables[0].data(), tables[1].data());
  }

  out.insert(out.end(), {0xff, 0xd8});  // SOI
  for (int i = 0; i < 2; ++i) {
    // DQT, ISO/IEC 10918-1, B.2.4.1.
    unsigned size = sixteenBit[i] ? 128 : 64;
    out.insert(out.end(), {0xff, 0xdb});
    // 67 or 131: two length bytes, one byte for precision and id, then the entries.
    Put16(out, 3 + size);
    out.push_back(static_cast<uint8_t>((sixteenBit[i] ? 0x10 : 0) | i));
    out.insert(out.end(), tables[i].begin(), tables[i].begin() + size);
  }
  if (header.restartInterval != 0) {
    out.insert(out.end(), {0xff, 0xdd, 0x00, 0x04});  // DRI
    Put16(out, header.restartInterval);
  }
  // SOF0, B.2.2: three components; type 0 is 4:2:2 (luma 2x1), type 1 is 4:2:0 (2x2).
  out.insert(out.end(), {0xff, 0xc0, 0x00, 0x11, 0x08});
  Put16(out, height);
  Put16(out, width);
  out.insert(out.end(), {0x03, 0x00, static_cast<uint8_t>(baseType == 0 ? 0x21 : 0x22), 0x00, 0x01,
                         0x11, 0x01, 0x02, 0x11, 0x01});
  // The table ids 0 and 1 match the selectors in the scan header below: luma uses 0 for both DC
  // and AC, and the two chroma components use 1.
  PutHuffmanTable(out, 0x00, kLumaDcCounts, kDcSymbols);
  PutHuffmanTable(out, 0x10, kLumaAcCounts, kLumaAcSymbols);
  PutHuffmanTable(out, 0x01, kChromaDcCounts, kDcSymbols);
  PutHuffmanTable(out, 0x11, kChromaAcCounts, kChromaAcSymbols);
  // SOS, B.2.3.
  out.insert(out.end(),
             {0xff, 0xda, 0x00, 0x0c, 0x03, 0x00, 0x00, 0x01, 0x11, 0x02, 0x11, 0x00, 0x3f, 0x00});
  return out;
}

}  // namespace rtsp
