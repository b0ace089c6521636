#pragma once
// A record of what was drawn, for layout tests: texts with their place, colour and font,
// blits with their rectangles, and fills. Off unless a test switches it on; while on, every
// drawing call appends one entry (from any thread), and only the latest
// kDrawingJournalCapacity entries are kept, so a process that leaves it on for hours holds
// no more than that. To count the pictures a window was given, use platform::WindowPictureCount
// (window.h), which needs no journal.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base_types.h"

#pragma GCC visibility push(default)

namespace platform {

enum class JournalKind { kText, kBlit, kFill };

// Many times what a layout check reads between clearing the journal and reading it (under two
// hundred entries), and about a megabyte at most.
inline constexpr size_t kDrawingJournalCapacity = 4096;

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
// A copy of the entries kept (the latest kDrawingJournalCapacity), oldest first.
std::vector<JournalEntry> DrawingJournal();
void ClearDrawingJournal();

// Appends one entry when the journal is on, dropping the oldest when it is full.
void RecordDrawing(JournalEntry entry);

}  // namespace platform

#pragma GCC visibility pop
