// The watermark check through the decoder's own MPEG-4, JPEG and MPEG-2 paths. Pictures whose
// coefficient levels carry the mark are written as streams: intra MPEG-4 pictures by a small
// writer of ISO/IEC 14496-2 syntax (ffmpeg must decode them to our pictures), JPEG pictures by
// libjpeg-turbo from the coefficients themselves, MPEG-2 frame and field pictures by a small
// writer of ISO/IEC 13818-2 syntax (ffmpeg must decode them without error). They are decoded
// with the check on and the status read after each call: a marked stream passes, and a changed
// coefficient is reported at the picture and macroblock where the check finds it.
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
#include "stream_dvr_viewer/decoder/internal/mpeg2_tables.h"
#include "stream_dvr_viewer/decoder/internal/watermark_tables.h"
#include "stream_dvr_viewer/decoder/tests/bit_writer.h"
#include "stream_dvr_viewer/decoder/tests/reference_tools.h"
#include "stream_dvr_viewer/decoder/tests/test_decoder.h"
#include "stream_dvr_viewer/decoder/tests/watermark_embedder.h"

namespace {

using namespace drelin_decoder_test;

constexpr int32_t kColumns = 10;  // two groups of five macroblocks per row
constexpr int32_t kRows = 4;      // of a picture: a frame, or each field of a frame twice as high
constexpr int32_t kWidth = 16 * kColumns;
constexpr int32_t kHeight = 16 * kRows;
constexpr int kCarrierRow = 3;
constexpr int kPictures = 3;
constexpr int kFields = 4;  // two frames of field pictures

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

// Makes a macroblock's random levels fit how a writer codes it (a skipped macroblock has none),
// before the mark goes in.
using Shape = void (*)(int32_t picture, int32_t macroblock, Macroblock& levels);

enum class Change { kNone, kCarrierParity, kDcLevel };

struct Tamper {
  int32_t picture = -1;
  int32_t macroblock = -1;
  Change change = Change::kNone;
};

int32_t KeyWord(int i) { return 0x3C00 + 7 * i; }  // only the low byte counts

// `count` pictures of random levels (the DC level from `dc_low` to `dc_high`, AC levels in the
// first twelve zigzag positions), shaped, with the mark embedded, then `tamper` applied.
std::vector<Picture> MarkedPictures(int dc_low, int dc_high, const Tamper& tamper,
                                    int count = kPictures, Shape shape = nullptr) {
  uint8_t key[16];
  for (int i = 0; i < 16; ++i) {
    key[i] = static_cast<uint8_t>(KeyWord(drelin_decoder::kWatermarkKeyOrder[i]));
  }
  Embedder embedder(key, kCarrierRow);
  std::mt19937 random(20240601u);
  std::uniform_int_distribution<int> dc(dc_low, dc_high);
  std::uniform_int_distribution<int> ac(-6, 6);
  std::vector<Picture> pictures(static_cast<size_t>(count), Picture(kColumns * kRows));
  for (int32_t p = 0; p < count; ++p) {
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
      if (shape != nullptr) shape(p, m, macroblock);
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
// MPEG-2: a main-profile sequence that may hold interlaced frames, coded as frame pictures
// (I P P) or as field pictures (the two fields of an I frame, then of a P frame; each field is
// a picture of kColumns x kRows macroblocks). The P-pictures use what their structure has:
// every motion type with its field selects or dual prime's dmvectors, prediction without
// motion, motion without levels, skipped and intra macroblocks; some pictures carry
// concealment vectors, and some macroblocks a quantiser. Intra DC levels go through the DC size
// codes, every other level through the escape (ITU-T H.262, 7.2.2.3).

enum class Mpeg2Mode { kIntra, kMotion, kNoMotion, kMotionOnly, kSkipped };

struct Mpeg2Macroblock {
  Mpeg2Mode mode;
  int32_t motion_type;  // frame_motion_type or field_motion_type: 1, 2 or 3
  bool quant;
};

bool Mpeg2IntraPicture(int32_t picture, bool fields) {
  return picture == 0 || (fields && picture == 1);
}

// q_scale_type 1 (7.4.2.2) in one picture.
bool Mpeg2NonLinearQuantiser(int32_t picture) { return picture == 1; }

// The quantiser_scale a quantiser_scale_code stands for in the picture.
int Mpeg2QuantiserScale(int32_t picture, int code) {
  return Mpeg2NonLinearQuantiser(picture) ? drelin_decoder::kMpeg2NonLinearQuantiserScale[code]
                                          : 2 * code;
}

// The quantiser_scale_code a macroblock with a quantiser sets.
int Mpeg2MacroblockQuantiser(int32_t macroblock) { return 1 + macroblock % 31; }

// How a macroblock is coded. Macroblocks 1 and 12, which the checks change, are coded with
// levels; a row's first and last macroblocks are never skipped (7.6.6).
Mpeg2Macroblock Mpeg2Coding(int32_t picture, int32_t macroblock, bool fields) {
  const bool quant = macroblock % 3 == 0;
  if (Mpeg2IntraPicture(picture, fields)) return {Mpeg2Mode::kIntra, 0, quant};
  const int32_t column = macroblock % kColumns;
  if (column == 3 || column == 4) return {Mpeg2Mode::kSkipped, 0, false};
  if (column == 7) return {Mpeg2Mode::kMotionOnly, 1 + macroblock % 3, false};
  const int32_t turn = (macroblock + picture) % 5;
  if (turn == 0) return {Mpeg2Mode::kIntra, 0, quant};
  if (turn == 4) return {Mpeg2Mode::kNoMotion, 0, quant};
  return {Mpeg2Mode::kMotion, turn, quant};
}

// Macroblocks without levels lose them; non-intra blocks get small first levels, and some of
// their chrominance and lower luminance blocks are left uncoded.
void ShapeMpeg2(int32_t picture, int32_t macroblock, Macroblock& levels, bool fields) {
  const Mpeg2Mode mode = Mpeg2Coding(picture, macroblock, fields).mode;
  if (mode == Mpeg2Mode::kIntra) return;
  for (int b = 0; b < 6; ++b) {
    int16_t* block = levels.levels[b];
    if (mode == Mpeg2Mode::kSkipped || mode == Mpeg2Mode::kMotionOnly ||
        (b > 0 && (macroblock + b + picture) % 3 == 0)) {
      std::fill(block, block + 64, int16_t{0});
    } else {
      block[0] = static_cast<int16_t>(block[0] % 7 - 3);
    }
  }
}

void ShapeMpeg2Frames(int32_t picture, int32_t macroblock, Macroblock& levels) {
  ShapeMpeg2(picture, macroblock, levels, false);
}
void ShapeMpeg2Fields(int32_t picture, int32_t macroblock, Macroblock& levels) {
  ShapeMpeg2(picture, macroblock, levels, true);
}

// Annex B: Tables B-12 and B-13 (dct_dc_size by size), B-1 (macroblock_address_increment 1 to
// 3), B-10 (motion_code 0 to 3, before its sign).
constexpr Code kMpeg2DcSizeLuma[12] = {{4, 3},  {0, 2},  {1, 2},   {5, 3},   {6, 3},   {14, 4},
                                       {30, 5}, {62, 6}, {126, 7}, {254, 8}, {510, 9}, {511, 9}};
constexpr Code kMpeg2DcSizeChroma[12] = {{0, 2},   {1, 2},   {2, 2},     {6, 3},
                                         {14, 4},  {30, 5},  {62, 6},    {126, 7},
                                         {254, 8}, {510, 9}, {1022, 10}, {1023, 10}};
constexpr Code kAddressIncrement[4] = {{0, 0}, {1, 1}, {3, 3}, {2, 3}};  // by increment
constexpr Code kMotionCode[4] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}};

constexpr int kMpeg2Quantiser = 8;  // quantiser_scale_code of every slice
constexpr int kMpeg2FCode = 2;      // one residual bit per vector component

class Mpeg2Writer {
 public:
  explicit Mpeg2Writer(bool fields) : fields_(fields) {}

