#pragma once
// CViewDlg: the child dialog that covers the control's picture area (template 201, black).
// The channel threads draw every picture into it; its own paint draws nothing. It also owns
// the control's audio session (sound/audio_session.h).

#include <memory>
#include <mutex>
#include <string>

#include "platform/dialogs/dialog.h"
#include "pull_dvr_viewer/sound/audio_session.h"

using kavrin::WM_PLAY_START;

class CViewDlg : public CDialog {
 public:
  explicit CViewDlg(CWnd* control);
  ~CViewDlg() override;

  static const DialogTemplate& Template();

  BOOL OnInitDialog() override;
  // Starts the audio session with the parameters below; false while one runs (or another
  // control of the process runs one), or without a window.
  bool StartAudio();
  // Stops the audio session and both sound threads; nothing when none runs.
  bool EndAudio();
  // The running session's level buffers, or null.
  std::shared_ptr<kavrin::LevelBuffer> InLevel();
  std::shared_ptr<kavrin::LevelBuffer> OutLevel();

  // Sound session parameters, copied by the control's AudioStart.
  int m_camera = -1;
  std::string m_host;
  std::string m_userId;
  std::string m_password;
  std::string m_audioPort;

 protected:
  void OnPaint();
  void OnDestroy();
  LRESULT OnPlayStart(WPARAM wparam, LPARAM lparam);
  LRESULT OnAudioSessionEnd(WPARAM wparam, LPARAM lparam);

  DECLARE_MESSAGE_MAP()

 private:
  CWnd* const m_control;
  std::mutex m_sessionLock;
  std::unique_ptr<kavrin::AudioSession> m_session;  // guarded by m_sessionLock
};

// Empties the received sound queue of the process.
void ClearReceivedAudio();
