// Wave-out devices: the header queue, its timing on the platform clock, the volume, and the
// player thread that marks headers done and hands played blocks to the backend.

#include "platform/sound/wave_out.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/internal/wave_out_backend.h"
#include "platform/sound/sound_testing.h"
#include "platform/window/clock.h"
#include "platform/window/message_queue.h"

using platform::internal::WaveOutBackend;

// One open device, shared by the caller's threads and its own player thread. waveOutOpen fills
// `format`, `backend` and `notify_thread` before that thread starts, and waveOutClose deletes the
// struct after the thread has ended.
struct HWAVEOUT__ {
  std::mutex lock;
  WAVEFORMATEX format{};
  std::unique_ptr<WaveOutBackend> backend;  // calls serialised by `lock`
  DWORD volume = 0xFFFFFFFF;                // guarded by `lock`
  struct Entry {
    WAVEHDR* header;
    uint64_t endMicroseconds;  // on the platform clock
  };
  std::deque<Entry> queue;            // guarded by `lock`, in playing order
  // Where the last queued block ends. It counts only while `queue` holds something: waveOutReset
  // leaves it stale, and waveOutWrite starts from the current time when the queue is empty.
  uint64_t queueEndMicroseconds = 0;  // guarded by `lock`
  // Every ApplyVolume call overwrites it, so the span a backend receives holds that block only
  // until the next one is processed.
  std::vector<uint8_t> scratch;       // guarded by `lock`: a block after the volume
  std::condition_variable queueChanged;
  bool closing = false;     // guarded by `lock`
  DWORD notify_thread = 0;  // CALLBACK_THREAD: where MM_WOM_DONE goes
  std::thread player;
};

