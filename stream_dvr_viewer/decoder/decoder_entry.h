#pragma once

#include <cstdint>
#include <mutex>

// Drelin's own video decoder library: one entry, `DecoderEntry`, whose option code selects the
// operation and whose two parameters depend on the option.
//
// Results: kDecoderOk (0) done; kDecoderBadParameter (2) a zero handle (every option) or a
// parameter out of range; kDecoderNoResult (3) nothing found or decoded.
//
// Threads: the library keeps a little state for the whole process, so every call of
// `DecoderEntry`, from any control or thread, is made while holding `g_csHeaderProbe`.

inline constexpr int32_t kDecoderOk = 0;
inline constexpr int32_t kDecoderBadParameter = 2;
inline constexpr int32_t kDecoderNoResult = 3;

// Option 0x80000, the MPEG-4 header probe (ISO/IEC 14496-2 video object and video object layer
// headers).
//   first:  the first byte of the data, which must begin with a video object start code
//           (00 00 01 00 to 00 00 01 1F) directly followed by a video object layer start code.
//           The probe reads at most kProbeSpanBytes bytes from there (it needs at most 250
//           bits): the caller's buffer must hold at least that many bytes, zero-padded past the
//           data when the data is shorter.
//   second: an int32_t that receives width << 12 | height on success and is left untouched
//           otherwise. Readers of the packed value take bits 12 to 23 as the width and bits 0
//           to 11 as the height.
// Returns kDecoderOk with the size stored; kDecoderBadParameter for a zero handle;
// kDecoderNoResult when the data does not begin with those headers, the layer is not
// rectangular, the header does not fit kProbeSpanBytes, a pointer is null, or the width or
// height is 0 or above kProbeMaxDimension (it would not survive the 12-bit packing).
inline constexpr int32_t kDecoderOptionProbe = 0x80000;
inline constexpr int32_t kProbeSpanBytes = 33;
inline constexpr int32_t kProbeMaxDimension = 4095;

int32_t DecoderEntry(intptr_t handle, int32_t option, void* first, void* second);

// The one lock that every caller of `DecoderEntry` in the process holds around each call.
// Process-wide because the library's own process-wide state (the current decoder, the status
// words) is shared by every decoder of every control.
extern std::mutex g_csHeaderProbe;
