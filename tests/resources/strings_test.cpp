/*
 * Looks texts up by id and walks the whole table by index, checking ids, formats and encoding.
 */
#include "resources/strings.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/win/code_page.h"
#include "resources/format.h"

TEST(StringTable, KnownTextsByIdAndMissingIds) {
  EXPECT_STREQ(FindStringText(28), "Disk is full!");
  EXPECT_STREQ(FindStringText(29), "Too many files in this directory!");
  EXPECT_STREQ(FindStringText(30), "Unrecoverable error occurred trying to write file.");
  EXPECT_EQ(LoadStringText(391), "Trouble filling Mixer. %d");
  // The two lookups differ for an unknown id: one gives null, the other an empty text.
  EXPECT_EQ(FindStringText(999999), nullptr);
  EXPECT_EQ(LoadStringText(999999), "");
}

TEST(StringTable, IdsAreUniqueAndEveryFormatIsWellFormed) {
  std::set<uint32_t> seen;
  for (size_t i = 0; i < StringTableSize(); ++i) {
    uint32_t id = StringTableIdAt(i);
    // insert reports false in second when the id was already in the set.
    EXPECT_TRUE(seen.insert(id).second) << "string " << id << " appears twice";
    // The count is -1 for a malformed format; zero is fine for a text without arguments.
    EXPECT_GE(CountFormatArguments(FindStringText(id)), 0) << "string " << id << " has a malformed format";
  }
}

// The program's code page is UTF-8: a text beyond ASCII is written in UTF-8, never in Windows-1252.
TEST(StringTable, EveryTextIsUtf8) {
  for (size_t i = 0; i < StringTableSize(); ++i) {
    const uint32_t id = StringTableIdAt(i);
    EXPECT_TRUE(IsValidUtf8(FindStringText(id))) << "string " << id;
  }
}
