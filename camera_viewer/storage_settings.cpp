#include "camera_viewer/storage_settings.h"

#include <cstdlib>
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
// Opens the key with full access, creating it when missing; *created tells which.
LONG OpenSettingsKey(HKEY* key, bool* created) {
  DWORD disposition = 0;
  LONG result = RegCreateKeyEx(HKEY_CURRENT_USER, kMovaniSettingsKey, 0, nullptr,
                               REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key, &disposition);
  *created = disposition == REG_CREATED_NEW_KEY;
  return result;
}

LONG WriteText(HKEY key, LPCSTR name, const std::string& text) {
  return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
}

LONG ReadDirSetting(LPCSTR name, std::string* path, const std::string& default_path) {
  HKEY key = nullptr;
  bool created = false;
  LONG result = OpenSettingsKey(&key, &created);
  if (result != ERROR_SUCCESS) return result;
  if (created) {
    result = WriteText(key, name, default_path);
    *path = default_path;
    RegCloseKey(key);
    return result;
  }
  char buffer[260] = {};
  DWORD type = 0;
  DWORD size = sizeof buffer;
  result = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  if (result == ERROR_SUCCESS && type == REG_SZ && size <= sizeof buffer) {
    buffer[sizeof buffer - 1] = 0;
    *path = buffer;
    RegCloseKey(key);
    return ERROR_SUCCESS;
  }
  const char* profile = std::getenv("USERPROFILE");
  if (profile == nullptr) profile = std::getenv("HOME");
  std::string fallback = profile != nullptr ? std::string(profile).substr(0, 256) : std::string();
  result = WriteText(key, name, fallback);
  *path = fallback;
  RegCloseKey(key);
  return result;
}

}  // namespace

LONG ReadSnapDirSetting(std::string* path, const std::string& default_path) {
  return ReadDirSetting("SnapDir", path, default_path);
}

LONG ReadRecDirSetting(std::string* path, const std::string& default_path) {
  return ReadDirSetting("RecDir", path, default_path);
}

LONG ReadLevelSetting(LPCSTR name, DWORD* level, DWORD default_level) {
  HKEY key = nullptr;
  bool created = false;
  LONG result = OpenSettingsKey(&key, &created);
  if (result != ERROR_SUCCESS) return result;
  if (!created) {
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    result = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (result == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value) {
      *level = value;
      RegCloseKey(key);
      return ERROR_SUCCESS;
    }
  }
  result = RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&default_level),
                         sizeof default_level);
  *level = default_level;
  RegCloseKey(key);
  return result;
}

LONG WriteLevelSetting(LPCSTR name, DWORD level) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kMovaniSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                     KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), sizeof level);
    RegCloseKey(key);
  }
  return 0;
}

LONG WriteSnapDirSetting(LPCSTR path) {
  WriteSetting("SnapDir", path);
  return 0;
}

LONG WriteRecDirSetting(LPCSTR path) {
  WriteSetting("RecDir", path);
  return 0;
}
