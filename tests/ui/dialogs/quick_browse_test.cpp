// Folder listings by type code, the quick-browse menu of a slot and the choice made in it, the drive
// list and the browse-folder reset, over fixture folders on drive C: (the data root).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "platform/widgets/answerer.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/dialog_template.h"
#include "platform/widgets/file_dialog.h"
#include "platform/win/data_root.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"
#include "resources/strings.h"
#include "services/files_paths.h"
#include "song/preferences.h"
#include "song/track_file.h"
#include "ui/dialogs/dialogs.h"

namespace fs = std::filesystem;
using plivex_widgets::Answerer;
using plivex_widgets::ControlKind;
using plivex_widgets::DialogDriver;
using plivex_widgets::DialogItem;
using plivex_widgets::MenuDriver;

namespace {

// Checks how the contents of a folder become menu items, list box lines and finally paths, using
// small files created for each test. Type codes decide which entries are taken, BuildFolderMenu
// and FillDirectoryList show them, and a menu id is turned back into a path by
// ResolveQuickBrowseChoice. That last step reads the state left by ShowQuickBrowseMenu, so the
// order is show, receive the posted command, resolve, then EndQuickBrowse. Brackets around a
// folder are display text; its kind is held apart from its name, and a file called [demo].trk is
// there to prove it. Slot folders come from the fixture's preferences, which the shell points to
// while a test runs.
struct CodeCase {
  const char* name;
  bool isFolder;
  std::vector<uint8_t> codes;
  bool taken;
};

TEST(TypeCodes, TakeEntriesByExtensionNameOrKind) {
  // The two "Drums" rows with kTypeFolder differ only in isFolder, so they show that this code
  // looks at the kind of the entry and not at its name.
  const CodeCase cases[] = {
      {"a.trk", false, {kTypeTrack}, true},
      {"A.TRKX", false, {kTypeTrack}, true},  // a substring of the extension
      {"trk", false, {kTypeTrack}, false},    // no dot: the extension is "TRK", without ".TRK"
      {"x.trk.bak", false, {kTypeTrack}, false},
      {"song.wav", false, {kTypeWav}, true},
      {"song.wav", false, {kTypeTrack}, false},
      {"settings.txt", false, {kTypeTrack, kTypeWav, kTypeFolder}, false},
      {"My Settings.txt", false, {kTypeSettings}, true},
      {"index.txt", false, {kTypeIndex}, true},
      {"x.mix", false, {kTypeMix}, true},
      {"x.sng", false, {kTypeSong}, true},
      {"x.fx", false, {kTypeEffect}, true},
      {"x.mid", false, {kTypeMidi}, true},
      {"anything", false, {kTypeAny}, true},
      {"Drums", true, {kTypeFolder}, true},
      {"Drums", false, {kTypeFolder}, false},
      {"Drums", true, {kTypeTrack}, false},
      {"old.trk", true, {kTypeTrack}, true},  // a folder the codes take by its name
      {"x.trk", false, {}, false},
  };
  for (const CodeCase& c : cases) {
    std::vector<uint8_t> codes = c.codes;
    // The codes are passed as a bare pointer without a length, and the closing 0 marks their end.
    // The row without codes becomes just {0} and must take nothing.
    codes.push_back(0);
    EXPECT_EQ(IsTakenByTypeCodes(c.name, c.isFolder, codes.data()), c.taken) << c.name;
  }
}

class FolderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove(RegistryStoreFile());
    RegistryStoreReload();
    ResetShellState();
    ResetPathState();
    ResetWindowSystem();
    ResetQuickBrowseState();
    ResetTrackFileState();
    root_ = DataRootFolder();
    // Clears folders made by earlier tests, since listings are compared name by name and by count.
    fs::remove_all(Host("Browse"));
    // Set after the shell reset, so that the reset cannot undo it.
    Shell().preferences = &prefs_;
  }
  void TearDown() override {
    ResetQuickBrowseState();
    // The preferences are a member of the test object and die with it, so the shell must not keep
    // pointing at them.
    Shell().preferences = nullptr;
    // The registered object is a local of the test body and is already gone by now; this drops the
    // pointer to it.
    SetMediaDirectories(nullptr);
    ResetWindowSystem();
  }
  fs::path Host(const std::string& relative) const { return fs::path(root_) / relative; }
  // A name ending in '/' makes a folder, others make a file holding "x": "sub/" gives the folder
  // sub, "b.trk" a file. Names must not be empty, because the last character is read without a
  // check.
  void Files(const std::string& folder, std::initializer_list<const char*> names) {
    fs::create_directories(Host(folder));
    for (const char* n : names) {
      if (n[std::strlen(n) - 1] == '/') {
        fs::create_directories(Host(folder) / std::string(n, std::strlen(n) - 1));
      } else {
        std::ofstream(Host(folder) / n) << "x";
      }
    }
  }
  std::vector<std::string> MenuTexts(HMENU menu) {
    std::vector<std::string> out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      char text[MAX_PATH];
      // Read by position and not by id, because ids follow the order of arrival while this list
      // must show the order on screen.
      GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      out.push_back(text);
    }
    return out;
  }
  std::string root_;
  CPreferences prefs_;
};

