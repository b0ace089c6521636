#pragma once
// The MPEG-4 Visual layer and VOP headers, read into the decoder state before the VOP's
// macroblocks are decoded.

#include "stream_dvr_viewer/decoder/bit_reader.h"
#include "stream_dvr_viewer/decoder/internal/decoder_records.h"

namespace drelin_decoder {

enum class LayerResult { kOk, kRefused };

// ISO/IEC 14496-2, 6.2.3, after video_object_layer_start_code: fills state.layer and the
// tables' quantisation matrices. kRefused, leaving both as they were, for the tools this decoder
// does not build, for a header cut short and for a layer of another size than the decoder's.
LayerResult ParseLayer(BitReader& reader, DecoderState& state, DecoderTables& tables);

enum class VopResult { kCoded, kNotCoded, kRefused };

// ISO/IEC 14496-2, 6.2.5, after vop_start_code, for rectangular layers: a coded VOP fills
// state.vop and moves the time base on. kRefused for sprite VOPs and headers cut short or
// out of range.
VopResult ParseVop(BitReader& reader, DecoderState& state);

}  // namespace drelin_decoder
