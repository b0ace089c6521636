#pragma once

#include <cstdint>

namespace drelin_decoder {

// Deblocking flags: which block edges are filtered.
inline constexpr int32_t kDeblockLumaVerticalEdges = 1;    // between horizontally adjacent blocks
inline constexpr int32_t kDeblockLumaHorizontalEdges = 2;  // between vertically adjacent blocks
inline constexpr int32_t kDeblockChromaVerticalEdges = 4;
inline constexpr int32_t kDeblockChromaHorizontalEdges = 8;

// The deblocking filter of ISO/IEC 14496-2, Annex F.3.1, in place on one plane of
// width x height samples (multiples of 8). `quantisers` holds one quantiser per macroblock
// (mb_columns per row); a macroblock covers `block_size` (16 luma, 8 chroma) samples square.
// vertical_edges / horizontal_edges choose the edges filtered.
void DeblockPlane(uint8_t* plane, int32_t pitch, int32_t width, int32_t height,
                  const uint8_t* quantisers, int32_t mb_columns, int32_t block_size,
                  bool vertical_edges, bool horizontal_edges);

}  // namespace drelin_decoder
