// Reassembly of frames from stream packets into the ring, without a socket.

#include "stream_dvr_viewer/frame_assembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Drives the frame assembler with hand-made packets and checks the outcome of each packet as well
// as the frames that reach the ring. A Fragment holds the header fields of one packet, PacketOf
// builds the full packet from it, and Feed passes that to the assembler. A finished frame appears
// in the ring as a length, a ready flag of 1 and an advanced write_index. No decode thread runs
// here, so tests that need room in the ring clear the ready flags themselves. Tests that expect
// frames call Restart before the first packet.
struct Fragment {
  int32_t frame_id;
  int32_t total;
  uint16_t index;
  uint16_t payload;
  uint16_t resume = 0;
  uint8_t fill = 0;  // payload bytes; 0: the frame's own pattern
};

std::vector<uint8_t> PacketOf(const Fragment& f, const uint8_t* data = nullptr) {
  std::vector<uint8_t> packet(kStreamPacketBytes, 0);
  std::memcpy(packet.data(), "kwel2", 6);
  // Copies the value in the machine's own byte order, which matches the packet's little-endian
  // fields on a little-endian machine.
  auto put32 = [&](size_t at, int32_t value) { std::memcpy(&packet[at], &value, 4); };
  auto put16 = [&](size_t at, uint16_t value) { std::memcpy(&packet[at], &value, 2); };
  put32(6, f.frame_id);
  put32(10, f.total);
  put16(14, f.index);
  put16(16, f.payload);
  put16(26, f.resume);
  // The header keeps the claimed payload length, but only what fits is copied. A claim of 65535
  // can thus be tested without writing past the packet.
  const size_t copied = std::min<size_t>(f.payload, kMaxPayloadBytes);
  if (data != nullptr) {
    std::memcpy(&packet[28], data, copied);
  } else {
    // Fragment 0 is filled with 1, fragment 1 with 2 and so on, so the payload differs from the
    // zeros around it and from its neighbours.
    std::memset(&packet[28], f.fill == 0 ? f.index + 1 : f.fill, copied);
  }
  std::memcpy(&packet[1428], "dulp2", 6);
  return packet;
}

PacketOutcome Feed(FrameAssembler& assembler, const std::vector<uint8_t>& packet) {
  return assembler.Feed(std::span<const uint8_t, kStreamPacketBytes>(packet.data(), packet.size()));
}

using O = PacketOutcome;

TEST(FrameAssembler, CasesOfTheReceiverTakeCommitIgnoreAndDrop) {
  // Packets and outcomes correspond one to one, while committed lists only the frames that were
  // completed.
  struct AssemblyCase {
    const char* name;
    std::vector<Fragment> packets;
    std::vector<O> outcomes;
    std::vector<int32_t> committed;  // frame lengths in the ring, in order
  };
  // A frame is committed when its payloads add up to the total: 1400 + 1400 + 200 = 3000. With
  // fragment 3 arriving where 2 is due, it is ignored and the frame stays unfinished. For a total
  // of 2000, a second payload of 1400 would reach 2800, so the packet is dropped, and its frame
  // with it: the next fragment is merely ignored. A total of 320000 is still taken; one more is
  // dropped.
  const AssemblyCase kCases[] = {
      {"one packet", {{1, 1000, 0, 1000}}, {O::kCommitted}, {1000}},
      {"three packets",
       {{2, 3000, 0, 1400}, {2, 3000, 1, 1400}, {2, 3000, 2, 200}},
       {O::kTaken, O::kTaken, O::kCommitted},
       {3000}},
      {"a lost packet",
       {{3, 4000, 0, 1400}, {3, 4000, 1, 1400}, {3, 4000, 3, 1200}},
       {O::kTaken, O::kTaken, O::kIgnored},
       {}},
      {"a new frame abandons the old one",
       {{7, 4000, 0, 1400}, {7, 4000, 1, 1400}, {8, 1500, 0, 1400}, {8, 1500, 1, 100}},
       {O::kTaken, O::kTaken, O::kTaken, O::kCommitted},
       {1500}},
      {"drop mode until a resume point",
       {{1, 500, 0, 500, 5}, {2, 500, 0, 500, 5}, {3, 500, 0, 500, 0}},
       {O::kIgnored, O::kIgnored, O::kCommitted},
       {500}},
      {"total 0 is ignored", {{1, 0, 0, 10}, {2, 10, 0, 10}}, {O::kIgnored, O::kCommitted}, {10}},
      {"payload over 1400 drops the packet and its frame",
       {{4, 5000, 0, 1400}, {4, 5000, 1, 2000}, {4, 5000, 2, 1400}},
       {O::kTaken, O::kDropped, O::kIgnored},
       {}},
      {"payload 65535", {{1, 70000, 0, 65535}}, {O::kDropped}, {}},
      {"negative total", {{1, -5, 0, 10}}, {O::kDropped}, {}},
      {"total over a slot", {{1, 320001, 0, 1400}}, {O::kDropped}, {}},
      {"a slot's worth", {{1, 320000, 0, 1400}}, {O::kTaken}, {}},
      {"fragments past the total",
       {{5, 2000, 0, 1400}, {5, 2000, 1, 1400}, {5, 2000, 2, 600}},
       {O::kTaken, O::kDropped, O::kIgnored},
       {}},
      {"first payload over its total", {{6, 100, 0, 200}}, {O::kDropped}, {}},
      {"a stray fragment 1 of frame 0",
       {{0, 1000, 0, 1000}, {0, 2000, 1, 1000}, {9, 2000, 1, 1000}},
       {O::kCommitted, O::kIgnored, O::kIgnored},
       {1000}},
      {"a stale continuation after a commit",
       {{3, 2000, 0, 1400}, {3, 2000, 1, 600}, {3, 2000, 2, 600}},
       {O::kTaken, O::kCommitted, O::kIgnored},
       {2000}},
  };
  for (const AssemblyCase& c : kCases) {
    // A new ring for each case starts at slot 0, so write_index is also the number of frames
    // committed.
    FrameRing ring;
    FrameAssembler assembler(ring);
    assembler.Restart();
    std::vector<O> outcomes;
    for (const Fragment& f : c.packets) outcomes.push_back(Feed(assembler, PacketOf(f)));
    EXPECT_EQ(outcomes, c.outcomes) << c.name;
    std::vector<int32_t> committed;
    for (int slot = 0; slot < ring.write_index; ++slot) {
      // The flag is what hands a slot to the decode thread, so a committed frame must have it set.
      EXPECT_EQ(ring.ready[slot].load(), 1) << c.name;
      committed.push_back(ring.length[slot]);
    }
    EXPECT_EQ(committed, c.committed) << c.name;
  }
}

