// Blits, stretches and device-independent uploads.

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/internal/gdi_access.h"
#include "platform/gdi/internal/pixel_rows.h"
#include "platform/gdi/journal.h"

using namespace platform::internal;

namespace {

constexpr uint32_t kWhite = 0x00FFFFFF;

// Combines a source pixel with the destination pixel as the raster operation says.
bool ApplyRop(DWORD rop, uint32_t source, uint32_t* destination) {
  switch (rop) {
    case SRCCOPY:
      *destination = source;
      return true;
    case SRCPAINT:
      *destination |= source;
      return true;
    case SRCAND:
      *destination &= source;
      return true;
    case SRCINVERT:
      *destination ^= source;
      return true;
    case NOTSRCCOPY:
      *destination = ~source & kWhite;
      return true;
    default:
      return false;
  }
}

bool SourceRop(DWORD rop) {
  return rop == SRCCOPY || rop == SRCPAINT || rop == SRCAND || rop == SRCINVERT ||
         rop == NOTSRCCOPY;
}

// Where a destination span [0, destination_size) takes its pixels in a source span of
// `source_size` pixels.
struct AxisMap {
  int destination_start = 0;  // device coordinate of the leftmost (topmost) pixel
  int destination_size = 0;   // always positive
  int source_start = 0;
  int source_size = 0;  // always positive
  bool mirror = false;

  AxisMap(int dest, int dest_size, int source, int source_span) {
    if (dest_size < 0) {
      dest += dest_size;
      dest_size = -dest_size;
      mirror = !mirror;
    }
    if (source_span < 0) {
      source += source_span;
      source_span = -source_span;
      mirror = !mirror;
    }
    destination_start = dest;
    destination_size = dest_size;
    source_start = source;
    source_size = source_span;
  }

