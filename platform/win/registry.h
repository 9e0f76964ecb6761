// The registry: a file-backed store of keys and values under the two roots the studio uses,
// HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT. Key and value names compare without regard to case and keep
// the case they were created with. Values keep their type and exactly the bytes they were set with.
// Every change is saved at once: a new file is written beside the old one in the data root, flushed to
// the disk and renamed over it, so an interrupted save leaves the old file whole. A change that cannot
// be saved is undone and reported.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/win/win_errors.h"
#include "platform/win/win_types.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
constexpr REGSAM KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Options and dispositions of RegCreateKeyExA.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

// A null or empty subKey names the key itself. Subkey paths are separated by '\'; one trailing '\' is
// allowed, an empty component elsewhere is ERROR_BAD_PATHNAME. Results are Win32 error codes.
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, PHKEY result);
// Creates every missing key along subKey. `disposition` (optional) tells whether the last key was new.
// Keys nest at most 512 deep below a root; a deeper new key is ERROR_BAD_PATHNAME.
LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* className, DWORD options,
                     REGSAM access, const void* security, PHKEY result, DWORD* disposition);
LONG RegCloseKey(HKEY key);

// A null or empty value name is the key's unnamed (default) value. With data null, *dataSize gets the
// value's size. A buffer smaller than the value gives ERROR_MORE_DATA and the size needed.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize);
// Stores exactly dataSize bytes (a REG_SZ text counts its terminating NUL when the caller does).
LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize);
LONG RegDeleteValueA(HKEY key, const char* valueName);
// Deletes a key that has no subkeys; a key with subkeys gives ERROR_ACCESS_DENIED.
LONG RegDeleteKeyA(HKEY key, const char* subKey);

// Subkeys in name order (case-insensitive), values in the order they were first set. `nameSize` is
// in characters: in, the buffer size; out, the name's length without its NUL.
LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved, char* className,
                   DWORD* classSize, FILETIME* lastWriteTime);
LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved, DWORD* type,
                   BYTE* data, DWORD* dataSize);

// ---- The store itself ----

// The store's file: ".plivex-registry" in the data root.
std::string RegistryStoreFile();
// Drops what is in memory and reads the file again; open handles become invalid. A file that cannot be
// parsed is moved aside as ".plivex-registry.damaged" and the store starts empty.
void RegistryStoreReload();
// Called after the new file has been written and flushed and before it replaces the old one. Returning
// false abandons the save at that point, as a crash would (the new file is left behind unused).
void SetRegistrySaveHook(std::function<bool()> hook);

// The store's text form: parses `text` and writes it out again in the canonical form. False when the
// text is not a valid store.
bool RegistryStoreNormalizeText(std::string_view text, std::string& out);
