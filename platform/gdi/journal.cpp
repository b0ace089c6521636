#include "platform/gdi/journal.h"

#include <atomic>
#include <mutex>

namespace platform {
namespace {

// Process-wide, like the drawing it records: any thread may draw.
struct Journal {
  std::atomic<bool> enabled{false};
  std::mutex mutex;
  std::vector<JournalEntry> entries;  // guarded by mutex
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
  return journal.entries;
}

void ClearDrawingJournal() {
  Journal& journal = TheJournal();
  std::lock_guard lock(journal.mutex);
  journal.entries.clear();
}

void RecordDrawing(JournalEntry entry) {
  Journal& journal = TheJournal();
  if (!journal.enabled) return;
  std::lock_guard lock(journal.mutex);
  journal.entries.push_back(std::move(entry));
}

}  // namespace platform
