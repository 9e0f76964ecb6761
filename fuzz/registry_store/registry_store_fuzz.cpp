// The registry store's file is read back at every start and may have been edited by hand: any bytes
// must either parse or be refused, and whatever parses must come out the same after a second pass.
// The same bytes are then the store's file in a data root of the run's own, read as start-up reads
// it: a file that does not parse is moved aside and the store starts empty; every key of both roots
// is walked with every value queried (names and data within the sizes reported); a value set is
// saved, and the store read back from its file is the store as it stood.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/win/registry.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every key below `key` and every value in it, as a text the walks of two stores compare by.
void Walk(HKEY key, int depth, std::string& out) {
  Check(depth <= 600);
  for (DWORD i = 0;; ++i) {
    char name[1024];
    DWORD nameSize = sizeof name;
    DWORD type = 0;
    DWORD dataSize = 0;
    const LONG r = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, nullptr, &dataSize);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS) {
      out += "?v";
      continue;
    }
    Check(nameSize < sizeof name && std::strlen(name) == nameSize);
    std::vector<BYTE> data(dataSize + 1);
    DWORD got = dataSize;
    DWORD queriedType = 0;
    Check(RegQueryValueExA(key, name, nullptr, &queriedType, data.data(), &got) == ERROR_SUCCESS);
    Check(got == dataSize && queriedType == type);
    out += "v" + std::string(name) + "=" + std::to_string(type) + ":" +
           std::string(reinterpret_cast<const char*>(data.data()), got) + "\n";
  }
  for (DWORD i = 0;; ++i) {
    char name[1024];
    DWORD nameSize = sizeof name;
    const LONG r = RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS) {
      out += "?k";
      continue;
    }
    Check(nameSize < sizeof name && std::strlen(name) == nameSize);
    out += "k" + std::string(name) + "{\n";
    HKEY sub = nullptr;
    // A name with a '\' inside cannot be opened by its name; the walk goes around it.
    if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      Walk(sub, depth + 1, out);
      RegCloseKey(sub);
    }
    out += "}\n";
  }
}

std::string WalkBoth() {
  std::string out;
  Walk(HKEY_LOCAL_MACHINE, 0, out);
  out += "--\n";
  Walk(HKEY_CLASSES_ROOT, 0, out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string once;
  const bool parses = RegistryStoreNormalizeText(text, once);
  if (parses) {
    std::string twice;
    if (!RegistryStoreNormalizeText(once, twice) || twice != once) std::abort();
  }

  static const fuzz_support::ScratchFolder folder("plivex-registry-fuzz");
  static const bool home = (::setenv("PLIVEX_HOME", folder.path.c_str(), 1) == 0);
  Check(home);
  const std::filesystem::path file = RegistryStoreFile();
  const std::filesystem::path damaged = file.string() + ".damaged";
  std::error_code ec;
  std::filesystem::remove(damaged, ec);
  fuzz_support::WriteWholeFile(file, data, size);
  RegistryStoreReload();
  Check(std::filesystem::exists(damaged) == !parses);
  WalkBoth();

  HKEY key = nullptr;
  Check(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Plivex Fuzz", 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS);
  const char value[] = "set by the fuzzer";
  Check(RegSetValueExA(key, "Mark", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value) ==
        ERROR_SUCCESS);
  RegCloseKey(key);
  const std::string after = WalkBoth();
  // What the file held is all still there, and the store reads back from its file as it stood.
  RegistryStoreReload();
  Check(WalkBoth() == after);
  std::string saved;
  Check(RegistryStoreNormalizeText(ReadText(file), saved));
  char got[64] = {};
  DWORD gotSize = sizeof got;
  Check(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Plivex Fuzz", 0, KEY_READ, &key) == ERROR_SUCCESS);
  Check(RegQueryValueExA(key, "Mark", nullptr, nullptr, reinterpret_cast<BYTE*>(got), &gotSize) ==
        ERROR_SUCCESS);
  RegCloseKey(key);
  Check(gotSize == sizeof value && std::memcmp(got, value, sizeof value) == 0);
  return 0;
}