  // COLORONCOLOR: each destination pixel takes the source pixel its left (top) edge falls
  // on, so shrinking drops the later pixels of each group.
  int SourceAt(int offset) const {
    int from = static_cast<int>(static_cast<int64_t>(offset) * source_size / destination_size);
    if (mirror) from = source_size - 1 - from;
    return source_start + from;
  }
};

// The generic copy: for every destination pixel inside `clip`, fetch the mapped source pixel
// (`fetch` returns false outside the source) and combine it.
// The destination pixels a stretch writes: its rectangle inside the surface and the clip.
RECT StretchArea(const Surface& destination, const RECT& clip, const AxisMap& across,
                 const AxisMap& down) {
  RECT area{across.destination_start, down.destination_start,
            across.destination_start + across.destination_size,
            down.destination_start + down.destination_size};
  const RECT bounds{0, 0, destination.width, destination.height};
  IntersectRect(&area, &area, &bounds);
  IntersectRect(&area, &area, &clip);
  return area;
}

// The source column of every destination column of `area`; the same on each row, so mapped once.
std::vector<int> SourceColumns(const RECT& area, const AxisMap& across) {
  std::vector<int> columns(static_cast<size_t>(std::max<LONG>(0, area.right - area.left)));
  for (int x = area.left; x < area.right; ++x) {
    columns[static_cast<size_t>(x - area.left)] = across.SourceAt(x - across.destination_start);
  }
  return columns;
}

template <typename Fetch>
void StretchCopy(Surface& destination, const RECT& clip, const AxisMap& across, const AxisMap& down,
                 DWORD rop, Fetch fetch) {
  const RECT area = StretchArea(destination, clip, across, down);
  if (area.left >= area.right) return;
  const std::vector<int> source_columns = SourceColumns(area, across);
  for (int y = area.top; y < area.bottom; ++y) {
    const int source_y = down.SourceAt(y - down.destination_start);
    uint32_t* row = destination.Row(y);
    for (int x = area.left; x < area.right; ++x) {
      uint32_t pixel = 0;
      if (!fetch(source_columns[static_cast<size_t>(x - area.left)], source_y, &pixel)) continue;
      if (destination.monochrome) pixel = pixel == kWhite ? kWhite : 0;
      ApplyRop(rop, pixel, &row[x]);
    }
  }
}

// The copy of a colour source that is read one row at a time: `read(row, first, count, out)`
// writes `count` pixels of top-down source row `row` from column `first` into `out`. Each source
// row is read once per destination row that shows it, and only its columns that are shown; a
// row that repeats the one before (an enlarged picture) is copied from it instead. Unscaled and
// unmirrored across, the source row is read straight into the destination row.
template <typename Read>
void DrawSourceRows(Surface& destination, const RECT& clip, const AxisMap& across,
                    const AxisMap& down, int source_width, int source_height, Read read) {
  const RECT area = StretchArea(destination, clip, across, down);
  if (area.left >= area.right) return;
  const std::vector<int> columns = SourceColumns(area, across);
  const size_t count = columns.size();
  // The shown columns that lie inside the source, and the span of source columns they need.
  int lowest = INT_MAX;
  int highest = INT_MIN;
  size_t inside = 0;
  for (const int column : columns) {
    if (column < 0 || column >= source_width) continue;
    lowest = std::min(lowest, column);
    highest = std::max(highest, column);
    ++inside;
  }
  if (inside == 0) return;
  const bool whole_rows = inside == count;
  const bool straight =
      whole_rows && !across.mirror && across.source_size == across.destination_size;
  std::vector<uint32_t> source_row;
  if (!straight) source_row.resize(static_cast<size_t>(highest - lowest + 1));
  int previous_sy = -1;
  const uint32_t* previous_line = nullptr;
  for (int y = area.top; y < area.bottom; ++y) {
    const int sy = down.SourceAt(y - down.destination_start);
    if (sy < 0 || sy >= source_height) continue;
    uint32_t* line = destination.Row(y) + area.left;
    if (whole_rows && sy == previous_sy && previous_line != nullptr) {
      std::memcpy(line, previous_line, count * sizeof(uint32_t));
    } else if (straight) {
      read(sy, lowest, static_cast<int>(count), line);
    } else {
      read(sy, lowest, highest - lowest + 1, source_row.data());
      for (size_t i = 0; i < count; ++i) {
        const int column = columns[i];
        if (column >= 0 && column < source_width) line[i] = source_row[column - lowest];
      }
    }
    previous_sy = sy;
    previous_line = line;
  }
}

// Every blit into a window counts as a picture given to it; the journal, when on, also keeps
// the blit's rectangles.
void RecordBlit(HDC dc, const DrawTarget& target, RECT source, RECT destination) {
  if (target.state.window != nullptr) {
    target.surface->pictures.fetch_add(1, std::memory_order_relaxed);
  }
  if (!platform::DrawingJournalEnabled()) return;
  platform::JournalEntry entry;
  entry.kind = platform::JournalKind::kBlit;
  entry.dc = dc;
  entry.window = target.state.window;
  entry.source = source;
  entry.destination = destination;
  platform::RecordDrawing(std::move(entry));
}

BOOL SurfaceStretch(HDC destination_dc, int x, int y, int width, int height, HDC source_dc,
                    int source_x, int source_y, int source_width, int source_height, DWORD rop) {
  auto destination = CaptureTarget(destination_dc);
  if (!destination) return FALSE;
  RecordBlit(destination_dc, *destination,
             {source_x, source_y, source_x + source_width, source_y + source_height},
             {x, y, x + width, y + height});
  if (rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY || rop == DSTINVERT) {
    Surface& surface = *destination->surface;
    std::lock_guard lock(surface.mutex);
    RECT area{x, y, x + width, y + height};
    if (area.right < area.left) std::swap(area.left, area.right);
    if (area.bottom < area.top) std::swap(area.top, area.bottom);
    OffsetRect(&area, destination->state.viewport.x, destination->state.viewport.y);
    if (rop == DSTINVERT) {
      const RECT bounds{0, 0, surface.width, surface.height};
      IntersectRect(&area, &area, &bounds);
      IntersectRect(&area, &area, &destination->clip);
      for (int row = area.top; row < area.bottom; ++row) {
        for (int column = area.left; column < area.right; ++column) {
          surface.Row(row)[column] ^= kWhite;
        }
      }
      return TRUE;
    }
    uint32_t pixel = rop == WHITENESS ? kWhite : 0;
    if (rop == PATCOPY) {
      if (!destination->has_brush || destination->brush.hollow) return TRUE;
      pixel = PixelFromColor(destination->brush.color);
    }
    FillDeviceRect(surface, destination->clip, area, pixel);
    return TRUE;
  }
  if (!SourceRop(rop) || width == 0 || height == 0 || source_width == 0 || source_height == 0) {
    return width == 0 || height == 0 ? TRUE : FALSE;
  }
  auto source = CaptureTarget(source_dc, TargetUse::kRead);
  if (!source) return FALSE;
  Surface& to = *destination->surface;
  Surface& from = *source->surface;
  const AxisMap across(x + destination->state.viewport.x, width,
                       source_x + source->state.viewport.x, source_width);
  const AxisMap down(y + destination->state.viewport.y, height, source_y + source->state.viewport.y,
                     source_height);
  const uint32_t text_pixel = PixelFromColor(destination->state.text_color);
  const uint32_t bk_pixel = PixelFromColor(destination->state.bk_color);
  const uint32_t source_bk = PixelFromColor(source->state.bk_color);
  auto copy = [&]() {
    const bool mono_to_color = from.monochrome && !to.monochrome;
    const bool color_to_mono = !from.monochrome && to.monochrome;
    // A copy within one surface reads from a snapshot so overlapping moves come out right.
    std::vector<uint32_t> snapshot;
    const uint32_t* top = from.top_row;
    ptrdiff_t stride = from.stride;
    if (&from == &to) {
      snapshot.resize(static_cast<size_t>(from.width) * from.height);
      for (int row = 0; row < from.height; ++row) {
        std::copy_n(from.Row(row), from.width,
                    snapshot.data() + static_cast<size_t>(row) * from.width);
      }
      top = snapshot.data();
      stride = from.width;
    }
    if (rop == SRCCOPY && !from.monochrome && !to.monochrome && !across.mirror && !down.mirror &&
        across.destination_size == across.source_size &&
        down.destination_size == down.source_size) {
      // An unscaled colour copy moves whole row spans: the same pixels the generic copy
      // fetches one by one.
      RECT area{across.destination_start, down.destination_start,
                across.destination_start + across.destination_size,
                down.destination_start + down.destination_size};
      const RECT bounds{0, 0, to.width, to.height};
      IntersectRect(&area, &area, &bounds);
      IntersectRect(&area, &area, &destination->clip);
      const int shift_x = across.source_start - across.destination_start;
      const int shift_y = down.source_start - down.destination_start;
      const int first = std::max<int>(area.left, -shift_x);
      const int end = std::min<int>(area.right, from.width - shift_x);
      if (first >= end) return;
      for (int y = area.top; y < area.bottom; ++y) {
        const int sy = y + shift_y;
        if (sy < 0 || sy >= from.height) continue;
        std::memmove(to.Row(y) + first, top + static_cast<ptrdiff_t>(sy) * stride + first + shift_x,
                     static_cast<size_t>(end - first) * sizeof(uint32_t));
      }
      return;
    }
    StretchCopy(to, destination->clip, across, down, rop, [&](int sx, int sy, uint32_t* pixel) {
      if (sx < 0 || sy < 0 || sx >= from.width || sy >= from.height) return false;
      const RECT& source_clip = source->clip;
      (void)source_clip;
      uint32_t value = top[static_cast<ptrdiff_t>(sy) * stride + sx];
      if (mono_to_color) value = value == kWhite ? bk_pixel : text_pixel;
      if (color_to_mono) value = value == source_bk ? kWhite : 0;
      *pixel = value;
      return true;
    });
  };
  if (&from == &to) {
    std::lock_guard lock(to.mutex);
    copy();
  } else {
    std::scoped_lock lock(to.mutex, from.mutex);
    copy();
  }
  return TRUE;
}

// A device-independent picture the caller holds in memory.
struct DibSource {
  const uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  bool bottom_up = false;
  int bytes_per_pixel = 0;
  size_t row_bytes = 0;

