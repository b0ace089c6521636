#pragma once

// The records a decoder lives in. The caller allocates them (sizes from option 0x4000); the
// library keeps every piece of decoder state inside them, so decoders are independent.

#include <cstddef>
#include <cstdint>

#include "stream_dvr_viewer/decoder/bit_reader.h"
#include "stream_dvr_viewer/decoder/decoder_entry.h"
#include "stream_dvr_viewer/decoder/internal/vlc.h"

namespace drelin_decoder {

// One plane of a frame store: the picture's first sample and the line pitch.
struct Plane {
  uint8_t* origin = nullptr;
  int32_t pitch = 0;
};

struct Picture {
  Plane planes[3];  // Y, Cb, Cr
};

inline constexpr int32_t kLumaBorder = 32;
inline constexpr int32_t kChromaBorder = 16;

// What is kept per macroblock of the newest anchor picture (and of the picture being decoded).
struct MacroblockInfo {
  // Half-sample luma vectors of the four 8x8 blocks. A field-predicted macroblock keeps here the
  // vector its neighbours predict from (ISO/IEC 14496-2, 7.6.2.1).
  int16_t vectors[4][2];
  uint8_t mode;  // MacroblockMode
  uint8_t quantiser;
  uint8_t not_coded;
  uint8_t field_predicted;      // interlaced layers: two field vectors instead of one
  int16_t field_vectors[2][2];  // [top/bottom field] vertical component in field lines
  uint8_t field_select[2];      // [top/bottom field] the reference field: 0 top, 1 bottom
  uint8_t unused[2];
};

enum MacroblockMode : uint8_t {
  kModeInter = 0,
  kModeInterQ,
  kModeInter4v,
  kModeIntra,
  kModeIntraQ
};

// The DC and first-row and first-column levels of an intra block, for the prediction of its
// right and lower neighbours (ISO/IEC 14496-2, 7.4.3).
struct BlockPredictor {
  int32_t picture;    // the picture counter of the picture whose intra block wrote it
  int16_t dc;         // reconstructed DC, F[0][0]
  int16_t row[7];     // QF[0][1..7]
  int16_t column[7];  // QF[1..7][0]
  uint8_t quantiser;
  uint8_t unused;
};

// The video object layer as read (ISO/IEC 14496-2, 6.2.3).
struct LayerHeader {
  bool valid = false;
  int32_t verid = 1;
  int32_t time_increment_resolution = 15;
  int32_t time_increment_bits = 4;
  int32_t width = 0;
  int32_t height = 0;
  int32_t quant_precision = 5;
  int32_t quant_type = 0;  // 0 H.263, 1 MPEG
  int32_t resync_marker_disable = 1;
  bool low_delay = false;
  bool interlaced = false;
  int32_t fixed_time_increment = 0;  // fixed_vop_time_increment, 0 when the rate is not fixed
};

// The VOP being decoded (ISO/IEC 14496-2, 6.2.5).
struct VopHeader {
  int32_t coding_type = 0;  // 0 I, 1 P, 2 B
  int32_t rounding_type = 0;
  int32_t intra_dc_vlc_thr = 0;
  int32_t quantiser = 1;
  int32_t fcode_forward = 1;
  int32_t fcode_backward = 1;
  int64_t time = 0;
  int32_t top_field_first = 0;
  int32_t alternate_vertical_scan = 0;
};

// A Huffman decoding table (ITU-T T.81, F.2.2.3): codes up to kJpegLookupBits long are found
// by one lookup of the next bits; longer ones by comparing with the largest code of each length.
inline constexpr int kJpegLookupBits = 9;
struct JpegHuffmanTable {
  uint8_t lookup_length[1 << kJpegLookupBits];  // 0: the code is longer (or none)
  uint8_t lookup_symbol[1 << kJpegLookupBits];
  int32_t max_code[17];     // [length] the largest code of that length, -1 when none
  int32_t symbol_base[17];  // [length] index of a code's symbol minus the code
  uint8_t symbols[256];
};

// The watermark check of one decoder: its settings from option 0x200000 and the chain of groups
// it has seen, carried from picture to picture.
inline constexpr int kWatermarkMessageBytes = 5 * 6 * 64;  // five macroblocks of six blocks
inline constexpr int kWatermarkBits = 130;                 // 128 digest bits and two more
struct WatermarkChain {
  int32_t enabled;
  int32_t early_report;
  int32_t row;  // 1 to 7
  uint8_t key[16];
  uint8_t message[kWatermarkMessageBytes];
  int32_t message_fill;
  uint8_t collected[kWatermarkBits];  // 0, 1 or kWatermarkEmpty
  int32_t collected_fill;
  uint8_t expected[kWatermarkBits];
  int32_t reported;
  int32_t group_macroblocks;  // macroblocks of the current group so far
  uint32_t history;           // one bit per recent macroblock: 1 when it had a long block
};
inline constexpr uint8_t kWatermarkEmpty = 'X';

// The MPEG-2 headers in force (ITU-T H.262, 6.2.2 and 6.2.3), kept from call to call.
struct Mpeg2Headers {
  int32_t sequence_extension;  // a sequence extension was read: MPEG-2, not MPEG-1
  int32_t sequence_refused;    // the sequence's size or chroma format is not the decoder's
  int32_t progressive_sequence;
  int32_t picture_coding_type;  // 1 I, 2 P, 3 B
  int32_t picture_extension;    // the current picture has its coding extension
  int32_t f_code[2][2];         // [forward/backward][horizontal/vertical]
  int32_t intra_dc_precision;
  int32_t picture_structure;  // 1 top field, 2 bottom field, 3 frame
  int32_t frame_pred_frame_dct;
  int32_t concealment_motion_vectors;
  int32_t q_scale_type;
  int32_t intra_vlc_format;
  int32_t alternate_scan;
};

// The four Huffman tables of a baseline picture: class (DC 0, AC 1) times 2 plus identifier
// (T.81, B.2.4.2), so the Annex K tables for luminance take identifier 0, chrominance 1.
enum JpegTable { kJpegDcLuma = 0, kJpegDcChroma, kJpegAcLuma, kJpegAcChroma, kJpegTableCount };

// What one decode call produced.
struct DecodeOutcome {
  int32_t result = kDecoderNoResult;  // kDecoderOk when a picture was decoded
  bool error = false;                 // a code could not be decoded or the data ended early
  bool has_output = false;            // `output` holds a picture to put out
  Picture output;
  int32_t output_store = 0;  // 0 B store, 1 and 2 the anchor stores: for per-store data
};

}  // namespace drelin_decoder

