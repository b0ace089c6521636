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

// The records a decoder lives in; the caller allocates them with the sizes option 0x4000
// reports (any alignment malloc gives) and keeps them, unmoved, from initialisation to release.
struct DecoderState;
struct DecoderTables;
struct DecoderBitstream;

inline constexpr int32_t kStreamTypeJpeg = 0;
inline constexpr int32_t kStreamTypeMpeg2 = 2;
inline constexpr int32_t kStreamTypeMpeg4 = 4;

// The largest picture a decoder takes: 120 x 68 macroblocks.
inline constexpr int32_t kDecoderMaxWidth = 1920;
inline constexpr int32_t kDecoderMaxHeight = 1088;

// Describes one decoder: the first parameter of initialisation and the second of every decode
// call. A picture of width x height (multiples of 16) needs three frame stores of
// (width + 64)(height + 64) + 2(width / 2 + 64)(height / 2 + 64) bytes, a display buffer of
// width * height * 3 / 2 bytes and the three records.
struct DecoderInitParams {
  int32_t stream_type;    // kStreamType...
  int32_t width;          // pixels, multiple of 16, 16 to kDecoderMaxWidth
  int32_t height;         // pixels, multiple of 16, 16 to kDecoderMaxHeight
  int32_t output_format;  // 1 to 11, see option 0x40000; anything else: no output
  int32_t reserved;       // not read
  uint8_t* b_store;       // frame store of B pictures (and of P pictures in fixed-store mode)
  uint8_t* anchor_stores[2];
  uint8_t* display;  // width * height * 3 / 2 bytes
  DecoderState* state;
  DecoderTables* tables;
  DecoderBitstream* bitstream;
};

// One decode call: the first parameter of every option not listed above.
//
// The raw path (bit 15 of render_flags) skips deblocking: it copies the picture's planes into
// the display buffer (Y, Cb, Cr, each packed at its own width, lines top-down for output format
// 1 and bottom-up for any other), then converts the display buffer, read as a picture of twice
// the width and half the height (two plane lines side by side per line, the chroma planes
// likewise), into the destination with twice the pitch. It never writes more of the
// destination than the plain conversion of the same format and pitch.
struct DecodeFrameParams {
  uint8_t* destination;  // the converted picture, if any
  const uint8_t* data;   // the coded picture (never written)
  int32_t length;        // bytes of data
  int32_t render_flags;  // 0: decode only; bit 15: raw path (above); other non-zero: convert
  int32_t pitch;         // destination line pitch in pixels (YUV formats)
  int32_t error;         // out: 1 when a code could not be decoded or the data ended early
};

// Option 0x4000: sizes to allocate for `first` (a DecoderInitParams; width and height read),
// stored into `second`, seven int32_t: [0] to [2] one frame store each, [3] the display buffer,
// [4] to [6] DecoderState, DecoderTables and DecoderBitstream. kDecoderBadParameter for a size
// that is 0, not a multiple of 16 or above the limits.
inline constexpr int32_t kDecoderOptionSizes = 0x4000;
// Option 0x8000: initialises the decoder that `first` (a DecoderInitParams) describes; `second`
// may point to an int32_t fixed-store switch (non-zero: an I picture goes into
// anchor_stores[0], P and B pictures into b_store, predicted from anchor_stores[0] (forward) and
// anchor_stores[1] (backward); the caller moves pictures between stores). kDecoderBadParameter
// for bad sizes or a missing record.
inline constexpr int32_t kDecoderOptionInit = 0x8000;
// Option 0x10000: releases the current decoder (the library frees nothing).
inline constexpr int32_t kDecoderOptionRelease = 0x10000;
// Option 0x20000: deblocking level (`first`: int32_t, 0 off, 1 to 100 on) of the current
// decoder. kDecoderBadParameter outside 0 to 100 or without a current decoder.
inline constexpr int32_t kDecoderOptionDeblock = 0x20000;
// Option 0x40000: the output format (word output_format of `first`) of the current decoder.
inline constexpr int32_t kDecoderOptionFormat = 0x40000;
// Option 0x100000: the watermark status; `first` and `second` (int32_t, may be null) receive
// the picture and macroblock numbers of the last failure. Returns kWatermarkFailed (5) while the
// failure flag is set (a mismatch, or a decoding error of any picture, cleared when a picture
// starts), except for picture 0, macroblock 5; else kWatermarkIntact (4). Process-wide: the
// status of the last picture of any decoder.
inline constexpr int32_t kDecoderOptionWatermarkStatus = 0x100000;
inline constexpr int32_t kWatermarkIntact = 4;
inline constexpr int32_t kWatermarkFailed = 5;
// Option 0x200000: watermark set-up of the decoder whose DecoderInitParams is `first` (its
// `state` is read; that decoder becomes the current one); `second`: a WatermarkParams.
// kDecoderBadParameter (and the check off) for a row outside 1 to 7 or a decoder not
// initialised. Initialisation switches the check off.
struct WatermarkParams {
  int32_t switches;       // bit 0: the check on; switches >> 1 non-zero: report from macroblock 0
  int32_t row;            // the carrier-table row minus 1: 0 to 6
  int32_t key_words[16];  // the lowest byte of each is a key byte
};
inline constexpr int32_t kDecoderOptionWatermarkSetup = 0x200000;
// Any other option: decodes one picture. `first`: DecodeFrameParams; `second`: the
// DecoderInitParams of the decoder. kDecoderOk when a picture was decoded; kDecoderNoResult when
// none was (no picture in the data, an unsupported stream, a picture not coded). Stream types:
//   kStreamTypeMpeg4: one VOP (ISO/IEC 14496-2) with any headers before it.
//   kStreamTypeJpeg: one baseline JPEG (ITU-T T.81, 8-bit, three components, 4:2:0), bare or
//     in PES packets (stream ids 0xD0 to 0xDF); its size rounded up to multiples of 16 must be
//     the decoder's. It is decoded with the Huffman tables its DHT segments define, those of
//     Annex K.3 where it defines none; a DHT segment that makes no valid table gives
//     kDecoderNoResult with the error flag.
//   kStreamTypeMpeg2: served only while the watermark check is on; the pictures
//     (ISO/IEC 13818-2 main profile, frame pictures) are parsed for the check and not put out.
//     A sequence end code ends the call with kDecoderNoResult, after pictures too.

int32_t DecoderEntry(intptr_t handle, int32_t option, void* first, void* second);

// The one lock that every caller of `DecoderEntry` in the process holds around each call.
// Process-wide because the library's own process-wide state (the current decoder, the status
// words) is shared by every decoder of every control.
extern std::mutex g_csHeaderProbe;
