// The decoder library's entry: its options, the decoding modes and what bad input does, on
// small committed streams (tests/data) and headers built by hand.
#include "stream_dvr_viewer/decoder/decoder_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_dvr_viewer/decoder/stream_split.h"
#include "stream_dvr_viewer/decoder/tests/bit_writer.h"
#include "stream_dvr_viewer/decoder/tests/reference_tools.h"
#include "stream_dvr_viewer/decoder/tests/test_decoder.h"

namespace {

using drelin_decoder::SplitElementaryStream;
using drelin_decoder::StreamKind;
using namespace drelin_decoder_test;

// EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns a
// value. A missing file is reported and the test goes on with an empty stream.
std::vector<uint8_t> Fixture(const std::string& name) {
  std::vector<uint8_t> bytes = ReadFileBytes(std::string(PROJECT_SOURCE_DIR) +
                                             "/stream_dvr_viewer/decoder/tests/data/" + name);
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

// The pieces only borrow the stream, and callers pass a temporary, so each is copied into a vector
// of its own. That also gives every call a buffer of exactly its own length.
std::vector<std::vector<uint8_t>> Calls(const std::vector<uint8_t>& stream) {
  std::vector<std::vector<uint8_t>> calls;
  for (auto piece : SplitElementaryStream(StreamKind::kMpeg4, stream)) {
    calls.emplace_back(piece.begin(), piece.end());
  }
  return calls;
}

// The decoder is initialised first and each option gets pointers to real objects where it takes
// them, so the zero handle is what is left to refuse. The list also holds option 0 and the
// unlisted value 0x1234.
TEST(DecoderEntry, ZeroHandleRefusesEveryOption) {
  TestDecoder decoder(kStreamTypeMpeg4, 48, 32, 3);
  ASSERT_EQ(decoder.Init(), kDecoderOk);
  int32_t word = 0;
  int32_t sizes[7] = {};
  DecodeFrameParams frame{};
  const struct {
    int32_t option;
    void* first;
    void* second;
  } kCalls[] = {
      {kDecoderOptionSizes, &decoder.params(), sizes},
      {kDecoderOptionInit, &decoder.params(), nullptr},
      {kDecoderOptionRelease, nullptr, nullptr},
      {kDecoderOptionDeblock, &word, nullptr},
      {kDecoderOptionFormat, &decoder.params(), nullptr},
      {kDecoderOptionProbe, &word, &word},
      {0x100000, &word, &word},
      {0x200000, &decoder.params(), &word},
      {0, &frame, &decoder.params()},
      {0x1234, &frame, &decoder.params()},
  };
  for (const auto& call : kCalls) {
    EXPECT_EQ(DecoderEntry(0, call.option, call.first, call.second), kDecoderBadParameter)
        << "option " << call.option;
  }
}

// The watermark options name no decode records: they must never be taken for a decode call.
// Rows outside 1 to 7 are refused.
TEST(DecoderEntry, WatermarkOptionsReadOnlyTheirWords) {
  // Both words start at -1, so the checks for 0 or more show that the call wrote them.
  int32_t picture = -1;
  int32_t macroblock = -1;
  const int32_t status = DecoderEntry(1, kDecoderOptionWatermarkStatus, &picture, &macroblock);
  EXPECT_TRUE(status == kWatermarkIntact || status == kWatermarkFailed);
  EXPECT_GE(picture, 0);
  EXPECT_GE(macroblock, 0);
  TestDecoder decoder(kStreamTypeMpeg2, 48, 32, 3);
  ASSERT_EQ(decoder.Init(), kDecoderOk);
  // Row word 0 means row 1, the lowest accepted.
  WatermarkParams params{.switches = 1, .row = 0, .key_words = {}};
  EXPECT_EQ(DecoderEntry(1, kDecoderOptionWatermarkSetup, &decoder.params(), &params), kDecoderOk);
  // Words -1 and 7 lie just outside the accepted 0 to 6.
  for (int32_t row : {-1, 7, 100}) {
    params.row = row;
    EXPECT_EQ(DecoderEntry(1, kDecoderOptionWatermarkSetup, &decoder.params(), &params),
              kDecoderBadParameter)
        << "row word " << row;
  }
}

// Sides must be positive multiples of 16, up to 1920 x 1088. The refused 1936 and 1104 are each
// one step of 16 above the limit, while 40 and 30 are within it but not multiples.
TEST(DecoderEntry, SizesAreCheckedAndReported) {
  const struct {
    int32_t width, height, result;
  } kSizes[] = {
      {0, 32, kDecoderBadParameter},    {48, 0, kDecoderBadParameter},
      {40, 32, kDecoderBadParameter},   {48, 30, kDecoderBadParameter},
      {1936, 16, kDecoderBadParameter}, {16, 1104, kDecoderBadParameter},
      {-16, 16, kDecoderBadParameter},  {16, 16, kDecoderOk},
      {1920, 1088, kDecoderOk},         {720, 576, kDecoderOk},
  };
  for (const auto& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    DecoderInitParams params{};
    params.width = size.width;
    params.height = size.height;
    // The -1 fill shows whether a refused call left the first word alone.
    int32_t sizes[7] = {-1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(DecoderEntry(1, kDecoderOptionSizes, &params, sizes), size.result);
    if (size.result != kDecoderOk) {
      EXPECT_EQ(sizes[0], -1);
      // Init has to refuse the same sizes. The helper is built with a valid 16 x 16, and the bad
      // size is put into its parameters afterwards.
      TestDecoder decoder(kStreamTypeMpeg4, 16, 16, 3);
      decoder.params().width = size.width;
      decoder.params().height = size.height;
      EXPECT_EQ(decoder.Init(), kDecoderBadParameter);
      continue;
    }
    const int64_t w = size.width;
    const int64_t h = size.height;
    // A picture store holds a luma plane enlarged by 64 in each direction and two chroma planes of
    // half size enlarged by the same 64. For 16 x 16 that is 80 * 80 + 2 * 72 * 72 = 16768 bytes,
    // while the display buffer, which has no margin, takes 384.
    EXPECT_EQ(sizes[0], (w + 64) * (h + 64) + 2 * (w / 2 + 64) * (h / 2 + 64));
    EXPECT_EQ(sizes[1], sizes[0]);
    EXPECT_EQ(sizes[2], sizes[0]);
    EXPECT_EQ(sizes[3], w * h * 3 / 2);
    // The last three sizes are only required to be positive, so their exact values may change
    // without breaking this test.
    for (int i = 4; i < 7; ++i) EXPECT_GT(sizes[i], 0);
  }
}

TEST(DecoderEntry, DeblockingLevelsAndFormatsNeedACurrentDecoder) {
  TestDecoder decoder(kStreamTypeMpeg4, 48, 32, 3);
  ASSERT_EQ(decoder.Init(), kDecoderOk);
  // Both ends of the range 0 to 100 are tried together with the first value beyond each.
  const struct {
    int32_t level, result;
  } kLevels[] = {{0, kDecoderOk},           {9, kDecoderOk},   {10, kDecoderOk},
                 {50, kDecoderOk},          {100, kDecoderOk}, {101, kDecoderBadParameter},
                 {-1, kDecoderBadParameter}};
  for (const auto& level : kLevels) {
    int32_t value = level.level;
    EXPECT_EQ(DecoderEntry(1, kDecoderOptionDeblock, &value, nullptr), level.result)
        << "level " << level.level;
  }
  EXPECT_EQ(DecoderEntry(1, kDecoderOptionFormat, &decoder.params(), nullptr), kDecoderOk);
  EXPECT_EQ(DecoderEntry(1, kDecoderOptionRelease, nullptr, nullptr), kDecoderOk);
  // Level 10 was accepted above, so its refusal now can only come from the release.
  int32_t level = 10;
  EXPECT_EQ(DecoderEntry(1, kDecoderOptionDeblock, &level, nullptr), kDecoderBadParameter);
  EXPECT_EQ(DecoderEntry(1, kDecoderOptionFormat, &decoder.params(), nullptr),
            kDecoderBadParameter);
}

// Alternating mode puts each anchor out one anchor late: for I P P I the I comes out with the
// first P. Fixed-store mode, with the caller moving each P into the forward store, puts each
// picture out at once; the two agree picture for picture. The calls after the first carry no
// layer header: the layer persists.
TEST(DecoderEntry, AlternatingModeLagsFixedStoreModeByOneAnchor) {
  const auto calls = Calls(Fixture("ippi_48x32.m4v"));
  ASSERT_EQ(calls.size(), 4u);
  TestDecoder alternating(kStreamTypeMpeg4, 48, 32, 3);
  ASSERT_EQ(alternating.Init(), kDecoderOk);
  TestDecoder fixed(kStreamTypeMpeg4, 48, 32, 3);
  const int32_t kFixed = 1;
  ASSERT_EQ(fixed.Init(&kFixed), kDecoderOk);

  std::vector<std::vector<uint8_t>> lagging;
  std::vector<std::vector<uint8_t>> at_once;
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    std::vector<uint8_t> out;
    // Starting at -1 makes the later check for 0 prove that the flag was written.
    int32_t error = -1;
    ASSERT_EQ(alternating.Decode(calls[i], &out, &error), kDecoderOk);
    EXPECT_EQ(error, 0);
    // Only the first call may come back without a picture, since no earlier anchor is waiting
    // then.
    EXPECT_EQ(out.empty(), i == 0);
    if (!out.empty()) lagging.push_back(out);
    ASSERT_EQ(fixed.Decode(calls[i], &out, &error), kDecoderOk);
    EXPECT_EQ(error, 0);
    ASSERT_FALSE(out.empty());
    at_once.push_back(out);
    // Swapping the two pointers promotes the new picture without copying it and leaves the old
    // anchor's memory free for the next one. Nothing follows call 3, so it needs no swap.
    if (i == 1 || i == 2) {  // a P picture in the B store becomes the next forward reference
      std::swap(fixed.params().b_store, fixed.params().anchor_stores[0]);
    }
  }
  // Four calls give three pictures, because the last anchor is still held back. lagging[i] came
  // out at call i + 1 and must equal what fixed-store mode gave at call i.
  ASSERT_EQ(lagging.size(), 3u);
  for (size_t i = 0; i < lagging.size(); ++i) EXPECT_EQ(lagging[i], at_once[i]) << i;
  // If the pictures were all alike, a wrong lag would go unnoticed; this rules that out for the
  // first two.
  EXPECT_NE(at_once[0], at_once[1]);
}

// A VOP with vop_coded 0 is valid: no error, nothing put out, the references stay.
TEST(DecoderEntry, NotCodedVopChangesNothing) {
  const auto calls = Calls(Fixture("ippi_48x32.m4v"));
  BitWriter not_coded;
  not_coded.Put(0x000001B6, 32);
  not_coded.Put(1, 2);  // P
  not_coded.Put(0, 1);  // modulo_time_base
  not_coded.Put(1, 1);
  // A resolution of 25 gives increments 0 to 24, which need five bits. The single 1 bits before
  // and after are the marker bits of the syntax.
  not_coded.Put(3, 5);  // vop_time_increment (resolution 25)
  not_coded.Put(1, 1);
  not_coded.Put(0, 1);  // vop_coded
  not_coded.Align();

  TestDecoder plain(kStreamTypeMpeg4, 48, 32, 3);
  TestDecoder interrupted(kStreamTypeMpeg4, 48, 32, 3);
  ASSERT_EQ(plain.Init(), kDecoderOk);
  ASSERT_EQ(interrupted.Init(), kDecoderOk);
  std::vector<uint8_t> expected;
  std::vector<uint8_t> out;
  int32_t error = -1;
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(plain.Decode(calls[i], &expected, &error), kDecoderOk);
    if (i == 1) {
      EXPECT_EQ(interrupted.Decode(not_coded.bytes(), &out, &error), kDecoderNoResult);
      EXPECT_EQ(error, 0);
      EXPECT_TRUE(out.empty());
    }
    ASSERT_EQ(interrupted.Decode(calls[i], &out, &error), kDecoderOk);
    EXPECT_EQ(out, expected) << "call " << i;
  }
}

// A video object and layer header with the tools the decoder refuses switched on one at a time.
struct LayerTools {
  // The name serves only to label failures. The other defaults together describe a layer the
  // decoder accepts, so each table row states just what it changes.
  const char* name;
  // Quarter sample and newpred are written only when verid is not 1, and the sprite field is then
  // two bits wide instead of one. Rows that need these must set verid 2 as well, or their setting
  // would be lost or cut.
  int verid = 1;
  int shape = 0;
  int width = 48;
  int height = 32;
  int obmc_disable = 1;
  int sprite = 0;
  int bits_per_pixel = 8;
  int quarter_sample = 0;
  int complexity_estimation_disable = 1;
  int data_partitioned = 0;
  int scalability = 0;
  int newpred = 0;
};

// Writes the fields in the order of the ISO/IEC 14496-2 layer syntax. Several exist only for
// certain values of earlier ones, so a condition that disagreed with the decoder's parser would
// shift everything after it.
std::vector<uint8_t> BuildLayer(const LayerTools& t) {
  BitWriter w;
  // The start codes of a video object and a video object layer.
  w.Put(0x00000100, 32);
  w.Put(0x00000120, 32);
  w.Put(0, 1);
  w.Put(1, 8);
  w.Put(1, 1);  // is_object_layer_identifier
  w.Put(static_cast<uint32_t>(t.verid), 4);
  w.Put(1, 3);
  w.Put(1, 4);  // aspect ratio
  w.Put(0, 1);  // vol_control_parameters
  w.Put(static_cast<uint32_t>(t.shape), 2);
  if (t.shape == 3 && t.verid != 1) w.Put(0, 4);
  w.Put(1, 1);
  // 25 ticks per second, in keeping with the five-bit time increment used for this stream's VOPs.
  // Another resolution could change that width and make the appended VOP unreadable.
  w.Put(25, 16);
  w.Put(1, 1);
  w.Put(0, 1);  // fixed_vop_rate
  // Only the rectangular shape carries its size in the layer header.
  if (t.shape == 0) {
    w.Put(1, 1);
    w.Put(static_cast<uint32_t>(t.width), 13);
    w.Put(1, 1);
    w.Put(static_cast<uint32_t>(t.height), 13);
    w.Put(1, 1);
  }
  w.Put(0, 1);  // interlaced
  w.Put(static_cast<uint32_t>(t.obmc_disable), 1);
  // With verid 1 this is a single bit, so value 2, global motion compensation, fits only the later
  // form.
  w.Put(static_cast<uint32_t>(t.sprite), t.verid == 1 ? 1 : 2);
  w.Put(t.bits_per_pixel != 8 ? 1 : 0, 1);
  // The quantiser precision comes first, then the sample depth, four bits each.
  if (t.bits_per_pixel != 8) {
    w.Put(5, 4);
    w.Put(static_cast<uint32_t>(t.bits_per_pixel), 4);
  }
  w.Put(0, 1);  // quant_type
  if (t.verid != 1) w.Put(static_cast<uint32_t>(t.quarter_sample), 1);
  w.Put(static_cast<uint32_t>(t.complexity_estimation_disable), 1);
  w.Put(1, 1);  // resync_marker_disable
  w.Put(static_cast<uint32_t>(t.data_partitioned), 1);
  // The flag for reversible codes is present only in data-partitioned layers.
  if (t.data_partitioned != 0) w.Put(0, 1);
  if (t.verid != 1) {
    w.Put(static_cast<uint32_t>(t.newpred), 1);
    w.Put(0, 1);
  }
  w.Put(static_cast<uint32_t>(t.scalability), 1);
  // next_start_code stuffing
  w.Put(0, 1);
  while (w.bit_count() % 8 != 0) w.Put(1, 1);
  // The stuffing leaves the header on a byte boundary, so a VOP start code can be appended
  // directly. A header that was already aligned gains a whole byte, 0x7F.
  return w.bytes();
}

// A single decoder takes all the refused layers in turn, so the good layer at the end also shows
// that none of them left it unusable.
TEST(DecoderEntry, RefusedLayersGiveNoPictureAndALaterGoodLayerDecodes) {
  const auto calls = Calls(Fixture("ippi_48x32.m4v"));
  // The fixture's first VOP, from its start code on.
  const std::vector<uint8_t>& first = calls[0];
  // The fixture's own headers are cut off, so that the hand-built layer is the one that applies to
  // the VOP.
  size_t vop = FindStartCode(first, 0xB6, 0xB6);
  ASSERT_NE(vop, std::string::npos);
  const std::vector<uint8_t> vop_bytes(first.begin() + static_cast<ptrdiff_t>(vop), first.end());

  const LayerTools kLayers[] = {
      {.name = "binary shape", .shape = 1},
      {.name = "binary only shape", .shape = 2},
      {.name = "grayscale shape", .verid = 2, .shape = 3},
      {.name = "obmc", .obmc_disable = 0},
      {.name = "static sprite", .sprite = 1},
      {.name = "global motion compensation", .verid = 2, .sprite = 2},
      {.name = "12 bits per pixel", .bits_per_pixel = 12},
      {.name = "quarter sample", .verid = 2, .quarter_sample = 1},
      {.name = "complexity estimation", .complexity_estimation_disable = 0},
      {.name = "data partitioned", .data_partitioned = 1},
      {.name = "scalability", .scalability = 1},
      {.name = "newpred", .verid = 2, .newpred = 1},
      {.name = "another size", .width = 64},
  };
  // Initialised for 48 x 32, which is why the well-formed layer of width 64 is refused too.
  TestDecoder decoder(kStreamTypeMpeg4, 48, 32, 3);
  ASSERT_EQ(decoder.Init(), kDecoderOk);
  std::vector<uint8_t> out;
  int32_t error = -1;
  for (const LayerTools& tools : kLayers) {
    SCOPED_TRACE(tools.name);
    std::vector<uint8_t> call = BuildLayer(tools);
    // A valid VOP follows each layer, so the lack of a result comes from the layer and not from a
    // missing picture.
    call.insert(call.end(), vop_bytes.begin(), vop_bytes.end());
    EXPECT_EQ(decoder.Decode(call, &out, &error), kDecoderNoResult);
    // A refused tool is not damage: the error flag stays 0.
    EXPECT_EQ(error, 0);
  }
  // The same hand-built layer without those tools decodes the VOP.
  std::vector<uint8_t> good = BuildLayer({.name = "plain"});
  good.insert(good.end(), vop_bytes.begin(), vop_bytes.end());
  EXPECT_EQ(decoder.Decode(good, &out, &error), kDecoderOk);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(decoder.Decode(calls[1], &out, &error), kDecoderOk);
  EXPECT_EQ(error, 0);
}

// Damaged pictures: cut short or with flipped bytes, each in an exact-size buffer. They set the
// error flag or decode to something, never touch memory outside their buffers (the sanitizer
// build checks), and the next I picture decodes exactly as without them.
TEST(DecoderEntry, DamagedPicturesSetTheErrorFlagAndTheNextIntraPictureIsExact) {
  const auto calls = Calls(Fixture("ippi_48x32.m4v"));
  TestDecoder clean(kStreamTypeMpeg4, 48, 32, 3);
  // Fixed-store mode puts each picture out in its own call, so the output can be compared at once.
  const int32_t kFixed = 1;
  ASSERT_EQ(clean.Init(&kFixed), kDecoderOk);
  std::vector<uint8_t> expected;
  int32_t error = -1;
  ASSERT_EQ(clean.Decode(calls[3], &expected, &error), kDecoderOk);  // needs no reference

  std::vector<std::vector<uint8_t>> damaged;
  // The cuts shorten the P picture and begin with an empty buffer at length 0.
  for (size_t cut = 0; cut < calls[1].size(); cut += 3) {
    damaged.emplace_back(calls[1].begin(), calls[1].begin() + static_cast<ptrdiff_t>(cut));
  }
  // The flips go into the first call, one inverted byte per copy, every fifth byte from offset 8
  // on.
  for (size_t i = 8; i < calls[0].size(); i += 5) {
    std::vector<uint8_t> flipped = calls[0];
    flipped[i] ^= 0xFF;
    damaged.push_back(flipped);
  }
  int errors = 0;
  for (const auto& bad : damaged) {
    TestDecoder decoder(kStreamTypeMpeg4, 48, 32, 3);
    ASSERT_EQ(decoder.Init(&kFixed), kDecoderOk);
    std::vector<uint8_t> out;
    ASSERT_EQ(decoder.Decode(calls[0], &out, &error), kDecoderOk);
    // The return value is not checked because damaged data may still decode; only the error flag
    // is counted.
    decoder.Decode(bad, &out, &error);
    errors += error;
    ASSERT_EQ(decoder.Decode(calls[3], &out, &error), kDecoderOk);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(out, expected);
  }
  // Guards against a decoder that never reports damage, which would pass all the checks in the
  // loop.
  EXPECT_GT(errors, 10);
}

// A picture cut before its last macroblock is an error, not a clean picture.
TEST(DecoderEntry, DataEndingBeforeTheLastMacroblockIsAnError) {
  const auto calls = Calls(Fixture("ippi_48x32.m4v"));
  TestDecoder decoder(kStreamTypeMpeg4, 48, 32, 3);
  ASSERT_EQ(decoder.Init(), kDecoderOk);
  std::vector<uint8_t> out;
  int32_t error = -1;
  std::vector<uint8_t> cut(calls[0].begin(), calls[0].end() - 40);
  // The call itself still succeeds; the missing macroblocks show only in the separate error flag,
  // which callers must therefore read as well.
  EXPECT_EQ(decoder.Decode(cut, &out, &error), kDecoderOk);
  EXPECT_EQ(error, 1);
}

}  // namespace