  // One call per picture; the sequence headers go with the first.
  std::vector<std::vector<uint8_t>> Calls(const std::vector<Picture>& pictures) {
    std::vector<std::vector<uint8_t>> calls;
    for (int32_t p = 0; p < static_cast<int32_t>(pictures.size()); ++p) {
      BitWriter bits;
      if (p == 0) PutSequenceHeaders(bits);
      PutPicture(bits, pictures[p], p);
      bits.Align();
      calls.push_back(bits.bytes());
    }
    return calls;
  }

 private:
  void PutSequenceHeaders(BitWriter& bits) {
    bits.Put(0x000001B3, 32);  // sequence_header
    bits.Put(kWidth, 12);
    bits.Put(fields_ ? 2 * kHeight : kHeight, 12);
    bits.Put(1, 4);      // aspect_ratio_information: square samples
    bits.Put(3, 4);      // frame_rate_code: 25 Hz
    bits.Put(5000, 18);  // bit_rate_value: 2 Mbit/s
    bits.PutBit(1);
    bits.Put(112, 10);  // vbv_buffer_size_value
    bits.PutBit(0);     // constrained_parameters_flag
    bits.PutBit(0);     // load_intra_quantiser_matrix
    bits.PutBit(0);     // load_non_intra_quantiser_matrix
    bits.Align();
    bits.Put(0x000001B5, 32);
    bits.Put(1, 4);           // sequence_extension
    bits.Put(0x48, 8);        // main profile, main level
    bits.PutBit(0);           // progressive_sequence
    bits.Put(1, 2);           // chroma_format: 4:2:0
    bits.Put(0, 2 + 2 + 12);  // size extensions, bit_rate_extension
    bits.PutBit(1);
    bits.Put(0, 8);      // vbv_buffer_size_extension
    bits.PutBit(1);      // low_delay: no B-pictures
    bits.Put(0, 2 + 5);  // frame_rate_extension_n and _d
    bits.Align();
    bits.Put(0x000001B8, 32);  // group_of_pictures_header
    bits.Put(1 << 12, 25);     // time_code 00:00:00.00 with its marker bit
    bits.PutBit(1);            // closed_gop
    bits.PutBit(0);            // broken_link
    bits.Align();
  }