  // Reads the pixel at (x, top-down row y); the caller keeps both within the picture.
  uint32_t At(int x, int y) const {
    const int stored_row = bottom_up ? height - 1 - y : y;
    const uint8_t* p = bits + static_cast<size_t>(stored_row) * row_bytes +
                       static_cast<size_t>(x) * bytes_per_pixel;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16);
  }
};

bool ReadDibHeader(const void* bits, const BITMAPINFO* info, UINT usage, DibSource* dib) {
  if (bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS) return false;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 ||
      header.biCompression != BI_RGB || (header.biBitCount != 24 && header.biBitCount != 32)) {
    return false;
  }
  if (header.biWidth <= 0 || header.biWidth > kMaxSurfaceSide || header.biHeight == 0 ||
      header.biHeight == INT_MIN || std::abs(header.biHeight) > kMaxSurfaceSide) {
    return false;
  }
  dib->bits = static_cast<const uint8_t*>(bits);
  dib->width = header.biWidth;
  dib->height = std::abs(header.biHeight);
  dib->bottom_up = header.biHeight > 0;
  dib->bytes_per_pixel = header.biBitCount / 8;
  // Rows are padded to 4 bytes.
  dib->row_bytes = ((static_cast<size_t>(header.biWidth) * header.biBitCount + 31) / 32) * 4;
  return true;
}

}  // namespace

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int source_x,
            int source_y, DWORD rop) {
  return SurfaceStretch(destination, x, y, width, height, source, source_x, source_y, width, height,
                        rop);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  if (rop != PATCOPY && rop != BLACKNESS && rop != WHITENESS && rop != DSTINVERT) return FALSE;
  return SurfaceStretch(dc, x, y, width, height, nullptr, 0, 0, width, height, rop);
}

