#pragma once
// The rectangle clamp shared by the overlay windows and the digital zoom.

#include <cstdint>

#include "platform/base_types.h"

enum class OverlayClampMode : int32_t {
  kPlain = 0,   // fit and widen only
  kAspect = 1,  // then keep the aspect ratio x : y, shrinking to whole multiples of it
  kGrid = 2,    // then snap each side to the 16-pixel grid of the area
};

// Fits `rect` in place into the area (x, y, width, height):
//   1. a side longer than the area's is cut to it (the left and top edges stay);
//   2. the rectangle is moved back inside the area, left and top taking precedence;
//   3. a side shorter than 16 pixels is widened to 16;
//   4. kAspect with ratio rx : ry: a rectangle relatively too wide gets height
//      ry x (height div ry) and width rx times the same multiple, one relatively too tall
//      width rx x (width div rx) and height ry times the same multiple (left and top stay);
//      kGrid: each edge whose offset from the area origin is not a multiple of 16 is moved to
//      the multiple of 16 toward the origin (division rounding toward zero).
// A ratio with a side of 0 or below leaves the aspect fit out. Returns 0.
int32_t ClampOverlayRect(RECT* rect, int32_t area_x, int32_t area_y, int32_t area_width,
                         int32_t area_height, OverlayClampMode mode, int8_t ratio_x,
                         int8_t ratio_y);
