#pragma once

#include <cstdint>

// The constants of the coefficient watermark: which quantised levels carry the bits, in which
// order they are collected and how the key bytes are arranged. The embedder uses the same.

namespace drelin_decoder {

inline constexpr int kWatermarkRows = 7;  // rows 1 to 7 of the count tables

// Raster positions (row * 8 + column) examined for carriers, in order: the first 20 (luminance)
// and 10 (chrominance) positions of the zigzag scan after the DC.
inline constexpr int kWatermarkLumaCarrierCount = 20;
inline constexpr int kWatermarkChromaCarrierCount = 10;
extern const uint8_t kWatermarkLumaCarriers[kWatermarkLumaCarrierCount];
extern const uint8_t kWatermarkChromaCarriers[kWatermarkChromaCarrierCount];

// [row - 1]: how many entries of the carrier list a block examines.
extern const uint8_t kWatermarkLumaCounts[kWatermarkRows];
extern const uint8_t kWatermarkChromaCounts[kWatermarkRows];

// Carriers examined per block at most.
inline constexpr int kWatermarkLumaCarriersPerBlock = 5;
inline constexpr int kWatermarkChromaCarriersPerBlock = 3;

// The order in which a block's marked positions give their parities: column by column.
extern const uint8_t kWatermarkCollectionOrder[64];

// key[i] is the lowest byte of key word kWatermarkKeyOrder[i].
extern const uint8_t kWatermarkKeyOrder[16];

}  // namespace drelin_decoder
