// The watermark check through the decoder's own MPEG-4 and JPEG paths. Pictures whose
// coefficient levels carry the mark are written as streams: intra MPEG-4 pictures by a small
// writer of ISO/IEC 14496-2 syntax (ffmpeg must decode them to our pictures), JPEG pictures by
// libjpeg-turbo from the coefficients themselves. They are decoded with the check on and the
// status read after each picture: a marked stream passes, and a changed coefficient is reported
// at the picture and macroblock where the check finds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "stream_dvr_viewer/decoder/decoder_entry.h"
#include "stream_dvr_viewer/decoder/internal/watermark_tables.h"
#include "stream_dvr_viewer/decoder/tests/bit_writer.h"
#include "stream_dvr_viewer/decoder/tests/reference_tools.h"
#include "stream_dvr_viewer/decoder/tests/test_decoder.h"
#include "stream_dvr_viewer/decoder/tests/watermark_embedder.h"

namespace {

using namespace drelin_decoder_test;

constexpr int32_t kColumns = 10;  // two groups of five macroblocks per row
constexpr int32_t kRows = 4;
constexpr int32_t kWidth = 16 * kColumns;
constexpr int32_t kHeight = 16 * kRows;
constexpr int kCarrierRow = 3;
constexpr int kPictures = 3;

// The natural position of each zigzag index (ITU-T T.81, Figure A.6; ISO/IEC 14496-2, 7.4.2).
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The levels of one macroblock, as the check reads them: four luminance blocks, then Cb and Cr,
// each in natural order with the DC level at position 0.
struct Macroblock {
  int16_t levels[6][64];
};
using Picture = std::vector<Macroblock>;

enum class Change { kNone, kCarrierParity, kDcLevel };

struct Tamper {
  int32_t picture = -1;
  int32_t macroblock = -1;
  Change change = Change::kNone;
};

int32_t KeyWord(int i) { return 0x3C00 + 7 * i; }  // only the low byte counts

// kPictures pictures of random levels (the DC level from `dc_low` to `dc_high`, AC levels in
// the first twelve zigzag positions) with the mark embedded, then `tamper` applied.
std::vector<Picture> MarkedPictures(int dc_low, int dc_high, const Tamper& tamper) {
  uint8_t key[16];
  for (int i = 0; i < 16; ++i) {
    key[i] = static_cast<uint8_t>(KeyWord(drelin_decoder::kWatermarkKeyOrder[i]));
  }
  Embedder embedder(key, kCarrierRow);
  std::mt19937 random(20240601u);
  std::uniform_int_distribution<int> dc(dc_low, dc_high);
  std::uniform_int_distribution<int> ac(-6, 6);
  std::vector<Picture> pictures(kPictures, Picture(kColumns * kRows));
  for (int32_t p = 0; p < kPictures; ++p) {
    for (int32_t m = 0; m < kColumns * kRows; ++m) {
      Macroblock& macroblock = pictures[p][m];
      for (auto& block : macroblock.levels) {
        std::fill(std::begin(block), std::end(block), int16_t{0});
        block[0] = static_cast<int16_t>(dc(random));
        for (int k = 1; k <= 12; ++k) block[kZigzag[k]] = static_cast<int16_t>(ac(random));
        // Every block carries an AC level: the MPEG-4 writer codes every block.
        if (std::all_of(block + 1, block + 64, [](int16_t v) { return v == 0; })) {
          block[kZigzag[12]] = 1;
        }
      }
      embedder.Macroblock(macroblock.levels, m % kColumns, kColumns);
      if (p != tamper.picture || m != tamper.macroblock) continue;
      if (tamper.change == Change::kCarrierParity) FlipParity(macroblock.levels);
      // The DC level is never a carrier: only the group's message changes.
      if (tamper.change == Change::kDcLevel) macroblock.levels[0][0] += 2;
    }
  }
  return pictures;
}

// ---------------------------------------------------------------------------------------------
// MPEG-4: rectangular simple-profile layer, intra VOPs at quantiser 4, where both DC scalers
// are 8 (ISO/IEC 14496-2, Table 7-1). Every macroblock is intra with all six blocks coded, no
// AC prediction, the DC through the DC size codes and every AC level through the third escape.

constexpr int kQuantiser = 4;
constexpr int kDcScaler = 8;

void NextStartCode(BitWriter& bits) {
  bits.PutBit(0);
  while (bits.bit_count() % 8 != 0) bits.PutBit(1);
}

std::vector<uint8_t> Mpeg4Headers() {
  BitWriter bits;
  bits.Put(0x000001B0, 32);  // visual_object_sequence_start_code
  bits.Put(0x01, 8);         // simple profile, level 1
  bits.Put(0x000001B5, 32);  // visual_object_start_code
  bits.PutBit(0);            // is_visual_object_identifier
  bits.Put(1, 4);            // visual_object_type: video
  bits.PutBit(0);            // video_signal_type
  NextStartCode(bits);
  bits.Put(0x00000100, 32);  // video_object_start_code
  bits.Put(0x00000120, 32);  // video_object_layer_start_code
  bits.PutBit(0);            // random_accessible_vol
  bits.Put(1, 8);            // video_object_type_indication: simple object
  bits.PutBit(0);            // is_object_layer_identifier
  bits.Put(1, 4);            // aspect_ratio_info: square pixels
  bits.PutBit(0);            // vol_control_parameters
  bits.Put(0, 2);            // video_object_layer_shape: rectangular
  bits.PutBit(1);
  bits.Put(25, 16);  // vop_time_increment_resolution
  bits.PutBit(1);
  bits.PutBit(0);  // fixed_vop_rate
  bits.PutBit(1);
  bits.Put(kWidth, 13);
  bits.PutBit(1);
  bits.Put(kHeight, 13);
  bits.PutBit(1);
  bits.PutBit(0);  // interlaced
  bits.PutBit(1);  // obmc_disable
  bits.PutBit(0);  // sprite_enable
  bits.PutBit(0);  // not_8_bit
  bits.PutBit(0);  // quant_type: H.263
  bits.PutBit(1);  // complexity_estimation_disable
  bits.PutBit(1);  // resync_marker_disable
  bits.PutBit(0);  // data_partitioned
  bits.PutBit(0);  // scalability
  NextStartCode(bits);
  return bits.bytes();
}

// ISO/IEC 14496-2, Tables B-13 and B-14: dct_dc_size_luminance and _chrominance, by size.
struct Code {
  uint32_t bits;
  int length;
};
constexpr Code kDcSizeLuma[13] = {{3, 3}, {3, 2}, {2, 2}, {2, 3}, {1, 3},  {1, 4}, {1, 5},
                                  {1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10}, {1, 11}};
constexpr Code kDcSizeChroma[13] = {{3, 2}, {2, 2}, {1, 2}, {1, 3},  {1, 4},  {1, 5}, {1, 6},
                                    {1, 7}, {1, 8}, {1, 9}, {1, 10}, {1, 11}, {1, 12}};

// The DC levels of the blocks already written, in block units; 128 (1024 / 8) outside.
class DcGrid {
 public:
  DcGrid(int width, int height)
      : width_(width), levels_(static_cast<size_t>(width) * height, kOutside) {}
  int At(int x, int y) const { return x < 0 || y < 0 ? kOutside : levels_[y * width_ + x]; }
  void Set(int x, int y, int level) { levels_[y * width_ + x] = level; }
  // ISO/IEC 14496-2, 7.4.3.1: from the block above when the gradient across the left and
  // above-left blocks is the smaller one, else from the left.
  int Predict(int x, int y) const {
    const int a = At(x - 1, y);
    const int b = At(x - 1, y - 1);
    const int c = At(x, y - 1);
    return std::abs(a - b) < std::abs(b - c) ? c : a;
  }

