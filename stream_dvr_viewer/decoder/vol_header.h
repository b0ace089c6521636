#pragma once

#include <cstdint>

#include "stream_dvr_viewer/decoder/bit_reader.h"

namespace drelin_decoder {

// Bits needed for vop_time_increment and fixed_vop_time_increment: ceil(log2(resolution)), at
// least 1 (ISO/IEC 14496-2, 6.3.3).
int TimeIncrementBits(uint32_t resolution);

// The picture size of a video object layer (ISO/IEC 14496-2, 6.2.3), read without a start-code
// search: the reader must sit on a video object start code (0x00000100 to 0x0000011F) that is
// directly followed by a video object layer start code (0x00000120 to 0x0000012F). Reads the
// layer header up to video_object_layer_height; marker bits are not checked.
// Returns 1 and stores video_object_layer_width and _height (13 bits each) when that header is
// there and the layer is rectangular; returns 0 and leaves both untouched when the reader does
// not start with a video object start code, when no layer start code follows it, when the shape
// is binary, binary-only or grayscale, or when the header runs past the end of the reader.
int ParseVolHeader(BitReader& reader, int32_t* width, int32_t* height);

}  // namespace drelin_decoder