  void PutPicture(BitWriter& bits, const Picture& picture, int32_t p) {
    const bool intra = Mpeg2IntraPicture(p, fields_);
    concealment_ = p % 2 == 1;
    bits.Put(0x00000100, 32);                                  // picture_header
    bits.Put(static_cast<uint32_t>(fields_ ? p / 2 : p), 10);  // temporal_reference
    bits.Put(intra ? 1 : 2, 3);                                // picture_coding_type
    bits.Put(0xFFFF, 16);                                      // vbv_delay
    if (!intra) {
      bits.PutBit(0);  // full_pel_forward_vector
      bits.Put(7, 3);  // forward_f_code: 7 in ISO/IEC 13818-2 streams
    }
    bits.PutBit(0);  // extra_bit_picture
    bits.Align();
    bits.Put(0x000001B5, 32);
    bits.Put(8, 4);  // picture_coding_extension
    const bool forward = !intra || concealment_;
    bits.Put(forward ? kMpeg2FCode : 15, 4);
    bits.Put(forward ? kMpeg2FCode : 15, 4);
    bits.Put(15, 4);  // backward f_codes: unused
    bits.Put(15, 4);
    precision_ = p % 3;
    bits.Put(static_cast<uint32_t>(precision_), 2);   // intra_dc_precision
    bits.Put(fields_ ? 1 + p % 2 : 3, 2);             // picture_structure: top, bottom, frame
    bits.PutBit(fields_ ? 0 : 1);                     // top_field_first
    bits.PutBit(0);                                   // frame_pred_frame_dct
    bits.PutBit(concealment_ ? 1 : 0);                // concealment_motion_vectors
    bits.PutBit(Mpeg2NonLinearQuantiser(p) ? 1 : 0);  // q_scale_type
    bits.Put(0, 1 + 1 + 1 + 1 + 1 + 1);  // intra_vlc_format, alternate_scan, repeat_first_field,
                                         // chroma_420_type, progressive_frame, composite
    bits.Align();
    for (int32_t row = 0; row < kRows; ++row) {
      bits.Put(0x00000101 + static_cast<uint32_t>(row), 32);  // slice_vertical_position
      bits.Put(kMpeg2Quantiser, 5);
      bits.PutBit(0);  // extra_bit_slice
      ResetDc();
      int increment = 0;
      for (int32_t column = 0; column < kColumns; ++column) {
        const int32_t m = row * kColumns + column;
        ++increment;
        const Mpeg2Macroblock coding = Mpeg2Coding(p, m, fields_);
        if (coding.mode == Mpeg2Mode::kSkipped) continue;
        if (increment > 1) ResetDc();  // after skipped macroblocks (7.2.1)
        bits.Put(kAddressIncrement[increment].bits, kAddressIncrement[increment].length);
        increment = 0;
        PutMacroblock(bits, picture[m], coding, intra, m);
      }
      bits.Align();
    }
  }

