// The coefficient watermark: MD5 against the RFC 1321 test suite, the keyed digest against
// Python's hmac module, and the per-macroblock check against an embedder written from the
// scheme's description, on synthetic level blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "stream_dvr_viewer/decoder/decoder_entry.h"
#include "stream_dvr_viewer/decoder/internal/watermark.h"
#include "stream_dvr_viewer/decoder/internal/watermark_tables.h"
#include "stream_dvr_viewer/decoder/tests/test_decoder.h"
#include "stream_dvr_viewer/decoder/tests/watermark_embedder.h"

namespace {

using namespace drelin_decoder;
using drelin_decoder_test::Embedder;
using drelin_decoder_test::FlipParity;
using drelin_decoder_test::TestDecoder;

// Returns two lowercase digits a byte, so 0x0A gives "0a" and the text compares directly with the
// expected digests. The three-character buffer holds the two digits and the terminating null.
std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  char digit[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(digit, sizeof(digit), "%02x", bytes[i]);
    text += digit;
  }
  return text;
}

// The span borrows the characters of text and copies nothing, so the string behind it must outlive
// the span. The length excludes any terminating null.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// RFC 1321, A.5, each fed whole and in pieces of growing size.
TEST(WatermarkMd5, RfcSuiteWholeAndSplit) {
  // The lengths reach both sides of the padding limit: up to 55 bytes fit one 64-byte block
  // together with the 0x80 byte and the 8-byte length, while the 62- and 80-byte messages need a
  // second block.
  const struct {
    std::string_view message;
    const char* digest;
  } kSuite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : kSuite) {
    SCOPED_TRACE(std::string(c.message));
    uint8_t digest[16];
    WatermarkMd5Context whole;
    WatermarkMd5Init(whole);
    WatermarkMd5Update(whole, Bytes(c.message));
    WatermarkMd5Final(whole, digest);
    EXPECT_EQ(Hex(digest, 16), c.digest);
    WatermarkMd5Context split;
    WatermarkMd5Init(split);
    std::span<const uint8_t> rest = Bytes(c.message);
    // Pieces of 1, 2, 3 and so on leave the context partly filled at changing offsets. With 80
    // bytes, the first ten pieces end at 55, the eleventh runs across the block boundary to 66,
    // and the last is cut to 2. The empty message skips the loop, so Final then follows Init
    // directly.
    for (size_t piece = 1; !rest.empty(); ++piece) {
      const size_t take = std::min(piece, rest.size());
      WatermarkMd5Update(split, rest.first(take));
      rest = rest.subspan(take);
    }
    WatermarkMd5Final(split, digest);
    EXPECT_EQ(Hex(digest, 16), c.digest);
  }
}

// Expected digests from Python: hmac.new(bytes(48) + key, message, hashlib.md5), with the key
// bytes 0x10 to 0x1F: the 64-byte key block holds the key at its end.
TEST(WatermarkMd5, KeyedDigestMatchesPythonHmac) {
  uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(0x10 + i);
  // 1920 bytes are exactly 30 MD5 blocks, so the padding falls in a block of its own. The cast
  // keeps i * 7 modulo 256.
  std::vector<uint8_t> long_message(1920);
  for (size_t i = 0; i < long_message.size(); ++i) long_message[i] = static_cast<uint8_t>(i * 7);
  const struct {
    std::vector<uint8_t> message;
    const char* digest;
  } kCases[] = {
      {{}, "fd151534f0c867ce6bcfe5a4b2193984"},
      {{'a', 'b', 'c'}, "601233e98615af77f6c0d5e9b3dd77c8"},
      {long_message, "52cd59d300ea08b6c3da14c5b8ac1558"},
  };
  for (const auto& c : kCases) {
    uint8_t digest[16];
    HmacMd5(key, c.message, digest);
    EXPECT_EQ(Hex(digest, 16), c.digest) << c.message.size() << " bytes";
  }
}

// What the status option yields after a picture: its return value, and the picture and macroblock
// numbers it writes through the two pointers.
struct Status {
  int32_t result, picture, macroblock;
};

