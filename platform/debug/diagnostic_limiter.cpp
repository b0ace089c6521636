/*
 * Counts diagnostics by kind and decides, under the lock, whether an occurrence gets its own line,
 * a summary or nothing. What is to be printed is copied into locals first, so formatting and
 * writing happen after the lock is released. Report and Flush share each kind's held-back count
 * and last-line time, and both reset them when they take a summary.
 */
#include "platform/debug/diagnostic_limiter.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include "platform/window/clock.h"

namespace platform {
namespace {

// At most one summary a second per kind: a flood of a million bad packets costs a line a second.
constexpr uint64_t kSummaryIntervalMs = 1000;

struct Summary {
  std::string kind;
  uint64_t held_back = 0;
  uint64_t span_ms = 0;
  uint64_t total = 0;
};

void WriteSummary(FILE* stream, const Summary& summary) {
  char line[1024];
  std::snprintf(line, sizeof(line), "%s: %" PRIu64 " more in %.1f s (%" PRIu64 " in all)\n",
                summary.kind.c_str(), summary.held_back,
                static_cast<double>(summary.span_ms) / 1000.0, summary.total);
  std::fputs(line, stream);
}

}  // namespace

DiagnosticLimiter::DiagnosticLimiter(FILE* stream) : stream_(stream) {}

DiagnosticLimiter::~DiagnosticLimiter() { Flush(); }

// The reference points into kinds_, and adding another kind may move the elements, so use it only
// under the same lock and before the next Find.
DiagnosticLimiter::Kind& DiagnosticLimiter::Find(std::string_view kind) {
  for (Kind& entry : kinds_) {
    if (entry.name == kind) return entry;
  }
  kinds_.push_back(Kind{.name = std::string(kind)});
  return kinds_.back();
}

void DiagnosticLimiter::Report(const char* kind, const char* format, ...) {
  bool print_line = false;
  // A held_back of 0 means that there is no summary to write.
  Summary summary;
  {
    std::lock_guard lock(mutex_);
    const uint64_t now = GetTickCount64();
    Kind& entry = Find(kind);
    ++entry.total;
    const bool second_passed = now - entry.last_line_ms >= kSummaryIntervalMs;
    // The first occurrence is tested by count, since last_line_ms starts at 0 and the clock itself
    // may still be below one second.
    if (entry.total == 1 || (second_passed && entry.held_back == 0)) {
      print_line = true;
      entry.last_line_ms = now;
    } else if (second_passed) {
      // The current occurrence is included. After a line at 0 ms and occurrences at 100 and 200,
      // one at 1200 gives "3 more in 1.2 s (4 in all)".
      summary = {.kind = entry.name,
                 .held_back = entry.held_back + 1,
                 .span_ms = now - entry.last_line_ms,
                 .total = entry.total};
      entry.held_back = 0;
      entry.last_line_ms = now;
    } else {
      ++entry.held_back;
    }
  }
  // With no stream the counts are still kept, so Count works.
  if (stream_ == nullptr) return;
  if (summary.held_back > 0) WriteSummary(stream_, summary);
  if (!print_line) return;
  char line[1024];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line, sizeof(line) - 1, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  // Room was kept for the newline of a line cut at the buffer's end.
  size_t end = std::strlen(line);
  // Testing for an empty text first keeps the index from going below zero.
  if (end == 0 || line[end - 1] != '\n') {
    line[end++] = '\n';
    line[end] = '\0';
  }
  std::fputs(line, stream_);
}

void DiagnosticLimiter::Flush() {
  std::vector<Summary> summaries;
  {
    std::lock_guard lock(mutex_);
    const uint64_t now = GetTickCount64();
    for (Kind& entry : kinds_) {
      if (entry.held_back == 0) continue;
      summaries.push_back({.kind = entry.name,
                           .held_back = entry.held_back,
                           .span_ms = now - entry.last_line_ms,
                           .total = entry.total});
      entry.held_back = 0;
      // A flush counts as a printed line: an occurrence within the next second is held back.
      entry.last_line_ms = now;
    }
  }
  if (stream_ == nullptr) return;
  for (const Summary& summary : summaries) WriteSummary(stream_, summary);
}

uint64_t DiagnosticLimiter::Count(std::string_view kind) const {
  std::lock_guard lock(mutex_);
  for (const Kind& entry : kinds_) {
    if (entry.name == kind) return entry.total;
  }
  return 0;
}

}  // namespace platform
