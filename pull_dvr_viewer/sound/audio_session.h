#pragma once
// AudioSession: one run of the control's sound, both ways, over the DVR's audio port. It
// starts the playback thread, the capture thread (with the microphone on) and the session
// thread, which connects (up to 30 tries), logs in, asks for the camera's sound and then
// sends the captured buffers while the connection's receive thread queues what arrives.
// The session tells the control its state with WM_AUDIO_STATE (2 connected, 3 ended or
// failed, 4 busy); when it ends by itself it posts WM_AUDIO_SESSION_END to the view, whose
// UI thread then stops it (Stop) and, for the busy code, shows the busy box.
//
// Threads: Start and Stop run on the UI thread; the rest runs on the session thread, the
// receive thread and the two sound threads.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/window/window.h"
#include "pull_dvr_viewer/net/audio_connection.h"
#include "pull_dvr_viewer/net/connection_keeper.h"
#include "pull_dvr_viewer/net/sliced_pause.h"
#include "pull_dvr_viewer/sound/audio_shared.h"
#include "pull_dvr_viewer/sound/play_sound.h"
#include "pull_dvr_viewer/sound/record_sound.h"

namespace kavrin {

// To the control: wParam the icon state.
inline constexpr UINT WM_AUDIO_STATE = WM_USER + 2;
// To the view: a received chunk found the playback chain idle.
inline constexpr UINT WM_PLAY_START = WM_USER + 1;
// To the view: the session with id wParam ended by itself; lParam 1 when the DVR was busy.
inline constexpr UINT WM_AUDIO_SESSION_END = WM_USER + 3;

inline constexpr int kAudioStateConnected = 2;
inline constexpr int kAudioStateEnded = 3;
inline constexpr int kAudioStateBusy = 4;
inline constexpr int kAudioConnectTries = 30;

struct AudioSessionSettings {
  HWND control = nullptr;  // gets WM_AUDIO_STATE
  HWND view = nullptr;     // gets WM_PLAY_START and WM_AUDIO_SESSION_END
  std::string host;
  std::string port;
  int camera = 0;  // 0 to 15
  std::string user_id;
  std::string password;
  bool microphone = true;
  int input_device = -1;
};

class AudioSession {
 public:
  AudioSession(AudioShared& shared, AudioSessionSettings settings);
  // Stops what still runs.
  ~AudioSession();
  AudioSession(const AudioSession&) = delete;
  AudioSession& operator=(const AudioSession&) = delete;

  // Takes the shared queues and starts the threads. False when another session of the
  // process holds the queues (nothing started then).
  bool Start();
  // Ends the session thread (stop flag, the socket aborted, waits woken, joined), closes
  // the connection, empties the received queue and ends both sound threads (joined).
  void Stop();
  // Asks the playback thread to play what is queued (the view relays WM_PLAY_START).
  void Play();

  uint32_t id() const { return id_; }
  bool finished() const { return finished_.load(); }
  // The level buffers; the level windows keep them as long as they draw them.
  const std::shared_ptr<LevelBuffer>& in_level() const { return in_level_; }
  const std::shared_ptr<LevelBuffer>& out_level() const { return out_level_; }

 private:
  void Run();
  // Runs one connection from its connect to its loss; false when the session ends.
  enum class Next { kRetryAtOnce, kRetryAfterPause, kEnd };
  Next RunConnection(int* tries);
  // The streaming loop of a logged-in connection: sends the captured buffers until the
  // connection is lost, the DVR is busy or the session stops.
  Next Stream(int* tries);
  void OnSound(std::span<const uint8_t> chunk);
  // Waits `milliseconds` on the platform clock (or that much real time) unless stopped;
  // false when stopped.
  bool Pause(DWORD milliseconds);
  bool Stopping();
  // The streaming loop waits on the connection's reply event between its passes: the receive
  // thread sets it for the busy code and a lost connection, Stop to end the loop, and the
  // capture thread (through WakeForUpload) for each buffer it queues.
  void SetStreaming(bool streaming);
  void WakeForUpload();
  void PostState(int state);
  // Ends the session by itself: marked finished, the icon set to `state`, the connection
  // closed, the view told (busy or not).
  void Finish(int state, bool busy);

  AudioShared& shared_;
  const AudioSessionSettings settings_;
  const uint32_t id_;
  const std::shared_ptr<LevelBuffer> in_level_ = std::make_shared<LevelBuffer>();
  const std::shared_ptr<LevelBuffer> out_level_ = std::make_shared<LevelBuffer>();
  std::unique_ptr<CPlaySound> play_;
  std::unique_ptr<CRecordSound> record_;
  // Made before the session and capture threads start, destroyed after both ended.
  std::unique_ptr<CAudioConnection> connection_;

  // The pause's clocks: real time, the platform clock, and the keeper's stop.
  class Clocks final : public PauseClocks {
   public:
    explicit Clocks(ConnectionKeeper& keeper) : keeper_(keeper) {}
    std::chrono::steady_clock::time_point Now() override;
    uint32_t Ticks() override;
    bool Stopping() override;
    bool Sleep(std::chrono::milliseconds duration) override;

   private:
    ConnectionKeeper& keeper_;
  };

  ConnectionKeeper keeper_;
  Clocks clocks_{keeper_};
  // Held to wake the streaming loop, so that no wake-up reaches a later login's wait (the
  // login takes the reply event as its verdict).
  std::mutex streaming_lock_;
  bool streaming_ = false;  // guarded by streaming_lock_
  // Received bytes the playback queue had dropped when the session started.
  uint64_t dropped_at_start_ = 0;  // UI thread only
  std::atomic<bool> finished_{false};
  bool holds_shared_ = false;  // UI thread only
  std::thread thread_;         // UI thread only
};

}  // namespace kavrin