 private:
  static constexpr int kOutside = 1024 / kDcScaler;
  int width_;
  std::vector<int> levels_;
};

void PutIntraBlock(BitWriter& bits, const int16_t* levels, bool luma, int predicted) {
  const int difference = levels[0] - predicted;
  int size = 0;
  while ((std::abs(difference) >> size) != 0) ++size;
  const Code& code = luma ? kDcSizeLuma[size] : kDcSizeChroma[size];
  bits.Put(code.bits, code.length);
  if (size > 0) {
    // dct_dc_differential: a negative value as its ones' complement in `size` bits.
    bits.Put(static_cast<uint32_t>(difference > 0 ? difference : difference + (1 << size) - 1),
             size);
    if (size > 8) bits.PutBit(1);
  }
  int last = 63;
  while (last > 0 && levels[kZigzag[last]] == 0) --last;
  int run = 0;
  for (int k = 1; k <= last; ++k) {
    const int level = levels[kZigzag[k]];
    if (level == 0) {
      ++run;
      continue;
    }
    bits.Put(0x03, 7);  // escape
    bits.Put(0x03, 2);  // third escape: last, run and level in fixed length
    bits.PutBit(k == last ? 1 : 0);
    bits.Put(static_cast<uint32_t>(run), 6);
    bits.PutBit(1);
    bits.Put(static_cast<uint32_t>(level) & 0xFFF, 12);
    bits.PutBit(1);
    run = 0;
  }
}

std::vector<uint8_t> Mpeg4IntraVop(const Picture& picture, int time) {
  BitWriter bits;
  bits.Put(0x000001B6, 32);
  bits.Put(0, 2);  // vop_coding_type: I
  bits.PutBit(0);  // modulo_time_base
  bits.PutBit(1);
  bits.Put(static_cast<uint32_t>(time % 25), 5);  // ceil(log2(25)) bits
  bits.PutBit(1);
  bits.PutBit(1);  // vop_coded
  bits.Put(0, 3);  // intra_dc_vlc_thr: the DC size codes always
  bits.Put(kQuantiser, 5);
  DcGrid luma(2 * kColumns, 2 * kRows);
  DcGrid chroma[2] = {DcGrid(kColumns, kRows), DcGrid(kColumns, kRows)};
  for (int32_t m = 0; m < kColumns * kRows; ++m) {
    const int mx = m % kColumns;
    const int my = m / kColumns;
    bits.Put(0x3, 3);  // mcbpc: intra, both chrominance blocks coded
    bits.PutBit(0);    // ac_pred_flag
    bits.Put(0x3, 2);  // cbpy: all four luminance blocks coded
    for (int b = 0; b < 6; ++b) {
      const int16_t* levels = picture[m].levels[b];
      const int x = b < 4 ? 2 * mx + (b & 1) : mx;
      const int y = b < 4 ? 2 * my + (b >> 1) : my;
      DcGrid& grid = b < 4 ? luma : chroma[b - 4];
      PutIntraBlock(bits, levels, b < 4, grid.Predict(x, y));
      grid.Set(x, y, levels[0]);
    }
  }
  NextStartCode(bits);
  return bits.bytes();
}

std::vector<std::vector<uint8_t>> Mpeg4Calls(const std::vector<Picture>& pictures) {
  std::vector<std::vector<uint8_t>> calls;
  for (size_t p = 0; p < pictures.size(); ++p) {
    std::vector<uint8_t> call = p == 0 ? Mpeg4Headers() : std::vector<uint8_t>{};
    const std::vector<uint8_t> vop = Mpeg4IntraVop(pictures[p], static_cast<int>(p));
    call.insert(call.end(), vop.begin(), vop.end());
    calls.push_back(call);
  }
  return calls;
}

// ---------------------------------------------------------------------------------------------
// JPEG: 4:2:0 with quantisation tables of ones, so that the values the check reads are the
// levels; libjpeg-turbo writes the coefficients with the typical Huffman tables of T.81 Annex K.

std::vector<uint8_t> JpegPicture(const Picture& picture) {
  jpeg_compress_struct compress{};
  jpeg_error_mgr errors{};
  compress.err = jpeg_std_error(&errors);
  jpeg_create_compress(&compress);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&compress, &buffer, &size);
  compress.image_width = kWidth;
  compress.image_height = kHeight;
  compress.input_components = 3;
  compress.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&compress);
  jpeg_set_colorspace(&compress, JCS_YCbCr);
  unsigned int ones[64];
  std::fill(std::begin(ones), std::end(ones), 1u);
  jpeg_add_quant_table(&compress, 0, ones, 100, TRUE);
  jpeg_add_quant_table(&compress, 1, ones, 100, TRUE);
  jvirt_barray_ptr arrays[3];
  for (int c = 0; c < 3; ++c) {
    jpeg_component_info& component = compress.comp_info[c];
    component.h_samp_factor = c == 0 ? 2 : 1;
    component.v_samp_factor = c == 0 ? 2 : 1;
    component.quant_tbl_no = c == 0 ? 0 : 1;
    arrays[c] = compress.mem->request_virt_barray(
        reinterpret_cast<j_common_ptr>(&compress), JPOOL_IMAGE, TRUE,
        static_cast<JDIMENSION>(c == 0 ? 2 * kColumns : kColumns),
        static_cast<JDIMENSION>(c == 0 ? 2 * kRows : kRows), component.v_samp_factor);
  }
  jpeg_write_coefficients(&compress, arrays);
  for (int32_t m = 0; m < kColumns * kRows; ++m) {
    const int mx = m % kColumns;
    const int my = m / kColumns;
    for (int b = 0; b < 6; ++b) {
      const int c = b < 4 ? 0 : b - 3;
      const int x = c == 0 ? 2 * mx + (b & 1) : mx;
      const int y = c == 0 ? 2 * my + (b >> 1) : my;
      JBLOCKARRAY row =
          compress.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&compress), arrays[c],
                                           static_cast<JDIMENSION>(y), 1, TRUE);
      std::copy(std::begin(picture[m].levels[b]), std::end(picture[m].levels[b]), row[0][x]);
    }
  }
  jpeg_finish_compress(&compress);
  std::vector<uint8_t> jpeg(buffer, buffer + size);
  jpeg_destroy_compress(&compress);
  std::free(buffer);
  return jpeg;
}

