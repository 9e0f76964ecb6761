/*
 * Checks the registry helpers by storing values through the plain registry calls and reading them
 * back through the helpers, or the other way round. The fixture gives each test an empty store and
 * a fresh shell state, whose product title decides which key the application helpers use. Failing
 * writes are provoked with a save hook that answers false.
 */
#include "services/registry_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/state/shell_state.h"

namespace {

// Ends in a backslash so that a subkey name can be appended directly. It matches the helpers' key
// only while the shell state has its title from the reset.
const char kProduct[] = "Software\\Plivex Technologies, Inc.\\Plivex Studio Demo\\";

class RegistryAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file has to go before the reload, or the reload would bring back the values of the
    // previous test. The hook is dropped as well, so that writes work again.
    std::filesystem::remove(RegistryStoreFile());
    SetRegistrySaveHook(nullptr);
    RegistryStoreReload();
    ResetShellState();
  }
  // Keeps a failing save hook from outliving the test that installed it.
  void TearDown() override { SetRegistrySaveHook(nullptr); }

  // Stores raw bytes under HKLM.
  static void Put(const std::string& path, const char* name, const std::string& bytes) {
    // An ASSERT that fails in here leaves only this helper, not the calling test. The byte count
    // comes from the string's size, so texts with inner NULs or without a final one can be stored.
    HKEY k = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), 0);
    ASSERT_EQ(RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              0);
    RegCloseKey(k);
  }
  static void PutText(const std::string& path, const char* name, const std::string& text) {
    // The size of a std::string leaves out its terminator, so the NUL is added as a character of
    // its own.
    Put(path, name, text + std::string(1, '\0'));
  }
  // The stored bytes, or "<missing>".
  static std::string Raw(HKEY root, const std::string& path, const char* name) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k) != 0) return "<missing>";
    char buf[1024];
    // Goes in as the buffer's capacity and comes back as the number of bytes stored, so the result
    // keeps its NULs. A value over 1024 bytes makes the query fail and reads as "<missing>".
    DWORD size = sizeof buf;
    LONG r = RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    return r == 0 ? std::string(buf, size) : "<missing>";
  }
};

TEST_F(RegistryAccessTest, SwitchIsOnOnlyWhenItParsesToOne) {
  struct Case {
    const char* stored;  // nullptr: no such value
    int32_t defaultValue;
    int32_t expected;
  };
  // Leading blanks, leading zeros and trailing letters are accepted as long as the number is 1.
  // 4294967297 is 2^32 + 1 and would turn into 1 if cut to 32 bits, so it must read as 0. A
  // missing value returns the default unchanged, even 7.
  const Case cases[] = {
      {"1", 0, 1},          {"01", 0, 1},    {" 1", 0, 1},    {"1abc", 0, 1},  {"2", 1, 0},
      {"yes", 1, 0},        {"", 1, 0},      {"-1", 1, 0},    {"0", 1, 0},     {"99999999999", 1, 0},
      {"4294967297", 1, 0}, {nullptr, 1, 1}, {nullptr, 0, 0}, {nullptr, 7, 7},
  };
  for (const auto& c : cases) {
    // Removes what the previous row stored. The rows without a value then store "Other", so that
    // the key exists and only the value is missing.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kProduct) + "HelpDlgs").c_str());
    if (c.stored)
      PutText(std::string(kProduct) + "HelpDlgs", "Tips", c.stored);
    else
      PutText(std::string(kProduct) + "HelpDlgs", "Other", "1");
    EXPECT_EQ(ReadAppRegistryBool("HelpDlgs", "Tips", c.defaultValue), c.expected)
        << (c.stored ? c.stored : "-");
  }
  // No key at all.
  EXPECT_EQ(ReadAppRegistryBool("Nowhere", "Tips", 5), 5);
  // Names are found without regard to case.
  PutText(std::string(kProduct) + "HelpDlgs", "Export", "1");
  EXPECT_EQ(ReadAppRegistryBool("helpdlgs", "EXPORT", 0), 1);
}

