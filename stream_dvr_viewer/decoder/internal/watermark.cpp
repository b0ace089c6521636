// The coefficient watermark check and the MD5 digest it uses.
#include "stream_dvr_viewer/decoder/internal/watermark.h"

#include <cmath>
#include <cstring>

#include "stream_dvr_viewer/decoder/internal/watermark_tables.h"

namespace drelin_decoder {
namespace {

// RFC 1321, 3.4: T[i] = floor(2^32 * |sin(i + 1)|), and the shift amounts of each round.
struct Md5Constants {
  uint32_t t[64];
  Md5Constants() {
    for (int i = 0; i < 64; ++i) {
      t[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
    }
  }
};
constexpr int kMd5Shifts[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The local static is filled on the first call, and C++ makes that initialisation thread-safe.
const Md5Constants& Constants() {
  static const Md5Constants constants;
  return constants;
}

// `count` must be 1 to 31, since a shift by 32 is undefined; the shift table stays within 4 to 23.
uint32_t RotateLeft(uint32_t value, int count) { return value << count | value >> (32 - count); }

// The status words: process-wide, because option 0x100000 names no decoder. Guarded by
// g_csHeaderProbe like every call of the entry.
WatermarkStatus g_status;

}  // namespace

// The buffer needs no clearing: only its first length_bytes % 64 bytes count as pending, and that
// is 0 here.
void WatermarkMd5Init(WatermarkMd5Context& context) {
  context.state[0] = 0x67452301;
  context.state[1] = 0xefcdab89;
  context.state[2] = 0x98badcfe;
  context.state[3] = 0x10325476;
  context.length_bytes = 0;
}

// Words are assembled byte by byte, so the result does not depend on the host's byte order or on
// the block's alignment.
void WatermarkMd5Transform(uint32_t state[4], const uint8_t block[64]) {
  const Md5Constants& constants = Constants();
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    x[i] = uint32_t{block[4 * i]} | uint32_t{block[4 * i + 1]} << 8 |
           uint32_t{block[4 * i + 2]} << 16 | uint32_t{block[4 * i + 3]} << 24;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int k;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        k = i;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        k = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        k = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        k = (7 * i) % 16;
        break;
    }
    // The sum needs the old a and f the old b, c and d, so both are computed before the four words
    // shift along.
    const uint32_t sum = a + f + x[k] + constants.t[i];
    a = d;
    d = c;
    c = b;
    b = b + RotateLeft(sum, kMd5Shifts[round][i % 4]);
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// Keeps at most 63 pending bytes between calls. With 10 pending, 70 new bytes first give 54 to
// complete the buffered block, and the other 16 become the new pending bytes. `used` must be read
// before the length grows.
void WatermarkMd5Update(WatermarkMd5Context& context, std::span<const uint8_t> data) {
  size_t used = static_cast<size_t>(context.length_bytes % 64);
  context.length_bytes += data.size();
  size_t i = 0;
  if (used > 0) {
    const size_t take = std::min(data.size(), 64 - used);
    std::memcpy(context.buffer + used, data.data(), take);
    i = take;
    if (used + take < 64) return;
    WatermarkMd5Transform(context.state, context.buffer);
  }
  for (; i + 64 <= data.size(); i += 64) WatermarkMd5Transform(context.state, data.data() + i);
  if (i < data.size()) std::memcpy(context.buffer, data.data() + i, data.size() - i);
}

void WatermarkMd5Final(WatermarkMd5Context& context, uint8_t digest[16]) {
  // RFC 1321, 3.1 and 3.2: 0x80, zeros to 56 bytes modulo 64, the bit count little-endian.
  const uint64_t bits = context.length_bytes * 8;
  uint8_t padding[72] = {0x80};
  const size_t used = static_cast<size_t>(context.length_bytes % 64);
  // The padding has at least one byte, the 0x80, and at most 64. With 10 bytes used it is 46 and
  // ends at 56; with 60 used it is 60 and ends at 56 of the next block, leaving 8 bytes for the
  // length. The bit count was taken beforehand because this padding also goes through Update and
  // raises length_bytes.
  const size_t pad = used < 56 ? 56 - used : 120 - used;
  WatermarkMd5Update(context, std::span<const uint8_t>(padding, pad));
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
  WatermarkMd5Update(context, length);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j)
      digest[4 * i + j] = static_cast<uint8_t>(context.state[i] >> (8 * j));
  }
}

// RFC 2104 puts the zeros after a short key, so a stock HMAC-MD5 given the 16 key bytes yields
// another digest. It agrees only when handed the whole 64-byte key block.
void HmacMd5(const uint8_t key[16], std::span<const uint8_t> message, uint8_t digest[16]) {
  uint8_t key_block[64] = {};
  std::memcpy(key_block + 48, key, 16);
  uint8_t pad[64];
  for (int i = 0; i < 64; ++i) pad[i] = key_block[i] ^ 0x36;
  uint8_t inner[16];
  WatermarkMd5Context context;
  WatermarkMd5Init(context);
  WatermarkMd5Update(context, pad);
  WatermarkMd5Update(context, message);
  WatermarkMd5Final(context, inner);
  for (int i = 0; i < 64; ++i) pad[i] = key_block[i] ^ 0x5C;
  WatermarkMd5Init(context);
  WatermarkMd5Update(context, pad);
  WatermarkMd5Update(context, inner);
  WatermarkMd5Final(context, digest);
}

// Positions still marked empty are skipped, so a group with few carriers is judged only on the
// parities it did give.
int CompareWatermarkBits(const WatermarkChain& chain) {
  for (int i = 0; i < kWatermarkBits; ++i) {
    if (chain.collected[i] != kWatermarkEmpty && chain.collected[i] != chain.expected[i]) {
      return 1;
    }
  }
  return 0;
}

WatermarkStatus& CurrentWatermarkStatus() { return g_status; }

bool SetUpWatermark(WatermarkChain& chain, const WatermarkParams& params) {
  // The caller's row word counts from 0: 0 selects row 1 and 6 selects row 7, while 7 is refused.
  const int32_t row = params.row + 1;
  if (row < 1 || row > kWatermarkRows) {
    chain.enabled = 0;
    return false;
  }
  chain.enabled = params.switches & 1;
  // Any bit above the lowest turns early reporting on: switches 1 enables the check alone, 3
  // enables both.
  chain.early_report = (params.switches >> 1) != 0 ? 1 : 0;
  chain.row = row;
  for (int i = 0; i < 16; ++i) {
    chain.key[i] = static_cast<uint8_t>(params.key_words[kWatermarkKeyOrder[i]] & 0xFF);
  }
  return true;
}

// Only the flag is cleared; the picture and macroblock words keep their last values.
void WatermarkPictureStart() { g_status.failed = 0; }

void WatermarkDecodingError(const DecoderState& state, int32_t macroblock) {
  g_status.failed = 1;
  g_status.picture = state.picture_counter;
  g_status.macroblock = macroblock;
}

// Macroblocks form groups of up to five along a row. Each group's levels, with the carriers'
// parities removed, make the message whose keyed digest predicts the parities of the next group. A
// group is therefore judged only when the following one starts, and the message, expected bits and
// collected parities must survive in the chain between calls.
void WatermarkCheckMacroblock(DecoderState& state, const DecoderBitstream& bitstream,
                              int32_t macroblock, int32_t column) {
  WatermarkChain& chain = state.watermark;
  // The column counter is the column + 1, and 0 for the last column of a row; groups start at
  // counters 1, 6, 11 and so on.
  const int32_t counter = column == state.mb_columns - 1 ? 0 : column + 1;
  // In a row 6 wide, column 5 is the last and has counter 0 instead of 6, so it joins the group
  // begun at column 0.
  const bool group_start = counter >= 1 && (counter - 1) % 5 == 0;
  // A row outside the tables falls back to 1, which keeps the index row - 1 in range.
  const int row = chain.row >= 1 && chain.row <= kWatermarkRows ? chain.row : 1;
  // NOTE: a row 5k + 1 macroblocks wide ends in a group of six, more than the message and
  // the parities hold: the sixth macroblock is checked against nothing and appends nothing.
  if (group_start) chain.group_macroblocks = 0;
  const bool appended = ++chain.group_macroblocks <= 5;
  for (int b = 0; b < 6; ++b) {
    const int16_t* levels = bitstream.levels[b];
    const bool luma = b < 4;
    const uint8_t* list = luma ? kWatermarkLumaCarriers : kWatermarkChromaCarriers;
    const int examined = luma ? kWatermarkLumaCounts[row - 1] : kWatermarkChromaCounts[row - 1];
    const int most = luma ? kWatermarkLumaCarriersPerBlock : kWatermarkChromaCarriersPerBlock;
    // The parities are removed in a copy, because the original levels are still needed when the
    // parities are collected below.
    int16_t work[64];
    std::memcpy(work, levels, sizeof(work));
    bool marked[64] = {};
    int carriers = 0;
    if (group_start && b == 0) chain.collected_fill = 0;
    for (int i = 0; i < examined && carriers < most; ++i) {
      const int position = list[i];
      const int16_t level = levels[position];
      // Levels -1, 0 and 1 are passed over without using up the carrier allowance. Removing the
      // parity of 1 or -1 would leave 0.
      if (level >= -1 && level <= 1) continue;
      marked[position] = true;
      ++carriers;
      // The level loses its parity: positive levels their lowest bit, negative odd levels
      // move up by one.
      if (level > 0) {
        // 5 becomes 4, and below -5 becomes -4, so levels 4 and 5 hash alike and the parity can
        // differ without changing the message.
        work[position] = static_cast<int16_t>(level & ~1);
      } else if ((level & 1) != 0) {
        work[position] = static_cast<int16_t>(level + 1);
      }
    }
    // The finished group must be compared first: the lines after that replace its expected bits
    // and empty its parities.
    if (group_start && b == 0) {
      if (macroblock == 0) chain.reported = 0;
      // Without early reporting, group starts at macroblocks 0 to 5 are not judged. A non-zero
      // history also suppresses the comparison, and `reported` limits failures to one until
      // macroblock 0 comes round again.
      if ((chain.early_report != 0 || macroblock > 5) && chain.history == 0 &&
          CompareWatermarkBits(chain) != 0 && chain.reported == 0) {
        chain.reported = 1;
        g_status.failed = 1;
        g_status.macroblock = macroblock;
      }
      uint8_t digest[16];
      HmacMd5(chain.key,
              std::span<const uint8_t>(chain.message, static_cast<size_t>(chain.message_fill)),
              digest);
      std::memset(chain.message, 0, sizeof(chain.message));
      chain.message_fill = 0;
      // Digest bits are taken highest first: expected[0] is bit 7 of digest[0]. Five macroblocks
      // give at most 5 * (4 * 5 + 2 * 3) = 130 parities, two more than the digest has bits, so the
      // first bit serves again for positions 128 and 129.
      for (int i = 0; i < 128; ++i) chain.expected[i] = (digest[i / 8] >> (7 - i % 8)) & 1;
      chain.expected[128] = chain.expected[0];
      chain.expected[129] = chain.expected[0];
      std::memset(chain.collected, kWatermarkEmpty, sizeof(chain.collected));
    }
    if (!appended) continue;
    if (chain.message_fill + 64 <= kWatermarkMessageBytes) {
      for (int i = 0; i < 64; ++i) {
        // Only the low byte of a level is hashed, so 260 and 4 count as the same.
        chain.message[chain.message_fill++] = static_cast<uint8_t>(work[i] & 0xFF);
      }
    }
    for (int i = 0; i < 64; ++i) {
      const int position = kWatermarkCollectionOrder[i];
      if (!marked[position] || chain.collected_fill >= kWatermarkBits) continue;
      // Parities come from the unmodified levels and in column order, not in the order the
      // carriers were found: position 8 comes before position 1.
      chain.collected[chain.collected_fill++] = static_cast<uint8_t>(levels[position] & 1);
    }
  }
  bool long_block = false;
  for (int b = 0; b < 6; ++b) long_block |= bitstream.coded_lengths[b] > (b < 4 ? 100 : 60);
  // One bit per macroblock, for the last ten. A long block therefore holds back comparisons at
  // group starts among the next ten macroblocks.
  chain.history = ((chain.history << 1) | (long_block ? 1u : 0u)) & 0x3FF;
  g_status.picture = state.picture_counter;
}

}  // namespace drelin_decoder
