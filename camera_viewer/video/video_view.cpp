/*
 * Supplies the navigator geometry for a picture size and sets up and releases the drawing state
 * shared by the UI and session threads.
 */
#include "camera_viewer/video/video_view.h"

namespace {

struct NavigatorRow {
  int32_t width;
  int32_t height;
  NavigatorGeometry geometry;
};

// Camera picture sizes with a navigator of their own aspect; every other size gets the
// default 160 x 120 at 4 : 3.
constexpr NavigatorRow kNavigatorTable[] = {
    {704, 576, {176, 144, 11, 9}},  {352, 288, {176, 144, 11, 9}},  {176, 144, {176, 144, 11, 9}},
    {704, 480, {176, 120, 22, 15}}, {352, 240, {176, 120, 22, 15}}, {176, 128, {176, 120, 22, 15}},
    {176, 112, {176, 112, 11, 7}},  {1280, 1024, {160, 128, 5, 4}}, {1280, 800, {128, 80, 8, 5}},
    {160, 112, {160, 112, 10, 7}},
};

}  // namespace

NavigatorGeometry NavigatorGeometryFor(int32_t picture_width, int32_t picture_height) {
  // Both dimensions must match exactly: 704 x 576 gives 176 x 144 at 11 : 9, while 704 x 570 falls
  // through to the default.
  for (const NavigatorRow& row : kNavigatorTable) {
    if (row.width == picture_width && row.height == picture_height) return row.geometry;
  }
  return NavigatorGeometry{};
}

VideoView::VideoView() {
  // The overlay keeps the address of this view's own mutex, which stays valid because the view
  // cannot be copied.
  overlay.SetLock(&lock);
  BITMAPINFOHEADER& header = frameHeader.bmiHeader;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
}

VideoView::~VideoView() = default;

void ReleaseVideoSurfaces(VideoView* view) {
  if (view == nullptr) return;
  std::lock_guard<std::mutex> guard(view->lock);
  // The device contexts go first, since GDI does not delete a bitmap that is still selected into
  // one.
  for (HDC* dc : {&view->backBuffer, &view->statusBuffer, &view->navigator}) {
    if (*dc != nullptr) DeleteDC(*dc);
    *dc = nullptr;
  }
  for (HBITMAP* bitmap : {&view->backBufferBitmap, &view->statusBitmap, &view->navigatorBitmap}) {
    if (*bitmap != nullptr) DeleteObject(*bitmap);
    *bitmap = nullptr;
  }
  view->backBufferWidth = 0;
  view->backBufferHeight = 0;
  // With both flags at 0, the size is announced and the navigator geometry set afresh for new
  // surfaces.
  view->sizeAnnounced = 0;
  view->navigatorSized = 0;
}
