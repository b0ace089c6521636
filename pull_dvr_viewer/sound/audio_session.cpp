#include "pull_dvr_viewer/sound/audio_session.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include "platform/host_services/host_services.h"
#include "platform/window/clock.h"
#include "platform/window/message_queue.h"
#include "pull_dvr_viewer/protocol/pull_protocol.h"

namespace kavrin {

namespace {

constexpr DWORD kRetryConnectMs = 500;
constexpr DWORD kAfterLostLoginMs = 200;
constexpr int kSendTimeoutMs = 30000;
// The longest the streaming loop sleeps without being woken: it only covers a wake-up that
// never comes, since everything the loop acts on wakes it.
constexpr std::chrono::milliseconds kStreamWaitBound{250};
// How long a sound thread gets to end after its quit message before it is waited for
// without a bound (and a diagnostic says so).
constexpr DWORD kSoundThreadEndMs = 5000;

std::atomic<uint32_t> g_next_session_id{1};

void EndSoundThread(CWinThread* thread, UINT quit, const char* name) {
  if (thread == nullptr) return;
  thread->PostThreadMessage(quit, 0, 0);
  if (!thread->Join(kSoundThreadEndMs)) {
    std::fprintf(stderr, "Kavrin: the %s thread is slow to end\n", name);
    thread->JoinForever();
  }
}

}  // namespace

AudioSession::AudioSession(AudioShared& shared, AudioSessionSettings settings)
    : shared_(shared), settings_(std::move(settings)), id_(g_next_session_id++) {}

AudioSession::~AudioSession() { Stop(); }

bool AudioSession::Start() {
  {
    std::lock_guard hold(shared_.lock);
    // NOTE: the queues are the process's: a second session would mix two streams in them.
    if (shared_.owner != nullptr && shared_.owner != this) return false;
    shared_.owner = this;
    shared_.received.Start();
    shared_.uploads.clear();
    shared_.playback_running = false;
    shared_.new_stream = true;
    dropped_at_start_ = shared_.received.dropped_bytes();
  }
  holds_shared_ = true;
  // The playback thread opens its device before the first sound can arrive.
  play_ = std::make_unique<CPlaySound>(shared_, in_level_.get());
  if (!play_->CreateThread()) {
    // The session goes on without playback: the upload still runs.
    play_.reset();
    MessageBox(settings_.view, "CreateThread fail", "", MB_OK);
  }
  connection_ = std::make_unique<CAudioConnection>(
      settings_.camera, settings_.user_id, settings_.password,
      [this](std::span<const uint8_t> chunk) { OnSound(chunk); });
  if (settings_.microphone) {
    record_ = std::make_unique<CRecordSound>(shared_, out_level_.get(), settings_.input_device,
                                             [this] { WakeForUpload(); });
    if (!record_->CreateThread()) record_.reset();
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void AudioSession::Stop() {
  keeper_.Stop(connection_.get(), thread_);
  if (holds_shared_) {
    std::lock_guard hold(shared_.lock);
    // Once a session, however much was dropped: a line per chunk would let the DVR fill the
    // log as fast as it fills the queue.
    if (const uint64_t dropped = shared_.received.dropped_bytes() - dropped_at_start_;
        dropped > 0) {
      std::fprintf(stderr,
                   "Kavrin: %llu bytes of the DVR's sound were dropped: they came faster than "
                   "they could be played\n",
                   static_cast<unsigned long long>(dropped));
    }
    shared_.received.Clear();
    shared_.uploads.clear();
    shared_.playback_running = false;
    shared_.owner = nullptr;
    holds_shared_ = false;
  }
  EndSoundThread(play_.get(), WM_PLAYSOUND_QUIT, "playback");
  play_.reset();
  EndSoundThread(record_.get(), WM_RECORDSOUND_QUIT, "capture");
  record_.reset();
  // Only now: the capture thread wakes the session through the connection.
  connection_.reset();
  finished_ = true;
}

void AudioSession::Play() {
  if (play_ != nullptr) play_->PostThreadMessage(WM_PLAYSOUND_PLAY, 0, 0);
}

bool AudioSession::Stopping() { return keeper_.Stopping(); }

std::chrono::steady_clock::time_point AudioSession::Clocks::Now() {
  return std::chrono::steady_clock::now();
}

uint32_t AudioSession::Clocks::Ticks() { return GetTickCount(); }

bool AudioSession::Clocks::Stopping() { return keeper_.Stopping(); }

bool AudioSession::Clocks::Sleep(std::chrono::milliseconds duration) {
  return keeper_.Pause(duration);
}

bool AudioSession::Pause(DWORD milliseconds) {
  return SlicedPause(clocks_, std::chrono::milliseconds(milliseconds));
}

void AudioSession::SetStreaming(bool streaming) {
  std::lock_guard hold(streaming_lock_);
  streaming_ = streaming;
}

void AudioSession::WakeForUpload() {
  std::lock_guard hold(streaming_lock_);
  if (streaming_) connection_->Wake();
}

void AudioSession::PostState(int state) {
  PostMessage(settings_.control, WM_AUDIO_STATE, static_cast<WPARAM>(state), 0);
}

void AudioSession::OnSound(std::span<const uint8_t> chunk) {
  bool start_playing = false;
  {
    std::lock_guard hold(shared_.lock);
    shared_.received.Push(chunk);
    // NOTE: without an open output device nothing would drain the queue: the chunk is
    // counted in the stream but not kept.
    if (!shared_.output_open) shared_.received.Clear();
    // NOTE: the chain counts as running from the start asked for here, not from its first
    // returned buffer: every chunk that came meanwhile asked for a start of its own, each
    // start wrote a buffer and began a chain of its own, and a DVR sending faster than
    // real time queued sound at the output without end.
    start_playing = !shared_.playback_running && !shared_.received.empty();
    if (start_playing) shared_.playback_running = true;
  }
  if (start_playing) PostMessage(settings_.view, WM_PLAY_START, 0, 0);
}

void AudioSession::Finish(int state, bool busy) {
  // Finished before the icon shows it: a start asked for once the icon shows the end must
  // find no session running.
  finished_ = true;
  PostState(state);
  if (connection_->IsOpen()) connection_->Close();
  PostMessage(settings_.view, WM_AUDIO_SESSION_END, id_, busy ? 1 : 0);
}

void AudioSession::Run() {
  int tries = 0;
  for (;;) {
    const Next next = RunConnection(&tries);
    if (next == Next::kEnd) return;
    if (next == Next::kRetryAfterPause && !Pause(kAfterLostLoginMs)) return;
  }
}

AudioSession::Next AudioSession::RunConnection(int* tries) {
  for (;;) {
    const auto attempt = keeper_.ConnectOnce(*connection_, settings_.host, settings_.port);
    if (attempt == ConnectionKeeper::Attempt::kStopped) return Next::kEnd;
    if (attempt == ConnectionKeeper::Attempt::kConnected) break;
    if (Stopping()) return Next::kEnd;
    if (*tries >= kAudioConnectTries) {
      Finish(kAudioStateEnded, false);
      return Next::kEnd;
    }
    if (!Pause(kRetryConnectMs)) return Next::kEnd;
    ++*tries;
  }
  PostState(kAudioStateConnected);
  const std::optional<int32_t> verdict = keeper_.AwaitLogin(*connection_);
  if (!verdict.has_value()) return Next::kEnd;
  switch (*verdict) {
    case kStateLoggedIn:
      break;
    case kStateDisconnected:
      if (*tries >= kAudioConnectTries) {
        Finish(kAudioStateEnded, false);
        return Next::kEnd;
      }
      PostState(kAudioStateEnded);
      connection_->Close();
      ++*tries;
      return Next::kRetryAfterPause;
    case kStateBusy:
      Finish(kAudioStateBusy, true);
      return Next::kEnd;
    default:  // refused or failed
      Finish(kAudioStateEnded, false);
      return Next::kEnd;
  }
  {
    // A new stream: counted from the request on, played with a fresh decoder.
    std::lock_guard hold(shared_.lock);
    shared_.received.Start();
    shared_.new_stream = true;
  }
  connection_->Send(MakeImageRequest(settings_.camera), kSendTimeoutMs);
  *tries = 0;
  SetStreaming(true);
  const Next next = Stream(tries);
  SetStreaming(false);
  return next;
}

AudioSession::Next AudioSession::Stream(int* tries) {
  for (;;) {
    if (Stopping()) return Next::kEnd;
    const int32_t now = connection_->GetState();
    if (now == kStateBusy) {
      Finish(kAudioStateBusy, false);
      return Next::kEnd;
    }
    if (now == kStateDisconnected) {
      if (*tries >= kAudioConnectTries) {
        Finish(kAudioStateEnded, false);
        return Next::kEnd;
      }
      PostState(kAudioStateEnded);
      connection_->Close();
      ++*tries;
      return Next::kRetryAtOnce;
    }
    std::vector<uint8_t> upload;
    {
      // NOTE: taken out under the lock and sent after it, so a slow DVR never holds up
      // the receive and capture threads.
      std::lock_guard hold(shared_.lock);
      if (!shared_.uploads.empty()) {
        upload = std::move(shared_.uploads.front());
        shared_.uploads.pop_front();
      }
    }
    if (!upload.empty()) {
      connection_->Send(upload, kSendTimeoutMs);
      // One wake-up may stand for several buffers: the next is looked for at once.
      continue;
    }
    // NOTE: waits for a wake-up instead of looking every millisecond: the loop has nothing
    // to do between them, and looking kept a core busy for the whole session.
    (void)connection_->WaitReply(kStreamWaitBound);
  }
}

}  // namespace kavrin
