/*
 * Finds a NAL unit in an Annex-B stream and reads a sequence parameter set just far enough to
 * compute the coded picture size. The fields are packed without markers, so even unwanted ones
 * must be read in order and at their exact length, or what follows is misread. Running out of data
 * sets a flag in the bit reader instead of stopping the parse, and the parser tests it before it
 * uses the size.
 */
#include "camera_viewer/kit/internal/h264_sps.h"

namespace kit_internal {
namespace {

// Reads the RBSP of a NAL unit: emulation prevention bytes (00 00 03) are skipped as they are
// met. Past the end it returns zeros and sets a sticky flag that the caller checks once.
class RbspBitReader {
 public:
  explicit RbspBitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // Delivers the highest bit first; bit_ is the number of unread bits left in current_. After a
  // failed refill it stays 0, so later calls fail the same way.
  uint32_t Bit() {
    if (bit_ == 0) {
      if (!NextByte()) return 0;
      bit_ = 8;
    }
    --bit_;
    return (current_ >> bit_) & 1;
  }

  uint32_t Bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | Bit();
    return value;
  }

  // ue(v), ITU-T H.264, 9.1. Codes longer than 32 bits set the overrun flag.
  uint32_t UnsignedExpGolomb() {
    int leading_zeros = 0;
    // Past the end Bit() keeps returning 0, so without the overrun test this loop would count on
    // to its limit. Example: 00101 has two leading zeros, then Bits(2) reads 01, giving 4 - 1 + 1
    // = 4.
    while (Bit() == 0) {
      if (overrun_ || ++leading_zeros > 31) {
        overrun_ = true;
        return 0;
      }
    }
    return static_cast<uint32_t>((uint64_t{1} << leading_zeros) - 1 + Bits(leading_zeros));
  }

  int32_t SignedExpGolomb() {
    const uint32_t code = UnsignedExpGolomb();
    // Odd codes are positive and even ones zero or negative: 1, 2, 3, 4 become 1, -1, 2, -2. The
    // largest code, 2^32 - 2, still fits after halving.
    return (code & 1) ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
  }

  bool overrun() const { return overrun_; }

 private:
  bool NextByte() {
    if (position_ >= bytes_.size()) {
      overrun_ = true;
      return false;
    }
    uint8_t byte = bytes_[position_++];
    // After two zero bytes a 03 is padding: 00 00 03 01 is read as 00 00 01. The zero count
    // restarts, since the byte after it begins a new run.
    if (zeros_ >= 2 && byte == 0x03) {  // 7.4.1: emulation_prevention_three_byte
      zeros_ = 0;
      if (position_ >= bytes_.size()) {
        overrun_ = true;
        return false;
      }
      byte = bytes_[position_++];
    }
    zeros_ = byte == 0 ? zeros_ + 1 : 0;
    current_ = byte;
    return true;
  }

  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
  int zeros_ = 0;
  uint8_t current_ = 0;
  int bit_ = 0;
  bool overrun_ = false;
};

// Tells whether the chroma, bit depth and scaling fields are present. A wrong answer would shift
// the reading of everything after them.
bool HasChromaFormatFields(uint32_t profile_idc) {
  switch (profile_idc) {
    case 44:
    case 83:
    case 86:
    case 100:
    case 110:
    case 118:
    case 122:
    case 128:
    case 134:
    case 135:
    case 138:
    case 139:
    case 244:
      return true;
    default:
      return false;
  }
}

// 7.3.2.1.1.1 scaling_list(): only its length in the bitstream matters here.
void SkipScalingList(RbspBitReader& reader, int size) {
  int32_t last_scale = 8;
  int32_t next_scale = 8;
  for (int j = 0; j < size && !reader.overrun(); ++j) {
    // Once next_scale becomes 0 the list has no more coded deltas, so the remaining rounds read
    // nothing. A first delta of -8 does this: (8 - 8 + 256) % 256 = 0.
    if (next_scale != 0) {
      const int32_t delta = reader.SignedExpGolomb();
      next_scale = (last_scale + delta + 256) % 256;
    }
    last_scale = next_scale == 0 ? last_scale : next_scale;
  }
}

}  // namespace