BOOL StretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int source_x,
                int source_y, int source_width, int source_height, DWORD rop) {
  return SurfaceStretch(destination, x, y, width, height, source, source_x, source_y, source_width,
                        source_height, rop);
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int source_x, int source_y,
                  int source_width, int source_height, const void* bits, const BITMAPINFO* info,
                  UINT usage, DWORD rop) {
  DibSource dib;
  if (!ReadDibHeader(bits, info, usage, &dib) || !SourceRop(rop)) return 0;
  auto target = CaptureTarget(dc);
  if (!target) return 0;
  RecordBlit(dc, *target, {source_x, source_y, source_x + source_width, source_y + source_height},
             {x, y, x + width, y + height});
  if (width == 0 || height == 0 || source_width == 0 || source_height == 0) return 0;
  // A bottom-up picture's source rectangle is measured from its bottom row: source_y names the
  // rectangle's lower edge. Turn it into top-down rows.
  int top = source_y;
  if (dib.bottom_up) {
    const int64_t lower = source_y;
    const int64_t span = source_height < 0 ? -static_cast<int64_t>(source_height) : source_height;
    top =
        static_cast<int>(std::clamp<int64_t>(dib.height - lower - span, INT_MIN / 4, INT_MAX / 4));
    if (source_height < 0) top += static_cast<int>(span);
  }
  const AxisMap across(x + target->state.viewport.x, width, source_x, source_width);
  const AxisMap down(y + target->state.viewport.y, height, top, source_height);
  Surface& surface = *target->surface;
  std::lock_guard lock(surface.mutex);
  if (rop == SRCCOPY && !surface.monochrome) {
    // Every video picture comes this way.
    const PixelRowKernels& kernels = ActivePixelRowKernels();
    const auto convert =
        dib.bytes_per_pixel == 3 ? kernels.bgr24_to_pixels : kernels.bgrx32_to_pixels;
    DrawSourceRows(surface, target->clip, across, down, dib.width, dib.height,
                   [&](int row, int first, int count, uint32_t* out) {
                     const int stored_row = dib.bottom_up ? dib.height - 1 - row : row;
                     convert(dib.bits + static_cast<size_t>(stored_row) * dib.row_bytes +
                                 static_cast<size_t>(first) * dib.bytes_per_pixel,
                             out, static_cast<size_t>(count));
                   });
    return std::abs(height);
  }
  StretchCopy(surface, target->clip, across, down, rop, [&](int sx, int sy, uint32_t* pixel) {
    if (sx < 0 || sy < 0 || sx >= dib.width || sy >= dib.height) return false;
    *pixel = dib.At(sx, sy);
    return true;
  });
  return std::abs(height);
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int source_x, int source_y,
                      UINT start_scan, UINT lines, const void* bits, const BITMAPINFO* info,
                      UINT usage) {
  DibSource dib;
  if (!ReadDibHeader(bits, info, usage, &dib)) return 0;
  if (width > static_cast<DWORD>(kMaxSurfaceSide) || height > static_cast<DWORD>(kMaxSurfaceSide) ||
      start_scan >= static_cast<UINT>(dib.height) || lines == 0) {
    return 0;
  }
  lines = std::min<UINT>(lines, static_cast<UINT>(dib.height) - start_scan);
  auto target = CaptureTarget(dc);
  if (!target) return 0;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  RecordBlit(dc, *target, {source_x, source_y, source_x + w, source_y + h}, {x, y, x + w, y + h});
  Surface& surface = *target->surface;
  std::lock_guard lock(surface.mutex);
  RECT clip{0, 0, surface.width, surface.height};
  IntersectRect(&clip, &clip, &target->clip);
  const int origin_x = x + target->state.viewport.x;
  const int origin_y = y + target->state.viewport.y;
  const PixelRowKernels& kernels = ActivePixelRowKernels();
  const auto convert =
      dib.bytes_per_pixel == 3 ? kernels.bgr24_to_pixels : kernels.bgrx32_to_pixels;
  int drawn = 0;
  // Scan lines held at `bits` are start_scan .. start_scan + lines - 1; scan line s lies in the
  // source rectangle when source_y <= s < source_y + height (bottom-up: counted from the bottom).
  for (UINT held = 0; held < lines; ++held) {
    const int64_t scan = static_cast<int64_t>(start_scan) + held;
    if (scan < source_y || scan >= static_cast<int64_t>(source_y) + h) continue;
    const int64_t offset = scan - source_y;  // rows from the rectangle's first scan line
    const int64_t device_y = dib.bottom_up ? origin_y + (h - 1 - offset) : origin_y + offset;
    if (device_y < clip.top || device_y >= clip.bottom) continue;
    const uint8_t* row = dib.bits + static_cast<size_t>(held) * dib.row_bytes;
    uint32_t* line = surface.Row(static_cast<int>(device_y));
    // The columns inside both the picture and the clip, found once per row.
    const int64_t first = std::max<int64_t>(
        {0, -static_cast<int64_t>(source_x), static_cast<int64_t>(clip.left) - origin_x});
    const int64_t end = std::min<int64_t>({w, static_cast<int64_t>(dib.width) - source_x,
                                           static_cast<int64_t>(clip.right) - origin_x});
    if (first < end) {
      convert(
          row + static_cast<size_t>(source_x + first) * static_cast<size_t>(dib.bytes_per_pixel),
          line + origin_x + first, static_cast<size_t>(end - first));
    }
    ++drawn;
  }
  return drawn;
}

namespace platform::internal {

BOOL StretchSourceRows(HDC dc, int x, int y, int width, int height, const SourceRows& source) {
  auto target = CaptureTarget(dc);
  if (!target || source.read == nullptr) return FALSE;
  RecordBlit(dc, *target, {0, 0, source.width, source.height}, {x, y, x + width, y + height});
  if (width == 0 || height == 0 || source.width <= 0 || source.height <= 0) return TRUE;
  const AxisMap across(x + target->state.viewport.x, width, 0, source.width);
  const AxisMap down(y + target->state.viewport.y, height, 0, source.height);
  Surface& surface = *target->surface;
  std::lock_guard lock(surface.mutex);
  if (surface.monochrome) return FALSE;
  DrawSourceRows(surface, target->clip, across, down, source.width, source.height,
                 [&](int row, int first, int count, uint32_t* out) {
                   source.read(source.context, row, first, count, out);
                 });
  return TRUE;
}

}  // namespace platform::internal
