/*
 * Computes sizes, positions and level values for the control window from the arguments alone. No
 * state is kept, so the functions can be called in any order.
 */
#include "camera_viewer/movani_window_layout.h"

#include <algorithm>

void GuardControlSize(int* width, int* height) {
  // Only the width decides: 35200 x 28800 becomes 352 x 288, while a width of exactly 2000 leaves
  // both values alone.
  if (*width > 2000) {
    *width /= 100;
    *height /= 100;
  }
}

StatusTextLayout LayOutStatusText(int picture_width, int back_buffer_width, int back_buffer_height,
                                  int length) {
  StatusTextLayout layout{};
  if (picture_width >= 640) {
    layout.pointSizeTenths = 218;
  } else if (picture_width >= 320) {
    layout.pointSizeTenths = 148;
  } else if (picture_width >= 200) {
    layout.pointSizeTenths = 90;
  } else if (picture_width >= 190) {
    layout.pointSizeTenths = 88;
  } else {
    layout.pointSizeTenths = 70;
  }
  if (back_buffer_width >= 640) {
    layout.characterWidth = 20;
  } else if (back_buffer_width >= 320) {
    layout.characterWidth = 16;
  } else if (back_buffer_width >= 200) {
    layout.characterWidth = 12;
  } else if (back_buffer_width >= 190) {
    layout.characterWidth = 11;
  } else {
    layout.characterWidth = 8;
  }
  // 64 bits keep the product from overflowing for a very long text; a negative length counts as 0.
  const int64_t text_width = static_cast<int64_t>(layout.characterWidth) * std::max(length, 0);
  // Ten characters in a 640 x 480 buffer take 200 pixels, so x is 440 / 2 + 10 = 230 and y is 220.
  // A text wider than the buffer starts at 10.
  layout.x = static_cast<int>(std::max<int64_t>(0, back_buffer_width - text_width) / 2) + 10;
  layout.y = std::max(0, back_buffer_height - 40) / 2;
  return layout;
}

std::vector<PanelPlacement> PanelPlacements(uint8_t view_mode, int x) {
  // Rectangles are left, top, right, bottom, not sizes: with x = 640 the speaker slider spans 712
  // to 802.
  switch (view_mode) {
    case 1:
      return {{kIdSpeakerLabel, {x, 80, x + 75, 98}},
              {kIdSpeakerSlider, {x + 72, 80, x + 162, 98}},
              {kIdMicrophoneLabel, {x, 126, x + 75, 144}},
              {kIdMicrophoneSlider, {x + 72, 126, x + 162, 144}},
              {kIdMuteButton, {x + 3, 172, x + 162, 190}}};
    case 5:
      return {{kIdSnapshotButton, {x + 5, 80, x + 70, 109}},
              {kIdSnapDirEdit, {x + 5, 144, x + 145, 173}},
              {kIdSnapDirBrowse, {x + 150, 144, x + 215, 173}}};
    case 6:
      return {{kIdRecordButton, {x + 5, 80, x + 70, 109}},
              {kIdRecordDirEdit, {x + 5, 144, x + 145, 173}},
              {kIdRecordDirBrowse, {x + 150, 144, x + 215, 173}}};
    default:
      return {};
  }
}

bool PanelIsCleared(uint8_t view_mode) { return view_mode != 2 && view_mode != 3; }

DWORD LevelToDeviceValue(int level) {
  // The formula would give 65536 for 100, one more than 16 bits hold. Below that it truncates: 50
  // gives 32768 and 99 gives 64880.
  if (level >= 100) return 0xFFFF;
  if (level <= 0) return 0;
  return static_cast<DWORD>(level / 100.0 * 65536.0);
}

int UsableLevel(LONG read_result, DWORD stored) {
  // The stored value is unsigned: a level written as a negative number is far above 100.
  return read_result == 0 && stored <= 100 ? static_cast<int>(stored) : 50;
}
