#include "platform/gdi/gdi.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <utility>

#include "platform/gdi/internal/gdi_access.h"
#include "platform/gdi/journal.h"

namespace platform::internal {
namespace {

// The handle tables are process-wide: one GDI per process, as the controls expect.
struct Tables {
  std::mutex mutex;
  uintptr_t next_handle = 0x10000;
  std::map<uintptr_t, std::unique_ptr<GdiObject>> objects;
  std::map<uintptr_t, std::unique_ptr<DcObject>> dcs;
  std::map<int, HGDIOBJ> stock;
  HBITMAP default_bitmap = nullptr;
  std::map<int, HBRUSH> system_brushes;
};

Tables& TheTables() {
  static Tables tables;
  return tables;
}

// Needs the table lock.
uintptr_t AddObject(std::unique_ptr<GdiObject> object) {
  Tables& tables = TheTables();
  const uintptr_t handle = tables.next_handle;
  tables.next_handle += 16;
  tables.objects[handle] = std::move(object);
  return handle;
}

// Needs the table lock.
HGDIOBJ StockLocked(int which);

HGDIOBJ MakeStock(int which) {
  switch (which) {
    case WHITE_BRUSH:
    case LTGRAY_BRUSH:
    case GRAY_BRUSH:
    case DKGRAY_BRUSH:
    case BLACK_BRUSH:
    case NULL_BRUSH: {
      constexpr COLORREF kColors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                      RGB(64, 64, 64),    RGB(0, 0, 0),       0};
      auto brush = std::make_unique<BrushObject>();
      brush->color = kColors[which];
      brush->hollow = which == NULL_BRUSH;
      brush->stock = true;
      return reinterpret_cast<HGDIOBJ>(AddObject(std::move(brush)));
    }
    case WHITE_PEN:
    case BLACK_PEN:
    case NULL_PEN: {
      auto pen = std::make_unique<PenObject>();
      pen->color = which == WHITE_PEN ? RGB(255, 255, 255) : 0;
      pen->style = which == NULL_PEN ? PS_NULL : PS_SOLID;
      pen->stock = true;
      return reinterpret_cast<HGDIOBJ>(AddObject(std::move(pen)));
    }
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: {
      auto font = std::make_unique<FontObject>();
      font->logfont = DefaultLogFont();
      if (which == SYSTEM_FONT) font->logfont.lfWeight = FW_BOLD;
      font->stock = true;
      return reinterpret_cast<HGDIOBJ>(AddObject(std::move(font)));
    }
    default:
      return nullptr;
  }
}

HGDIOBJ StockLocked(int which) {
  Tables& tables = TheTables();
  auto found = tables.stock.find(which);
  if (found != tables.stock.end()) return found->second;
  HGDIOBJ made = MakeStock(which);
  if (made != nullptr) tables.stock[which] = made;
  return made;
}

HBITMAP DefaultBitmapLocked() {
  Tables& tables = TheTables();
  if (tables.default_bitmap == nullptr) {
    auto bitmap = std::make_unique<BitmapObject>();
    bitmap->surface.monochrome = true;
    bitmap->surface.Resize(1, 1);
    bitmap->stock = true;
    tables.default_bitmap = reinterpret_cast<HBITMAP>(AddObject(std::move(bitmap)));
  }
  return tables.default_bitmap;
}

HDC AddDc(std::unique_ptr<DcObject> dc) {
  Tables& tables = TheTables();
  const uintptr_t handle = tables.next_handle;
  tables.next_handle += 16;
  dc->font = static_cast<HFONT>(StockLocked(SYSTEM_FONT));
  dc->brush = static_cast<HBRUSH>(StockLocked(WHITE_BRUSH));
  dc->pen = static_cast<HPEN>(StockLocked(BLACK_PEN));
  if (dc->kind == DcKind::kMemory) dc->bitmap = DefaultBitmapLocked();
  tables.dcs[handle] = std::move(dc);
  return reinterpret_cast<HDC>(handle);
}

// Undoes the selection counts of a device context about to go away. Needs the table lock.
void ReleaseSelections(DcObject& dc) {
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(dc.bitmap), static_cast<HGDIOBJ>(dc.font),
                         static_cast<HGDIOBJ>(dc.brush), static_cast<HGDIOBJ>(dc.pen)}) {
    if (GdiObject* found = FindObject(object); found != nullptr && found->selected > 0) {
      --found->selected;
    }
  }
}

bool ValidSize(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxSurfaceSide && height <= kMaxSurfaceSide;
}

}  // namespace

std::mutex& GdiTableMutex() { return TheTables().mutex; }

DcObject* FindDc(HDC dc) {
  Tables& tables = TheTables();
  auto found = tables.dcs.find(reinterpret_cast<uintptr_t>(dc));
  return found == tables.dcs.end() ? nullptr : found->second.get();
}

GdiObject* FindObject(HGDIOBJ object) {
  Tables& tables = TheTables();
  auto found = tables.objects.find(reinterpret_cast<uintptr_t>(object));
  return found == tables.objects.end() ? nullptr : found->second.get();
}