TEST_F(FolderFixture, MenuKeepsFoldersFirstAndFilesInCaseInsensitiveOrder) {
  // Six names, of which c.txt is not taken by the track codes; the remaining five and ".." make
  // the count of 6.
  Files("Browse/Slot", {"b.trk", "A.wav", "sub/", "c.txt", "Zed/", "[demo].trk"});
  CMenu menu;
  menu.CreatePopupMenu();
  std::vector<FolderMenuEntry> entries;
  ASSERT_EQ(BuildFolderMenu(menu, "C:\\Browse\\Slot\\", kTrackBrowseCodes, &entries), 6);
  // "[" sorts before letters when names are folded to lower case, as the system's comparison does.
  EXPECT_EQ(MenuTexts(menu),
            (std::vector<std::string>{"[..]", "[sub]", "[Zed]", "[demo].trk", "A.wav", "b.trk"}));
  // Ids are the order of arrival: "..", then the listing as the files layer gives it (A.wav, b.trk,
  // sub, Zed, [demo].trk).
  ASSERT_EQ(entries.size(), 6u);
  // An item's id is its index in entries: A.wav is shown at position 4, carries id 1 and is found
  // at entries[1].
  EXPECT_EQ(GetMenuItemID(menu, 4), 1u);  // A.wav
  EXPECT_EQ(entries[1].name, "A.wav");
  EXPECT_FALSE(entries[1].isFolder);
  EXPECT_EQ(entries[3].name, "sub");
  EXPECT_TRUE(entries[3].isFolder);
  EXPECT_EQ(entries[5].name, "[demo].trk");
  EXPECT_FALSE(entries[5].isFolder);
  // A drive root has no "..".
  ASSERT_TRUE(MapDriveLetter('Y', Host("Browse/Slot").string(), DRIVE_FIXED));
  CMenu top;
  top.CreatePopupMenu();
  // The same folder seen as a drive root gives 5 items and not 6, the missing one being "..". The
  // entries argument is optional and left out here.
  EXPECT_EQ(BuildFolderMenu(top, "Y:\\", kTrackBrowseCodes), 5);
  EXPECT_EQ(MenuTexts(top)[0], "[sub]");
  UnmapDriveLetter('Y');
  // A folder given without its '\' is the same folder; a missing one cannot be listed.
  CMenu again;
  again.CreatePopupMenu();
  EXPECT_EQ(BuildFolderMenu(again, "C:\\Browse\\Slot", kTrackBrowseCodes), 6);
  EXPECT_EQ(BuildFolderMenu(again, "C:\\Browse\\Missing\\", kTrackBrowseCodes), -1);
}

