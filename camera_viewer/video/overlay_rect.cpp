/*
 * Fits a rectangle into an area by editing it in place: cut, move, widen, then optionally fit to a
 * ratio or grid. The order matters, since each step works on the edges left by the one before.
 */
#include "camera_viewer/video/overlay_rect.h"

namespace {

constexpr int32_t kMinimumSide = 16;
constexpr int32_t kGrid = 16;

// Division truncates, so the edge moves toward the origin: with origin 0, 45 becomes 32 and -20
// becomes -16.
int32_t SnapToGrid(int32_t value, int32_t origin) {
  const int32_t offset = value - origin;
  return offset % kGrid == 0 ? value : origin + offset / kGrid * kGrid;
}

}  // namespace

int32_t ClampOverlayRect(RECT* rect, int32_t area_x, int32_t area_y, int32_t area_width,
                         int32_t area_height, OverlayClampMode mode, int8_t ratio_x,
                         int8_t ratio_y) {
  if (rect == nullptr) return 0;
  if (rect->right - rect->left > area_width) rect->right = rect->left + area_width;
  if (rect->bottom - rect->top > area_height) rect->bottom = rect->top + area_height;
  // The cut above leaves the width no larger than the area's, so one shift per axis is enough, and
  // it preserves the size.
  if (rect->left < area_x) {
    const int32_t shift = area_x - rect->left;
    rect->left += shift;
    rect->right += shift;
  } else if (rect->right > area_x + area_width) {
    const int32_t shift = rect->right - (area_x + area_width);
    rect->left -= shift;
    rect->right -= shift;
  }
  if (rect->top < area_y) {
    const int32_t shift = area_y - rect->top;
    rect->top += shift;
    rect->bottom += shift;
  } else if (rect->bottom > area_y + area_height) {
    const int32_t shift = rect->bottom - (area_y + area_height);
    rect->top -= shift;
    rect->bottom -= shift;
  }
  if (rect->right - rect->left < kMinimumSide) rect->right = rect->left + kMinimumSide;
  if (rect->bottom - rect->top < kMinimumSide) rect->bottom = rect->top + kMinimumSide;

  if (mode == OverlayClampMode::kAspect && ratio_x > 0 && ratio_y > 0) {
    const int32_t rx = ratio_x;
    const int32_t ry = ratio_y;
    const int32_t width = rect->right - rect->left;
    const int32_t height = rect->bottom - rect->top;
    // Cross-multiplying compares the ratios without division. At 4:3, 200x90 gives 600 > 360, so
    // the height stays 3 * 30 = 90 and the width becomes 4 * 30 = 120.
    if (ry * width > rx * height) {  // too wide
      const int32_t new_height = ry * (height / ry);
      rect->bottom = rect->top + new_height;
      rect->right = rect->left + rx * (new_height / ry);
    } else if (ry * width < rx * height) {  // too tall
      // At 4:3, 102x90 gives 306 < 360: 102 / 4 is 25, so the result is 100x75.
      const int32_t new_width = rx * (width / rx);
      rect->right = rect->left + new_width;
      rect->bottom = rect->top + ry * (new_width / rx);
    }
  } else if (mode == OverlayClampMode::kGrid) {
    // Edges snap independently, so the size can change too: offsets 10 and 47 become 0 and 32.
    rect->left = SnapToGrid(rect->left, area_x);
    rect->right = SnapToGrid(rect->right, area_x);
    rect->top = SnapToGrid(rect->top, area_y);
    rect->bottom = SnapToGrid(rect->bottom, area_y);
  }
  return 0;
}