std::vector<std::vector<uint8_t>> JpegCalls(const std::vector<Picture>& pictures) {
  std::vector<std::vector<uint8_t>> calls;
  for (const Picture& picture : pictures) calls.push_back(JpegPicture(picture));
  return calls;
}

// ---------------------------------------------------------------------------------------------

struct PathCase {
  const char* name;
  int32_t stream_type;
  int dc_low, dc_high;  // the DC levels' range: mid-grey pictures
  std::vector<std::vector<uint8_t>> (*write)(const std::vector<Picture>&);
};

const PathCase kPaths[] = {
    {"Mpeg4", kStreamTypeMpeg4, 60, 200, Mpeg4Calls},
    {"Jpeg", kStreamTypeJpeg, -300, 300, JpegCalls},
};

struct CheckCase {
  const char* name;
  int32_t early;  // the early-report flag
  Tamper tamper;
  // Where the check finds it (picture -1: nowhere) and what option 0x100000 answers there.
  int32_t found_picture, found_macroblock, found_result;
};

const CheckCase kChecks[] = {
    {"Intact", 0, {}, -1, -1, kWatermarkIntact},
    // Macroblock 12 lies in the group of 10 to 14: its parities are compared at 15 ...
    {"CarrierParityChanged", 0, {1, 12, Change::kCarrierParity}, 1, 15, kWatermarkFailed},
    // ... its message makes the bits that the group of 15 to 19 carries, compared at 20.
    {"DcLevelChanged", 0, {2, 12, Change::kDcLevel}, 2, 20, kWatermarkFailed},
    // Found at macroblock 5 of the first picture, which is answered as intact.
    {"FoundAtPicture0Macroblock5", 1, {0, 1, Change::kCarrierParity}, 0, 5, kWatermarkIntact},
    {"FoundAtPicture1Macroblock5", 1, {1, 1, Change::kCarrierParity}, 1, 5, kWatermarkFailed},
};

