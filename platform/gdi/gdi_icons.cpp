// Icons and cursors: made from pixels, copied, drawn blended by their alpha, and taken apart
// into colour and mask bitmaps.

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/internal/gdi_access.h"

namespace platform::internal {

// Keeps icons as ARGB pixel arrays in the shared object table and turns them into drawing or
// bitmaps on demand. Table lookups happen under GdiTableMutex; GetIconInfo and CopyIcon copy what
// they need and release the lock before creating new objects, whereas DrawIconEx holds it while
// reading the pixels in place. DrawIcon and the icon case of DrawState both end in DrawIconEx. An
// icon with no pixels is valid and stands for a system cursor.
IconObject* LookUpIcon(HICON icon) {
  std::lock_guard lock(GdiTableMutex());
  return FindAs<IconObject>(icon, ObjectKind::kIcon);
}

HICON CreateIconFromPixels(int width, int height, std::vector<uint32_t> argb, bool is_cursor) {
  const bool empty = width == 0 && height == 0 && argb.empty();  // a system cursor
  // Other icons need exactly width * height pixels, because DrawIconEx indexes the array without
  // further checks. Widening to size_t before multiplying keeps the product from overflowing int.
  if (!empty && (!ValidSize(width, height) || argb.size() != static_cast<size_t>(width) * height)) {
    return nullptr;
  }
  auto icon = std::make_unique<IconObject>();
  icon->width = width;
  icon->height = height;
  icon->argb = std::move(argb);
  icon->is_cursor = is_cursor;
  // The object is complete before the lock is taken, so other threads never find a half-filled
  // icon in the table.
  std::lock_guard lock(GdiTableMutex());
  return reinterpret_cast<HICON>(AddObject(std::move(icon)));
}

}  // namespace platform::internal

using namespace platform::internal;

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
  if (info == nullptr) return FALSE;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
  bool is_cursor = false;
  {
    // The scope ends before the bitmaps are made, so the table is not locked during the conversion
    // or while CreateBitmap runs.
    std::lock_guard lock(GdiTableMutex());
    auto* object = FindAs<IconObject>(icon, ObjectKind::kIcon);
    if (object == nullptr) return FALSE;
    width = object->width;
    height = object->height;
    argb = object->argb;
    is_cursor = object->is_cursor;
  }
  std::vector<uint32_t> color(argb.size());
  std::vector<uint32_t> mask(argb.size());
  for (size_t i = 0; i < argb.size(); ++i) {
    // The bitmaps carry no partial transparency, so alpha is cut at the midpoint: 128 is kept as
    // opaque, 127 becomes black in the colour bitmap and white in the mask.
    const bool opaque = (argb[i] >> 24) >= 128;
    color[i] = opaque ? argb[i] & 0x00FFFFFF : 0;
    mask[i] = opaque ? 0 : 0x00FFFFFF;
  }
  info->fIcon = is_cursor ? FALSE : TRUE;
  // No hotspot is stored with the icon, so the centre is reported: a 32x32 icon gives (16,16).
  info->xHotspot = static_cast<DWORD>(width / 2);
  info->yHotspot = static_cast<DWORD>(height / 2);
  info->hbmColor = CreateBitmap(width, height, 1, 32, color.data());
  HBITMAP mask_bitmap = CreateBitmap(width, height, 1, 32, mask.data());
  // The mask is monochrome: white where the icon is transparent.
  {
    std::lock_guard lock(GdiTableMutex());
    if (auto* object = FindAs<BitmapObject>(mask_bitmap, ObjectKind::kBitmap)) {
      object->surface.monochrome = true;
    }
  }
  info->hbmMask = mask_bitmap;
  return info->hbmColor != nullptr && info->hbmMask != nullptr;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step,
                HBRUSH flicker_free, UINT flags) {
  (void)step;
  (void)flicker_free;
  (void)flags;
  auto target = CaptureTarget(dc);
  if (!target) return FALSE;
  // Held to the end because object points into the table and its pixels are read while drawing.
  // The table lock is taken before the surface lock; code needing both must keep that order to
  // avoid deadlock.
  std::lock_guard table_lock(GdiTableMutex());
  auto* object = FindAs<IconObject>(icon, ObjectKind::kIcon);
  // A system cursor without pixels succeeds and draws nothing; an unknown handle fails. Returning
  // here also avoids indexing an empty array.
  if (object == nullptr || object->argb.empty()) return object != nullptr;
  // A size of zero or less means the icon's own size, which is what DrawIcon relies on.
  if (width <= 0) width = object->width;
  if (height <= 0) height = object->height;
  Surface& surface = *target->surface;
  std::lock_guard lock(surface.mutex);
  RECT clip{0, 0, surface.width, surface.height};
  IntersectRect(&clip, &clip, &target->clip);
  const int left = x + target->state.viewport.x;
  const int top = y + target->state.viewport.y;
  for (int row = 0; row < height; ++row) {
    const int device_y = top + row;
    if (device_y < clip.top || device_y >= clip.bottom) continue;
    // Nearest-neighbour scaling: a 16-row icon drawn 32 high maps row 31 to 31*16/32 = 15, so the
    // index stays below the icon's height. The 64-bit product avoids overflow at large sizes.
    const int source_y = static_cast<int>(static_cast<int64_t>(row) * object->height / height);
    uint32_t* line = surface.Row(device_y);
    for (int column = 0; column < width; ++column) {
      const int device_x = left + column;
      if (device_x < clip.left || device_x >= clip.right) continue;
      const int source_x = static_cast<int>(static_cast<int64_t>(column) * object->width / width);
      const uint32_t source =
          object->argb[static_cast<size_t>(source_y) * object->width + source_x];
      const uint32_t alpha = source >> 24;
      if (alpha == 0) continue;
      const uint32_t old = line[device_x];
      uint32_t blended = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t from = (old >> shift) & 0xff;
        const uint32_t to = (source >> shift) & 0xff;
        // Weighted mean with rounding: old 100, new 200 and alpha 128 give (12700 + 25600 + 127) /
        // 255 = 150. Alpha 255 reproduces the source exactly. Source and surface channels are
        // paired by shift, so both must use the same layout.
        blended |= ((from * (255 - alpha) + to * alpha + 127) / 255) << shift;
      }
      line[device_x] = blended;
    }
  }
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

