#include "camera_viewer/video/frame_presenter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "camera_viewer/connection_context.h"
#include "camera_viewer/video/overlay_rect.h"
#include "camera_viewer/video/overlay_windows.h"
#include "platform/window/message_queue.h"

namespace {

// Where the navigator sits in the control: right of the picture area, below the panel title.
constexpr int32_t kNavigatorGap = 5;
constexpr int32_t kNavigatorTop = 80;
// "REC" stands this far left of the picture area's right edge, this far from its top.
constexpr int32_t kRecordMarkRight = 40;
constexpr int32_t kRecordMarkTop = 5;
// Full screen hands H.264 pictures wider than this to the renderer as I420.
constexpr LONG kFullScreenI420MinWidth = 641;

// Messages decided under the drawing lock and sent after it is released.
struct PendingMessages {
  struct Message {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
  };
  Message messages[3] = {};
  int count = 0;
  void Add(UINT message, WPARAM wparam, LPARAM lparam) {
    if (count < 3) messages[count++] = {message, wparam, lparam};
  }
  void Send(HWND window) const {
    if (window == nullptr) return;
    for (int i = 0; i < count; ++i) {
      SendNotifyMessage(window, messages[i].message, messages[i].wparam, messages[i].lparam);
    }
  }
};

void GiveOverlayLook(HDC dc, HFONT font) {
  if (dc == nullptr) return;
  if (font != nullptr) SelectObject(dc, font);
  SetTextColor(dc, kOverlayTextColor);
  SetBkMode(dc, TRANSPARENT);
}

// Replaces a memory surface by one of `width` x `height` compatible with the window device
// context. False, leaving no surface, when it cannot be made.
bool RebuildSurface(HDC window_dc, HDC* dc, HBITMAP* bitmap, int32_t width, int32_t height,
                    HFONT font) {
  if (*dc != nullptr) DeleteDC(*dc);
  if (*bitmap != nullptr) DeleteObject(*bitmap);
  *dc = nullptr;
  *bitmap = nullptr;
  HDC memory = CreateCompatibleDC(window_dc);
  if (memory == nullptr) return false;
  HBITMAP surface =
      CreateCompatibleBitmap(window_dc != nullptr ? window_dc : memory, width, height);
  if (surface == nullptr || SelectObject(memory, surface) == nullptr) {
    DeleteDC(memory);
    if (surface != nullptr) DeleteObject(surface);
    return false;
  }
  *dc = memory;
  *bitmap = surface;
  GiveOverlayLook(memory, font);
  return true;
}

void DrawOverlayWindows(VideoView& view) {
  if (view.roiMode.load(std::memory_order_relaxed)) {
    DrawRoiWindows(view);
  } else if (view.motionDetectionMode.load(std::memory_order_relaxed) == 1) {
    DrawMotionWindows(view);
  }
}

void DrawRecordMark(VideoView& view) {
  if (!view.recordingOpen.load(std::memory_order_relaxed)) return;
  TextOutA(view.backBuffer, view.backBufferWidth - kRecordMarkRight, kRecordMarkTop, "REC", 3);
}

void CopyToWindow(VideoView& view, int32_t width, int32_t height) {
  if (view.windowDeviceContext == nullptr) return;
  BitBlt(view.windowDeviceContext, 0, 0, width, height, view.backBuffer, 0, 0, SRCCOPY);
}

// The digital zoom: the navigator thumbnail, the zoom rectangle and the zoomed picture.
void DrawZoomed(VideoView& view, const uint8_t* picture, const BITMAPINFO& info,
                int32_t picture_width, int32_t picture_height) {
  if (!view.navigatorSized) {
    const NavigatorGeometry geometry = NavigatorGeometryFor(picture_width, picture_height);
    view.navigatorWidth = geometry.width;
    view.navigatorHeight = geometry.height;
    view.navigatorAspectX = geometry.aspectX;
    view.navigatorAspectY = geometry.aspectY;
    if (!RebuildSurface(view.windowDeviceContext, &view.navigator, &view.navigatorBitmap,
                        geometry.width, geometry.height, view.overlayFont)) {
      return;
    }
    view.navigatorSized = 1;
  }
  const int32_t navigator_width = view.navigatorWidth;
  const int32_t navigator_height = view.navigatorHeight;
  if (view.navigator != nullptr) {
    SetStretchBltMode(view.navigator, COLORONCOLOR);
    StretchDIBits(view.navigator, 0, 0, navigator_width, navigator_height, 0, 0, picture_width,
                  picture_height, picture, &info, DIB_RGB_COLORS, SRCCOPY);
  }

  const int32_t navigator_x = view.backBufferWidth + kNavigatorGap;
  RECT& zoom = view.overlay.zoomTracker.m_rect;
  ClampOverlayRect(&zoom, navigator_x, kNavigatorTop, navigator_width, navigator_height,
                   OverlayClampMode::kAspect, static_cast<int8_t>(view.navigatorAspectX),
                   static_cast<int8_t>(view.navigatorAspectY));
  RECT in_navigator = zoom;
  OffsetRect(&in_navigator, -navigator_x, -kNavigatorTop);
  const RECT source = ZoomSourceRect(in_navigator, picture_width, picture_height, navigator_width,
                                     navigator_height);
  view.overlay.zoomSourceRect = source;
  if (view.navigator != nullptr) {
    // The tracker (a plain copy: the zoom tracker's own takes the lock held here) and a
    // sunken edge around the rectangle, in navigator coordinates.
    CRectTracker plain;
    CopyTrackerRect(&plain, view.overlay.zoomTracker);
    plain.m_rect = in_navigator;
    plain.Draw(view.navigator);
    DrawEdge(view.navigator, &in_navigator, BDR_SUNKENINNER, BF_RECT);
    if (view.viewMode.load(std::memory_order_relaxed) == kViewModeDigitalZoom &&
        view.windowDeviceContext != nullptr) {
      BitBlt(view.windowDeviceContext, navigator_x, kNavigatorTop, navigator_width,
             navigator_height, view.navigator, 0, 0, SRCCOPY);
    }
  }

  // The picture is bottom-up: the source origin counts from its bottom row.
  StretchDIBits(view.backBuffer, 0, 0, picture_width, picture_height, source.left,
                picture_height - source.bottom, source.right - source.left,
                source.bottom - source.top, picture, &info, DIB_RGB_COLORS, SRCCOPY);
  DrawRecordMark(view);
  CopyToWindow(view, picture_width, picture_height);
}

}  // namespace

