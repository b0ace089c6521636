#pragma once
// The thin layer between a channel and the MPEG-4 part 2 decoder library (xvidcore): a
// per-channel context and five operations shaped like a video codec's decompression calls,
// with the output bitmap header mapped to a colour space and the library's results mapped
// to codec-style codes.
//
// Pictures are written in coded row order (the first coded row at the lowest address), with
// the output header's width as the row length, never flipped.

#include <cstdint>
#include <memory>

#include "platform/gdi/gdi.h"

namespace kavrin {

// Result codes.
inline constexpr int kXvidOk = 0;
inline constexpr int kXvidBadFormat = -2;
inline constexpr int kXvidNoMemory = -3;
inline constexpr int kXvidError = -100;

// Colour spaces chosen from an output header (the values of the codec interface).
inline constexpr int kColorspaceRgb24 = 0;  // blue, green, red bytes
inline constexpr int kColorspaceYv12 = 1;
inline constexpr int kColorspaceYuy2 = 2;
inline constexpr int kColorspaceUyvy = 3;
inline constexpr int kColorspaceI420 = 4;
inline constexpr int kColorspaceRgb555 = 10;
inline constexpr int kColorspaceRgb32 = 1000;
inline constexpr int kColorspaceYvyu = 1002;
inline constexpr int kColorspaceRefused = 9999;

// NOTE: a peer sends the pictures; one longer than this is refused before the library.
inline constexpr uint32_t kMaxInputBytes = 1 << 20;

struct DecodeRequest {
  uint32_t flags = 0;
  const BITMAPINFOHEADER* input_header = nullptr;  // width, height, image size = data length
  const uint8_t* input = nullptr;
  const BITMAPINFOHEADER* output_header = nullptr;  // width = row length in pixels
  uint8_t* output = nullptr;                        // |height| rows of the output format
  uint32_t reserved = 0;
};

struct XvidCodec;

// A new context, asking the library for the CPU features; nullptr when out of memory.
XvidCodec* XvidOpen(int encoder_quality, int encoder_key_interval);
// Creates the decoder; its picture size comes from the stream's header (VOL) and must equal
// the output header's. kXvidOk, kXvidError, kXvidNoMemory or kXvidBadFormat; a failure leaves
// the context without a decoder.
int XvidDecompressBegin(XvidCodec* codec, const BITMAPINFOHEADER* input,
                        const BITMAPINFOHEADER* output);
// Decodes one picture into the request's output. A stream header (VOL) met on the way is
// read and decoding goes on with the bytes after it. kXvidError without a decoder or for an
// empty or oversized input; kXvidBadFormat for a refused colour space (the library is not
// called) or a stream whose picture size differs from the output header's (nothing is
// written; a line on stderr, limited to one a second per context); else the library's result
// mapped.
int XvidDecompress(XvidCodec* codec, const DecodeRequest& request);
// Destroys the decoder when there is one; kXvidOk.
int XvidDecompressEnd(XvidCodec* codec);
// Frees the context; nullptr is accepted.
void XvidClose(XvidCodec* codec);
int XvidGetColorspace(const BITMAPINFOHEADER* header);

// For tests: how many times the library's decode was called through this context.
int XvidLibraryDecodeCalls(const XvidCodec* codec);

// A four-character code as a compression value ("XVID", "YV12" ...).
constexpr DWORD FourCc(const char (&code)[5]) {
  return static_cast<DWORD>(static_cast<uint8_t>(code[0])) |
         (static_cast<DWORD>(static_cast<uint8_t>(code[1])) << 8) |
         (static_cast<DWORD>(static_cast<uint8_t>(code[2])) << 16) |
         (static_cast<DWORD>(static_cast<uint8_t>(code[3])) << 24);
}

}  // namespace kavrin
