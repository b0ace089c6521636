#include "platform/sound/wave_in.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "platform/sound/internal/wave_in_source.h"
#include "platform/sound/mixer.h"
#include "platform/window/message_queue.h"

using platform::internal::WaveInSource;

struct HWAVEIN__ {
  std::mutex lock;
  std::condition_variable wake;          // the driver thread: more work, or close
  std::condition_variable delivered;     // reset and stop: the buffers they handed back went out
  std::unique_ptr<WaveInSource> source;  // guarded by lock
  WaveInProc callback = nullptr;
  DWORD notify_thread = 0;  // CALLBACK_THREAD: where MM_WIM_DATA goes
  DWORD_PTR instance = 0;
  WORD channels = 1;
  std::deque<WAVEHDR*> queue;     // guarded by lock: buffers waiting to be filled, in order
  std::deque<WAVEHDR*> finished;  // guarded by lock: done, waiting for their WIM_DATA
  uint64_t handed_back = 0;       // guarded by lock: buffers ever put in `finished`
  uint64_t delivered_count = 0;   // guarded by lock: WIM_DATA calls made for them
  bool started = false;           // guarded by lock
  bool closing = false;           // guarded by lock
  std::thread driver;
  std::thread::id driver_id;
};

namespace {

// Process-wide like the system's device list: the test settings and their call counts.
struct TestState {
  std::mutex lock;
  platform::WaveInTestSettings settings;  // guarded by lock
  int calls = 0;                          // guarded by lock: calls of the failing operation
  std::atomic<bool> stop_delivering{false};
};

TestState& Tests() {
  static TestState* state = new TestState;  // used by driver threads that may outlive main
  return *state;
}

// True when this call of `operation` is the one the test settings make fail.
bool FailsNow(const char* operation) {
  TestState& tests = Tests();
  std::lock_guard hold(tests.lock);
  if (tests.settings.fail_operation != operation) return false;
  return ++tests.calls == tests.settings.fail_on_call;
}

bool NoDeviceByTest() {
  TestState& tests = Tests();
  std::lock_guard hold(tests.lock);
  return tests.settings.no_device;
}

std::string SourceFile() {
  TestState& tests = Tests();
  {
    std::lock_guard hold(tests.lock);
    if (!tests.settings.source_file.empty()) return tests.settings.source_file;
  }
  const char* path = std::getenv("PLATFORM_WAVE_IN_FILE");
  return path != nullptr ? path : "";
}

void MarkDone(WAVEHDR* header) { header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE; }

// Moves the buffer being filled (all queued buffers when `all`) to the finished list. A
// removed device hands nothing to the callback: its buffers just leave the queue.
void HandBackLocked(HWAVEIN device, bool all) {
  const bool removed = Tests().stop_delivering.load();
  while (!device->queue.empty()) {
    WAVEHDR* header = device->queue.front();
    if (!all && header->dwBytesRecorded == 0) break;
    device->queue.pop_front();
    MarkDone(header);
    if (!removed) {
      device->finished.push_back(header);
      ++device->handed_back;
    }
    if (!all) break;
  }
  device->wake.notify_all();
}

// Waits until the driver thread has delivered what was handed back so far. Not from the
// callback itself, which the driver thread is running.
void WaitDeliveredLocked(HWAVEIN device, std::unique_lock<std::mutex>& hold) {
  if (std::this_thread::get_id() == device->driver_id) return;
  const uint64_t target = device->handed_back;
  // NOTE: bounded, because the caller's callback could block the driver thread.
  device->delivered.wait_for(hold, std::chrono::seconds(5),
                             [&] { return device->delivered_count >= target; });
}

// The mixer's recording microphone volume applies to what the device delivers, by the rule of
// waveOutSetVolume: each channel's level v scales its samples by v / 65536, truncated toward
// zero, except 0xFFFF, which leaves them as they are.
void ApplyMicrophoneVolume(int channels, uint8_t* bytes, size_t count) {
  int64_t levels[2] = {platform::internal::WaveInMicrophoneVolume(0), 0xFFFF};
  if (channels == 2) levels[1] = platform::internal::WaveInMicrophoneVolume(1);
  if (levels[0] == 0xFFFF && levels[1] == 0xFFFF) return;
  for (size_t i = 0; i + 1 < count; i += 2) {
    const int64_t level = levels[(i / 2) % channels];
    if (level == 0xFFFF) continue;
    const auto sample = static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8));
    const auto scaled = static_cast<int16_t>(sample * level / 65536);
    bytes[i] = static_cast<uint8_t>(scaled & 0xFF);
    bytes[i + 1] = static_cast<uint8_t>((scaled >> 8) & 0xFF);
  }
}

