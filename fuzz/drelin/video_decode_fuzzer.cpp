// Video frames through the video window's decode step: the size probe of key frames, the
// decoder and picture made for the probed size, and the decode into the picture. The input is
// a control byte (bit 0: the picture is YUY2, else bottom-up BGR) and then frames, each a
// 2-byte little-endian length and that many bytes (the 32-byte header included; the last
// frame is cut off at the end). The library writes outside the sanitizers' sight, so after
// every frame the bytes past stride x height must still be as made: a picture of another size
// than the probed one shows there.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "stream_dvr_viewer/video_frame_decoder.h"
#include "stream_dvr_viewer/video_renderer.h"

namespace {

constexpr size_t kMaxFuzzInputBytes = 256 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxFuzzInputBytes) return 0;
  const PictureFormat format =
      (data[0] & 1) != 0 ? PictureFormat::kYuy2 : PictureFormat::kBgrFlipped;
  std::span<const uint8_t> left(data + 1, size - 1);
  VideoFrameDecoder decoder;
  while (left.size() >= 2) {
    const size_t length = std::min<size_t>(left[0] | (left[1] << 8), left.size() - 2);
    // An exact-size copy, so a read past the frame trips the address sanitizer.
    const std::vector<uint8_t> frame(left.begin() + 2, left.begin() + 2 + length);
    left = left.subspan(2 + length);
    if (!IsVideoFrame(frame)) continue;
    if (decoder.ProbeChangesSize(frame)) decoder.Resize(format);
    decoder.Decode(frame, format);
    if (decoder.picture() == nullptr) continue;
    const size_t stride =
        format == PictureFormat::kYuy2 ? Yuy2Stride(decoder.width()) : Bgr24Stride(decoder.width());
    const size_t used = stride * static_cast<size_t>(decoder.height());
    if (used > decoder.picture_bytes()) __builtin_trap();
    const uint8_t* picture = decoder.picture();
    if (!std::all_of(picture + used, picture + decoder.picture_bytes(),
                     [](uint8_t byte) { return byte == 0; })) {
      __builtin_trap();  // written past the picture
    }
  }
  return 0;
}
