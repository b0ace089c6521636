#include "platform/debug/libav_log.h"

#include <cstdarg>
#include <mutex>
#include <string>

#include "platform/debug/diagnostic_limiter.h"

extern "C" {
#include <libavutil/log.h>
}

namespace platform {
namespace {

// Made once and never freed: the library may log from threads that outlive static destruction.
DiagnosticLimiter& LibavLimiter() {
  static DiagnosticLimiter* limiter = new DiagnosticLimiter(stderr);
  return *limiter;
}

void LimitedCallback(void* context, int level, const char* format, va_list arguments) {
  if (format == nullptr || level > av_log_get_level()) return;
  char line[1024];
  int print_prefix = 1;
  va_list copy;
  va_copy(copy, arguments);
  av_log_format_line2(context, level, format, copy, line, sizeof(line), &print_prefix);
  va_end(copy);
  // The message's text before its arguments names the kind: a fixed text of the library's.
  std::string kind = std::string("libav: ") + format;
  while (!kind.empty() && (kind.back() == '\n' || kind.back() == ' ')) kind.pop_back();
  LibavLimiter().Report(kind.c_str(), "%s", line);
}

}  // namespace

void LimitLibavLog() {
  static std::once_flag installed;
  std::call_once(installed, [] { av_log_set_callback(LimitedCallback); });
}

}  // namespace platform
