// ISO/IEC 14496-2 VOP decoding: macroblocks, blocks and motion-compensated prediction.
#include "stream_dvr_viewer/decoder/internal/mpeg4_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "stream_dvr_viewer/decoder/internal/dsp.h"
#include "stream_dvr_viewer/decoder/internal/mpeg4_headers.h"
#include "stream_dvr_viewer/decoder/internal/start_code.h"
#include "stream_dvr_viewer/decoder/internal/watermark.h"

namespace drelin_decoder {
namespace {

constexpr int kIntraTable = 0;
constexpr int kInterTable = 1;
constexpr int16_t kCoefficientMin = -2048;
constexpr int16_t kCoefficientMax = 2047;

int16_t Saturate(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, kCoefficientMin, kCoefficientMax));
}

// Integer division rounded to the nearest, halves away from zero ("//" of ISO/IEC 14496-2).
int32_t RoundedDivide(int32_t value, int32_t divisor) {
  return value >= 0 ? (value + divisor / 2) / divisor : -((-value + divisor / 2) / divisor);
}

// Everything one VOP's decoding needs.
struct VopContext {
  DecoderState& state;
  DecoderTables& tables;
  DecoderBitstream& bits;
  BitReader& reader;
  const DecoderKernels& kernels;
  Picture current;
  Picture forward;
  Picture backward;
  int32_t stamp;  // written into the block predictors of this VOP's intra blocks
  int32_t quantiser;
  int16_t* block;
  uint8_t* quantisers;     // per macroblock, kept with the store the VOP is decoded into
  int32_t macroblock = 0;  // the macroblock being decoded, for the watermark status
  bool field_dct = false;  // dct_type of the macroblock being decoded: field luma blocks
};

// The scan of blocks whose scan does not follow from AC prediction (ISO/IEC 14496-2, 7.4.2):
// interlaced VOPs may choose the alternate vertical scan for every block.
const uint8_t* VopScan(const VopContext& c) {
  return c.state.vop.alternate_vertical_scan != 0 ? kAlternateVerticalScan : kZigzagScan;
}

BlockPredictor* LumaPredictor(VopContext& c, int32_t bx, int32_t by) {
  if (bx < 0 || by < 0 || bx >= 2 * c.state.mb_columns) return nullptr;
  BlockPredictor* p = &c.state.luma_predictors[by * 2 * c.state.mb_columns + bx];
  return p->picture == c.stamp ? p : nullptr;
}

BlockPredictor* ChromaPredictor(VopContext& c, int32_t plane, int32_t mx, int32_t my) {
  if (mx < 0 || my < 0 || mx >= c.state.mb_columns) return nullptr;
  BlockPredictor* p =
      &c.state.chroma_predictors[(plane * c.state.mb_rows + my) * c.state.mb_columns + mx];
  return p->picture == c.stamp ? p : nullptr;
}

// Run-level coefficients of one block (ISO/IEC 14496-2, 6.3.8 and 7.4.1.3) into `levels`
// (raster order), from scan position `index`.
inline bool ReadRunLevels(VopContext& c, BitReader& reader, int table, const uint8_t* scan,
                          int index, int16_t* levels, uint8_t* positions, int* count) {
  const VlcEntry* codes = c.tables.tcoef[table];
  for (;;) {
    int value;
    bool negative;
    if (!ReadVlcWithSign(reader, codes, kTcoefBits, -1, &value, &negative)) return false;
    int last;
    int run;
    int level;
    if (value != -1) {
      last = value >> 12;
      run = (value >> 6) & 63;
      level = negative ? -(value & 63) : value & 63;
    } else if (reader.ReadBit() == 0) {  // escape type 1: level offset
      if (!ReadVlcWithSign(reader, codes, kTcoefBits, -1, &value, &negative) || value == -1) {
        return false;
      }
      last = value >> 12;
      run = (value >> 6) & 63;
      level = (value & 63) + c.tables.max_level[table][last][run];
      if (negative) level = -level;
    } else if (reader.ReadBit() == 0) {  // escape type 2: run offset
      if (!ReadVlcWithSign(reader, codes, kTcoefBits, -1, &value, &negative) || value == -1) {
        return false;
      }
      last = value >> 12;
      level = value & 63;
      run = ((value >> 6) & 63) + c.tables.max_run[table][last][level] + 1;
      if (negative) level = -level;
    } else {  // escape type 3: fixed length
      last = static_cast<int>(reader.ReadBit());
      run = static_cast<int>(reader.Read(6));
      reader.SkipMarker();
      level = static_cast<int>(reader.Read(12));
      if (level >= 2048) level -= 4096;
      reader.SkipMarker();
      if (level == 0) return false;
    }
    index += run;
    if (index > 63) return false;
    levels[scan[index]] = static_cast<int16_t>(std::clamp(level, -2048, 2047));
    positions[(*count)++] = scan[index];
    ++index;
    if (last != 0) return !reader.overrun();
    if (index > 63) return false;
  }
}

// The reader is worked on in a local copy, which the compiler keeps in registers (the stores
// into the byte arrays could otherwise alias it), and written back once.
bool ReadCoefficients(VopContext& c, int table, const uint8_t* scan, int index, int16_t* levels,
                      uint8_t* positions, int* count) {
  BitReader reader = c.reader;
  const bool complete = ReadRunLevels(c, reader, table, scan, index, levels, positions, count);
  c.reader = reader;
  return complete;
}

// ISO/IEC 14496-2, 7.4.4.4 (mismatch control of the MPEG method).
void MismatchControl(int16_t* block) {
  int32_t sum = 0;
  for (int i = 0; i < 64; ++i) sum += block[i];
  if ((sum & 1) == 0) block[63] ^= 1;
}

