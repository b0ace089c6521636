#include "camera_viewer/wave_in_capture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

namespace {

// NOTE: bounded, because a removed device never hands a buffer back; the rest of Stop then
// takes the buffers back by reset.
constexpr auto kInFlightWait = std::chrono::seconds(1);

}  // namespace

WaveInCapture::WaveInCapture() {
  format_.wFormatTag = WAVE_FORMAT_PCM;
  format_.nChannels = 1;
  format_.nSamplesPerSec = 8000;
  format_.wBitsPerSample = 16;
  format_.nBlockAlign = 2;
  format_.nAvgBytesPerSec = 0;  // set by Start
  format_.cbSize = 0;
}

std::unique_ptr<WaveInCapture> WaveInCapture::Create() {
  return std::unique_ptr<WaveInCapture>(new (std::nothrow) WaveInCapture());
}

int WaveInCapture::Destroy(std::unique_ptr<WaveInCapture> capture) {
  capture.reset();
  return 0;
}

void WaveInCapture::WaveInCallback(HWAVEIN device, UINT message, DWORD_PTR instance,
                                   DWORD_PTR param1, DWORD_PTR param2) {
  auto* self = reinterpret_cast<WaveInCapture*>(instance);
  if (self != nullptr) {
    self->OnWaveInData(device, message, reinterpret_cast<WAVEHDR*>(param1), param2);
  }
}

int WaveInCapture::Start() {
  std::lock_guard hold(device_lock_);
  // A second start while capturing leaves the capture alone.
  if (running_.load(std::memory_order_acquire) != 0) return 0;
  running_.store(1, std::memory_order_release);
  // Each failure has its own code; the device is left closed after any of them.
  if (waveInGetNumDevs() == 0) return FailStart(1, -1);
  format_.nAvgBytesPerSec = format_.wBitsPerSample / 8 * format_.nSamplesPerSec;
  if (waveInOpen(&device_, WAVE_MAPPER, &format_, reinterpret_cast<DWORD_PTR>(&WaveInCallback),
                 reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
    device_ = nullptr;
    return FailStart(2, -1);
  }
  // Two buffers, so that the driver fills one while the other is copied out.
  for (int i = 0; i < 2; ++i) {
    headers_[i] = WAVEHDR{};
    headers_[i].lpData = reinterpret_cast<LPSTR>(buffers_[i]);
    std::memset(buffers_[i], 0, kBlockBytes);
    headers_[i].dwBufferLength = kBlockBytes;
    if (waveInPrepareHeader(device_, &headers_[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      return FailStart(3, i);
    }
    if (waveInAddBuffer(device_, &headers_[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      return FailStart(4, i + 1);
    }
    buffer_in_flight_.store(&headers_[i], std::memory_order_release);
  }
  // The ring starts empty.
  {
    std::lock_guard ring(ring_lock_);
    std::memset(ring_[0], 0, kBlockBytes);
    read_index_.store(0, std::memory_order_release);
    write_index_.store(0, std::memory_order_release);
    fill_level_ = 0;
  }
  if (waveInStart(device_) != MMSYSERR_NOERROR) return FailStart(999, 2);
  return 0;
}

int WaveInCapture::FailStart(int code, int prepared_headers) {
  running_.store(0, std::memory_order_release);
  buffer_in_flight_.store(nullptr, std::memory_order_release);
  if (device_ != nullptr) {
    // NOTE: queued headers cannot be unprepared; the reset takes them back first.
    (void)waveInReset(device_);
    (void)CloseDevice(prepared_headers);
  }
  return code;
}

int WaveInCapture::CloseDevice(int prepared_headers) {
  int code = 0;
  for (int i = 0; i < prepared_headers; ++i) {
    if (waveInUnprepareHeader(device_, &headers_[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR &&
        code == 0) {
      code = 3;
    }
  }
  if (waveInClose(device_) != MMSYSERR_NOERROR) {
    if (code == 0) code = 999;
    // NOTE: a device that failed one call is not left open: one more round.
    (void)waveInReset(device_);
    for (int i = 0; i < prepared_headers; ++i) {
      (void)waveInUnprepareHeader(device_, &headers_[i], sizeof(WAVEHDR));
    }
    if (waveInClose(device_) != MMSYSERR_NOERROR) {
      std::fprintf(stderr, "Lumivo: the sound input device could not be closed\n");
      return code;
    }
  }
  device_ = nullptr;
  return code;
}

int WaveInCapture::Stop() {
  std::lock_guard hold(device_lock_);
  if (running_.load(std::memory_order_acquire) == 0) return 0;
  // The driver forgets the buffer in flight when it hands one back after this store.
  running_.store(0, std::memory_order_release);
  const auto deadline = std::chrono::steady_clock::now() + kInFlightWait;
  while (buffer_in_flight_.load(std::memory_order_acquire) != nullptr &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  buffer_in_flight_.store(nullptr, std::memory_order_release);
  // Every step is taken even after a failure, so the device ends closed.
  int code = 0;
  if (waveInReset(device_) != MMSYSERR_NOERROR) code = 1;
  if (waveInStop(device_) != MMSYSERR_NOERROR && code == 0) code = 2;
  const int closing = CloseDevice(2);
  return code != 0 ? code : closing;
}

const uint8_t* WaveInCapture::GetBlock(uint32_t* byte_count) const {
  const int32_t read = read_index_.load(std::memory_order_acquire);
  if (read == write_index_.load(std::memory_order_acquire)) return nullptr;
  *byte_count = kBlockBytes;
  return ring_[read];
}

int WaveInCapture::ReleaseBlock() {
  std::lock_guard ring(ring_lock_);
  const int32_t read = read_index_.load(std::memory_order_relaxed);
  // NOTE: a release without a block would move the read index past the write index.
  if (read != write_index_.load(std::memory_order_relaxed)) {
    read_index_.store((read + 1) % kRingBlocks, std::memory_order_release);
  }
  return 0;
}

void WaveInCapture::OnWaveInData(HWAVEIN device, UINT message, WAVEHDR* header,
                                 DWORD_PTR /*parameter*/) {
  if (message != WIM_DATA || header == nullptr) return;
  // NOTE: the driver's count is bounded by the buffer it was given.
  uint32_t remaining = header->dwBytesRecorded;
  if (remaining > header->dwBufferLength) remaining = header->dwBufferLength;
  const auto* source = reinterpret_cast<const uint8_t*>(header->lpData);
  // The copy goes into the write block, which no consumer holds, outside the lock.
  while (remaining > 0) {
    const uint32_t n = std::min<uint32_t>(remaining, kBlockBytes - fill_level_);
    const int32_t write = write_index_.load(std::memory_order_relaxed);
    std::memcpy(ring_[write] + fill_level_, source, n);
    source += n;
    fill_level_ += n;
    if (fill_level_ == kBlockBytes) {
      std::lock_guard ring(ring_lock_);
      const int32_t next = (write + 1) % kRingBlocks;
      // A full ring keeps its oldest blocks: the block just filled is written over next.
      if (next != read_index_.load(std::memory_order_relaxed)) {
        write_index_.store(next, std::memory_order_release);
      }
      fill_level_ = 0;
    }
    remaining -= n;
  }
  // The buffer goes back to the driver while capturing; after a stop it is the last one.
  if (running_.load(std::memory_order_acquire) != 0) {
    (void)waveInAddBuffer(device, header, sizeof(WAVEHDR));
    buffer_in_flight_.store(header, std::memory_order_release);
  } else {
    buffer_in_flight_.store(nullptr, std::memory_order_release);
  }
}
