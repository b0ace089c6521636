/*
 * Writes string values to the registry from a single path that holds both key and value name.
 * SetRegistryString joins the two parts and WriteRegistryValue splits them again at the last
 * backslash, so a value name containing a backslash would end up partly in the key.
 */
#include "stream_dvr_viewer/registry_marks.h"

#include <cstring>

#include "platform/registry/registry.h"

RegistryPath SplitRegistryPath(std::string_view path) {
  const size_t split = path.rfind('\\');
  if (split == std::string_view::npos) return {"", std::string(path)};
  // "A\B\C" gives key "A\B" and name "C"; a trailing backslash gives an empty name, which
  // addresses the key's default value.
  return {std::string(path.substr(0, split)), std::string(path.substr(split + 1))};
}

BOOL WriteRegistryValue(int root_selector, std::string_view path, const char* data) {
  HKEY root = nullptr;
  switch (root_selector) {
    case kRegistryRootClasses:
      root = HKEY_CLASSES_ROOT;
      break;
    case kRegistryRootUser:
      root = HKEY_CURRENT_USER;
      break;
    case kRegistryRootMachine:
      root = HKEY_LOCAL_MACHINE;
      break;
    default:
      return FALSE;
  }
  // Tested before the key is opened, so a null never creates a key or reaches strlen.
  if (data == nullptr) return FALSE;
  const RegistryPath split = SplitRegistryPath(path);
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, split.key.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS &&
      RegCreateKeyEx(root, split.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                     nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return FALSE;
  }
  const LONG result =
      RegSetValueEx(key, split.value_name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                    static_cast<DWORD>(std::strlen(data) + 1));
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL SetRegistryString(std::string_view key, std::string_view value_name, const char* data) {
  std::string path(key);
  path += '\\';
  path += value_name;
  return WriteRegistryValue(kRegistryRootClasses, path, data);
}