// Only the `count` coefficients at `positions` are non-zero.
void DequantiseInter(VopContext& c, const int16_t* levels, int16_t* block, const uint8_t* positions,
                     int count) {
  const int32_t q = c.quantiser;
  std::memset(block, 0, 64 * sizeof(int16_t));
  if (c.state.layer.quant_type == 0) {  // 7.4.4.2, the H.263 method
    const int32_t even = (q & 1) == 0 ? 1 : 0;
    for (int k = 0; k < count; ++k) {
      const int i = positions[k];
      const int32_t level = levels[i];
      if (level > 0) {
        block[i] = Saturate((2 * level + 1) * q - even);
      } else {
        block[i] = Saturate(-((2 * -level + 1) * q - even));
      }
    }
    return;
  }
  // 7.4.4.1, the MPEG method: (2 QF + sign(QF)) W q / 16, truncated toward zero.
  for (int k = 0; k < count; ++k) {
    const int i = positions[k];
    const int32_t level = levels[i];
    const int32_t sign = level > 0 ? 1 : -1;
    block[i] = Saturate((2 * level + sign) * c.tables.inter_matrix[i] * q / 16);
  }
  MismatchControl(block);
}

void DequantiseIntra(VopContext& c, const int16_t* levels, int16_t* block, int32_t dc) {
  const int32_t q = c.quantiser;
  block[0] = Saturate(dc);
  if (c.state.layer.quant_type == 0) {
    const int32_t even = (q & 1) == 0 ? 1 : 0;
    for (int i = 1; i < 64; ++i) {
      const int32_t level = levels[i];
      if (level == 0) {
        block[i] = 0;
      } else if (level > 0) {
        block[i] = Saturate((2 * level + 1) * q - even);
      } else {
        block[i] = Saturate(-((2 * -level + 1) * q - even));
      }
    }
    return;
  }
  // NOTE: truncated toward zero, as 7.4.4.1 defines the division.
  for (int i = 1; i < 64; ++i) {
    block[i] = Saturate(levels[i] * c.tables.intra_matrix[i] * q * 2 / 16);
  }
  MismatchControl(block);
}

// One intra block (ISO/IEC 14496-2, 7.4.3): DC and AC prediction, dequantisation, transform.
bool DecodeIntraBlock(VopContext& c, int32_t b, int32_t mx, int32_t my, bool coded, bool ac_pred,
                      bool dc_vlc, uint8_t* destination, int32_t pitch) {
  BitReader& reader = c.reader;
  int16_t* levels = c.bits.levels[b];
  std::memset(levels, 0, 64 * sizeof(int16_t));
  const size_t start_bytes = reader.byte_position();
  const bool luma = b < 4;
  const int32_t scaler = luma ? DcScalerLuma(c.quantiser) : DcScalerChroma(c.quantiser);

  BlockPredictor* left;
  BlockPredictor* above_left;
  BlockPredictor* above;
  BlockPredictor* self;
  if (luma) {
    const int32_t bx = 2 * mx + (b & 1);
    const int32_t by = 2 * my + (b >> 1);
    left = LumaPredictor(c, bx - 1, by);
    above_left = LumaPredictor(c, bx - 1, by - 1);
    above = LumaPredictor(c, bx, by - 1);
    self = &c.state.luma_predictors[by * 2 * c.state.mb_columns + bx];
  } else {
    const int32_t plane = b - 4;
    left = ChromaPredictor(c, plane, mx - 1, my);
    above_left = ChromaPredictor(c, plane, mx - 1, my - 1);
    above = ChromaPredictor(c, plane, mx, my - 1);
    self = &c.state.chroma_predictors[(plane * c.state.mb_rows + my) * c.state.mb_columns + mx];
  }
  const int32_t fa = left != nullptr ? left->dc : 1024;
  const int32_t fb = above_left != nullptr ? above_left->dc : 1024;
  const int32_t fc = above != nullptr ? above->dc : 1024;
  const bool from_above = std::abs(fa - fb) < std::abs(fb - fc);

  int32_t dc_difference = 0;
  int index = 0;
  if (dc_vlc) {
    int size;
    if (!ReadVlc(reader, luma ? c.tables.dc_size_luma : c.tables.dc_size_chroma,
                 luma ? kDcLumaBits : kDcChromaBits, &size)) {
      return false;
    }
    if (size > 0) {
      dc_difference = static_cast<int32_t>(reader.Read(size));
      if (dc_difference < (1 << (size - 1))) dc_difference -= (1 << size) - 1;
      if (size > 8) reader.SkipMarker();
    }
    index = 1;
  }
  const uint8_t* scan = !ac_pred || c.state.vop.alternate_vertical_scan != 0 ? VopScan(c)
                        : from_above ? kAlternateHorizontalScan
                                     : kAlternateVerticalScan;
  uint8_t positions[64];
  int count = 0;
  if (coded && !ReadCoefficients(c, kIntraTable, scan, index, levels, positions, &count)) {
    return false;
  }
  if (!dc_vlc) dc_difference = levels[0];

  const int32_t dc_level = dc_difference + RoundedDivide(from_above ? fc : fa, scaler);
  levels[0] = static_cast<int16_t>(std::clamp(dc_level, -2048, 2047));
  if (ac_pred) {
    const BlockPredictor* source = from_above ? above : left;
    if (source != nullptr) {
      for (int i = 0; i < 7; ++i) {
        int32_t predicted = from_above ? source->row[i] : source->column[i];
        if (source->quantiser != c.quantiser) {
          predicted = RoundedDivide(predicted * source->quantiser, c.quantiser);
        }
        int16_t& level = from_above ? levels[1 + i] : levels[8 * (1 + i)];
        level = static_cast<int16_t>(std::clamp(level + predicted, -2048, 2047));
      }
    }
  }
  self->picture = c.stamp;
  self->dc = Saturate(levels[0] * scaler);
  for (int i = 0; i < 7; ++i) {
    self->row[i] = levels[1 + i];
    self->column[i] = levels[8 * (1 + i)];
  }
  self->quantiser = static_cast<uint8_t>(c.quantiser);

  DequantiseIntra(c, levels, c.block, levels[0] * scaler);
  c.kernels.idct(c.block);
  c.kernels.put_block(c.block, destination, pitch);
  c.bits.coded_lengths[b] =
      static_cast<int16_t>(std::min<size_t>(reader.byte_position() - start_bytes, 32767));
  return !reader.overrun();
}

