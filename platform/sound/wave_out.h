#pragma once
// Wave-out: a PCM output device that plays queued blocks in order. What it plays through is
// chosen at the open: a WAV file when PLATFORM_WAVE_OUT_FILE names one (the first device of a
// process writes that path, the Nth the path with "-N" before its extension: exactly the
// samples played, after the volume, in playing order; nothing for underruns or for blocks that
// waveOutReset took back); else SDL2 audio when an output device opens; else the null device,
// which plays nothing. On each of them a block written to the device is done once its playing
// time (bytes / average bytes per second) has passed on the platform clock after the blocks
// queued before it, so a manual clock drives playing in tests. The device's player thread
// marks headers done; header flags are stored and read atomically.
//
// Threads: a device may be used from any thread; calls on one device are serialised.

#include "platform/base_types.h"

#pragma GCC visibility push(default)

PLATFORM_DECLARE_HANDLE(HWAVEOUT);
using LPHWAVEOUT = HWAVEOUT*;
using MMRESULT = UINT;
using DWORD_PTR = ULONG_PTR;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFF;
inline constexpr WORD WAVE_FORMAT_PCM = 1;
inline constexpr DWORD CALLBACK_NULL = 0;
// The callback argument is a thread id: each event is posted to that thread's queue.
inline constexpr DWORD CALLBACK_THREAD = 0x00020000;

// Thread messages of CALLBACK_THREAD devices: wParam the device, lParam the header.
inline constexpr UINT MM_WOM_DONE = 0x3BD;
inline constexpr UINT MM_WIM_DATA = 0x3C0;

struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};

inline constexpr DWORD WHDR_DONE = 0x1;
inline constexpr DWORD WHDR_PREPARED = 0x2;
inline constexpr DWORD WHDR_INQUEUE = 0x10;

struct WAVEHDR {
  LPSTR lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};
using LPWAVEHDR = WAVEHDR*;

// Opens the device for 8- or 16-bit PCM, 1 or 2 channels, 1000..192000 Hz, with the block
// alignment and byte rate consistent with them; WAVERR_BADFORMAT otherwise. CALLBACK_NULL, or
// CALLBACK_THREAD with a thread id: each header marked done (played, or taken back by
// waveOutReset) is then posted to that thread as MM_WOM_DONE (MMSYSERR_INVALPARAM otherwise).
// MMSYSERR_ERROR when the WAV file cannot be created; MMSYSERR_NODRIVER while a test refuses
// devices (sound_testing.h).
MMRESULT waveOutOpen(LPHWAVEOUT device, UINT device_id, const WAVEFORMATEX* format,
                     DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size);
// WAVERR_STILLPLAYING while the header is queued.
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size);
// Queues a prepared header; WAVERR_UNPREPARED when it is not prepared.
MMRESULT waveOutWrite(HWAVEOUT device, LPWAVEHDR header, UINT size);
// Ends playing: every queued header is marked done and leaves the queue.
MMRESULT waveOutReset(HWAVEOUT device);
// Left channel in the low 16 bits, right in the high 16 bits; a mono device takes the low word.
// Acts on the samples of blocks queued (SDL2) or played (WAV file) from then on: a level of
// 0xFFFF leaves them as they are, any other level v scales them by v / 65536, truncated toward
// zero.
MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume);
MMRESULT waveOutGetVolume(HWAVEOUT device, DWORD* volume);
// WAVERR_STILLPLAYING while headers are queued.
MMRESULT waveOutClose(HWAVEOUT device);

// The text for a wave-out or wave-in error code, cut to fit `size` bytes with its 0;
// MMSYSERR_BADERRNUM for a code without a text.
inline constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
MMRESULT waveOutGetErrorText(MMRESULT error, LPSTR text, UINT size);

#pragma GCC visibility pop
