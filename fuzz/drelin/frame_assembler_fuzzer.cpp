// A run of stream packets through the frame reassembly. The input is a series of records: a
// control byte (bit 0: the decode side takes the oldest ready frame first; bit 1: break the
// markers), frame id, total length (3 bytes, signed), fragment index, payload length (2 bytes),
// resume word, then up to 1400 payload bytes taken from what follows. Every committed frame is
// read whole, and the ring's indices and lengths must stay in bounds.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "stream_dvr_viewer/frame_assembler.h"

namespace {

constexpr size_t kMaxFuzzInputBytes = 256 * 1024;

struct Input {
  const uint8_t* data;
  size_t left;
  uint8_t Byte() {
    if (left == 0) return 0;
    --left;
    return *data++;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxFuzzInputBytes) return 0;
  const std::vector<uint8_t> exact(data, data + size);
  static FrameRing* ring = new FrameRing();
  ring->Reset();
  FrameAssembler assembler(*ring);
  assembler.Restart();
  Input input{exact.data(), exact.size()};
  std::vector<uint8_t> packet(kStreamPacketBytes);
  uint32_t checksum = 0;
  while (input.left > 0) {
    const uint8_t control = input.Byte();
    if ((control & 1) != 0) {
      const int32_t read = ring->read_index;
      if (ring->ready[read] != 0) {
        ring->ready[read] = 0;
        ring->read_index = (read + 1) % kRingSlots;
      }
    }
    std::memset(packet.data(), 0, packet.size());
    std::memcpy(packet.data(), (control & 2) != 0 ? "kwels" : "kwel2", 6);
    const int32_t frame_id = static_cast<int8_t>(input.Byte());
    int32_t total = input.Byte() | (input.Byte() << 8) | (static_cast<int8_t>(input.Byte()) << 16);
    const uint16_t fragment = input.Byte();
    const uint16_t payload = static_cast<uint16_t>(input.Byte() | (input.Byte() << 8));
    const uint16_t resume = input.Byte() & 1;
    std::memcpy(&packet[6], &frame_id, 4);
    std::memcpy(&packet[10], &total, 4);
    std::memcpy(&packet[14], &fragment, 2);
    std::memcpy(&packet[16], &payload, 2);
    std::memcpy(&packet[26], &resume, 2);
    for (size_t i = 0; i < kMaxPayloadBytes && i < payload && input.left > 0; ++i) {
      packet[28 + i] = input.Byte();
    }
    std::memcpy(&packet[1428], "dulp2", 6);
    const int32_t before = ring->write_index;
    const PacketOutcome outcome =
        assembler.Feed(std::span<const uint8_t, kStreamPacketBytes>(packet.data(), packet.size()));
    if (ring->write_index < 0 || ring->write_index >= kRingSlots) __builtin_trap();
    if (outcome == PacketOutcome::kCommitted) {
      const int32_t length = ring->length[before];
      if (length <= 0 || length > kMaxFrameBytes) __builtin_trap();
      for (int32_t i = 0; i < length; ++i) checksum += ring->buffer[before][i];
    }
  }
  volatile uint32_t sink = checksum;
  (void)sink;
  return 0;
}
