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
  // After each macroblock of an I- or P-picture, skipped ones included (flags kSkipped);
  // `address` counts in the picture, a field picture's in the field. The six level blocks and
  // coded lengths are in `bitstream`. `quantiser_scale` is the value quantiser_scale_code
  // stands for (7.4.2.2).
  static constexpr int32_t kSkipped = 64;
  virtual void OnMacroblock(int32_t address, int32_t flags, int32_t quantiser_scale,
                            const DecoderBitstream& bitstream) = 0;
  // A slice of an I- or P-picture ended: `end_bits` is the bit position after its last
  // macroblock, `next_start_code` the byte offset of the start code that follows it.
  virtual void OnSliceEnd(uint64_t end_bits, size_t next_start_code) = 0;
};

// Parses an ITU-T H.262 main-profile stream (4:2:0) in `data`: the headers and, for I- and
// P-pictures, frame and field pictures alike, every macroblock of every slice into the six
// level blocks of `bitstream` (decoded levels in raster order, the DC of intra blocks absolute),
// running the watermark check after each macroblock while it is on. Macroblock addresses count
// from 0 in the picture, a field picture's in the field. Motion vectors are parsed and
// discarded; B-pictures are skipped; nothing is reconstructed or put out.
// Result kDecoderOk when an I- or P-picture was scanned; kDecoderNoResult when none was, when
// no sequence header or picture start code begins within the first 128 bytes, or when a
// sequence end code ends the call (nothing after it is read; the pictures scanned before it
// count in the status as in any call).
// A picture the scan cannot parse (ISO/IEC 11172-2, or a sequence whose size is not the
// decoder's or whose chroma format is not 4:2:0) ends the call and sets the status's failure
// flag with that picture and macroblock 0, so that it never reads as intact. A code that
// matches no table entry, a run past the block's end, a macroblock or slice outside the
// picture, or an unexpected start code sets the error flag and the failure flag (at the
// macroblock where the scan stopped) and ends the call. The status answers for the whole call:
// a failure in one picture is not cleared by a later picture of the same call.
DecodeOutcome ScanMpeg2(DecoderState& state, const DecoderTables& tables,
                        DecoderBitstream& bitstream, std::span<const uint8_t> data,
                        Mpeg2ScanObserver* observer);

}  // namespace drelin_decoder