TEST(WatermarkStreams, MarkedPicturesPassAndAChangeIsFoundWhereTheCheckSaysIt) {
  for (const PathCase& path : kPaths) {
    for (const CheckCase& c : kChecks) {
      SCOPED_TRACE(std::string(path.name) + " " + c.name);
      const std::vector<std::vector<uint8_t>> calls =
          path.write(MarkedPictures(path.dc_low, path.dc_high, c.tamper));
      TestDecoder decoder(path.stream_type, kWidth, kHeight, 3);
      ASSERT_EQ(decoder.sizes_result(), kDecoderOk);
      ASSERT_EQ(decoder.Init(), kDecoderOk);
      WatermarkParams params{.switches = 1 | c.early << 1, .row = kCarrierRow - 1, .key_words = {}};
      for (int i = 0; i < 16; ++i) params.key_words[i] = KeyWord(i);
      ASSERT_EQ(DecoderEntry(1, kDecoderOptionWatermarkSetup, &decoder.params(), &params),
                kDecoderOk);
      for (int32_t p = 0; p < kPictures; ++p) {
        SCOPED_TRACE("picture " + std::to_string(p));
        int32_t error = -1;
        ASSERT_EQ(decoder.Decode(calls[p], nullptr, &error, 0), kDecoderOk);
        ASSERT_EQ(error, 0);
        int32_t picture = -1;
        int32_t macroblock = -1;
        const int32_t result =
            DecoderEntry(1, kDecoderOptionWatermarkStatus, &picture, &macroblock);
        if (p != c.found_picture) {
          EXPECT_EQ(result, kWatermarkIntact);
          continue;
        }
        EXPECT_EQ(result, c.found_result);
        EXPECT_EQ(picture, p);
        EXPECT_EQ(macroblock, c.found_macroblock);
      }
    }
  }
}

