#include "stream_dvr_viewer/decoder/internal/output.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace drelin_decoder {

bool IsOutputFormat(int32_t format) { return format >= kFormatYuy2 && format <= kFormatLast; }

int32_t FormatOrientation(int32_t format) {
  return format >= kFormatBgrx && format <= kFormatRgb565 ? -1 : 1;
}

namespace {

// ITU-R BT.601 studio range to RGB with 13-bit constants: each term / 8192 is an arithmetic
// shift of its own product. 9576 = 255/219 * 8192, 13123 = 1.402 * 255/224 * 8192,
// 3218 = 0.344 * 255/224 * 8192, 6686 = 0.714 * 255/224 * 8192, 16591 = 1.772 * 255/224 * 8192.
struct Rgb {
  int32_t r, g, b;
};

inline int32_t Clamp255(int32_t value) { return std::clamp(value, 0, 255); }

inline Rgb ToRgb(int32_t y, int32_t cb, int32_t cr) {
  const int32_t luma = (std::max(y - 16, 0) * 9576) >> 13;
  const int32_t u = cb - 128;
  const int32_t v = cr - 128;
  return {Clamp255(luma + ((13123 * v) >> 13)),
          Clamp255(luma - ((3218 * u) >> 13) - ((6686 * v) >> 13)),
          Clamp255(luma + ((16591 * u) >> 13))};
}

template <int32_t kBase>
void WriteRgbLine(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t width,
                  uint8_t* out) {
  for (int32_t x = 0; x < width; ++x) {
    const Rgb c = ToRgb(y[x], cb[x / 2], cr[x / 2]);
    if constexpr (kBase == kFormatBgrx) {
      out[4 * x] = static_cast<uint8_t>(c.b);
      out[4 * x + 1] = static_cast<uint8_t>(c.g);
      out[4 * x + 2] = static_cast<uint8_t>(c.r);
      out[4 * x + 3] = 0;
    } else if constexpr (kBase == kFormatBgr) {
      out[3 * x] = static_cast<uint8_t>(c.b);
      out[3 * x + 1] = static_cast<uint8_t>(c.g);
      out[3 * x + 2] = static_cast<uint8_t>(c.r);
    } else {
      uint16_t pixel;
      if constexpr (kBase == kFormatRgb555) {
        pixel = static_cast<uint16_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3);
      } else {
        pixel = static_cast<uint16_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3);
      }
      out[2 * x] = static_cast<uint8_t>(pixel & 0xFF);
      out[2 * x + 1] = static_cast<uint8_t>(pixel >> 8);
    }
  }
}

template <int32_t kBase>
void ConvertRgb(const Picture& p, int32_t width, int32_t height, int32_t orientation,
                uint8_t* destination) {
  constexpr int32_t kBytes = kBase == kFormatBgrx ? 4 : kBase == kFormatBgr ? 3 : 2;
  const size_t line = static_cast<size_t>(width) * kBytes;
  for (int32_t row = 0; row < height; ++row) {
    const int32_t out_row = orientation < 0 ? height - 1 - row : row;
    WriteRgbLine<kBase>(p.planes[0].origin + row * p.planes[0].pitch,
                        p.planes[1].origin + (row / 2) * p.planes[1].pitch,
                        p.planes[2].origin + (row / 2) * p.planes[2].pitch, width,
                        destination + line * static_cast<size_t>(out_row));
  }
}

template <bool kUyvy>
void ConvertPacked(const Picture& p, int32_t width, int32_t height, uint8_t* destination,
                   int32_t pitch) {
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* y = p.planes[0].origin + row * p.planes[0].pitch;
    const uint8_t* cb = p.planes[1].origin + (row / 2) * p.planes[1].pitch;
    const uint8_t* cr = p.planes[2].origin + (row / 2) * p.planes[2].pitch;
    uint8_t* out = destination + static_cast<size_t>(row) * pitch * 2;
    for (int32_t x = 0; x + 1 < width; x += 2) {
      uint8_t* o = out + 2 * x;
      if (kUyvy) {
        o[0] = cb[x / 2], o[1] = y[x], o[2] = cr[x / 2], o[3] = y[x + 1];
      } else {
        o[0] = y[x], o[1] = cb[x / 2], o[2] = y[x + 1], o[3] = cr[x / 2];
      }
    }
  }
}

