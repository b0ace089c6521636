#include "pull_dvr_viewer/decoder/xvid_glue.h"

#include <xvid.h>

#include <cstdlib>
#include <new>
#include <span>

#include "platform/debug/diagnostic_limiter.h"

namespace kavrin {

struct XvidCodec {
  int cpu_flags = 0;
  void* decoder = nullptr;
  int encoder_quality = 0;
  int encoder_key_interval = 0;
  int width = 0;  // the stream's picture size from its last VOL; 0 before the first
  int height = 0;
  int library_decode_calls = 0;
  // A DVR can send a picture of a refused size in every reply.
  platform::DiagnosticLimiter diagnostics;
};

namespace {

int MapLibraryResult(int result) {
  switch (result) {
    case XVID_ERR_FAIL:
      return kXvidError;
    case XVID_ERR_MEMORY:
      return kXvidNoMemory;
    case XVID_ERR_FORMAT:
      return kXvidBadFormat;
    default:
      return result < 0 ? kXvidError : kXvidOk;
  }
}

// The library's colour space for one of ours; 0 for a refused one.
int LibraryColorspace(int colorspace) {
  switch (colorspace) {
    case kColorspaceRgb24:
      return XVID_CSP_BGR;
    case kColorspaceYv12:
      return XVID_CSP_YV12;
    case kColorspaceYuy2:
      return XVID_CSP_YUY2;
    case kColorspaceUyvy:
      return XVID_CSP_UYVY;
    case kColorspaceI420:
      return XVID_CSP_I420;
    case kColorspaceRgb555:
      return XVID_CSP_RGB555;
    case kColorspaceRgb32:
      return XVID_CSP_BGRA;
    case kColorspaceYvyu:
      return XVID_CSP_YVYU;
    default:
      return 0;
  }
}

int BytesPerPixel(int colorspace) {
  switch (colorspace) {
    case kColorspaceRgb24:
      return 3;
    case kColorspaceRgb32:
      return 4;
    case kColorspaceRgb555:
    case kColorspaceYuy2:
    case kColorspaceUyvy:
    case kColorspaceYvyu:
      return 2;
    default:
      return 1;  // planar 4:2:0: the luma plane's row
  }
}

// Whether a video object layer header (start codes 0x120 .. 0x12F, ISO/IEC 14496-2, 6.2.3)
// comes before the first picture (0x1B6) in `data`.
bool StartsWithStreamHeader(std::span<const uint8_t> data) {
  for (size_t i = 0; i + 3 < data.size(); ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const uint8_t code = data[i + 3];
    if (code >= 0x20 && code <= 0x2F) return true;
    if (code == 0xB6) return false;
  }
  return false;
}

int GlobalInit(int cpu_flags) {
  xvid_gbl_init_t init{};
  init.version = XVID_VERSION;
  init.cpu_flags = cpu_flags < 0 ? static_cast<unsigned>(cpu_flags) | XVID_CPU_FORCE : 0;
  return xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
}

}  // namespace

XvidCodec* XvidOpen(int encoder_quality, int encoder_key_interval) {
  auto* codec = new (std::nothrow) XvidCodec;
  if (codec == nullptr) return nullptr;
  codec->encoder_quality = encoder_quality;
  codec->encoder_key_interval = encoder_key_interval;
  GlobalInit(0);
  xvid_gbl_info_t info{};
  info.version = XVID_VERSION;
  if (xvid_global(nullptr, XVID_GBL_INFO, &info, nullptr) >= 0) codec->cpu_flags = info.cpu_flags;
  return codec;
}

int XvidDecompressBegin(XvidCodec* codec, const BITMAPINFOHEADER* input,
                        const BITMAPINFOHEADER* output) {
  if (codec == nullptr || input == nullptr || output == nullptr) return kXvidError;
  const int init = GlobalInit(codec->cpu_flags < 0 ? codec->cpu_flags : 0);
  if (init < 0) return MapLibraryResult(init);
  // NOTE: the decoder is made without a size. Given one, the library keeps it whatever the
  // stream's VOL says; without, every VOL reports its size, which is checked against the
  // caller's picture before anything is written.
  (void)input;
  xvid_dec_create_t create{};
  create.version = XVID_VERSION;
  const int result = xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr);
  if (result < 0) return MapLibraryResult(result);
  codec->decoder = create.handle;
  codec->width = 0;
  codec->height = 0;
  return kXvidOk;
}