struct DecoderState {
  uint32_t magic;
  int32_t stream_type;
  int32_t width, height;
  int32_t mb_columns, mb_rows, mb_count;
  int32_t fixed_store;
  int32_t output_format;
  int32_t orientation;  // +1 top-down, -1 bottom-up
  int32_t deblock_flags;
  int32_t picture_counter;
  int32_t error;

  drelin_decoder::LayerHeader layer;
  drelin_decoder::VopHeader vop;
  // Time keeping for B-VOPs (ISO/IEC 14496-2, 6.3.5 and 7.6.9.5).
  int64_t time_base;       // seconds of the newest anchor
  int64_t last_time_base;  // seconds of the anchor before it
  int64_t anchor_time[2];  // display times of the older [0] and newer [1] anchor
  // The frame period in time increments, for the field distances of interlaced direct mode:
  // fixed_vop_time_increment, else the shortest distance from an anchor to a B-VOP seen.
  int64_t frame_period;
  // Alternating mode: which anchor store holds the newest anchor (0 or 1), and how many anchors
  // have been decoded since initialisation.
  int32_t newest_anchor;
  int32_t anchors_decoded;

  // Per-macroblock and per-block arrays inside this record (sized by option 0x4000).
  drelin_decoder::MacroblockInfo* anchor_info;        // [mb_count], the newest anchor's
  uint8_t* store_quantisers[3];                       // [mb_count] per store: B, anchor 0, anchor 1
  drelin_decoder::BlockPredictor* luma_predictors;    // [2 mb_rows][2 mb_columns]
  drelin_decoder::BlockPredictor* chroma_predictors;  // [2][mb_rows][mb_columns]

  // JPEG (ITU-T T.81): the quantisation tables as DQT gives them (zigzag order), whether each
  // was given, and the restart interval in units (0: no restarts).
  uint16_t jpeg_quantisers[4][64];
  uint8_t jpeg_quantisers_set[4];
  int32_t jpeg_restart_interval;
  // The Huffman tables the current picture's DHT segments define, by class and identifier in
  // the order of JpegTable; the tables' own Annex K ones stand where a picture defines none.
  drelin_decoder::JpegHuffmanTable jpeg_huffman[drelin_decoder::kJpegTableCount];

