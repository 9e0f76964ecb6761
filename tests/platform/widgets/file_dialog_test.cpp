// The open, save and folder dialogs: hooks and their notifications, requests, checks on the name.
#include "platform/widgets/file_dialog.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/platform/widgets/widget_fixture.h"
#include "tests/support/test_support.h"

using namespace plivex_widgets;

namespace {

constexpr UINT kPanelId = 9500;
// In an Explorer-style template the stc32 static marks the area kept for the dialog's standard
// controls. It ends at 190 and the extra button starts at 195, so the button lies below them.
const DialogItem kPanelItems[] = {
    {stc32, ControlKind::kStatic, "used to position the left and top edge of the Common Open Dialog", 0, 0,
     290, 190},
    {1152, ControlKind::kPushButton, "&Play", 5, 195, 40, 14},  // the same id as the name box, in the panel
};
const DialogTemplate kPanel = MakeDialogTemplate(kPanelId, "", 296, 215, kChildDialogStyle, kPanelItems);

std::vector<std::string>& HookLog() {
  static std::vector<std::string> l;
  return l;
}
// How many more times the hook turns down OK. Each refusal counts it down by one.
int g_refuse = 0;

// Turns what the dialog tells its hook into lines of HookLog. The panel is a child of the file
// dialog, so every CDM_ message goes to GetParent(panel), not to the panel.
UINT_PTR Hook(HWND panel, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    // lParam is the caller's structure here; lCustData is how a caller hands its own value to the
    // hook.
    auto* ofn = reinterpret_cast<OPENFILENAMEA*>(lParam);
    HookLog().push_back("init " + std::to_string(ofn->lCustData));
    return TRUE;
  }
  if (msg != WM_NOTIFY) return 0;
  // OFNOTIFYA starts with an NMHDR, so the code can be read for each notification and lpOFN gives
  // the current filter.
  auto* n = reinterpret_cast<OFNOTIFYA*>(lParam);
  char path[MAX_PATH] = {};
  SendMessage(GetParent(panel), CDM_GETFILEPATH, sizeof path, reinterpret_cast<LPARAM>(path));
  switch (n->hdr.code) {
    case CDN_INITDONE:
      HookLog().push_back("initdone");
      SendMessage(GetParent(panel), CDM_SETCONTROLTEXT, IDOK, reinterpret_cast<LPARAM>("Load Track"));
      break;
    case CDN_FOLDERCHANGE:
      HookLog().push_back(std::string("folder ") + path);
      break;
    case CDN_SELCHANGE:
      HookLog().push_back(std::string("sel ") + path);
      break;
    case CDN_TYPECHANGE:
      HookLog().push_back("type " + std::to_string(n->lpOFN->nFilterIndex));
      break;
    case CDN_FILEOK:
      HookLog().push_back(std::string("fileok ") + path);
      if (g_refuse > 0) {
        --g_refuse;
        // A refusal takes both steps: a nonzero DWLP_MSGRESULT and a nonzero return value. With
        // the return value alone the dialog would close.
        SetWindowLongPtr(panel, DWLP_MSGRESULT, -1);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return 0;
}

class FileDialogTest : public plivex_test::WidgetTest {
 protected:
  // The base class has to reset the window system first. The log and the refusal count live
  // outside the fixture, so they are cleared here or one test would leak into the next.
  void SetUp() override {
    WidgetTest::SetUp();
    HookLog().clear();
    g_refuse = 0;
    // C: is the data root: C:\Tracks holds a few files and a folder.
    auto tracks = plivex_test::DataRoot() / "Tracks";
    std::filesystem::create_directories(tracks / "Drums");
    for (const char* n : {"beat.trk", "Loop.wav", "notes.txt"})
      plivex_test::WriteBytes(tracks / n, {1, 2, 3});
    plivex_test::WriteBytes(tracks / "Drums" / "kick.trk", {1});
  }
  DialogTemplateRegistration reg_{kPanel};
  // Pairs of label and pattern, each ended by a zero byte, with an empty string at the end. It
  // must be passed on as a pointer, since anything that copies it as a plain C string would stop
  // after the first label.
  static constexpr const char* kFilter =
      "Track & Wave Files (*.trk;*.wav)\0*.trk;*.wav\0Track Files (*.trk)\0*.trk\0All Files (*.*)\0*.*\0\0";
};

TEST_F(FileDialogTest, HookedOpenDialogWithPanel) {
  // The buffer works both ways: its text is the name shown at the start, and the full path is
  // written over it on OK.
  char file[MAX_PATH] = "beat.trk";
  OPENFILENAMEA ofn{};
  ofn.hwndOwner = main_;
  ofn.lpstrFilter = kFilter;
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = "C:\\Tracks";
  ofn.lpstrTitle = "Load Track";
  ofn.lpstrDefExt = "trk";
  // The template and hook flags make lpTemplateName and lpfnHook count; without them both fields
  // are ignored.
  ofn.Flags = OFN_EXPLORER | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_HIDEREADONLY | OFN_FILEMUSTEXIST |
              OFN_PATHMUSTEXIST;
  ofn.lpTemplateName = MAKEINTRESOURCE(kPanelId);
  ofn.lpfnHook = Hook;
  ofn.lCustData = 42;
  g_refuse = 1;  // a double click previews: the first OK is refused

  Answerer a;
  a.FileDialog([](FileDialogDriver& f) {
    EXPECT_EQ(f.Caption(), "Load Track");
    EXPECT_EQ(f.Text(IDOK), "Load Track");
    EXPECT_EQ(f.Folder(), "C:\\Tracks\\");
    EXPECT_EQ(f.Files(),
              (std::vector<std::string>{"Drums\\", "beat.trk", "Loop.wav"}));  // notes.txt is filtered out
    EXPECT_EQ(f.FileName(), "beat.trk");
    // The panel's own control 1152 and the dialog's name box are told apart.
    EXPECT_EQ(GetWindowTextString(GetDlgItem(f.Dialog(), edt1)), "beat.trk");
    // Selecting logs one "sel". OpenFile selects the file again before it presses OK, hence the
    // second "sel" in front of "fileok".
    f.SelectFile("Loop.wav");
    f.OpenFile("Loop.wav");  // refused by the hook
    EXPECT_TRUE(IsWindowVisible(f.Dialog()));
    // The driver counts filters from 0 while nFilterIndex counts from 1, so this filter is
    // reported as "type 2" and comes back as 2.
    f.SetFilter(1);
    EXPECT_EQ(f.Files(), (std::vector<std::string>{"Drums\\", "beat.trk"}));
    f.OpenFile("Drums\\");
    EXPECT_EQ(f.Folder(), "C:\\Tracks\\Drums\\");
    f.SetFileName("kick").Ok();  // the default extension makes it kick.trk
  });
  EXPECT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
  EXPECT_STREQ(file, "C:\\Tracks\\Drums\\kick.trk");
  // "C:\" is 3 characters, "Tracks\" 7 and "Drums\" 6, so the name starts at 16. "kick." takes 5
  // more, which puts the extension at 21.
  EXPECT_EQ(ofn.nFileOffset, 16);
  EXPECT_EQ(ofn.nFileExtension, 21);
  EXPECT_EQ(ofn.nFilterIndex, 2u);
  // The current path is the folder with the name box's text, which going into a folder keeps.
  EXPECT_EQ(HookLog(),
            (std::vector<std::string>{
                "init 42", "initdone", "folder C:\\Tracks\\beat.trk", "sel C:\\Tracks\\Loop.wav",
                "sel C:\\Tracks\\Loop.wav", "fileok C:\\Tracks\\Loop.wav", "type 2", "sel C:\\Tracks\\Drums",
                "folder C:\\Tracks\\Drums\\Loop.wav", "fileok C:\\Tracks\\Drums\\kick.trk"}));
}

TEST_F(FileDialogTest, NameChecksOfOpenAndSave) {
  char file[MAX_PATH] = "";
  OPENFILENAMEA ofn{};
  ofn.hwndOwner = main_;
  ofn.lpstrFilter = kFilter;
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = "C:\\Tracks";
  ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  Answerer a;
  a.FileDialog([](FileDialogDriver& f) {
    f.SetFileName("missing.trk").Ok();  // refused with a message
    f.SetFileName("nowhere\\x.trk").Ok();
    f.SetFileName("LOOP.WAV").Ok();  // names are found without regard to case
  });
  // The boxes answer the first two names in the order they are refused; the third name passes and
  // closes the dialog.
  a.MessageBox(IDOK).MessageBox(IDOK);
  EXPECT_TRUE(GetOpenFileNameA(&ofn));
  // The path keeps the case that was typed, not the "Loop.wav" of the file on disk.
  EXPECT_STREQ(file, "C:\\Tracks\\LOOP.WAV");
  ASSERT_EQ(a.Seen().size(), 3u);
  // The missing file is named as typed, whereas the missing folder below is reported with its full
  // path.
  EXPECT_EQ(a.Seen()[1].text, "missing.trk\nFile not found.\nPlease verify the correct file name was given.");
  EXPECT_EQ(a.Seen()[2].text,
            "C:\\Tracks\\nowhere\\x.trk\nPath does not exist.\nPlease verify the correct path was given.");

  // Save: the default extension is added and replacing a file is asked about.
  std::strcpy(file, "C:\\Tracks\\beat");
  ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  // The leading dot is accepted: "beat" becomes "beat.trk" with a single dot. The question about
  // replacing concerns this completed name.
  ofn.lpstrDefExt = ".trk";
  a.FileDialog([](FileDialogDriver& f) {
    EXPECT_EQ(f.FileName(), "beat");
    f.Ok();  // asked, No: the dialog stays
    EXPECT_TRUE(IsWindowVisible(f.Dialog()));
    f.Ok();  // asked again, Yes
  });
  // One answer for each press of OK: No leaves the dialog open for the second press, Yes lets it
  // finish.
  a.MessageBox(IDNO).MessageBox(IDYES);
  EXPECT_TRUE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(a.Seen().back().text, "C:\\Tracks\\beat.trk already exists.\nDo you want to replace it?");
  EXPECT_STREQ(file, "C:\\Tracks\\beat.trk");
  // Cancel gives FALSE with no error.
  a.FileDialog([](FileDialogDriver& f) { f.Cancel(); });
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  // A zero error code is how a caller tells a cancel from a failure, as both return FALSE.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(FileDialogTest, BufferTooSmallIsAnErrorNotAName) {
  char file[8] = "";
  OPENFILENAMEA ofn{};
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = "C:\\Tracks";
  Answerer a;
  a.FileDialog([](FileDialogDriver& f) { f.SetFileName("beat.trk").Ok(); });
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  WORD need = 0;
  // On this error the first two bytes of the buffer hold the size needed, with the terminator: 18
  // characters plus 1 gives 19. They are copied out because the buffer is a char array, not a
  // WORD.
  std::memcpy(&need, file, sizeof need);
  EXPECT_EQ(need, std::strlen("C:\\Tracks\\beat.trk") + 1);
}

struct Browsing : CFileDialog {
  using CFileDialog::CFileDialog;
  int initDone = 0, changes = 0;
  void OnInitDone() override { ++initDone; }
  void OnFileNameChange() override { ++changes; }
  // A nonzero result keeps the dialog open, so this refuses .txt files and lets all others
  // through.
  BOOL OnFileNameOK() override { return GetFileExt() == CString("txt"); }
};

TEST_F(FileDialogTest, FrameworkDialogWithBarFilter) {
  GetFileDialogFileSystem().SetCurrentDirectory("C:\\Tracks\\");
  // In the framework's form bars stand in for the zero bytes, and a double bar ends the list.
  Browsing dlg(TRUE, "trk", "C:\\Tracks\\beat.trk", OFN_HIDEREADONLY | OFN_NOCHANGEDIR,
               "Track and Wav files (*.trk or *.wav)|*.trk;*.wav|All (*.*)|*.*||");
  Answerer a;
  a.FileDialog([](FileDialogDriver& f) {
    EXPECT_EQ(f.Count(cmb1), 2);
    EXPECT_EQ(f.ItemText(cmb1, 0), "Track and Wav files (*.trk or *.wav)");
    // The second filter has to come first, as notes.txt is not listed under the track and wave
    // patterns.
    f.SetFilter(1).SelectFile("notes.txt").Ok();  // refused by OnFileNameOK
    f.SelectFile("Loop.wav").Ok();
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.GetPathName(), CString("C:\\Tracks\\Loop.wav"));
  EXPECT_EQ(dlg.GetFileName(), CString("Loop.wav"));
  EXPECT_EQ(dlg.GetFileTitle(), CString("Loop"));
  EXPECT_EQ(dlg.initDone, 1);
  // One change for each SelectFile; neither OK adds another.
  EXPECT_EQ(dlg.changes, 2);
  EXPECT_EQ(GetFileDialogFileSystem().CurrentDirectory(), "C:\\Tracks\\");  // OFN_NOCHANGEDIR
}

int CALLBACK_Browse(HWND dialog, UINT msg, LPARAM, LPARAM data) {
  // The start folder can be set only once the dialog exists, which BFFM_INITIALIZED announces.
  // TRUE says that data is a path string and not an item list; it is the lParam of the
  // BROWSEINFOA.
  if (msg == BFFM_INITIALIZED) SendMessage(dialog, BFFM_SETSELECTION, TRUE, data);
  return 0;
}

TEST_F(FileDialogTest, FolderDialogStartsWhereTheCallbackSays) {
  char name[MAX_PATH] = {};
  BROWSEINFOA bi{};
  bi.hwndOwner = main_;
  bi.pszDisplayName = name;
  bi.lpszTitle = "Pick a directory.";
  bi.ulFlags = BIF_RETURNONLYFSDIRS;
  bi.lpfn = CALLBACK_Browse;
  bi.lParam = reinterpret_cast<LPARAM>("C:\\Tracks");
  Answerer a;
  a.FolderDialog([](DialogDriver& d) {
    EXPECT_EQ(d.Text(kFolderDialogTitle), "Pick a directory.");
    EXPECT_EQ(d.Text(kFolderDialogPath), "C:\\Tracks");
    d.DoubleClick(kFolderDialogList, 1);  // [..] first, then [Drums]
    EXPECT_EQ(d.Text(kFolderDialogPath), "C:\\Tracks\\Drums");
    d.Click(IDOK);
  });
  LPITEMIDLIST id = SHBrowseForFolderA(&bi);
  ASSERT_NE(id, nullptr);
  char path[MAX_PATH] = {};
  EXPECT_TRUE(SHGetPathFromIDListA(id, path));
  EXPECT_STREQ(path, "C:\\Tracks\\Drums");
  // The display name is only the last part of the path; the full path has to be asked for through
  // the item list.
  EXPECT_STREQ(name, "Drums");
  // The returned item list belongs to the caller and is freed here. The cancelled call below
  // returns null and leaves nothing to free.
  CoTaskMemFree(id);
  a.FolderDialog([](DialogDriver& d) { d.Click(IDCANCEL); });
  EXPECT_EQ(SHBrowseForFolderA(&bi), nullptr);
  EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
}

}  // namespace
