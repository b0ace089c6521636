#include "stream_dvr_viewer/decoder/decoder_entry.h"

#include <span>

#include "stream_dvr_viewer/decoder/bit_reader.h"
#include "stream_dvr_viewer/decoder/vol_header.h"

std::mutex g_csHeaderProbe;

namespace drelin_decoder {
namespace {

int32_t ProbeHeader(const void* data, int32_t* packed_size) {
  if (data == nullptr || packed_size == nullptr) return kDecoderNoResult;
  BitReader reader(std::span<const uint8_t>(static_cast<const uint8_t*>(data), kProbeSpanBytes));
  int32_t width = 0;
  int32_t height = 0;
  if (ParseVolHeader(reader, &width, &height) == 0) return kDecoderNoResult;
  // NOTE: sizes that do not fit the 12-bit fields of the packed value are no size at all,
  // rather than a size with bits of the height ORed into the width.
  if (width <= 0 || height <= 0 || width > kProbeMaxDimension || height > kProbeMaxDimension) {
    return kDecoderNoResult;
  }
  *packed_size = width << 12 | height;
  return kDecoderOk;
}

}  // namespace
}  // namespace drelin_decoder

int32_t DecoderEntry(intptr_t handle, int32_t option, void* first, void* second) {
  if (handle == 0) return kDecoderBadParameter;
  switch (option) {
    case kDecoderOptionProbe:
      return drelin_decoder::ProbeHeader(first, static_cast<int32_t*>(second));
    default:
      return kDecoderNoResult;
  }
}