void Call(HWAVEIN device, UINT message, DWORD_PTR param) {
  if (device->callback != nullptr) device->callback(device, message, device->instance, param, 0);
  if (device->notify_thread != 0 && message == WIM_DATA) {
    PostThreadMessage(device->notify_thread, MM_WIM_DATA, reinterpret_cast<WPARAM>(device),
                      static_cast<LPARAM>(param));
  }
}

void DriverThread(HWAVEIN device) {
  Call(device, WIM_OPEN, 0);
  std::unique_lock hold(device->lock);
  while (true) {
    if (!device->finished.empty()) {
      WAVEHDR* header = device->finished.front();
      device->finished.pop_front();
      hold.unlock();
      Call(device, WIM_DATA, reinterpret_cast<DWORD_PTR>(header));
      hold.lock();
      ++device->delivered_count;
      device->delivered.notify_all();
      continue;
    }
    if (device->closing) break;
    int wait_ms = 50;
    if (device->started && !device->queue.empty() && !Tests().stop_delivering.load()) {
      WAVEHDR* header = device->queue.front();
      const size_t room = header->dwBufferLength - header->dwBytesRecorded;
      auto* at = reinterpret_cast<uint8_t*>(header->lpData) + header->dwBytesRecorded;
      const size_t read = device->source->Read({at, room});
      ApplyMicrophoneVolume(device->channels, at, read);
      header->dwBytesRecorded += static_cast<DWORD>(read);
      if (header->dwBytesRecorded == header->dwBufferLength) {
        HandBackLocked(device, /*all=*/false);
        continue;
      }
      wait_ms = device->source->WaitMilliseconds(header->dwBufferLength - header->dwBytesRecorded);
    } else if (device->started) {
      wait_ms = 10;  // a removed device, or no buffer: look again at the test settings soon
    }
    device->wake.wait_for(hold, std::chrono::milliseconds(wait_ms));
  }
  hold.unlock();
  Call(device, WIM_CLOSE, 0);
}

bool ValidHeader(LPWAVEHDR header, UINT size) {
  return header != nullptr && size >= sizeof(WAVEHDR) && header->lpData != nullptr;
}

}  // namespace

UINT waveInGetNumDevs() {
  if (NoDeviceByTest()) return 0;
  if (!SourceFile().empty()) return 1;
  return platform::internal::SdlCaptureAvailable() ? 1 : 0;
}