// One decoder of the check, fed synthetic pictures of columns x rows macroblocks.
class CheckedPictures {
 public:
  // The row is counted from 1 here and passed so to the embedder, while the setup parameters take
  // it from 0. The random seed depends on the width alone, so two objects of equal width draw the
  // same levels.
  CheckedPictures(int32_t columns, int32_t rows, int row, int early)
      : decoder_(kStreamTypeMpeg2, 16 * columns, 16 * rows, 3),
        columns_(columns),
        rows_(rows),
        random_(1234u + static_cast<unsigned>(columns)) {
    EXPECT_EQ(decoder_.Init(), kDecoderOk);
    // The shift binds tighter than the OR: switches is 1 without early reporting and 3 with it.
    WatermarkParams params{.switches = 1 | early << 1, .row = row - 1, .key_words = {}};
    for (int i = 0; i < 16; ++i) params.key_words[i] = 0x5A00 + 3 * i;  // only the low byte counts
    EXPECT_EQ(DecoderEntry(1, kDecoderOptionWatermarkSetup, &decoder_.params(), &params),
              kDecoderOk);
    uint8_t key[16];
    // The embedder needs the key in its final byte order, so byte i comes from the word that
    // kWatermarkKeyOrder names, and the cast drops the 0x5A half.
    for (int i = 0; i < 16; ++i)
      key[i] = static_cast<uint8_t>(params.key_words[kWatermarkKeyOrder[i]]);
    embedder_.emplace(key, row);
  }

  // One picture; `tamper(macroblock, levels, lengths)` may change a macroblock after embedding.
  // Returns the status after the picture.
  template <typename Tamper>
  Status Picture(Tamper tamper) {
    DecoderState& state = *decoder_.params().state;
    DecoderBitstream& bits = *decoder_.params().bitstream;
    // Must come before the first macroblock of each picture. It takes no decoder, while the state
    // passed to the check below belongs to this one.
    WatermarkPictureStart();
    std::uniform_int_distribution<int> level(-6, 6);
    for (int32_t m = 0; m < columns_ * rows_; ++m) {
      int16_t levels[6][64] = {};
      for (auto& block : levels) {
        // Only the first 24 of 64 positions get levels, from -6 to 6 with zero possible; the rest
        // stay zero.
        for (int i = 0; i < 24; ++i) block[i] = static_cast<int16_t>(level(random_));
      }
      // Embedding precedes tampering, so a flipped parity contradicts the mark instead of being
      // embedded over. Macroblocks run in raster order, since the mark is a chain across them.
      embedder_->Macroblock(levels, m % columns_, columns_);
      int16_t lengths[6] = {20, 20, 20, 20, 10, 10};
      tamper(m, levels, lengths);
      std::memcpy(bits.levels, levels, sizeof(levels));
      std::memcpy(bits.coded_lengths, lengths, sizeof(lengths));
      WatermarkCheckMacroblock(state, bits, m, m % columns_);
    }
    // Advanced by hand after the last macroblock, because no real picture is decoded here. The
    // expected picture numbers count from 0 accordingly.
    ++state.picture_counter;
    Status status{};
    status.result =
        DecoderEntry(1, kDecoderOptionWatermarkStatus, &status.picture, &status.macroblock);
    return status;
  }

 private:
  TestDecoder decoder_;
  int32_t columns_, rows_;
  std::mt19937 random_;
  // Optional because its key is built in the constructor body, after the members are initialized.
  std::optional<Embedder> embedder_;
};

struct CheckCase {
  const char* name;
  int32_t columns, rows, row, early;
  // A mismatch can surface one picture later: with 12 columns and 2 rows, a flip in macroblock 23
  // of picture 1 is found at macroblock 0 of picture 2.
  int32_t tampered_picture;      // -1: none
  std::vector<int32_t> flipped;  // macroblocks whose carrier parity is flipped
  int32_t long_macroblock;       // a macroblock with a luminance block of 101 bytes, or -1
  int32_t failed_picture, failed_macroblock;  // -1: every picture intact
};

