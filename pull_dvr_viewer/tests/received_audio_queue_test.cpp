// The received sound's queue: bounded, oldest chunks dropped first and counted, and after any
// drop the next bytes taken start on a 65-byte block boundary of the stream (counted from the
// sound request), flagged so the decoder starts anew. Random pushes, takes and clears (the
// seed is printed).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "pull_dvr_viewer/sound/gsm_converter.h"
#include "pull_dvr_viewer/sound/received_audio_queue.h"

namespace {

using kavrin::kGsmBlockBytes;
using kavrin::ReceivedAudioQueue;
using Bytes = std::vector<uint8_t>;

// The stream's byte at `offset`: each block starts 0xAA and its 32-bit index, the rest
// counts up, so any block boundary tells where in the stream it stands.
uint8_t StreamByte(uint64_t offset) {
  const uint64_t block = offset / kGsmBlockBytes;
  const uint64_t at = offset % kGsmBlockBytes;
  if (at == 0) return 0xAA;
  if (at <= 4) return static_cast<uint8_t>(block >> (8 * (at - 1)));
  return static_cast<uint8_t>(at);
}

Bytes Stream(uint64_t offset, size_t length) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = StreamByte(offset + i);
  return bytes;
}

TEST(ReceivedAudioQueue, DropsOldestCountsItAndResumesOnABlockBoundary) {
  const unsigned seed = std::random_device{}();
  std::printf("seed %u\n", seed);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  for (int round = 0; round < 50; ++round) {
    ReceivedAudioQueue queue;
    queue.Start();
    uint64_t pushed = 0;
    uint64_t next = 0;  // the stream offset the consumer expects next
    size_t restarts = 0;
    bool dropped = false;     // the queue let bytes go: full, or cleared while holding some
    uint64_t overflowed = 0;  // bytes a push made room for by dropping
    // The producer outpaces the consumer in some rounds and not in others.
    const int take_percent = std::uniform_int_distribution<int>(20, 80)(random);
    auto take = [&](const ReceivedAudioQueue::Taken& taken) {
      ASSERT_FALSE(taken.bytes.empty());
      if (taken.restart) {
        ++restarts;
        EXPECT_EQ(taken.stream_offset % kGsmBlockBytes, 0u);
        EXPECT_GT(taken.stream_offset, next);
      } else {
        EXPECT_EQ(taken.stream_offset, next);
      }
      EXPECT_EQ(taken.bytes, Stream(taken.stream_offset, taken.bytes.size()));
      next = taken.stream_offset + taken.bytes.size();
    };
    for (int step = 0; step < 400; ++step) {
      const int what = std::uniform_int_distribution<int>(0, 99)(random);
      ReceivedAudioQueue::Taken taken;
      if (what < take_percent) {
        if (queue.Take(&taken)) take(taken);
      } else if (what < 98) {
        const size_t size = std::uniform_int_distribution<size_t>(1, 2048)(random);
        const size_t before = queue.queued_bytes();
        queue.Push(Stream(pushed, size));
        pushed += size;
        if (queue.queued_bytes() < before + size) dropped = true;
        overflowed += before + size - queue.queued_bytes();
        EXPECT_LE(queue.queued_bytes(), std::max(kavrin::kMaxQueuedAudioBytes, size));
      } else {
        if (!queue.empty()) dropped = true;
        queue.Clear();
        EXPECT_TRUE(queue.empty());
      }
    }
    ReceivedAudioQueue::Taken taken;
    while (queue.Take(&taken)) take(taken);
    // Only what a push dropped is counted: not what Clear let go, nor a chunk's head that
    // Take skipped to reach a block boundary.
    EXPECT_EQ(queue.dropped_bytes(), overflowed);
    // Nothing dropped: every byte came through in order, with no restart. (A drop shows as a
    // restart only when something is taken after it.)
    if (!dropped) {
      EXPECT_EQ(restarts, 0u);
      EXPECT_EQ(next, pushed);
    }
  }
}

TEST(ReceivedAudioQueue, ANewStreamCountsFromZero) {
  ReceivedAudioQueue queue(100);
  queue.Start();
  queue.Push(Stream(0, 70));
  queue.Push(Stream(70, 90));  // drops the first chunk: the next block starts at 130
  ReceivedAudioQueue::Taken taken;
  ASSERT_TRUE(queue.Take(&taken));
  EXPECT_TRUE(taken.restart);
  EXPECT_EQ(taken.stream_offset, 130u);
  EXPECT_EQ(taken.bytes, Stream(130, 30));
  // A chunk with no block start in it is skipped whole.
  queue.Push(Stream(160, 10));
  queue.Push(Stream(170, 95));  // drops 160..169
  queue.Push(Stream(265, 5));
  ASSERT_TRUE(queue.Take(&taken));
  EXPECT_TRUE(taken.restart);
  EXPECT_EQ(taken.bytes, Stream(195, 70));
  ASSERT_TRUE(queue.Take(&taken));
  EXPECT_FALSE(taken.restart);
  EXPECT_EQ(taken.bytes, Stream(265, 5));
  // After Start, offsets count from the new stream's first byte.
  queue.Start();
  queue.Push(Stream(0, 30));
  ASSERT_TRUE(queue.Take(&taken));
  EXPECT_FALSE(taken.restart);
  EXPECT_EQ(taken.bytes, Stream(0, 30));
}

}  // namespace