// The result is a view into stream and lives only as long as those bytes.
std::span<const uint8_t> FindAnnexBNalUnit(std::span<const uint8_t> stream, uint8_t nal_type) {
  size_t i = 0;
  while (i + 3 <= stream.size()) {
    // A four-byte start code is matched one byte later, at its second zero.
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) {
      ++i;
      continue;
    }
    const size_t start = i + 3;
    size_t end = start;
    // The unit ends before 00 00 00 or 00 00 01, neither of which can occur inside a NAL unit
    // because of emulation prevention.
    while (end + 3 <= stream.size() &&
           !(stream[end] == 0 && stream[end + 1] == 0 && stream[end + 2] <= 1)) {
      ++end;
    }
    // Fewer than three bytes are left, too few for another start code, so they belong to this
    // unit.
    if (end + 3 > stream.size()) end = stream.size();
    if (start < end && (stream[start] & 0x1F) == nal_type) {
      return stream.subspan(start, end - start);
    }
    // Resumes at the delimiter itself, so that the next start code is seen.
    i = end;
  }
  return {};
}

std::optional<ClipSize> ParseSpsCodedSize(std::span<const uint8_t> nal_unit) {
  // Four bytes are the header, profile, constraint flags and level. The size test comes first
  // because the search returns an empty span when it finds nothing.
  if (nal_unit.size() < 4 || (nal_unit[0] & 0x1F) != kH264NalTypeSps) return std::nullopt;
  RbspBitReader reader(nal_unit.subspan(1));
  const uint32_t profile_idc = reader.Bits(8);
  reader.Bits(16);                                           // constraint flags, level_idc
  if (reader.UnsignedExpGolomb() > 31) return std::nullopt;  // seq_parameter_set_id
  if (HasChromaFormatFields(profile_idc)) {
    const uint32_t chroma_format_idc = reader.UnsignedExpGolomb();
    if (chroma_format_idc > 3) return std::nullopt;
    if (chroma_format_idc == 3) reader.Bit();  // separate_colour_plane_flag
    reader.UnsignedExpGolomb();                // bit_depth_luma_minus8
    reader.UnsignedExpGolomb();                // bit_depth_chroma_minus8
    reader.Bit();                              // qpprime_y_zero_transform_bypass_flag
    if (reader.Bit()) {                        // seq_scaling_matrix_present_flag
      const int lists = chroma_format_idc != 3 ? 8 : 12;
      for (int i = 0; i < lists && !reader.overrun(); ++i) {
        // The first six lists are 4 x 4 with 16 entries, the others 8 x 8 with 64.
        if (reader.Bit()) SkipScalingList(reader, i < 6 ? 16 : 64);
      }
    }
  }
  reader.UnsignedExpGolomb();  // log2_max_frame_num_minus4
  const uint32_t pic_order_cnt_type = reader.UnsignedExpGolomb();
  if (pic_order_cnt_type == 0) {
    reader.UnsignedExpGolomb();  // log2_max_pic_order_cnt_lsb_minus4
  } else if (pic_order_cnt_type == 1) {
    reader.Bit();  // delta_pic_order_always_zero_flag
    reader.SignedExpGolomb();
    reader.SignedExpGolomb();
    const uint32_t cycle = reader.UnsignedExpGolomb();
    if (cycle > 255) return std::nullopt;  // 7.4.2.1.1: 0..255
    for (uint32_t i = 0; i < cycle && !reader.overrun(); ++i) reader.SignedExpGolomb();
  } else if (pic_order_cnt_type != 2) {
    return std::nullopt;
  }
  reader.UnsignedExpGolomb();  // max_num_ref_frames
  reader.Bit();                // gaps_in_frame_num_value_allowed_flag
  // Widened before adding 1, so neither this sum nor the later products can wrap.
  const uint64_t width_in_mbs = uint64_t{reader.UnsignedExpGolomb()} + 1;
  const uint64_t height_in_map_units = uint64_t{reader.UnsignedExpGolomb()} + 1;
  const uint64_t frame_mbs_only = reader.Bit();
  if (reader.overrun()) return std::nullopt;
  const uint64_t width = width_in_mbs * 16;
  // Without frame_mbs_only a map unit covers two macroblock rows: 68 units with the flag set and
  // 34 without both give 1088 lines.
  const uint64_t height = height_in_map_units * 16 * (2 - frame_mbs_only);
  if (width > kMaxPictureDimension || height > kMaxPictureDimension) return std::nullopt;
  return ClipSize{static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

}  // namespace kit_internal
