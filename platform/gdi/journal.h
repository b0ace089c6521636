#pragma once
// A record of what was drawn, for layout tests: texts with their place, colour and font,
// blits with their rectangles, and fills. Off unless a test switches it on; while on, every
// drawing call appends one entry (from any thread).

#include <string>
#include <vector>

#include "platform/base_types.h"

#pragma GCC visibility push(default)

namespace platform {

enum class JournalKind { kText, kBlit, kFill };

struct JournalEntry {
  JournalKind kind = JournalKind::kText;
  HDC dc = nullptr;
  HWND window = nullptr;  // the window of a window or paint device context, else null
  // kText: the logical position passed to the call (for DrawText, where the line was put),
  // the text colour, the selected font's face, height and weight, and the UTF-8 text.
  POINT position{};
  COLORREF color = 0;
  std::string face;
  LONG height = 0;
  LONG weight = 0;
  std::string text;
  // kBlit: logical rectangles as passed (left, top, left + width, top + height).
  RECT source{};
  RECT destination{};
  // kFill: the logical rectangle and its colour (`color`).
  RECT rect{};
};

void SetDrawingJournal(bool enabled);
bool DrawingJournalEnabled();
// A copy of the entries so far, oldest first.
std::vector<JournalEntry> DrawingJournal();
void ClearDrawingJournal();

// Appends one entry when the journal is on.
void RecordDrawing(JournalEntry entry);

}  // namespace platform

#pragma GCC visibility pop