bool DecodeInterBlock(VopContext& c, int32_t b, uint8_t* destination, int32_t pitch) {
  int16_t* levels = c.bits.levels[b];
  std::memset(levels, 0, 64 * sizeof(int16_t));
  const size_t start_bytes = c.reader.byte_position();
  uint8_t positions[64];
  int count = 0;
  if (!ReadCoefficients(c, kInterTable, VopScan(c), 0, levels, positions, &count)) return false;
  DequantiseInter(c, levels, c.block, positions, count);
  c.kernels.idct(c.block);
  c.kernels.add_block(c.block, destination, pitch);
  c.bits.coded_lengths[b] =
      static_cast<int16_t>(std::min<size_t>(c.reader.byte_position() - start_bytes, 32767));
  return true;
}

// One motion vector component (ISO/IEC 14496-2, 7.6.3), wrapped into [-32 f, 32 f - 1].
bool ReadVectorComponent(VopContext& c, int32_t fcode, int32_t predictor, int32_t* vector) {
  int magnitude;
  if (!ReadVlc(c.reader, c.tables.motion_code, kMotionBits, &magnitude)) return false;
  int32_t code = magnitude;
  if (magnitude != 0 && c.reader.ReadBit() != 0) code = -code;
  const int32_t r_size = fcode - 1;
  const int32_t f = 1 << r_size;
  int32_t difference = code;
  if (f != 1 && code != 0) {
    const int32_t residual = static_cast<int32_t>(c.reader.Read(r_size));
    difference = (std::abs(code) - 1) * f + residual + 1;
    if (code < 0) difference = -difference;
  }
  int32_t value = predictor + difference;
  const int32_t low = -32 * f;
  const int32_t high = 32 * f - 1;
  if (value < low) value += 64 * f;
  if (value > high) value -= 64 * f;
  *vector = value;
  return true;
}

