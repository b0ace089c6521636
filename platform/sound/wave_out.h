#pragma once
// Wave-out: a PCM output device that plays queued blocks in order. This build has one
// device, the null device: it plays nothing but keeps real time, so a block written to it
// is marked done once its playing time (bytes / average bytes per second) has passed after
// the blocks queued before it. Done flags are brought up to date by every call on the device.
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
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFF;
inline constexpr WORD WAVE_FORMAT_PCM = 1;
inline constexpr DWORD CALLBACK_NULL = 0;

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
// alignment and byte rate consistent with them; WAVERR_BADFORMAT otherwise. Only
// CALLBACK_NULL is supported (MMSYSERR_INVALPARAM otherwise).
MMRESULT waveOutOpen(LPHWAVEOUT device, UINT device_id, const WAVEFORMATEX* format,
                     DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size);
// WAVERR_STILLPLAYING while the header is queued.
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size);
// Queues a prepared header; WAVERR_UNPREPARED when it is not prepared.
MMRESULT waveOutWrite(HWAVEOUT device, LPWAVEHDR header, UINT size);
// Ends playing: every queued header is marked done and leaves the queue.
MMRESULT waveOutReset(HWAVEOUT device);
// Left channel in the low 16 bits, right in the high 16 bits.
MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume);
MMRESULT waveOutGetVolume(HWAVEOUT device, DWORD* volume);
// WAVERR_STILLPLAYING while headers are queued.
MMRESULT waveOutClose(HWAVEOUT device);

#pragma GCC visibility pop