  void PutMacroblock(BitWriter& bits, const Macroblock& levels, const Mpeg2Macroblock& coding,
                     bool intra_picture, int32_t m) {
    const bool intra = coding.mode == Mpeg2Mode::kIntra;
    const bool motion = coding.mode == Mpeg2Mode::kMotion || coding.mode == Mpeg2Mode::kMotionOnly;
    int pattern = 0;
    for (int b = 0; b < 6; ++b) {
      if (std::any_of(levels.levels[b], levels.levels[b] + 64, [](int16_t v) { return v != 0; })) {
        pattern |= 32 >> b;
      }
    }
    // macroblock_type, Tables B-2 and B-3.
    if (intra_picture) {
      bits.Put(1, coding.quant ? 2 : 1);
    } else if (intra) {
      bits.Put(coding.quant ? 1 : 3, coding.quant ? 6 : 5);
    } else if (coding.mode == Mpeg2Mode::kMotion) {
      bits.Put(coding.quant ? 2 : 1, coding.quant ? 5 : 1);
    } else if (coding.mode == Mpeg2Mode::kNoMotion) {
      bits.Put(1, coding.quant ? 5 : 2);
    } else {
      bits.Put(1, 3);  // motion, not coded
    }
    if (motion) bits.Put(static_cast<uint32_t>(coding.motion_type), 2);
    if (!fields_ && coding.mode != Mpeg2Mode::kMotionOnly) bits.PutBit(Random(2));  // dct_type
    if (coding.quant) bits.Put(static_cast<uint32_t>(Mpeg2MacroblockQuantiser(m)), 5);
    if (motion) PutMotionVectors(bits, coding.motion_type);
    if (intra && concealment_) {
      PutMotionVectors(bits, fields_ ? 1 : 2);
      bits.PutBit(1);  // marker
    }
    if (!intra && coding.mode != Mpeg2Mode::kMotionOnly) {
      const auto* code =
          std::find_if(std::begin(drelin_decoder::kMpeg2CodedBlockPattern),
                       std::end(drelin_decoder::kMpeg2CodedBlockPattern),
                       [&](const drelin_decoder::VlcCode& c) { return c.value == pattern; });
      bits.Put(code->code, code->length);
    }
    if (!intra) ResetDc();
    for (int b = 0; b < 6; ++b) {
      if (intra || (pattern & (32 >> b)) != 0) PutBlock(bits, levels.levels[b], intra, b);
    }
  }