TEST_F(RegistryAccessTest, WritersStoreTextAndItsNulAndNothingElse) {
  // Any nonzero switch is stored as the text "1", not as the number passed in. The expected
  // strings give their length, since a plain literal would end at the NUL.
  EXPECT_EQ(WriteAppRegistryBool("HelpDlgs", "Tips", 5), 1);
  EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, std::string(kProduct) + "HelpDlgs", "Tips"), std::string("1\0", 2));
  EXPECT_EQ(WriteAppRegistryBool("HelpDlgs", "Tips", 0), 1);
  EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, std::string(kProduct) + "HelpDlgs", "Tips"), std::string("0\0", 2));
  EXPECT_EQ(ReadAppRegistryBool("HelpDlgs", "Tips", 1), 0);

  EXPECT_EQ(WriteAppRegistryString("User Info", "Author", "Plivex User"), 1);
  EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, std::string(kProduct) + "User Info", "Author"),
            std::string("Plivex User\0", 12));
  EXPECT_EQ(ReadAppRegistryString("User Info", "Author", "x"), "Plivex User");
  EXPECT_EQ(WriteAppRegistryString("Path", "", ""), 1);  // the unnamed value, an empty text
  EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, std::string(kProduct) + "Path", ""), std::string(1, '\0'));
  // An empty text that is present counts as a value, so the default is not used.
  EXPECT_EQ(ReadAppRegistryString("Path", "", "default"), "");

  EXPECT_EQ(WriteRegistryString(HKEY_CLASSES_ROOT, ".wav", "", "SoundRec"), 1);
  EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, ".WAV", "", ""), "SoundRec");
  EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, ".mid", "", "none"), "none");

  // The product key follows the title in the shell state.
  std::strcpy(Shell().productTitle, "Other Product");
  EXPECT_EQ(AppRegistryKeyPath("OEM"), "Software\\Plivex Technologies, Inc.\\Other Product\\OEM");
  // Author was stored under the former title, so it is no longer found after the change.
  EXPECT_EQ(ReadAppRegistryString("User Info", "Author", "Unknown"), "Unknown");

  // A store that cannot be written makes the writers answer 0.
  SetRegistrySaveHook([] { return false; });
  EXPECT_EQ(WriteAppRegistryBool("HelpDlgs", "Tips", 1), 0);
  EXPECT_EQ(WriteAppRegistryString("User Info", "Author", "A"), 0);
}

// The limit is 260 bytes including the terminator: 259 characters and a NUL just fit, 260
// characters do not. A text that is too long gives the default instead of a shortened text.
TEST_F(RegistryAccessTest, TextsLongerThan259CharactersReadAsMissing) {
  const std::string key = std::string(kProduct) + "Effects";
  PutText(key, "Slot #1", std::string(259, 'a'));
  PutText(key, "Slot #2", std::string(260, 'b'));
  PutText(key, "Slot #3", std::string(400, 'c'));
  Put(key, "Slot #4", "abc");                       // stored without its NUL
  Put(key, "Slot #5", std::string(260, 'd'));       // 260 bytes, no NUL: one character too many
  Put(key, "Slot #6", std::string("ab\0cd\0", 6));  // text ends at the first NUL
  EXPECT_EQ(ReadAppRegistryString("Effects", "Slot #1", "dflt").GetLength(), 259);
  EXPECT_EQ(ReadAppRegistryString("Effects", "Slot #2", "dflt"), "dflt");
  EXPECT_EQ(ReadAppRegistryString("Effects", "Slot #3", "dflt"), "dflt");
  EXPECT_EQ(ReadAppRegistryString("Effects", "Slot #4", "dflt"), "abc");
  EXPECT_EQ(ReadAppRegistryString("Effects", "Slot #5", "dflt"), "dflt");
  EXPECT_EQ(ReadAppRegistryString("Effects", "Slot #6", "dflt"), "ab");
  // 258 blanks and the digit make 259 characters, which still parse to 1. One blank more passes
  // the limit, and the 7 shows that the default came back rather than a parsed 0.
  PutText(key, "Switch", std::string(258, ' ') + "1");
  EXPECT_EQ(ReadAppRegistryBool("Effects", "Switch", 0), 1);
  PutText(key, "Switch", std::string(259, ' ') + "1");
  EXPECT_EQ(ReadAppRegistryBool("Effects", "Switch", 7), 7);
}

