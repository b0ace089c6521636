#pragma once
// The start codes of MPEG video streams (ISO/IEC 13818-2 and 14496-2 share their form): the
// bytes 00 00 01 and a code byte, on a byte boundary.

#include <cstdint>

#include "stream_dvr_viewer/decoder/bit_reader.h"

namespace drelin_decoder {

// Finds the next start code at or after the reader's byte position: true with its code byte
// in *code, the reader stopped on the start code; false when none is left.
inline bool NextStartCode(BitReader& reader, uint32_t* code) {
  reader.AlignToByte();
  while (reader.bits_left() >= 32) {
    if (reader.Peek(24) == 1) {
      *code = reader.Peek(32) & 0xFF;
      return true;
    }
    reader.Skip(8);
  }
  return false;
}

}  // namespace drelin_decoder
