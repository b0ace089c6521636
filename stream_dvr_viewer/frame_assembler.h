#pragma once
// FrameAssembler: the stream receiver's work on one 1434-byte packet, without the socket: the
// marker test, drop mode while the ring is full or the stream has not reached a resume point,
// and the reassembly of fragmented frames into the ring's slot at its write index.
//
// Threads: the receiver thread only; it shares the ring with the decode thread as FrameRing
// describes.

#include <cstdint>
#include <span>

#include "stream_dvr_viewer/dvr_packets.h"
#include "stream_dvr_viewer/frame_ring.h"

enum class PacketOutcome {
  kCommitted,    // a frame was completed and its slot marked ready
  kTaken,        // a fragment was stored; its frame is not complete yet
  kIgnored,      // total length 0, drop mode, or a fragment of no frame being assembled
  kDropped,      // a bad length: the packet and its frame are dropped
  kRingFull,     // no slot free: drop mode is on, the caller waits a little
  kBadMarkers,   // the marker test failed: the caller ends the connection
  kOlderFormat,  // likewise, and the packet carries the older start marker
};

class FrameAssembler {
 public:
  explicit FrameAssembler(FrameRing& ring) : ring_(ring) {}

  // Back to the state of a new connection: nothing assembled, drop mode on.
  void Restart();
  PacketOutcome Feed(std::span<const uint8_t, kStreamPacketBytes> packet);

  bool assembling() const { return assembling_; }
  bool drop_mode() const { return drop_mode_; }

 private:
  void Commit(int32_t total_length);
  void Abandon();

  FrameRing& ring_;
  bool drop_mode_ = true;
  // NOTE: explicit, so that a stray fragment 1 of frame id 0 is not taken for a continuation.
  bool assembling_ = false;
  int32_t collected_ = 0;
  int32_t current_frame_id_ = 0;
  uint32_t last_fragment_index_ = 0;
};
