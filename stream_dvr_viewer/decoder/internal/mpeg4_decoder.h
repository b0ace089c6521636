#pragma once

#include <cstdint>
#include <span>

#include "stream_dvr_viewer/decoder/internal/decoder_records.h"

namespace drelin_decoder {

// Fills the code lookup tables, the escape limits and the default matrices.
void InitMpeg4Tables(DecoderTables& tables);

// What one MPEG-4 call produced.
struct Mpeg4Outcome {
  int32_t result = kDecoderNoResult;  // kDecoderOk when a VOP was decoded
  bool error = false;                 // a code could not be decoded or the data ended early
  bool has_output = false;            // `output` holds a picture to put out
  Picture output;
  int32_t output_store = 0;  // 0 B store, 1 and 2 the anchor stores: for per-store data
};

// Decodes the layer headers and the one VOP of `data` (ISO/IEC 14496-2, Advanced Simple
// Profile without interlace, quarter-sample motion, global motion and error resilience).
Mpeg4Outcome DecodeMpeg4(DecoderState& state, DecoderTables& tables, DecoderBitstream& bitstream,
                         const DecoderInitParams& init, std::span<const uint8_t> data);

}  // namespace drelin_decoder
