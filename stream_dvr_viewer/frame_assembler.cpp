/*
 * Turns stream packets into complete frames in the ring. Feed tests markers, lengths, free space
 * and drop mode in that order, then copies the payload straight into the slot at the write index.
 * The slot stays invisible to the decode thread until Commit publishes it, so an unfinished frame
 * is given up just by resetting the counters.
 */
#include "stream_dvr_viewer/frame_assembler.h"

#include <cstring>

void FrameAssembler::Restart() {
  drop_mode_ = true;
  Abandon();
}

void FrameAssembler::Abandon() {
  assembling_ = false;
  collected_ = 0;
  current_frame_id_ = 0;
  last_fragment_index_ = 0;
}

// The length must be stored before the ready flag, whose release store makes it and the frame
// bytes visible to the decode thread. After slot 29 the index returns to 0.
void FrameAssembler::Commit(int32_t total_length) {
  const int32_t write = ring_.write_index.load(std::memory_order_relaxed);
  ring_.length[write] = total_length;
  ring_.ready[write].store(1, std::memory_order_release);
  ring_.write_index.store((write + 1) % kRingSlots, std::memory_order_release);
  ring_.WakeDecoder();
  Abandon();
}

PacketOutcome FrameAssembler::Feed(std::span<const uint8_t, kStreamPacketBytes> packet) {
  switch (TestStreamMarkers(packet)) {
    case MarkerTest::kValid:
      break;
    case MarkerTest::kOlderFormat:
      return PacketOutcome::kOlderFormat;
    case MarkerTest::kWrong:
      return PacketOutcome::kBadMarkers;
  }
  const StreamPacketFields fields = ParseStreamPacket(packet);
  if (fields.total_length == 0) return PacketOutcome::kIgnored;
  // NOTE: checked before anything is copied, because the DVR controls these lengths: the
  // payload stays inside the packet and the frame inside its slot.
  if (fields.payload_length > kMaxPayloadBytes || fields.total_length < 0 ||
      fields.total_length > kMaxFrameBytes) {
    Abandon();
    return PacketOutcome::kDropped;
  }
  const int32_t write = ring_.write_index.load(std::memory_order_relaxed);
  // Looks two slots ahead, so the ring counts as full before the writer reaches an unread slot:
  // with write index 28, a ready slot 0 stops it. A half-built frame can stay as it is, because
  // drop mode ends only at a fragment 0, which replaces or clears that state.
  if (ring_.ready[(write + 2) % kRingSlots].load(std::memory_order_acquire) != 0) {
    drop_mode_ = true;
    return PacketOutcome::kRingFull;
  }
  if (drop_mode_) {
    if (fields.fragment_index != 0 || fields.resume_word != 0) return PacketOutcome::kIgnored;
    drop_mode_ = false;
  }
  const uint8_t* payload = packet.data() + kStreamPayloadOffset;
  uint8_t* slot = ring_.buffer[write].get();
  if (fields.fragment_index == 0) {
    if (fields.payload_length > fields.total_length) {
      Abandon();
      return PacketOutcome::kDropped;
    }
    std::memcpy(slot, payload, fields.payload_length);
    if (fields.payload_length == fields.total_length) {
      Commit(fields.total_length);
      return PacketOutcome::kCommitted;
    }
    assembling_ = true;
    collected_ = fields.payload_length;
    current_frame_id_ = fields.frame_id;
    last_fragment_index_ = 0;
    return PacketOutcome::kTaken;
  }
  // A repeated fragment is skipped and the frame goes on; after a lost one, the rest of the frame
  // is ignored.
  if (!assembling_ || fields.frame_id != current_frame_id_ ||
      fields.fragment_index != last_fragment_index_ + 1) {
    return PacketOutcome::kIgnored;
  }
  // The total comes from the current packet, so it is checked again each time. With a total of
  // 3000, payloads of 1400, 1400 and 200 commit at fragment 2.
  if (static_cast<int64_t>(collected_) + fields.payload_length > fields.total_length) {
    Abandon();
    return PacketOutcome::kDropped;
  }
  std::memcpy(slot + collected_, payload, fields.payload_length);
  collected_ += fields.payload_length;
  last_fragment_index_ = fields.fragment_index;
  if (collected_ == fields.total_length) {
    Commit(fields.total_length);
    return PacketOutcome::kCommitted;
  }
  return PacketOutcome::kTaken;
}
