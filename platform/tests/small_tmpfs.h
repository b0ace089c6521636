#pragma once
// A small memory file system of its own for a test that needs a disk that fills: mounted on a
// new folder under /tmp, unmounted and removed at the end. Mounting needs root (or the right
// to mount); a test skips when it is refused, saying why.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace test_files {

class SmallTmpfs {
 public:
  explicit SmallTmpfs(uint64_t size_bytes) {
    std::string pattern = "/tmp/small-tmpfs-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      refusal_ = std::string("no folder to mount on: ") + std::strerror(errno);
      return;
    }
    path_ = pattern;
    const std::string options = "size=" + std::to_string(size_bytes) + ",mode=0777";
    if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      refusal_ = "mounting a tmpfs was refused (" + std::string(std::strerror(errno)) +
                 "); run as root to check a disk that fills";
      rmdir(path_.c_str());
      path_.clear();
    }
  }
  ~SmallTmpfs() {
    if (path_.empty()) return;
    umount2(path_.c_str(), MNT_DETACH);
    rmdir(path_.c_str());
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return !path_.empty(); }
  // Why it is not mounted.
  const std::string& refusal() const { return refusal_; }
  const std::string& path() const { return path_; }

  // Bytes still free.
  uint64_t FreeBytes() const {
    struct statvfs info {};
    if (statvfs(path_.c_str(), &info) != 0) return 0;
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  }

  // Takes all but `left_bytes` (rounded down to whole blocks) with a file of its own.
  bool FillLeaving(uint64_t left_bytes) const {
    const uint64_t free_bytes = FreeBytes();
    if (free_bytes <= left_bytes) return free_bytes == left_bytes;
    const int fd = open((path_ + "/.filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat info {};
    const bool taken =
        fstat(fd, &info) == 0 &&
        posix_fallocate(fd, info.st_size, static_cast<off_t>(free_bytes - left_bytes)) == 0;
    close(fd);
    return taken;
  }

 private:
  std::string path_;
  std::string refusal_;
};

}  // namespace test_files
