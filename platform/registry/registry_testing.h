#pragma once
// Fault injection for tests of code that writes the registry.
//
// A "write" is one call that changes a hive file (creating a key, setting or deleting a
// value or a key). The environment variable PLATFORM_REGISTRY_FAIL_WRITE=N, read when the
// process first uses the registry, arms the same hook for programs started by a test.

#include <cstdint>

#pragma GCC visibility push(default)

// Makes the `n`-th write from now (1 = the next one) fail with ERROR_WRITE_FAULT and leave
// the hive as it was; later writes succeed again. 0 disarms the hook.
void RegistryTestFailWrite(int64_t n);
// Writes that reached a hive file since the process started.
int64_t RegistryTestWriteCount();

#pragma GCC visibility pop
