// The WAV-file wave-in source: the file's samples at the platform clock's rate, then silence.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/sound/internal/wave_in_source.h"
#include "platform/window/clock.h"

namespace platform::internal {
namespace {

// Parses a whole WAV file into memory and replays its samples as a recording source paced by the
// platform clock. The opener fills the caller's format from the file, then gives the samples to a
// source that delivers, on every read, only the bytes that clock time since the last start has
// made due. Past the last sample it delivers zeros at the same rate, so recording does not end
// with the file. A source keeps no lock of its own; wave_in.cpp calls it with the device lock
// held.
uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The format and sample bytes of a RIFF WAVE file with 16-bit PCM; false when it is not one.
bool ParseWave(const std::vector<uint8_t>& file, WAVEFORMATEX* format,
               std::vector<uint8_t>* samples) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    return false;
  }
  bool have_format = false;
  size_t at = 12;
  // The subtraction cannot wrap: at moves past a chunk only after its padded size was checked
  // against what is left.
  while (file.size() - at >= 8) {
    const uint8_t* chunk = file.data() + at;
    const uint64_t size = Le32(chunk + 4);
    const size_t available = file.size() - at - 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > available) return false;
      format->wFormatTag = Le16(chunk + 8);
      format->nChannels = Le16(chunk + 10);
      format->nSamplesPerSec = Le32(chunk + 12);
      format->nAvgBytesPerSec = Le32(chunk + 16);
      format->nBlockAlign = Le16(chunk + 20);
      format->wBitsPerSample = Le16(chunk + 22);
      format->cbSize = 0;
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format) return false;
      // A data size larger than the file (a recording cut short) keeps what is there.
      const size_t take = size < available ? static_cast<size_t>(size) : available;
      samples->assign(chunk + 8, chunk + 8 + take);
      break;
    }
    // Chunks are padded to even length, so a 5-byte chunk advances at by 14 with its 8-byte
    // header.
    if (size + (size & 1) > available) break;
    at += 8 + static_cast<size_t>(size + (size & 1));
  }
  // A file with no data chunk passes too, with empty samples, and plays as pure silence.
  if (!have_format || format->wFormatTag != WAVE_FORMAT_PCM || format->wBitsPerSample != 16 ||
      format->nChannels == 0 || format->nChannels > 2 || format->nSamplesPerSec == 0 ||
      format->nBlockAlign != format->nChannels * 2 ||
      format->nAvgBytesPerSec != format->nSamplesPerSec * format->nBlockAlign) {
    return false;
  }
  // Drops a cut-off last frame: 10 bytes of stereo become 8. The check above guarantees a divisor
  // of 2 or 4.
  samples->resize(samples->size() - samples->size() % format->nBlockAlign);
  return true;
}

class WaveFileSource final : public WaveInSource {
 public:
  WaveFileSource(const WAVEFORMATEX& format, std::vector<uint8_t> samples)
      : bytes_per_second_(format.nAvgBytesPerSec),
        block_align_(format.nBlockAlign),
        samples_(std::move(samples)) {}

  void Start() override {
    started_at_ = GetTickCount64();
    // Only the pacing restarts; position_ stays, so a start after a stop goes on where the file
    // was left.
    read_since_start_ = 0;
    running_ = true;
  }

  void Stop() override { running_ = false; }

  size_t Read(std::span<uint8_t> buffer) override {
    if (!running_) return 0;
    const uint64_t elapsed_ms = GetTickCount64() - started_at_;
    uint64_t due = elapsed_ms * bytes_per_second_ / 1000;
    // Whole frames only: 11025 Hz mono after 30 ms gives 661 bytes, cut to 660.
    due -= due % block_align_;
    uint64_t count = due - read_since_start_;
    // What does not fit stays due, since read_since_start_ grows only by count, so a late reader
    // catches up without losing samples.
    if (count > buffer.size()) count = buffer.size() - buffer.size() % block_align_;
    size_t copied = 0;
    while (copied < count) {
      const size_t from_file =
          position_ < samples_.size()
              ? std::min<size_t>(samples_.size() - position_, static_cast<size_t>(count) - copied)
              : 0;
      if (from_file == 0) {
        std::memset(buffer.data() + copied, 0, static_cast<size_t>(count) - copied);
        copied = static_cast<size_t>(count);
        break;
      }
      std::memcpy(buffer.data() + copied, samples_.data() + position_, from_file);
      position_ += from_file;
      copied += from_file;
    }
    read_since_start_ += count;
    return static_cast<size_t>(count);
  }

  int WaitMilliseconds(size_t bytes) const override {
    // The manual clock moves in steps a test makes: look again soon.
    if (IsManualClock() || !running_) return 5;
    // Rounded up, so that the bytes are due on waking: at 22050 bytes per second, 660 read and 100
    // wanted give 35 ms, not 34.
    const uint64_t ready_ms =
        ((read_since_start_ + bytes) * 1000 + bytes_per_second_ - 1) / bytes_per_second_;
    const uint64_t elapsed_ms = GetTickCount64() - started_at_;
    return ready_ms > elapsed_ms ? static_cast<int>(std::min<uint64_t>(ready_ms - elapsed_ms, 1000))
                                 : 1;
  }

 private:
  const uint64_t bytes_per_second_;
  const uint64_t block_align_;
  const std::vector<uint8_t> samples_;
  size_t position_ = 0;  // next byte of the file to record
  bool running_ = false;
  uint64_t started_at_ = 0;        // platform clock at the last Start
  uint64_t read_since_start_ = 0;  // bytes recorded since then
};

}  // namespace

std::unique_ptr<WaveInSource> OpenWaveFileSource(const std::string& path, WAVEFORMATEX* format) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  std::vector<uint8_t> samples;
  if (!in.is_open() || !ParseWave(file, format, &samples)) {
    std::fprintf(stderr, "wave-in: %s is not a readable 16-bit PCM WAV file\n", path.c_str());
    return nullptr;
  }
  return std::make_unique<WaveFileSource>(*format, std::move(samples));
}

}  // namespace platform::internal