  drelin_decoder::Mpeg2Headers mpeg2;
  drelin_decoder::WatermarkChain watermark;
};

struct DecoderTables {
  drelin_decoder::VlcEntry mcbpc_intra[1 << 9];
  drelin_decoder::VlcEntry mcbpc_inter[1 << 9];
  drelin_decoder::VlcEntry cbpy[1 << 6];
  drelin_decoder::VlcEntry dc_size_luma[1 << 11];
  drelin_decoder::VlcEntry dc_size_chroma[1 << 12];
  drelin_decoder::VlcEntry motion_code[1 << 12];
  drelin_decoder::VlcEntry tcoef[2][1 << 12];  // [0] intra, [1] inter
  drelin_decoder::VlcEntry mb_type_b[1 << 4];
  // Escape limits derived from the code tables (ISO/IEC 14496-2, Tables B-19 to B-22):
  // [intra/inter][last][run] largest level, [intra/inter][last][level] largest run.
  int8_t max_level[2][2][64];
  int8_t max_run[2][2][64];
  uint8_t intra_matrix[64];  // raster order
  uint8_t inter_matrix[64];
  drelin_decoder::JpegHuffmanTable jpeg_huffman[drelin_decoder::kJpegTableCount];
  // ITU-T H.262, Annex B. Coefficient codes up to 8 bits are found in the short tables; longer
  // ones all begin with six zeros and are found, after those, in the long tables.
  drelin_decoder::VlcEntry mpeg2_address[1 << 11];
  drelin_decoder::VlcEntry mpeg2_type_i[1 << 2];
  drelin_decoder::VlcEntry mpeg2_type_p[1 << 6];
  drelin_decoder::VlcEntry mpeg2_pattern[1 << 9];
  drelin_decoder::VlcEntry mpeg2_dmvector[1 << 2];
  drelin_decoder::VlcEntry mpeg2_dc_luma[1 << 9];
  drelin_decoder::VlcEntry mpeg2_dc_chroma[1 << 10];
  drelin_decoder::VlcEntry mpeg2_coefficients_short[2][1 << 8];  // [table zero / one]
  drelin_decoder::VlcEntry mpeg2_coefficients_long[2][1 << 10];
};

struct DecoderBitstream {
  drelin_decoder::BitReader reader;
  alignas(16) int16_t block[64];      // coefficients of the inverse DCT
  alignas(16) int16_t levels[6][64];  // quantised levels of the current macroblock
  int16_t coded_lengths[6];
};

namespace drelin_decoder {

inline constexpr uint32_t kStateMagic = 0x44524C4E;  // set by initialisation

inline constexpr int kTcoefBits = 12;
inline constexpr int kMcbpcBits = 9;
inline constexpr int kCbpyBits = 6;
inline constexpr int kDcLumaBits = 11;
inline constexpr int kDcChromaBits = 12;
inline constexpr int kMotionBits = 12;
inline constexpr int kMbTypeBBits = 4;

// Bytes of one frame store for a picture of width x height.
inline int64_t FrameStoreBytes(int32_t width, int32_t height) {
  return int64_t{width + 64} * (height + 64) + 2 * int64_t{width / 2 + 64} * (height / 2 + 64);
}

// The three planes of a frame store.
inline Picture StorePicture(uint8_t* store, int32_t width, int32_t height) {
  Picture picture;
  const int32_t luma_pitch = width + 2 * kLumaBorder;
  const int32_t chroma_pitch = luma_pitch / 2;
  picture.planes[0] = {store + kLumaBorder * luma_pitch + kLumaBorder, luma_pitch};
  uint8_t* cb = store + int64_t{luma_pitch} * (height + 2 * kLumaBorder);
  const int64_t chroma_bytes = int64_t{chroma_pitch} * (height / 2 + 2 * kChromaBorder);
  picture.planes[1] = {cb + kChromaBorder * chroma_pitch + kChromaBorder, chroma_pitch};
  picture.planes[2] = {cb + chroma_bytes + kChromaBorder * chroma_pitch + kChromaBorder,
                       chroma_pitch};
  return picture;
}

}  // namespace drelin_decoder
