#pragma once
// The renderer's failure texts, for a developer watching the process: formatted into 1,024
// bytes at most (longer texts are cut) and written as one line to stderr, never to the user's
// screen.

void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
