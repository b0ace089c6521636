#pragma once
// Test helper: the header of a small uncompressed picture that a test hands to the DIB calls
// (StretchDIBits, SetDIBitsToDevice).

#include "platform/gdi/gdi.h"

// `width` by `height` pixels of `bits_per_pixel` bits each, rows bottom-up (top-down for a
// negative height), BI_RGB, no colour table.
inline BITMAPINFO RgbDibInfo(LONG width, LONG height, WORD bits_per_pixel) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bits_per_pixel;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}