BOOL DrawState(HDC dc, HBRUSH brush, DRAWSTATEPROC callback, LPARAM data, WPARAM extra, int x,
               int y, int width, int height, UINT flags) {
  (void)brush;
  (void)callback;
  (void)extra;
  // The low four bits select the kind of image; the remaining flag bits are not acted on.
  const UINT type = flags & 0xF;
  if (type == DST_ICON) {
    return DrawIconEx(dc, x, y, reinterpret_cast<HICON>(data), width, height, 0, nullptr,
                      DI_NORMAL);
  }
  if (type == DST_BITMAP) {
    auto bitmap = reinterpret_cast<HBITMAP>(data);
    BITMAP info{};
    // Supplies the bitmap's own size as the default and rejects a bad handle before a memory
    // context is created.
    if (GetObject(bitmap, sizeof(info), &info) == 0) return FALSE;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const BOOL result = BitBlt(dc, x, y, width > 0 ? width : info.bmWidth,
                               height > 0 ? height : info.bmHeight, memory, 0, 0, SRCCOPY);
    // The bitmap belongs to the caller, so it is taken out of the temporary context before that
    // context is deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
    return result;
  }
  return FALSE;
}

HICON CopyIcon(HICON icon) {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
  bool is_cursor = false;
  int shape = 0;
  {
    std::lock_guard lock(GdiTableMutex());
    auto* object = FindAs<IconObject>(icon, ObjectKind::kIcon);
    if (object == nullptr) return nullptr;
    width = object->width;
    height = object->height;
    argb = object->argb;
    is_cursor = object->is_cursor;
    shape = object->cursor_shape;
  }
  // The scope above has ended, so the table lock is free when CreateIconFromPixels takes it.
  HICON copy = CreateIconFromPixels(width, height, std::move(argb), is_cursor);
  std::lock_guard lock(GdiTableMutex());
  // The cursor shape is not a parameter of CreateIconFromPixels, so it is set afterwards through a
  // fresh lookup under the lock.
  if (auto* object = FindAs<IconObject>(copy, ObjectKind::kIcon)) object->cursor_shape = shape;
  return copy;
}
