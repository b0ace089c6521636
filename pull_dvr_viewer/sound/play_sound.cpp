#include "pull_dvr_viewer/sound/play_sound.h"

#include <cstdio>

#include "platform/host_services/host_services.h"
#include "pull_dvr_viewer/sound/shared_gsm_converters.h"

namespace kavrin {

CPlaySound::CPlaySound(AudioShared& shared, LevelBuffer* level, int samples_per_second)
    : shared_(shared), level_(level), format_(MonoPcm16Format(samples_per_second)) {}

CPlaySound::~CPlaySound() { JoinForever(); }

BOOL CPlaySound::InitInstance() {
  OnOpen();
  return TRUE;
}

int CPlaySound::ExitInstance() {
  // A thread ended without its quit message still gives its device back.
  OnClose();
  return 0;
}

BOOL CPlaySound::OnThreadMessage(const MSG& message) {
  switch (message.message) {
    case WM_PLAYSOUND_PLAY:
      OnPlay();
      return TRUE;
    case MM_WOM_DONE:
      OnWaveDone(reinterpret_cast<WAVEHDR*>(message.lParam));
      return TRUE;
    case WM_PLAYSOUND_QUIT:
      OnClose();
      PostQuitMessage(0);
      return TRUE;
    default:
      return FALSE;
  }
}

void CPlaySound::OnOpen() {
  if (open_) return;
  const MMRESULT result =
      waveOutOpen(&device_, WAVE_MAPPER, &format_, m_nThreadID, 0, CALLBACK_THREAD);
  if (result != MMSYSERR_NOERROR) {
    char text[256] = {};
    waveOutGetErrorText(result, text, sizeof(text));
    char box[320];
    std::snprintf(box, sizeof(box), "WAVEOUT:%x:%s", result, text);
    MessageBox(nullptr, box, "", MB_OK);
    device_ = nullptr;
    return;
  }
  open_ = TRUE;
  std::lock_guard hold(shared_.lock);
  shared_.output_open = true;
}

void CPlaySound::OnClose() {
  if (!open_) return;
  {
    std::lock_guard hold(shared_.lock);
    shared_.output_open = false;
  }
  // NOTE: the device is closed whether or not the reset worked, so it is never left open.
  if (waveOutReset(device_) != MMSYSERR_NOERROR) {
    std::fprintf(stderr, "Kavrin: the sound output did not reset\n");
  }
  for (const std::unique_ptr<Block>& block : written_) {
    waveOutUnprepareHeader(device_, &block->header, sizeof(WAVEHDR));
  }
  written_.clear();
  waveOutClose(device_);
  device_ = nullptr;
  open_ = FALSE;
}

void CPlaySound::OnPlay() {
  // NOTE: one buffer at the output at a time, the next written when it comes back, so what
  // waits at the output is one buffer's sound at most, whatever the DVR sends and however
  // many play messages come. A play message while a buffer plays (a start relayed late) is
  // left to that buffer's return.
  if (!written_.empty()) return;
  std::vector<ReceivedAudioQueue::Taken> taken;
  bool new_stream = false;
  {
    std::lock_guard hold(shared_.lock);
    if (shared_.received.empty() || !open_) {
      shared_.playback_running = false;
      return;
    }
    new_stream = shared_.new_stream;
    shared_.new_stream = false;
    size_t gathered = 0;
    while (!shared_.received.empty()) {
      const size_t next = shared_.received.front_bytes();
      if (!taken.empty() && gathered + next > kPlayGatherBytes) break;
      ReceivedAudioQueue::Taken chunk;
      if (!shared_.received.Take(&chunk)) break;
      gathered += chunk.bytes.size();
      taken.push_back(std::move(chunk));
    }
  }
  if (new_stream) ResetGsmDecoder();
  auto block = std::make_unique<Block>();
  std::vector<uint8_t> pcm;
  for (const ReceivedAudioQueue::Taken& chunk : taken) {
    // Bytes were dropped before this chunk: it starts on a block boundary of the stream.
    if (chunk.restart) ResetGsmDecoder();
    ConvertGsmToPcm(chunk.bytes.data(), chunk.bytes.size(), &pcm);
    block->pcm.insert(block->pcm.end(), pcm.begin(), pcm.end());
  }
  // An empty buffer is still written: its return keeps the chain going.
  block->pcm.reserve(1);
  if (level_ != nullptr) level_->CopyFrom(block->pcm);
  block->header.lpData = reinterpret_cast<LPSTR>(block->pcm.data());
  block->header.dwBufferLength = static_cast<DWORD>(block->pcm.size());
  if (waveOutPrepareHeader(device_, &block->header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
    EndChain();
    return;
  }
  WAVEHDR* header = &block->header;
  written_.push_back(std::move(block));
  if (waveOutWrite(device_, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
    waveOutUnprepareHeader(device_, header, sizeof(WAVEHDR));
    written_.pop_back();
    EndChain();
  }
}

void CPlaySound::EndChain() {
  // No buffer went out, so none comes back to ask for the next: the next chunk starts anew.
  std::lock_guard hold(shared_.lock);
  shared_.playback_running = false;
}

std::unique_ptr<CPlaySound::Block> CPlaySound::TakeBlock(WAVEHDR* header) {
  for (auto it = written_.begin(); it != written_.end(); ++it) {
    if (&(*it)->header != header) continue;
    std::unique_ptr<Block> block = std::move(*it);
    written_.erase(it);
    return block;
  }
  return nullptr;
}

void CPlaySound::OnWaveDone(WAVEHDR* header) {
  // A return posted before the device closed names a block already freed.
  std::unique_ptr<Block> block = TakeBlock(header);
  if (block == nullptr) return;
  waveOutUnprepareHeader(device_, &block->header, sizeof(WAVEHDR));
  {
    std::lock_guard hold(shared_.lock);
    if (!shared_.first_playback_done) {
      // The first return in the life of the module: what was queued meanwhile goes, and
      // the chain restarts with the next received chunk.
      shared_.received.Clear();
      shared_.first_playback_done = true;
      shared_.playback_running = false;
      return;
    }
    shared_.playback_running = true;
  }
  PostThreadMessage(WM_PLAYSOUND_PLAY, 0, 0);
}

}  // namespace kavrin
