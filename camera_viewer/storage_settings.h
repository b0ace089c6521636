#pragma once
// The storage folders remembered per user: HKEY_CURRENT_USER "Software\Velqor\Movani",
// values "SnapDir" and "RecDir" (REG_SZ, written with their terminating zero).

#include <ctime>
#include <string>

#include "platform/base_types.h"

inline constexpr char kMovaniSettingsKey[] = "Software\\Velqor\\Movani";

// Reads the folder (at most 259 bytes): when the key is new, the default is written and
// returned; when the value is missing or not a fitting REG_SZ, $USERPROFILE (else $HOME) is
// written and returned. 0, or the registry's error (the path untouched).
// `key_just_created`: the key was created earlier in the same window creation (by the level
// reads), so it counts as new. A stored folder that is not acceptable (IsAcceptableFolder)
// counts as missing.
LONG ReadSnapDirSetting(std::string* path, const std::string& default_path,
                        bool key_just_created = false);
LONG ReadRecDirSetting(std::string* path, const std::string& default_path,
                       bool key_just_created = false);

// The audio levels "VOLUME" and "MIC" (REG_DWORD) under the same key. Reading writes the
// default when the key is new or the value is missing or not a 4-byte REG_DWORD. 0, or the
// registry's error (the level untouched).
// *created (when given) tells whether this read created the key.
LONG ReadLevelSetting(LPCSTR name, DWORD* level, DWORD default_level, bool* created = nullptr);
// Always 0.
LONG WriteLevelSetting(LPCSTR name, DWORD level);

// Store the folder; the result is always 0 (a registry failure is not reported).
LONG WriteSnapDirSetting(LPCSTR path);
LONG WriteRecDirSetting(LPCSTR path);

// The user's profile folder: $USERPROFILE (at most 256 bytes), else $HOME; "" when neither is
// an acceptable folder.
std::string ProfileFolder();

// A folder a page, a script or the registry may set: an absolute path without control
// characters. (The empty text, "no folder", is handled by the callers.)
bool IsAcceptableFolder(const std::string& path);

// 1 when `path` is on an existing drive, or its status can be read (path shorter than 260
// bytes) and, for `mode` 1, it is a directory; else 0.
int IsUsableDirectory(const std::string& path, int mode);
// This system has no drive letters: always 0.
int IsOnExistingDrive(const std::string& path);

// The local time of `seconds` formatted with strftime into at most 127 characters; "" when
// it cannot be converted or does not fit.
std::string FormatTimeStamp(time_t seconds, const char* format);

// Claims a new file for `name` in `folder` (the name alone, in the current directory, when
// `folder` is empty): created empty, exclusively, without following a link. When the name is
// taken, "_1", "_2" ... go before the extension. Returns the path made, or "" (errno set).
std::string CreateUniqueFile(const std::string& folder, const std::string& name);