namespace {

std::atomic<bool> g_refuse_devices{false};
// Devices opened in this process, for the WAV files' names.
std::atomic<int> g_wav_devices{0};

// Header flags are read by the control's thread while the player thread marks headers done.
DWORD LoadFlags(WAVEHDR* header) {
  return std::atomic_ref<DWORD>(header->dwFlags).load(std::memory_order_acquire);
}
void StoreFlags(WAVEHDR* header, DWORD flags) {
  // The load and the store are two separate steps, so callers that change a flag hold the device's
  // lock; otherwise two updates could overwrite each other.
  std::atomic_ref<DWORD>(header->dwFlags).store(flags, std::memory_order_release);
}

// The clock moves in steps of 1000 here. Microseconds are kept because block lengths are often no
// whole milliseconds: 100 bytes at 16000 bytes per second last 6250.
uint64_t NowMicroseconds() { return static_cast<uint64_t>(GetTickCount64()) * 1000; }

// waveOutSetVolume acts on the samples: each channel's level v (left in the low word, right in
// the high word; mono takes the low word) scales by v / 65536, truncated toward zero, except
// 0xFFFF, which leaves the samples as they are.
void ApplyVolume(const WAVEFORMATEX& format, DWORD volume, const uint8_t* in, size_t bytes,
                 std::vector<uint8_t>* out) {
  // Works on a copy because the caller's samples must stay unscaled: the same block is scaled once
  // for Queued and again for Played, each time with the volume then in force.
  out->assign(in, in + bytes);
  const int64_t levels[2] = {volume & 0xFFFF, volume >> 16};
  const int channels = format.nChannels;
  if (levels[0] == 0xFFFF && (channels == 1 || levels[1] == 0xFFFF)) return;
  uint8_t* data = out->data();
  if (format.wBitsPerSample == 16) {
    for (size_t i = 0; i + 1 < bytes; i += 2) {
      // i / 2 is the sample's index, so in stereo even samples take the left level and odd ones
      // the right; in mono the remainder is 0 each time.
      const int64_t level = levels[(i / 2) % channels];
      if (level == 0xFFFF) continue;
      const auto sample = static_cast<int16_t>(data[i] | (data[i + 1] << 8));
      // Signed division gives the truncation toward zero: -3 at level 0x8000 is -98304 / 65536 =
      // -1, where a right shift would give -2.
      const auto scaled = static_cast<int16_t>(sample * level / 65536);
      data[i] = static_cast<uint8_t>(scaled & 0xFF);
      data[i + 1] = static_cast<uint8_t>((scaled >> 8) & 0xFF);
    }
  } else {
    for (size_t i = 0; i < bytes; ++i) {
      const int64_t level = levels[i % channels];
      if (level == 0xFFFF) continue;
      // 8-bit PCM is unsigned with silence at 128, so the distance from 128 is scaled: 28 at level
      // 0x8000 becomes -100 / 2 + 128 = 78, and level 0 gives 128.
      data[i] = static_cast<uint8_t>((data[i] - 128) * level / 65536 + 128);
    }
  }
}

void NotifyDone(HWAVEOUT device, WAVEHDR* header) {
  // Zero stands for a CALLBACK_NULL device; waveOutOpen refuses a zero thread id for
  // CALLBACK_THREAD, so the two can't be confused.
  if (device->notify_thread == 0) return;
  PostThreadMessage(device->notify_thread, MM_WOM_DONE, reinterpret_cast<WPARAM>(device),
                    reinterpret_cast<LPARAM>(header));
}

// Marks the headers whose playing time has passed as done and hands them to the backend.
// Called with the device's lock.
void Advance(HWAVEOUT device) {
  const uint64_t now = NowMicroseconds();
  // Each block ends no earlier than the one before it, so checking the front is enough. A late
  // call catches up by retiring several blocks in one pass, in playing order.
  while (!device->queue.empty() && device->queue.front().endMicroseconds <= now) {
    WAVEHDR* header = device->queue.front().header;
    device->queue.pop_front();
    ApplyVolume(device->format, device->volume, reinterpret_cast<const uint8_t*>(header->lpData),
                header->dwBufferLength, &device->scratch);
    device->backend->Played(device->scratch);
    // The samples must have been read by now, because the owner may refill or free the buffer once
    // WHDR_DONE shows. A single store swaps both flags, so no reader sees a header that is neither
    // queued nor done.
    StoreFlags(header, (LoadFlags(header) & ~WHDR_INQUEUE) | WHDR_DONE);
    NotifyDone(device, header);
  }
}

// The player: wakes when a queued header's time may have come (every 20 ms of real time at
// most, or when a manual clock is advanced) and when the queue changes.
void PlayerLoop(HWAVEOUT device) {
  std::unique_lock<std::mutex> hold(device->lock);
  while (!device->closing) {
    Advance(device);
    if (device->queue.empty()) {
      // The predicate is tested before sleeping too, so a block queued or a close requested
      // beforehand isn't missed. The `continue` then tests `closing` again before anything else.
      device->queueChanged.wait(hold, [&] { return device->closing || !device->queue.empty(); });
      continue;
    }
    const uint64_t now = NowMicroseconds();
    const uint64_t end = device->queue.front().endMicroseconds;
    // Rounds up, so 6250 microseconds wait 7 ms; rounding down would wake the thread just before
    // the end. The comparison keeps the unsigned subtraction from wrapping when the end has
    // already passed.
    const uint64_t wait_ms = end > now ? (end - now + 999) / 1000 : 0;
    // Other calls on the device must get the lock during the sleep. They may change the queue
    // meanwhile, so the loop works everything out afresh afterwards.
    hold.unlock();
    Sleep(static_cast<DWORD>(std::min<uint64_t>(wait_ms, 20)));
    hold.lock();
  }
}

bool ValidFormat(const WAVEFORMATEX& format) {
  if (format.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (format.nChannels != 1 && format.nChannels != 2) return false;
  if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) return false;
  if (format.nSamplesPerSec < 1000 || format.nSamplesPerSec > 192000) return false;
  DWORD align = format.nChannels * format.wBitsPerSample / 8;
  // For 16-bit stereo at 8000 Hz the alignment must be 4 and the byte rate 32000. An accepted rate
  // is therefore never zero, which waveOutWrite needs when it divides by it.
  return format.nBlockAlign == align && format.nAvgBytesPerSec == format.nSamplesPerSec * align;
}

// PATH for the first device, PATH with "-N" before the extension for the Nth.
std::string NumberedPath(const std::string& path, int number) {
  if (number <= 1) return path;
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  const std::string suffix = "-" + std::to_string(number);
  // A dot before the last slash belongs to a directory: "out.d/take" becomes "out.d/take-2", while
  // "out/take.wav" becomes "out/take-2.wav".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + suffix;
  return path.substr(0, dot) + suffix + path.substr(dot);
}

}  // namespace