TEST(WatermarkCheck, EmbeddedChainsAndTampering) {
  // Groups start at every fifth column, except in the last one, and are checked where the next
  // group starts. With 22 columns, macroblock 11 lies in the group of 10 to 14, checked at 15.
  // With 11 columns, column 10 starts no group, so macroblock 9 is checked at 11, the start of the
  // next row.
  const CheckCase kCases[] = {
      {"intact 22 wide", 22, 3, 3, 0, -1, {}, -1, -1, -1},
      {"intact every row", 12, 2, 7, 0, -1, {}, -1, -1, -1},
      {"flip in group 10 found at 15", 22, 3, 3, 0, 2, {11}, -1, 2, 15},
      {"second mismatch keeps the first", 22, 3, 3, 0, 2, {11, 16, 30}, -1, 2, 15},
      {"group 0 found at 5 is not reported", 22, 3, 1, 0, 2, {1}, -1, -1, -1},
      {"early report from macroblock 0 on", 22, 3, 1, 1, 2, {1}, -1, 2, 5},
      {"previous picture's last group found at 0, early", 12, 2, 4, 1, 1, {23}, -1, 2, 0},
      {"a long block hides the next ten", 22, 3, 3, 0, 2, {11}, 12, -1, -1},
      {"a long block eleven before does not", 22, 3, 3, 0, 2, {11}, 4, 2, 15},
      {"11 wide: the sixth macroblock carries nothing", 11, 3, 5, 0, 2, {10}, -1, -1, -1},
      {"11 wide: a flip in the fifth is found", 11, 3, 5, 0, 2, {9}, -1, 2, 11},
      {"one macroblock wide starts no group", 1, 6, 3, 1, 1, {0, 3}, -1, -1, -1},
  };
  for (const CheckCase& c : kCases) {
    SCOPED_TRACE(c.name);
    CheckedPictures pictures(c.columns, c.rows, c.row, c.early);
    std::optional<Status> first_failure;
    for (int32_t p = 0; p < 4; ++p) {
      const Status status =
          pictures.Picture([&](int32_t m, int16_t levels[6][64], int16_t lengths[6]) {
            // A tampered picture of -1 never equals p, so those cases stay intact throughout.
            if (p != c.tampered_picture) return;
            for (int32_t flipped : c.flipped) {
              if (m == flipped) FlipParity(levels);
            }
            if (m == c.long_macroblock) lengths[0] = 101;
          });
      // Keeps the first failing status, so reports after later pictures cannot replace the
      // position under test.
      if (status.result == kWatermarkFailed && !first_failure) first_failure = status;
    }
    if (c.failed_picture < 0) {
      // The streamed text is evaluated only when the expectation fails, that is, when
      // first_failure holds a value, so the dereference never meets an empty optional.
      EXPECT_FALSE(first_failure.has_value()) << "failed at picture " << first_failure->picture
                                              << ", macroblock " << first_failure->macroblock;
    } else {
      // Ends the whole test on failure, because the lines below dereference the optional.
      ASSERT_TRUE(first_failure.has_value());
      EXPECT_EQ(first_failure->picture, c.failed_picture);
      EXPECT_EQ(first_failure->macroblock, c.failed_macroblock);
    }
  }
}

// Each decoder keeps its own chain: two interleaved report, picture by picture, what each
// reports alone.
TEST(WatermarkCheck, InterleavedDecodersReportAsAlone) {
  auto run = [](bool interleaved) {
    // Both modes build fresh decoders with equal width, key and row, so the untampered pictures of
    // a and b are identical and only the flip in b tells them apart.
    CheckedPictures a(22, 3, 3, 0);
    CheckedPictures b(22, 3, 3, 0);
    std::vector<int32_t> alone_a;
    std::vector<int32_t> alone_b;
    auto tamper_b = [](int32_t m, int16_t levels[6][64], int16_t*) {
      if (m == 40) FlipParity(levels);
    };
    auto intact = [](int32_t, int16_t(*)[64], int16_t*) {};
    std::vector<std::string> log;
    for (int p = 0; p < 3; ++p) {
      // The decoders alternate between whole pictures, never within one.
      if (interleaved) {
        const Status sa = a.Picture(intact);
        const Status sb = b.Picture(tamper_b);
        log.push_back("a" + std::to_string(sa.result));
        log.push_back("b" + std::to_string(sb.result) + "@" + std::to_string(sb.macroblock));
      }
    }
    if (!interleaved) {
      std::vector<std::string> first;
      std::vector<std::string> second;
      for (int p = 0; p < 3; ++p) first.push_back("a" + std::to_string(a.Picture(intact).result));
      for (int p = 0; p < 3; ++p) {
        const Status sb = b.Picture(tamper_b);
        second.push_back("b" + std::to_string(sb.result) + "@" + std::to_string(sb.macroblock));
      }
      // Brings the separate runs into the interleaved order a, b, a, b, so the two logs compare
      // element by element.
      for (int p = 0; p < 3; ++p) {
        log.push_back(first[p]);
        log.push_back(second[p]);
      }
    }
    return log;
  };
  const std::vector<std::string> alone = run(false);
  EXPECT_EQ(run(true), alone);
  // Index 1 is b after its first picture. Macroblock 40 is column 18 of the second row, in the
  // group from column 15, and the next group starts at column 20, which is macroblock 42.
  EXPECT_EQ(alone[1], "b5@42");  // the group of macroblock 40 is checked at 42
}

}  // namespace