int XvidDecompress(XvidCodec* codec, const DecodeRequest& request) {
  if (codec == nullptr || codec->decoder == nullptr) return kXvidError;
  if (request.input_header == nullptr || request.output_header == nullptr ||
      request.input == nullptr || request.output == nullptr) {
    return kXvidError;
  }
  const int colorspace = XvidGetColorspace(request.output_header);
  const int library_colorspace = LibraryColorspace(colorspace);
  if (library_colorspace == 0) return kXvidBadFormat;
  const uint32_t length = request.input_header->biSizeImage;
  if (length == 0 || length > kMaxInputBytes) return kXvidError;
  const int out_width = request.output_header->biWidth;
  const int out_height = request.output_header->biHeight;
  // NOTE: the library writes a picture of the stream's size; one that does not match the
  // output header would write past the caller's buffer, so it is refused.
  if ((codec->width != out_width || codec->height != out_height) &&
      !StartsWithStreamHeader(std::span<const uint8_t>(request.input, length))) {
    return kXvidBadFormat;
  }

  const uint8_t* data = request.input;
  int left = static_cast<int>(length);
  while (left > 0) {
    // Until a stream header has shown the stream's size to be the picture's, the library
    // writes nothing: it decodes a picture straight after a header of the size it already
    // knows without returning at the header, and that size may be one refused before.
    const bool size_known = codec->width == out_width && codec->height == out_height;
    xvid_dec_frame_t frame{};
    frame.version = XVID_VERSION;
    frame.bitstream = const_cast<uint8_t*>(data);
    frame.length = left;
    frame.output.csp = size_known ? library_colorspace : XVID_CSP_NULL;
    frame.output.plane[0] = request.output;
    frame.output.stride[0] = out_width * BytesPerPixel(colorspace);
    if (!size_known) {
      frame.output.plane[0] = nullptr;
      frame.output.stride[0] = 0;
    } else if (colorspace == kColorspaceYv12 || colorspace == kColorspaceI420) {
      // Planar 4:2:0: luma, then the two chroma planes of a quarter size each.
      const int64_t luma = int64_t{out_width} * out_height;
      uint8_t* u = request.output + luma;
      uint8_t* v = u + luma / 4;
      frame.output.plane[1] = colorspace == kColorspaceYv12 ? v : u;
      frame.output.plane[2] = colorspace == kColorspaceYv12 ? u : v;
      frame.output.stride[1] = frame.output.stride[2] = out_width / 2;
    }
    xvid_dec_stats_t stats{};
    stats.version = XVID_VERSION;
    // The library returns from a stream header (VOL) before any picture is written, so the
    // header's size is checked before the picture that follows it is decoded.
    ++codec->library_decode_calls;
    const int used = xvid_decore(codec->decoder, XVID_DEC_DECODE, &frame, &stats);
    if (used < 0) return MapLibraryResult(used);
    if (stats.type == XVID_TYPE_VOL) {
      codec->width = stats.data.vol.width;
      codec->height = stats.data.vol.height;
      if (codec->width != out_width || codec->height != out_height) {
        codec->diagnostics.Report("Kavrin pictures of a refused size",
                                  "Kavrin: a %dx%d stream is refused for a %dx%d picture",
                                  codec->width, codec->height, out_width, out_height);
        return kXvidBadFormat;
      }
    } else if (stats.type > 0) {
      return size_known ? kXvidOk : kXvidBadFormat;  // one picture written, or none
    }
    if (used <= 0 || used >= left) break;
    data += used;
    left -= used;
  }
  return kXvidOk;
}

int XvidDecompressEnd(XvidCodec* codec) {
  if (codec != nullptr && codec->decoder != nullptr) {
    xvid_decore(codec->decoder, XVID_DEC_DESTROY, nullptr, nullptr);
    codec->decoder = nullptr;
  }
  return kXvidOk;
}

void XvidClose(XvidCodec* codec) { delete codec; }

int XvidGetColorspace(const BITMAPINFOHEADER* header) {
  if (header == nullptr || header->biHeight < 0) return kColorspaceRefused;
  if (header->biCompression == BI_RGB) {
    switch (header->biBitCount) {
      case 16:
        return kColorspaceRgb555;
      case 24:
        return kColorspaceRgb24;
      case 32:
        return kColorspaceRgb32;
      default:
        return kColorspaceRefused;
    }
  }
  const DWORD code = header->biCompression;
  if (code == FourCc("YV12")) return kColorspaceYv12;
  if (code == FourCc("YUY2") || code == FourCc("V422")) return kColorspaceYuy2;
  if (code == FourCc("UYVY")) return kColorspaceUyvy;
  if (code == FourCc("YVYU")) return kColorspaceYvyu;
  if (code == FourCc("IYUV") || code == FourCc("I420")) return kColorspaceI420;
  return kColorspaceRefused;
}

int XvidLibraryDecodeCalls(const XvidCodec* codec) {
  return codec == nullptr ? 0 : codec->library_decode_calls;
}

}  // namespace kavrin
