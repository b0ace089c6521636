#pragma once
// CImage: a device-independent picture in memory that can be saved as a JPEG file.
//
// Threads: an image is used by one thread at a time.

#include <cstdint>
#include <memory>

#include "platform/base_types.h"

#pragma GCC visibility push(default)

class CImage {
 public:
  CImage() = default;
  ~CImage() = default;
  CImage(const CImage&) = delete;
  CImage& operator=(const CImage&) = delete;

  // Makes a picture of `width` x |height| pixels of `bpp` bits (24 only: blue, green, red),
  // rows padded to 4 bytes, zero-filled. A positive height stores the rows bottom-up, a
  // negative one top-down. FALSE for another depth, a side below 1 or above 32768, or when
  // memory is short; the image is then empty.
  BOOL Create(int width, int height, int bpp);
  void Destroy();
  bool IsNull() const { return bits_ == nullptr; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetBPP() const { return IsNull() ? 0 : 24; }
  // The top row's first byte; for a bottom-up picture that is the last row in memory.
  void* GetBits();
  // Bytes from one row to the row below it: negative for a bottom-up picture.
  int GetPitch() const;

  // Saves the picture in the format of the file name's extension: ".jpg" or ".jpeg" (any
  // case) give a baseline JPEG of quality 75 with 4:2:0 chroma. The bytes go to a temporary
  // file in the same folder, which is renamed to `path` once complete (replacing a file
  // there); on a failure no file is made and a file at `path` stays as it was.
  // S_OK; E_POINTER for an empty image or no path, E_INVALIDARG for another extension,
  // E_FAIL when the encoder fails, E_ACCESSDENIED when the file cannot be written.
  HRESULT Save(LPCSTR path) const;

 private:
  std::unique_ptr<uint8_t[]> bits_;
  int width_ = 0;
  int height_ = 0;  // always positive
  bool bottomUp_ = true;
  size_t stride_ = 0;
};

#pragma GCC visibility pop