void Surface::Resize(int new_width, int new_height) {
  new_width = std::clamp(new_width, 0, kMaxSurfaceSide);
  new_height = std::clamp(new_height, 0, kMaxSurfaceSide);
  std::vector<uint32_t> pixels(static_cast<size_t>(new_width) * static_cast<size_t>(new_height),
                               monochrome ? 0u : 0u);
  const int keep_width = std::min(width, new_width);
  const int keep_height = std::min(height, new_height);
  for (int y = 0; y < keep_height; ++y) {
    std::copy_n(Row(y), keep_width, pixels.data() + static_cast<size_t>(y) * new_width);
  }
  owned = std::move(pixels);
  section.reset();
  width = new_width;
  height = new_height;
  top_row = owned.data();
  stride = new_width;
}

std::optional<DrawTarget> CaptureTarget(HDC dc, TargetUse use) {
  std::lock_guard lock(GdiTableMutex());
  DcObject* object = FindDc(dc);
  if (object == nullptr) return std::nullopt;
  DrawTarget target;
  if (object->kind == DcKind::kMemory) {
    auto* bitmap = FindAs<BitmapObject>(object->bitmap, ObjectKind::kBitmap);
    if (bitmap == nullptr) return std::nullopt;
    target.surface = &bitmap->surface;
  } else {
    target.surface = object->window_surface;
    if (target.surface != nullptr && use == TargetUse::kDraw) {
      target.surface->covered_by_parent = false;
    }
  }
  if (target.surface == nullptr) return std::nullopt;
  target.state = *object;
  if (auto* font = FindAs<FontObject>(object->font, ObjectKind::kFont)) {
    target.font.logfont = font->logfont;
  } else {
    target.font.logfont = DefaultLogFont();
  }
  if (auto* brush = FindAs<BrushObject>(object->brush, ObjectKind::kBrush)) {
    target.has_brush = true;
    target.brush.color = brush->color;
    target.brush.hollow = brush->hollow;
  }
  if (auto* pen = FindAs<PenObject>(object->pen, ObjectKind::kPen)) {
    target.pen.style = pen->style;
    target.pen.width = pen->width;
    target.pen.color = pen->color;
  }
  // The surface size may change under its own lock later; the clip is recomputed against it
  // by the drawing code, so here only the DC's own limits are combined.
  RECT clip{INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2};
  if (object->has_paint_clip) IntersectRect(&clip, &clip, &object->paint_clip);
  if (object->has_clip) IntersectRect(&clip, &clip, &object->clip);
  target.clip = clip;
  return target;
}

void FillDeviceRect(Surface& surface, const RECT& clip, RECT rect, uint32_t pixel) {
  const RECT bounds{0, 0, surface.width, surface.height};
  IntersectRect(&rect, &rect, &bounds);
  IntersectRect(&rect, &rect, &clip);
  for (int y = rect.top; y < rect.bottom; ++y) {
    std::fill(surface.Row(y) + rect.left, surface.Row(y) + rect.right, pixel);
  }
}

LOGFONT DefaultLogFont() {
  LOGFONT font{};
  font.lfHeight = -12;
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  std::strncpy(font.lfFaceName, "Arial", LF_FACESIZE - 1);
  return font;
}

HDC CreateWindowDc(HWND window, Surface* surface, DcKind kind, const RECT* paint_clip) {
  auto dc = std::make_unique<DcObject>();
  dc->kind = kind;
  dc->window = window;
  dc->window_surface = surface;
  if (paint_clip != nullptr) {
    dc->has_paint_clip = true;
    dc->paint_clip = *paint_clip;
  }
  std::lock_guard lock(GdiTableMutex());
  return AddDc(std::move(dc));
}

void DestroyWindowDc(HDC dc) {
  {
    std::lock_guard lock(GdiTableMutex());
    Tables& tables = TheTables();
    auto found = tables.dcs.find(reinterpret_cast<uintptr_t>(dc));
    if (found == tables.dcs.end()) return;
    ReleaseSelections(*found->second);
    tables.dcs.erase(found);
  }
  ForgetTemporaryDc(dc);
}

namespace {
// Surfaces of destroyed windows whose DCs are still held; guarded by GdiTableMutex().
std::map<HDC, std::unique_ptr<Surface>>& KeptSurfaces() {
  static auto* kept = new std::map<HDC, std::unique_ptr<Surface>>;  // used until exit
  return *kept;
}
}  // namespace

void TakeWindowDc(HDC dc) {
  std::lock_guard lock(GdiTableMutex());
  DcObject* object = FindDc(dc);
  if (object != nullptr && object->kind == DcKind::kWindow) ++object->taken;
}