TEST_F(FolderFixture, QuickBrowseOffersTheSlotFolderAndResolvesTheChoice) {
  Files("Browse/Slot", {"b.trk", "A.wav", "sub/", "c.txt", "[demo].trk"});
  // The index is the slot number: ShowQuickBrowseMenu(4) reads its folder from directories[4].
  prefs_.directories[4] = "C:\\Browse\\Slot\\";
  std::vector<int> selected;
  // Records the slots the menu selects; the later comparison with {4} proves one call, for the
  // right slot.
  GetQuickBrowseHooks().selectTrack = [&](int slot) { selected.push_back(slot); };
  GetQuickBrowseHooks().menuAnchor = [](int slot) { return POINT{100 + slot, 50}; };
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "QuickBrowseMain";
  RegisterClassA(&wc);
  // The choice comes back as a posted WM_COMMAND, so the shell needs a real main window before the
  // menu is shown.
  Shell().mainWindowHandle = CreateWindowA("QuickBrowseMain", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100,
                                           nullptr, nullptr, nullptr, nullptr);
  Answerer answers;
  answers.Menu([](MenuDriver& m) {
    EXPECT_EQ(m.Items(), (std::vector<std::string>{"[..]", "[sub]", "[demo].trk", "A.wav", "b.trk"}));
    m.Choose("b.trk");
  });
  ASSERT_EQ(ShowQuickBrowseMenu(4), 1);
  EXPECT_TRUE(answers.Errors().empty());
  EXPECT_EQ(selected, std::vector<int>{4});
  // Held by reference, so the check after EndQuickBrowse sees the changed state and not an old
  // copy.
  const QuickBrowseState& s = GetQuickBrowseState();
  EXPECT_EQ(s.active, 1);
  EXPECT_EQ(s.slot, 4);
  EXPECT_TRUE(IsMenu(s.menu));  // kept for the command

  // The command arrives posted, with the item's id.
  MSG msg{};
  // The range from WM_COMMAND to WM_COMMAND passes over other messages in the queue, and the null
  // window accepts the command whichever window of this thread it was posted to.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  // The low word of wParam carries the menu id. For b.trk that is 2, after ".." with 0 and A.wav
  // with 1.
  const QuickBrowseChoice track = ResolveQuickBrowseChoice(LOWORD(msg.wParam));
  EXPECT_EQ(track.kind, QuickBrowseChoice::kTrack);
  EXPECT_EQ(track.slot, 4);
  EXPECT_EQ(track.path, "C:\\Browse\\Slot\\b.trk");

  // Every other item, by its id (the order of arrival: "..", "A.wav", "b.trk", "sub", "[demo].trk").
  const QuickBrowseChoice demo = ResolveQuickBrowseChoice(4);
  EXPECT_EQ(demo.kind, QuickBrowseChoice::kTrack);  // a file, whatever its name starts with
  EXPECT_EQ(demo.path, "C:\\Browse\\Slot\\[demo].trk");
  // A folder resolves to a path ending in '\', a file to one without it.
  const QuickBrowseChoice sub = ResolveQuickBrowseChoice(3);
  EXPECT_EQ(sub.kind, QuickBrowseChoice::kFolder);
  EXPECT_EQ(sub.path, "C:\\Browse\\Slot\\sub\\");
  const QuickBrowseChoice up = ResolveQuickBrowseChoice(0);
  EXPECT_EQ(up.kind, QuickBrowseChoice::kFolder);
  EXPECT_EQ(up.path, "C:\\Browse\\");
  // The menu has five entries, ids 0 to 4, so 99 matches none of them.
  EXPECT_EQ(ResolveQuickBrowseChoice(99).kind, QuickBrowseChoice::kNone);

  // Ends the browse, after which the ids lose their meaning: 3 gave the folder sub a moment ago
  // and must now give kNone.
  EndQuickBrowse();
  EXPECT_EQ(s.active, 0);
  EXPECT_EQ(ResolveQuickBrowseChoice(3).kind, QuickBrowseChoice::kNone);
}

TEST_F(FolderFixture, ParentOfADriveTopCannotBeTaken) {
  Files("Browse/Top", {"a.trk", "Inner/"});
  // A browse folder held as "C:\" would list no ".."; a ".." met at the top of a path is refused.
  QuickBrowseState& s = GetQuickBrowseState();
  // The state is filled in by hand, because a menu built for a drive root has no ".." to choose.
  // It must be active, or the answer would be kNone, as after EndQuickBrowse.
  s.active = 1;
  s.folder = "C:";
  s.entries = {FolderMenuEntry{"..", true}};
  EXPECT_EQ(ResolveQuickBrowseChoice(0).kind, QuickBrowseChoice::kCannotChangeDrive);
  s.active = 0;
}

TEST_F(FolderFixture, LeavingTheMenuDropsIt) {
  Files("Browse/Slot", {"b.trk"});
  prefs_.directories[0] = "C:\\Browse\\Slot";  // as the preferences keep it, without the '\'
  Answerer answers;
  answers.Menu([](MenuDriver& m) { m.Cancel(); });
  // A cancelled menu is destroyed at once and the state goes inactive, unlike after a choice,
  // where the menu is kept until the command has been resolved.
  EXPECT_EQ(ShowQuickBrowseMenu(0), 0);
  EXPECT_EQ(GetQuickBrowseState().active, 0);
  EXPECT_FALSE(IsMenu(GetQuickBrowseState().menu));
  EXPECT_EQ(ShowQuickBrowseMenu(16), 0);  // no such slot: nothing opens
  // One opening was seen, the one for slot 0; a second would mean that slot 16 had opened
  // something too.
  EXPECT_EQ(answers.Seen().size(), 1u);
}

