#pragma once
// Test helpers: the three built control libraries, registered into the test's registry as
// `controlhost register` registers them, in the test's own process.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/com/creation.h"

namespace host_test {

inline constexpr const char* kControlLibraries[] = {"Lumivo", "Drelin", "Kavrin"};

// The built library of that name.
inline std::string Library(const char* name) {
  return std::string(PROJECT_BINARY_DIR) + "/lib/" + name + ".so";
}

// Registers a library as `controlhost register` does, then unloads it again.
inline void Register(const std::string& library) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = reinterpret_cast<DllRegisterServerFunction>(dlsym(handle, "DllRegisterServer"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(), S_OK) << library;
  dlclose(handle);
}

inline void RegisterAll() {
  for (const char* name : kControlLibraries) Register(Library(name));
}

}  // namespace host_test
