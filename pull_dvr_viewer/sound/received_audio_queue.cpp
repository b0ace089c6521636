/*
 * Holds received sound as a queue of chunks, each stamped with its offset in the stream. Push adds
 * at the back and trims the front; Take removes from the front. A trim or a Clear sets dropped_,
 * which makes Take move on to a block start before it hands out bytes again.
 */
#include "pull_dvr_viewer/sound/received_audio_queue.h"

#include "pull_dvr_viewer/sound/gsm_converter.h"

namespace kavrin {

void ReceivedAudioQueue::Start() {
  chunks_.clear();
  queued_bytes_ = 0;
  stream_bytes_ = 0;
  dropped_ = false;
}

void ReceivedAudioQueue::DropOldest() {
  queued_bytes_ -= chunks_.front().bytes.size();
  chunks_.pop_front();
  dropped_ = true;
}

void ReceivedAudioQueue::Push(std::span<const uint8_t> chunk) {
  if (chunk.empty()) return;
  // Stamped before stream_bytes_ grows, so the offset is that of the chunk's first byte.
  chunks_.push_back({stream_bytes_, std::vector<uint8_t>(chunk.begin(), chunk.end())});
  stream_bytes_ += chunk.size();
  queued_bytes_ += chunk.size();
  // The newest chunk always stays.
  while (queued_bytes_ > max_bytes_ && chunks_.size() > 1) {
    dropped_bytes_ += chunks_.front().bytes.size();
    DropOldest();
  }
}

void ReceivedAudioQueue::Clear() {
  while (!chunks_.empty()) DropOldest();
}

bool ReceivedAudioQueue::Take(Taken* taken) {
  taken->bytes.clear();
  taken->restart = false;
  while (!chunks_.empty()) {
    Chunk chunk = std::move(chunks_.front());
    chunks_.pop_front();
    queued_bytes_ -= chunk.bytes.size();
    if (!dropped_) {
      taken->stream_offset = chunk.stream_offset;
      taken->bytes = std::move(chunk.bytes);
      return true;
    }
    // Resume at the first block that starts inside this chunk.
    const uint64_t into_block = chunk.stream_offset % kGsmBlockBytes;
    // An offset of 100 is 35 bytes into a block, so 30 are skipped and sound resumes at 130.
    const uint64_t skip = into_block == 0 ? 0 : kGsmBlockBytes - into_block;
    // No block starts in this chunk: it is discarded, and dropped_ stays set for the next one.
    if (skip >= chunk.bytes.size()) continue;
    taken->bytes.assign(chunk.bytes.begin() + static_cast<std::ptrdiff_t>(skip), chunk.bytes.end());
    taken->stream_offset = chunk.stream_offset + skip;
    taken->restart = true;
    dropped_ = false;
    return true;
  }
  return false;
}

}  // namespace kavrin
