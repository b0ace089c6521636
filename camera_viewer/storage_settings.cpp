/*
 * Keeps the snapshot folder, the recording folder and numeric levels as values under one per-user
 * registry key, and supplies the folder checks, time texts and unused file names needed for
 * saving. The read functions repair as they go: a missing or unusable value is replaced by a
 * default, which is stored and handed back. They return the registry result, while the write
 * functions return 0 whether or not the value was stored.
 */
#include "camera_viewer/storage_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
  // A null path is stored as an empty text. The length includes the closing zero, as REG_SZ data
  // should.
  const char* text = path != nullptr ? path : "";
  RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                static_cast<DWORD>(std::strlen(text) + 1));
  RegCloseKey(key);
}
// Opens the key with full access, creating it when missing; *created tells which.
LONG OpenSettingsKey(HKEY* key, bool* created) {
  // Starting from 0 makes *created false when the call fails.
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

// There are two different defaults. A new key takes the caller's default_path; an existing key
// with a missing or rejected value takes ProfileFolder(). If the key cannot be opened, *path is
// left unchanged.
LONG ReadDirSetting(LPCSTR name, std::string* path, const std::string& default_path,
                    bool key_just_created) {
  HKEY key = nullptr;
  bool created = false;
  LONG result = OpenSettingsKey(&key, &created);
  if (result != ERROR_SUCCESS) return result;
  // The first read creates the key, so a later read would find it already there. key_just_created
  // lets the caller pass on that the key is new, for example from ReadLevelSetting, so that
  // default_path is still used.
  if (created || key_just_created) {
    result = WriteText(key, name, default_path);
    *path = default_path;
    RegCloseKey(key);
    return result;
  }
  char buffer[260] = {};
  DWORD type = 0;
  // A text that needs more than 260 bytes with its closing zero fails the query and falls through
  // to the profile folder.
  DWORD size = sizeof buffer;
  result = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  if (result == ERROR_SUCCESS && type == REG_SZ && size <= sizeof buffer) {
    // Registry text need not end in a zero, so the last byte is forced to one before the buffer is
    // used as a string. An empty text is then accepted as it stands.
    buffer[sizeof buffer - 1] = 0;
    // NOTE: a stored folder that is not an absolute path, or holds control characters, is
    // treated as missing.
    if (buffer[0] == 0 || IsAcceptableFolder(buffer)) {
      *path = buffer;
      RegCloseKey(key);
      return ERROR_SUCCESS;
    }
  }
  const std::string fallback = ProfileFolder();
  // The returned result is that of the write; *path is set even if storing it failed.
  result = WriteText(key, name, fallback);
  *path = fallback;
  RegCloseKey(key);
  return result;
}

}  // namespace

LONG ReadSnapDirSetting(std::string* path, const std::string& default_path, bool key_just_created) {
  return ReadDirSetting("SnapDir", path, default_path, key_just_created);
}

LONG ReadRecDirSetting(std::string* path, const std::string& default_path, bool key_just_created) {
  return ReadDirSetting("RecDir", path, default_path, key_just_created);
}

LONG ReadLevelSetting(LPCSTR name, DWORD* level, DWORD default_level, bool* key_created) {
  HKEY key = nullptr;
  bool created = false;
  LONG result = OpenSettingsKey(&key, &created);
  // The caller may pass null when it does not need to know. A failed open reports false and leaves
  // *level unchanged.
  if (key_created != nullptr) *key_created = result == ERROR_SUCCESS && created;
  if (result != ERROR_SUCCESS) return result;
  if (!created) {
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    result = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // Type and size must both match, so a value of another kind under this name is replaced by the
    // default.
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

std::string ProfileFolder() {
  for (const char* name : {"USERPROFILE", "HOME"}) {
    const char* value = std::getenv(name);
    // 256 characters and the closing zero fit the 260-byte buffer that ReadDirSetting reads back
    // into. A value that is too long or not an absolute path passes the turn to the next variable.
    if (value == nullptr || std::strlen(value) > 256) continue;
    if (IsAcceptableFolder(value)) return value;
  }
  return std::string();
}

bool IsAcceptableFolder(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  for (const char c : path) {
    // Without the cast, bytes from 0x80 up, as in UTF-8 names, would be negative where char is
    // signed and would be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

int IsOnExistingDrive(const std::string& /*path*/) { return 0; }

int IsUsableDirectory(const std::string& path, int mode) {
  if (IsOnExistingDrive(path)) return 1;
  struct stat status {};
  if (path.empty() || path.size() >= 260 || stat(path.c_str(), &status) != 0) return 0;
  // Mode 1 asks for a directory; with another mode it is enough that the path exists.
  return mode != 1 || S_ISDIR(status.st_mode) ? 1 : 0;
}

std::string FormatTimeStamp(time_t seconds, const char* format) {
  struct tm local {};
  if (format == nullptr || localtime_r(&seconds, &local) == nullptr) return std::string();
  char text[128];
  const size_t length = std::strftime(text, sizeof text, format, &local);
  // strftime gives 0 when the text does not fit, and the buffer is then undefined, so the length
  // decides and not the buffer.
  return length == 0 ? std::string() : std::string(text, length);
}

std::string CreateUniqueFile(const std::string& folder, const std::string& name) {
  // The number goes before the last dot: "a.avi" is followed by "a_1.avi" and "a_2.avi", up to
  // "a_999.avi".
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  const std::string prefix = folder.empty() ? std::string() : folder + "/";
  // NOTE: bounded; a folder holding this many files of one second is not written into.
  constexpr int kMaxSuffix = 1000;
  for (int suffix = 0; suffix < kMaxSuffix; ++suffix) {
    const std::string path =
        prefix + stem + (suffix == 0 ? std::string() : "_" + std::to_string(suffix)) + extension;
    // O_EXCL makes the test and the creation one step, so two callers cannot get the same name.
    // The empty file stays behind to hold the name for the caller.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    // Only a taken name is worth another try; a missing folder or a denied access would fail for
    // the next suffix too.
    if (errno != EEXIST) return std::string();
  }
  errno = EEXIST;
  return std::string();
}
