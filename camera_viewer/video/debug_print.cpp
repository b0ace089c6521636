/*
 * Formats printf-style arguments in a stack buffer, then prints the result to stderr.
 */
#include "camera_viewer/video/debug_print.h"

#include <cstdarg>
#include <cstdio>

void DebugPrint(const char* format, ...) {
  if (format == nullptr) return;
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  // Keeps at most 1,023 characters, since the terminating null takes the last byte.
  std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  std::fprintf(stderr, "%s\n", text);
}
