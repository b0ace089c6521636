// The null device: plays nothing. The device keeps its blocks' real time on the platform clock.

#include "platform/sound/internal/wave_out_backend.h"

namespace platform::internal {

std::unique_ptr<WaveOutBackend> OpenNullBackend() { return std::make_unique<WaveOutBackend>(); }

}  // namespace platform::internal