void ReleaseWindowDc(HDC dc) {
  bool end = false;
  {
    std::lock_guard lock(GdiTableMutex());
    DcObject* object = FindDc(dc);
    if (object == nullptr || object->kind != DcKind::kWindow || object->taken == 0) return;
    --object->taken;
    end = object->taken == 0 && object->orphaned;
  }
  if (end) {
    DestroyWindowDc(dc);
    std::unique_ptr<Surface> gone;
    std::lock_guard lock(GdiTableMutex());
    auto found = KeptSurfaces().find(dc);
    if (found != KeptSurfaces().end()) {
      gone = std::move(found->second);
      KeptSurfaces().erase(found);
    }
  }
}

void EndWindowDc(HDC dc, std::unique_ptr<Surface> surface) {
  Surface* kept = nullptr;
  {
    std::lock_guard lock(GdiTableMutex());
    DcObject* object = FindDc(dc);
    if (object != nullptr && object->taken > 0) {
      // NOTE: another thread may be drawing through this DC right now (it captured the
      // surface's address): the surface stays, emptied under its own lock, so that drawing
      // lands nowhere instead of in freed memory.
      object->window = nullptr;
      object->orphaned = true;
      kept = surface.get();
      KeptSurfaces()[dc] = std::move(surface);
    }
  }
  if (kept != nullptr) {
    std::lock_guard surface_lock(kept->mutex);
    kept->Resize(0, 0);
    return;
  }
  DestroyWindowDc(dc);
}

IconObject* LookUpIcon(HICON icon) {
  std::lock_guard lock(GdiTableMutex());
  return FindAs<IconObject>(icon, ObjectKind::kIcon);
}

HICON CreateIconFromPixels(int width, int height, std::vector<uint32_t> argb, bool is_cursor) {
  const bool empty = width == 0 && height == 0 && argb.empty();  // a system cursor
  if (!empty && (!ValidSize(width, height) || argb.size() != static_cast<size_t>(width) * height)) {
    return nullptr;
  }
  auto icon = std::make_unique<IconObject>();
  icon->width = width;
  icon->height = height;
  icon->argb = std::move(argb);
  icon->is_cursor = is_cursor;
  std::lock_guard lock(GdiTableMutex());
  return reinterpret_cast<HICON>(AddObject(std::move(icon)));
}

}  // namespace platform::internal

using namespace platform::internal;

namespace platform {
namespace {
std::mutex g_screen_mutex;
SIZE g_screen_size{1920, 1080};  // guarded by g_screen_mutex
}  // namespace

void SetScreenSize(int width, int height) {
  std::lock_guard lock(g_screen_mutex);
  g_screen_size = {std::clamp(width, 1, kMaxSurfaceSide), std::clamp(height, 1, kMaxSurfaceSide)};
}

SIZE ScreenSize() {
  std::lock_guard lock(g_screen_mutex);
  return g_screen_size;
}

size_t LiveGdiObjectCount() {
  internal::Tables& tables = internal::TheTables();
  std::lock_guard lock(tables.mutex);
  size_t count = 0;
  for (const auto& [handle, object] : tables.objects) count += object->stock ? 0 : 1;
  for (const auto& [handle, dc] : tables.dcs)
    count += dc->kind == internal::DcKind::kMemory ? 1 : 0;
  return count;
}

}  // namespace platform

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (rect == nullptr) return FALSE;
  *rect = {left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }

BOOL CopyRect(LPRECT destination, const RECT* source) {
  if (destination == nullptr || source == nullptr) return FALSE;
  *destination = *source;
  return TRUE;
}

BOOL IsRectEmpty(const RECT* rect) {
  return rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
  if (a == nullptr || b == nullptr) return FALSE;
  return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy) {
  if (rect == nullptr) return FALSE;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
  return TRUE;
}

BOOL InflateRect(LPRECT rect, int dx, int dy) {
  if (rect == nullptr) return FALSE;
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return TRUE;
}

BOOL IntersectRect(LPRECT destination, const RECT* a, const RECT* b) {
  if (destination == nullptr || a == nullptr || b == nullptr) return FALSE;
  RECT result{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
              std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&result)) {
    *destination = {0, 0, 0, 0};
    return FALSE;
  }
  *destination = result;
  return TRUE;
}

BOOL UnionRect(LPRECT destination, const RECT* a, const RECT* b) {
  if (destination == nullptr || a == nullptr || b == nullptr) return FALSE;
  if (IsRectEmpty(a)) {
    *destination = IsRectEmpty(b) ? RECT{0, 0, 0, 0} : *b;
  } else if (IsRectEmpty(b)) {
    *destination = *a;
  } else {
    *destination = {std::min(a->left, b->left), std::min(a->top, b->top),
                    std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
  }
  return IsRectEmpty(destination) ? FALSE : TRUE;
}

BOOL PtInRect(const RECT* rect, POINT point) {
  return rect != nullptr && point.x >= rect->left && point.x < rect->right &&
         point.y >= rect->top && point.y < rect->bottom;
}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const int64_t product = static_cast<int64_t>(number) * numerator;
  int64_t quotient = product / denominator;
  const int64_t remainder = product % denominator;
  // Round half away from zero.
  if (2 * (remainder < 0 ? -remainder : remainder) >=
      (denominator < 0 ? -denominator : denominator)) {
    quotient += ((product < 0) != (denominator < 0)) ? -1 : 1;
  }
  if (quotient > INT_MAX || quotient < INT_MIN) return -1;
  return static_cast<int>(quotient);
}

COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW:
      return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME:
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
      return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT:
      return RGB(49, 106, 197);
    case COLOR_HIGHLIGHTTEXT:
      return RGB(255, 255, 255);
    case COLOR_BTNFACE:
      return RGB(236, 233, 216);
    case COLOR_BTNSHADOW:
      return RGB(172, 168, 153);
    case COLOR_GRAYTEXT:
      return RGB(172, 168, 153);
    case COLOR_BTNHIGHLIGHT:
      return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW:
      return RGB(113, 111, 100);
    case COLOR_3DLIGHT:
      return RGB(241, 239, 226);
    default:
      return RGB(0, 0, 0);
  }
}

HBRUSH GetSysColorBrush(int index) {
  std::lock_guard lock(GdiTableMutex());
  Tables& tables = TheTables();
  auto found = tables.system_brushes.find(index);
  if (found != tables.system_brushes.end()) return found->second;
  auto brush = std::make_unique<BrushObject>();
  brush->color = GetSysColor(index);
  brush->stock = true;
  auto handle = reinterpret_cast<HBRUSH>(AddObject(std::move(brush)));
  tables.system_brushes[index] = handle;
  return handle;
}

HDC CreateCompatibleDC(HDC reference) {
  std::lock_guard lock(GdiTableMutex());
  if (reference != nullptr && FindDc(reference) == nullptr) return nullptr;
  return AddDc(std::make_unique<DcObject>());
}

BOOL DeleteDC(HDC dc) {
  {
    std::lock_guard lock(GdiTableMutex());
    Tables& tables = TheTables();
    auto found = tables.dcs.find(reinterpret_cast<uintptr_t>(dc));
    if (found == tables.dcs.end() || found->second->kind != DcKind::kMemory) return FALSE;
    ReleaseSelections(*found->second);
    tables.dcs.erase(found);
  }
  ForgetTemporaryDc(dc);
  return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
  {
    std::lock_guard lock(GdiTableMutex());
    if (FindDc(dc) == nullptr) return 0;
  }
  const SIZE screen = platform::ScreenSize();
  switch (index) {
    case HORZRES:
      return screen.cx;
    case VERTRES:
      return screen.cy;
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    default:
      return 0;
  }
}

