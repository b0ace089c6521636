#pragma once

#include <cstdint>
#include <span>

#include "stream_dvr_viewer/decoder/internal/decoder_records.h"

namespace drelin_decoder {

// Fills the code lookup tables, the escape limits and the default matrices.
void InitMpeg4Tables(DecoderTables& tables);

using Mpeg4Outcome = DecodeOutcome;

// Decodes the layer headers and the one VOP of `data` (ISO/IEC 14496-2, Advanced Simple
// Profile with interlaced tools, without quarter-sample motion, global motion and error
// resilience).
Mpeg4Outcome DecodeMpeg4(DecoderState& state, DecoderTables& tables, DecoderBitstream& bitstream,
                         const DecoderInitParams& init, std::span<const uint8_t> data);

}  // namespace drelin_decoder
