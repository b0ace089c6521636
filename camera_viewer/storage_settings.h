#pragma once
// The storage folders remembered per user: HKEY_CURRENT_USER "Software\Velqor\Movani",
// values "SnapDir" and "RecDir" (REG_SZ, written with their terminating zero).

#include <string>

#include "platform/base_types.h"

inline constexpr char kMovaniSettingsKey[] = "Software\\Velqor\\Movani";

// Reads the folder (at most 259 bytes): when the key is new, the default is written and
// returned; when the value is missing or not a fitting REG_SZ, $USERPROFILE (else $HOME) is
// written and returned. 0, or the registry's error (the path untouched).
LONG ReadSnapDirSetting(std::string* path, const std::string& default_path);
LONG ReadRecDirSetting(std::string* path, const std::string& default_path);

// The audio levels "VOLUME" and "MIC" (REG_DWORD) under the same key. Reading writes the
// default when the key is new or the value is missing or not a 4-byte REG_DWORD. 0, or the
// registry's error (the level untouched).
LONG ReadLevelSetting(LPCSTR name, DWORD* level, DWORD default_level);
// Always 0.
LONG WriteLevelSetting(LPCSTR name, DWORD level);

// Store the folder; the result is always 0 (a registry failure is not reported).
LONG WriteSnapDirSetting(LPCSTR path);
LONG WriteRecDirSetting(LPCSTR path);