int32_t Median(int32_t a, int32_t b, int32_t c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The motion vector predictor of block `b` of macroblock (mx, my) (ISO/IEC 14496-2, 7.6.5),
// from the vectors of the VOP being decoded.
void PredictVector(VopContext& c, int32_t mx, int32_t my, int32_t b, int32_t* px, int32_t* py) {
  struct Candidate {
    int32_t dx, dy, block;
  };
  static constexpr Candidate kCandidates[4][3] = {
      {{-1, 0, 1}, {0, -1, 2}, {1, -1, 2}},
      {{0, 0, 0}, {0, -1, 3}, {1, -1, 2}},
      {{-1, 0, 3}, {0, 0, 0}, {0, 0, 1}},
      {{0, 0, 2}, {0, 0, 0}, {0, 0, 1}},
  };
  int32_t vx[3];
  int32_t vy[3];
  bool valid[3];
  int valid_count = 0;
  for (int i = 0; i < 3; ++i) {
    const Candidate& k = kCandidates[b][i];
    const int32_t x = mx + k.dx;
    const int32_t y = my + k.dy;
    valid[i] = x >= 0 && y >= 0 && x < c.state.mb_columns;
    vx[i] = vy[i] = 0;
    if (valid[i]) {
      const MacroblockInfo& info = c.state.anchor_info[y * c.state.mb_columns + x];
      vx[i] = info.vectors[k.block][0];
      vy[i] = info.vectors[k.block][1];
      ++valid_count;
    }
  }
  if (valid_count == 1) {
    for (int i = 0; i < 3; ++i) {
      if (valid[i]) {
        *px = vx[i];
        *py = vy[i];
      }
    }
    return;
  }
  *px = Median(vx[0], vx[1], vx[2]);
  *py = Median(vy[0], vy[1], vy[2]);
}

// Predicts a width x height area of one plane at (x, y) from `reference` displaced by a
// half-sample vector. Reference samples outside the picture repeat its edge (ISO/IEC 14496-2,
// 7.6.4): areas that reach beyond the store's border are read through clamped coordinates.
// Field prediction (7.7.2): `source_field` (0 top, 1 bottom) predicts from one field of the
// reference, whose lines are every other line of the store and whose edge is the field's own;
// `destination_field` writes every other line of the macroblock. y counts lines of the field
// when either is a field; -1 selects the frame.
void PredictArea(VopContext& c, const Picture& reference, int plane, int32_t x, int32_t y,
                 int32_t width, int32_t height, int32_t vector_x, int32_t vector_y,
                 int32_t rounding, bool average, int32_t source_field = -1,
                 int32_t destination_field = -1) {
  const Plane& source = reference.planes[plane];
  const Plane& target = c.current.planes[plane];
  const bool field = source_field >= 0;
  const uint8_t* source_origin = source.origin + (source_field == 1 ? source.pitch : 0);
  const int32_t source_pitch = field ? 2 * source.pitch : source.pitch;
  const int32_t plane_width = plane == 0 ? c.state.width : c.state.width / 2;
  const int32_t plane_height =
      (plane == 0 ? c.state.height : c.state.height / 2) >> (field ? 1 : 0);
  const int32_t border = plane == 0 ? kLumaBorder : kChromaBorder;
  // The store's border lines repeat the frame's last line, which is not a field's edge.
  const int32_t border_lines = field ? 0 : border;
  const int32_t ix = x + (vector_x >> 1);
  const int32_t iy = y + (vector_y >> 1);
  const int32_t half_x = vector_x & 1;
  const int32_t half_y = vector_y & 1;
  const uint8_t* from;
  int32_t from_pitch;
  uint8_t area[17 * 17];
  if (ix >= -border && iy >= -border_lines && ix + width + half_x <= plane_width + border &&
      iy + height + half_y <= plane_height + border_lines) {
    from = source_origin + iy * source_pitch + ix;
    from_pitch = source_pitch;
  } else {
    for (int32_t row = 0; row < height + half_y; ++row) {
      const int32_t sy = std::clamp(iy + row, 0, plane_height - 1);
      for (int32_t column = 0; column < width + half_x; ++column) {
        const int32_t sx = std::clamp(ix + column, 0, plane_width - 1);
        area[row * 17 + column] = source_origin[sy * source_pitch + sx];
      }
    }
    from = area;
    from_pitch = 17;
  }
  const int32_t target_pitch = destination_field >= 0 ? 2 * target.pitch : target.pitch;
  uint8_t* to = target.origin + (destination_field == 1 ? target.pitch : 0) + y * target_pitch + x;
  if (average) {
    c.kernels.predict_average(to, target_pitch, from, from_pitch, width, height, half_x, half_y,
                              rounding);
  } else {
    c.kernels.predict(to, target_pitch, from, from_pitch, width, height, half_x, half_y, rounding);
  }
}

// The chroma vector of a macroblock with one luma vector (7.6.6.1).
int32_t ChromaVector(int32_t luma) { return (luma >> 1) | (luma & 1); }

// The chroma vector of a macroblock with four luma vectors (7.6.6.2): their sum divided by 8
// and rounded to the nearest half sample (Table 7-9 of the standard's sixteenth positions).
int32_t ChromaVectorOfFour(int32_t sum) {
  static constexpr int32_t kRounding[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};
  const int32_t magnitude = std::abs(sum);
  const int32_t value = (magnitude >> 4) * 2 + kRounding[magnitude & 15];
  return sum < 0 ? -value : value;
}

// Motion-compensated prediction of a whole macroblock from one reference.
void PredictMacroblock(VopContext& c, const Picture& reference, int32_t mx, int32_t my,
                       const int16_t (*vectors)[2], bool four, int32_t rounding, bool average) {
  const int32_t x = mx * 16;
  const int32_t y = my * 16;
  int32_t cx;
  int32_t cy;
  if (four) {
    int32_t sx = 0;
    int32_t sy = 0;
    for (int b = 0; b < 4; ++b) {
      PredictArea(c, reference, 0, x + (b & 1) * 8, y + (b >> 1) * 8, 8, 8, vectors[b][0],
                  vectors[b][1], rounding, average);
      sx += vectors[b][0];
      sy += vectors[b][1];
    }
    cx = ChromaVectorOfFour(sx);
    cy = ChromaVectorOfFour(sy);
  } else {
    PredictArea(c, reference, 0, x, y, 16, 16, vectors[0][0], vectors[0][1], rounding, average);
    cx = ChromaVector(vectors[0][0]);
    cy = ChromaVector(vectors[0][1]);
  }
  PredictArea(c, reference, 1, x / 2, y / 2, 8, 8, cx, cy, rounding, average);
  PredictArea(c, reference, 2, x / 2, y / 2, 8, 8, cx, cy, rounding, average);
}

// Field prediction of a whole macroblock (ISO/IEC 14496-2, 7.7.2): each field of the macroblock
// from the reference field `select` names, with its own vector (vertical in field lines). The
// chroma vector of each field is derived from its luma vector as for a frame vector.
void PredictMacroblockFields(VopContext& c, const Picture& reference, int32_t mx, int32_t my,
                             const int16_t (*vectors)[2], const uint8_t* select, int32_t rounding,
                             bool average) {
  for (int32_t f = 0; f < 2; ++f) {
    const int32_t vx = vectors[f][0];
    const int32_t vy = vectors[f][1];
    PredictArea(c, reference, 0, mx * 16, my * 8, 16, 8, vx, vy, rounding, average, select[f], f);
    const int32_t cx = ChromaVector(vx);
    const int32_t cy = ChromaVector(vy);
    for (int plane = 1; plane < 3; ++plane) {
      PredictArea(c, reference, plane, mx * 8, my * 4, 8, 4, cx, cy, rounding, average, select[f],
                  f);
    }
  }
}

// Where block b of macroblock (mx, my) goes. Field luma blocks (dct_type 1, ISO/IEC 14496-2,
// 7.7.1) hold the top field's lines (blocks 0 and 1) or the bottom field's (2 and 3).
uint8_t* BlockOrigin(VopContext& c, int32_t b, int32_t mx, int32_t my, int32_t* pitch) {
  if (b < 4) {
    const Plane& plane = c.current.planes[0];
    if (c.field_dct) {
      *pitch = 2 * plane.pitch;
      return plane.origin + (my * 16 + (b >> 1)) * plane.pitch + mx * 16 + (b & 1) * 8;
    }
    *pitch = plane.pitch;
    return plane.origin + (my * 16 + (b >> 1) * 8) * plane.pitch + mx * 16 + (b & 1) * 8;
  }
  const Plane& plane = c.current.planes[b - 3];
  *pitch = plane.pitch;
  return plane.origin + my * 8 * plane.pitch + mx * 8;
}

// intra_dc_vlc_thr (6.3.6, Table 6-21): the intra DC VLC is used while the running quantiser
// (the previous coded macroblock's, vop_quant for the first) is below the threshold's limit.
bool UseIntraDcVlc(int32_t threshold, int32_t running_quantiser) {
  static constexpr int32_t kLimits[8] = {32, 13, 15, 17, 19, 21, 23, 0};
  return running_quantiser < kLimits[threshold & 7];
}

// A resync marker ahead (ISO/IEC 14496-2, 6.2.5.2): the stuffing to the next byte boundary
// (a 0 and then 1s) followed by at least 16 zero bits.
bool ResyncMarkerAhead(BitReader& reader) {
  const int stuffing = 8 - static_cast<int>(reader.position_bits() & 7);
  const uint32_t expected = (1u << (stuffing - 1)) - 1;
  return reader.Peek(stuffing + 16) == expected << 16 && reader.bits_left() > 16;
}

constexpr int32_t kDquant[4] = {-1, -2, 1, 2};

// The macroblocks of an I- or P-VOP (ISO/IEC 14496-2, 6.2.6 and 7.4 to 7.6).
bool DecodeAnchorMacroblocks(VopContext& c) {
  DecoderState& state = c.state;
  BitReader& reader = c.reader;
  const bool predicted = state.vop.coding_type == 1;
  int32_t running_quantiser = c.quantiser;
  const bool check = state.watermark.enabled != 0;
  if (check) WatermarkPictureStart();
  for (int32_t my = 0; my < state.mb_rows; ++my) {
    for (int32_t mx = 0; mx < state.mb_columns; ++mx) {
      const int32_t index = my * state.mb_columns + mx;
      c.macroblock = index;
      MacroblockInfo& info = state.anchor_info[index];
      std::memset(&info, 0, sizeof(info));
      std::memset(c.bits.coded_lengths, 0, sizeof(c.bits.coded_lengths));
      // Blocks that are not coded hold no levels for the watermark check.
      if (check) std::memset(c.bits.levels, 0, sizeof(c.bits.levels));
      if (state.layer.resync_marker_disable == 0 && index > 0 && ResyncMarkerAhead(reader)) {
        return false;  // error-resilient streams are not decoded
      }
      int mcbpc;
      do {
        if (predicted && reader.ReadBit() != 0) {  // not_coded
          info.not_coded = 1;
          info.mode = kModeInter;
          break;
        }
        if (!ReadVlc(reader, predicted ? c.tables.mcbpc_inter : c.tables.mcbpc_intra, kMcbpcBits,
                     &mcbpc)) {
          return false;
        }
      } while (mcbpc == -1 && !reader.overrun());  // stuffing
      info.quantiser = static_cast<uint8_t>(c.quantiser);
      c.quantisers[index] = info.quantiser;
      if (info.not_coded != 0) {
        PredictMacroblock(c, c.forward, mx, my, info.vectors, false, state.vop.rounding_type,
                          false);
        if (reader.overrun()) return false;
        if (check) WatermarkCheckMacroblock(state, c.bits, index, mx);
        continue;
      }
      const int32_t mode = mcbpc >> 2;
      const int32_t cbpc = mcbpc & 3;
      info.mode = static_cast<uint8_t>(mode);
      const bool intra = mode == kModeIntra || mode == kModeIntraQ;
      const bool ac_pred = intra && reader.ReadBit() != 0;
      int cbpy;
      if (!ReadVlc(reader, c.tables.cbpy, kCbpyBits, &cbpy)) return false;
      if (!intra) cbpy = 15 - cbpy;
      const int32_t cbp = cbpy << 2 | cbpc;
      const bool dc_vlc = UseIntraDcVlc(state.vop.intra_dc_vlc_thr, running_quantiser);
      if (mode == kModeInterQ || mode == kModeIntraQ) {
        c.quantiser = std::clamp(c.quantiser + kDquant[reader.Read(2)], 1, 31);
      }
      running_quantiser = c.quantiser;
      info.quantiser = static_cast<uint8_t>(c.quantiser);
      c.quantisers[index] = info.quantiser;
      // interlaced_information (6.2.6).
      c.field_dct = false;
      if (state.layer.interlaced) {
        if (intra || cbp != 0) c.field_dct = reader.ReadBit() != 0;  // dct_type
        if (mode == kModeInter || mode == kModeInterQ) {
          info.field_predicted = static_cast<uint8_t>(reader.ReadBit());
          if (info.field_predicted != 0) {
            info.field_select[0] = static_cast<uint8_t>(reader.ReadBit());
            info.field_select[1] = static_cast<uint8_t>(reader.ReadBit());
          }
        }
      }
      if (info.field_predicted != 0) {
        // Two field vectors, top then bottom, both predicted from the frame predictor with its
        // vertical component halved into field lines (7.7.2.1).
        int32_t px = 0;
        int32_t py = 0;
        PredictVector(c, mx, my, 0, &px, &py);
        for (int f = 0; f < 2; ++f) {
          int32_t vx;
          int32_t vy;
          if (!ReadVectorComponent(c, state.vop.fcode_forward, px, &vx) ||
              !ReadVectorComponent(c, state.vop.fcode_forward, py / 2, &vy)) {
            return false;
          }
          info.field_vectors[f][0] = static_cast<int16_t>(vx);
          info.field_vectors[f][1] = static_cast<int16_t>(vy);
        }
        // The macroblock's neighbours predict from the mean of the two: horizontally rounded to
        // a half sample like a chroma vector, vertically the sum of two field components,
        // which is their mean in frame lines.
        const int32_t sum_x = info.field_vectors[0][0] + info.field_vectors[1][0];
        const int32_t sum_y = info.field_vectors[0][1] + info.field_vectors[1][1];
        for (int b = 0; b < 4; ++b) {
          info.vectors[b][0] = static_cast<int16_t>(ChromaVector(sum_x));
          info.vectors[b][1] = static_cast<int16_t>(sum_y);
        }
        PredictMacroblockFields(c, c.forward, mx, my, info.field_vectors, info.field_select,
                                state.vop.rounding_type, false);
      } else if (!intra) {
        const int vector_count = mode == kModeInter4v ? 4 : 1;
        for (int b = 0; b < vector_count; ++b) {
          int32_t px = 0;
          int32_t py = 0;
          PredictVector(c, mx, my, b, &px, &py);
          int32_t vx;
          int32_t vy;
          if (!ReadVectorComponent(c, state.vop.fcode_forward, px, &vx) ||
              !ReadVectorComponent(c, state.vop.fcode_forward, py, &vy)) {
            return false;
          }
          info.vectors[b][0] = static_cast<int16_t>(vx);
          info.vectors[b][1] = static_cast<int16_t>(vy);
          if (vector_count == 1) {
            for (int other = 1; other < 4; ++other) {
              info.vectors[other][0] = info.vectors[0][0];
              info.vectors[other][1] = info.vectors[0][1];
            }
          }
        }
        PredictMacroblock(c, c.forward, mx, my, info.vectors, vector_count == 4,
                          state.vop.rounding_type, false);
      }
      for (int32_t b = 0; b < 6; ++b) {
        const bool coded = (cbp >> (5 - b) & 1) != 0;
        int32_t pitch;
        uint8_t* destination = BlockOrigin(c, b, mx, my, &pitch);
        if (intra) {
          if (!DecodeIntraBlock(c, b, mx, my, coded, ac_pred, dc_vlc, destination, pitch)) {
            return false;
          }
        } else if (coded && !DecodeInterBlock(c, b, destination, pitch)) {
          return false;
        }
      }
      if (reader.overrun()) return false;
      if (check) WatermarkCheckMacroblock(state, c.bits, index, mx);
    }
  }
  return true;
}

// Direct-mode vectors of one block (ISO/IEC 14496-2, 7.6.9.5.2): the co-located vector scaled
// by TRB / TRD (divisions truncate toward zero) plus the delta.
void DirectVectors(int32_t colocated, int32_t delta, int32_t trb, int32_t trd, int32_t* forward,
                   int32_t* backward) {
  if (trd == 0) {
    *forward = delta;
    *backward = 0;
    return;
  }
  *forward = trb * colocated / trd + delta;
  *backward = delta == 0 ? (trb - trd) * colocated / trd : *forward - colocated;
}

enum BMode { kBDirect = 0, kBInterpolate = 1, kBBackward = 2, kBForward = 3 };

// The distance in fields from the past anchor's field `reference_field` to field `field` of a
// picture `frames` frame periods after it (ISO/IEC 14496-2, 7.7.2.2): with the top field first
// the bottom field comes one field period after the top, else one before.
int32_t FieldDistance(int32_t frames, int32_t field, int32_t reference_field,
                      bool top_field_first) {
  return 2 * frames + (top_field_first ? field - reference_field : reference_field - field);
}

// Reads the vectors of one direction of a B macroblock (ISO/IEC 14496-2, 7.6.9.3; for interlaced
// VOPs 7.7.2.2 and its prediction vectors): one frame vector, or the top and then the bottom field
// vector, each predicted from its own prediction vector. `pmv` holds the direction's top and
// bottom prediction vectors in frame lines; a frame vector sets both.
bool ReadBVectors(VopContext& c, int32_t fcode, bool field, int32_t (*pmv)[2],
                  int16_t (*vectors)[2]) {
  if (!field) {
    int32_t vx;
    int32_t vy;
    if (!ReadVectorComponent(c, fcode, pmv[0][0], &vx) ||
        !ReadVectorComponent(c, fcode, pmv[0][1], &vy)) {
      return false;
    }
    for (int f = 0; f < 2; ++f) {
      pmv[f][0] = vx;
      pmv[f][1] = vy;
    }
    vectors[0][0] = static_cast<int16_t>(vx);
    vectors[0][1] = static_cast<int16_t>(vy);
    return true;
  }
  for (int f = 0; f < 2; ++f) {
    int32_t vx;
    int32_t vy;
    if (!ReadVectorComponent(c, fcode, pmv[f][0], &vx) ||
        !ReadVectorComponent(c, fcode, pmv[f][1] / 2, &vy)) {
      return false;
    }
    pmv[f][0] = vx;
    pmv[f][1] = vy * 2;
    vectors[f][0] = static_cast<int16_t>(vx);
    vectors[f][1] = static_cast<int16_t>(vy);
  }
  return true;
}

int16_t ClampVector(int32_t value) {
  return static_cast<int16_t>(std::clamp(value, -32768, 32767));
}

// The macroblocks of a B-VOP (ISO/IEC 14496-2, 6.2.6 and 7.6.9).
bool DecodeBidirectionalMacroblocks(VopContext& c) {
  DecoderState& state = c.state;
  BitReader& reader = c.reader;
  const int32_t trb = static_cast<int32_t>(state.vop.time - state.anchor_time[0]);
  const int32_t trd = static_cast<int32_t>(state.anchor_time[1] - state.anchor_time[0]);
  // Field direct mode counts distances in fields, so it needs the frame period.
  if (state.layer.fixed_time_increment > 0) {
    state.frame_period = state.layer.fixed_time_increment;
  } else if (trb > 0 && (state.frame_period <= 0 || trb < state.frame_period)) {
    state.frame_period = trb;
  }
  const int64_t period = std::max<int64_t>(state.frame_period, 1);
  const int32_t trb_frames = static_cast<int32_t>((trb + period / 2) / period);
  const int32_t trd_frames = static_cast<int32_t>((trd + period / 2) / period);
  const bool top_field_first = state.vop.top_field_first != 0;
  const bool interlaced = state.layer.interlaced;
  for (int32_t my = 0; my < state.mb_rows; ++my) {
    // The prediction vectors restart at each row (7.6.9.3): [forward/backward][top/bottom].
    int32_t pmv[2][2][2] = {};
    for (int32_t mx = 0; mx < state.mb_columns; ++mx) {
      const MacroblockInfo& colocated = state.anchor_info[my * state.mb_columns + mx];
      c.macroblock = my * state.mb_columns + mx;
      c.quantisers[my * state.mb_columns + mx] = static_cast<uint8_t>(c.quantiser);
      c.field_dct = false;
      const int16_t zero[4][2] = {};
      if (colocated.not_coded != 0) {
        PredictMacroblock(c, c.forward, mx, my, zero, false, 0, false);
        continue;
      }
      int32_t mode = kBDirect;
      int32_t cbp = 0;
      // modb '1': direct mode with no delta vectors and no coefficients.
      const bool direct_without_delta = reader.ReadBit() != 0;
      if (!direct_without_delta) {
        const bool has_cbpb = reader.ReadBit() == 0;  // '00'
        int value;
        if (!ReadVlc(reader, c.tables.mb_type_b, kMbTypeBBits, &value)) return false;
        mode = value;
        if (has_cbpb) cbp = static_cast<int32_t>(reader.Read(6));
        if (mode != kBDirect && cbp != 0) {  // dbquant: 0, 10 (-2), 11 (+2)
          if (reader.ReadBit() != 0) {
            c.quantiser = std::clamp(c.quantiser + (reader.ReadBit() != 0 ? 2 : -2), 1, 31);
          }
        }
      }
      c.quantisers[my * state.mb_columns + mx] = static_cast<uint8_t>(c.quantiser);
      // interlaced_information (6.2.6).
      bool field = false;
      uint8_t forward_select[2] = {0, 1};
      uint8_t backward_select[2] = {0, 1};
      if (interlaced) {
        if (cbp != 0) c.field_dct = reader.ReadBit() != 0;  // dct_type
        if (mode != kBDirect) {
          field = reader.ReadBit() != 0;  // field_prediction
          if (field && mode != kBBackward) {
            forward_select[0] = static_cast<uint8_t>(reader.ReadBit());
            forward_select[1] = static_cast<uint8_t>(reader.ReadBit());
          }
          if (field && mode != kBForward) {
            backward_select[0] = static_cast<uint8_t>(reader.ReadBit());
            backward_select[1] = static_cast<uint8_t>(reader.ReadBit());
          }
        }
      }
      int16_t forward[4][2] = {};
      int16_t backward[4][2] = {};
      if ((mode == kBForward || mode == kBInterpolate) &&
          !ReadBVectors(c, state.vop.fcode_forward, field, pmv[0], forward)) {
        return false;
      }
      if ((mode == kBBackward || mode == kBInterpolate) &&
          !ReadBVectors(c, state.vop.fcode_backward, field, pmv[1], backward)) {
        return false;
      }
      if (mode == kBDirect) {
        int32_t dx = 0;
        int32_t dy = 0;
        if (!direct_without_delta &&
            (!ReadVectorComponent(c, 1, 0, &dx) || !ReadVectorComponent(c, 1, 0, &dy))) {
          return false;
        }
        if (colocated.field_predicted != 0) {
          // Field direct mode (7.7.2.2): each field scales the co-located field vector by
          // the field distances; backward, each field predicts from the same field.
          for (int f = 0; f < 2; ++f) {
            const int32_t select = colocated.field_select[f];
            const int32_t field_trb = FieldDistance(trb_frames, f, select, top_field_first);
            const int32_t field_trd = FieldDistance(trd_frames, f, select, top_field_first);
            for (int axis = 0; axis < 2; ++axis) {
              int32_t fv;
              int32_t bv;
              DirectVectors(colocated.field_vectors[f][axis], axis == 0 ? dx : dy, field_trb,
                            field_trd, &fv, &bv);
              forward[f][axis] = ClampVector(fv);
              backward[f][axis] = ClampVector(bv);
            }
            forward_select[f] = static_cast<uint8_t>(select);
            backward_select[f] = static_cast<uint8_t>(f);
          }
          PredictMacroblockFields(c, c.forward, mx, my, forward, forward_select, 0, false);
          PredictMacroblockFields(c, c.backward, mx, my, backward, backward_select, 0, true);
        } else {
          const bool intra = colocated.mode == kModeIntra || colocated.mode == kModeIntraQ;
          for (int b = 0; b < 4; ++b) {
            for (int axis = 0; axis < 2; ++axis) {
              const int32_t v = intra ? 0 : colocated.vectors[b][axis];
              int32_t fv;
              int32_t bv;
              DirectVectors(v, axis == 0 ? dx : dy, trb, trd, &fv, &bv);
              forward[b][axis] = ClampVector(fv);
              backward[b][axis] = ClampVector(bv);
            }
          }
          PredictMacroblock(c, c.forward, mx, my, forward, true, 0, false);
          PredictMacroblock(c, c.backward, mx, my, backward, true, 0, true);
        }
      } else if (field) {
        if (mode != kBBackward) {
          PredictMacroblockFields(c, c.forward, mx, my, forward, forward_select, 0, false);
        }
        if (mode != kBForward) {
          PredictMacroblockFields(c, c.backward, mx, my, backward, backward_select, 0,
                                  mode == kBInterpolate);
        }
      } else if (mode == kBForward) {
        PredictMacroblock(c, c.forward, mx, my, forward, false, 0, false);
      } else if (mode == kBBackward) {
        PredictMacroblock(c, c.backward, mx, my, backward, false, 0, false);
      } else {
        PredictMacroblock(c, c.forward, mx, my, forward, false, 0, false);
        PredictMacroblock(c, c.backward, mx, my, backward, false, 0, true);
      }
      for (int32_t b = 0; b < 6; ++b) {
        if ((cbp >> (5 - b) & 1) == 0) continue;
        int32_t pitch;
        uint8_t* destination = BlockOrigin(c, b, mx, my, &pitch);
        if (!DecodeInterBlock(c, b, destination, pitch)) return false;
      }
      if (reader.overrun()) return false;
    }
  }
  return true;
}

// Repeats the picture's edge samples into the store's border (ISO/IEC 14496-2, 7.6.4).
void ExtendEdges(const Picture& picture, int32_t width, int32_t height) {
  for (int p = 0; p < 3; ++p) {
    const Plane& plane = picture.planes[p];
    const int32_t w = p == 0 ? width : width / 2;
    const int32_t h = p == 0 ? height : height / 2;
    const int32_t border = p == 0 ? kLumaBorder : kChromaBorder;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = plane.origin + y * plane.pitch;
      std::memset(row - border, row[0], static_cast<size_t>(border));
      std::memset(row + w, row[w - 1], static_cast<size_t>(border));
    }
    const size_t span = static_cast<size_t>(w + 2 * border);
    uint8_t* first = plane.origin - border;
    uint8_t* last = plane.origin + (h - 1) * plane.pitch - border;
    for (int32_t y = 1; y <= border; ++y) {
      std::memcpy(first - y * plane.pitch, first, span);
      std::memcpy(last + y * plane.pitch, last, span);
    }
  }
}

}  // namespace

