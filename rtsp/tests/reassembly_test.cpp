// The reordering buffer (order, waiting for a gap, loss reports, wrap, bounds) and the
// rebuild of JPEG headers from the RTP JPEG header.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "rtsp/jpeg_header.h"
#include "rtsp/rtp_source.h"

namespace {

constexpr unsigned kThreshold = 100000;  // microseconds

struct timeval At(int64_t microseconds) {
  struct timeval t;
  t.tv_sec = static_cast<time_t>(microseconds / 1000000);
  t.tv_usec = static_cast<suseconds_t>(microseconds % 1000000);
  return t;
}

// Stores packets by sequence number (payload = one byte of the number), all at time 0.
void Store(ReorderingPacketBuffer& buffer, std::vector<uint16_t> const& seqs, int64_t when = 0) {
  for (uint16_t seq : seqs) {
    uint8_t payload = static_cast<uint8_t>(seq);
    buffer.storePacket(std::span<const uint8_t>(&payload, 1), seq, 0, false, At(when));
  }
}

struct Taken {
  uint16_t seq;
  bool loss;
  bool operator==(Taken const&) const = default;
};

std::vector<Taken> Drain(ReorderingPacketBuffer& buffer, int64_t now) {
  std::vector<Taken> out;
  bool loss = false;
  while (BufferedPacket* packet = buffer.getNextCompletedPacket(loss, At(now))) {
    out.push_back({packet->rtpSeqNo(), loss});
    buffer.releaseUsedPacket(packet);
  }
  return out;
}

TEST(ReorderingBuffer, HandsOutInOrderAndCountsTheFirstPacketAsLoss) {
  ReorderingPacketBuffer buffer;
  buffer.setThresholdTime(kThreshold);
  Store(buffer, {10, 12, 11, 13});
  EXPECT_EQ(Drain(buffer, 0),
            (std::vector<Taken>{{10, true}, {11, false}, {12, false}, {13, false}}));
}

TEST(ReorderingBuffer, WaitsForAGapUntilTheThresholdThenReportsLoss) {
  ReorderingPacketBuffer buffer;
  buffer.setThresholdTime(kThreshold);
  Store(buffer, {1});
  EXPECT_EQ(Drain(buffer, 0), (std::vector<Taken>{{1, true}}));
  Store(buffer, {3, 4});
  EXPECT_TRUE(Drain(buffer, kThreshold - 1).empty());
  EXPECT_EQ(buffer.microsecondsUntilHeadExpires(At(kThreshold - 1)), 1);
  EXPECT_EQ(Drain(buffer, kThreshold), (std::vector<Taken>{{3, true}, {4, false}}));
  // The late packet is older than what was handed out: dropped.
  Store(buffer, {2});
  EXPECT_TRUE(buffer.empty());
}

TEST(ReorderingBuffer, DropsDuplicatesAndSurvivesTheWrap) {
  ReorderingPacketBuffer buffer;
  Store(buffer, {65534, 65535, 65535, 0, 1, 0});
  EXPECT_EQ(Drain(buffer, 0),
            (std::vector<Taken>{{65534, true}, {65535, false}, {0, false}, {1, false}}));
}

TEST(ReorderingBuffer, ABufferNobodyReadsStaysBounded) {
  ReorderingPacketBuffer buffer;
  std::vector<uint16_t> seqs;
  for (unsigned i = 0; i < ReorderingPacketBuffer::kMaxPackets + 10; ++i) {
    seqs.push_back(static_cast<uint16_t>(i));
  }
  Store(buffer, seqs);
  std::vector<Taken> taken = Drain(buffer, 0);
  ASSERT_EQ(taken.size(), ReorderingPacketBuffer::kMaxPackets);
  EXPECT_EQ(taken.front(), (Taken{10, true}));  // the oldest went, and that is reported
  EXPECT_FALSE(taken[1].loss);
}

TEST(ReorderingBuffer, AFullBufferStopsWaitingForAGap) {
  ReorderingPacketBuffer buffer;
  buffer.setThresholdTime(kThreshold);
  Store(buffer, {0});
  Drain(buffer, 0);
  std::vector<uint16_t> seqs;
  for (unsigned i = 0; i < ReorderingPacketBuffer::kMaxPackets; ++i) {
    seqs.push_back(static_cast<uint16_t>(i + 2));  // 1 is missing
  }
  Store(buffer, seqs);
  bool loss = false;
  BufferedPacket* head = buffer.getNextCompletedPacket(loss, At(0));  // no time has passed
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->rtpSeqNo(), 2);
  EXPECT_TRUE(loss);
}

TEST(ReorderingBuffer, AnAggregationPacketReportsLossOnlyOnce) {
  ReorderingPacketBuffer buffer;
  Store(buffer, {7});
  bool loss = false;
  BufferedPacket* first = buffer.getNextCompletedPacket(loss, At(0));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(loss);
  BufferedPacket* again = buffer.getNextCompletedPacket(loss, At(0));
  EXPECT_EQ(again, first);
  EXPECT_FALSE(loss);
}

