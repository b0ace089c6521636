#pragma once
// Fault injection and limits for tests of code that writes AVI files.
//
// The environment variables PLATFORM_AVI_SIZE_LIMIT=BYTES and PLATFORM_AVI_FAIL_WRITE=N, read
// when the process first opens an AVI file, set the same for programs started by a test.

#include <cstdint>

#pragma GCC visibility push(default)

// Files stay below `bytes` from now on (0 restores the default of 1 GiB).
void AviTestSetSizeLimit(uint64_t bytes);
// Makes the `n`-th sample write from now (1 = the next one) fail with AVIERR_FILEWRITE;
// later writes succeed again. 0 disarms the hook.
void AviTestFailWrite(int64_t n);

#pragma GCC visibility pop
