#pragma once

#include <cstdint>

// Constant tables of ITU-T T.81 (JPEG) for baseline sequential pictures.

namespace drelin_decoder {

// A Huffman table as T.81, B.2.4.2 gives it: how many codes there are of each length 1 to 16,
// and the symbols in order of increasing code length.
struct JpegHuffmanSpec {
  uint8_t counts[16];  // [length - 1]
  const uint8_t* symbols;
  int symbol_count;
};

// Annex K.3, Tables K.3 to K.6: the typical Huffman tables for luminance and chrominance DC
// differences and AC coefficients.
extern const JpegHuffmanSpec kJpegDcLuminance;
extern const JpegHuffmanSpec kJpegDcChrominance;
extern const JpegHuffmanSpec kJpegAcLuminance;
extern const JpegHuffmanSpec kJpegAcChrominance;

}  // namespace drelin_decoder
