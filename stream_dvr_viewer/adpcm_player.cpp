/*
 * Plays ADPCM frames through a waveOut device using a ring of kHeaders buffers. Open() picks the
 * format by table index and allocates the buffers, PlayAdpcmFrame() splits a frame into decoder
 * state and sound data, and DecodeAndPlay() decodes it into the next free buffer and queues that.
 * Each frame brings its own decoder state, so a dropped frame does not disturb the decoding of the
 * next. Nothing waits for the device: when the ring is full, sound is dropped.
 */
#include "stream_dvr_viewer/adpcm_player.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// The flags can change while the device plays the buffer, hence the atomic read; acquire ordering
// keeps later writes to the buffer behind it.
bool IsQueued(WAVEHDR& header) {
  return (std::atomic_ref<DWORD>(header.dwFlags).load(std::memory_order_acquire) & WHDR_INQUEUE) !=
         0;
}

}  // namespace

CAdpcmPlayer::CAdpcmPlayer()
    : m_channelTable{1, 2},
      m_rateTable{8000, 11025, 16000, 22050, 32000, 32075, 44100, 48000},
      m_blockTable{1024, 2048, 4096} {}

CAdpcmPlayer::~CAdpcmPlayer() { Close(); }

bool CAdpcmPlayer::Open(int channel_index, int rate_index, int block_index) {
  // Closing comes before the index checks, so a refused Open() also ends the earlier playback.
  Close();
  if (channel_index < 0 || channel_index >= static_cast<int>(m_channelTable.size()) ||
      rate_index < 0 || rate_index >= static_cast<int>(m_rateTable.size()) || block_index < 0 ||
      block_index >= static_cast<int>(m_blockTable.size())) {
    return false;
  }
  m_channels = m_channelTable[static_cast<size_t>(channel_index)];
  m_blockBytes = static_cast<size_t>(m_blockTable[static_cast<size_t>(block_index)]);
  // Each input byte gives two samples of two bytes: a 1024-byte block needs 4096 bytes of output.
  m_outputBytes = 4 * m_blockBytes;
  AllocBuffers();
  const int rate = m_rateTable[static_cast<size_t>(rate_index)];
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(m_channels);
  format.nSamplesPerSec = static_cast<DWORD>(rate);
  format.nAvgBytesPerSec = static_cast<DWORD>(rate * m_channels * 2);
  format.nBlockAlign = static_cast<WORD>(m_channels * 2);
  format.wBitsPerSample = 16;
  HWAVEOUT device = nullptr;
  if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
    // The buffers stay allocated and m_opened stays 1, so Decode() still works without a device
    // while DecodeAndPlay() returns at once.
    return false;
  }
  m_device = device;
  return true;
}

void CAdpcmPlayer::AllocBuffers() {
  m_input.assign(m_blockBytes, 0);
  m_output.assign(m_outputBytes / 2, 0);
  for (size_t i = 0; i < kHeaders; ++i) {
    m_headerData[i].assign(m_outputBytes / 2, 0);
    m_headers[i] = WAVEHDR{};
    // The header keeps a raw pointer into the vector, so m_headerData[i] must not be resized while
    // the header is in use.
    m_headers[i].lpData = reinterpret_cast<LPSTR>(m_headerData[i].data());
    m_headers[i].dwBufferLength = static_cast<DWORD>(m_outputBytes);
  }
  m_nextHeader = 0;
  m_dropping = false;
  m_opened = 1;
}

int CAdpcmPlayer::Close() {
  if (m_opened == 0) return 0;
  if (m_device != nullptr) {
    // The order matters: the reset takes back queued buffers, which can then be unprepared, and
    // only after that may the device be closed and their memory freed.
    waveOutReset(m_device);
    for (WAVEHDR& header : m_headers) waveOutUnprepareHeader(m_device, &header, sizeof(header));
    waveOutClose(m_device);
    m_device = nullptr;
  }
  m_input.clear();
  m_output.clear();
  for (auto& data : m_headerData) data.clear();
  m_headers = {};
  m_opened = 0;
  return 1;
}

int CAdpcmPlayer::QueuedHeaders() {
  int queued = 0;
  for (WAVEHDR& header : m_headers) queued += IsQueued(header) ? 1 : 0;
  return queued;
}

size_t CAdpcmPlayer::Decode(const int32_t step_indexes[2], const int32_t predictors[2],
                            size_t data_bytes) {
  if (m_opened == 0) return 0;
  std::array<AdpcmState, 2> states{AdpcmState{step_indexes[0], predictors[0]},
                                   AdpcmState{step_indexes[1], predictors[1]}};
  // The cap at one block keeps the read inside m_input and the samples inside m_output.
  return DecodeAdpcmGroups(m_input.data(), std::min(data_bytes, m_blockBytes), m_channels, states,
                           m_output.data());
}

void CAdpcmPlayer::DecodeAndPlay(const int32_t step_indexes[2], const int32_t predictors[2],
                                 size_t data_bytes) {
  if (m_opened == 0 || m_device == nullptr) return;
  WAVEHDR& header = m_headers[static_cast<size_t>(m_nextHeader)];
  // Headers are used in turn, so if this one is still queued the ring has no free place.
  // m_dropping limits the report to one per run of drops.
  if (IsQueued(header)) {
    if (!m_dropping) {
      m_diagnostics.Report("Drelin runs of sound frames dropped",
                           "ADPCM player: sound outruns playing, frames dropped");
    }
    m_dropping = true;
    return;
  }
  m_dropping = false;
  const size_t samples = Decode(step_indexes, predictors, data_bytes);
  // Happens for example with stereo data shorter than one 8-byte group; the header stays next in
  // turn.
  if (samples == 0) return;
  // The header may still be prepared from its last turn, and its length is about to change, so it
  // is prepared afresh.
  waveOutUnprepareHeader(m_device, &header, sizeof(header));
  std::memcpy(header.lpData, m_output.data(), samples * 2);
  header.dwBufferLength = static_cast<DWORD>(samples * 2);
  waveOutPrepareHeader(m_device, &header, sizeof(header));
  waveOutWrite(m_device, &header, sizeof(header));
  m_nextHeader = (m_nextHeader + 1) % kHeaders;
}

void PlayAdpcmFrame(CAdpcmPlayer& player, const uint8_t* frame, int32_t length) {
  if (player.InputBuffer() == nullptr || frame == nullptr || length < kAdpcmFrameHeaderBytes) {
    return;
  }
  const size_t data_bytes =
      std::min(static_cast<size_t>(length - kAdpcmFrameHeaderBytes), player.BlockBytes());
  std::memcpy(player.InputBuffer(), frame + kAdpcmFrameHeaderBytes, data_bytes);
  // Little-endian and signed: bytes 0x00 0x80 give -32768.
  auto predictor = [frame](size_t at) {
    return static_cast<int32_t>(static_cast<int16_t>(frame[at] | (frame[at + 1] << 8)));
  };
  // Channel 0 has its predictor at 56 and index at 58, channel 1 at 60 and 62; mono decoding uses
  // the second pair. An index byte above 88 is clamped by the decoder.
  const int32_t step_indexes[2] = {frame[58], frame[62]};
  const int32_t predictors[2] = {predictor(56), predictor(60)};
  player.DecodeAndPlay(step_indexes, predictors, data_bytes);
}
