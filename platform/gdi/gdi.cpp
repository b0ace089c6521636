// The handle tables: device contexts and GDI objects, made, selected and deleted; the stock
// objects, system colours and screen size.

#include "platform/gdi/gdi.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <utility>

#include "platform/gdi/internal/gdi_access.h"

namespace platform::internal {
namespace {

// The handle tables are process-wide: one GDI per process, as the controls expect.
struct Tables {
  // Guards the maps, the handle counter and the objects they own. It is not recursive, so FindDc,
  // FindObject, AddObject and the Locked helpers never take it themselves; their caller must
  // already hold it.
  std::mutex mutex;
  // Device contexts and objects draw from this one counter, so a number never names both. Numbers
  // are not reused: a handle kept after deletion finds nothing instead of a newer object.
  uintptr_t next_handle = 0x10000;
  std::map<uintptr_t, std::unique_ptr<GdiObject>> objects;
  std::map<uintptr_t, std::unique_ptr<DcObject>> dcs;
  // Stock id to handle, filled on first request. The objects themselves live in `objects`, flagged
  // as stock.
  std::map<int, HGDIOBJ> stock;
  HBITMAP default_bitmap = nullptr;
  std::map<int, HBRUSH> system_brushes;
};

Tables& TheTables() {
  static Tables tables;
  return tables;
}

// Needs the table lock.
HGDIOBJ StockLocked(int which);

// Builds a new object at each call and registers it; StockLocked is what keeps it to one object
// per id. Needs the table lock, because AddObject changes the tables.
HGDIOBJ MakeStock(int which) {
  switch (which) {
    case WHITE_BRUSH:
    case LTGRAY_BRUSH:
    case GRAY_BRUSH:
    case DKGRAY_BRUSH:
    case BLACK_BRUSH:
    case NULL_BRUSH: {
      // Indexed directly by the stock id, so the order must follow the constants WHITE_BRUSH = 0
      // to NULL_BRUSH = 5. DKGRAY_BRUSH is 3 and picks RGB(64, 64, 64); the last entry only fills
      // the slot of the hollow brush.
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
      // The system font differs from the other two only in weight: 700 instead of the default 400.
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
  // An unknown id is not remembered; it goes through MakeStock again and gives nullptr each time.
  if (made != nullptr) tables.stock[which] = made;
  return made;
}

// One 1 x 1 monochrome bitmap shared by the memory device contexts as their initial selection. The
// stock flag lets SelectObject put it into several of them at once and makes DeleteObject refuse
// it. Needs the table lock.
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

// Registers a device context with its default selections and returns its handle. Needs the table
// lock.
HDC AddDc(std::unique_ptr<DcObject> dc) {
  Tables& tables = TheTables();
  const uintptr_t handle = tables.next_handle;
  // Advance the counter before asking for stock objects, since creating those takes handles too.
  // If a memory context is the first thing made, it gets 0x10000, the font 0x10010, the brush
  // 0x10020, the pen 0x10030 and the bitmap 0x10040.
  tables.next_handle += 16;
  // These defaults are stored without raising their selection counts. Stock objects cannot be
  // deleted anyway, but code that lowers a count must therefore check that it is above zero.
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
    // The check for zero covers defaults set by AddDc, which were never counted. A window context
    // may have no bitmap; a null handle is not in the table and is skipped.
    if (GdiObject* found = FindObject(object); found != nullptr && found->selected > 0) {
      --found->selected;
    }
  }
}

}  // namespace

std::mutex& GdiTableMutex() { return TheTables().mutex; }

// Process-wide count of captures made for drawing on window surfaces; CaptureTarget raises it.
// Callers get the atomic itself and need no lock to read it.
std::atomic<uint64_t>& WindowSurfaceDraws() {
  static std::atomic<uint64_t> draws{0};
  return draws;
}

// Returns nullptr for an unknown handle. The pointer is good only while the table lock is held,
// because another thread may erase the entry afterwards.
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

// Takes ownership and returns the new handle as a plain number, which callers cast to the handle
// type they need.
uintptr_t AddObject(std::unique_ptr<GdiObject> object) {
  Tables& tables = TheTables();
  const uintptr_t handle = tables.next_handle;
  tables.next_handle += 16;
  tables.objects[handle] = std::move(object);
  return handle;
}

// Keeps the overlapping top-left part and leaves new pixels zero. Going from 4 x 3 to 6 x 2 copies
// 4 pixels of 2 rows; row 1 lands at offset 6 and columns 4 and 5 stay 0.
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
  // Replace the storage only after the copy, since Row() still reads the old pixels. The surface
  // now uses its own memory, top-down, with a stride counted in pixels, and drops its hold on a
  // section.
  owned = std::move(pixels);
  section.reset();
  width = new_width;
  height = new_height;
  top_row = owned.data();
  stride = new_width;
}

// Copies what a drawing call needs out of the tables, so drawing can go on after the table lock is
// released. The surface is the exception: it is passed as a pointer, not a copy. Gives nullopt for
// a dead handle or a context with no surface.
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
    // Only captures meant for drawing count as a change to the window; other uses leave the flag
    // and the counter alone.
    if (target.surface != nullptr && use == TargetUse::kDraw) {
      target.surface->covered_by_parent = false;
      WindowSurfaceDraws().fetch_add(1, std::memory_order_relaxed);
    }
  }
  if (target.surface == nullptr) return std::nullopt;
  target.state = *object;
  // FindAs checks the kind as well as the handle. Without a usable font, text falls back to the
  // default one; without a brush, has_brush is left unset.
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
  // Starting from half the int range leaves room to offset the rectangle without overflow. A paint
  // clip of (0, 0, 100, 50) and a clip of (20, 10, 300, 40) give (20, 10, 100, 40). Rectangles
  // that do not meet give an empty clip.
  if (object->has_paint_clip) IntersectRect(&clip, &clip, &object->paint_clip);
  if (object->has_clip) IntersectRect(&clip, &clip, &object->clip);
  target.clip = clip;
  return target;
}

