// One DVR packet: the stream packet's marker test and fields over an exact-size copy of the
// first 1434 bytes, and the status reply test over the whole input.
#include <cstdint>
#include <vector>

#include "stream_dvr_viewer/dvr_packets.h"

namespace {
constexpr size_t kMaxFuzzInputBytes = 4096;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxFuzzInputBytes) return 0;
  const std::vector<uint8_t> exact(data, data + size);  // a read past the end trips ASan
  volatile bool accepted = IsStatusReplyAccepted(exact);
  (void)accepted;
  if (size < kStreamPacketBytes) return 0;
  const std::vector<uint8_t> packet(data, data + kStreamPacketBytes);
  const std::span<const uint8_t, kStreamPacketBytes> view(packet.data(), kStreamPacketBytes);
  volatile int markers = static_cast<int>(TestStreamMarkers(view));
  const StreamPacketFields fields = ParseStreamPacket(view);
  // Summed in 64 bits: two frame words near the 32-bit limits would overflow an int.
  volatile int64_t sum = int64_t{fields.frame_id} + fields.total_length + fields.fragment_index +
                         fields.payload_length + fields.resume_word + markers;
  (void)sum;
  return 0;
}
