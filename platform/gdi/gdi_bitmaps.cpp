// Bitmaps: compatible, monochrome and device-independent sections, and reading their rows.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/gdi/internal/gdi_access.h"

using namespace platform::internal;

namespace {
// Creates bitmap objects in the shared GDI handle table and copies their rows out to callers.
// Creation checks the size, builds the object and its pixel surface, then registers it under the
// table mutex; the returned handle is how later calls find it. Surfaces are addressed as top-down
// rows of 32-bit pixels, monochrome ones included, so differences in stored row order and packing
// are settled when pixels enter or leave. Reading rows holds the table mutex and then the
// surface's own mutex.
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
    // The lock covers only the DC check and ends with this block, because NewBitmap takes the same
    // mutex itself.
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
      // Blits detect white by comparing a whole pixel with 0x00FFFFFF, so a leftover high byte
      // would make white fail to match.
      for (int x = 0; x < width; ++x) row[x] &= 0x00FFFFFF;
    } else {
      // One-bit source rows are padded to 16 bits: a width of 17 gives 32 / 16 * 2 = 4 bytes.
      const size_t row_bytes = ((static_cast<size_t>(width) + 15) / 16) * 2;
      const uint8_t* source = bytes + y * row_bytes;
      for (int x = 0; x < width; ++x) {
        // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 with mask 0x20.
        row[x] = (source[x >> 3] & (0x80 >> (x & 7))) != 0 ? 0x00FFFFFF : 0;
      }
    }
  }
  return handle;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset) {
  // Cleared before any check, so a failed call leaves the caller with null.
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
  // The absolute value of INT_MIN does not fit in an int, so that height becomes 0 before the size
  // check.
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
    // Bottom-up memory starts with the lowest row, so row 0 is the last one stored and the stride
    // is negative. With width 4 and height 3, row 0 starts at pixel 8 and row 2 at pixel 0.
    surface.top_row = memory + static_cast<ptrdiff_t>(height - 1) * width;
    surface.stride = -static_cast<ptrdiff_t>(width);
  }
  // The caller draws straight into memory the bitmap owns, and gets its lowest address whichever
  // way the rows run.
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
  // Without a buffer this is a query: it fills in the header and copies no pixels.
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
  // Rows are padded to 4 bytes: 5 pixels at 24 bits need 15 bytes and take 16.
  const size_t row_bytes = ((static_cast<size_t>(surface.width) * header.biBitCount + 31) / 32) * 4;
  auto* out = static_cast<uint8_t*>(bits);
  int copied = 0;
  for (UINT line = 0; line < lines; ++line) {
    // Widened to 64 bits so that a large start plus line cannot wrap round to a valid row.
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