LOGFONT DefaultLogFont() {
  LOGFONT font{};
  font.lfHeight = -12;
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  // The structure starts zeroed and the copy stops one short of the array, so the name is always
  // terminated.
  std::strncpy(font.lfFaceName, "Arial", LF_FACESIZE - 1);
  return font;
}

// The context stores only the surface's address; the surface stays owned elsewhere and must
// outlive it, which EndWindowDc takes care of. A null paint_clip means no paint limit, otherwise
// the rectangle is copied.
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

// Removes a context without looking at its kind or its taken count; ReleaseWindowDc and
// EndWindowDc decide when that is due. An unknown handle does nothing.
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

// Counts one more holder, to be matched by a ReleaseWindowDc. Contexts of other kinds and dead
// handles are ignored.
void TakeWindowDc(HDC dc) {
  std::lock_guard lock(GdiTableMutex());
  DcObject* object = FindDc(dc);
  if (object != nullptr && object->kind == DcKind::kWindow) ++object->taken;
}

// Drops one holder. A context whose window still exists stays in the table at count zero; only one
// orphaned by EndWindowDc is destroyed by its last release.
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
    // Runs after the block above has released the table lock, because DestroyWindowDc takes the
    // same lock.
    DestroyWindowDc(dc);
    // Declared before the lock so that it is destroyed after it: the surface's memory is freed
    // once the table lock has been released.
    std::unique_ptr<Surface> gone;
    std::lock_guard lock(GdiTableMutex());
    auto found = KeptSurfaces().find(dc);
    if (found != KeptSurfaces().end()) {
      gone = std::move(found->second);
      KeptSurfaces().erase(found);
    }
  }
}

// Called with the window's surface when the window goes away. If nobody holds the context, it is
// destroyed first and the surface is freed on return, so no entry is left pointing at it.
// Otherwise the surface moves to KeptSurfaces until the last release.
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
      // Take the address before the move, which leaves `surface` empty.
      kept = surface.get();
      KeptSurfaces()[dc] = std::move(surface);
    }
  }
  if (kept != nullptr) {
    // Waits for a drawing call that holds the surface, then leaves it with no pixels.
    std::lock_guard surface_lock(kept->mutex);
    kept->Resize(0, 0);
    return;
  }
  DestroyWindowDc(dc);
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
  // Each side is at least 1: a request for 0 x 1080 is stored as 1 x 1080.
  g_screen_size = {std::clamp(width, 1, kMaxSurfaceSide), std::clamp(height, 1, kMaxSurfaceSide)};
}

SIZE ScreenSize() {
  std::lock_guard lock(g_screen_mutex);
  return g_screen_size;
}

// System colour brushes and the default bitmap carry the stock flag, so creating them on first use
// does not disturb a before-and-after comparison. Window contexts are left out too.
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

// A fixed palette that needs no lock, which lets GetSysColorBrush call it while holding the table
// lock. Unknown indices give black.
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

// Makes one brush per index on first use and returns the same handle afterwards. An unknown index
// gets a cached black brush, not a failure.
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
  // The reference is only checked: null is accepted, a dead handle fails, and nothing is copied
  // from a live one.
  if (reference != nullptr && FindDc(reference) == nullptr) return nullptr;
  return AddDc(std::make_unique<DcObject>());
}

