/*
 * Checks a Win32-style registry whose keys and values live in a text file. Most tests change it
 * through the Reg calls, then reload the store, which drops what memory holds and reads the file
 * again, so that what they compare is what was really saved. The store and its save hook are
 * shared by the whole process, so the fixture resets both before each test. The last test leaves
 * the API aside and hands store text straight to the normalizer, which parses it and writes it
 * back in canonical form.
 */
#include "platform/win/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file has to go before the reload, or the keys of the previous test would be read back
    // in.
    std::filesystem::remove(RegistryStoreFile());
    SetRegistrySaveHook(nullptr);
    RegistryStoreReload();
  }
  // A failed ASSERT leaves a test body early, so the hook is cleared here too and cannot make the
  // saves of a later test fail.
  void TearDown() override { SetRegistrySaveHook(nullptr); }

  // Makes the key if it is missing, opens it otherwise, and returns the first error met. A caller
  // that expects failure therefore cannot tell whether the key or the value was refused.
  static LONG SetText(HKEY root, const char* path, const char* name, const std::string& text) {
    HKEY k = nullptr;
    LONG r =
        RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &k, nullptr);
    if (r != 0) return r;
    // The terminating NUL is counted in the size, so "1" is stored as two bytes. That is why the
    // expected strings in these tests carry an explicit \0 and a length.
    r = RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    RegCloseKey(k);
    return r;
  }

  // The value's bytes, or "<missing>".
  static std::string Get(HKEY root, const char* path, const char* name, DWORD* typeOut = nullptr) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &k) != 0) return "<missing>";
    DWORD size = 0, type = 0;
    // With no data buffer the call reports just the size, which sets the length of the string that
    // the second call fills.
    LONG r = RegQueryValueExA(k, name, nullptr, &type, nullptr, &size);
    std::string out(size, '\0');
    if (r == 0) r = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(out.data()), &size);
    RegCloseKey(k);
    if (typeOut) *typeOut = type;
    return r == 0 ? out : "<missing>";
  }
};

TEST_F(RegistryTest, RoundTripThroughTheFileKeepsTypesBytesAndCase) {
  // A NUL, a quote, a backslash, a control byte and a high byte are the ones a text format has to
  // escape. The length is given because the literal would otherwise end at its first NUL, after
  // one byte.
  const std::string binary("a\0b\"\\\x01\xff", 7);
  // The default value is set here under an empty name and read below through a null one. The .wav
  // key does it the other way round, so both spellings must mean the same value.
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, "Software\\Plivex Technologies, Inc.\\Plivex Studio Demo\\Path", "",
                    "C:\\Studio\\"),
            0);
  ASSERT_EQ(SetText(HKEY_CLASSES_ROOT, ".wav", nullptr, "SoundRec"), 0);
  HKEY k = nullptr;
  // Creating the leaf also creates "Empty" above it, which the enumeration below relies on.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Empty\\Leaf", 0, nullptr, 0, KEY_WRITE, nullptr,
                            &k, nullptr),
            0);
  ASSERT_EQ(RegSetValueExA(k, "Bin", 0, REG_BINARY, reinterpret_cast<const BYTE*>(binary.data()), 7), 0);
  // Three bytes without a terminator: the store must neither add a NUL to REG_SZ data nor count
  // one.
  ASSERT_EQ(RegSetValueExA(k, "NoNul", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), 0);
  RegCloseKey(k);

  RegistryStoreReload();  // everything below comes from the file

  DWORD type = 0;
  // The text is 10 characters, and with its NUL 11 bytes.
  EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, "SOFTWARE\\plivex technologies, inc.\\PLIVEX STUDIO DEMO\\path", nullptr,
                &type),
            std::string("C:\\Studio\\\0", 11));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, ".WAV", ""), std::string("SoundRec\0", 9));
  EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, "software\\empty\\leaf", "bin", &type), binary);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, "Software\\Empty\\Leaf", "NONUL"), "abc");  // exactly as set
  EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, "Software\\Empty\\Leaf", "other"), "<missing>");

  // Names keep the case they were created with.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software", 0, KEY_READ, &k), 0);
  std::vector<std::string> names;
  char name[64];
  for (DWORD i = 0;; ++i) {
    // The count is capacity going in and name length without the NUL coming out, so it must be set
    // again for every call.
    DWORD n = sizeof name;
    LONG r = RegEnumKeyExA(k, i, name, &n, nullptr, nullptr, nullptr, nullptr);
    if (r == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
    ASSERT_EQ(r, 0);
    EXPECT_EQ(n, std::strlen(name));
    names.push_back(name);
  }
  RegCloseKey(k);
  // "Empty" was created second but comes first: subkeys are not listed in the order of their
  // creation.
  EXPECT_EQ(names, (std::vector<std::string>{"Empty", "Plivex Technologies, Inc."}));

  // The file is canonical: loading and saving it again changes nothing.
  std::vector<uint8_t> bytes = plivex_test::ReadBytes(RegistryStoreFile());
  std::string text(bytes.begin(), bytes.end()), again;
  ASSERT_TRUE(RegistryStoreNormalizeText(text, again));
  EXPECT_EQ(again, text);
}

