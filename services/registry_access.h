// Registry access: the product's settings under HKEY_LOCAL_MACHINE "Software\Plivex Technologies, Inc.\"
// + product title + "\" + subkey, every value a REG_SZ text; a reader for any key (file associations);
// the start-up write probe; the display-driver probe; the content CD's track folder. Each call opens
// its key and closes it again; nothing is kept. No function shows a message or raises: failures come
// back as the default (readers), 0 (writers, probes) or an empty text.
#pragma once

#include <cstdint>

#include "platform/framework/cstring.h"
#include "platform/win/registry.h"

inline constexpr char kCompanyKeyPath[] = "Software\\Plivex Technologies, Inc.\\";
// Texts read from the registry hold at most this many characters; a longer value reads as missing.
inline constexpr int kRegistryTextMax = 259;
inline constexpr char kClassesRootProbeKey[] = "CLSID\\{12B357E0-FE92-11d3-A7AA-0050DABAAC0A}";
inline constexpr char kDisplayDriverKey[] = "System\\CurrentControlSet\\Services\\Class\\Display\\0000";

// The product key + "\" + subkey (the product title comes from the shell state).
CString AppRegistryKeyPath(const CString& subkey);

// The value of product key + subkey: 1 when its text parses to exactly 1 ("1", "01"), else 0; the
// default when the key or the value is missing.
int32_t ReadAppRegistryBool(const CString& subkey, const CString& valueName, const int32_t& defaultValue);
// The value's text when the key and the value exist, else the default.
CString ReadRegistryString(HKEY root, const CString& keyPath, const CString& valueName,
                           const CString& defaultValue);
CString ReadAppRegistryString(const CString& subkey, const CString& valueName, const CString& defaultValue);

// Creates or opens the key and sets the value to "1" (switch not 0) or "0"; 1 when set, else 0.
int32_t WriteAppRegistryBool(const CString& subkey, const CString& valueName, const int32_t& value);
// Creates or opens the key and sets the value to the text (text length + 1 bytes, NUL included).
int32_t WriteRegistryString(HKEY root, const CString& keyPath, const CString& valueName, const CString& text);
int32_t WriteAppRegistryString(const CString& subkey, const CString& valueName, const CString& text);

// 1 when the content-CD key (shell state) can be opened for reading.
int32_t HasContentCDSubkey();
// The unnamed value of subkey "CD" + "Tracks\" when the content CD is registered; else empty.
CString GetCDTracksFolder();
// 1 when HKEY_CLASSES_ROOT kClassesRootProbeKey could be created for writing (then deleted again).
int32_t CanWriteClassesRoot();
// Clears the shell state's video-memory switch when the display driver's "ProviderName" holds TRIDENT
// in any case; a missing key or value changes nothing.
void ProbeDisplayDriver();
