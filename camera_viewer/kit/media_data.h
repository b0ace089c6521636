#pragma once

#include <cstddef>
#include <cstdint>

#include "camera_viewer/kit/kit_types.h"

// A window of bytes in a caller's buffer that a decoder reads from. The buffer is borrowed,
// never owned or freed. The data are the `data size` bytes at the data pointer; the data
// pointer always stays inside the buffer.
class MediaData {
 public:
  MediaData() = default;

  // Borrows `buffer` of `size_bytes` bytes; the data pointer goes to its start and the data
  // size to 0. A null buffer gives an empty window.
  void SetBufferPointer(uint8_t* buffer, size_t size_bytes);

  // Sets how many bytes of data follow the data pointer. kInvalidParams, changing nothing,
  // when they would run past the end of the buffer.
  [[nodiscard]] KitStatus SetDataSize(size_t size_bytes);

  // Moves the data pointer by `bytes` (negative: back) and shrinks or grows the data size to
  // match. kInvalidParams, changing nothing, when the pointer would leave the buffer or the
  // data size would fall below 0.
  [[nodiscard]] KitStatus MoveDataPointer(ptrdiff_t bytes);

  // Puts the data pointer back at the buffer start with no data.
  void Reset();

  uint8_t* GetDataPointer() const { return buffer_ + offset_; }
  size_t GetDataSize() const { return data_size_; }
  uint8_t* GetBufferPointer() const { return buffer_; }
  size_t GetBufferSize() const { return buffer_size_; }

 private:
  uint8_t* buffer_ = nullptr;
  size_t buffer_size_ = 0;
  size_t offset_ = 0;
  size_t data_size_ = 0;
};
