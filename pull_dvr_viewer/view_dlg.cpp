#include "pull_dvr_viewer/view_dlg.h"

#include "platform/host_services/host_services.h"
#include "pull_dvr_viewer/kavrin_app.h"
#include "pull_dvr_viewer/kavrin_ids.h"

BEGIN_MESSAGE_MAP(CViewDlg, CDialog)
ON_WM_PAINT()
ON_WM_DESTROY()
ON_MESSAGE(WM_PLAY_START, &CViewDlg::OnPlayStart)
ON_MESSAGE(kavrin::WM_AUDIO_SESSION_END, &CViewDlg::OnAudioSessionEnd)
END_MESSAGE_MAP()

CViewDlg::CViewDlg(CWnd* control) : CDialog(Template(), control), m_control(control) {}

CViewDlg::~CViewDlg() { EndAudio(); }

const DialogTemplate& CViewDlg::Template() {
  static const DialogTemplate kTemplate = {
      .id = IDD_VIEW,
      .caption = "",
      .style = WS_CHILD,
      .cx = 187,
      .cy = 102,
      .font_face = "System",
      .font_points = 10,
  };
  return kTemplate;
}

BOOL CViewDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  return TRUE;
}

void CViewDlg::OnPaint() {
  // Pictures come from the channel threads only: painting erases to the background and
  // draws nothing, so the background stays until the next picture.
  CPaintDC dc(this);
}

void CViewDlg::OnDestroy() {
  CWnd::OnDestroy();
  EndAudio();
}

LRESULT CViewDlg::OnPlayStart(WPARAM /*wparam*/, LPARAM /*lparam*/) {
  std::lock_guard lock(m_sessionLock);
  if (m_session != nullptr) m_session->Play();
  return 0;
}

LRESULT CViewDlg::OnAudioSessionEnd(WPARAM wparam, LPARAM lparam) {
  std::unique_ptr<kavrin::AudioSession> ended;
  {
    std::lock_guard lock(m_sessionLock);
    // A message of an earlier session (already ended by the UI) ends nothing.
    if (m_session == nullptr || m_session->id() != static_cast<uint32_t>(wparam)) return 0;
    ended = std::move(m_session);
  }
  ended->Stop();
  ended.reset();
  ClearReceivedAudio();
  if (lparam == 1) {
    // NOTE: shown here, on the UI thread, after the session ended, instead of holding the
    // session thread in a modal box.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CString text;
    text.LoadString(IDS_AUDIO_BUSY);
    MessageBox(GetSafeHwnd(), text.str().c_str(), "", MB_OK);
  }
  return 0;
}

bool CViewDlg::StartAudio() {
  if (GetSafeHwnd() == nullptr) return false;
  std::unique_ptr<kavrin::AudioSession> finished;
  {
    std::lock_guard lock(m_sessionLock);
    if (m_session != nullptr && !m_session->finished()) return false;
    finished = std::move(m_session);
  }
  if (finished != nullptr) finished->Stop();
  finished.reset();
  KavrinProcessState& state = KavrinApp().process_state();
  kavrin::AudioSessionSettings settings{
      .control = m_control != nullptr ? m_control->GetSafeHwnd() : nullptr,
      .view = GetSafeHwnd(),
      .host = m_host,
      .port = m_audioPort,
      .camera = m_camera,
      .user_id = m_userId,
      .password = m_password,
  };
  {
    std::lock_guard lock(state.lock);
    settings.microphone = state.microphone_enabled != 0;
    settings.input_device = state.wave_in_device;
  }
  auto session = std::make_unique<kavrin::AudioSession>(state.audio, std::move(settings));
  if (!session->Start()) return false;
  std::lock_guard lock(m_sessionLock);
  m_session = std::move(session);
  return true;
}

bool CViewDlg::EndAudio() {
  std::unique_ptr<kavrin::AudioSession> session;
  {
    std::lock_guard lock(m_sessionLock);
    session = std::move(m_session);
  }
  // Stopped outside the lock: the sound threads are joined here.
  if (session != nullptr) session->Stop();
  session.reset();
  ClearReceivedAudio();
  return true;
}

std::shared_ptr<kavrin::LevelBuffer> CViewDlg::InLevel() {
  std::lock_guard lock(m_sessionLock);
  return m_session != nullptr ? m_session->in_level() : nullptr;
}

std::shared_ptr<kavrin::LevelBuffer> CViewDlg::OutLevel() {
  std::lock_guard lock(m_sessionLock);
  return m_session != nullptr ? m_session->out_level() : nullptr;
}

void ClearReceivedAudio() {
  kavrin::AudioShared& audio = KavrinApp().process_state().audio;
  std::lock_guard hold(audio.lock);
  // Another control's running session keeps its queue.
  if (audio.owner != nullptr) return;
  audio.received.Clear();
  audio.playback_running = false;
}
