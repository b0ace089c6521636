#pragma once

#include <cstdint>

#include "stream_dvr_viewer/decoder/internal/decoder_records.h"

namespace drelin_decoder {

// Output formats of the decoder (the codes callers pass).
enum OutputFormat : int32_t {
  kFormatNone = 0,
  kFormatYuy2 = 1,    // Y0 Cb Y1 Cr, top-down
  kFormatUyvy = 2,    // Cb Y0 Cr Y1, top-down
  kFormatYv12 = 3,    // planar Y, Cr, Cb; chroma pitch half the Y pitch, top-down
  kFormatBgrx = 4,    // 4 bytes: blue, green, red, 0; bottom-up
  kFormatBgr = 5,     // 3 bytes: blue, green, red; bottom-up
  kFormatRgb555 = 6,  // 16 bits, blue lowest; bottom-up
  kFormatRgb565 = 7,  // 16 bits, blue lowest; bottom-up
  // 8 to 11: 4 to 7 top-down.
  kFormatLast = 11,
};

bool IsOutputFormat(int32_t format);
// +1 top-down, -1 bottom-up.
int32_t FormatOrientation(int32_t format);

// Converts a width x height 4:2:0 picture into `destination`. `pitch` (pixels) is the line
// pitch of the YUV formats; RGB lines are width * bytes per pixel long, back to back. Nothing is
// written when the format is none or a YUV pitch is below the width. RGB follows ITU-R BT.601
// studio range in 13-bit fixed point.
void ConvertPicture(const Picture& picture, int32_t width, int32_t height, int32_t format,
                    int32_t orientation, uint8_t* destination, int32_t pitch);

// Copies the planes of a width x height 4:2:0 picture into `display` (width * height * 3 / 2
// bytes): Y, then Cb, then Cr, each plane's lines back to back, bottom-up when `bottom_up`.
// Returns the copy as a picture over `display`.
Picture CopyPlanes(const Picture& picture, int32_t width, int32_t height, bool bottom_up,
                   uint8_t* display);

// The raw path: the planes go into `display` (width * height * 3 / 2 bytes: Y, then Cb, then
// Cr, each plane's lines back to back, top-down for format 1 and bottom-up for every other),
// and the conversion runs over the display buffer read as a picture of twice the width and half
// the height (each line two lines of the plane side by side) into `destination` with twice the
// pitch. It writes nothing past what ConvertPicture writes for the same format and pitch.
void ConvertPictureRaw(const Picture& picture, int32_t width, int32_t height, int32_t format,
                       int32_t orientation, uint8_t* display, uint8_t* destination, int32_t pitch);

}  // namespace drelin_decoder