namespace platform::internal {

std::unique_ptr<WaveOutBackend> OpenWaveOutBackend(const WAVEFORMATEX& format, MMRESULT* error) {
  *error = MMSYSERR_NOERROR;
  if (g_refuse_devices.load()) {
    *error = MMSYSERR_NODRIVER;
    return nullptr;
  }
  const char* file = std::getenv("PLATFORM_WAVE_OUT_FILE");
  if (file != nullptr && file[0] != '\0') {
    // The number is used up even when the file can't be created, and that failure is returned
    // instead of falling back to another backend.
    const std::string path = NumberedPath(file, ++g_wav_devices);
    std::unique_ptr<WaveOutBackend> backend = OpenWavFileBackend(path, format);
    if (backend == nullptr) {
      std::fprintf(stderr, "wave-out: cannot create %s\n", path.c_str());
      *error = MMSYSERR_ERROR;
    }
    return backend;
  }
  // Failing to open SDL is no error: the null device takes over, `error` stays MMSYSERR_NOERROR,
  // and headers still complete on time.
  if (std::unique_ptr<WaveOutBackend> sdl = OpenSdlBackend(format)) return sdl;
  return OpenNullBackend();
}

}  // namespace platform::internal

namespace platform::testing {

// Read only while a backend is being opened, so devices that are already open keep playing.
void RefuseWaveOutDevices(bool refuse) { g_refuse_devices.store(refuse); }

// The next device writes to the plain path again, which empties a file left there by an earlier
// one.
void RestartWaveOutFileNumbering() { g_wav_devices.store(0); }

}  // namespace platform::testing