  // motion_vectors(0), 6.2.5.2, Tables 6-17 and 6-18: a frame picture's field prediction has
  // two vectors with a field select each, its frame prediction one vector; a field picture's
  // field prediction one vector with its field select, its 16x8 prediction two; dual prime
  // one vector with dmvectors and no field select.
  void PutMotionVectors(BitWriter& bits, int32_t motion_type) {
    const bool dual_prime = motion_type == 3;
    const int count = (fields_ ? motion_type == 2 : motion_type == 1) ? 2 : 1;
    const bool field_select = !dual_prime && (fields_ || motion_type != 2);
    for (int r = 0; r < count; ++r) {
      if (field_select) bits.PutBit(Random(2));  // motion_vertical_field_select
      for (int t = 0; t < 2; ++t) {
        const uint32_t magnitude = Random(4);
        bits.Put(kMotionCode[magnitude].bits, kMotionCode[magnitude].length);
        if (magnitude != 0) {
          bits.PutBit(Random(2));                                     // sign
          bits.Put(Random(1 << (kMpeg2FCode - 1)), kMpeg2FCode - 1);  // motion_residual
        }
        if (dual_prime) {  // dmvector, Table B-11: 0, 10 (+1), 11 (-1)
          const uint32_t dmvector = Random(3);
          bits.Put(dmvector == 0 ? 0 : 1 + dmvector, dmvector == 0 ? 1 : 2);
        }
      }
    }
  }

  void PutBlock(BitWriter& bits, const int16_t* levels, bool intra, int b) {
    int first = 0;
    if (intra) {
      int& predictor = dc_[b < 4 ? 0 : b - 3];
      const int difference = levels[0] - predictor;
      predictor = levels[0];
      int size = 0;
      while ((std::abs(difference) >> size) != 0) ++size;
      const Code& code = b < 4 ? kMpeg2DcSizeLuma[size] : kMpeg2DcSizeChroma[size];
      bits.Put(code.bits, code.length);
      if (size > 0) {
        bits.Put(static_cast<uint32_t>(difference > 0 ? difference : difference + (1 << size) - 1),
                 size);
      }
      first = 1;
    }
    int run = 0;
    for (int k = first; k < 64; ++k) {
      const int level = levels[kZigzag[k]];
      if (level == 0) {
        ++run;
        continue;
      }
      bits.Put(1, 6);  // escape
      bits.Put(static_cast<uint32_t>(run), 6);
      bits.Put(static_cast<uint32_t>(level) & 0xFFF, 12);
      run = 0;
    }
    bits.Put(2, 2);  // end of block, table zero
  }

  void ResetDc() { dc_[0] = dc_[1] = dc_[2] = 128 << precision_; }
  uint32_t Random(uint32_t below) { return static_cast<uint32_t>(random_() % below); }

