// The MPEG-4 header probe (option 0x80000) and the layer-header parse behind it, on headers
// built bit by bit.
#include "stream_dvr_viewer/decoder/vol_header.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "stream_dvr_viewer/decoder/decoder_entry.h"
#include "stream_dvr_viewer/decoder/tests/bit_writer.h"

namespace drelin_decoder {
namespace {

using drelin_decoder_test::BitWriter;

// Cannot be mistaken for an answer: a packed size has 24 bits at most, and this value has bits set
// above them.
constexpr int32_t kUntouched = 0x5A5A5A5A;

// The optional parts of a video object layer header (ISO/IEC 14496-2, 6.2.3).
struct VolFields {
  // The cases below use designated initialisers, which must follow declaration order, so moving a
  // field here breaks their compilation. The defaults form a valid 352x288 header, and each case
  // overrides only what it is about.
  std::string name;
  uint32_t start_code = 0x00000100;        // video object start code
  uint32_t layer_start_code = 0x00000120;  // video object layer start code
  bool object_layer_identifier = false;
  uint32_t aspect_ratio_info = 1;
  bool vol_control_parameters = false;
  bool vbv_parameters = false;
  // Only 0 (rectangular) yields a size; the cases with 1, 2 and 3 expect none.
  uint32_t shape = 0;
  uint32_t time_increment_resolution = 25;
  bool fixed_vop_rate = false;
  // Set by hand with fixed_vop_rate rather than computed from the resolution, so the expected
  // width stays independent of the parser's own calculation.
  int fixed_increment_bits = 0;  // the width the standard gives fixed_vop_time_increment
  uint32_t width = 352;
  uint32_t height = 288;
};

// Writes every bit of the header as ones where the parse must skip it, so a skip of the wrong
// width shifts the size fields.
std::vector<uint8_t> BuildVol(const VolFields& f) {
  BitWriter w;
  w.Put(f.start_code, 32);
  w.Put(f.layer_start_code, 32);
  w.Put(0, 1);     // random_accessible_vol
  w.Put(0x01, 8);  // video_object_type_indication: simple
  w.PutBit(f.object_layer_identifier);
  if (f.object_layer_identifier) w.Put(0x7F, 7);  // verid, priority
  w.Put(f.aspect_ratio_info, 4);
  if (f.aspect_ratio_info == 15) w.Put(0xFFFF, 16);  // par_width, par_height
  w.PutBit(f.vol_control_parameters);
  if (f.vol_control_parameters) {
    w.Put(0x7, 3);  // chroma_format, low_delay
    w.PutBit(f.vbv_parameters);
    if (f.vbv_parameters) {
      // These widths add up to 79 bits.
      for (int bits : {16, 16, 16, 3, 12, 16}) w.Put(0xFFFF, bits);
    }
  }
  w.Put(f.shape, 2);
  // The lone one bits from here on are the marker bits that separate the fields.
  w.PutBit(1);
  w.Put(f.time_increment_resolution, 16);
  w.PutBit(1);
  w.PutBit(f.fixed_vop_rate);
  if (f.fixed_vop_rate) w.Put(0xFFFF, f.fixed_increment_bits);
  w.PutBit(1);
  w.Put(f.width, 13);
  w.PutBit(1);
  w.Put(f.height, 13);
  w.PutBit(1);
  w.Put(0, 1);  // interlaced
  w.Align();
  return w.bytes();
}

// Runs the probe the way its caller does: a buffer of at least the probe's span, zero-padded.
int32_t Probe(const std::vector<uint8_t>& header, int32_t* packed) {
  // The entry point receives a bare pointer without a length, so a 17-byte plain header must be
  // padded before the call. A longer header is passed whole, never cut.
  std::vector<uint8_t> slot(header);
  if (slot.size() < kProbeSpanBytes) slot.resize(kProbeSpanBytes, 0);
  return DecoderEntry(1, kDecoderOptionProbe, slot.data(), packed);
}

// The fixed-rate cases sit on the edges of the increment's width: 25 needs 5 bits, 16 needs
// exactly 4 (values 0 to 15), 65535 needs 16, and resolutions 0 and 1 still take one bit. The case
// with every branch also uses the highest start codes accepted and the largest size that packs.
TEST(HeaderProbe, ReadsTheSizeThroughEveryOptionalBranch) {
  const VolFields kCases[] = {
      {.name = "plain"},
      {.name = "object layer identifier", .object_layer_identifier = true},
      {.name = "extended pixel aspect ratio", .aspect_ratio_info = 15},
      {.name = "control parameters without vbv", .vol_control_parameters = true},
      {.name = "control and vbv parameters",
       .object_layer_identifier = true,
       .vol_control_parameters = true,
       .vbv_parameters = true},
      {.name = "fixed rate at resolution 25", .fixed_vop_rate = true, .fixed_increment_bits = 5},
      {.name = "fixed rate at resolution 16",
       .time_increment_resolution = 16,
       .fixed_vop_rate = true,
       .fixed_increment_bits = 4},
      {.name = "fixed rate at resolution 1",
       .time_increment_resolution = 1,
       .fixed_vop_rate = true,
       .fixed_increment_bits = 1},
      {.name = "fixed rate at resolution 0",
       .time_increment_resolution = 0,
       .fixed_vop_rate = true,
       .fixed_increment_bits = 1},
      {.name = "fixed rate at resolution 30000",
       .time_increment_resolution = 30000,
       .fixed_vop_rate = true,
       .fixed_increment_bits = 15},
      {.name = "fixed rate at resolution 65535",
       .time_increment_resolution = 65535,
       .fixed_vop_rate = true,
       .fixed_increment_bits = 16},
      {.name = "every branch at once",
       .start_code = 0x0000011F,
       .layer_start_code = 0x0000012F,
       .object_layer_identifier = true,
       .aspect_ratio_info = 15,
       .vol_control_parameters = true,
       .vbv_parameters = true,
       .time_increment_resolution = 65535,
       .fixed_vop_rate = true,
       .fixed_increment_bits = 16,
       .width = 4095,
       .height = 4095},
      {.name = "one by one", .width = 1, .height = 1},
  };
  for (const VolFields& c : kCases) {
    SCOPED_TRACE(c.name);
    int32_t packed = kUntouched;
    EXPECT_EQ(Probe(BuildVol(c), &packed), kDecoderOk);
    // Width goes in the upper 12 bits and height in the lower 12: 352x288 becomes 0x160120.
    EXPECT_EQ(packed, static_cast<int32_t>(c.width << 12 | c.height));
  }
}

// The size fields are 13 bits wide but the packing keeps 12, so 4096 to 8191 can be coded yet not
// returned. Height 4096 packed with width 352 would read back as 353x0. A refusal must also leave
// the caller's value alone, which the second expectation checks.
TEST(HeaderProbe, FindsNoSizeAndLeavesTheResultUntouched) {
  const VolFields kCases[] = {
      {.name = "visual object sequence first", .start_code = 0x000001B0},
      {.name = "VOP first", .start_code = 0x000001B6},
      {.name = "visual object first", .start_code = 0x000001B5},
      {.name = "layer start code first", .start_code = 0x00000120},
      {.name = "VO followed by a VOP", .layer_start_code = 0x000001B6},
      {.name = "VO followed by user data", .layer_start_code = 0x000001B2},
      {.name = "VO followed by another VO", .layer_start_code = 0x00000101},
      {.name = "binary shape", .shape = 1},
      {.name = "binary-only shape", .shape = 2},
      {.name = "grayscale shape", .shape = 3},
      {.name = "width 0", .width = 0},
      {.name = "height 0", .height = 0},
      {.name = "width 4096", .width = 4096},
      {.name = "height 4096", .height = 4096},
      {.name = "width 8191", .width = 8191, .height = 16},
  };
  for (const VolFields& c : kCases) {
    SCOPED_TRACE(c.name);
    int32_t packed = kUntouched;
    EXPECT_EQ(Probe(BuildVol(c), &packed), kDecoderNoResult);
    EXPECT_EQ(packed, kUntouched);
  }
}

// A zero handle is answered with a different code from a null pointer, which counts as no result.
TEST(HeaderProbe, RefusesZeroHandleAndNullPointers) {
  std::vector<uint8_t> header = BuildVol({.name = "plain"});
  header.resize(kProbeSpanBytes, 0);
  int32_t packed = kUntouched;
  EXPECT_EQ(DecoderEntry(0, kDecoderOptionProbe, header.data(), &packed), kDecoderBadParameter);
  EXPECT_EQ(packed, kUntouched);
  EXPECT_EQ(DecoderEntry(1, kDecoderOptionProbe, nullptr, &packed), kDecoderNoResult);
  EXPECT_EQ(packed, kUntouched);
  EXPECT_EQ(DecoderEntry(1, kDecoderOptionProbe, header.data(), nullptr), kDecoderNoResult);
  // The same header now succeeds, which shows that the refusals above came from the arguments and
  // not from its content.
  EXPECT_EQ(DecoderEntry(1, kDecoderOptionProbe, header.data(), &packed), kDecoderOk);
  EXPECT_EQ(packed, 352 << 12 | 288);
}

// The longest header the probe reads: every optional field present, 250 bits up to the
// height. Cut to every shorter length, in buffers of exactly that size, it gives no size; a
// buffer that holds the height's last bit gives the size.
TEST(HeaderProbe, HeaderCutShortInAnExactBufferGivesNoSize) {
  VolFields longest = {.name = "longest",
                       .object_layer_identifier = true,
                       .aspect_ratio_info = 15,
                       .vol_control_parameters = true,
                       .vbv_parameters = true,
                       .time_increment_resolution = 65535,
                       .fixed_vop_rate = true,
                       .fixed_increment_bits = 16,
                       .width = 720,
                       .height = 576};
  std::vector<uint8_t> header = BuildVol(longest);
  // Start codes through priority take 81 bits, the aspect ratio brings it to 101, the control and
  // vbv part to 185, shape through the marker before the width to 223; width, marker and height
  // add 27.
  constexpr size_t kBitsToHeight = 250;
  constexpr size_t kBytesToHeight = (kBitsToHeight + 7) / 8;
  // Guarantees that even the longest header has its size fields inside the span a probe caller
  // must supply.
  static_assert(kBytesToHeight <= kProbeSpanBytes);
  ASSERT_GE(header.size(), kBytesToHeight);
  for (size_t length = 0; length <= header.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    // A heap block of exactly this length lets a memory checker catch a read even one byte too
    // far; length 0 covers the empty buffer.
    auto exact = std::make_unique<uint8_t[]>(length);
    std::copy(header.begin(), header.begin() + static_cast<ptrdiff_t>(length), exact.get());
    BitReader reader(std::span<const uint8_t>(exact.get(), length));
    int32_t width = kUntouched;
    int32_t height = kUntouched;
    int result = ParseVolHeader(reader, &width, &height);
    // At 31 bytes only the last two bits of the height are absent. Both are zero in 576, and the
    // reader supplies zeros past the end, so the values would look right: the parse has to consult
    // the overrun state to refuse.
    if (length >= kBytesToHeight) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(width, 720);
      EXPECT_EQ(height, 576);
      // The parse stops right after the height and does not consume the marker that follows.
      EXPECT_EQ(reader.position_bits(), kBitsToHeight);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(width, kUntouched);
      EXPECT_EQ(height, kUntouched);
    }
  }
}

TEST(BitReader, SeesZerosPastTheEndAndKeepsTheOverrun) {
  const uint8_t kBytes[] = {0xA5, 0xFF, 0x01};
  BitReader reader(kBytes);
  // Peeking past the end pads with zeros and does not count as an overrun; only consuming bits
  // does, as the checks below rely on.
  EXPECT_EQ(reader.Peek(32), 0xA5FF0100u);
  reader.Skip(4);
  EXPECT_EQ(reader.Peek(24), 0x5FF010u);
  // Of the 20 bits left, 0x5FF01, the first 19 are 0x2FF80.
  EXPECT_EQ(reader.Read(19), 0x2FF80u);
  EXPECT_FALSE(reader.overrun());
  EXPECT_EQ(reader.Read(1), 1u);  // the last bit of the data
  EXPECT_FALSE(reader.overrun());
  EXPECT_EQ(reader.bits_left(), 0u);
  EXPECT_EQ(reader.Peek(32), 0u);
  reader.Skip(1);
  EXPECT_TRUE(reader.overrun());
  EXPECT_EQ(reader.Read(8), 0u);
  // The overrun state persists through later reads, so a parser can check it once at the end.
  EXPECT_TRUE(reader.overrun());

  BitReader empty(std::span<const uint8_t>{});
  EXPECT_EQ(empty.Peek(32), 0u);
  EXPECT_FALSE(empty.overrun());
  // Position 0 is already aligned, so nothing is consumed; the marker skip then takes one bit that
  // does not exist.
  empty.AlignToByte();
  EXPECT_FALSE(empty.overrun());
  empty.SkipMarker();
  EXPECT_TRUE(empty.overrun());
}

}  // namespace
}  // namespace drelin_decoder