namespace {
HBITMAP NewBitmap(int width, int height, bool monochrome) {
  if (!ValidSize(width, height)) return nullptr;
  auto bitmap = std::make_unique<BitmapObject>();
  bitmap->surface.monochrome = monochrome;
  bitmap->surface.Resize(width, height);
  std::lock_guard lock(GdiTableMutex());
  return reinterpret_cast<HBITMAP>(AddObject(std::move(bitmap)));
}
}  // namespace

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  {
    std::lock_guard lock(GdiTableMutex());
    if (FindDc(dc) == nullptr) return nullptr;
  }
  return NewBitmap(width, height, false);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  if (planes != 1 || (bits_per_pixel != 1 && bits_per_pixel != 32)) return nullptr;
  HBITMAP handle = NewBitmap(width, height, bits_per_pixel == 1);
  if (handle == nullptr || bits == nullptr) return handle;
  std::lock_guard lock(GdiTableMutex());
  Surface& surface = FindAs<BitmapObject>(handle, ObjectKind::kBitmap)->surface;
  const auto* bytes = static_cast<const uint8_t*>(bits);
  for (int y = 0; y < height; ++y) {
    uint32_t* row = surface.Row(y);
    if (bits_per_pixel == 32) {
      std::memcpy(row, bytes + static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
      for (int x = 0; x < width; ++x) row[x] &= 0x00FFFFFF;
    } else {
      const size_t row_bytes = ((static_cast<size_t>(width) + 15) / 16) * 2;
      const uint8_t* source = bytes + y * row_bytes;
      for (int x = 0; x < width; ++x) {
        row[x] = (source[x >> 3] & (0x80 >> (x & 7))) != 0 ? 0x00FFFFFF : 0;
      }
    }
  }
  return handle;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset) {
  if (bits != nullptr) *bits = nullptr;
  if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr || offset != 0) {
    return nullptr;
  }
  const BITMAPINFOHEADER& header = info->bmiHeader;
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biBitCount != 32 ||
      header.biCompression != BI_RGB || header.biPlanes != 1) {
    return nullptr;
  }
  const int width = header.biWidth;
  const int height = header.biHeight == INT_MIN ? 0 : std::abs(header.biHeight);
  if (!ValidSize(width, height)) return nullptr;
  (void)dc;
  auto bitmap = std::make_unique<BitmapObject>();
  Surface& surface = bitmap->surface;
  const size_t pixel_count = static_cast<size_t>(width) * height;
  surface.section = std::make_unique<uint8_t[]>(pixel_count * 4);
  std::memset(surface.section.get(), 0, pixel_count * 4);
  auto* memory = reinterpret_cast<uint32_t*>(surface.section.get());
  surface.width = width;
  surface.height = height;
  if (header.biHeight < 0) {
    surface.top_row = memory;
    surface.stride = width;
  } else {
    surface.top_row = memory + static_cast<ptrdiff_t>(height - 1) * width;
    surface.stride = -static_cast<ptrdiff_t>(width);
  }
  if (bits != nullptr) *bits = memory;
  std::lock_guard lock(GdiTableMutex());
  return reinterpret_cast<HBITMAP>(AddObject(std::move(bitmap)));
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
              UINT usage) {
  if (info == nullptr || usage != DIB_RGB_COLORS) return 0;
  std::lock_guard lock(GdiTableMutex());
  if (FindDc(dc) == nullptr) return 0;
  auto* object = FindAs<BitmapObject>(bitmap, ObjectKind::kBitmap);
  if (object == nullptr) return 0;
  Surface& surface = object->surface;
  std::lock_guard surface_lock(surface.mutex);
  BITMAPINFOHEADER& header = info->bmiHeader;
  if (bits == nullptr) {
    header.biWidth = surface.width;
    header.biHeight = surface.height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(surface.width) * surface.height * 4;
    return surface.height;
  }
  if (header.biBitCount != 24 && header.biBitCount != 32) return 0;
  if (header.biWidth != surface.width || std::abs(header.biHeight) != surface.height) return 0;
  const bool bottom_up = header.biHeight > 0;
  const size_t row_bytes = ((static_cast<size_t>(surface.width) * header.biBitCount + 31) / 32) * 4;
  auto* out = static_cast<uint8_t*>(bits);
  int copied = 0;
  for (UINT line = 0; line < lines; ++line) {
    const int64_t scan = static_cast<int64_t>(start) + line;
    if (scan >= surface.height) break;
    const int y = bottom_up ? surface.height - 1 - static_cast<int>(scan) : static_cast<int>(scan);
    const uint32_t* row = surface.Row(y);
    uint8_t* destination = out + line * row_bytes;
    for (int x = 0; x < surface.width; ++x) {
      if (header.biBitCount == 32) {
        std::memcpy(destination + x * 4, &row[x], 4);
      } else {
        destination[x * 3] = static_cast<uint8_t>(row[x]);
        destination[x * 3 + 1] = static_cast<uint8_t>(row[x] >> 8);
        destination[x * 3 + 2] = static_cast<uint8_t>(row[x] >> 16);
      }
    }
    ++copied;
  }
  return copied;
}

HGDIOBJ GetStockObject(int which) {
  std::lock_guard lock(GdiTableMutex());
  return StockLocked(which);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard lock(GdiTableMutex());
  DcObject* state = FindDc(dc);
  GdiObject* found = FindObject(object);
  if (state == nullptr || found == nullptr) return nullptr;
  HGDIOBJ* slot = nullptr;
  switch (found->kind) {
    case ObjectKind::kBitmap:
      if (state->kind != DcKind::kMemory) return nullptr;
      if (!found->stock && found->selected > 0 && object != state->bitmap) return nullptr;
      slot = reinterpret_cast<HGDIOBJ*>(&state->bitmap);
      break;
    case ObjectKind::kBrush:
      slot = reinterpret_cast<HGDIOBJ*>(&state->brush);
      break;
    case ObjectKind::kPen:
      slot = reinterpret_cast<HGDIOBJ*>(&state->pen);
      break;
    case ObjectKind::kFont:
      slot = reinterpret_cast<HGDIOBJ*>(&state->font);
      break;
    case ObjectKind::kIcon:
      return nullptr;
  }
  HGDIOBJ previous = *slot;
  if (GdiObject* old = FindObject(previous); old != nullptr && old->selected > 0) --old->selected;
  ++found->selected;
  *slot = object;
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  {
    std::lock_guard lock(GdiTableMutex());
    Tables& tables = TheTables();
    auto found = tables.objects.find(reinterpret_cast<uintptr_t>(object));
    if (found == tables.objects.end()) return FALSE;
    GdiObject& gdi = *found->second;
    if (gdi.stock || gdi.selected > 0 || gdi.kind == ObjectKind::kIcon) return FALSE;
    tables.objects.erase(found);
  }
  ForgetTemporaryObject(object);
  return TRUE;
}

