// The WAV-file device: a RIFF WAVE file of exactly the samples played, in playing order, in
// the device's PCM format. The header's sizes are rewritten after every block, so the file is
// a valid WAV file whenever a block has been written.

#include <cstdio>
#include <cstring>

#include "platform/sound/internal/wave_out_backend.h"

namespace platform::internal {
namespace {

void PutLe16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* at, uint32_t value) {
  PutLe16(at, value & 0xFFFF);
  PutLe16(at + 2, value >> 16);
}

// RIFF header, "fmt " chunk of 16 bytes (PCM), "data" chunk header.
constexpr size_t kWavHeaderBytes = 44;

class WavFileBackend final : public WaveOutBackend {
 public:
  WavFileBackend(FILE* file, const WAVEFORMATEX& format) : file_(file), format_(format) {
    WriteHeader();
  }
  ~WavFileBackend() override { std::fclose(file_); }

  void Played(std::span<const uint8_t> pcm) override {
    // NOTE: a WAV file holds at most 4 GiB; later samples are not written.
    if (pcm.empty() || data_bytes_ + pcm.size() > 0xFFFFFFFFu - kWavHeaderBytes) return;
    if (std::fseek(file_, 0, SEEK_END) != 0) return;
    if (std::fwrite(pcm.data(), 1, pcm.size(), file_) != pcm.size()) return;
    data_bytes_ += pcm.size();
    WriteHeader();
  }

 private:
  void WriteHeader() {
    uint8_t header[kWavHeaderBytes];
    std::memcpy(header, "RIFF", 4);
    PutLe32(header + 4, static_cast<uint32_t>(kWavHeaderBytes - 8 + data_bytes_));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 16);
    PutLe16(header + 20, WAVE_FORMAT_PCM);
    PutLe16(header + 22, format_.nChannels);
    PutLe32(header + 24, format_.nSamplesPerSec);
    PutLe32(header + 28, format_.nAvgBytesPerSec);
    PutLe16(header + 32, format_.nBlockAlign);
    PutLe16(header + 34, format_.wBitsPerSample);
    std::memcpy(header + 36, "data", 4);
    PutLe32(header + 40, static_cast<uint32_t>(data_bytes_));
    if (std::fseek(file_, 0, SEEK_SET) == 0) {
      (void)std::fwrite(header, 1, sizeof header, file_);
    }
    std::fflush(file_);
  }

  FILE* file_;
  WAVEFORMATEX format_;
  uint64_t data_bytes_ = 0;
};

}  // namespace

std::unique_ptr<WaveOutBackend> OpenWavFileBackend(const std::string& path,
                                                   const WAVEFORMATEX& format) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return nullptr;
  return std::make_unique<WavFileBackend>(file, format);
}

}  // namespace platform::internal
