/*
 * Appends drawing records to one process-wide bounded queue while a flag is on, and gives readers
 * a copy of it. Switching the flag off keeps the stored entries until they are cleared.
 */
#include "platform/gdi/journal.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace platform {
namespace {

// Process-wide, like the drawing it records: any thread may draw.
struct Journal {
  std::atomic<bool> enabled{false};
  std::mutex mutex;
  std::deque<JournalEntry> entries;  // guarded by mutex; at most kDrawingJournalCapacity
};

Journal& TheJournal() {
  static Journal journal;
  return journal;
}

}  // namespace

void SetDrawingJournal(bool enabled) { TheJournal().enabled = enabled; }

bool DrawingJournalEnabled() { return TheJournal().enabled; }

std::vector<JournalEntry> DrawingJournal() {
  Journal& journal = TheJournal();
  std::lock_guard lock(journal.mutex);
  return {journal.entries.begin(), journal.entries.end()};
}

void ClearDrawingJournal() {
  Journal& journal = TheJournal();
  std::lock_guard lock(journal.mutex);
  journal.entries.clear();
}

void RecordDrawing(JournalEntry entry) {
  Journal& journal = TheJournal();
  // Tested before locking, so drawing costs one atomic load while the journal is off; a call
  // already past this test still appends after a switch-off.
  if (!journal.enabled) return;
  std::lock_guard lock(journal.mutex);
  if (journal.entries.size() == kDrawingJournalCapacity) journal.entries.pop_front();
  journal.entries.push_back(std::move(entry));
}

}  // namespace platform