void ConvertYv12(const Picture& p, int32_t width, int32_t height, uint8_t* destination,
                 int32_t pitch, int32_t chroma_pitch) {
  for (int32_t row = 0; row < height; ++row) {
    std::memcpy(destination + static_cast<size_t>(row) * pitch,
                p.planes[0].origin + row * p.planes[0].pitch, static_cast<size_t>(width));
  }
  uint8_t* cr = destination + static_cast<size_t>(pitch) * height;
  uint8_t* cb = cr + static_cast<size_t>(chroma_pitch) * (height / 2);
  for (int32_t row = 0; row < height / 2; ++row) {
    std::memcpy(cr + static_cast<size_t>(row) * chroma_pitch,
                p.planes[2].origin + row * p.planes[2].pitch, static_cast<size_t>(width / 2));
    std::memcpy(cb + static_cast<size_t>(row) * chroma_pitch,
                p.planes[1].origin + row * p.planes[1].pitch, static_cast<size_t>(width / 2));
  }
}

// `chroma_pitch` is the YV12 chroma planes' line pitch.
void Convert(const Picture& picture, int32_t width, int32_t height, int32_t format,
             int32_t orientation, uint8_t* destination, int32_t pitch, int32_t chroma_pitch) {
  if (destination == nullptr || !IsOutputFormat(format)) return;
  const int32_t base = format >= 8 ? format - 4 : format;
  if (base <= kFormatYv12 && pitch < width) return;
  switch (base) {
    case kFormatYuy2:
      ConvertPacked<false>(picture, width, height, destination, pitch);
      break;
    case kFormatUyvy:
      ConvertPacked<true>(picture, width, height, destination, pitch);
      break;
    case kFormatYv12:
      ConvertYv12(picture, width, height, destination, pitch, chroma_pitch);
      break;
    case kFormatBgrx:
      ConvertRgb<kFormatBgrx>(picture, width, height, orientation, destination);
      break;
    case kFormatBgr:
      ConvertRgb<kFormatBgr>(picture, width, height, orientation, destination);
      break;
    case kFormatRgb555:
      ConvertRgb<kFormatRgb555>(picture, width, height, orientation, destination);
      break;
    case kFormatRgb565:
      ConvertRgb<kFormatRgb565>(picture, width, height, orientation, destination);
      break;
    default:
      break;
  }
}

}  // namespace

void ConvertPicture(const Picture& picture, int32_t width, int32_t height, int32_t format,
                    int32_t orientation, uint8_t* destination, int32_t pitch) {
  Convert(picture, width, height, format, orientation, destination, pitch, pitch / 2);
}

Picture CopyPlanes(const Picture& picture, int32_t width, int32_t height, bool bottom_up,
                   uint8_t* display) {
  Picture copy;
  uint8_t* out = display;
  for (int p = 0; p < 3; ++p) {
    const int32_t w = p == 0 ? width : width / 2;
    const int32_t h = p == 0 ? height : height / 2;
    const Plane& source = picture.planes[p];
    for (int32_t y = 0; y < h; ++y) {
      const int32_t row = bottom_up ? h - 1 - y : y;
      std::memcpy(out + static_cast<size_t>(y) * w, source.origin + row * source.pitch,
                  static_cast<size_t>(w));
    }
    copy.planes[p] = {out, w};
    out += static_cast<size_t>(w) * h;
  }
  return copy;
}

void ConvertPictureRaw(const Picture& picture, int32_t width, int32_t height, int32_t format,
                       int32_t orientation, uint8_t* display, uint8_t* destination, int32_t pitch) {
  Picture doubled =
      CopyPlanes(picture, width, height, /*bottom_up=*/format != kFormatYuy2, display);
  for (Plane& plane : doubled.planes) plane.pitch *= 2;
  // NOTE: a pitch whose double does not fit puts nothing out.
  if (pitch > INT32_MAX / 2) return;
  // NOTE: the chroma planes' pitch is twice the plain conversion's (twice half the pitch, not
  // the doubled pitch halved): with an odd pitch the latter would run past what the plain
  // conversion writes.
  Convert(doubled, 2 * width, height / 2, format, orientation, destination, 2 * pitch,
          2 * (pitch / 2));
}

}  // namespace drelin_decoder
