#pragma once
// The storage folders remembered per user: HKEY_CURRENT_USER "Software\Velqor\Movani",
// values "SnapDir" and "RecDir" (REG_SZ, written with their terminating zero).

#include "platform/base_types.h"

inline constexpr char kMovaniSettingsKey[] = "Software\\Velqor\\Movani";

// Store the folder; the result is always 0 (a registry failure is not reported).
LONG WriteSnapDirSetting(LPCSTR path);
LONG WriteRecDirSetting(LPCSTR path);
