#pragma once
// Limits the diagnostic lines that a peer can cause over and over (one per bad packet, say),
// kind by kind: the first occurrence of a kind is printed in full; later ones are counted, and
// at most one summary line a second tells how many were held back. A kind that has stayed quiet
// for a second since its last line prints its next occurrence in full again. Time is the
// platform clock (GetTickCount64), so a test with the manual clock moves it by hand.
//
// Threads: any thread may call any member; one lock per limiter, never held while a line is
// written, so a slow stream holds up only the thread that writes.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)

namespace platform {

class DiagnosticLimiter {
 public:
  // Lines go to `stream` (borrowed: it must stay open while the limiter lives).
  explicit DiagnosticLimiter(FILE* stream = stderr);
  // Flushes.
  ~DiagnosticLimiter();
  DiagnosticLimiter(const DiagnosticLimiter&) = delete;
  DiagnosticLimiter& operator=(const DiagnosticLimiter&) = delete;

  // Counts one occurrence of `kind`, a fixed text of the caller's (never a peer's bytes) that
  // heads the summary lines, and prints:
  //  - the line made from `format` and its arguments (cut to 1,022 bytes, ended by a newline)
  //    for the kind's first occurrence, and for one after a quiet second (nothing since the
  //    kind's last line, which is a second old or older);
  //  - else, when the kind's last line is a second old or older, one summary covering this
  //    occurrence and those held back since: "KIND: N more in S s (T in all)";
  //  - else nothing, and the arguments are not even formatted.
  void Report(const char* kind, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // Prints the summary of every kind with occurrences held back, at once (a connection ends,
  // say), so that the printed counts add up to every occurrence so far.
  void Flush();

  // The occurrences of `kind` reported so far, printed or not.
  uint64_t Count(std::string_view kind) const;

 private:
  struct Kind {
    std::string name;
    uint64_t total = 0;
    uint64_t held_back = 0;  // occurrences since the kind's last printed line
    uint64_t last_line_ms = 0;
  };
  Kind& Find(std::string_view kind);  // adds it when new; mutex_ held

  FILE* const stream_;
  mutable std::mutex mutex_;
  std::vector<Kind> kinds_;  // guarded by mutex_; as many as the caller's fixed texts
};

}  // namespace platform

#pragma GCC visibility pop
