// The DVR's packets byte by byte, the reply test and the marker test.

#include "stream_dvr_viewer/dvr_packets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Pins down the DVR's wire format by comparing built packets with byte lists written out by hand,
// and by parsing packets with known contents. Bytes turns a list of integers into such a packet
// start, and the zero padding and the end marker are then appended. For the receiving side,
// StreamPacket gives a well-formed packet of which each case changes its own copy. The expected
// bytes are spelled out here and do not come from the code under test, so a change of layout shows
// up as a failure.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  return std::vector<uint8_t>(values.begin(), values.end());
}

TEST(DvrPackets, CommandAndStatusRequestAreExactlyTheirDiagrams) {
  // clang-format off
  std::vector<uint8_t> command = Bytes({
      0x6B, 0x77, 0x65, 0x6C, 0x32, 0x00,  // "kwel2"
      0x01, 0x00,                          // type 1
      0x02, 0x00,                          // camera 2
      0x01, 0x01});                        // code 0x0101
  // The 12 bytes above and 38 zeros reach offset 50, where the 6-byte end marker follows: 56 bytes
  // in all.
  command.resize(50, 0);                   // 38 zero bytes
  for (int b : {0x64, 0x75, 0x6C, 0x70, 0x32, 0x00}) command.push_back(static_cast<uint8_t>(b));
  std::vector<uint8_t> request = Bytes({
      0x6B, 0x77, 0x65, 0x6C, 0x32, 0x00,  // "kwel2"
      0x30, 0x31, 0x31, 0x30});            // "0110"
  // 10 bytes and 20 zeros reach offset 30; with the end marker the request is 36 bytes long.
  request.resize(30, 0);                   // 20 zero bytes
  for (int b : {0x64, 0x75, 0x6C, 0x70, 0x32, 0x00}) request.push_back(static_cast<uint8_t>(b));
  // clang-format on
  const auto built_command = BuildCommandPacket(2, 0x0101);
  // Comparing whole vectors checks the length along with the contents.
  EXPECT_EQ(std::vector<uint8_t>(built_command.begin(), built_command.end()), command);
  const auto built_request = BuildStatusPollRequest();
  EXPECT_EQ(std::vector<uint8_t>(built_request.begin(), built_request.end()), request);
  // The camera number goes out as its low 16 bits.
  EXPECT_EQ(BuildCommandPacket(0x12345, 0x1001)[8], 0x45);
  // 0x12345 is cut to 0x2345 and sent low byte first: 0x45 at offset 8, 0x23 at offset 9.
  EXPECT_EQ(BuildCommandPacket(0x12345, 0x1001)[9], 0x23);
}

TEST(DvrPackets, StatusReplyIsJudgedOnItsCodeAlone) {
  struct ReplyCase {
    const char* code;
    size_t length;
    bool accepted;
  };
  // The code occupies bytes 10 to 13, so 14 bytes is the shortest reply that can be accepted and
  // 13 cuts off its last character. The remaining cases differ from "0701" in the first or last
  // character, so all of the code has to be compared.
  constexpr ReplyCase kCases[] = {
      {"0701", 36, true}, {"0702", 36, false}, {"070\0", 36, false},
      {"0701", 14, true}, {"0701", 13, false}, {"1701", 36, false},
  };
  for (const ReplyCase& c : kCases) {
    std::vector<uint8_t> reply(36, 0xAA);  // markers and the rest are not examined
    // Copies four bytes whatever they are, because one code contains a zero at which a string copy
    // would stop.
    std::memcpy(&reply[10], c.code, 4);
    reply.resize(c.length);
    EXPECT_EQ(IsStatusReplyAccepted(reply), c.accepted) << c.code << " " << c.length;
  }
}

// One whole frame in a single fragment: total and payload are both 100, and single bytes suffice
// because the fields are little-endian and the rest is zero.
std::vector<uint8_t> StreamPacket() {
  std::vector<uint8_t> packet(kStreamPacketBytes, 0);
  // Six bytes take in the terminating zero, which ends the first text that the marker test
  // searches.
  std::memcpy(packet.data(), "kwel2", 6);
  packet[10] = 100;  // total length
  packet[16] = 100;  // payload length
  std::memset(&packet[28], 0x55, 100);
  std::memcpy(&packet[1428], "dulp2", 6);
  return packet;
}

