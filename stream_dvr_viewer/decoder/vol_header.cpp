#include "stream_dvr_viewer/decoder/vol_header.h"

namespace drelin_decoder {

int TimeIncrementBits(uint32_t resolution) {
  int bits = 1;
  while (bits < 32 && (uint64_t{1} << bits) < resolution) ++bits;
  return bits;
}

// ISO/IEC 14496-2, 6.2.2 (VisualObject start codes) and 6.2.3 (VideoObjectLayer), in stream
// order up to the layer's height.
int ParseVolHeader(BitReader& reader, int32_t* width, int32_t* height) {
  // video_object_start_code: 0x00000100 to 0x0000011F, i.e. a 27-bit prefix of 8.
  if (reader.Peek(27) != 0x8) return 0;
  reader.Skip(27);
  reader.Skip(5);  // video_object_id
  // video_object_layer_start_code 0x00000120 to 0x0000012F, without its 4-bit layer id.
  if (reader.Read(28) != 0x12) return 0;
  reader.Skip(4 + 1 + 8);  // video_object_layer_id, random_accessible_vol, object type
  if (reader.ReadBit() != 0) {
    reader.Skip(4 + 3);  // video_object_layer_verid, video_object_layer_priority
  }
  if (reader.Read(4) == 15) {  // aspect_ratio_info: extended PAR
    reader.Skip(8 + 8);        // par_width, par_height
  }
  if (reader.ReadBit() != 0) {  // vol_control_parameters
    reader.Skip(2 + 1);         // chroma_format, low_delay
    if (reader.ReadBit() != 0) {
      // vbv_parameters: first_half_bit_rate, marker, latter_half_bit_rate, marker,
      // first_half_vbv_buffer_size, marker, latter_half_vbv_buffer_size,
      // first_half_vbv_occupancy, marker, latter_half_vbv_occupancy, marker.
      reader.Skip(79);
    }
  }
  uint32_t shape = reader.Read(2);
  reader.SkipMarker();
  uint32_t resolution = reader.Read(16);  // vop_time_increment_resolution
  reader.SkipMarker();
  if (reader.ReadBit() != 0) {  // fixed_vop_rate
    reader.Skip(static_cast<uint32_t>(TimeIncrementBits(resolution)));
  }
  if (shape != 0) return 0;  // only rectangular layers carry a size
  reader.SkipMarker();
  int32_t layer_width = static_cast<int32_t>(reader.Read(13));
  reader.SkipMarker();
  int32_t layer_height = static_cast<int32_t>(reader.Read(13));
  // NOTE: a header cut short would otherwise give a size made of the zeros past the end.
  if (reader.overrun()) return 0;
  *width = layer_width;
  *height = layer_height;
  return 1;
}

}  // namespace drelin_decoder