RECT ZoomSourceRect(const RECT& navigator_rect, int32_t picture_width, int32_t picture_height,
                    int32_t navigator_width, int32_t navigator_height) {
  // NOTE: one factor per axis, so pictures whose aspect differs from the navigator's (16:9
  // in a 4:3 navigator) still map the whole navigator onto the whole picture and no further.
  const int32_t factor_x = std::max(1, navigator_width > 0 ? picture_width / navigator_width : 1);
  const int32_t factor_y =
      std::max(1, navigator_height > 0 ? picture_height / navigator_height : 1);
  const auto clamp_x = [&](int64_t v) {
    return static_cast<LONG>(std::clamp<int64_t>(v, 0, std::max(0, picture_width)));
  };
  const auto clamp_y = [&](int64_t v) {
    return static_cast<LONG>(std::clamp<int64_t>(v, 0, std::max(0, picture_height)));
  };
  return RECT{clamp_x(int64_t{navigator_rect.left} * factor_x),
              clamp_y(int64_t{navigator_rect.top} * factor_y),
              clamp_x(int64_t{navigator_rect.right} * factor_x),
              clamp_y(int64_t{navigator_rect.bottom} * factor_y)};
}

void RecordEncodedFrame(VideoView* view, const EncodedFrameInfo* frame_info, uint8_t codec) {
  if (view == nullptr || frame_info == nullptr || frame_info->size <= 0 ||
      frame_info->frame == nullptr) {
    return;
  }
  if (!view->recordingOpen.load()) return;
  std::lock_guard<std::mutex> guard(view->recordingLock);
  if (!view->recordingOpen.load() || view->videoStream == nullptr) return;
  const std::span<const uint8_t> frame(frame_info->frame, static_cast<size_t>(frame_info->size));
  switch (codec) {
    case kVideoCodecMotionJpeg:
      view->videoStream->WriteVideoSample(frame, /*key_frame=*/true);
      break;
    case kVideoCodecMpeg4: {
      // ISO/IEC 14496-2, 6.2.2: a visual object sequence header opens a stream's key frame.
      const bool key =
          frame.size() >= 4 && frame[0] == 0 && frame[1] == 0 && frame[2] == 1 && frame[3] == 0xB0;
      view->videoStream->WriteVideoSample(frame, key);
      break;
    }
    case kVideoCodecH264: {
      const int32_t sps_length = frame_info->spsLength;
      const int32_t pps_length = frame_info->ppsLength;
      const int32_t nal_length = frame_info->size - sps_length - pps_length;
      // ITU-T H.264, 7.4.1: NAL unit type 5 is a slice of an IDR picture, whatever its
      // nal_ref_idc; the byte after the 4-byte start code is the NAL unit header.
      const bool idr = nal_length >= 5 && (frame_info->frame[4] & 0x1F) == 5;
      if (!idr) {
        view->videoStream->WriteVideoSample(frame, /*key_frame=*/false);
        break;
      }
      if (sps_length < 0 || pps_length < 0 || (sps_length > 0 && frame_info->sps == nullptr) ||
          (pps_length > 0 && frame_info->pps == nullptr)) {
        return;
      }
      std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[frame_info->size]);
      if (block == nullptr) return;
      uint8_t* out = block.get();
      if (sps_length > 0) std::memcpy(out, frame_info->sps, sps_length);
      if (pps_length > 0) std::memcpy(out + sps_length, frame_info->pps, pps_length);
      std::memcpy(out + sps_length + pps_length, frame_info->frame, nal_length);
      view->videoStream->WriteVideoSample(std::span<const uint8_t>(out, frame_info->size), true);
      break;
    }
    default:
      return;
  }
}

