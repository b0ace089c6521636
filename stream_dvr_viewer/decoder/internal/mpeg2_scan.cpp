// ITU-T H.262 | ISO/IEC 13818-2 headers, slices and macroblocks, parsed for the watermark check.
#include "stream_dvr_viewer/decoder/internal/mpeg2_scan.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "stream_dvr_viewer/decoder/internal/mpeg2_tables.h"
#include "stream_dvr_viewer/decoder/internal/start_code.h"
#include "stream_dvr_viewer/decoder/internal/vlc.h"
#include "stream_dvr_viewer/decoder/internal/watermark.h"

namespace drelin_decoder {
namespace {

constexpr size_t kHeaderSearchBytes = 128;
constexpr int kAddressBits = 11;
constexpr int kTypeIBits = 2;
constexpr int kTypePBits = 6;
constexpr int kPatternBits = 9;
constexpr int kDmvectorBits = 2;
constexpr int kMpeg2DcLumaBits = 9;
constexpr int kMpeg2DcChromaBits = 10;
constexpr int kShortCoefficientBits = 8;
constexpr int kLongCoefficientBits = 10;
constexpr int kLongCoefficientPrefix = 6;        // leading zeros of every code longer than 8 bits
constexpr uint32_t kMacroblockEscape = 0x008;    // 0000 0001 000
constexpr uint32_t kMacroblockStuffing = 0x00F;  // 0000 0001 111 (ISO/IEC 11172-2 streams)
constexpr int32_t kMaxMotionCode = 16;
constexpr int kPictureFrame = 3;
// frame_motion_type and field_motion_type (Tables 6-17 and 6-18).
constexpr int32_t kMotionFieldBased = 1;
constexpr int32_t kMotionFrameBased = 2;  // 16x8 in field pictures
constexpr int32_t kMotionDualPrime = 3;

// kUnchecked: a picture whose slices this scan cannot parse, so nothing of it is checked.
enum class Step { kOk, kError, kUnchecked };

struct ScanContext {
  DecoderState& state;
  const DecoderTables& tables;
  DecoderBitstream& bits;
  BitReader& reader;
  Mpeg2ScanObserver* observer;
  int32_t dc_predictors[3];
  int32_t quantiser_code;
  int32_t macroblock;  // the address where decoding stopped, for the status
};

int32_t QuantiserScale(const ScanContext& c) {
  return c.state.mpeg2.q_scale_type != 0 ? kMpeg2NonLinearQuantiserScale[c.quantiser_code]
                                         : 2 * c.quantiser_code;
}

void ResetDcPredictors(ScanContext& c) {
  const int32_t reset = 128 << c.state.mpeg2.intra_dc_precision;
  c.dc_predictors[0] = c.dc_predictors[1] = c.dc_predictors[2] = reset;
}

// 6.2.2.1: sequence_header, after its start code. A size not the decoder's refuses the
// sequence: its pictures are reported unchecked.
Step ParseSequenceHeader(ScanContext& c) {
  BitReader& reader = c.reader;
  const int32_t width = static_cast<int32_t>(reader.Read(12));
  const int32_t height = static_cast<int32_t>(reader.Read(12));
  reader.Skip(4 + 4 + 18);  // aspect_ratio_information, frame_rate_code, bit_rate_value
  reader.SkipMarker();
  reader.Skip(10 + 1);                             // vbv_buffer_size_value, constrained
  if (reader.ReadBit() != 0) reader.Skip(64 * 8);  // intra_quantiser_matrix
  if (reader.ReadBit() != 0) reader.Skip(64 * 8);  // non_intra_quantiser_matrix
  if (reader.overrun()) return Step::kError;
  Mpeg2Headers& headers = c.state.mpeg2;
  headers.sequence_refused =
      (width + 15) / 16 * 16 != c.state.width || (height + 15) / 16 * 16 != c.state.height;
  headers.sequence_extension = 0;
  headers.progressive_sequence = 1;
  return Step::kOk;
}

// 6.2.2.3 and 6.2.3.1: the extensions this scan needs; others are skipped.
Step ParseExtension(ScanContext& c) {
  BitReader& reader = c.reader;
  Mpeg2Headers& headers = c.state.mpeg2;
  const uint32_t identifier = reader.Read(4);
  if (identifier == 1) {  // sequence_extension
    reader.Skip(8);       // profile_and_level_indication
    headers.progressive_sequence = static_cast<int32_t>(reader.ReadBit());
    const uint32_t chroma_format = reader.Read(2);
    const uint32_t size_extensions = reader.Read(4);
    if (chroma_format != 1 || size_extensions != 0) headers.sequence_refused = 1;
    headers.sequence_extension = 1;
  } else if (identifier == 8) {  // picture_coding_extension
    for (auto& direction : headers.f_code) {
      for (int32_t& f : direction) f = static_cast<int32_t>(reader.Read(4));
    }
    headers.intra_dc_precision = static_cast<int32_t>(reader.Read(2));
    headers.picture_structure = static_cast<int32_t>(reader.Read(2));
    reader.Skip(1);  // top_field_first
    headers.frame_pred_frame_dct = static_cast<int32_t>(reader.ReadBit());
    headers.concealment_motion_vectors = static_cast<int32_t>(reader.ReadBit());
    headers.q_scale_type = static_cast<int32_t>(reader.ReadBit());
    headers.intra_vlc_format = static_cast<int32_t>(reader.ReadBit());
    headers.alternate_scan = static_cast<int32_t>(reader.ReadBit());
    headers.picture_extension = 1;
    if (headers.picture_structure == 0) return Step::kError;
  }
  return reader.overrun() ? Step::kError : Step::kOk;
}

// 6.2.3: picture_header, after its start code.
Step ParsePictureHeader(ScanContext& c) {
  BitReader& reader = c.reader;
  Mpeg2Headers& headers = c.state.mpeg2;
  reader.Skip(10);  // temporal_reference
  headers.picture_coding_type = static_cast<int32_t>(reader.Read(3));
  reader.Skip(16);  // vbv_delay
  if (headers.picture_coding_type == 2 || headers.picture_coding_type == 3) reader.Skip(4);
  if (headers.picture_coding_type == 3) reader.Skip(4);
  while (reader.ReadBit() != 0 && !reader.overrun()) reader.Skip(8);  // extra_information
  headers.picture_extension = 0;
  return reader.overrun() || headers.picture_coding_type < 1 || headers.picture_coding_type > 3
             ? Step::kError
             : Step::kOk;
}

// 6.2.5.2: motion_vector(r, s), parsed and discarded.
bool SkipMotionVector(ScanContext& c, int s, bool dual_prime) {
  BitReader& reader = c.reader;
  for (int t = 0; t < 2; ++t) {
    const int32_t f_code = c.state.mpeg2.f_code[s][t];
    if (f_code < 1 || f_code > 9) return false;
    int magnitude;
    if (!ReadVlc(reader, c.tables.motion_code, kMotionBits, &magnitude) ||
        magnitude > kMaxMotionCode) {
      return false;
    }
    if (magnitude != 0) reader.Skip(1 + static_cast<uint32_t>(f_code - 1));  // sign, residual
    int dmvector;
    if (dual_prime && !ReadVlc(reader, c.tables.mpeg2_dmvector, kDmvectorBits, &dmvector)) {
      return false;
    }
  }
  return true;
}

// 6.3.17.1, Tables 6-17 and 6-18: what a motion type carries in a frame or a field picture.
struct MotionShape {
  int count;        // motion_vector_count
  bool field;       // mv_format field: each vector has its motion_vertical_field_select...
  bool dual_prime;  // ...except dual prime's, which has its dmvectors instead
};

bool ShapeOfMotion(bool frame_picture, int32_t motion_type, MotionShape* shape) {
  switch (motion_type) {
    case kMotionFieldBased:
      *shape = {frame_picture ? 2 : 1, true, false};
      return true;
    case kMotionFrameBased:  // a frame vector, or a field picture's two 16x8 halves
      *shape = frame_picture ? MotionShape{1, false, false} : MotionShape{2, true, false};
      return true;
    case kMotionDualPrime:
      *shape = {1, true, true};
      return true;
    default:  // 0 is reserved
      return false;
  }
}

// 6.2.5.2: motion_vectors(s), parsed and discarded.
bool SkipMotionVectors(ScanContext& c, int s, bool frame_picture, int32_t motion_type) {
  MotionShape shape;
  if (!ShapeOfMotion(frame_picture, motion_type, &shape)) return false;
  for (int r = 0; r < shape.count; ++r) {
    if (shape.field && !shape.dual_prime) c.reader.Skip(1);  // motion_vertical_field_select
    if (!SkipMotionVector(c, s, shape.dual_prime)) return false;
  }
  return true;
}

// 6.3.3 and 6.3.16: the macroblock rows of the current picture. A sequence that may hold
// interlaced frames codes a frame as two fields' rows of ceil(vertical_size / 32) each, so its
// frame pictures can have one row more than the decoder's size; a field picture has half.
int32_t PictureRows(const DecoderState& state) {
  const int32_t field_rows = (state.mb_rows + 1) / 2;
  if (state.mpeg2.picture_structure != kPictureFrame) return field_rows;
  return state.mpeg2.progressive_sequence != 0 ? state.mb_rows : 2 * field_rows;
}

// 6.2.6 and 7.2: one block's levels, in raster order.
bool ScanBlock(ScanContext& c, int b, bool intra) {
  BitReader& reader = c.reader;
  const Mpeg2Headers& headers = c.state.mpeg2;
  int16_t* levels = c.bits.levels[b];
  const size_t start_bytes = reader.byte_position();
  const uint8_t* scan = headers.alternate_scan != 0 ? kAlternateVerticalScan : kZigzagScan;
  int index = 0;
  int table = 0;
  if (intra) {
    const bool luma = b < 4;
    int size;
    if (!ReadVlc(reader, luma ? c.tables.mpeg2_dc_luma : c.tables.mpeg2_dc_chroma,
                 luma ? kMpeg2DcLumaBits : kMpeg2DcChromaBits, &size)) {
      return false;
    }
    int32_t difference = 0;
    if (size > 0) {
      difference = static_cast<int32_t>(reader.Read(size));
      if (difference < (1 << (size - 1))) difference -= (1 << size) - 1;
    }
    int32_t& predictor = c.dc_predictors[luma ? 0 : b - 3];
    // NOTE: kept within 12 bits, the largest DC a valid stream reaches, so damage cannot
    // push it beyond what a level holds.
    predictor = std::clamp(predictor + difference, -2048, 2047);
    levels[0] = static_cast<int16_t>(predictor);
    index = 1;
    table = headers.intra_vlc_format;
  }
  for (;;) {
    int32_t run;
    int32_t level;
    if (!intra && index == 0 && reader.Peek(1) == 1) {  // first coefficient: 1s is (0, 1)
      reader.Skip(1);
      run = 0;
      level = reader.ReadBit() != 0 ? -1 : 1;
    } else {
      int value;
      bool found;
      if (reader.Peek(kLongCoefficientPrefix) == 0) {
        reader.Skip(kLongCoefficientPrefix);
        found =
            ReadVlc(reader, c.tables.mpeg2_coefficients_long[table], kLongCoefficientBits, &value);
      } else {
        found = ReadVlc(reader, c.tables.mpeg2_coefficients_short[table], kShortCoefficientBits,
                        &value);
      }
      if (!found) return false;
      if (value == kMpeg2EndOfBlock) break;
      if (value == kMpeg2Escape) {  // 7.2.2.3: six-bit run, twelve-bit signed level
        run = static_cast<int32_t>(reader.Read(6));
        level = static_cast<int32_t>(reader.Read(12));
        if (level >= 2048) level -= 4096;
        if (level == 0 || level == -2048) return false;
      } else {
        run = value >> 6;
        level = value & 63;
        if (reader.ReadBit() != 0) level = -level;
      }
    }
    index += run;
    if (index > 63) return false;
    levels[scan[index]] = static_cast<int16_t>(level);
    ++index;
    if (reader.overrun()) return false;
  }
  c.bits.coded_lengths[b] =
      static_cast<int16_t>(std::min<size_t>(reader.byte_position() - start_bytes, 32767));
  return !reader.overrun();
}

void AfterMacroblock(ScanContext& c, int32_t address, int32_t flags) {
  if (c.state.watermark.enabled != 0) {
    WatermarkCheckMacroblock(c.state, c.bits, address, address % c.state.mb_columns);
  }
  if (c.observer != nullptr) c.observer->OnMacroblock(address, flags, QuantiserScale(c), c.bits);
}

void ClearLevels(ScanContext& c) {
  std::memset(c.bits.levels, 0, sizeof(c.bits.levels));
  std::memset(c.bits.coded_lengths, 0, sizeof(c.bits.coded_lengths));
}

// 6.2.5: one macroblock after its address increment.
bool ScanMacroblock(ScanContext& c, int32_t address) {
  BitReader& reader = c.reader;
  const Mpeg2Headers& headers = c.state.mpeg2;
  int flags;
  if (headers.picture_coding_type == 1
          ? !ReadVlc(reader, c.tables.mpeg2_type_i, kTypeIBits, &flags)
          : !ReadVlc(reader, c.tables.mpeg2_type_p, kTypePBits, &flags)) {
    return false;
  }
  const bool intra = (flags & kMpeg2Intra) != 0;
  const bool frame_picture = headers.picture_structure == kPictureFrame;
  const bool frame_picture_with_modes = frame_picture && headers.frame_pred_frame_dct == 0;
  // 6.2.5.1: a field picture always codes its motion type; a frame picture with
  // frame_pred_frame_dct 1 predicts frames only.
  int32_t motion_type = kMotionFrameBased;
  if ((flags & (kMpeg2MotionForward | kMpeg2MotionBackward)) != 0 &&
      (!frame_picture || frame_picture_with_modes)) {
    motion_type = static_cast<int32_t>(reader.Read(2));
  }
  if (frame_picture_with_modes && (flags & (kMpeg2Intra | kMpeg2MacroblockPattern)) != 0) {
    reader.Skip(1);  // dct_type
  }
  if ((flags & kMpeg2Quant) != 0) {
    c.quantiser_code = static_cast<int32_t>(reader.Read(5));
    if (c.quantiser_code == 0) return false;
  }
  if ((flags & kMpeg2MotionForward) != 0 && !SkipMotionVectors(c, 0, frame_picture, motion_type)) {
    return false;
  }
  // 6.3.17.1: concealment vectors are a frame vector in a frame picture, a field vector with
  // its field select in a field picture.
  if (intra && headers.concealment_motion_vectors != 0) {
    if (!SkipMotionVectors(c, 0, frame_picture,
                           frame_picture ? kMotionFrameBased : kMotionFieldBased)) {
      return false;
    }
    reader.SkipMarker();
  }
  int pattern = intra ? 63 : 0;
  if ((flags & kMpeg2MacroblockPattern) != 0 &&
      !ReadVlc(reader, c.tables.mpeg2_pattern, kPatternBits, &pattern)) {
    return false;
  }
  if (!intra) ResetDcPredictors(c);
  ClearLevels(c);
  for (int b = 0; b < 6; ++b) {
    if ((pattern >> (5 - b) & 1) != 0 && !ScanBlock(c, b, intra)) return false;
  }
  if (reader.overrun()) return false;
  AfterMacroblock(c, address, flags);
  return true;
}

// 6.2.4: slice(), after its start code; `code` is slice_vertical_position, the macroblock row
// counted from 1 in the frame or the field. Macroblock addresses count in the same picture.
bool ScanSlice(ScanContext& c, uint32_t code) {
  BitReader& reader = c.reader;
  DecoderState& state = c.state;
  const int32_t rows = PictureRows(state);
  const int32_t macroblocks = rows * state.mb_columns;
  const int32_t row = static_cast<int32_t>(code) - 1;
  c.macroblock = row * state.mb_columns;
  if (row >= rows) return false;
  c.quantiser_code = static_cast<int32_t>(reader.Read(5));
  if (c.quantiser_code == 0) return false;
  if (reader.Peek(1) == 1) {
    reader.Skip(1 + 1 + 7);  // intra_slice_flag, intra_slice, reserved_bits
    while (reader.Peek(1) == 1 && !reader.overrun()) reader.Skip(1 + 8);  // extra_information
  }
  reader.Skip(1);  // extra_bit_slice
  ResetDcPredictors(c);
  int32_t address = row * state.mb_columns - 1;
  bool first = true;
  do {
    int32_t increment = 0;
    for (;;) {
      const uint32_t next = reader.Peek(11);
      if (next == kMacroblockEscape) {
        increment += 33;
      } else if (next != kMacroblockStuffing) {
        break;
      }
      reader.Skip(11);
      if (reader.overrun()) return false;
    }
    int value;
    if (!ReadVlc(reader, c.tables.mpeg2_address, kAddressBits, &value) ||
        value == kMpeg2AddressEscape) {
      return false;
    }
    increment += value;
    const int32_t next_address = address + increment;
    // NOTE: a slice starts in its own row and stays inside the picture.
    if (next_address >= macroblocks || (first && next_address / state.mb_columns != row)) {
      return false;
    }
    if (!first) {
      // 7.6.6: skipped macroblocks, which only P-pictures may have, carry no levels.
      if (increment > 1 && state.mpeg2.picture_coding_type != 2) return false;
      for (int32_t skipped = address + 1; skipped < next_address; ++skipped) {
        ClearLevels(c);
        AfterMacroblock(c, skipped, Mpeg2ScanObserver::kSkipped);
      }
      if (increment > 1) ResetDcPredictors(c);
    }
    address = next_address;
    c.macroblock = address;
    first = false;
    if (!ScanMacroblock(c, address)) return false;
  } while (reader.Peek(23) != 0);
  return !reader.overrun();
}

}  // namespace

void InitMpeg2Tables(DecoderTables& tables) {
  BuildVlcTable(kMpeg2AddressIncrement, kAddressBits, tables.mpeg2_address);
  BuildVlcTable(kMpeg2TypeI, kTypeIBits, tables.mpeg2_type_i);
  BuildVlcTable(kMpeg2TypeP, kTypePBits, tables.mpeg2_type_p);
  BuildVlcTable(kMpeg2CodedBlockPattern, kPatternBits, tables.mpeg2_pattern);
  BuildVlcTable(kMpeg2Dmvector, kDmvectorBits, tables.mpeg2_dmvector);
  BuildVlcTable(kMpeg2DcSizeLuma, kMpeg2DcLumaBits, tables.mpeg2_dc_luma);
  BuildVlcTable(kMpeg2DcSizeChroma, kMpeg2DcChromaBits, tables.mpeg2_dc_chroma);
  const VlcCode* sources[2] = {kMpeg2CoefficientsZero, kMpeg2CoefficientsOne};
  for (int t = 0; t < 2; ++t) {
    VlcCode short_codes[kMpeg2CoefficientCount];
    VlcCode long_codes[kMpeg2CoefficientCount];
    int short_count = 0;
    int long_count = 0;
    for (int i = 0; i < kMpeg2CoefficientCount; ++i) {
      VlcCode code = sources[t][i];
      if (code.length <= kShortCoefficientBits) {
        short_codes[short_count++] = code;
      } else {
        code.length = static_cast<uint8_t>(code.length - kLongCoefficientPrefix);
        long_codes[long_count++] = code;
      }
    }
    BuildVlcTable(std::span<const VlcCode>(short_codes, static_cast<size_t>(short_count)),
                  kShortCoefficientBits, tables.mpeg2_coefficients_short[t]);
    BuildVlcTable(std::span<const VlcCode>(long_codes, static_cast<size_t>(long_count)),
                  kLongCoefficientBits, tables.mpeg2_coefficients_long[t]);
  }
}

DecodeOutcome ScanMpeg2(DecoderState& state, const DecoderTables& tables,
                        DecoderBitstream& bitstream, std::span<const uint8_t> data,
                        Mpeg2ScanObserver* observer) {
  DecodeOutcome outcome;
  size_t first = 0;
  const size_t limit = std::min(kHeaderSearchBytes, data.size() < 4 ? 0 : data.size() - 3);
  while (first < limit && !(data[first] == 0 && data[first + 1] == 0 && data[first + 2] == 1 &&
                            (data[first + 3] == 0xB3 || data[first + 3] == 0x00))) {
    ++first;
  }
  if (first >= limit) return outcome;
  bitstream.reader = BitReader(data);
  BitReader& reader = bitstream.reader;
  reader.Skip(static_cast<uint32_t>(first * 8));
  ScanContext c{state, tables, bitstream, reader, observer, {}, 1, 0};
  bool in_picture = false;
  bool scanned = false;
  bool slice_open = false;
  bool sequence_ended = false;
  uint64_t slice_end = 0;
  int32_t pictures = 0;
  // NOTE: the status answers for the whole call. A call may hold several pictures (the two
  // fields of a frame): the failure of an earlier one is kept, not cleared by the next.
  std::optional<WatermarkStatus> earlier_failure;
  auto finish_picture = [&] {
    if (in_picture) ++state.picture_counter;
    in_picture = false;
  };
  auto fail = [&] {
    outcome.error = true;
    WatermarkDecodingError(state, c.macroblock);
  };
  uint32_t code = 0;
  while (NextStartCode(reader, &code)) {
    if (slice_open && observer != nullptr) observer->OnSliceEnd(slice_end, reader.byte_position());
    slice_open = false;
    reader.Skip(32);
    Step step = Step::kOk;
    if (code == 0xB3) {
      finish_picture();
      step = ParseSequenceHeader(c);
    } else if (code == 0xB5) {
      step = ParseExtension(c);
    } else if (code == 0xB8 || code == 0xB2) {
      // group_of_pictures_header and user_data: nothing this scan needs.
    } else if (code == 0x00) {
      finish_picture();
      step = ParsePictureHeader(c);
      in_picture = step == Step::kOk;
      if (pictures++ > 0 && !earlier_failure && CurrentWatermarkStatus().failed != 0) {
        earlier_failure = CurrentWatermarkStatus();
      }
      WatermarkPictureStart();
    } else if (code >= 0x01 && code <= 0xAF) {
      if (!in_picture) {
        step = Step::kError;
      } else if (state.mpeg2.picture_coding_type == 3) {
        continue;  // B-pictures are not scanned
      } else if (state.mpeg2.sequence_extension == 0 || state.mpeg2.picture_extension == 0 ||
                 state.mpeg2.sequence_refused != 0) {
        // ISO/IEC 11172-2 pictures, and pictures of a size or chroma format not the decoder's.
        step = Step::kUnchecked;
      } else if (!ScanSlice(c, code)) {
        step = Step::kError;
      } else {
        scanned = true;
        slice_open = true;
        slice_end = reader.position_bits();
      }
    } else if (code == 0xB7) {  // sequence_end_code
      sequence_ended = true;
      break;
    } else {
      step = Step::kError;  // reserved, sequence_error and system start codes
    }
    if (step == Step::kUnchecked) {
      // Nothing of the picture is checked: the status must not read as intact.
      WatermarkDecodingError(state, 0);
      break;
    }
    if (step == Step::kError) {
      fail();
      break;
    }
  }
  if (slice_open && observer != nullptr) observer->OnSliceEnd(slice_end, reader.byte_position());
  finish_picture();
  if (earlier_failure) CurrentWatermarkStatus() = *earlier_failure;
  // NOTE: the sequence end code ends the call with result 3, even after pictures scanned
  // before it in the same call: the answer tells the caller that the sequence is over. Those
  // pictures were checked and counted all the same, so the status answers for them as after
  // any other call; nothing after the end code is read.
  outcome.result = (scanned || outcome.error) && !sequence_ended ? kDecoderOk : kDecoderNoResult;
  return outcome;
}

}  // namespace drelin_decoder
