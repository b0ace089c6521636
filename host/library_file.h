#pragma once
// What the container needs to know of a file before it treats it as a control library: an ELF
// shared object of this machine that exports a control library's entry. Read from the file;
// nothing in it is run.
//
// Threads: any.

#include <string>

namespace host {

// True when `path` is a 64-bit little-endian ELF shared object whose dynamic symbols include
// DllGetClassObject; false with *why set ("not an ELF file", ...) otherwise.
[[nodiscard]] bool IsControlLibrary(const std::string& path, std::string* why);

}  // namespace host
