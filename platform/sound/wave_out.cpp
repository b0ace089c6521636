#include "platform/sound/wave_out.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <new>

struct HWAVEOUT__ {
  std::mutex lock;
  DWORD bytes_per_second = 0;
  DWORD volume = 0xFFFFFFFF;
  // Queued headers in playing order; the clock time at which the last one ends.
  std::deque<WAVEHDR*> queue;
  std::chrono::steady_clock::time_point queue_end{};
  std::deque<std::chrono::steady_clock::time_point> ends;
};

namespace {

// Marks the headers whose playing time has passed as done. Called with the device's lock.
void Advance(HWAVEOUT device) {
  auto now = std::chrono::steady_clock::now();
  while (!device->queue.empty() && device->ends.front() <= now) {
    WAVEHDR* header = device->queue.front();
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    device->queue.pop_front();
    device->ends.pop_front();
  }
}

bool ValidFormat(const WAVEFORMATEX& format) {
  if (format.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (format.nChannels != 1 && format.nChannels != 2) return false;
  if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) return false;
  if (format.nSamplesPerSec < 1000 || format.nSamplesPerSec > 192000) return false;
  DWORD align = format.nChannels * format.wBitsPerSample / 8;
  return format.nBlockAlign == align && format.nAvgBytesPerSec == format.nSamplesPerSec * align;
}

}  // namespace

MMRESULT waveOutOpen(LPHWAVEOUT device, UINT device_id, const WAVEFORMATEX* format,
                     DWORD_PTR callback, DWORD_PTR /*instance*/, DWORD flags) {
  if (device == nullptr || format == nullptr) return MMSYSERR_INVALPARAM;
  *device = nullptr;
  if (device_id != WAVE_MAPPER && device_id != 0) return MMSYSERR_BADDEVICEID;
  if (callback != 0 || flags != CALLBACK_NULL) return MMSYSERR_INVALPARAM;
  if (!ValidFormat(*format)) return WAVERR_BADFORMAT;
  auto* opened = new (std::nothrow) HWAVEOUT__;
  if (opened == nullptr) return MMSYSERR_ERROR;
  opened->bytes_per_second = format->nAvgBytesPerSec;
  *device = opened;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR) || header->lpData == nullptr) {
    return MMSYSERR_INVALPARAM;
  }
  std::lock_guard<std::mutex> hold(device->lock);
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> hold(device->lock);
  Advance(device);
  if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> hold(device->lock);
  Advance(device);
  if ((header->dwFlags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
  if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
  auto now = std::chrono::steady_clock::now();
  auto start = device->queue.empty() ? now : device->queue_end;
  auto duration = std::chrono::microseconds(static_cast<int64_t>(header->dwBufferLength) * 1000000 /
                                            device->bytes_per_second);
  device->queue_end = start + duration;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  device->queue.push_back(header);
  device->ends.push_back(device->queue_end);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> hold(device->lock);
  for (WAVEHDR* header : device->queue) {
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  }
  device->queue.clear();
  device->ends.clear();
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> hold(device->lock);
  device->volume = volume;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetVolume(HWAVEOUT device, DWORD* volume) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (volume == nullptr) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> hold(device->lock);
  *volume = device->volume;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> hold(device->lock);
    Advance(device);
    if (!device->queue.empty()) return WAVERR_STILLPLAYING;
  }
  delete device;
  return MMSYSERR_NOERROR;
}
