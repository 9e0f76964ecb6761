#include "services/registry_access.h"

#include <climits>

#include "app/state/shell_state.h"

namespace {

// The text of a value, or false when the key or the value is missing or cannot be read as a text of
// at most kRegistryTextMax characters.
bool ReadText(HKEY root, const char* keyPath, const char* valueName, CString& out) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, keyPath, 0, KEY_READ, &key) != static_cast<LONG>(ERROR_SUCCESS)) return false;
  char buffer[kRegistryTextMax + 2] = {};
  DWORD size = kRegistryTextMax + 1;
  DWORD type = 0;
  LONG result = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (result != static_cast<LONG>(ERROR_SUCCESS)) return false;
  buffer[size] = '\0';  // a value stored without its NUL still ends here
  CString text(buffer);
  if (text.GetLength() > kRegistryTextMax) return false;
  out = text;
  return true;
}

bool WriteText(HKEY root, const char* keyPath, const char* valueName, const CString& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      nullptr) != static_cast<LONG>(ERROR_SUCCESS)) {
    return false;
  }
  LONG result = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>(text.GetLength() + 1));
  RegCloseKey(key);
  return result == static_cast<LONG>(ERROR_SUCCESS);
}

// atoi without its undefined overflow: leading blanks, a sign, digits; the value saturates.
int32_t ParseInt(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    if (v > static_cast<int64_t>(INT_MAX) + 1) v = static_cast<int64_t>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

CString AppRegistryKeyPath(const CString& subkey) {
  return CString(kCompanyKeyPath) + Shell().productTitle + "\\" + subkey;
}

int32_t ReadAppRegistryBool(const CString& subkey, const CString& valueName, const int32_t& defaultValue) {
  CString text;
  if (!ReadText(HKEY_LOCAL_MACHINE, AppRegistryKeyPath(subkey), valueName, text)) return defaultValue;
  return ParseInt(text) == 1 ? 1 : 0;
}

CString ReadRegistryString(HKEY root, const CString& keyPath, const CString& valueName,
                           const CString& defaultValue) {
  CString text;
  if (!ReadText(root, keyPath, valueName, text)) return defaultValue;
  return text;
}

CString ReadAppRegistryString(const CString& subkey, const CString& valueName, const CString& defaultValue) {
  return ReadRegistryString(HKEY_LOCAL_MACHINE, AppRegistryKeyPath(subkey), valueName, defaultValue);
}

int32_t WriteAppRegistryBool(const CString& subkey, const CString& valueName, const int32_t& value) {
  return WriteText(HKEY_LOCAL_MACHINE, AppRegistryKeyPath(subkey), valueName, value != 0 ? "1" : "0") ? 1 : 0;
}

int32_t WriteRegistryString(HKEY root, const CString& keyPath, const CString& valueName,
                            const CString& text) {
  return WriteText(root, keyPath, valueName, text) ? 1 : 0;
}

int32_t WriteAppRegistryString(const CString& subkey, const CString& valueName, const CString& text) {
  return WriteRegistryString(HKEY_LOCAL_MACHINE, AppRegistryKeyPath(subkey), valueName, text);
}

int32_t HasContentCDSubkey() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Shell().contentCDKeyPath, 0, KEY_READ, &key) !=
      static_cast<LONG>(ERROR_SUCCESS)) {
    return 0;
  }
  RegCloseKey(key);
  return 1;
}

CString GetCDTracksFolder() {
  if (!HasContentCDSubkey()) return CString();
  return ReadAppRegistryString("CD", "", "") + "Tracks\\";
}

int32_t CanWriteClassesRoot() {
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, kClassesRootProbeKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                      nullptr, &key, &disposition) != static_cast<LONG>(ERROR_SUCCESS)) {
    return 0;
  }
  RegCloseKey(key);
  RegDeleteKeyA(HKEY_CLASSES_ROOT, kClassesRootProbeKey);
  return 1;
}

void ProbeDisplayDriver() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDisplayDriverKey, 0, KEY_READ, &key) !=
      static_cast<LONG>(ERROR_SUCCESS)) {
    return;
  }
  char buffer[MAX_PATH + 1] = {};
  DWORD size = MAX_PATH;
  LONG result =
      RegQueryValueExA(key, "ProviderName", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (result != static_cast<LONG>(ERROR_SUCCESS)) return;
  buffer[size] = '\0';
  CString provider(buffer);
  provider.MakeUpper();
  if (provider.Find("TRIDENT") >= 0) Shell().videoMemory = 0;
}