// The MPEG-4 writer's pictures are what a standard decoder makes of them: ffmpeg's decode
// matches ours picture by picture.
TEST(WatermarkStreams, Mpeg4PicturesMatchFfmpegsDecode) {
  const std::vector<std::vector<uint8_t>> calls = Mpeg4Calls(MarkedPictures(60, 200, {}));
  const std::string directory = WorkDirectory();
  const std::string stream_path = directory + "/marked.m4v";
  const std::string reference_path = directory + "/marked.yuv";
  {
    FILE* file = std::fopen(stream_path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    for (const auto& call : calls) std::fwrite(call.data(), 1, call.size(), file);
    std::fclose(file);
  }
  ASSERT_TRUE(RunCommand("ffmpeg -v error -y -threads 1 -flags +bitexact -idct simple -i " +
                         stream_path + " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " +
                         reference_path));
  const std::vector<uint8_t> reference = ReadFileBytes(reference_path);
  const size_t luma = static_cast<size_t>(kWidth) * kHeight;
  const size_t picture = luma * 3 / 2;
  ASSERT_EQ(reference.size(), picture * kPictures);
  TestDecoder decoder(kStreamTypeMpeg4, kWidth, kHeight, 3);
  const int32_t kFixed = 1;  // each picture is put out by its own call
  ASSERT_EQ(decoder.Init(&kFixed), kDecoderOk);
  for (int p = 0; p < kPictures; ++p) {
    std::vector<uint8_t> out;
    int32_t error = -1;
    ASSERT_EQ(decoder.Decode(calls[p], &out, &error), kDecoderOk);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(out.size(), picture);
    const std::vector<uint8_t> ours = Yv12ToI420(out, kWidth, kHeight);
    const uint8_t* theirs = reference.data() + p * picture;
    const double y = Psnr(ours.data(), theirs, luma);
    const double u = Psnr(ours.data() + luma, theirs + luma, luma / 4);
    const double v = Psnr(ours.data() + luma * 5 / 4, theirs + luma * 5 / 4, luma / 4);
    EXPECT_GE(std::min({y, u, v}), 50.0)
        << "picture " << p << ": Y " << y << " Cb " << u << " Cr " << v;
  }
}

}  // namespace