void InitMpeg4Tables(DecoderTables& tables) {
  BuildVlcTable(kMcbpcIntra, kMcbpcBits, tables.mcbpc_intra);
  BuildVlcTable(kMcbpcInter, kMcbpcBits, tables.mcbpc_inter);
  BuildVlcTable(kCbpy, kCbpyBits, tables.cbpy);
  BuildVlcTable(kDcSizeLuma, kDcLumaBits, tables.dc_size_luma);
  BuildVlcTable(kDcSizeChroma, kDcChromaBits, tables.dc_size_chroma);
  BuildVlcTable(kMotionCode, kMotionBits, tables.motion_code);
  BuildVlcTableWithSigns(kTcoefIntra, kTcoefBits, -1, tables.tcoef[kIntraTable]);
  BuildVlcTableWithSigns(kTcoefInter, kTcoefBits, -1, tables.tcoef[kInterTable]);
  BuildVlcTable(kMbTypeB, kMbTypeBBits, tables.mb_type_b);
  // Tables B-19 to B-22 are the largest level per (last, run) and the largest run per
  // (last, level) of the code tables themselves.
  std::memset(tables.max_level, 0, sizeof(tables.max_level));
  std::memset(tables.max_run, 0, sizeof(tables.max_run));
  const VlcCode* sources[2] = {kTcoefIntra, kTcoefInter};
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < kTcoefCount; ++i) {
      const int value = sources[t][i].value;
      if (value < 0) continue;
      const int last = value >> 12;
      const int run = (value >> 6) & 63;
      const int level = value & 63;
      tables.max_level[t][last][run] =
          static_cast<int8_t>(std::max<int>(tables.max_level[t][last][run], level));
      tables.max_run[t][last][level] =
          static_cast<int8_t>(std::max<int>(tables.max_run[t][last][level], run));
    }
  }
  std::memcpy(tables.intra_matrix, kDefaultIntraMatrix, 64);
  std::memcpy(tables.inter_matrix, kDefaultInterMatrix, 64);
}