TEST_F(RegistryTest, ValueNamesAreCaseInsensitiveAndOverwriteInPlace) {
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, "S\\HelpDlgs", "Tips", "1"), 0);
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, "s\\helpdlgs", "Export", "1"), 0);
  // Same key and same value as the first call, in other case. Only the data may change.
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, "S\\HELPDLGS", "TIPS", "0"), 0);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "S\\HelpDlgs\\", 0, KEY_READ, &k), 0);  // trailing '\' allowed
  char name[32];
  BYTE data[8];
  DWORD n = sizeof name, size = sizeof data, type = 0;
  ASSERT_EQ(RegEnumValueA(k, 0, name, &n, nullptr, &type, data, &size), 0);
  EXPECT_STREQ(name, "Tips");  // first spelling kept, first place kept
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("0\0", 2));
  n = sizeof name;
  size = sizeof data;
  ASSERT_EQ(RegEnumValueA(k, 1, name, &n, nullptr, &type, data, &size), 0);
  EXPECT_STREQ(name, "Export");
  n = sizeof name;
  // Index 2 being past the end proves that "TIPS" did not become a third value.
  EXPECT_EQ(RegEnumValueA(k, 2, name, &n, nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_NO_MORE_ITEMS));
  RegCloseKey(k);
}

TEST_F(RegistryTest, ErrorCodesFollowWin32) {
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "No\\Such", 0, KEY_READ, &k),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(k, nullptr);
  // The path is a\\b, with an empty name between its separators. That is refused as malformed,
  // unlike a single separator at the end.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "a\\\\b", 0, KEY_READ, &k),
            static_cast<LONG>(ERROR_BAD_PATHNAME));
  EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(uintptr_t{12345}), "x", 0, KEY_READ, &k),
            static_cast<LONG>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(uintptr_t{12345})), static_cast<LONG>(ERROR_INVALID_HANDLE));

  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, "A\\B", "v", std::string(300, 'x')), 0);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A\\B", 0, KEY_READ, &k), 0);
  BYTE buf[260];
  DWORD size = sizeof buf;
  // The value is 300 characters plus a NUL, 301 bytes, and the buffer holds 260. The call fails
  // but still reports the size needed, so that a caller can try again.
  EXPECT_EQ(RegQueryValueExA(k, "v", nullptr, nullptr, buf, &size), static_cast<LONG>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 301u);
  // A key opened for reading cannot be written through.
  EXPECT_EQ(RegSetValueExA(k, "w", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2),
            static_cast<LONG>(ERROR_ACCESS_DENIED));
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExA(k, "C", 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr),
            static_cast<LONG>(ERROR_ACCESS_DENIED));

  // A key with subkeys is not deleted; a leaf is, and handles to it go stale.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "A"), static_cast<LONG>(ERROR_ACCESS_DENIED));
  // B has to go first: the same call on "A" is refused above while B exists and succeeds below
  // once it is gone.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "a\\b"), 0);
  EXPECT_EQ(RegQueryValueExA(k, "v", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_KEY_DELETED));
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "A\\B"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // A handle to a deleted key still has to be closed, and closing it succeeds.
  EXPECT_EQ(RegCloseKey(k), 0);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "A"), 0);

  DWORD disposition = 0;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{X}", 0, nullptr, 0, KEY_WRITE, nullptr, &k, &disposition),
      0);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(k);
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_CLASSES_ROOT, "clsid\\{x}", 0, nullptr, 0, KEY_WRITE, nullptr, &k, &disposition),
      0);
  // The name differs only in case, so the existing key is opened instead of a second one being
  // made.
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  ASSERT_EQ(RegSetValueExA(k, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2), 0);
  EXPECT_EQ(RegDeleteValueA(k, "V"), 0);
  EXPECT_EQ(RegDeleteValueA(k, "V"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  RegCloseKey(k);
}

TEST_F(RegistryTest, KeysNestAtMost512Deep) {
  // Builds a path of the given number of names, so 3 gives k\k\k. The root key is not counted.
  auto path = [](size_t depth) {
    std::string p;
    for (size_t i = 0; i < depth; ++i) p += i ? "\\k" : "k";
    return p;
  };
  HKEY k = nullptr;
  EXPECT_EQ(
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, path(513).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
      static_cast<LONG>(ERROR_BAD_PATHNAME));
  EXPECT_EQ(k, nullptr);
  // The refused call left nothing behind, not even the first key of its path.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "k", 0, KEY_READ, &k), static_cast<LONG>(ERROR_FILE_NOT_FOUND));

  ASSERT_EQ(
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, path(500).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
      0);
  // Below an opened key the depth counts from the root.
  HKEY sub = nullptr;
  // 500 and 13 make 513, one too many, while the 12 below reach exactly 512.
  EXPECT_EQ(RegCreateKeyExA(k, path(13).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr),
            static_cast<LONG>(ERROR_BAD_PATHNAME));
  ASSERT_EQ(RegCreateKeyExA(k, path(12).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr), 0);
  ASSERT_EQ(RegSetValueExA(sub, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2), 0);
  RegCloseKey(sub);
  RegCloseKey(k);

  RegistryStoreReload();  // the deepest key comes back from the file
  // A store that could write a key this deep but not load it would have moved its own file aside.
  EXPECT_FALSE(std::filesystem::exists(RegistryStoreFile() + ".damaged"));
  EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, path(512).c_str(), "v"), std::string("1\0", 2));
}