BOOL DeleteDC(HDC dc) {
  {
    std::lock_guard lock(GdiTableMutex());
    Tables& tables = TheTables();
    auto found = tables.dcs.find(reinterpret_cast<uintptr_t>(dc));
    // Window contexts are refused here, since their lifetime follows the window and the taken
    // count.
    if (found == tables.dcs.end() || found->second->kind != DcKind::kMemory) return FALSE;
    ReleaseSelections(*found->second);
    tables.dcs.erase(found);
  }
  ForgetTemporaryDc(dc);
  return TRUE;
}

// The table lock covers only the handle check and is released before ScreenSize takes the screen
// lock, so the two are never held together. A null or dead handle gives 0 for every index.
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

HGDIOBJ GetStockObject(int which) {
  std::lock_guard lock(GdiTableMutex());
  return StockLocked(which);
}

// Swaps the handle in the matching slot and keeps the selection counts that DeleteObject relies
// on. Failures return before anything has changed.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard lock(GdiTableMutex());
  DcObject* state = FindDc(dc);
  GdiObject* found = FindObject(object);
  if (state == nullptr || found == nullptr) return nullptr;
  HGDIOBJ* slot = nullptr;
  switch (found->kind) {
    case ObjectKind::kBitmap:
      if (state->kind != DcKind::kMemory) return nullptr;
      // An ordinary bitmap can be in one context at a time, but selecting it again into the same
      // context is allowed. Stock bitmaps are exempt because they are shared.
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
  // Lower the old count before raising the new one. Selecting the object already in place goes
  // from 1 to 0 and back to 1, so repeated selection does not pile up counts. An uncounted default
  // stays at 0.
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
    // A selected object must first be replaced in its context or have that context deleted, which
    // brings its count back to 0. Icons are removed through DestroyIcon instead.
    if (gdi.stock || gdi.selected > 0 || gdi.kind == ObjectKind::kIcon) return FALSE;
    tables.objects.erase(found);
  }
  ForgetTemporaryObject(object);
  return TRUE;
}

// A buffer smaller than the structure gives 0 and is not written to; a larger one is filled only
// up to the structure's size. Brushes, pens and icons give 0.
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
    // Monochrome rows are reported padded to 16 bits: a width of 16 gives 2 bytes and 17 gives 4.
    // Colour rows take 4 bytes a pixel, so a width of 10 gives 40.
    bitmap.bmWidthBytes = surface.monochrome ? ((surface.width + 15) / 16) * 2 : surface.width * 4;
    // Pixels are exposed only for section bitmaps; for others the field is null.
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
  // Keeps the three colour bytes and clears the top one: 0x01FFFFFF becomes 0x00FFFFFF.
  brush->color = color & 0x00FFFFFF;
  std::lock_guard lock(GdiTableMutex());
  return reinterpret_cast<HBRUSH>(AddObject(std::move(brush)));
}

HPEN CreatePen(int style, int width, COLORREF color) {
  auto pen = std::make_unique<PenObject>();
  pen->style = style;
  // A width of 0 or less becomes 1, and 100 becomes 64. The style is stored as given.
  pen->width = std::clamp(width, 1, 64);
  pen->color = color & 0x00FFFFFF;
  std::lock_guard lock(GdiTableMutex());
  return reinterpret_cast<HPEN>(AddObject(std::move(pen)));
}

HFONT CreateFontIndirect(const LOGFONT* font) {
  if (font == nullptr) return nullptr;
  auto object = std::make_unique<FontObject>();
  object->logfont = *font;
  // The caller's name may fill all 32 bytes without a terminator; this cuts it to 31.
  object->logfont.lfFaceName[LF_FACESIZE - 1] = '\0';
  std::lock_guard lock(GdiTableMutex());
  return reinterpret_cast<HFONT>(AddObject(std::move(object)));
}

// Returns the handle without touching its selection count, so the object remains owned by whoever
// made it.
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

BOOL DestroyIcon(HICON icon) {
  std::lock_guard lock(GdiTableMutex());
  Tables& tables = TheTables();
  auto found = tables.objects.find(reinterpret_cast<uintptr_t>(icon));
  // Accepts icons only, so a handle of another kind is left alone. There is no selection count to
  // check because SelectObject refuses icons.
  if (found == tables.objects.end() || found->second->kind != ObjectKind::kIcon ||
      found->second->stock) {
    return FALSE;
  }
  tables.objects.erase(found);
  return TRUE;
}
