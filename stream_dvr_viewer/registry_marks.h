#pragma once
// The registry marks the module writes at every load: string values addressed by one path.

#include <string>
#include <string_view>

#include "platform/base_types.h"

// Root selectors of WriteRegistryValue.
inline constexpr int kRegistryRootClasses = 1;  // HKEY_CLASSES_ROOT
inline constexpr int kRegistryRootUser = 2;     // HKEY_CURRENT_USER
inline constexpr int kRegistryRootMachine = 3;  // HKEY_LOCAL_MACHINE

struct RegistryPath {
  std::string key;
  std::string value_name;
};

// Splits `path` at its last backslash into key and value name; a path without one gives an
// empty key and the whole path as the name.
RegistryPath SplitRegistryPath(std::string_view path);

// Opens the key of `path` under the selected root with full access, or creates it when it
// cannot be opened, and writes `data` as REG_SZ with its terminating zero under the path's
// value name. TRUE when the write succeeded; FALSE for another selector (nothing written) or
// when the key can be neither opened nor created or the write fails.
BOOL WriteRegistryValue(int root_selector, std::string_view path, const char* data);

// WriteRegistryValue(kRegistryRootClasses, key + "\" + value_name, data).
BOOL SetRegistryString(std::string_view key, std::string_view value_name, const char* data);
