#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "stream_dvr_viewer/decoder/internal/decoder_records.h"

namespace drelin_decoder {

// Fills the MPEG-2 code lookup tables.
void InitMpeg2Tables(DecoderTables& tables);

// Sees what the scan parses: for tests and tools.
class Mpeg2ScanObserver {
 public:
  virtual ~Mpeg2ScanObserver() = default;
  // After each macroblock of an I- or P-picture, skipped ones included (flags kSkipped). The
  // six level blocks and coded lengths are in `bitstream`. `quantiser_scale` is the value
  // quantiser_scale_code stands for (7.4.2.2).
  static constexpr int32_t kSkipped = 64;
  virtual void OnMacroblock(int32_t address, int32_t flags, int32_t quantiser_scale,
                            const DecoderBitstream& bitstream) = 0;
  // A slice of an I- or P-picture ended: `end_bits` is the bit position after its last
  // macroblock, `next_start_code` the byte offset of the start code that follows it.
  virtual void OnSliceEnd(uint64_t end_bits, size_t next_start_code) = 0;
};

// Parses the frame pictures of an ITU-T H.262 main-profile stream (4:2:0) in `data`: the
// headers and, for I- and P-pictures, every macroblock of every slice into the six level
// blocks of `bitstream` (decoded levels in raster order, the DC of intra blocks absolute),
// running the watermark check after each macroblock while it is on. Motion vectors are parsed
// and discarded; B-pictures are skipped; nothing is reconstructed or put out.
// Result kDecoderOk when an I- or P-picture was scanned; kDecoderNoResult when none was, when
// no sequence header or picture start code begins within the first 128 bytes, for a size other
// than the decoder's, a chroma format other than 4:2:0, MPEG-1 pictures and field pictures.
// A code that matches no table entry, a run past the block's end, a macroblock or slice outside
// the picture, or an unexpected start code sets the error flag and ends the call.
DecodeOutcome ScanMpeg2(DecoderState& state, const DecoderTables& tables,
                        DecoderBitstream& bitstream, std::span<const uint8_t> data,
                        Mpeg2ScanObserver* observer);

}  // namespace drelin_decoder
