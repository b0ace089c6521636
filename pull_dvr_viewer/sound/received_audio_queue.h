#pragma once
// The DVR's sound as received, waiting for playback: chunks in order, at most a few
// seconds of them. When chunks are dropped (the queue full, or cleared) the stream's
// bytes are still counted from the sound request, so what is taken next starts on a
// 65-byte block boundary of the stream and the consumer knows to start its decoder anew.
//
// Not locked: the owner guards it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace kavrin {

// 3 s of GSM 06.10 at 1625 bytes per second.
inline constexpr size_t kMaxQueuedAudioBytes = 3 * 1625;

class ReceivedAudioQueue {
 public:
  explicit ReceivedAudioQueue(size_t max_bytes = kMaxQueuedAudioBytes) : max_bytes_(max_bytes) {}

  // A new sound stream (after the sound request): nothing queued, nothing counted.
  void Start();
  // Appends a copy of `chunk`, dropping the oldest chunks beyond the bound.
  void Push(std::span<const uint8_t> chunk);
  // Drops every queued chunk; the stream goes on counting.
  void Clear();

  struct Taken {
    std::vector<uint8_t> bytes;
    bool restart = false;        // bytes were dropped before these: start the decoder anew
    uint64_t stream_offset = 0;  // of bytes[0], counted from the sound request
  };
  // The oldest chunk (trimmed to the next block boundary after a drop); false when empty.
  bool Take(Taken* taken);

  bool empty() const { return chunks_.empty(); }
  // Bytes of the oldest chunk as queued (Take may trim it); 0 when empty.
  size_t front_bytes() const { return chunks_.empty() ? 0 : chunks_.front().bytes.size(); }
  size_t queued_bytes() const { return queued_bytes_; }
  // Bytes that did not fit, dropped by Push since the queue was made (Start and Clear
  // leave the count).
  uint64_t dropped_bytes() const { return dropped_bytes_; }

 private:
  struct Chunk {
    uint64_t stream_offset;
    std::vector<uint8_t> bytes;
  };

  void DropOldest();

  const size_t max_bytes_;
  std::deque<Chunk> chunks_;
  size_t queued_bytes_ = 0;
  uint64_t stream_bytes_ = 0;  // received since the sound request
  bool dropped_ = false;       // bytes were dropped since the last Take
  uint64_t dropped_bytes_ = 0;
};

}  // namespace kavrin
