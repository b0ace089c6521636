// The SDL2 device: the system's default output through SDL's audio queue. SDL converts from
// the device's format (8000 Hz mono for the controls) to what the output takes.

#include <SDL.h>

#include <cstdio>

#include "platform/sound/internal/wave_out_backend.h"

namespace platform::internal {
namespace {

class SdlBackend final : public WaveOutBackend {
 public:
  explicit SdlBackend(SDL_AudioDeviceID device) : device_(device) {}
  ~SdlBackend() override {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  void Queued(std::span<const uint8_t> pcm) override {
    if (SDL_QueueAudio(device_, pcm.data(), static_cast<Uint32>(pcm.size())) != 0) {
      std::fprintf(stderr, "wave-out: SDL refused a block: %s\n", SDL_GetError());
    }
  }

  void Reset() override { SDL_ClearQueuedAudio(device_); }

 private:
  SDL_AudioDeviceID device_;
};

}  // namespace

std::unique_ptr<WaveOutBackend> OpenSdlBackend(const WAVEFORMATEX& format) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  // NOTE: without any output device the default one is not tried: opening it would only fail,
  // after the sound system's own complaints on stderr.
  if (SDL_GetNumAudioDevices(0) <= 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(format.nSamplesPerSec);
  wanted.format = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  wanted.channels = static_cast<Uint8>(format.nChannels);
  wanted.samples = 512;
  SDL_AudioSpec obtained{};
  // No changes allowed: SDL converts whatever the output needs.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  SDL_PauseAudioDevice(device, 0);
  return std::make_unique<SdlBackend>(device);
}

}  // namespace platform::internal