TEST(DvrPackets, MarkerTestFindsBothMarkersWithinThePacket) {
  struct MarkerCase {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*change)(std::vector<uint8_t>& packet);
    MarkerTest result;
  };
  const MarkerCase kCases[] = {
      {"as sent", [](std::vector<uint8_t>&) {}, MarkerTest::kValid},
      {"end marker at 1429",
       [](std::vector<uint8_t>& p) {
         // The marker now ends on the packet's last byte, so the search has to stop at the
         // packet's end and not at a zero.
         p[1428] = 'x';
         std::memcpy(&p[1429], "dulp2", 5);  // no zero inside the packet after it
       },
       MarkerTest::kValid},
      {"start marker later in the first text",
       [](std::vector<uint8_t>& p) {
         // Seven bytes fill offsets 0 to 6, so the text needs a new zero at 7.
         std::memcpy(p.data(), "xxkwel2", 7);
         p[7] = 0;
       },
       MarkerTest::kValid},
      {"first byte zero", [](std::vector<uint8_t>& p) { p[0] = 0; }, MarkerTest::kWrong},
      {"no end marker", [](std::vector<uint8_t>& p) { p[1430] = 'X'; }, MarkerTest::kWrong},
      {"end marker before 1428",
       [](std::vector<uint8_t>& p) {
         // The marker is whole but begins at 1420; the end marker counts only from offset 1428 on.
         std::memset(&p[1428], 0, 6);
         std::memcpy(&p[1420], "dulp2", 6);
       },
       MarkerTest::kWrong},
      {"older start marker", [](std::vector<uint8_t>& p) { p[4] = 's'; }, MarkerTest::kOlderFormat},
      {"older marker past a zero",
       [](std::vector<uint8_t>& p) {
         // The zero at offset 1 ends the first text, so the older marker behind it goes unseen and
         // the result is kWrong, not kOlderFormat.
         p[0] = 'x';
         p[1] = 0;
         std::memcpy(&p[2], "kwels", 5);
       },
       MarkerTest::kWrong},
      {"no zero anywhere", [](std::vector<uint8_t>& p) { std::memset(p.data(), 'k', p.size()); },
       MarkerTest::kWrong},
  };
  // Each case starts from a new packet, so changes do not add up.
  for (const MarkerCase& c : kCases) {
    std::vector<uint8_t> packet = StreamPacket();
    c.change(packet);
    EXPECT_EQ(TestStreamMarkers(
                  std::span<const uint8_t, kStreamPacketBytes>(packet.data(), kStreamPacketBytes)),
              c.result)
        << c.name;
  }
}

TEST(DvrPackets, StreamPacketFieldsAreLittleEndian) {
  std::vector<uint8_t> packet = StreamPacket();
  const uint8_t fields[] = {0x07, 0x00, 0x00, 0x80,  // frame id -2147483641
                            0x30, 0x75, 0x00, 0x00,  // total 30000
                            0x02, 0x01,              // fragment 258
                            0x78, 0x05};             // payload 1400
  // Twelve bytes fill offsets 6 to 17 without a gap. Read low byte first, 02 01 is 0x0102 = 258
  // and 78 05 is 0x0578 = 1400, while 07 00 00 80 has the top bit set and is a negative frame id.
  std::memcpy(&packet[6], fields, sizeof(fields));
  packet[26] = 5;
  const StreamPacketFields parsed =
      ParseStreamPacket(std::span<const uint8_t, kStreamPacketBytes>(packet.data(), packet.size()));
  EXPECT_EQ(parsed.frame_id, -2147483641);
  EXPECT_EQ(parsed.total_length, 30000);
  EXPECT_EQ(parsed.fragment_index, 258);
  EXPECT_EQ(parsed.payload_length, 1400);
  EXPECT_EQ(parsed.resume_word, 5);
}

}  // namespace
