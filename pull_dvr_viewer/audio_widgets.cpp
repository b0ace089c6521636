/*
 * Implements two child windows for audio: one shows an icon for the current state, the other draws
 * a wave from a shared sample buffer. Both paint in response to WM_PAINT and use timers to
 * invalidate themselves. The wave window copies the samples under the buffer's lock, clears them,
 * and draws from the copy. Its samples are handed in separately from window creation, and until
 * then painting draws no wave.
 */
#include "pull_dvr_viewer/audio_widgets.h"

#include <algorithm>
#include <vector>

#include "platform/gdi/resources.h"
#include "pull_dvr_viewer/kavrin_app.h"

// Returns 0 for states outside 1 to 4, which OnPaint takes as nothing to draw.
UINT AudioStateIcon(int state) {
  switch (state) {
    case 1:
      return IDI_AUDIO_IDLE;
    case 2:
      return IDI_AUDIO_CONNECTED;
    case 3:
      return IDI_AUDIO_ENDED;
    case 4:
      return IDI_AUDIO_BUSY;
    default:
      return 0;
  }
}

BEGIN_MESSAGE_MAP(CAudioMenuWnd, CWnd)
ON_WM_PAINT()
ON_WM_TIMER()
END_MESSAGE_MAP()

BOOL CAudioMenuWnd::Create(CWnd* parent, int x, int y, int width, int height) {
  // The black class brush gives the background its colour, so a state without an icon shows plain
  // black.
  LPCSTR window_class = AfxRegisterWndClass(
      CS_DBLCLKS, nullptr, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), nullptr);
  return CreateEx(0, window_class, "AudioMenu", WS_CHILD, x, y, width, height,
                  parent->GetSafeHwnd(),
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kAudioMenuId)));
}

void CAudioMenuWnd::SetState(int state) {
  m_state = state;
  // State 4 is temporary: when the timer fires, OnTimer replaces it with 3.
  if (state == 4) SetTimer(kBusyTimer, kBusyMs);
  if (m_hWnd != nullptr) {
    Invalidate(TRUE);
    // Paints at once, so the new icon does not wait for the message loop.
    UpdateWindow();
  }
}

void CAudioMenuWnd::OnPaint() {
  // Constructed before the early return on purpose: beginning the paint clears the update area
  // even when there is no icon to draw.
  CPaintDC dc(this);
  const UINT icon_id = AudioStateIcon(m_state);
  if (icon_id == 0) return;
  HICON icon = LoadIcon(KavrinResourceModule(), MAKEINTRESOURCE(icon_id));
  if (icon != nullptr) dc.DrawIcon(0, 0, icon);
}

void CAudioMenuWnd::OnTimer(UINT_PTR id) {
  if (id != kBusyTimer) return;
  // Timers repeat until killed, so this makes it fire once.
  KillTimer(kBusyTimer);
  m_state = 3;
  Default();
  Invalidate(TRUE);
}

BEGIN_MESSAGE_MAP(CWaveMapWnd, CWnd)
ON_WM_PAINT()
ON_WM_TIMER()
END_MESSAGE_MAP()

CWaveMapWnd::CWaveMapWnd(CWnd* owner, int x, int y, int width, int height)
    : m_owner(owner), m_x(x), m_y(y), m_width(width), m_height(height) {}

CWaveMapWnd::~CWaveMapWnd() {
  // Destroys the window while the object is still whole, so no later message can reach a destroyed
  // object.
  if (m_hWnd != nullptr) {
    KillTimer(kWaveTimer);
    DestroyWindow();
  }
}

BOOL CWaveMapWnd::CreateWnd() {
  // Calling again with a live window succeeds and creates nothing.
  if (m_hWnd != nullptr) return TRUE;
  LPCSTR window_class = AfxRegisterWndClass(CS_DBLCLKS, nullptr, nullptr, nullptr);
  return CreateEx(0, window_class, "WaveMap", WS_CHILD, m_x, m_y, m_width, m_height,
                  m_owner->GetSafeHwnd(), nullptr);
}

void CWaveMapWnd::StartTimer() { SetTimer(kWaveTimer, kWaveRefreshMs); }

void CWaveMapWnd::SetSamples(std::shared_ptr<kavrin::LevelBuffer> samples, size_t bytes) {
  // Shares ownership of the buffer, so it stays alive while this window refers to it. Nothing is
  // redrawn here; the next paint picks it up.
  m_samples = std::move(samples);
  // The clamp keeps the copy and the clearing in DrawWave inside the buffer.
  m_bytes = std::min(bytes, kavrin::LevelBuffer::kBytes);
}

void CWaveMapWnd::OnTimer(UINT_PTR id) {
  if (id == kWaveTimer) Invalidate(TRUE);
  Default();
}

void CWaveMapWnd::OnPaint() {
  // Needed although DrawWave uses its own context: it clears the update area, without which
  // WM_PAINT would keep coming.
  CPaintDC paint(this);
  DrawWave();
}

void CWaveMapWnd::DrawWave() {
  if (m_samples == nullptr) return;
  CRect client;
  GetClientRect(&client);
  std::vector<uint8_t> samples(m_bytes);
  {
    // Copying and clearing share one hold of the lock, so sound written in between cannot be lost.
    // Drawing works on the copy, with the lock already released.
    std::lock_guard hold(m_samples->lock);
    std::copy_n(m_samples->bytes.begin(), m_bytes, samples.begin());
    // Cleared after each drawing: the next one shows a flat line unless new sound came.
    std::fill_n(m_samples->bytes.begin(), m_bytes, m_style.bits_per_sample == 16 ? 0 : 0x80);
  }
  HDC window_dc = ::GetDC(m_hWnd);
  // The wave is drawn off screen and copied over in one step, so a half-drawn picture is not
  // shown.
  HDC memory = CreateCompatibleDC(window_dc);
  HBITMAP bitmap = CreateCompatibleBitmap(window_dc, client.Width(), client.Height());
  HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
  ::DrawWave(memory, client.Width(), client.Height(), samples, m_style);
  BitBlt(window_dc, 0, 0, client.Width(), client.Height(), memory, 0, 0, SRCCOPY);
  // The bitmap has to be deselected before it is deleted, because GDI does not delete one that is
  // still selected into a context.
  SelectObject(memory, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ::ReleaseDC(m_hWnd, window_dc);
}
