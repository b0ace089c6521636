#pragma once
// A level trace: the latest block of sound drawn as one vertical line per step, from the
// middle of the area to the sample, amplified 16 times for 16-bit sound.

#include <cstdint>
#include <span>
#include <string>

#include "platform/gdi/gdi.h"

// How a trace is drawn.
struct WaveStyle {
  COLORREF trace = 0;
  COLORREF background = 0xFFFFFF;
  std::string label;
  int bits_per_sample = 8;  // 8 (unsigned) or 16 (signed little-endian)
};

// Draws `samples` as a trace over the whole of `width` x `height` on `dc`: background,
// frame, one vertical line per step from the middle to the sample, and the label.
void DrawWave(HDC dc, int width, int height, std::span<const uint8_t> samples,
              const WaveStyle& style);