Mpeg4Outcome DecodeMpeg4(DecoderState& state, DecoderTables& tables, DecoderBitstream& bitstream,
                         const DecoderInitParams& init, std::span<const uint8_t> data) {
  Mpeg4Outcome outcome;
  bitstream.reader = BitReader(data);
  BitReader& reader = bitstream.reader;
  uint32_t code = 0;
  bool vop = false;
  while (NextStartCode(reader, &code)) {
    reader.Skip(32);
    if (code >= 0x20 && code <= 0x2F) {  // video_object_layer_start_code
      if (ParseLayer(reader, state, tables) != LayerResult::kOk) return outcome;
    } else if (code == 0xB3) {  // group_of_vop: time_code, closed_gov, broken_link
      reader.Skip(18 + 1 + 1);
    } else if (code == 0xB6) {
      vop = true;
      break;
    }
    // Other start codes (visual object sequence and visual object headers, user data, video
    // object start codes 0x00 to 0x1F) carry nothing this decoder needs.
  }
  if (!vop || !state.layer.valid) return outcome;
  const VopResult vop_result = ParseVop(reader, state);
  if (vop_result == VopResult::kRefused) return outcome;
  if (vop_result == VopResult::kNotCoded) {
    // NOTE: a VOP that is not coded is valid: the references stay, nothing is put out.
    return outcome;
  }
  const int32_t type = state.vop.coding_type;
  if (type == 1 && state.anchors_decoded == 0) return outcome;  // nothing to predict from
  if (type == 2 && state.anchors_decoded < 2 && state.fixed_store == 0) return outcome;

  VopContext c{state,
               tables,
               bitstream,
               reader,
               ActiveDecoderKernels(),
               {},
               {},
               {},
               state.picture_counter + 1,
               state.vop.quantiser,
               bitstream.block,
               nullptr};
  int32_t target_store;  // 0 B store, 1 anchor [0], 2 anchor [1]
  const int32_t previous = state.newest_anchor;
  if (state.fixed_store != 0) {
    target_store = type == 0 ? 1 : 0;
    c.forward = StorePicture(init.anchor_stores[0], state.width, state.height);
    c.backward = StorePicture(init.anchor_stores[1], state.width, state.height);
  } else if (type == 2) {
    target_store = 0;
    c.forward = StorePicture(init.anchor_stores[1 - previous], state.width, state.height);
    c.backward = StorePicture(init.anchor_stores[previous], state.width, state.height);
  } else {
    target_store = 1 + (1 - previous);
    c.forward = StorePicture(init.anchor_stores[previous], state.width, state.height);
  }
  uint8_t* target = target_store == 0 ? init.b_store : init.anchor_stores[target_store - 1];
  c.current = StorePicture(target, state.width, state.height);
  c.quantisers = state.store_quantisers[target_store];

  const bool complete = type == 2 ? DecodeBidirectionalMacroblocks(c) : DecodeAnchorMacroblocks(c);
  if (!complete) WatermarkDecodingError(state, c.macroblock);
  ++state.picture_counter;
  outcome.result = kDecoderOk;
  outcome.error = !complete;

  if (type == 2) {
    outcome.has_output = true;
    outcome.output = c.current;
    outcome.output_store = target_store;
    return outcome;
  }
  ExtendEdges(c.current, state.width, state.height);
  state.anchor_time[0] = state.anchor_time[1];
  state.anchor_time[1] = state.vop.time;
  if (state.fixed_store != 0) {
    outcome.has_output = true;
    outcome.output = c.current;
    outcome.output_store = target_store;
  } else {
    // Anchors come out one anchor late, in display order; the first has no predecessor.
    if (state.anchors_decoded > 0) {
      outcome.has_output = true;
      outcome.output = c.forward;
      outcome.output_store = 1 + previous;
    }
    state.newest_anchor = 1 - previous;
  }
  ++state.anchors_decoded;
  return outcome;
}

}  // namespace drelin_decoder
