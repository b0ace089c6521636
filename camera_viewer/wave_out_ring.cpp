/*
 * Builds and tears down a ring of equally sized wave-out buffers tied to one output device.
 * Opening acquires memory first, then the device, then the prepared headers, and hands both
 * results to the caller only once everything has succeeded. Closing runs the reverse order, and
 * both paths share one helper for the memory.
 */
#include "camera_viewer/wave_out_ring.h"

#include <new>

namespace {

// Copes with a half-built ring: slots never reached are null and skipped, and a header without a
// buffer holds a null lpData, which delete[] ignores.
void FreeHeaders(WAVEHDR** headers, int count) {
  if (headers == nullptr) return;
  for (int i = 0; i < count; ++i) {
    if (headers[i] == nullptr) continue;
    delete[] headers[i]->lpData;
    delete headers[i];
  }
  delete[] headers;
}

}  // namespace

int OpenWaveOutRing(HWAVEOUT* device, WAVEHDR*** headers, int count, int samples, int channels,
                    int bits, int samples_per_second) {
  if (device == nullptr || headers == nullptr) return 0;
  *device = nullptr;
  *headers = nullptr;
  if (count <= 0 || samples <= 0 || channels <= 0 || bits <= 0) return 0;
  const int64_t block_bytes = static_cast<int64_t>(samples) * (bits / 8) * channels;
  // Depths under 8 bits give bits / 8 == 0 and end here. 8000 samples of 16-bit mono give 16000
  // bytes, far below the 16 MiB cap.
  if (block_bytes <= 0 || block_bytes > (1 << 24)) return 0;

  auto** ring = new (std::nothrow) WAVEHDR*[count]();
  if (ring == nullptr) return 0;
  for (int i = 0; i < count; ++i) {
    ring[i] = new (std::nothrow) WAVEHDR{};
    if (ring[i] == nullptr) {
      FreeHeaders(ring, count);
      return 0;
    }
    ring[i]->lpData = new (std::nothrow) char[block_bytes]();
    if (ring[i]->lpData == nullptr) {
      FreeHeaders(ring, count);
      return 0;
    }
    ring[i]->dwBufferLength = static_cast<DWORD>(block_bytes);
  }

  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(channels);
  format.nSamplesPerSec = static_cast<DWORD>(samples_per_second);
  format.wBitsPerSample = static_cast<WORD>(bits);
  format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  HWAVEOUT opened = nullptr;
  if (waveOutOpen(&opened, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
    FreeHeaders(ring, count);
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    if (waveOutPrepareHeader(opened, ring[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      // Only headers 0 to i - 1 were prepared, and they must be unprepared while the device is
      // still open.
      for (int j = 0; j < i; ++j) waveOutUnprepareHeader(opened, ring[j], sizeof(WAVEHDR));
      waveOutClose(opened);
      FreeHeaders(ring, count);
      return 0;
    }
  }
  *device = opened;
  *headers = ring;
  return 1;
}

void CloseWaveOutRing(HWAVEOUT device, WAVEHDR** headers, int count) {
  if (device != nullptr) {
    // Takes back blocks still queued, since a header cannot be unprepared while the device holds
    // it.
    waveOutReset(device);
    if (headers != nullptr) {
      for (int i = 0; i < count; ++i) waveOutUnprepareHeader(device, headers[i], sizeof(WAVEHDR));
    }
    waveOutClose(device);
  }
  FreeHeaders(headers, count);
}