int GetObject(HGDIOBJ object, int size, LPVOID buffer) {
  std::lock_guard lock(GdiTableMutex());
  GdiObject* found = FindObject(object);
  if (found == nullptr || buffer == nullptr) return 0;
  if (found->kind == ObjectKind::kBitmap && size >= static_cast<int>(sizeof(BITMAP))) {
    Surface& surface = static_cast<BitmapObject*>(found)->surface;
    BITMAP bitmap{};
    bitmap.bmWidth = surface.width;
    bitmap.bmHeight = surface.height;
    bitmap.bmPlanes = 1;
    bitmap.bmBitsPixel = surface.monochrome ? 1 : 32;
    bitmap.bmWidthBytes = surface.monochrome ? ((surface.width + 15) / 16) * 2 : surface.width * 4;
    bitmap.bmBits = surface.section ? surface.section.get() : nullptr;
    std::memcpy(buffer, &bitmap, sizeof(bitmap));
    return sizeof(BITMAP);
  }
  if (found->kind == ObjectKind::kFont && size >= static_cast<int>(sizeof(LOGFONT))) {
    std::memcpy(buffer, &static_cast<FontObject*>(found)->logfont, sizeof(LOGFONT));
    return sizeof(LOGFONT);
  }
  return 0;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto brush = std::make_unique<BrushObject>();
  brush->color = color & 0x00FFFFFF;
  std::lock_guard lock(GdiTableMutex());
  return reinterpret_cast<HBRUSH>(AddObject(std::move(brush)));
}

HPEN CreatePen(int style, int width, COLORREF color) {
  auto pen = std::make_unique<PenObject>();
  pen->style = style;
  pen->width = std::clamp(width, 1, 64);
  pen->color = color & 0x00FFFFFF;
  std::lock_guard lock(GdiTableMutex());
  return reinterpret_cast<HPEN>(AddObject(std::move(pen)));
}

HFONT CreateFontIndirect(const LOGFONT* font) {
  if (font == nullptr) return nullptr;
  auto object = std::make_unique<FontObject>();
  object->logfont = *font;
  object->logfont.lfFaceName[LF_FACESIZE - 1] = '\0';
  std::lock_guard lock(GdiTableMutex());
  return reinterpret_cast<HFONT>(AddObject(std::move(object)));
}

HGDIOBJ GetCurrentObject(HDC dc, UINT kind) {
  std::lock_guard lock(GdiTableMutex());
  DcObject* state = FindDc(dc);
  if (state == nullptr) return nullptr;
  switch (kind) {
    case OBJ_PEN:
      return state->pen;
    case OBJ_BRUSH:
      return state->brush;
    case OBJ_FONT:
      return state->font;
    case OBJ_BITMAP:
      return state->bitmap;
    default:
      return nullptr;
  }
}

namespace {
// Runs `change` on the device context's state under the table lock.
template <typename Result, typename Change>
Result WithDc(HDC dc, Result failure, Change change) {
  std::lock_guard lock(GdiTableMutex());
  DcObject* state = FindDc(dc);
  return state == nullptr ? failure : change(*state);
}
}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF color) {
  return WithDc(dc, CLR_INVALID, [color](DcObject& state) {
    return std::exchange(state.text_color, color & 0x00FFFFFF);
  });
}

COLORREF GetTextColor(HDC dc) {
  return WithDc(dc, CLR_INVALID, [](DcObject& state) { return state.text_color; });
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  return WithDc(dc, CLR_INVALID, [color](DcObject& state) {
    return std::exchange(state.bk_color, color & 0x00FFFFFF);
  });
}

COLORREF GetBkColor(HDC dc) {
  return WithDc(dc, CLR_INVALID, [](DcObject& state) { return state.bk_color; });
}

int SetBkMode(HDC dc, int mode) {
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return WithDc(dc, 0, [mode](DcObject& state) { return std::exchange(state.bk_mode, mode); });
}

int GetBkMode(HDC dc) {
  return WithDc(dc, 0, [](DcObject& state) { return state.bk_mode; });
}

UINT SetTextAlign(HDC dc, UINT align) {
  return WithDc(dc, GDI_ERROR,
                [align](DcObject& state) { return std::exchange(state.text_align, align); });
}

int SetStretchBltMode(HDC dc, int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return WithDc(dc, 0, [mode](DcObject& state) { return std::exchange(state.stretch_mode, mode); });
}

int GetStretchBltMode(HDC dc) {
  return WithDc(dc, 0, [](DcObject& state) { return state.stretch_mode; });
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
  return WithDc(dc, FALSE, [&](DcObject& state) {
    if (previous != nullptr) *previous = state.viewport;
    state.viewport = {x, y};
    return TRUE;
  });
}

BOOL GetViewportOrgEx(HDC dc, POINT* origin) {
  if (origin == nullptr) return FALSE;
  return WithDc(dc, FALSE, [&](DcObject& state) {
    *origin = state.viewport;
    return TRUE;
  });
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  return WithDc(dc, ERROR, [&](DcObject& state) {
    RECT rect{left + state.viewport.x, top + state.viewport.y, right + state.viewport.x,
              bottom + state.viewport.y};
    if (state.has_clip) IntersectRect(&rect, &rect, &state.clip);
    state.has_clip = true;
    state.clip = rect;
    return IsRectEmpty(&rect) ? NULLREGION : SIMPLEREGION;
  });
}