// RFC 2435 main header (type 1, Q 255, 320x240) with two 8-bit tables.
std::vector<uint8_t> JpegFirstFragment() {
  // clang-format off
  std::vector<uint8_t> payload = {
      0x00, 0x00, 0x00, 0x00,  // type-specific | fragment offset 0
      0x01, 0xff, 40, 30,      // type 1 | Q 255 | width/8 | height/8
      0x00, 0x00, 0x00, 128,   // MBZ | precision 0 | length 128
  };
  // clang-format on
  for (int i = 0; i < 128; ++i) payload.push_back(static_cast<uint8_t>(i + 1));
  payload.insert(payload.end(), {0x12, 0x34});  // entropy-coded data
  return payload;
}

// Offset of the first marker `code` after SOI, or -1.
long FindMarker(std::vector<uint8_t> const& jpeg, uint8_t code) {
  for (size_t i = 2; i + 3 < jpeg.size();) {
    if (jpeg[i] != 0xff) return -1;
    if (jpeg[i + 1] == code) return static_cast<long>(i);
    i += 2 + (size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
  }
  return -1;
}

TEST(JpegHeader, RebuildsAWalkableJfifHeader) {
  std::vector<uint8_t> payload = JpegFirstFragment();
  rtsp::RtpJpegHeader header;
  ASSERT_TRUE(rtsp::ParseRtpJpegHeader(payload, header));
  EXPECT_EQ(header.width, 320u);
  EXPECT_EQ(header.height, 240u);
  EXPECT_EQ(header.headerSize, 12u + 128u);
  std::vector<uint8_t> jfif = rtsp::MakeJpegHeaders(header, header.width, header.height);
  ASSERT_GE(jfif.size(), 2u);
  EXPECT_EQ(jfif[0], 0xff);
  EXPECT_EQ(jfif[1], 0xd8);
  // Walk the segments: every length must lead to the next marker, SOS last.
  long sos = FindMarker(jfif, 0xda);
  ASSERT_GT(sos, 0);
  EXPECT_EQ(static_cast<size_t>(sos) + 14, jfif.size());
  long sof = FindMarker(jfif, 0xc0);
  ASSERT_GT(sof, 0);
  EXPECT_EQ(jfif[sof + 5] << 8 | jfif[sof + 6], 240);  // height
  EXPECT_EQ(jfif[sof + 7] << 8 | jfif[sof + 8], 320);  // width
  EXPECT_EQ(jfif[sof + 11], 0x22);                     // type 1: 4:2:0
  long dqt = FindMarker(jfif, 0xdb);
  ASSERT_GT(dqt, 0);
  EXPECT_EQ(jfif[dqt + 5], 1);  // the packet's first table, as sent
  EXPECT_LT(jfif.size(), BufferedPacket::kHeadroomBytes);
}

TEST(JpegHeader, RefusesCutAndUnsupportedHeaders) {
  std::vector<uint8_t> payload = JpegFirstFragment();
  rtsp::RtpJpegHeader header;
  for (size_t cut : {0, 7, 11, 100}) {
    EXPECT_FALSE(rtsp::ParseRtpJpegHeader(std::span<const uint8_t>(payload.data(), cut), header))
        << cut;
  }
  ASSERT_TRUE(rtsp::ParseRtpJpegHeader(payload, header));
  EXPECT_TRUE(rtsp::MakeJpegHeaders(header, 0, 240).empty());
  header.type = 5;
  EXPECT_TRUE(rtsp::MakeJpegHeaders(header, 320, 240).empty());
  // Q below 128: tables scaled from Q; Q 255 without tables cannot be built.
  header.type = 0;
  header.q = 50;
  EXPECT_FALSE(rtsp::MakeJpegHeaders(header, 320, 240).empty());
  header.q = 255;
  header.haveQuantTables = false;
  EXPECT_TRUE(rtsp::MakeJpegHeaders(header, 320, 240).empty());
}

}  // namespace

namespace {

TEST(ReceiveBuffer, ReportsWhatTheSystemGranted) {
  std::unique_ptr<BasicTaskScheduler> scheduler(BasicTaskScheduler::createNew());
  BasicUsageEnvironment* env = BasicUsageEnvironment::createNew(*scheduler);
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  for (unsigned requested : {1u, 500000u, 0x7fffffffu}) {
    unsigned granted = setReceiveBufferTo(*env, fd, requested);
    EXPECT_GT(granted, 0u);
    EXPECT_EQ(granted, getReceiveBufferSize(*env, fd)) << requested;
  }
  // The system has a floor: asking for one byte does not get one byte.
  EXPECT_GT(setReceiveBufferTo(*env, fd, 1), 1u);
  close(fd);
  EXPECT_EQ(getReceiveBufferSize(*env, fd), 0u);  // a closed socket reports nothing
  EXPECT_TRUE(env->reclaim());
}

}  // namespace
