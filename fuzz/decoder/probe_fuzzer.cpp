// The MPEG-4 header probe: the layer-header parse on the input in an exact-size buffer, and the
// entry's option 0x80000 on the input cut or zero-padded to the probe's span.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "stream_dvr_viewer/decoder/bit_reader.h"
#include "stream_dvr_viewer/decoder/decoder_entry.h"
#include "stream_dvr_viewer/decoder/vol_header.h"

namespace {
constexpr size_t kMaxFuzzInputBytes = 4096;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxFuzzInputBytes) return 0;
  std::vector<uint8_t> exact(data, data + size);  // a read past the end trips ASan
  drelin_decoder::BitReader reader(exact);
  int32_t width = -1;
  int32_t height = -1;
  int parsed = drelin_decoder::ParseVolHeader(reader, &width, &height);
  if (parsed == 1 && (width < 0 || width > 8191 || height < 0 || height > 8191)) __builtin_trap();
  if (parsed == 0 && (width != -1 || height != -1)) __builtin_trap();

  std::vector<uint8_t> slot(kProbeSpanBytes, 0);
  if (!exact.empty()) std::memcpy(slot.data(), exact.data(), std::min(exact.size(), slot.size()));
  int32_t packed = -1;
  int32_t result;
  {
    std::lock_guard<std::mutex> lock(g_csHeaderProbe);
    result = DecoderEntry(1, kDecoderOptionProbe, slot.data(), &packed);
  }
  if (result == kDecoderOk) {
    if (packed <= 0 || (packed >> 12) == 0 || (packed & 0xFFF) == 0 || packed > 0xFFFFFF) {
      __builtin_trap();
    }
  } else if (result != kDecoderNoResult || packed != -1) {
    __builtin_trap();
  }
  return 0;
}