TEST_F(RegistryTest, InterruptedSaveLeavesTheOldFileReadable) {
  ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, "Software\\P", "Author", "Old"), 0);
  std::vector<uint8_t> before = plivex_test::ReadBytes(RegistryStoreFile());

  SetRegistrySaveHook([] { return false; });  // dies between the write and the rename
  // This changes a value that exists, and the next call needs a new key, so both kinds of change
  // have to be undone.
  EXPECT_NE(SetText(HKEY_LOCAL_MACHINE, "Software\\P", "Author", "New"), 0);
  EXPECT_NE(SetText(HKEY_LOCAL_MACHINE, "Software\\P\\Q", "x", "y"), 0);
  // The failed change is not kept in memory either.
  EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, "Software\\P", "Author"), std::string("Old\0", 4));
  EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, "Software\\P\\Q", "x"), "<missing>");
  SetRegistrySaveHook(nullptr);

  EXPECT_EQ(plivex_test::ReadBytes(RegistryStoreFile()), before);
  RegistryStoreReload();  // the half-made file left behind is not read
  EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, "Software\\P", "Author"), std::string("Old\0", 4));
  // With the hook gone saving works again, whatever the interrupted saves left on disk.
  EXPECT_EQ(SetText(HKEY_LOCAL_MACHINE, "Software\\P", "Author", "New"), 0);
  RegistryStoreReload();
  EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, "Software\\P", "Author"), std::string("New\0", 4));
}

TEST_F(RegistryTest, DamagedFileIsMovedAsideAndTheStoreStartsEmpty) {
  // The text lacks the header line that a store has to begin with.
  plivex_test::WriteBytes(RegistryStoreFile(), {'g', 'a', 'r', 'b', 'a', 'g', 'e', '\n'});
  RegistryStoreReload();
  EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, "Software", nullptr), "<missing>");
  EXPECT_TRUE(std::filesystem::exists(RegistryStoreFile() + ".damaged"));
  EXPECT_EQ(SetText(HKEY_LOCAL_MACHINE, "Software", "a", "b"), 0);
}

