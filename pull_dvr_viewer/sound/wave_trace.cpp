/*
 * Paints a block of samples in one pass: background and frame first, then the lines from left to
 * right, then the label over them. With no samples only the lines are missing. Nothing is kept
 * between calls.
 */
#include "pull_dvr_viewer/sound/wave_trace.h"

void DrawWave(HDC dc, int width, int height, std::span<const uint8_t> samples,
              const WaveStyle& style) {
  const RECT client{0, 0, width, height};
  HBRUSH background = CreateSolidBrush(style.background);
  FillRect(dc, &client, background);
  const int bytes = static_cast<int>(samples.size());
  // With fewer bytes than pixels the lines are widened: 100 bytes over 400 pixels give a pen of 4.
  // A width of 0 draws one-pixel lines.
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
      // A last odd byte is half a sample and is not drawn.
      if (at + 1 >= bytes) break;
      // In a height of 100, a sample of 1000 adds 24 to the middle of 50 and ends at y = 73, below
      // the middle since y grows downwards.
      const auto sample = static_cast<int16_t>(samples[at] | (samples[at + 1] << 8));
      // Amplified 16 times: full-scale sound reaches far past the window's edges.
      y = middle + (sample * middle * 16) / 32767 - 1;
    } else {
      // Unsigned silence is 128, which lands on the middle; one unit is one pixel, whatever the
      // height.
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
  // The old objects go back first, because GDI objects must not be deleted while selected into a
  // device context.
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  DeleteObject(background);
}
