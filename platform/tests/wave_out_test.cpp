// Wave-out on the null device: format checks, the header life cycle, and closing rules.

#include "platform/sound/wave_out.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = bits;
  format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  return format;
}

TEST(WaveOut, OpensPcmFormatsOnly) {
  struct Case {
    const char* what;
    WAVEFORMATEX format;
    MMRESULT expected;
  } cases[] = {
      {"8 kHz mono 16 bit", Pcm(1, 8000, 16), MMSYSERR_NOERROR},
      {"44.1 kHz stereo 8 bit", Pcm(2, 44100, 8), MMSYSERR_NOERROR},
      {"three channels", Pcm(3, 8000, 16), WAVERR_BADFORMAT},
      {"12 bits", Pcm(1, 8000, 12), WAVERR_BADFORMAT},
      {"rate 0", Pcm(1, 0, 16), WAVERR_BADFORMAT},
  };
  cases[4].format.nAvgBytesPerSec = 0;
  for (const Case& c : cases) {
    HWAVEOUT device = nullptr;
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &c.format, 0, 0, CALLBACK_NULL), c.expected)
        << c.what;
    EXPECT_EQ(device != nullptr, c.expected == MMSYSERR_NOERROR) << c.what;
    if (device != nullptr) {
      EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    }
  }
  WAVEFORMATEX inconsistent = Pcm(1, 8000, 16);
  inconsistent.nBlockAlign = 4;
  HWAVEOUT device = nullptr;
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &inconsistent, 0, 0, CALLBACK_NULL),
            WAVERR_BADFORMAT);
}

TEST(WaveOut, QueuedHeadersPlayUntilResetAndHoldTheDeviceOpen) {
  const WAVEFORMATEX format = Pcm(1, 8000, 16);
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  // One minute of sound: it cannot have played by the time the test looks.
  std::vector<char> minute(8000 * 2 * 60);
  WAVEHDR header{};
  header.lpData = minute.data();
  header.dwBufferLength = static_cast<DWORD>(minute.size());
  EXPECT_EQ(waveOutWrite(device, &header, sizeof header), WAVERR_UNPREPARED);
  ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags & (WHDR_INQUEUE | WHDR_DONE), WHDR_INQUEUE);
  EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof header), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);

  ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags & (WHDR_INQUEUE | WHDR_DONE), WHDR_DONE);
  EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags & WHDR_PREPARED, 0u);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

}  // namespace
