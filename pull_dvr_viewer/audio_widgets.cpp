#include "pull_dvr_viewer/audio_widgets.h"

#include <algorithm>
#include <vector>

#include "platform/gdi/resources.h"
#include "pull_dvr_viewer/kavrin_app.h"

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
  LPCSTR window_class = AfxRegisterWndClass(
      CS_DBLCLKS, nullptr, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), nullptr);
  return CreateEx(0, window_class, "AudioMenu", WS_CHILD, x, y, width, height,
                  parent->GetSafeHwnd(),
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kAudioMenuId)));
}

void CAudioMenuWnd::SetState(int state) {
  m_state = state;
  if (state == 4) SetTimer(kBusyTimer, kBusyMs);
  if (m_hWnd != nullptr) {
    Invalidate(TRUE);
    UpdateWindow();
  }
}

void CAudioMenuWnd::OnPaint() {
  CPaintDC dc(this);
  const UINT icon_id = AudioStateIcon(m_state);
  if (icon_id == 0) return;
  HICON icon = LoadIcon(KavrinResourceModule(), MAKEINTRESOURCE(icon_id));
  if (icon != nullptr) dc.DrawIcon(0, 0, icon);
}

void CAudioMenuWnd::OnTimer(UINT_PTR id) {
  if (id != kBusyTimer) return;
  KillTimer(kBusyTimer);
  m_state = 3;
  Default();
  Invalidate(TRUE);
}

void DrawWave(HDC dc, int width, int height, std::span<const uint8_t> samples,
              const WaveStyle& style) {
  const RECT client{0, 0, width, height};
  HBRUSH background = CreateSolidBrush(style.background);
  FillRect(dc, &client, background);
  const int bytes = static_cast<int>(samples.size());
  const int pen_width = bytes > 0 && bytes < width ? width / bytes : 0;
  HPEN pen = CreatePen(PS_SOLID, pen_width, style.trace);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  HGDIOBJ old_brush = SelectObject(dc, background);
  Rectangle(dc, 0, 0, width, height);
  int step = style.bits_per_sample == 16 ? 2 : 1;
  const int sample_count = bytes / step;
  if (width != 0 && width < sample_count) {
    step = sample_count / width;
    step += step & 1;  // rounded up to an even number of bytes
  }
  const int middle = height / 2;
  int x = 0;
  for (int at = 0; at < bytes; at += step) {
    int y = 0;
    if (style.bits_per_sample == 16) {
      if (at + 1 >= bytes) break;
      const auto sample = static_cast<int16_t>(samples[at] | (samples[at + 1] << 8));
      // Amplified 16 times: full-scale sound reaches far past the window's edges.
      y = middle + (sample * middle * 16) / 32767 - 1;
    } else {
      y = samples[at] + middle - 128;
    }
    MoveToEx(dc, x, middle, nullptr);
    LineTo(dc, x, y);
    x += pen_width > 0 ? pen_width : 1;
  }
  if (!style.label.empty()) {
    const int old_mode = SetBkMode(dc, TRANSPARENT);
    TextOut(dc, 0, 0, style.label.c_str(), static_cast<int>(style.label.size()));
    SetBkMode(dc, old_mode);
  }
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  DeleteObject(background);
}

BEGIN_MESSAGE_MAP(CWaveMapWnd, CWnd)
ON_WM_PAINT()
ON_WM_TIMER()
END_MESSAGE_MAP()

CWaveMapWnd::CWaveMapWnd(CWnd* owner, int x, int y, int width, int height)
    : m_owner(owner), m_x(x), m_y(y), m_width(width), m_height(height) {}

CWaveMapWnd::~CWaveMapWnd() {
  if (m_hWnd != nullptr) {
    KillTimer(kWaveTimer);
    DestroyWindow();
  }
}

BOOL CWaveMapWnd::CreateWnd() {
  if (m_hWnd != nullptr) return TRUE;
  LPCSTR window_class = AfxRegisterWndClass(CS_DBLCLKS, nullptr, nullptr, nullptr);
  return CreateEx(0, window_class, "WaveMap", WS_CHILD, m_x, m_y, m_width, m_height,
                  m_owner->GetSafeHwnd(), nullptr);
}

void CWaveMapWnd::StartTimer() { SetTimer(kWaveTimer, kWaveRefreshMs); }

void CWaveMapWnd::SetSamples(std::shared_ptr<kavrin::LevelBuffer> samples, size_t bytes) {
  m_samples = std::move(samples);
  m_bytes = std::min(bytes, kavrin::LevelBuffer::kBytes);
}

void CWaveMapWnd::OnTimer(UINT_PTR id) {
  if (id == kWaveTimer) Invalidate(TRUE);
  Default();
}

void CWaveMapWnd::OnPaint() {
  CPaintDC paint(this);
  DrawWave();
}

void CWaveMapWnd::DrawWave() {
  if (m_samples == nullptr) return;
  CRect client;
  GetClientRect(&client);
  std::vector<uint8_t> samples(m_bytes);
  {
    std::lock_guard hold(m_samples->lock);
    std::copy_n(m_samples->bytes.begin(), m_bytes, samples.begin());
    // Cleared after each drawing: the next one shows a flat line unless new sound came.
    std::fill_n(m_samples->bytes.begin(), m_bytes, m_style.bits_per_sample == 16 ? 0 : 0x80);
  }
  HDC window_dc = ::GetDC(m_hWnd);
  HDC memory = CreateCompatibleDC(window_dc);
  HBITMAP bitmap = CreateCompatibleBitmap(window_dc, client.Width(), client.Height());
  HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
  ::DrawWave(memory, client.Width(), client.Height(), samples, m_style);
  BitBlt(window_dc, 0, 0, client.Width(), client.Height(), memory, 0, 0, SRCCOPY);
  SelectObject(memory, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ::ReleaseDC(m_hWnd, window_dc);
}