TEST(FrameAssembler, WrongMarkersAreReportedWithTheFormatTheyShow) {
  FrameRing ring;
  FrameAssembler assembler(ring);
  std::vector<uint8_t> packet = PacketOf({1, 10, 0, 10});
  // Turns the start marker into "kwels", the one the older format uses.
  packet[4] = 's';
  EXPECT_EQ(Feed(assembler, packet), O::kOlderFormat);
  // The text now reads "gwelg", which is neither the current marker nor the older one.
  packet[0] = 'g';
  packet[4] = 'g';
  EXPECT_EQ(Feed(assembler, packet), O::kBadMarkers);
  // Packets with wrong markers must not reach the ring.
  EXPECT_EQ(ring.write_index.load(), 0);
}

TEST(FrameAssembler, FullRingTurnsDropModeOnUntilAResumePoint) {
  FrameRing ring;
  FrameAssembler assembler(ring);
  assembler.Restart();
  int committed = 0;
  // Frames 1 to 28 fit and 29 to 40 find the ring full. All of them carry resume word 0, so it is
  // the lack of room that stops the later ones.
  for (int frame = 1; frame <= 40; ++frame) {
    const O outcome = Feed(assembler, PacketOf({frame, 100, 0, 100}));
    if (outcome == O::kCommitted) ++committed;
    if (frame > 28) {
      EXPECT_EQ(outcome, O::kRingFull) << frame;
    }
  }
  EXPECT_EQ(committed, 28);
  // The decode thread takes two frames; a first packet that is no resume point stays dropped.
  for (int slot : {0, 1}) ring.ready[slot] = 0;
  // Clearing the flags and moving read_index together is what taking frames 0 and 1 amounts to.
  ring.read_index = 2;
  // Room alone does not end drop mode: a resume word of 3 keeps it on, and the 0 of the next
  // packet ends it.
  EXPECT_EQ(Feed(assembler, PacketOf({50, 100, 0, 100, 3})), O::kIgnored);
  EXPECT_EQ(Feed(assembler, PacketOf({51, 100, 0, 100, 0})), O::kCommitted);
}

TEST(FrameAssembler, RandomFragmentationsGiveTheFrameBackWhole) {
  const uint32_t seed = std::random_device{}();
  // Printed with any failure, so that the same fragment sizes and data can be produced again.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  FrameRing ring;
  FrameAssembler assembler(ring);
  assembler.Restart();
  for (int frame = 1; frame <= 20; ++frame) {
    // Well below a slot's 320000 bytes. Even at one byte per packet, 40000 fragments fit the
    // 16-bit index.
    const int32_t total = std::uniform_int_distribution<int32_t>(1, 40000)(random);
    std::vector<uint8_t> data(static_cast<size_t>(total));
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
    int32_t sent = 0;
    uint16_t index = 0;
    O last = O::kIgnored;
    while (sent < total) {
      // Caps the payload at what is left, so the last packet lands exactly on the total. The lower
      // bound of 1 makes sure the loop advances.
      const int32_t most = std::min<int32_t>(1400, total - sent);
      const auto payload =
          static_cast<uint16_t>(std::uniform_int_distribution<int32_t>(1, most)(random));
      // The index goes up by one per packet, as the assembler takes fragments only in sequence.
      last = Feed(assembler, PacketOf({frame, total, index++, payload}, data.data() + sent));
      sent += payload;
    }
    ASSERT_EQ(last, O::kCommitted) << "frame " << frame;
    // The slot just before write_index holds the newest frame. Adding kRingSlots first keeps the
    // result in range when write_index has wrapped to 0, which then gives the last slot.
    const int32_t slot = (ring.write_index + kRingSlots - 1) % kRingSlots;
    ASSERT_EQ(ring.length[slot], total);
    // Random bytes make a misplaced or repeated fragment show up, which a constant fill could
    // hide.
    EXPECT_EQ(std::memcmp(ring.buffer[slot].get(), data.data(), data.size()), 0) << frame;
    ring.ready[slot] = 0;  // taken at once
  }
}

}  // namespace
