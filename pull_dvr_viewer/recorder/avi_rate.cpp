/*
 * Patches the rate field of an AVI file's first stream header in place, so that playback time
 * matches the time the recording really took. FixAviFrameRate reads the start of the file, has
 * ReadAviRateFields check the layout and pick out the scale and frame count, and passes these with
 * the elapsed time to MeasuredAviRate. The file is written only when both steps give a value.
 */
#include "pull_dvr_viewer/recorder/avi_rate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

uint32_t Read32(std::span<const uint8_t> bytes, size_t offset) {
  // The casts come before the shifts so that a high byte of 0x80 or more isn't shifted into an
  // int's sign bit. Bytes 10 27 00 00 (hex) give 10000.
  return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
         (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

// Compares four characters and leaves out the literal's closing zero. The caller must make sure
// that offset + 4 lies within the bytes.
bool Has(std::span<const uint8_t> bytes, size_t offset, const char (&code)[5]) {
  return std::memcmp(bytes.data() + offset, code, 4) == 0;
}

constexpr ULONGLONG kMillisecondsPerSecond = 1000;

}  // namespace

std::optional<AviRateFields> ReadAviRateFields(std::span<const uint8_t> head) {
  // This one check covers all the fixed offsets below: the last field read takes up bytes 140 to
  // 143.
  if (head.size() < kAviLayoutBytes) return std::nullopt;
  if (!Has(head, 0, "RIFF") || !Has(head, 8, "AVI ") || !Has(head, 12, "LIST") ||
      !Has(head, 20, "hdrl") || !Has(head, kAviStrhChunkOffset, "strh") ||
      !Has(head, kAviStrhTypeOffset, "vids")) {
    return std::nullopt;
  }
  return AviRateFields{.scale = Read32(head, kAviStrhScaleOffset),
                       .rate = Read32(head, kAviStrhRateOffset),
                       .length = Read32(head, kAviStrhLengthOffset)};
}

// For example, 300 frames at scale 10000 over 20000 ms give 300 x 10000 x 1000 / 20000 = 150000,
// which is 15 frames per second.
std::optional<uint32_t> MeasuredAviRate(uint32_t frames, uint32_t scale, ULONGLONG elapsed_ms) {
  // NOTE: under a second the measured rate means little (and at 0 s divides by zero): the
  // nominal rate stays.
  if (elapsed_ms < kMillisecondsPerSecond || frames == 0 || scale == 0) return std::nullopt;
  // frames x scale x 1000 < 2^32 x 2^32 x 2^10: computed in 128 bits, exact.
  const unsigned __int128 rate =
      static_cast<unsigned __int128>(frames) * scale * kMillisecondsPerSecond / elapsed_ms;
  if (rate == 0 || rate > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(rate);
}

bool FixAviFrameRate(const std::string& path, ULONGLONG start_ms, ULONGLONG stop_ms) {
  const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t head[kAviLayoutBytes];
  size_t got = 0;
  // pread may return fewer bytes than asked for, so it's repeated from where it stopped. End of
  // file or an error leaves the head short, and ReadAviRateFields then refuses it.
  while (got < sizeof head) {
    const ssize_t n = pread(fd, head + got, sizeof head - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  const std::optional<AviRateFields> fields = ReadAviRateFields(std::span(head, got));
  std::optional<uint32_t> rate;
  if (fields.has_value()) {
    // A stop time not after the start counts as 0 ms; the unsigned subtraction would otherwise
    // wrap to a huge duration.
    rate =
        MeasuredAviRate(fields->length, fields->scale, stop_ms > start_ms ? stop_ms - start_ms : 0);
  }
  bool written = false;
  if (rate.has_value()) {
    // The whole 32-bit field, little-endian.
    const uint8_t bytes[4] = {static_cast<uint8_t>(*rate), static_cast<uint8_t>(*rate >> 8),
                              static_cast<uint8_t>(*rate >> 16), static_cast<uint8_t>(*rate >> 24)};
    written =
        pwrite(fd, bytes, sizeof bytes, kAviStrhRateOffset) == static_cast<ssize_t>(sizeof bytes);
  }
  close(fd);
  return written;
}
