#pragma once
// The motion and region-of-interest windows drawn over a picture in the back buffer.

#include "camera_viewer/video/video_view.h"

// Each motion window whose drawn flag is set: its tracker's rectangle is fitted in place into
// the back buffer on the 16-pixel grid and kept as the window's last drawn rectangle, then its
// handles (inside the rectangle), a sunken edge and its number ("1" to "10") at (left + 5, top)
// are drawn. Call with view.lock held, on the thread that presents.
void DrawMotionWindows(VideoView& view);
// The same for the region-of-interest windows whose shown flag is set, with their titles in
// place of the numbers; a window that is not resizable shows no handles.
void DrawRoiWindows(VideoView& view);
// A tracker's rectangle fitted as the windows are drawn: into (0, 0, width, height) on the
// 16-pixel grid.
RECT FitOverlayWindow(RECT rect, int32_t width, int32_t height);
