#pragma once
// Wave-in: a PCM input device that fills the buffers queued to it, in order, and hands each
// back to the caller's callback function when it is full.
//
// Devices, in order of choice:
// - a WAV file named by the environment variable PLATFORM_WAVE_IN_FILE (16-bit PCM): every
//   open plays it from its start, filling buffers at the file's own rate as the platform
//   clock (GetTickCount; the manual clock in tests) advances, then silence;
// - the default SDL2 capture device, when one opens;
// - none: waveInGetNumDevs returns 0.
//
// Threads: every open device has a driver thread of its own, which delivers WIM_OPEN, each
// WIM_DATA and WIM_CLOSE to the callback. No lock of the device is held while the callback
// runs, so the callback may call waveInAddBuffer. waveInReset and waveInStop return once the
// buffers they hand back have been delivered by WIM_DATA. waveInClose must not be called
// from the callback. Calls on one device from several threads are serialised.

#include <string>

#include "platform/base_types.h"
#include "platform/sound/wave_out.h"

#pragma GCC visibility push(default)

PLATFORM_DECLARE_HANDLE(HWAVEIN);
using LPHWAVEIN = HWAVEIN*;

inline constexpr DWORD CALLBACK_FUNCTION = 0x00030000;

inline constexpr UINT WIM_OPEN = 0x3BE;
inline constexpr UINT WIM_CLOSE = 0x3BF;
inline constexpr UINT WIM_DATA = 0x3C0;

// The callback: (device, message, instance data, parameter 1, parameter 2). For WIM_DATA the
// first parameter is the finished header, whose dwBytesRecorded says how much it holds.
using WaveInProc = void (*)(HWAVEIN device, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                            DWORD_PTR param2);

// How many input devices the system has: 0 or 1.
UINT waveInGetNumDevs();
// Opens the device (WAVE_MAPPER or 0) for 16-bit PCM; a WAV file device takes only the file's
// own format (WAVERR_BADFORMAT otherwise). `callback` is a WaveInProc with CALLBACK_FUNCTION,
// a thread id with CALLBACK_THREAD (each filled header is posted to it as MM_WIM_DATA, with
// the device and the header), or 0 with CALLBACK_NULL. MMSYSERR_BADDEVICEID when the system has no
// input device.
MMRESULT waveInOpen(LPHWAVEIN device, UINT device_id, const WAVEFORMATEX* format,
                    DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT waveInPrepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size);
// WAVERR_STILLPLAYING while the header is queued.
MMRESULT waveInUnprepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size);
// Queues a prepared header to be filled; WAVERR_UNPREPARED when it is not prepared.
MMRESULT waveInAddBuffer(HWAVEIN device, LPWAVEHDR header, UINT size);
// Starts (or resumes) recording into the queued buffers.
MMRESULT waveInStart(HWAVEIN device);
// Stops recording; a partly filled buffer is handed back, empty buffers stay queued.
MMRESULT waveInStop(HWAVEIN device);
// Stops recording and hands back every queued buffer, the partly filled one with what it holds.
MMRESULT waveInReset(HWAVEIN device);
// WAVERR_STILLPLAYING while buffers are queued.
MMRESULT waveInClose(HWAVEIN device);
// The name of input device `device_id` (0, or WAVE_MAPPER for the default), cut to fit
// `size` bytes with its 0; MMSYSERR_BADDEVICEID when there is no such device.
MMRESULT waveInGetDevName(UINT device_id, LPSTR name, UINT size);
// As waveOutGetErrorText.
MMRESULT waveInGetErrorText(MMRESULT error, LPSTR text, UINT size);

namespace platform {

// Settings for tests of code that records; they apply to devices opened (and, for
// `stop_delivering`, running) after the call.
struct WaveInTestSettings {
  bool no_device = false;  // waveInGetNumDevs gives 0 and every open fails
  // The call, by name ("open", "prepare", "add", "start", "reset", "stop", "unprepare",
  // "close"), that fails with MMSYSERR_ERROR on its `fail_on_call`-th use from now (1 = the
  // next), doing nothing; later calls succeed again. Empty: none fails.
  std::string fail_operation;
  int fail_on_call = 1;
  // A removed device: the driver fills and hands back nothing any more, not even at a reset
  // (whose buffers leave the queue unfilled and without WIM_DATA).
  bool stop_delivering = false;
  // Used instead of PLATFORM_WAVE_IN_FILE when not empty.
  std::string source_file;
};

void SetWaveInTestSettings(const WaveInTestSettings& settings);

}  // namespace platform

#pragma GCC visibility pop
