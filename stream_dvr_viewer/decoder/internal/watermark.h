#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "stream_dvr_viewer/decoder/internal/decoder_records.h"

namespace drelin_decoder {

// MD5 (RFC 1321).
struct WatermarkMd5Context {
  uint32_t state[4];
  uint64_t length_bytes;
  uint8_t buffer[64];
};
void WatermarkMd5Init(WatermarkMd5Context& context);
void WatermarkMd5Update(WatermarkMd5Context& context, std::span<const uint8_t> data);
// RFC 1321, 3.4: one 64-byte block into the state.
void WatermarkMd5Transform(uint32_t state[4], const uint8_t block[64]);
void WatermarkMd5Final(WatermarkMd5Context& context, uint8_t digest[16]);

// The keyed digest of the watermark: HMAC (RFC 2104) with MD5, whose 64-byte key block holds
// 48 zero bytes followed by the 16 key bytes.
void HmacMd5(const uint8_t key[16], std::span<const uint8_t> message, uint8_t digest[16]);

// 1 when a collected parity (not empty) differs from the expected bit at its position.
int CompareWatermarkBits(const WatermarkChain& chain);

// The process-wide status that option 0x100000 reports.
struct WatermarkStatus {
  int32_t failed;
  int32_t picture;
  int32_t macroblock;
};
WatermarkStatus& CurrentWatermarkStatus();

// Option 0x200000: stores the switch, the early-report flag, the row and the key.
// Returns false (nothing stored, the check switched off) for a row outside 1 to 7.
bool SetUpWatermark(WatermarkChain& chain, const WatermarkParams& params);

// The start of a picture's macroblocks: the failure flag is cleared.
void WatermarkPictureStart();

// A decoding error stopped the picture at macroblock `macroblock`.
void WatermarkDecodingError(const DecoderState& state, int32_t macroblock);

// The per-macroblock check over the six level blocks and coded lengths in `bitstream`.
// `macroblock` counts from 0 in the picture; `column` is the macroblock's column.
void WatermarkCheckMacroblock(DecoderState& state, const DecoderBitstream& bitstream,
                              int32_t macroblock, int32_t column);

}  // namespace drelin_decoder
