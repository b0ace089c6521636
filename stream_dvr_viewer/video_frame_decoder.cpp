#include "stream_dvr_viewer/video_frame_decoder.h"

#include <xvid.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "stream_dvr_viewer/decoder/decoder_entry.h"
#include "stream_dvr_viewer/video_renderer.h"

namespace {

static_assert(kXvidVersion == XVID_MAKE_VERSION(1, 1, 3));
// Room past stride x height for writes a decoder makes beyond the last row's padding.
constexpr size_t kPictureSlack = 4096;

size_t Stride(PictureFormat format, int width) {
  return format == PictureFormat::kYuy2 ? Yuy2Stride(width) : Bgr24Stride(width);
}

}  // namespace

// Process-wide: the decoder library's global tables are written once per process.
void InitXvidOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    xvid_gbl_init_t init{};
    init.version = kXvidVersion;
    init.cpu_flags = 0;
    init.debug = 0;
    xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
  });
}

bool IsVideoFrame(std::span<const uint8_t> frame) {
  return frame.size() >= 4 && frame[0] == 0 && frame[1] == 0 && frame[2] == 1 &&
         (frame[3] & 0x10) == 0 && (frame[3] >> 4) != 0xC;
}

int GetFrameKind(std::span<const uint8_t> frame) {
  if (frame.size() < 28) return -1;
  if ((frame[3] >> 4) == 0xC) return 0;
  return frame[27] & 3;
}

VideoFrameDecoder::~VideoFrameDecoder() { Destroy(); }

void VideoFrameDecoder::ProbeVideoSize(std::span<const uint8_t> frame, int* width, int* height) {
  *width = 0;
  *height = 0;
  if (frame.size() < 9) return;
  const size_t start = 9 + static_cast<size_t>(frame[8]);
  if (start >= frame.size()) return;
  // The probe reads a fixed span: the headers are copied into a zero-padded buffer of that
  // size, so a frame cut short yields no size instead of a read past it.
  uint8_t headers[kProbeSpanBytes] = {};
  std::memcpy(headers, frame.data() + start,
              std::min(frame.size() - start, static_cast<size_t>(kProbeSpanBytes)));
  int32_t packed = 0;
  int32_t result = 0;
  {
    std::lock_guard lock(g_csHeaderProbe);
    result = DecoderEntry(1, kDecoderOptionProbe, headers, &packed);
  }
  if (result != kDecoderOk) return;
  const int probed_width = (packed >> 12) & 0xFFF;
  const int probed_height = packed & 0xFFF;
  if (probed_width == 0 || probed_height == 0) return;
  *width = probed_width;
  *height = probed_height;
}

bool VideoFrameDecoder::ProbeChangesSize(std::span<const uint8_t> frame) {
  if (GetFrameKind(frame) == 1) ProbeVideoSize(frame, &probed_width_, &probed_height_);
  return probed_width_ != 0 && (probed_width_ != width_ || probed_height_ != height_);
}

bool VideoFrameDecoder::Resize(PictureFormat format) {
  width_ = probed_width_;
  height_ = probed_height_;
  InitXvidOnce();
  Destroy();
  xvid_dec_create_t create{};
  create.version = kXvidVersion;
  create.width = width_;
  create.height = height_;
  if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) < 0 || create.handle == nullptr) {
    std::fprintf(stderr, "Drelin: the decoder cannot be made for %dx%d\n", width_, height_);
    return false;
  }
  decoder_ = create.handle;
  // NOTE: rows padded to the stride, plus slack: width x height x 3 would be overrun.
  picture_.assign(Stride(format, width_) * static_cast<size_t>(height_) + kPictureSlack, 0);
  return true;
}

void VideoFrameDecoder::Decode(std::span<const uint8_t> frame, PictureFormat format) {
  // NOTE: a frame shorter than its header is not decoded.
  if (width_ == 0 || frame.size() <= static_cast<size_t>(kVideoFrameHeaderBytes)) return;
  if (decoder_ == nullptr || picture_.empty()) return;
  xvid_dec_frame_t decode{};
  decode.version = kXvidVersion;
  decode.general = kXvidDecodeFlags;
  decode.bitstream = const_cast<uint8_t*>(frame.data() + kVideoFrameHeaderBytes);
  decode.length = static_cast<int>(frame.size() - kVideoFrameHeaderBytes);
  decode.output.plane[0] = picture_.data();
  decode.output.csp = format == PictureFormat::kYuy2 ? XVID_CSP_YUY2 : kXvidCspBgrFlipped;
  decode.output.stride[0] = static_cast<int>(Stride(format, width_));
  xvid_decore(decoder_, XVID_DEC_DECODE, &decode, nullptr);
}

void VideoFrameDecoder::Reset() {
  width_ = 0;
  height_ = 0;
  probed_width_ = 0;
  probed_height_ = 0;
  Destroy();
}

void VideoFrameDecoder::Destroy() {
  if (decoder_ != nullptr) xvid_decore(decoder_, XVID_DEC_DESTROY, nullptr, nullptr);
  decoder_ = nullptr;
  picture_.clear();
  picture_.shrink_to_fit();
}
