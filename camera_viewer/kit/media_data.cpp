/*
 * Moves a window over a borrowed buffer; each change keeps offset_ + data_size_ within
 * buffer_size_, so the subtraction in SetDataSize cannot wrap.
 */
#include "camera_viewer/kit/media_data.h"

void MediaData::SetBufferPointer(uint8_t* buffer, size_t size_bytes) {
  buffer_ = buffer;
  buffer_size_ = buffer == nullptr ? 0 : size_bytes;
  offset_ = 0;
  data_size_ = 0;
}

KitStatus MediaData::SetDataSize(size_t size_bytes) {
  if (size_bytes > buffer_size_ - offset_) return KitStatus::kInvalidParams;
  data_size_ = size_bytes;
  return KitStatus::kOk;
}

KitStatus MediaData::MoveDataPointer(ptrdiff_t bytes) {
  if (bytes >= 0) {
    const size_t forward = static_cast<size_t>(bytes);
    if (forward > data_size_) return KitStatus::kInvalidParams;
    offset_ += forward;
    data_size_ -= forward;
    return KitStatus::kOk;
  }
  // Adding 1 before negating avoids overflow for the lowest ptrdiff_t, which has no positive
  // counterpart; -5 becomes 4 + 1 = 5.
  const size_t back = static_cast<size_t>(-(bytes + 1)) + 1;
  if (back > offset_) return KitStatus::kInvalidParams;
  offset_ -= back;
  data_size_ += back;
  return KitStatus::kOk;
}

void MediaData::Reset() {
  offset_ = 0;
  data_size_ = 0;
}