TEST_F(FolderFixture, FolderWithoutTracksSaysSo) {
  Files("Browse/Texts", {"a.txt", "b.txt"});
  ASSERT_TRUE(MapDriveLetter('Y', Host("Browse/Texts").string(), DRIVE_FIXED));
  prefs_.directories[2] = "Y:\\";  // a drive root: no ".." either
  Answerer answers;
  // Both files are .txt, which the track codes leave out, so there is nothing to put in a menu.
  // Only a message box is scripted, and it must be all that appears.
  answers.MessageBox(IDOK);
  EXPECT_EQ(ShowQuickBrowseMenu(2), 0);
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].kind, "message box");
  EXPECT_EQ(answers.Seen()[0].text, LoadStringText(kNoTrackFilesString));
  EXPECT_EQ(GetQuickBrowseState().active, 0);
  UnmapDriveLetter('Y');
}

// The media directories of the preferences, as VerifyMediaDirectory reaches them.
class PrefsDirectories : public MediaDirectories {
 public:
  // Keeps a reference, so the preferences must outlive this object.
  explicit PrefsDirectories(CPreferences& p) : p_(p) {}
  CString GetDirectory(int32_t i) override { return p_.directories[i]; }
  void SetDirectory(int32_t i, const CString& f) override { p_.directories[i] = f; }
  // SetDirectory has already written to the preferences, and the test needs nothing stored beyond
  // them.
  void CommitAndSave() override {}

 private:
  CPreferences& p_;
};

TEST_F(FolderFixture, UnreadableFolderIsBroughtBackThenListed) {
  Files("Browse/Found", {"k.trk"});
  PrefsDirectories dirs(prefs_);
  SetMediaDirectories(&dirs);
  // This folder is never created, so the first attempt to list it fails and the search for a new
  // one begins.
  prefs_.directories[1] = "C:\\Browse\\Lost\\";
  Answerer answers;
  // The three answers follow the order of events inside a single ShowQuickBrowseMenu call: agree
  // to browse, pick the folder Found, then choose from the menu that lists it.
  answers.MessageBox(IDYES);  // browse for it now
  answers.FolderDialog([](DialogDriver& d) {
    d.Do([](HWND dialog) {
      // TRUE in wParam tells the folder dialog that lParam is a path string and not an item id
      // list.
      SendMessage(dialog, BFFM_SETSELECTION, TRUE, reinterpret_cast<LPARAM>("C:\\Browse\\Found\\"));
    });
    d.Click(IDOK);
  });
  answers.Menu([](MenuDriver& m) {
    EXPECT_EQ(m.Items(), (std::vector<std::string>{"[..]", "k.trk"}));
    m.Choose("k.trk");
  });
  EXPECT_EQ(ShowQuickBrowseMenu(1), 1);
  EXPECT_TRUE(answers.Errors().empty());
  EXPECT_EQ(answers.Remaining(), 0u);
  // The new folder must be stored for the slot, not just used for this one menu.
  EXPECT_EQ(GetSlotBrowseFolder(1), "C:\\Browse\\Found\\");
}

TEST_F(FolderFixture, ResetBrowseFolderWalksTheContentFolders) {
  // Ed2 is the only content folder that exists on disk, so the walk has to pass over Ed1 and stop
  // at the second entry.
  Files("Browse/Ed2", {"x.trk"});
  std::strcpy(Shell().contentCDFolders[0], "C:\\Browse\\Ed1\\");
  std::strcpy(Shell().contentCDFolders[1], "C:\\Browse\\Ed2\\");
  std::strcpy(Shell().contentCDFolders[2], "C:\\Browse\\Ed3\\");
  std::strcpy(Shell().contentCDFolders[3], "C:\\Browse\\Root\\");
  prefs_.directories[7] = "C:\\Browse\\Gone\\";
  ResetBrowseFolder(7);
  EXPECT_EQ(GetSlotBrowseFolder(7), "C:\\Browse\\Ed2\\");
  // With none of them readable, the last is kept without a check.
  prefs_.directories[8] = "C:\\Browse\\Gone\\";
  // Now the second entry is missing as well. Root does not exist either, yet it must be the
  // result, being the last entry.
  std::strcpy(Shell().contentCDFolders[1], "C:\\Browse\\Ed9\\");
  ResetBrowseFolder(8);
  EXPECT_EQ(GetSlotBrowseFolder(8), "C:\\Browse\\Root\\");
  // A readable folder stays.
  prefs_.directories[9] = "C:\\Browse\\Ed2\\";
  std::strcpy(Shell().contentCDFolders[0], "C:\\Browse\\Ed2\\");
  ResetBrowseFolder(9);
  EXPECT_EQ(GetSlotBrowseFolder(9), "C:\\Browse\\Ed2\\");
}

