#pragma once
// Test helpers: the three built control libraries, registered into the test's registry as
// `controlhost register` registers them, in the test's own process.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/com/bstr.h"
#include "platform/com/creation.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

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

// Invokes a control's member by name without arguments (a property get, a method call).
inline HRESULT InvokeByName(IDispatch* control, const std::string& name, WORD flags,
                            VARIANT* result) {
  std::u16string wide = com::Utf8ToUtf16(name);
  LPOLESTR names[1] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = control->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) return hr;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return control->Invoke(id, IID_NULL, 0, flags, &none, result, nullptr, nullptr);
}

}  // namespace host_test
