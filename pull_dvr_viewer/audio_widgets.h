#pragma once
// The strip under the picture while sound runs: CAudioMenuWnd, an icon that shows the audio
// session's state, and two CWaveMapWnd level windows that draw the latest block of sound
// ("In" received, "Out" captured) as a trace every 500 ms.
//
// Threads: UI thread only; the level buffers are filled by the sound threads under their
// own lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/window/cwnd.h"
#include "pull_dvr_viewer/sound/audio_shared.h"
#include "pull_dvr_viewer/sound/wave_trace.h"

// Resource numbers of the sound icons.
inline constexpr UINT IDI_AUDIO_ENDED = 202;
inline constexpr UINT IDI_AUDIO_CONNECTED = 203;
inline constexpr UINT IDI_AUDIO_IDLE = 204;
inline constexpr UINT IDI_AUDIO_BUSY = 219;
inline constexpr UINT kAudioMenuId = 8;
inline constexpr UINT_PTR kBusyTimer = 100;
inline constexpr UINT kBusyMs = 5000;
inline constexpr UINT_PTR kWaveTimer = 1;
inline constexpr UINT kWaveRefreshMs = 500;

// The icon resource of a session state, 0 for a state without one.
UINT AudioStateIcon(int state);

class CAudioMenuWnd : public CWnd {
 public:
  BOOL Create(CWnd* parent, int x, int y, int width, int height);
  // Stores the state; the busy state (4) turns into 3 after 5 s. Repaints.
  void SetState(int state);
  int state() const { return m_state; }

 protected:
  void OnPaint();
  void OnTimer(UINT_PTR id);
  DECLARE_MESSAGE_MAP()

 private:
  int m_state = 0;
};

class CWaveMapWnd : public CWnd {
 public:
  CWaveMapWnd(CWnd* owner, int x, int y, int width, int height);
  ~CWaveMapWnd() override;

  // Creates the window at the stored rectangle; nothing when it exists.
  BOOL CreateWnd();
  void StartTimer();
  // The samples drawn (shared with the sound thread that fills them) and their format.
  void SetSamples(std::shared_ptr<kavrin::LevelBuffer> samples, size_t bytes);
  WaveStyle& style() { return m_style; }

 protected:
  void OnPaint();
  void OnTimer(UINT_PTR id);
  DECLARE_MESSAGE_MAP()

 private:
  void DrawWave();

  CWnd* const m_owner;
  const int m_x, m_y, m_width, m_height;
  WaveStyle m_style;
  std::shared_ptr<kavrin::LevelBuffer> m_samples;
  size_t m_bytes = 0;
};
