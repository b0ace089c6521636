#pragma once
// CAdpcmPlayer: decodes one IMA ADPCM block per sound frame into 16-bit PCM and plays it on a
// wave-out device, cycling through four output headers of its own. A header still queued on
// the device is never rewritten: when decoding outruns playing, that frame's sound is dropped.
//
// Threads: Open and Close while no frame is being played; DecodeAndPlay on one thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/debug/diagnostic_limiter.h"
#include "platform/sound/wave_out.h"
#include "stream_dvr_viewer/adpcm_decoder.h"

class CAdpcmPlayer {
 public:
  static constexpr int kHeaders = 4;

  CAdpcmPlayer();
  virtual ~CAdpcmPlayer();
  CAdpcmPlayer(const CAdpcmPlayer&) = delete;
  CAdpcmPlayer& operator=(const CAdpcmPlayer&) = delete;

  // Channels, rate and block size by their table indexes; closes first, allocates the buffers
  // and opens the system's device. False for an index outside its table or when no device
  // opens: then nothing is played.
  bool Open(int channel_index, int rate_index, int block_index);
  void AllocBuffers();
  // 0 when not opened, else 1 once the headers, device and buffers are gone.
  int Close();

  // The block buffer the caller fills with one frame's ADPCM data (block bytes), or null.
  uint8_t* InputBuffer() { return m_input.empty() ? nullptr : m_input.data(); }
  size_t BlockBytes() const { return m_blockBytes; }

  // Decodes the first `data_bytes` input bytes (at most a block; whole 8-byte groups in
  // stereo) from the states (step index, predictor) of channels 0 and 1, and writes them to
  // the next header. Nothing is written without a device, for no samples, or while that header
  // is still queued (one line on stderr per run of such drops; a DVR that sends sound faster
  // than it plays starts a run at every block played, so the lines are limited).
  void DecodeAndPlay(const int32_t step_indexes[2], const int32_t predictors[2], size_t data_bytes);
  // The samples DecodeAndPlay would put into its output buffer, without a device; the count.
  size_t Decode(const int32_t step_indexes[2], const int32_t predictors[2], size_t data_bytes);
  const int16_t* Output() const { return m_output.data(); }

  bool HasDevice() const { return m_device != nullptr; }
  // How many of the four headers the device still holds.
  int QueuedHeaders();

 private:
  const std::array<int, 2> m_channelTable;
  const std::array<int, 8> m_rateTable;
  const std::array<int, 3> m_blockTable;
  int m_channels = 1;
  size_t m_blockBytes = 0;
  size_t m_outputBytes = 0;
  std::vector<int16_t> m_output;
  std::vector<uint8_t> m_input;
  HWAVEOUT m_device = nullptr;
  int32_t m_opened = 0;
  std::array<WAVEHDR, kHeaders> m_headers{};
  std::array<std::vector<int16_t>, kHeaders> m_headerData;
  int m_nextHeader = 0;
  bool m_dropping = false;
  platform::DiagnosticLimiter m_diagnostics;
};

// The bytes of a sound frame before its ADPCM data.
inline constexpr int32_t kAdpcmFrameHeaderBytes = 64;

// Plays a sound frame on `player`: the ADPCM data after its 64-byte header (at most a block),
// from channel 0's predictor and step index at bytes 56 and 58 and channel 1's at 60 and 62.
// Frames under 64 bytes are skipped.
void PlayAdpcmFrame(CAdpcmPlayer& player, const uint8_t* frame, int32_t length);
