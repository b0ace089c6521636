#pragma once
// The registry: a tree of keys holding typed values, in three file-backed hives (the classes
// root, the current user and the local machine).
//
// The hives live in the directory named by $PLATFORM_REGISTRY_DIR, or else
// $XDG_CONFIG_HOME/controlhost-registry, or else ~/.config/controlhost-registry; the
// variable is read at every call, so a test can point each case at a fresh directory. Each
// call reads the hive file under an inter-process lock (flock on a lock file beside it,
// waited for at most 5 seconds); a call that changes something writes the whole hive to a
// temporary file and renames it over the old one, so a reader sees the old or the new hive,
// never a half-written one. Key and value names compare without regard to ASCII case.
//
// Every call returns ERROR_SUCCESS or a system error code; none of them throws or aborts on
// bad input. Handles from RegCreateKeyEx and RegOpenKeyEx are closed with RegCloseKey; a
// handle whose key was deleted answers ERROR_KEY_DELETED.

#include <cstddef>
#include <string>

#include "platform/base_types.h"

#pragma GCC visibility push(default)

using REGSAM = DWORD;
using PHKEY = HKEY*;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000u});
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001u});
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002u});

inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_OUTOFMEMORY = 14;
inline constexpr LONG ERROR_WRITE_FAULT = 29;
inline constexpr LONG ERROR_LOCK_VIOLATION = 33;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_BAD_PATHNAME = 161;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADDB = 1009;
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_KEY_DELETED = 1018;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Access rights are accepted for the calls' shape; every handle may read and write.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Limits: a key name component of 255 characters, a path of 2048, a value name of 16383,
// value data of 1 MiB. Longer ones give ERROR_INVALID_PARAMETER.
inline constexpr size_t kRegMaxKeyComponentChars = 255;
inline constexpr size_t kRegMaxKeyPathChars = 2048;
inline constexpr size_t kRegMaxValueNameChars = 16383;
inline constexpr size_t kRegMaxValueBytes = 1 << 20;

// Opens `sub_key` below `key`, creating it and any missing parents. `sub_key` is a
// backslash-separated path ("CLSID\\{...}\\InprocServer32"); null or "" opens `key` again.
// *disposition (optional) tells whether the key was created.
LONG RegCreateKeyEx(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR class_name, DWORD options,
                    REGSAM sam, void* security, PHKEY result, LPDWORD disposition);
// Why the registry's files could not be written the last time a write failed in this process
// (ERROR_CANTWRITE): the folder or file and the system's reason, "cannot create the folder
// /x/y: Permission denied". Empty before any such failure.
std::string RegistryWriteFailure();

// Opens an existing key; ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegOpenKeyEx(HKEY key, LPCSTR sub_key, DWORD options, REGSAM sam, PHKEY result);
LONG RegCloseKey(HKEY key);

// Stores a value; null or "" names the key's default value. For REG_SZ the data should
// include its terminating NUL (one is added in storage if missing).
LONG RegSetValueEx(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type, const BYTE* data,
                   DWORD size);
// Reads a value. With `data` null, only *type and *size are returned. When *size is too
// small, *size receives the size needed and the result is ERROR_MORE_DATA.
LONG RegQueryValueEx(HKEY key, LPCSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                     LPDWORD size);
LONG RegDeleteValue(HKEY key, LPCSTR value_name);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKey(HKEY key, LPCSTR sub_key);
// Deletes a key with all its subkeys and values; null `sub_key` empties `key` itself.
LONG RegDeleteTree(HKEY key, LPCSTR sub_key);
// The index-th subkey's name (in creation order); ERROR_NO_MORE_ITEMS past the end.
// *name_chars holds the buffer size on entry and the name's length on return.
LONG RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD name_chars, LPDWORD reserved,
                  LPSTR class_name, LPDWORD class_chars, void* last_write_time);
// The index-th value's name, type and data, with the conventions above.
LONG RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD name_chars, LPDWORD reserved,
                  LPDWORD type, LPBYTE data, LPDWORD size);

#pragma GCC visibility pop