// The key alone decides whether the subkey counts as present. Without it the folder is empty; with
// it, a missing or empty value still gives the bare "Tracks\".
TEST_F(RegistryAccessTest, ContentCDFolder) {
  EXPECT_EQ(HasContentCDSubkey(), 0);
  EXPECT_EQ(GetCDTracksFolder(), "");

  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kProduct) + "CD").c_str(), 0, nullptr, 0,
                            KEY_WRITE, nullptr, &k, nullptr),
            0);
  RegCloseKey(k);
  EXPECT_EQ(HasContentCDSubkey(), 1);
  EXPECT_EQ(GetCDTracksFolder(), "Tracks\\");  // the key without its value
  PutText(std::string(kProduct) + "CD", "", "");
  EXPECT_EQ(GetCDTracksFolder(), "Tracks\\");
  PutText(std::string(kProduct) + "CD", "", "E:\\Plivex\\");
  EXPECT_EQ(GetCDTracksFolder(), "E:\\Plivex\\Tracks\\");
}

TEST_F(RegistryAccessTest, ClassesRootProbeCreatesAndRemovesItsKey) {
  EXPECT_EQ(CanWriteClassesRoot(), 1);
  HKEY k = nullptr;
  // The open must fail, which shows that the probe removed its own key. No handle is opened, so
  // there is none to close.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, kClassesRootProbeKey, 0, KEY_READ, &k),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // Leaves a probe key behind on purpose; the next call must still answer 1 and remove it.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, kClassesRootProbeKey, 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                            nullptr),
            0);
  RegCloseKey(k);
  EXPECT_EQ(CanWriteClassesRoot(), 1);  // also when the probe key was left from before
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, kClassesRootProbeKey, 0, KEY_READ, &k),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  SetRegistrySaveHook([] { return false; });
  EXPECT_EQ(CanWriteClassesRoot(), 0);
}

TEST_F(RegistryAccessTest, DisplayProbeClearsTheVideoMemorySwitchForTrident) {
  struct Case {
    const char* provider;  // nullptr: no value; "-": no key
    int32_t expected;
  };
  // The word is matched anywhere in the provider name and without regard to case, but a blank
  // inside it breaks the match.
  const Case cases[] = {
      {"Trident Microsystems", 0},
      {"tRiDeNt", 0},
      {"XTRIDENTX", 0},
      {"S3 Incorporated", 1},
      {"TRI DENT", 1},
      {nullptr, 1},
      {"-", 1},
  };
  for (const auto& c : cases) {
    // Without this the provider of the previous row would still be found. The "-" row stores
    // nothing afterwards and so runs without the key.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kDisplayDriverKey);
    // The null test comes first because a std::string must not be built from a null pointer.
    if (c.provider == nullptr) {
      PutText(kDisplayDriverKey, "DriverDesc", "x");
    } else if (std::string(c.provider) != "-") {
      PutText(kDisplayDriverKey, "ProviderName", c.provider);
    }
    // Set again for each row, because a match clears it and the other rows must show that the
    // probe leaves a 1 alone.
    Shell().videoMemory = 1;
    ProbeDisplayDriver();
    EXPECT_EQ(Shell().videoMemory, c.expected) << (c.provider ? c.provider : "no value");
  }
}

}  // namespace
