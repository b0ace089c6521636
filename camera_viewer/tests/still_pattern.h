#pragma once
// The test camera's still pattern (testbed/README.md) for the picture-tool tests: 8 x 6 flat
// cells numbered row by row, cell n with R = 40 + 60 (n mod 4), G = 40 + 60 (n / 4 mod 4),
// B = 40 + 90 (n / 16); the clip made ahead of a test, and screenshots checked against the
// cells a picture area shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base_types.h"

namespace lumivo_test {

constexpr int kPatternColumns = 8;
constexpr int kPatternRows = 6;

inline uint32_t PatternColour(int cell) {
  return static_cast<uint32_t>(40 + 60 * (cell % 4)) << 16 |
         static_cast<uint32_t>(40 + 60 * (cell / 4 % 4)) << 8 |
         static_cast<uint32_t>(40 + 90 * (cell / 16));
}

// The cell under picture point (x, y).
inline int PatternCell(int x, int y, int picture_width, int picture_height) {
  return (y * kPatternRows / picture_height) * kPatternColumns +
         x * kPatternColumns / picture_width;
}

// Whether (x, y) lies at least `margin` pixels inside its cell (the cells' edges are where the
// encoder's blur and a stretch's rounding differ).
inline bool InsideCell(int x, int y, int picture_width, int picture_height, int margin = 4) {
  const int cell = PatternCell(x, y, picture_width, picture_height);
  return cell == PatternCell(std::min(x + margin, picture_width - 1), y, picture_width,
                             picture_height) &&
         cell == PatternCell(std::max(x - margin, 0), y, picture_width, picture_height) &&
         cell == PatternCell(x, std::min(y + margin, picture_height - 1), picture_width,
                             picture_height) &&
         cell == PatternCell(x, std::max(y - margin, 0), picture_width, picture_height);
}

// Whether each of R, G and B of two 0xRRGGBB colours differ by at most `tolerance`.
inline bool Near(uint32_t actual, uint32_t expected, int tolerance) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((actual >> shift) & 0xFF);
    const int e = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - e) > tolerance) return false;
  }
  return true;
}

// Screen points of the area (left, top, right, bottom) that show the picture's part `source`
// stretched over it, every 8th pixel: each shows its pattern cell, except where the picture
// point lies within `margin` pixels of a cell's edge or the screen point is inside `skip`. The
// count of points checked; failures are added.
inline int CheckShownCells(const std::vector<uint32_t>& pixels, int stride, RECT area, RECT source,
                           int picture_width, int picture_height, RECT skip = RECT{0, 0, 0, 0},
                           int margin = 4) {
  int checked = 0;
  int failed = 0;
  const int area_width = area.right - area.left;
  const int area_height = area.bottom - area.top;
  for (int y = area.top + 4; y < area.bottom; y += 8) {
    for (int x = area.left + 4; x < area.right; x += 8) {
      if (x >= skip.left && x < skip.right && y >= skip.top && y < skip.bottom) continue;
      const int px = source.left + (x - area.left) * (source.right - source.left) / area_width;
      const int py = source.top + (y - area.top) * (source.bottom - source.top) / area_height;
      if (!InsideCell(px, py, picture_width, picture_height, margin)) continue;
      const int cell = PatternCell(px, py, picture_width, picture_height);
      ++checked;
      const uint32_t shown = pixels[static_cast<size_t>(y) * stride + x] & 0xFFFFFF;
      if (!Near(shown, PatternColour(cell), 20) && ++failed <= 4) {
        ADD_FAILURE() << "at " << x << "," << y << " cell " << cell << std::hex << " shows "
                      << shown;
      }
    }
  }
  return checked;
}

// Makes the camera's clip of the pattern in `clip_folder` (the camera makes a clip at the
// mount's first DESCRIBE; made here first, so that a loaded machine's slow encoding never
// counts against the control's connect time). False when it failed.
inline bool MakePatternClip(const std::string& clip_folder, const std::string& codec,
                            const std::string& size, int seconds) {
  const std::string command =
      "/usr/bin/python3 -c 'import sys; sys.path.insert(0, \"" + std::string(PROJECT_SOURCE_DIR) +
      "/testbed\"); import clips; clips.make_pattern(\"" + clip_folder + "\", \"" + codec +
      "\", \"" + size + "\", " + std::to_string(seconds) + ")'";
  return std::system(command.c_str()) == 0;
}

}  // namespace lumivo_test
