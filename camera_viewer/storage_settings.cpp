#include "camera_viewer/storage_settings.h"

#include <cstring>

#include "platform/registry/registry.h"

namespace {
void WriteSetting(LPCSTR name, LPCSTR path) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kMovaniSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                     KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  const char* text = path != nullptr ? path : "";
  RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                static_cast<DWORD>(std::strlen(text) + 1));
  RegCloseKey(key);
}
}  // namespace

LONG WriteSnapDirSetting(LPCSTR path) {
  WriteSetting("SnapDir", path);
  return 0;
}

LONG WriteRecDirSetting(LPCSTR path) {
  WriteSetting("RecDir", path);
  return 0;
}