  bool fields_;
  bool concealment_ = false;
  int precision_ = 0;
  int dc_[3] = {};
  std::mt19937 random_{13818u};
};

std::vector<std::vector<uint8_t>> Mpeg2FrameCalls(const std::vector<Picture>& pictures) {
  return Mpeg2Writer(false).Calls(pictures);
}
std::vector<std::vector<uint8_t>> Mpeg2FieldCalls(const std::vector<Picture>& pictures) {
  return Mpeg2Writer(true).Calls(pictures);
}

// Both fields of a frame in one call, as a caller that hands over coded frames does.
std::vector<std::vector<uint8_t>> Mpeg2FieldPairCalls(const std::vector<Picture>& pictures) {
  const std::vector<std::vector<uint8_t>> fields = Mpeg2FieldCalls(pictures);
  std::vector<std::vector<uint8_t>> calls;
  for (size_t f = 0; f + 1 < fields.size(); f += 2) {
    calls.push_back(fields[f]);
    calls.back().insert(calls.back().end(), fields[f + 1].begin(), fields[f + 1].end());
  }
  return calls;
}

// ---------------------------------------------------------------------------------------------

struct PathCase {
  const char* name;
  int32_t stream_type;
  int32_t height;  // of a frame
  int pictures;
  int pictures_per_call;
  int dc_low, dc_high;  // the DC levels' range: mid-grey pictures
  Shape shape;
  std::vector<std::vector<uint8_t>> (*write)(const std::vector<Picture>&);
};

const PathCase kPaths[] = {
    {"Mpeg4", kStreamTypeMpeg4, kHeight, kPictures, 1, 60, 200, nullptr, Mpeg4Calls},
    {"Jpeg", kStreamTypeJpeg, kHeight, kPictures, 1, -300, 300, nullptr, JpegCalls},
    {"Mpeg2Frames", kStreamTypeMpeg2, kHeight, kPictures, 1, 60, 200, ShapeMpeg2Frames,
     Mpeg2FrameCalls},
    {"Mpeg2Fields", kStreamTypeMpeg2, 2 * kHeight, kFields, 1, 60, 200, ShapeMpeg2Fields,
     Mpeg2FieldCalls},
    // A change in the first field of a pair is still reported after the second.
    {"Mpeg2FieldPairs", kStreamTypeMpeg2, 2 * kHeight, kFields, 2, 60, 200, ShapeMpeg2Fields,
     Mpeg2FieldPairCalls},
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
      const std::vector<std::vector<uint8_t>> calls = path.write(
          MarkedPictures(path.dc_low, path.dc_high, c.tamper, path.pictures, path.shape));
      ASSERT_EQ(calls.size() * path.pictures_per_call, static_cast<size_t>(path.pictures));
      TestDecoder decoder(path.stream_type, kWidth, path.height, 3);
      ASSERT_EQ(decoder.sizes_result(), kDecoderOk);
      ASSERT_EQ(decoder.Init(), kDecoderOk);
      WatermarkParams params{.switches = 1 | c.early << 1, .row = kCarrierRow - 1, .key_words = {}};
      for (int i = 0; i < 16; ++i) params.key_words[i] = KeyWord(i);
      ASSERT_EQ(DecoderEntry(1, kDecoderOptionWatermarkSetup, &decoder.params(), &params),
                kDecoderOk);
      for (size_t call = 0; call < calls.size(); ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        int32_t error = -1;
        ASSERT_EQ(decoder.Decode(calls[call], nullptr, &error, 0), kDecoderOk);
        ASSERT_EQ(error, 0);
        int32_t picture = -1;
        int32_t macroblock = -1;
        const int32_t result =
            DecoderEntry(1, kDecoderOptionWatermarkStatus, &picture, &macroblock);
        if (c.found_picture < 0 ||
            c.found_picture / path.pictures_per_call != static_cast<int32_t>(call)) {
          EXPECT_EQ(result, kWatermarkIntact);
          continue;
        }
        EXPECT_EQ(result, c.found_result);
        EXPECT_EQ(picture, c.found_picture);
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

// A field picture has half the frame's macroblock rows: a slice below them is a broken
// stream, reported at its picture and the slice's first macroblock, not scanned as more of the
// field.
TEST(WatermarkStreams, Mpeg2SliceBelowAFieldIsAnError) {
  const std::vector<std::vector<uint8_t>> calls =
      Mpeg2FieldCalls(MarkedPictures(60, 200, {}, kFields, ShapeMpeg2Fields));
  std::vector<uint8_t> call = calls[0];
  const size_t last_slice = FindStartCode(call, kRows, kRows);
  ASSERT_NE(last_slice, std::string::npos);
  std::vector<uint8_t> below(call.begin() + static_cast<std::ptrdiff_t>(last_slice), call.end());
  below[3] = kRows + 1;  // slice_vertical_position
  call.insert(call.end(), below.begin(), below.end());

  TestDecoder decoder(kStreamTypeMpeg2, kWidth, 2 * kHeight, 3);
  ASSERT_EQ(decoder.Init(), kDecoderOk);
  WatermarkParams params{.switches = 1, .row = kCarrierRow - 1, .key_words = {}};
  for (int i = 0; i < 16; ++i) params.key_words[i] = KeyWord(i);
  ASSERT_EQ(DecoderEntry(1, kDecoderOptionWatermarkSetup, &decoder.params(), &params), kDecoderOk);
  int32_t error = -1;
  EXPECT_EQ(decoder.Decode(call, nullptr, &error, 0), kDecoderOk);
  EXPECT_EQ(error, 1);
  int32_t picture = -1;
  int32_t macroblock = -1;
  EXPECT_EQ(DecoderEntry(1, kDecoderOptionWatermarkStatus, &picture, &macroblock),
            kWatermarkFailed);
  EXPECT_EQ(picture, 0);
  EXPECT_EQ(macroblock, kRows * kColumns);
}

// The MPEG-2 writer's streams are what a standard decoder takes as written: ffmpeg, told to
// stop at the first damage it sees, decodes every frame of them, and reports each macroblock
// with the type (intra, predicted, skipped) and quantiser the writer gave it.
TEST(WatermarkStreams, Mpeg2StreamsDecodeInFfmpegAsWritten) {
  for (const PathCase& path : kPaths) {
    if (path.stream_type != kStreamTypeMpeg2 || path.pictures_per_call != 1) continue;
    SCOPED_TRACE(path.name);
    const std::vector<std::vector<uint8_t>> calls =
        path.write(MarkedPictures(path.dc_low, path.dc_high, {}, path.pictures, path.shape));
    const std::string directory = WorkDirectory();
    const std::string stream_path = directory + "/" + path.name + ".m2v";
    const std::string decoded_path = directory + "/" + path.name + ".yuv";
    {
      FILE* file = std::fopen(stream_path.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      for (const auto& call : calls) std::fwrite(call.data(), 1, call.size(), file);
      std::fclose(file);
    }
    // NOTE: -ec 0: libavcodec's error concealment leaves field pictures out, and what it
    // counts for them reads as damage to +explode (ffmpeg 5.1).
    const std::string log = CommandOutput(
        "ffmpeg -hide_banner -nostats -v error -xerror -ec 0 -err_detect +crccheck+buffer+explode "
        "-threads 1 -i " +
        stream_path + " -f rawvideo -pix_fmt yuv420p -y " + decoded_path + " 2>&1 && echo decoded");
    EXPECT_EQ(log, "decoded\n");
    const int32_t per_frame = path.height / kHeight;  // 2 for field pictures
    const bool fields = per_frame == 2;
    const size_t frames = static_cast<size_t>(path.pictures / per_frame);
    EXPECT_EQ(ReadFileBytes(decoded_path).size(),
              frames * static_cast<size_t>(kWidth) * path.height * 3 / 2);

    const std::vector<std::vector<ReportedMacroblock>> reported = FfmpegMacroblocks(stream_path);
    ASSERT_EQ(reported.size(), frames);
    for (size_t f = 0; f < frames; ++f) {
      ASSERT_EQ(reported[f].size(), static_cast<size_t>(kColumns * kRows * per_frame));
      // A frame's rows: a frame picture's, or the top and the bottom field's in turn.
      for (int32_t y = 0; y < kRows * per_frame; ++y) {
        const int32_t picture = static_cast<int32_t>(f) * per_frame + y % per_frame;
        const int32_t row = y / per_frame;
        int quantiser = kMpeg2Quantiser;
        for (int32_t x = 0; x < kColumns; ++x) {
          const int32_t m = row * kColumns + x;
          const Mpeg2Macroblock coding = Mpeg2Coding(picture, m, fields);
          if (coding.quant) quantiser = Mpeg2MacroblockQuantiser(m);
          const char type = coding.mode == Mpeg2Mode::kIntra     ? 'i'
                            : coding.mode == Mpeg2Mode::kSkipped ? 'S'
                                                                 : '>';
          const ReportedMacroblock& theirs = reported[f][static_cast<size_t>(y * kColumns + x)];
          EXPECT_EQ(theirs.type, type) << "picture " << picture << " macroblock " << m;
          EXPECT_EQ(theirs.quantiser, Mpeg2QuantiserScale(picture, quantiser))
              << "picture " << picture << " macroblock " << m;
        }
      }
    }
  }
}

}  // namespace