TEST(RegistryTextTest, MalformedStoresAreRejected) {
  // After the two header cases the texts begin with a valid header and then break one rule. The
  // long number does not fit a 32-bit type, \xZZ is not a hex escape, and \x00 is refused in a
  // value's name although data may hold it.
  const char* bad[] = {
      "",
      "plivex-registry 2\n",
      "plivex-registry 1\nvalue \"a\" 1 \"b\"\n",                    // value before any key
      "plivex-registry 1\nkey \"HKEY_CURRENT_USER\"\n",              // unknown root
      "plivex-registry 1\nkey \"HKEY_LOCAL_MACHINE\" \"a\\\\b\"\n",  // separator inside a name
      "plivex-registry 1\nkey \"HKEY_LOCAL_MACHINE\" \"\"\n",        // empty name
      "plivex-registry 1\nkey \"HKEY_LOCAL_MACHINE\"\nvalue \"a\" 1 \"b\n",
      "plivex-registry 1\nkey \"HKEY_LOCAL_MACHINE\"\nvalue \"a\" 99999999999 \"b\"\n",
      "plivex-registry 1\nkey \"HKEY_LOCAL_MACHINE\"\nvalue \"a\" 1 \"\\xZZ\"\n",
      "plivex-registry 1\nkey \"HKEY_LOCAL_MACHINE\"\nvalue \"a\\x00\" 1 \"b\"\n",
      "plivex-registry 1\nkey \"HKEY_LOCAL_MACHINE\"\nvalue \"a\" 1 \"b\" extra\n",
      "plivex-registry 1\nkeys \"HKEY_LOCAL_MACHINE\"\n",
  };
  for (const char* text : bad) {
    std::string out;
    EXPECT_FALSE(RegistryStoreNormalizeText(text, out)) << text;
  }
  std::string out;
  // Line ends of \r\n, a comment, an empty line and a root in lower case are all accepted on
  // reading. The output has the root in capitals and plain \n.
  EXPECT_TRUE(
      RegistryStoreNormalizeText("plivex-registry 1\r\n# note\n\nkey \"hkey_local_machine\" \"A\"\r\n", out));
  EXPECT_NE(out.find("key \"HKEY_LOCAL_MACHINE\" \"A\"\n"), std::string::npos);

  // A value named again (in any case, under the same key met twice) replaces the first in its place.
  ASSERT_TRUE(
      RegistryStoreNormalizeText("plivex-registry 1\n"
                                 "key \"HKEY_LOCAL_MACHINE\" \"K\"\n"
                                 "value \"Tips\" 1 \"1\"\n"
                                 "value \"Export\" 1 \"1\"\n"
                                 "key \"HKEY_LOCAL_MACHINE\" \"k\"\n"
                                 "value \"TIPS\" 4 \"0\"\n",
                                 out));
  // The replacing line brings its own spelling, type and data, whereas setting a value through the
  // API keeps the first spelling. The key keeps its first spelling, "K". Both roots are written
  // even when nothing is under them.
  EXPECT_EQ(out,
            "plivex-registry 1\n"
            "key \"HKEY_LOCAL_MACHINE\"\n"
            "key \"HKEY_LOCAL_MACHINE\" \"K\"\n"
            "value \"TIPS\" 4 \"0\"\n"
            "value \"Export\" 1 \"1\"\n"
            "key \"HKEY_CLASSES_ROOT\"\n");

  // Keys nest at most 512 deep; a hand-made file nesting deeper is refused as a whole, whatever its size.
  auto nested = [](size_t depth) {
    std::string text = "plivex-registry 1\nkey \"HKEY_LOCAL_MACHINE\"";
    for (size_t i = 0; i < depth; ++i) text += " \"k\"";
    return text + "\n";
  };
  EXPECT_TRUE(RegistryStoreNormalizeText(nested(512), out));
  EXPECT_FALSE(RegistryStoreNormalizeText(nested(513), out));
  // At four characters a name this text is about 1.2 million characters long, and it has to come
  // back as an ordinary refusal.
  EXPECT_FALSE(RegistryStoreNormalizeText(nested(300000), out));
}

}  // namespace
