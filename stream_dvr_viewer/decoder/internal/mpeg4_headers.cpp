// ISO/IEC 14496-2 video object layer and VOP headers.
#include "stream_dvr_viewer/decoder/internal/mpeg4_headers.h"

#include <algorithm>
#include <cstring>

#include "stream_dvr_viewer/decoder/internal/mpeg4_tables.h"
#include "stream_dvr_viewer/decoder/vol_header.h"

namespace drelin_decoder {
namespace {

// Reads a quantisation matrix in zigzag order (ISO/IEC 14496-2, 6.3.3): a value of 0 ends it
// and the last value fills the rest.
void ReadMatrix(BitReader& reader, uint8_t* matrix) {
  int last = 0;
  int i = 0;
  for (; i < 64; ++i) {
    int value = static_cast<int>(reader.Read(8));
    if (value == 0) break;
    last = value;
    matrix[kZigzagScan[i]] = static_cast<uint8_t>(value);
  }
  for (; i < 64; ++i) matrix[kZigzagScan[i]] = static_cast<uint8_t>(last == 0 ? 1 : last);
}

}  // namespace

// ISO/IEC 14496-2, 6.2.3, after video_object_layer_start_code. Tools this decoder does not
// build are refused rather than decoded wrongly.
LayerResult ParseLayer(BitReader& reader, DecoderState& state, DecoderTables& tables) {
  LayerHeader layer;
  reader.Skip(1 + 8);  // random_accessible_vol, video_object_type_indication
  if (reader.ReadBit() != 0) {
    layer.verid = static_cast<int32_t>(reader.Read(4));
    reader.Skip(3);
  }
  if (reader.Read(4) == 15) reader.Skip(16);  // extended pixel aspect ratio
  if (reader.ReadBit() != 0) {                // vol_control_parameters
    reader.Skip(2);                           // chroma_format
    layer.low_delay = reader.ReadBit() != 0;
    if (reader.ReadBit() != 0) reader.Skip(79);  // vbv_parameters
  }
  const uint32_t shape = reader.Read(2);
  if (shape != 0) return LayerResult::kRefused;  // binary, binary-only and grayscale shapes
  reader.SkipMarker();
  layer.time_increment_resolution = static_cast<int32_t>(reader.Read(16));
  reader.SkipMarker();
  layer.time_increment_bits =
      TimeIncrementBits(static_cast<uint32_t>(layer.time_increment_resolution));
  if (reader.ReadBit() != 0) {  // fixed_vop_rate
    layer.fixed_time_increment = static_cast<int32_t>(reader.Read(layer.time_increment_bits));
  }
  reader.SkipMarker();
  layer.width = static_cast<int32_t>(reader.Read(13));
  reader.SkipMarker();
  layer.height = static_cast<int32_t>(reader.Read(13));
  reader.SkipMarker();
  layer.interlaced = reader.ReadBit() != 0;
  if (reader.ReadBit() == 0) return LayerResult::kRefused;                       // obmc_disable 0
  if (reader.Read(layer.verid == 1 ? 1 : 2) != 0) return LayerResult::kRefused;  // sprites
  if (reader.ReadBit() != 0) {                                                   // not_8_bit
    layer.quant_precision = static_cast<int32_t>(reader.Read(4));
    if (reader.Read(4) != 8) return LayerResult::kRefused;  // bits_per_pixel
    if (layer.quant_precision < 3 || layer.quant_precision > 9) return LayerResult::kRefused;
  }
  uint8_t intra_matrix[64];
  uint8_t inter_matrix[64];
  std::memcpy(intra_matrix, kDefaultIntraMatrix, 64);
  std::memcpy(inter_matrix, kDefaultInterMatrix, 64);
  layer.quant_type = static_cast<int32_t>(reader.ReadBit());
  if (layer.quant_type != 0) {
    if (reader.ReadBit() != 0) ReadMatrix(reader, intra_matrix);
    if (reader.ReadBit() != 0) ReadMatrix(reader, inter_matrix);
  }
  if (layer.verid != 1 && reader.ReadBit() != 0) return LayerResult::kRefused;  // quarter_sample
  if (reader.ReadBit() == 0) return LayerResult::kRefused;  // complexity estimation
  layer.resync_marker_disable = static_cast<int32_t>(reader.ReadBit());
  if (reader.ReadBit() != 0) return LayerResult::kRefused;  // data_partitioned
  if (layer.verid != 1) {
    if (reader.ReadBit() != 0) return LayerResult::kRefused;  // newpred_enable
    if (reader.ReadBit() != 0) return LayerResult::kRefused;  // reduced_resolution_vop_enable
  }
  if (reader.ReadBit() != 0) return LayerResult::kRefused;  // scalability
  if (reader.overrun()) return LayerResult::kRefused;
  // NOTE: a layer of another size than the decoder was made for would overrun its stores.
  if (layer.width != state.width || layer.height != state.height) return LayerResult::kRefused;
  layer.valid = true;
  state.layer = layer;
  std::memcpy(tables.intra_matrix, intra_matrix, 64);
  std::memcpy(tables.inter_matrix, inter_matrix, 64);
  return LayerResult::kOk;
}

// ISO/IEC 14496-2, 6.2.5, after vop_start_code, for rectangular layers.
VopResult ParseVop(BitReader& reader, DecoderState& state) {
  const LayerHeader& layer = state.layer;
  VopHeader vop;
  vop.coding_type = static_cast<int32_t>(reader.Read(2));
  if (vop.coding_type == 3) return VopResult::kRefused;  // sprite VOP
  int32_t seconds = 0;
  while (reader.ReadBit() != 0 && !reader.overrun()) ++seconds;
  reader.SkipMarker();
  const int32_t increment = static_cast<int32_t>(reader.Read(layer.time_increment_bits));
  reader.SkipMarker();
  if (reader.ReadBit() == 0) {  // vop_coded
    return reader.overrun() ? VopResult::kRefused : VopResult::kNotCoded;
  }
  if (vop.coding_type == 1) vop.rounding_type = static_cast<int32_t>(reader.ReadBit());
  vop.intra_dc_vlc_thr = static_cast<int32_t>(reader.Read(3));
  if (layer.interlaced) {
    vop.top_field_first = static_cast<int32_t>(reader.ReadBit());
    vop.alternate_vertical_scan = static_cast<int32_t>(reader.ReadBit());
  }
  vop.quantiser = static_cast<int32_t>(reader.Read(layer.quant_precision));
  if (vop.coding_type != 0) vop.fcode_forward = static_cast<int32_t>(reader.Read(3));
  if (vop.coding_type == 2) vop.fcode_backward = static_cast<int32_t>(reader.Read(3));
  if (reader.overrun() || vop.quantiser == 0 || vop.fcode_forward == 0 || vop.fcode_backward == 0) {
    return VopResult::kRefused;
  }
  // Display times (6.3.5): anchors count seconds from the previous anchor in decoding order,
  // B-VOPs from the older of the two anchors around them.
  const int64_t resolution = std::max<int32_t>(layer.time_increment_resolution, 1);
  if (vop.coding_type != 2) {
    state.last_time_base = state.time_base;
    state.time_base += seconds;
    vop.time = state.time_base * resolution + increment;
  } else {
    vop.time = (state.last_time_base + seconds) * resolution + increment;
  }
  state.vop = vop;
  return VopResult::kCoded;
}

}  // namespace drelin_decoder