int GetClipBox(HDC dc, LPRECT rect) {
  if (rect == nullptr) return ERROR;
  auto target = CaptureTarget(dc);
  if (!target) return ERROR;
  std::lock_guard lock(target->surface->mutex);
  RECT box{0, 0, target->surface->width, target->surface->height};
  IntersectRect(&box, &box, &target->clip);
  OffsetRect(&box, -target->state.viewport.x, -target->state.viewport.y);
  *rect = box;
  return IsRectEmpty(&box) ? NULLREGION : SIMPLEREGION;
}

int SelectClipRgn(HDC dc, HRGN region) {
  if (region != nullptr) return ERROR;
  return WithDc(dc, ERROR, [](DcObject& state) {
    state.has_clip = false;
    return SIMPLEREGION;
  });
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  auto target = CaptureTarget(dc);
  if (!target) return CLR_INVALID;
  Surface& surface = *target->surface;
  std::lock_guard lock(surface.mutex);
  const POINT device{x + target->state.viewport.x, y + target->state.viewport.y};
  const RECT bounds{0, 0, surface.width, surface.height};
  if (!PtInRect(&bounds, device) || !PtInRect(&target->clip, device)) return CLR_INVALID;
  uint32_t pixel = PixelFromColor(color);
  if (surface.monochrome) pixel = pixel == 0x00FFFFFF ? pixel : 0;
  surface.Row(device.y)[device.x] = pixel;
  return ColorFromPixel(pixel);
}

COLORREF GetPixel(HDC dc, int x, int y) {
  auto target = CaptureTarget(dc, TargetUse::kRead);
  if (!target) return CLR_INVALID;
  Surface& surface = *target->surface;
  std::lock_guard lock(surface.mutex);
  const POINT device{x + target->state.viewport.x, y + target->state.viewport.y};
  const RECT bounds{0, 0, surface.width, surface.height};
  if (!PtInRect(&bounds, device)) return CLR_INVALID;
  return ColorFromPixel(surface.Row(device.y)[device.x]);
}

namespace {

void RecordFill(HDC dc, const DrawTarget& target, const RECT& rect, COLORREF color) {
  if (!platform::DrawingJournalEnabled()) return;
  platform::JournalEntry entry;
  entry.kind = platform::JournalKind::kFill;
  entry.dc = dc;
  entry.window = target.state.window;
  entry.rect = rect;
  entry.color = color;
  platform::RecordDrawing(std::move(entry));
}

// Fills a logical rectangle with a colour.
BOOL FillLogical(HDC dc, const DrawTarget& target, const RECT& rect, COLORREF color) {
  RECT device = rect;
  OffsetRect(&device, target.state.viewport.x, target.state.viewport.y);
  Surface& surface = *target.surface;
  {
    std::lock_guard lock(surface.mutex);
    uint32_t pixel = PixelFromColor(color);
    if (surface.monochrome) pixel = pixel == 0x00FFFFFF ? pixel : 0;
    FillDeviceRect(surface, target.clip, device, pixel);
  }
  RecordFill(dc, target, rect, color);
  return TRUE;
}

}  // namespace

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (rect == nullptr) return 0;
  auto target = CaptureTarget(dc);
  if (!target) return 0;
  COLORREF color = 0;
  {
    std::lock_guard lock(GdiTableMutex());
    auto* object = FindAs<BrushObject>(brush, ObjectKind::kBrush);
    if (object == nullptr) return 0;
    if (object->hollow) return 1;
    color = object->color;
  }
  return FillLogical(dc, *target, *rect, color);
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (rect == nullptr || IsRectEmpty(rect)) return 0;
  const RECT& r = *rect;
  const RECT sides[] = {{r.left, r.top, r.right, r.top + 1},
                        {r.left, r.bottom - 1, r.right, r.bottom},
                        {r.left, r.top, r.left + 1, r.bottom},
                        {r.right - 1, r.top, r.right, r.bottom}};
  for (const RECT& side : sides) {
    if (FillRect(dc, &side, brush) == 0) return 0;
  }
  return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  auto target = CaptureTarget(dc);
  if (!target) return FALSE;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (target->has_brush && !target->brush.hollow) {
    FillLogical(dc, *target, {left + 1, top + 1, right - 1, bottom - 1}, target->brush.color);
  }
  if (target->pen.style != PS_NULL) {
    const COLORREF color = target->pen.color;
    const int w = target->pen.width;
    FillLogical(dc, *target, {left, top, right, top + w}, color);
    FillLogical(dc, *target, {left, bottom - w, right, bottom}, color);
    FillLogical(dc, *target, {left, top, left + w, bottom}, color);
    FillLogical(dc, *target, {right - w, top, right, bottom}, color);
  }
  return TRUE;
}

BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags) {
  if (rect == nullptr) return FALSE;
  auto target = CaptureTarget(dc);
  if (!target) return FALSE;
  RECT r = *rect;
  const COLORREF light = GetSysColor(COLOR_3DLIGHT);
  const COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF dark = GetSysColor(COLOR_3DDKSHADOW);
  // Each ring is drawn as top-left and bottom-right colours, outer ring first.
  struct Ring {
    UINT raised;
    UINT sunken;
    COLORREF raised_top_left, raised_bottom_right, sunken_top_left, sunken_bottom_right;
  };
  const Ring rings[] = {{BDR_RAISEDOUTER, BDR_SUNKENOUTER, light, dark, shadow, highlight},
                        {BDR_RAISEDINNER, BDR_SUNKENINNER, highlight, shadow, dark, light}};
  for (const Ring& ring : rings) {
    COLORREF top_left = 0;
    COLORREF bottom_right = 0;
    if (edge & ring.raised) {
      top_left = ring.raised_top_left;
      bottom_right = ring.raised_bottom_right;
    } else if (edge & ring.sunken) {
      top_left = ring.sunken_top_left;
      bottom_right = ring.sunken_bottom_right;
    } else {
      continue;
    }
    if (IsRectEmpty(&r)) break;
    if (flags & BF_TOP) FillLogical(dc, *target, {r.left, r.top, r.right, r.top + 1}, top_left);
    if (flags & BF_LEFT) FillLogical(dc, *target, {r.left, r.top, r.left + 1, r.bottom}, top_left);
    if (flags & BF_BOTTOM) {
      FillLogical(dc, *target, {r.left, r.bottom - 1, r.right, r.bottom}, bottom_right);
    }
    if (flags & BF_RIGHT) {
      FillLogical(dc, *target, {r.right - 1, r.top, r.right, r.bottom}, bottom_right);
    }
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
  }
  if (flags & BF_MIDDLE) FillLogical(dc, *target, r, GetSysColor(COLOR_BTNFACE));
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  return WithDc(dc, FALSE, [&](DcObject& state) {
    if (previous != nullptr) *previous = state.pen_position;
    state.pen_position = {x, y};
    return TRUE;
  });
}

BOOL LineTo(HDC dc, int x, int y) {
  auto target = CaptureTarget(dc);
  if (!target) return FALSE;
  POINT from = target->state.pen_position;
  WithDc(dc, FALSE, [&](DcObject& state) {
    state.pen_position = {x, y};
    return TRUE;
  });
  if (target->pen.style == PS_NULL) return TRUE;
  Surface& surface = *target->surface;
  std::lock_guard lock(surface.mutex);
  const uint32_t pixel = PixelFromColor(target->pen.color);
  RECT clip{0, 0, surface.width, surface.height};
  IntersectRect(&clip, &clip, &target->clip);
  // Bresenham; the end point itself is not drawn.
  int x0 = from.x + target->state.viewport.x;
  int y0 = from.y + target->state.viewport.y;
  const int x1 = x + target->state.viewport.x;
  const int y1 = y + target->state.viewport.y;
  const int dx = std::abs(x1 - x0);
  const int dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int error = dx + dy;
  for (int steps = 0; steps < 4 * kMaxSurfaceSide && (x0 != x1 || y0 != y1); ++steps) {
    if (PtInRect(&clip, {x0, y0})) surface.Row(y0)[x0] = pixel;
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x0 += sx;
    }
    if (twice <= dx) {
      error += dx;
      y0 += sy;
    }
  }
  return TRUE;
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
  if (info == nullptr) return FALSE;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
  bool is_cursor = false;
  {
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
    const bool opaque = (argb[i] >> 24) >= 128;
    color[i] = opaque ? argb[i] & 0x00FFFFFF : 0;
    mask[i] = opaque ? 0 : 0x00FFFFFF;
  }
  info->fIcon = is_cursor ? FALSE : TRUE;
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
  std::lock_guard table_lock(GdiTableMutex());
  auto* object = FindAs<IconObject>(icon, ObjectKind::kIcon);
  if (object == nullptr || object->argb.empty()) return object != nullptr;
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
  const UINT type = flags & 0xF;
  if (type == DST_ICON) {
    return DrawIconEx(dc, x, y, reinterpret_cast<HICON>(data), width, height, 0, nullptr,
                      DI_NORMAL);
  }
  if (type == DST_BITMAP) {
    auto bitmap = reinterpret_cast<HBITMAP>(data);
    BITMAP info{};
    if (GetObject(bitmap, sizeof(info), &info) == 0) return FALSE;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const BOOL result = BitBlt(dc, x, y, width > 0 ? width : info.bmWidth,
                               height > 0 ? height : info.bmHeight, memory, 0, 0, SRCCOPY);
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
  HICON copy = CreateIconFromPixels(width, height, std::move(argb), is_cursor);
  std::lock_guard lock(GdiTableMutex());
  if (auto* object = FindAs<IconObject>(copy, ObjectKind::kIcon)) object->cursor_shape = shape;
  return copy;
}

BOOL DestroyIcon(HICON icon) {
  std::lock_guard lock(GdiTableMutex());
  Tables& tables = TheTables();
  auto found = tables.objects.find(reinterpret_cast<uintptr_t>(icon));
  if (found == tables.objects.end() || found->second->kind != ObjectKind::kIcon ||
      found->second->stock) {
    return FALSE;
  }
  tables.objects.erase(found);
  return TRUE;
}
