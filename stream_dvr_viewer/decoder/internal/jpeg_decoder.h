#pragma once

#include <cstdint>
#include <span>

#include "stream_dvr_viewer/decoder/internal/decoder_records.h"

namespace drelin_decoder {

// Fills the Huffman decoding tables of ITU-T T.81, Annex K.3.
void InitJpegTables(DecoderTables& tables);

// Decodes one baseline JPEG picture (ITU-T T.81: sequential DCT, Huffman coding, 8-bit samples,
// three components sampled 4:2:0) into `init.b_store`. The data is either the JPEG itself or
// a sequence of PES packets (ISO/IEC 13818-1, 2.4.3.6) carrying it; it is read where it is,
// never written. The Huffman tables are those the picture's DHT segments define, and those of
// Annex K.3 where it defines none; a DHT segment that makes no valid baseline table (code
// lengths that overfill, more than 256 symbols, a class or identifier above 1) refuses the
// picture with the error flag, like any other picture the decoder does not take.
DecodeOutcome DecodeJpeg(DecoderState& state, const DecoderTables& tables,
                         DecoderBitstream& bitstream, const DecoderInitParams& init,
                         std::span<const uint8_t> data);

}  // namespace drelin_decoder
