#pragma once
// The arithmetic of the control window: the size guard, the status text's font and place,
// the side panel's rectangles per page, and level values. Pure functions, used by the window
// code in movani_ctrl_window.cpp.

#include <cstdint>
#include <vector>

#include "platform/base_types.h"

// Panel control ids.
inline constexpr UINT kIdPresentMdd = 2000;
inline constexpr UINT kIdSpeakerSlider = 2001;
inline constexpr UINT kIdMenuButton = 2002;
inline constexpr UINT kIdSpeakerLabel = 2032;
inline constexpr UINT kIdSnapshotButton = 2033;
inline constexpr UINT kIdRecordButton = 2034;
inline constexpr UINT kIdMicrophoneLabel = 2044;
inline constexpr UINT kIdMicrophoneSlider = 2045;
inline constexpr UINT kIdSnapDirBrowse = 2046;
inline constexpr UINT kIdSnapDirEdit = 2047;
inline constexpr UINT kIdMuteButton = 2048;
inline constexpr UINT kIdRecordDirBrowse = 2050;
inline constexpr UINT kIdRecordDirEdit = 2051;
inline constexpr UINT kIdRoiWindow1 = 2136;
inline constexpr UINT kIdRoiWindow2 = 2137;
inline constexpr UINT kMotionWindowIds[10] = {2004, 2010, 2016, 2022, 2100,
                                              2106, 2112, 2118, 2124, 2130};

// Colour of every status text (COLORREF: red 228, green 228, blue 255).
inline constexpr COLORREF kStatusTextColor = 0xFFE4E4;
// The page title bar's colour and its marker's.
inline constexpr COLORREF kTitleBarColor = 0xFFC8F5;

// The control size as the container reports it: above 2000 pixels wide, both values are
// taken as hundredths and divided by 100.
void GuardControlSize(int* width, int* height);

struct StatusTextLayout {
  int pointSizeTenths;  // of the "Courier New Bold" status font
  int characterWidth;   // the estimate the text is centred with
  int x;
  int y;
};
// Where a status text of `length` characters goes: the font by the picture width, the
// character width by the back-buffer width, centred in the back buffer.
StatusTextLayout LayOutStatusText(int picture_width, int back_buffer_width, int back_buffer_height,
                                  int length);

struct PanelPlacement {
  UINT id;
  RECT rect;  // in the control's client coordinates
};
// The controls a page shows and their places, for the panel starting at x (the back-buffer
// width). Pages without controls give none.
std::vector<PanelPlacement> PanelPlacements(uint8_t view_mode, int x);
// Whether LayOutPanel hides the panel and invalidates its area for this page (every page
// except 2 and 3).
bool PanelIsCleared(uint8_t view_mode);

// A slider level 0..100 as a device volume 0..65535.
DWORD LevelToDeviceValue(int level);
// A stored level as used: the value read when the read succeeded and it is 0..100, else 50.
int UsableLevel(LONG read_result, DWORD stored);
