#include "stream_dvr_viewer/video_wnd.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {

// At most one frame is taken from the ring per pace.
constexpr auto kDecodePace = std::chrono::milliseconds(20);
// The longest sleep while no frame comes; a commit or Stop ends it sooner.
constexpr auto kIdleWait = std::chrono::milliseconds(200);

}  // namespace

BEGIN_MESSAGE_MAP(CVideoWnd, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

CVideoWnd::CVideoWnd() = default;

CVideoWnd::~CVideoWnd() {
  run_ = false;
  ring_.WakeDecoder();
  if (thread_.joinable()) thread_.join();
  renderer_.reset();
  player_.reset();
  decoder_.Reset();
}

void CVideoWnd::OnPaint() {
  // Pictures are drawn by the decode thread.
  CPaintDC dc(this);
}

void CVideoWnd::Init() {
  renderer_ = std::make_unique<CVideoRenderer>();
  renderer_->Init(m_hWnd, &options_);
  renderer_->Update(0, 0, nullptr);
  player_ = std::make_unique<CAdpcmPlayer>();
  player_->Open(0, 0, 0);  // mono, 8000 Hz, 1024-byte blocks
}

void CVideoWnd::StartDecodeThread() {
  if (run_) return;
  if (thread_.joinable()) thread_.join();
  // The player is opened before the thread that plays into it starts.
  if (player_ != nullptr) player_->Open(0, 0, 0);
  run_ = true;
  thread_ = std::thread([this] { DecodeThreadLoop(); });
}

void CVideoWnd::Stop() {
  run_ = false;
  ring_.WakeDecoder();
  if (thread_.joinable()) thread_.join();
  ResetPicture();
}

void CVideoWnd::PlayAudioFrame(const uint8_t* frame, int32_t length) {
  if (player_ != nullptr) PlayAdpcmFrame(*player_, frame, length);
}

PictureFormat CVideoWnd::Format() const {
  return renderer_ != nullptr && renderer_->UsesDirectDraw() ? PictureFormat::kYuy2
                                                             : PictureFormat::kBgrFlipped;
}

void CVideoWnd::ResetPicture() {
  // NOTE: the renderer must not draw from the buffer once it is gone.
  if (renderer_ != nullptr) renderer_->ForgetPicture();
  decoder_.Reset();
}

void CVideoWnd::DecodeThreadLoop() {
  while (run_) {
    {
      std::lock_guard lock(ring_.lock);
      if (ring_.HasFrame()) {
        const int32_t read = ring_.read_index.load(std::memory_order_relaxed);
        const int32_t length = ring_.length[read];
        const std::span<const uint8_t> frame(ring_.buffer[read].get(),
                                             static_cast<size_t>(std::max(length, 0)));
        if (IsVideoFrame(frame)) {
          if (decoder_.ProbeChangesSize(frame)) {
            renderer_->ForgetPicture();
            decoder_.Resize(Format());
            renderer_->SetSourceRect(0, 0, decoder_.width(), decoder_.height());
          }
          decoder_.Decode(frame, Format());
          renderer_->Update(decoder_.width(), decoder_.height(), decoder_.picture());
        } else if (audio_enabled_.load() != 0) {
          PlayAudioFrame(frame.data(), static_cast<int32_t>(frame.size()));
        }
        ring_.ready[read].store(0, std::memory_order_release);
        ring_.read_index.store((read + 1) % kRingSlots, std::memory_order_release);
      }
    }
    // The pace holds as before; a frame that comes later than it is taken when it comes, not
    // at the next turn of a 20 ms poll, so a stream slower than the pace wakes the thread
    // once a frame instead of twice.
    const auto now = std::chrono::steady_clock::now();
    ring_.WaitForFrame(now + kIdleWait, run_);
    if (!run_) break;
    std::this_thread::sleep_until(now + kDecodePace);
  }
}
