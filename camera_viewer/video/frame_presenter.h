#pragma once
// The frame presenter: the single place where a decoded picture reaches the control's surfaces
// and an encoded video frame reaches the recording.

#include <cstdint>

#include "camera_viewer/video/video_view.h"
#include "platform/base_types.h"
#include "platform/gdi/gdi.h"

// Presents one picture. Runs on the session thread; takes VideoView::lock for the drawing and
// VideoView::recordingLock for the recording, and sends its messages (SendNotifyMessage, which
// never waits for the UI thread) with no lock held.
//   - `frame_header`: the picture's header (the view's frameHeader as the sinks fill it);
//     its compression is set to BI_RGB (or I420 for the full-screen H.264 case).
//   - `picture`: 24-bit BGR, bottom-up, rows padded to 4 bytes, matching the header; null
//     sends at most the first-picture message and does nothing else.
//   - `y_plane`: the start of the decoded picture as one unpadded I420 picture (H.264 only) or
//     null; only the full-screen renderer reads it.
//   - `frame_info`: what to record (size 0 or null: nothing).
//   - `codec`: 26 Motion JPEG, 96 MPEG-4, 102 H.264.
// Messages to the control window: 0x8063 (wParam = picture) at the first picture after each
// connect; 0x8061 (back-buffer width, height) after a rebuild of the back buffer; 0x8083 or
// 0x8082 after each picture in view mode 0 with ROIMode or the motion-detection mode on.
void PresentFrame(VideoView* view, BITMAPINFOHEADER* frame_header, const uint8_t* picture,
                  const uint8_t* y_plane, const EncodedFrameInfo* frame_info, uint8_t codec);

// The recording step of PresentFrame alone, for a sink that has an encoded frame to record but
// no new picture to show (a slice that does not finish its picture). While the recording is
// open and `frame_info` has a size, appends one sample to the video stream:
//   26: the frame, key frame;  96: the frame, key frame when it begins 00 00 01 B0;
//   102 with NAL type 5 (IDR): SPS, PPS and NAL unit as one key-frame sample;
//   102 otherwise: the frame, no key flag;  any other codec: nothing.
// Inconsistent sizes or pointers in `frame_info` record nothing.
void RecordEncodedFrame(VideoView* view, const EncodedFrameInfo* frame_info, uint8_t codec);

// The part of a picture that a zoom rectangle in navigator coordinates selects: each edge times
// the horizontal factor picture width / navigator width or the vertical factor picture height /
// navigator height (integer division, each factor at least 1), clamped to the picture.
RECT ZoomSourceRect(const RECT& navigator_rect, int32_t picture_width, int32_t picture_height,
                    int32_t navigator_width, int32_t navigator_height);
