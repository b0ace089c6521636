/*
 * Create allocates one zero-filled block of padded rows, and bottomUp_ records which end of it is
 * the top row. GetBits and GetPitch turn that into a start and a signed step, while Save gives the
 * encoder the block as it lies in memory plus a flag for the row order.
 */
#include "platform/image/image.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/com/hresult.h"

namespace {

constexpr int kMaxSide = 32768;
constexpr int kJpegQuality = 75;

bool HasJpegExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a folder, as in "a.jpg/picture", so the
  // file has no extension.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  const std::string extension = path.substr(dot);
  return strcasecmp(extension.c_str(), ".jpg") == 0 || strcasecmp(extension.c_str(), ".jpeg") == 0;
}

bool WriteWhole(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

BOOL CImage::Create(int width, int height, int bpp) {
  Destroy();
  const int rows = height < 0 ? -height : height;
  if (bpp != 24 || width < 1 || width > kMaxSide || rows < 1 || rows > kMaxSide) return FALSE;
  // Rounds the row up to a multiple of 4: a width of 5 needs 15 bytes, and (15 + 3) & ~3 gives 16.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  bits_.reset(new (std::nothrow) uint8_t[stride * static_cast<size_t>(rows)]());
  if (bits_ == nullptr) return FALSE;
  width_ = width;
  height_ = rows;
  bottomUp_ = height > 0;
  stride_ = stride;
  return TRUE;
}

void CImage::Destroy() {
  bits_.reset();
  width_ = 0;
  height_ = 0;
  stride_ = 0;
}

void* CImage::GetBits() {
  if (IsNull()) return nullptr;
  return bottomUp_ ? bits_.get() + stride_ * static_cast<size_t>(height_ - 1) : bits_.get();
}

int CImage::GetPitch() const {
  return bottomUp_ ? -static_cast<int>(stride_) : static_cast<int>(stride_);
}

HRESULT CImage::Save(LPCSTR path) const {
  if (IsNull() || path == nullptr) return E_POINTER;
  const std::string target(path);
  if (!HasJpegExtension(target)) return E_INVALIDARG;

  tjhandle encoder = tjInitCompress();
  if (encoder == nullptr) return E_FAIL;
  unsigned char* jpeg = nullptr;
  unsigned long jpeg_size = 0;
  const int flags = bottomUp_ ? TJFLAG_BOTTOMUP : 0;
  // With a null buffer and size 0 the library allocates the JPEG itself, hence tjFree on each path
  // below.
  const int encoded = tjCompress2(encoder, bits_.get(), width_, static_cast<int>(stride_), height_,
                                  TJPF_BGR, &jpeg, &jpeg_size, TJSAMP_420, kJpegQuality, flags);
  tjDestroy(encoder);
  if (encoded != 0) {
    tjFree(jpeg);
    return E_FAIL;
  }

  // The file appears whole under its name, or not at all.
  std::string temporary = target + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    tjFree(jpeg);
    return E_ACCESSDENIED;
  }
  // mkostemp creates the file with mode 0600; the final mode is set before the rename, so the
  // target name never shows the narrower one.
  const bool written = WriteWhole(fd, jpeg, jpeg_size) && fchmod(fd, 0644) == 0;
  tjFree(jpeg);
  // close stands first in the condition so that it runs even when writing failed.
  if (close(fd) != 0 || !written || rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return E_ACCESSDENIED;
  }
  return S_OK;
}