void PresentFrame(VideoView* view, BITMAPINFOHEADER* frame_header, const uint8_t* picture,
                  const uint8_t* y_plane, const EncodedFrameInfo* frame_info, uint8_t codec) {
  if (view == nullptr || frame_header == nullptr) return;
  // A picture proves the connection: the reconnect count starts over.
  view->reconnectTries.store(0);
  frame_header->biCompression = BI_RGB;
  // The first picture after each connect.
  const HWND control = view->controlWindow;
  if (view->firstPictureSent.exchange(1) == 0 && control != nullptr) {
    SendNotifyMessage(control, kMsgFirstPicture, reinterpret_cast<WPARAM>(picture), 0);
  }
  if (picture == nullptr) return;
  if (view->noFrameCounter != nullptr) view->noFrameCounter->store(0);
  const int32_t picture_width = frame_header->biWidth;
  const int32_t picture_height = frame_header->biHeight;
  if (picture_width <= 0 || picture_height <= 0) return;

  // Full screen goes to the renderer alone. The window and its device context change only
  // under the drawing lock, which is held across the drawing, so the UI thread never destroys
  // the window in the middle of it.
  const std::atomic<BOOL>* full_screen = view->fullScreen.load();
  if (full_screen != nullptr && full_screen->load()) {
    std::unique_lock<std::mutex> guard(view->lock);
    const HWND full_screen_window = view->fullScreenWindow.load();
    if (full_screen_window != nullptr && full_screen->load()) {
      if (view->renderer != nullptr) {
        const bool i420 = codec == kVideoCodecH264 && picture_width >= kFullScreenI420MinWidth &&
                          y_plane != nullptr;
        if (i420) frame_header->biCompression = kCompressionI420;
        view->renderer->Present(full_screen_window, 0, i420 ? y_plane : picture, *frame_header,
                                RECT{0, 0, picture_width, picture_height}, /*deinterlace=*/false);
      } else if (view->fullScreenDeviceContext != nullptr) {
        // Without a renderer the picture is stretched onto the screen with GDI.
        BITMAPINFO full{};
        full.bmiHeader = *frame_header;
        SetStretchBltMode(view->fullScreenDeviceContext, COLORONCOLOR);
        StretchDIBits(view->fullScreenDeviceContext, 0, 0, view->screenWidth, view->screenHeight, 0,
                      0, picture_width, picture_height, picture, &full, DIB_RGB_COLORS, SRCCOPY);
      }
      guard.unlock();
      RecordEncodedFrame(view, frame_info, codec);
      return;
    }
  }

  BITMAPINFO info{};
  info.bmiHeader = *frame_header;
  PendingMessages messages;
  {
    std::lock_guard<std::mutex> guard(view->lock);
    // The back buffer has the stretch size or the picture size.
    const bool stretch = view->stretchToFit.load(std::memory_order_relaxed) != FALSE;
    int32_t want_width = picture_width;
    int32_t want_height = picture_height;
    if (stretch) {
      const int32_t stretch_width = view->stretchWidth.load(std::memory_order_relaxed);
      const int32_t stretch_height = view->stretchHeight.load(std::memory_order_relaxed);
      if (stretch_width > 0 && stretch_height > 0) {
        want_width = stretch_width;
        want_height = stretch_height;
      }
    }
    if (view->backBuffer == nullptr || view->backBufferWidth != want_width ||
        view->backBufferHeight != want_height) {
      const bool made =
          RebuildSurface(view->windowDeviceContext, &view->backBuffer, &view->backBufferBitmap,
                         want_width, want_height, view->overlayFont);
      GiveOverlayLook(view->windowDeviceContext, view->overlayFont);
      view->sizeAnnounced = 0;
      if (!stretch) view->viewMode.store(kViewModeNone);
      if (!made) return;
      view->backBufferWidth = want_width;
      view->backBufferHeight = want_height;
    }
    // The page hears of the size once after each change, when the UI thread gets to it.
    if (!view->sizeAnnounced) {
      messages.Add(kMsgPictureSizeChanged, static_cast<WPARAM>(view->backBufferWidth),
                   static_cast<LPARAM>(view->backBufferHeight));
      view->sizeAnnounced = 1;
    }
    // With no page open, the ROI or motion windows the page set are redrawn over each picture.
    const uint8_t view_mode = view->viewMode.load(std::memory_order_relaxed);
    if (view_mode == kViewModeNone) {
      if (view->roiMode.load(std::memory_order_relaxed)) {
        messages.Add(kMsgRedrawRoiWindows, 0, 0);
      } else if (view->motionDetectionMode.load(std::memory_order_relaxed) == 1) {
        messages.Add(kMsgRedrawMotionWindows, 0, 0);
      }
    }
    SetStretchBltMode(view->backBuffer, COLORONCOLOR);
    if (view_mode == kViewModeDigitalZoom || view->digitalZoom.load(std::memory_order_relaxed)) {
      DrawZoomed(*view, picture, info, picture_width, picture_height);
    } else if (stretch) {
      StretchDIBits(view->backBuffer, 0, 0, view->backBufferWidth, view->backBufferHeight, 0, 0,
                    picture_width, picture_height, picture, &info, DIB_RGB_COLORS, SRCCOPY);
      DrawOverlayWindows(*view);
      DrawRecordMark(*view);
      CopyToWindow(*view, view->backBufferWidth, view->backBufferHeight);
    } else {
      SetDIBitsToDevice(view->backBuffer, 0, 0, picture_width, picture_height, 0, 0, 0,
                        picture_height, picture, &info, DIB_RGB_COLORS);
      DrawOverlayWindows(*view);
      DrawRecordMark(*view);
      CopyToWindow(*view, picture_width, picture_height);
    }
  }
  messages.Send(control);
  RecordEncodedFrame(view, frame_info, codec);
}
