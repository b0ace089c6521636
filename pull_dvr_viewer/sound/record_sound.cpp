/*
 * Captures sound on a message-driven thread. InitInstance opens the device and hands it the
 * buffers; each MM_WIM_DATA brings one back, and OnWaveData encodes its sound into shared_.uploads
 * and returns the buffer to the device. The device writes straight into memory owned by blocks_,
 * so the blocks are freed only after it is closed.
 */
#include "pull_dvr_viewer/sound/record_sound.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/host_services/host_services.h"
#include "pull_dvr_viewer/sound/shared_gsm_converters.h"

namespace kavrin {

CRecordSound::CRecordSound(AudioShared& shared, LevelBuffer* level, int device,
                           std::function<void()> queued, int samples_per_second)
    : shared_(shared),
      level_(level),
      device_number_(device),
      queued_(std::move(queued)),
      format_(MonoPcm16Format(samples_per_second)) {}

// The handlers use this class's members, so the thread is joined before those are destroyed.
CRecordSound::~CRecordSound() { JoinForever(); }

BOOL CRecordSound::InitInstance() {
  // Every session's upload starts a new stream.
  ResetGsmEncoder();
  OnStart();
  return TRUE;
}

int CRecordSound::ExitInstance() {
  // After a quit message the device is already closed and this returns at once; it covers a loop
  // that ended otherwise.
  OnStop();
  return 0;
}

BOOL CRecordSound::OnThreadMessage(const MSG& message) {
  switch (message.message) {
    case MM_WIM_DATA:
      OnWaveData(reinterpret_cast<WAVEHDR*>(message.lParam));
      return TRUE;
    case WM_RECORDSOUND_QUIT:
      OnStop();
      PostQuitMessage(0);
      return TRUE;
    default:
      return FALSE;
  }
}

void CRecordSound::ShowError(MMRESULT result) {
  char text[256] = {};
  waveInGetErrorText(result, text, sizeof(text));
  char box[320];
  std::snprintf(box, sizeof(box), "WAVEIN:%x:%s", result, text);
  MessageBox(nullptr, box, "", MB_OK);
}

void CRecordSound::OnStart() {
  if (recording_) return;
  const UINT id = device_number_ < 0 ? WAVE_MAPPER : static_cast<UINT>(device_number_);
  // CALLBACK_THREAD has the device post its messages to this thread, which is how MM_WIM_DATA
  // reaches OnThreadMessage.
  MMRESULT result = waveInOpen(&device_, id, &format_, m_nThreadID, 0, CALLBACK_THREAD);
  if (result != MMSYSERR_NOERROR) {
    device_ = nullptr;
    ShowError(result);
    return;
  }
  for (int i = 0; i < kCaptureBuffers; ++i) {
    auto block = std::make_unique<Block>();
    block->header.lpData = reinterpret_cast<LPSTR>(block->pcm.data());
    block->header.dwBufferLength = kCaptureBufferBytes;
    // A block whose header cannot be prepared is freed here, and capture runs with fewer buffers.
    if (waveInPrepareHeader(device_, &block->header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) continue;
    waveInAddBuffer(device_, &block->header, sizeof(WAVEHDR));
    // Only the pointer moves: the header's address, which the device now holds, stays the same.
    blocks_.push_back(std::move(block));
  }
  result = waveInStart(device_);
  if (result != MMSYSERR_NOERROR) {
    ShowError(result);
    OnStop();
    return;
  }
  recording_ = TRUE;
}

void CRecordSound::OnStop() {
  if (device_ == nullptr) return;
  recording_ = FALSE;
  // NOTE: the device is closed even when stopping it failed: the buffers it held are
  // freed below and must not be filled afterwards.
  if (waveInStop(device_) != MMSYSERR_NOERROR || waveInReset(device_) != MMSYSERR_NOERROR) {
    std::fprintf(stderr, "Kavrin: the sound input did not stop\n");
    waveInReset(device_);
  }
  // Headers are unprepared after the reset, as the device must have let go of them, and before the
  // close, as the call needs the open device.
  for (const std::unique_ptr<Block>& block : blocks_) {
    waveInUnprepareHeader(device_, &block->header, sizeof(WAVEHDR));
  }
  waveInClose(device_);
  blocks_.clear();
  device_ = nullptr;
}

void CRecordSound::OnWaveData(WAVEHDR* header) {
  Block* block = nullptr;
  for (const std::unique_ptr<Block>& candidate : blocks_) {
    if (&candidate->header == header) block = candidate.get();
  }
  // A buffer handed back after the device closed is gone already.
  if (block == nullptr || device_ == nullptr) return;
  const size_t recorded = std::min<size_t>(header->dwBytesRecorded, kCaptureBufferBytes);
  waveInUnprepareHeader(device_, header, sizeof(WAVEHDR));
  bool room = false;
  {
    // Room is checked before encoding, so sound that would be dropped never enters the encoder's
    // stream. The lock is not held while encoding, so the thread taking uploads need not wait for
    // it.
    std::lock_guard hold(shared_.lock);
    room = shared_.uploads.size() < kMaxWaitingUploads;
  }
  if (room) {
    const std::span<const uint8_t> pcm(block->pcm.data(), recorded);
    if (level_ != nullptr) level_->CopyFrom(pcm);
    std::vector<uint8_t> gsm;
    // At 640 PCM bytes to a 65-byte block, a first full buffer of 4096 gives 6 blocks (390 bytes)
    // and leaves 256 bytes for the next call.
    ConvertPcmToGsm(pcm.data(), pcm.size(), &gsm);
    if (!gsm.empty()) {
      {
        // Only this thread adds, so the room found above is still there.
        std::lock_guard hold(shared_.lock);
        shared_.uploads.push_back(std::move(gsm));
      }
      if (queued_) queued_();
    }
  }
  // Reached without room too: a dropped buffer still goes back to the device, or capture would run
  // out of buffers.
  if (recording_) {
    header->dwBytesRecorded = 0;
    header->dwFlags = 0;
    if (waveInPrepareHeader(device_, header, sizeof(WAVEHDR)) == MMSYSERR_NOERROR) {
      waveInAddBuffer(device_, header, sizeof(WAVEHDR));
    }
  }
}

}  // namespace kavrin