MMRESULT waveOutOpen(LPHWAVEOUT device, UINT device_id, const WAVEFORMATEX* format,
                     DWORD_PTR callback, DWORD_PTR /*instance*/, DWORD flags) {
  if (device == nullptr || format == nullptr) return MMSYSERR_INVALPARAM;
  *device = nullptr;
  if (device_id != WAVE_MAPPER && device_id != 0) return MMSYSERR_BADDEVICEID;
  const bool to_thread = flags == CALLBACK_THREAD && callback != 0;
  // Refuses a callback value without CALLBACK_THREAD, CALLBACK_THREAD with a zero thread id, and
  // any other flag.
  if (!to_thread && (callback != 0 || flags != CALLBACK_NULL)) return MMSYSERR_INVALPARAM;
  if (!ValidFormat(*format)) return WAVERR_BADFORMAT;
  MMRESULT error = MMSYSERR_NOERROR;
  std::unique_ptr<WaveOutBackend> backend = platform::internal::OpenWaveOutBackend(*format, &error);
  if (backend == nullptr) return error != MMSYSERR_NOERROR ? error : MMSYSERR_ERROR;
  auto* opened = new (std::nothrow) HWAVEOUT__;
  if (opened == nullptr) return MMSYSERR_NOMEM;
  opened->format = *format;
  opened->backend = std::move(backend);
  opened->notify_thread = to_thread ? static_cast<DWORD>(callback) : 0;
  // Started last, because PlayerLoop uses the fields at once and the assignments above are made
  // without the lock.
  opened->player = std::thread(PlayerLoop, opened);
  *device = opened;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  // `lpData` is checked here and not in waveOutWrite, which instead demands the WHDR_PREPARED flag
  // set below.
  if (header == nullptr || size < sizeof(WAVEHDR) || header->lpData == nullptr) {
    return MMSYSERR_INVALPARAM;
  }
  std::lock_guard<std::mutex> hold(device->lock);
  StoreFlags(header, LoadFlags(header) | WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> hold(device->lock);
  // Retires blocks whose time is up even if the player thread hasn't woken yet, so a header that
  // has finished isn't reported as still playing.
  Advance(device);
  const DWORD flags = LoadFlags(header);
  if ((flags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
  StoreFlags(header, flags & ~WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> hold(device->lock);
  // Must come before the queue is tested: a finished block left in it would make the new one start
  // at a time already past. It also lets a header that has just finished be written again.
  Advance(device);
  const DWORD flags = LoadFlags(header);
  if ((flags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
  if ((flags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
  const uint64_t now = NowMicroseconds();
  const uint64_t start = device->queue.empty() ? now : device->queueEndMicroseconds;
  // At 16000 bytes per second 320 bytes last 20000: behind a queue ending at 1020000 the block
  // ends at 1040000. The cast matters, since in 32 bits the product would overflow from 4295 bytes
  // on.
  device->queueEndMicroseconds = start + static_cast<uint64_t>(header->dwBufferLength) * 1000000 /
                                             device->format.nAvgBytesPerSec;
  StoreFlags(header, (flags & ~WHDR_DONE) | WHDR_INQUEUE);
  device->queue.push_back({header, device->queueEndMicroseconds});
  ApplyVolume(device->format, device->volume, reinterpret_cast<const uint8_t*>(header->lpData),
              header->dwBufferLength, &device->scratch);
  device->backend->Queued(device->scratch);
  // Wakes a player waiting on an empty queue; it goes on once this call releases the lock.
  device->queueChanged.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> hold(device->lock);
  // Blocks that have already finished still reach Played; those left in the queue are marked done
  // below without it.
  Advance(device);
  for (const HWAVEOUT__::Entry& entry : device->queue) {
    StoreFlags(entry.header, (LoadFlags(entry.header) & ~WHDR_INQUEUE) | WHDR_DONE);
    NotifyDone(device, entry.header);
  }
  device->queue.clear();
  device->backend->Reset();
  device->queueChanged.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> hold(device->lock);
  // Samples already handed to Queued keep their old level; the new one applies from the next
  // ApplyVolume call.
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
    // The device stays open and usable after this refusal; waveOutReset empties the queue so that
    // a close can succeed.
    if (!device->queue.empty()) return WAVERR_STILLPLAYING;
    device->closing = true;
  }
  device->queueChanged.notify_all();
  // The lock has to be released before this, because the player needs it to see `closing` and
  // leave its loop. Deleting the device first would destroy a running thread and the mutex it
  // uses.
  device->player.join();
  delete device;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetErrorText(MMRESULT error, LPSTR text, UINT size) {
  static constexpr struct {
    MMRESULT code;
    const char* text;
  } kTexts[] = {
      {MMSYSERR_NOERROR, "The command was carried out."},
      {MMSYSERR_ERROR, "An unknown error occurred."},
      {MMSYSERR_BADDEVICEID, "The device identifier is out of range."},
      {MMSYSERR_ALLOCATED, "The device is already in use by another program."},
      {MMSYSERR_INVALHANDLE, "The device handle is not valid."},
      {MMSYSERR_NODRIVER, "No sound device is installed."},
      {MMSYSERR_NOMEM, "There is not enough memory for this task."},
      {MMSYSERR_NOTSUPPORTED, "The function is not supported."},
      {MMSYSERR_INVALPARAM, "A parameter passed to the function is not valid."},
      {WAVERR_BADFORMAT, "The sound format is not supported by the device."},
      {WAVERR_STILLPLAYING, "The buffers are still in use."},
      {WAVERR_UNPREPARED, "The buffer is not prepared."},
  };
  if (text == nullptr || size == 0) return MMSYSERR_INVALPARAM;
  for (const auto& entry : kTexts) {
    if (entry.code != error) continue;
    // Cuts the text to size - 1 characters and ends it with a 0, so a size of 1 yields an empty
    // string.
    std::snprintf(text, size, "%s", entry.text);
    return MMSYSERR_NOERROR;
  }
  text[0] = '\0';
  return MMSYSERR_BADERRNUM;
}
