// The help file reader: the entry format, duplicates, and damaged files.
#include "ui/help/help_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/win/paths.h"
#include "tests/support/test_support.h"

namespace {

std::vector<HelpEntry> Parse(const std::string& text) { return ParseHelpText(text.data(), text.size()); }

TEST(HelpFile, EntriesAsWritten) {
  const std::string text =
      "Notes before the first key are skipped, even with #E# in them.\n"
      "a \"lone quote\n"
      "\"hlpx_open_mix\"\n"
      "Open Mix (Ctrl+O)\n"
      "Opens a mix.\n"
      "It keeps its tracks.\n"
      "#E#\n"
      "\"hlpx_quit\"\r\n"
      "Whatever\r\n"
      "Closes the studio.\r\n"
      "#E#\r\n"
      "say \"hlpx_a\" here\n"
      "Title (S) (T)\n"
      "first #E# and more\n"
      "\"hlpx_b\"\n"
      "B\n"
      "one\n"
      "two words #E# end\n"
      "three\n";
  const std::vector<HelpEntry> entries = Parse(text);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].key, "hlpx_open_mix");
  EXPECT_EQ(entries[0].title, "Open Mix ");
  EXPECT_EQ(entries[0].shortcut, "(Ctrl+O)");
  EXPECT_EQ(entries[0].text, "Opens a mix.\rIt keeps its tracks.");
  // No "(": all title, no shortcut; a title starting with W gets a blank.
  EXPECT_EQ(entries[1].key, "hlpx_quit");
  EXPECT_EQ(entries[1].title, " Whatever");
  EXPECT_EQ(entries[1].shortcut, "");
  EXPECT_EQ(entries[1].text, "Closes the studio.");
  // Every quote of the key line goes; the shortcut runs from the first "(" on; an end mark on the
  // first text line leaves the text empty.
  EXPECT_EQ(entries[2].key, "say hlpx_a here");
  EXPECT_EQ(entries[2].title, "Title ");
  EXPECT_EQ(entries[2].shortcut, "(S) (T)");
  EXPECT_EQ(entries[2].text, "");
  // An end mark in the middle of a line ends the entry; what follows is not part of any entry.
  EXPECT_EQ(entries[3].key, "hlpx_b");
  EXPECT_EQ(entries[3].text, "one");
}

TEST(HelpFile, DamagedFilesGiveWhatCanBeRead) {
  // The file ends after a key, or after a title.
  auto entries = Parse("\"k1\"");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, "k1");
  EXPECT_EQ(entries[0].title, "");
  entries = Parse("\"k2\"\nTitle (x)\nno end mark");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "no end mark");
  // A key line holding nothing but quotes has an empty key.
  entries = Parse("\"\"\nT\nx\n#E#\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, "");

  // Long lines keep their head; a long text stops growing.
  const std::string longLine(100000, 'a');
  std::string text = "\"k\"" + longLine + "\n" + longLine + "(s)\n";
  for (int i = 0; i < 50; ++i) text += longLine + "\n";
  text += "#E#\n";
  entries = Parse(text);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_LE(entries[0].key.GetLength(), kHelpLineMaxChars);
  EXPECT_EQ(entries[0].shortcut, "");  // the "(" was beyond the head
  EXPECT_LE(entries[0].text.GetLength(), kHelpTextMaxChars);
  EXPECT_GT(entries[0].text.GetLength(), 0);

  // Bytes that are no text at all, and an empty file.
  const std::string binary("\"\0\"\n\xff\xfe(\x01\n\0#E#\n", 13);
  EXPECT_EQ(Parse(binary).size(), 1u);
  EXPECT_TRUE(Parse("").empty());
  EXPECT_TRUE(ParseHelpText(nullptr, 10).empty());

  // A flood of keys stops at the bound.
  std::string many;
  for (size_t i = 0; i < kHelpMaxEntries + 10; ++i) many += "\"k\"\nT\nx\n#E#\n";
  EXPECT_EQ(Parse(many).size(), kHelpMaxEntries);
}

TEST(HelpFile, FilesOnDisk) {
  EXPECT_TRUE(ReadHelpEntries("C:\\no such folder\\ehelp.txt").empty());
  EXPECT_TRUE(ReadHelpEntries(nullptr).empty());
  const auto folder = plivex_test::MakeTempDir("help");
  plivex_test::WriteBytes(folder / "ehelp.txt", {'"', 'k', '"', '\n', 'T', '\n', 'x', '\n', '#', 'E', '#'});
  const auto entries = ReadHelpEntries(LinuxPathToWindows((folder / "ehelp.txt").string()).c_str());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "x");
  // A folder where the file should be.
  std::filesystem::create_directories(folder / "dir.txt");
  EXPECT_TRUE(ReadHelpEntries(LinuxPathToWindows((folder / "dir.txt").string()).c_str()).empty());
}

TEST(HelpFile, OurHelpFileNamesEveryControlOfTheStudio) {
  const auto entries = ReadHelpEntries(LinuxPathToWindows(PLIVEX_HELP_FILE).c_str());
  const char* keys[] = {"hlpx_stop_mix",
                        "hlpx_play_mix",
                        "hlpx_record_mix",
                        "hlpx_open_mix",
                        "hlpx_save_mix",
                        "hlpx_export",
                        "hlpx_load_track",
                        "hlpx_cut_sound",
                        "hlpx_tempo_buttons",
                        "hlpx_pan_buttons",
                        "hlpx_pitch_buttons",
                        "hlpx_volume_buttons",
                        "hlpx_help_off",
                        "hlpx_quit",
                        "hlpx_mix_megs_display",
                        "hlpx_track_name_display",
                        "hlpx_tempo_panel",
                        "hlpx_panning_panel",
                        "hlpx_pitch_panel",
                        "hlpx_volume_panel",
                        "hlpx_remix_lock",
                        "hlpx_remix_solo",
                        "hlpx_remix_FX",
                        "hlpx_meter_lights",
                        "hlpx_remix_pulse",
                        "hlpx_track_indicator_lights",
                        "hlpx_new_mix",
                        "hlpx_options",
                        "hlpx_remixing",
                        "hlpx_recording",
                        "hlpx_back",
                        "hlpx_visitwww",
                        "hlpx_stop_recording",
                        "hlpx_play_recording",
                        "hlpx_record_recording",
                        "hlpx_load_to_mix",
                        "hlpx_save_wav",
                        "hlpx_none"};
  EXPECT_EQ(entries.size(), std::size(keys));
  for (const char* key : keys) {
    const auto it =
        std::find_if(entries.begin(), entries.end(), [&](const HelpEntry& e) { return e.key == key; });
    ASSERT_NE(it, entries.end()) << key;
    EXPECT_FALSE(it->title.IsEmpty()) << key;
    EXPECT_FALSE(it->text.IsEmpty()) << key;
  }
}

}  // namespace
