// The SDL2 capture wave-in source: SDL's audio thread appends what the microphone records to
// a bounded queue that the device's driver reads from.

#include <SDL.h>

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/sound/internal/wave_in_source.h"

namespace platform::internal {
namespace {

// SDL's audio subsystem is counted per process: each user initialises it once and quits it once.
bool InitSdlAudio() {
  static std::mutex lock;
  std::lock_guard hold(lock);
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

class SdlCaptureSource final : public WaveInSource {
 public:
  ~SdlCaptureSource() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool Open(const WAVEFORMATEX& format) {
    bytes_per_second_ = format.nAvgBytesPerSec;
    // NOTE: at most two seconds wait for the driver; older sound is dropped.
    limit_bytes_ = static_cast<size_t>(bytes_per_second_) * 2;
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(format.nSamplesPerSec);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(format.nChannels);
    wanted.samples = 512;
    wanted.callback = &SdlCaptureSource::Captured;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    device_ = SDL_OpenAudioDevice(nullptr, 1, &wanted, &obtained, 0);
    return device_ != 0;
  }

  void Start() override { SDL_PauseAudioDevice(device_, 0); }

  void Stop() override {
    SDL_PauseAudioDevice(device_, 1);
    std::lock_guard hold(lock_);
    queue_.clear();
  }

  size_t Read(std::span<uint8_t> buffer) override {
    std::lock_guard hold(lock_);
    size_t count = std::min(buffer.size(), queue_.size());
    count -= count % 2;
    std::copy_n(queue_.begin(), count, buffer.begin());
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
  }

  int WaitMilliseconds(size_t bytes) const override {
    return static_cast<int>(std::clamp<uint64_t>(bytes * 1000 / bytes_per_second_, 1, 20));
  }

 private:
  static void SDLCALL Captured(void* self, Uint8* data, int length) {
    auto* source = static_cast<SdlCaptureSource*>(self);
    std::lock_guard hold(source->lock_);
    source->queue_.insert(source->queue_.end(), data, data + length);
    if (source->queue_.size() > source->limit_bytes_) {
      source->queue_.erase(
          source->queue_.begin(),
          source->queue_.begin() +
              static_cast<std::ptrdiff_t>(source->queue_.size() - source->limit_bytes_));
    }
  }

  SDL_AudioDeviceID device_ = 0;
  uint64_t bytes_per_second_ = 16000;
  size_t limit_bytes_ = 32000;
  std::mutex lock_;
  std::deque<uint8_t> queue_;  // guarded by lock_; filled on SDL's audio thread
};

}  // namespace

bool SdlCaptureAvailable() {
  if (!InitSdlAudio()) return false;
  const bool available = SDL_GetNumAudioDevices(1) > 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return available;
}

std::unique_ptr<WaveInSource> OpenSdlCaptureSource(const WAVEFORMATEX& format) {
  if (!InitSdlAudio()) return nullptr;
  auto source = std::make_unique<SdlCaptureSource>();
  if (!source->Open(format)) return nullptr;  // the destructor quits the subsystem
  return source;
}

}  // namespace platform::internal