MMRESULT waveInOpen(LPHWAVEIN device, UINT device_id, const WAVEFORMATEX* format,
                    DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  if (device == nullptr || format == nullptr) return MMSYSERR_INVALPARAM;
  *device = nullptr;
  if (device_id != WAVE_MAPPER && device_id != 0) return MMSYSERR_BADDEVICEID;
  const bool with_callback = flags == CALLBACK_FUNCTION || flags == CALLBACK_THREAD;
  if (with_callback != (callback != 0) ||
      (flags != CALLBACK_FUNCTION && flags != CALLBACK_THREAD && flags != CALLBACK_NULL)) {
    return MMSYSERR_INVALPARAM;
  }
  if (format->wFormatTag != WAVE_FORMAT_PCM || format->wBitsPerSample != 16 ||
      format->nChannels < 1 || format->nChannels > 2 || format->nSamplesPerSec < 1000 ||
      format->nSamplesPerSec > 192000 || format->nBlockAlign != format->nChannels * 2 ||
      format->nAvgBytesPerSec != format->nSamplesPerSec * format->nBlockAlign) {
    return WAVERR_BADFORMAT;
  }
  if (NoDeviceByTest()) return MMSYSERR_BADDEVICEID;
  if (FailsNow("open")) return MMSYSERR_ERROR;

  std::unique_ptr<WaveInSource> source;
  const std::string file = SourceFile();
  if (!file.empty()) {
    WAVEFORMATEX file_format{};
    source = platform::internal::OpenWaveFileSource(file, &file_format);
    if (source == nullptr) return MMSYSERR_ERROR;
    if (file_format.nSamplesPerSec != format->nSamplesPerSec ||
        file_format.nChannels != format->nChannels) {
      return WAVERR_BADFORMAT;
    }
  } else {
    if (!platform::internal::SdlCaptureAvailable()) return MMSYSERR_BADDEVICEID;
    source = platform::internal::OpenSdlCaptureSource(*format);
    if (source == nullptr) return MMSYSERR_ALLOCATED;
  }

  auto* opened = new (std::nothrow) HWAVEIN__;
  if (opened == nullptr) return MMSYSERR_NOMEM;
  opened->source = std::move(source);
  if (flags == CALLBACK_THREAD) {
    opened->notify_thread = static_cast<DWORD>(callback);
  } else {
    opened->callback = reinterpret_cast<WaveInProc>(callback);
  }
  opened->instance = instance;
  opened->channels = format->nChannels;
  {
    // The thread records its id under the lock before it can deliver anything.
    std::lock_guard hold(opened->lock);
    opened->driver = std::thread(DriverThread, opened);
    opened->driver_id = opened->driver.get_id();
  }
  *device = opened;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(header, size)) return MMSYSERR_INVALPARAM;
  if (FailsNow("prepare")) return MMSYSERR_ERROR;
  std::lock_guard hold(device->lock);
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInUnprepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(header, size)) return MMSYSERR_INVALPARAM;
  if (FailsNow("unprepare")) return MMSYSERR_ERROR;
  std::lock_guard hold(device->lock);
  if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInAddBuffer(HWAVEIN device, LPWAVEHDR header, UINT size) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(header, size) || header->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
  if (FailsNow("add")) return MMSYSERR_ERROR;
  std::lock_guard hold(device->lock);
  if ((header->dwFlags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
  if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
  header->dwBytesRecorded = 0;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  device->queue.push_back(header);
  device->wake.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInStart(HWAVEIN device) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (FailsNow("start")) return MMSYSERR_ERROR;
  std::lock_guard hold(device->lock);
  if (!device->started) {
    device->source->Start();
    device->started = true;
  }
  device->wake.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInStop(HWAVEIN device) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (FailsNow("stop")) return MMSYSERR_ERROR;
  std::unique_lock hold(device->lock);
  if (device->started) {
    device->source->Stop();
    device->started = false;
  }
  HandBackLocked(device, /*all=*/false);
  WaitDeliveredLocked(device, hold);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInReset(HWAVEIN device) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (FailsNow("reset")) return MMSYSERR_ERROR;
  std::unique_lock hold(device->lock);
  if (device->started) {
    device->source->Stop();
    device->started = false;
  }
  HandBackLocked(device, /*all=*/true);
  WaitDeliveredLocked(device, hold);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN device) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (FailsNow("close")) return MMSYSERR_ERROR;
  {
    std::lock_guard hold(device->lock);
    if (!device->queue.empty()) return WAVERR_STILLPLAYING;
    if (std::this_thread::get_id() == device->driver_id) return MMSYSERR_INVALPARAM;
    device->closing = true;
    device->wake.notify_all();
  }
  // The driver delivers what is still finished, then WIM_CLOSE, then ends.
  device->driver.join();
  delete device;
  return MMSYSERR_NOERROR;
}

namespace platform {

void SetWaveInTestSettings(const WaveInTestSettings& settings) {
  TestState& tests = Tests();
  std::lock_guard hold(tests.lock);
  tests.settings = settings;
  tests.calls = 0;
  tests.stop_delivering = settings.stop_delivering;
}

}  // namespace platform

MMRESULT waveInGetDevName(UINT device_id, LPSTR name, UINT size) {
  if (name == nullptr || size == 0) return MMSYSERR_INVALPARAM;
  if ((device_id != 0 && device_id != WAVE_MAPPER) || waveInGetNumDevs() == 0) {
    return MMSYSERR_BADDEVICEID;
  }
  std::snprintf(name, size, "%s", SourceFile().empty() ? "Microphone" : "Microphone (WAV file)");
  return MMSYSERR_NOERROR;
}

MMRESULT waveInGetErrorText(MMRESULT error, LPSTR text, UINT size) {
  return waveOutGetErrorText(error, text, size);
}