TEST_F(FolderFixture, DrivesPresentAreListed) {
  for (char c = 'A'; c <= 'Z'; ++c) SetDriveTypeOverride(c, DRIVE_NO_ROOT_DIR);
  SetDriveTypeOverride('C', DRIVE_FIXED);
  SetDriveTypeOverride('D', DRIVE_CDROM);
  // An unknown drive type counts as no drive. The fixed C: and the CD-ROM D: remain, which gives 2
  // and the text "CD".
  SetDriveTypeOverride('Q', DRIVE_UNKNOWN);
  // Room for 26 letters and the closing null.
  char letters[27];
  EXPECT_EQ(ListDrives(letters), 2);
  EXPECT_STREQ(letters, "CD");
  // The fixture's TearDown does not clear the overrides, so the test does it.
  ClearDriveTypeOverrides();
}

// A dialog with a list box and its caption, for the listing of the classic Load Track dialog.
constexpr UINT kListTemplate = 64017;
// The tests address these controls by number: 100 is the list to fill, 101 the line that shows its
// folder.
const DialogItem kListItems[] = {
    {100, ControlKind::kListBox, "", 7, 20, 150, 100},
    {101, ControlKind::kStatic, "", 7, 7, 150, 8},
};
const auto kListDialog = plivex_widgets::MakeDialogTemplate(kListTemplate, "List", 170, 130,
                                                            plivex_widgets::kModalDialogStyle, kListItems);

// TRUE on WM_INITDIALOG lets the system set the first focus; FALSE leaves other messages to the
// default handling.
INT_PTR ListProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

TEST_F(FolderFixture, DirectoryListKeepsTheKindOfEachItem) {
  // The template has to be registered before CreateDialogParam asks for it by number.
  plivex_widgets::DialogTemplateRegistration reg(kListDialog);
  Files("Browse/List", {"b.trk", "Sub/", "[demo].trk", "c.txt"});
  HWND dialog = CreateDialogParam(nullptr, kListTemplate, nullptr, ListProc, 0);
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(FillDirectoryList(dialog, 100, "C:\\Browse\\List\\", kTrackBrowseCodes, 101), 1);
  EXPECT_EQ(GetDlgItemTextString(dialog, 101), "C:\\Browse\\List\\");
  std::vector<std::string> items;
  const int count = static_cast<int>(SendDlgItemMessage(dialog, 100, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[MAX_PATH];
    SendDlgItemMessage(dialog, 100, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  // Unlike in the menu, folders are not moved to the front: [Sub] stands between two files. c.txt
  // is left out here too.
  EXPECT_EQ(items, (std::vector<std::string>{"[..]", "b.trk", "[Sub]", "[demo].trk"}));

  // Selects a line by its shown text. A text that is not in the list leaves the selection as it
  // was.
  auto select = [&](const char* text) {
    for (int i = 0; i < count; ++i) {
      if (items[static_cast<size_t>(i)] == text)
        SendDlgItemMessage(dialog, 100, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
    }
  };
  char out[MAX_PATH];
  // 0 is also the answer for a selected file, so the return value alone does not tell a file from
  // no selection.
  EXPECT_EQ(GetDirectoryListSelection(dialog, out, sizeof out, 100), 0);  // nothing selected yet
  select("[Sub]");
  // 1 means a folder, and its name comes back without the brackets and with a closing '\'.
  EXPECT_EQ(GetDirectoryListSelection(dialog, out, sizeof out, 100), 1);
  EXPECT_STREQ(out, "Sub\\");
  select("[demo].trk");
  // The brackets belong to the file's own name, so they stay and the result is 0. Judging by the
  // first character would report a folder here.
  EXPECT_EQ(GetDirectoryListSelection(dialog, out, sizeof out, 100), 0);
  EXPECT_STREQ(out, "[demo].trk");
  select("b.trk");
  // Holds three characters and the null, while "b.trk" needs six bytes. The name is then not cut
  // short: the buffer comes back empty and the result is 1, though the item is a file.
  char small[4];
  EXPECT_EQ(GetDirectoryListSelection(dialog, small, sizeof small, 100), 1);  // too long to hold
  EXPECT_STREQ(small, "");

  // A folder that cannot be listed leaves the list as it was.
  EXPECT_EQ(FillDirectoryList(dialog, 100, "C:\\Browse\\Missing\\", kTrackBrowseCodes, 101), 0);
  EXPECT_EQ(SendDlgItemMessage(dialog, 100, LB_GETCOUNT, 0, 0), count);
  // CreateDialogParam makes a modeless dialog, which stays until it is destroyed by hand.
  DestroyWindow(dialog);
}

}  // namespace
