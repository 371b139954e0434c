// The settings store: a file-backed registry with the Windows-shaped calls the
// rest of the program uses.
//
// Implemented: the roots HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, each kept in
// one text file in the config folder (Platform/Folders.h): "registry-hklm.txt"
// and "registry-hkcu.txt". "Local machine" is per user here, because both
// programs write it and it steers the log path and the frame limit. Keys,
// subkeys and values of every type number, data kept byte for byte (REG_SZ
// exactly as given, with or without a terminating zero). Key and value names
// compare without regard to ASCII case; key paths use "\" between names.
// Handle access rights are checked for value reads, value writes and subkey
// enumeration; KEY_WOW64_* view flags are accepted and ignored.
// Not implemented: other roots, change notifications, security, classes and
// last-write times (reported empty and zero), volatile keys (kept like the rest).
//
// Call flow: every call takes one process-wide mutex; it first checks whether
// the hive file changed on disk (another process, the settings front end,
// writes it) and reloads it if so. A change is made in memory at once; it
// reaches the file when the handle it was made through is flushed or closed
// (a change through HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE themselves at
// once). While other open handles of the same hive still hold changes, that
// write waits for the last of them, so a save that opens subkeys under its
// key is still one write. A write takes an advisory lock ("<hive file>.lock"),
// lays the waiting changes over what another process may have written
// meanwhile, so that two processes never lose each other's changes, and
// writes the whole hive atomically (temporary file, fsync, rename; mode
// 0600): a program killed mid-save leaves the file with all of that save's
// changes or none. A write that cannot reach the disk fails with
// ERROR_REGISTRY_IO_FAILED from the flush or close, and its changes are not
// kept in memory; RegGetLastWriteFailure says why. Changes of a handle that
// is never flushed nor closed do not reach the file. Temporary files of a
// writer killed mid-write are removed when the hive is next loaded.
// A damaged hive file loads all lines that parse; each skipped line is logged
// ("REGISTRY: ...") and the damaged file is kept as "<hive file>.damaged"
// before the next write replaces it.
//
// Any thread. Handles are plain numbers: a closed or foreign handle gives
// ERROR_INVALID_HANDLE, never a crash.
#pragma once

#include "Platform/WinTypes.h"

#include <cstdint>
#include <string>

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using LSTATUS = LONG;
using REGSAM = DWORD;

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Options and dispositions of RegCreateKeyExA.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Results.
inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
inline constexpr LSTATUS ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr LSTATUS ERROR_KEY_DELETED = 1018;

// Opens an existing key below hKey (subKey null or empty: hKey's own key again).
// ERROR_FILE_NOT_FOUND when it does not exist.
LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);

// Opens subKey below hKey, creating it and every missing key on the way.
// disposition (optional) receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
// keyClass and security are ignored.
LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR subKey, DWORD reserved, LPCSTR keyClass, DWORD options, REGSAM access,
                        const void* security, PHKEY result, LPDWORD disposition);

// Reads a value (name null or empty: the key's default value). type and
// dataSize may each be null. With data null, dataSize receives the size. With
// data, *dataSize is the buffer size in bytes; when it is too small the result
// is ERROR_MORE_DATA and *dataSize the size needed. Data comes back exactly as
// stored: a REG_SZ written without a terminating zero is read without one.
LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize);

// Stores dataSize bytes as given (at most 1 MiB), replacing any value of that name.
LSTATUS RegSetValueExA(HKEY hKey, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);

LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR valueName);

// Deletes subKey below hKey. It must have no subkeys (ERROR_ACCESS_DENIED otherwise).
LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR subKey);

// The index-th value in name order. *nameLength: buffer size in characters
// including the terminating zero; on success the name length without it.
// ERROR_MORE_DATA when the name or the data does not fit; ERROR_NO_MORE_ITEMS
// past the last value.
LSTATUS RegEnumValueA(HKEY hKey, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize);

// The index-th subkey in name order; same conventions as RegEnumValueA.
LSTATUS RegEnumKeyExA(HKEY hKey, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPSTR keyClass,
                      LPDWORD classLength, FILETIME* lastWriteTime);
LSTATUS RegEnumKeyA(HKEY hKey, DWORD index, LPSTR name, DWORD nameLength);

// Counts and longest lengths of the key's subkeys and values; every out
// parameter may be null. Lengths are in bytes without a terminating zero.
LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                         LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorSize,
                         FILETIME* lastWriteTime);

// Both write the changes made through the handle (see the call flow above);
// ERROR_REGISTRY_IO_FAILED when that write fails. A closed handle is gone
// even then.
LSTATUS RegFlushKey(HKEY hKey);
LSTATUS RegCloseKey(HKEY hKey);

// Why this thread's last failed write failed, for the user: the file and the
// system's reason ("cannot create a temporary file for \"/home/.../registry-hklm.txt\":
// Permission denied"). Empty before any write failed.
std::string RegGetLastWriteFailure();

// The spellings without the character-set suffix.
inline constexpr auto& RegOpenKeyEx = RegOpenKeyExA;
inline constexpr auto& RegCreateKeyEx = RegCreateKeyExA;
inline constexpr auto& RegQueryValueEx = RegQueryValueExA;
inline constexpr auto& RegSetValueEx = RegSetValueExA;
inline constexpr auto& RegDeleteValue = RegDeleteValueA;
inline constexpr auto& RegDeleteKey = RegDeleteKeyA;
inline constexpr auto& RegEnumValue = RegEnumValueA;
inline constexpr auto& RegEnumKeyEx = RegEnumKeyExA;
inline constexpr auto& RegEnumKey = RegEnumKeyA;
inline constexpr auto& RegQueryInfoKey = RegQueryInfoKeyA;
