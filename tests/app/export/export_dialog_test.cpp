// "Export Mix As..." through the scripted answerer: the refusal, the panel's defaults and
// description, the registry, and what each accepted name does.
#include "app/export/export_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/display/screen.h"
#include "platform/widgets/answerer.h"
#include "resources/strings.h"
#include "services/registry_access.h"
#include "song/preferences.h"
#include "tests/app/export/export_test_support.h"
#include "tests/platform/encoder/opus_readback.h"

namespace {

namespace fs = std::filesystem;
using export_test::DemoPerformance;
using plivex_widgets::Answerer;
using plivex_widgets::FileDialogDriver;

// Each test here queues its answers on an Answerer first and only then calls ExportMixAs, which
// runs the dialog and boxes to their end before it returns. The checks then read the return value,
// the boxes the answerer saw in order, and the files left in a fresh temporary folder.
class ExportDialog : public DemoPerformance {
 protected:
  void SetUp() override {
    // The base constructor has already run, so song_ exists here; the window state is reset before
    // and after each test so that none inherits another's.
    ResetWindowSystem();
    folder_ = plivex_test::MakeTempDir("Export");
    // The slash at the end lets the tests append a bare name, as in folderWin_ + "take.opus".
    folderWin_ = LinuxPathToWindows(folder_.string() + "/");
    // The dialog's defaults derive from this name: "Night Drive" as the title and "Night
    // Drive.opus" as the file name.
    song_->SetMixPath("C:\\Mixes\\Night Drive.mix");
  }
  void TearDown() override { ResetWindowSystem(); }

  fs::path folder_;
  std::string folderWin_;
};

TEST_F(ExportDialog, RefusesBeforeAnyDialogWhenThereIsNothingToExport) {
  // No performance recorded.
  Answerer answers;
  // No file dialog is queued, so the message box has to be the first and only thing seen.
  answers.MessageBox(IDOK);
  EXPECT_EQ(ExportMixAs(), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].kind, "message box");
  EXPECT_EQ(answers.Seen()[0].text, LoadStringText(52));
  // A performance, but every slot blank.
  Record();
  // With a performance now recorded, only the blank slots are left as the reason to refuse, and
  // the text is the same string 52.
  for (int slot = 0; slot < 16; ++slot) song_->GetSlotTrack(slot)->ClearHasContent();
  Answerer again;
  again.MessageBox(IDOK);
  EXPECT_EQ(ExportMixAs(), 0);
  ASSERT_EQ(again.Seen().size(), 1u);
  EXPECT_EQ(again.Seen()[0].text, LoadStringText(52));
}

TEST_F(ExportDialog, TheAcceptedNameIsExportedWithThePanelsTexts) {
  Record();
  Answerer answers;
  // This runs while ExportMixAs has the dialog open, so its checks see the live panel and its
  // reference captures are still valid.
  answers.FileDialog([&](FileDialogDriver& f) {
    EXPECT_EQ(f.Caption(), "Export Mix As...");
    EXPECT_EQ(f.FileName(), "Night Drive.opus");
    EXPECT_EQ(f.Text(IDC_EXPORT_TITLE), "Night Drive");
    EXPECT_EQ(f.Text(IDC_EXPORT_AUTHOR), "Plivex User");
    EXPECT_EQ(f.Text(IDC_EXPORT_COPYRIGHT), "Unknown");
    EXPECT_EQ(f.Text(IDC_EXPORT_CONNECTION_LABEL), "Type of listener connection:");
    // An ASSERT in here leaves only the lambda, not the test; it guards the item lookups below.
    ASSERT_EQ(f.Count(IDC_EXPORT_CONNECTION), 2);
    EXPECT_EQ(f.ItemText(IDC_EXPORT_CONNECTION, 0), "28 Kbps modem");
    EXPECT_EQ(f.ItemText(IDC_EXPORT_CONNECTION, 1), "56 Kbps modem");
    EXPECT_EQ(f.Selection(IDC_EXPORT_CONNECTION), 0);
    EXPECT_EQ(f.Text(IDC_EXPORT_DESCRIPTION), LoadStringText(634));
    // Laid out for the panel: 486 pixels high, in the middle of the screen.
    RECT r{};
    GetWindowRect(f.Dialog(), &r);
    EXPECT_EQ(r.bottom - r.top, kExportDialogHeight);
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2);
    EXPECT_FALSE(f.Visible(IDC_EXPORT_COMPACT_GROUP));
    EXPECT_TRUE(f.Visible(IDC_EXPORT_GROUP));
    // Choosing another connection must change the description at once: item 0 shows string 634,
    // item 1 string 635.
    f.Select(IDC_EXPORT_CONNECTION, 1);
    EXPECT_EQ(f.Text(IDC_EXPORT_DESCRIPTION), LoadStringText(635));
    f.Type(IDC_EXPORT_TITLE, "Late Take");
    f.Type(IDC_EXPORT_AUTHOR, "Ada");
    f.Type(IDC_EXPORT_COPYRIGHT, "(c) Ada");
    f.SetFileName(folderWin_ + "take").Ok();  // the dialog adds ".opus"
  });
  answers.MessageBox(IDOK);
  EXPECT_EQ(ExportMixAs(), 1);
  ASSERT_EQ(answers.Seen().size(), 2u);
  // Entry 0 is the file dialog itself, so the closing report is entry 1.
  EXPECT_EQ(answers.Seen()[1].text, "The mix was exported to\n\n" + folderWin_ + "take.opus");
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_EQ(Shell().centringRequest, 0);

  const opus_test::OpusFileFacts facts = opus_test::ReadOpusFile((folder_ / "take.opus").string());
  ASSERT_TRUE(facts.opened);
  EXPECT_EQ(facts.comments.at("TITLE"), "Late Take");
  EXPECT_EQ(facts.comments.at("ARTIST"), "Ada");
  EXPECT_EQ(facts.comments.at("COPYRIGHT"), "(c) Ada");
  EXPECT_EQ(ReadAppRegistryString(kUserInfoKey, "Author", "").c_str(), std::string("Ada"));
  EXPECT_EQ(ReadAppRegistryString(kUserInfoKey, "Copyright", "").c_str(), std::string("(c) Ada"));

  // The next export starts from those texts.
  Answerer next;
  next.FileDialog([&](FileDialogDriver& f) {
    EXPECT_EQ(f.Text(IDC_EXPORT_AUTHOR), "Ada");
    EXPECT_EQ(f.Text(IDC_EXPORT_COPYRIGHT), "(c) Ada");
    f.Cancel();
  });
  EXPECT_EQ(ExportMixAs(), 0);
  EXPECT_TRUE(next.Errors().empty()) << next.Errors().front();
}

TEST_F(ExportDialog, ACancelledDialogChangesNothing) {
  Record();
  Answerer answers;
  answers.FileDialog([&](FileDialogDriver& f) {
    f.Type(IDC_EXPORT_AUTHOR, "Somebody");
    f.Cancel();
  });
  EXPECT_EQ(ExportMixAs(), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  // The fallback "none" comes back only if no author was stored; an empty fallback could not be
  // told from a stored empty text.
  EXPECT_EQ(ReadAppRegistryString(kUserInfoKey, "Author", "none").c_str(), std::string("none"));
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(ExportDialog, EveryNameWritesAnOggOpusFile) {
  Record();
  struct Case {
    const char* typed;
    const char* written;
  };
  // A name already ending in .opus, in either case, is kept as typed. Any other extension stays
  // and .opus is added after it, so "c.wav" gives "c.wav.opus" and not "c.opus".
  const Case cases[] = {{"a.opus", "a.opus"},
                        {"b.OPUS", "b.OPUS"},
                        {"c.wav", "c.wav.opus"},
                        {"d.sf2", "d.sf2.opus"},
                        {"e.mp3", "e.mp3.opus"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Answerer answers;
    answers.FileDialog([&](FileDialogDriver& f) { f.SetFileName(folderWin_ + c.typed).Ok(); });
    answers.MessageBox(IDOK);
    EXPECT_EQ(ExportMixAs(), 1);
    EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
    ASSERT_EQ(answers.Seen().size(), 2u);
    EXPECT_EQ(answers.Seen()[1].text, "The mix was exported to\n\n" + folderWin_ + c.written);
    EXPECT_TRUE(opus_test::ReadOpusFile((folder_ / c.written).string()).opened);
    // Once the expected file is removed the folder must be empty, which shows that the export
    // wrote nothing else and gives the next case a clean start.
    fs::remove(folder_ / c.written);
    EXPECT_TRUE(fs::is_empty(folder_));
  }
}

TEST_F(ExportDialog, TheFileThatWouldBeReplacedIsAskedAbout) {
  Record();
  // These bytes do not open as Opus, so whether the file opens afterwards tells if it was
  // replaced.
  const std::string old = "not an export";
  plivex_test::WriteBytes(folder_ / "e.mp3.opus", std::vector<uint8_t>(old.begin(), old.end()));
  // No has to come first: Yes replaces the old file, and the No pass needs it intact.
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    Answerer answers;
    answers.FileDialog([&](FileDialogDriver& f) {
      // The question concerns the completed name: "e.mp3" is typed, but e.mp3.opus is the file
      // that exists.
      f.SetFileName(folderWin_ + "e.mp3").Ok();
      if (answer == IDNO) {
        EXPECT_TRUE(IsWindowVisible(f.Dialog()));  // No goes back to the dialog
        f.Cancel();
      }
    });
    answers.MessageBox(answer);
    // Only Yes leads to an export and so to a closing report: No sees the dialog and the question,
    // Yes sees a third box.
    if (answer == IDYES) answers.MessageBox(IDOK);
    EXPECT_EQ(ExportMixAs(), answer == IDYES ? 1 : 0);
    EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
    ASSERT_GE(answers.Seen().size(), 2u);
    EXPECT_EQ(answers.Seen()[1].text, folderWin_ + "e.mp3.opus already exists.\nDo you want to replace it?");
    EXPECT_EQ(opus_test::ReadOpusFile((folder_ / "e.mp3.opus").string()).opened, answer == IDYES);
  }
}

TEST_F(ExportDialog, AMixOnTheContentDriveIsExportedIntoTheExportFolder) {
  Record();
  const fs::path content = plivex_test::MakeTempDir("content");
  fs::create_directories(content / "Mixes");
  // The mix lies on a drive of CD-ROM type, so the dialog must start in the export folder from the
  // preferences instead of beside the mix.
  ASSERT_TRUE(MapDriveLetter('D', content.string(), DRIVE_CDROM));
  CPreferences preferences;
  // The test does not create this folder itself, yet reads the finished file from it below.
  preferences.directories[kExportDirectory] = (folderWin_ + "Export").c_str();
  Shell().preferences = &preferences;
  // The extra dot matters: cutting at the first one would leave "Song v1".
  song_->SetMixPath("D:\\Mixes\\Song v1.2.mix");
  Answerer answers;
  answers.FileDialog([&](FileDialogDriver& f) {
    EXPECT_EQ(f.Folder(), folderWin_ + "Export\\");
    EXPECT_EQ(f.FileName(), "Song v1.2.opus");
    EXPECT_EQ(f.Text(IDC_EXPORT_TITLE), "Song v1.2");  // only the extension goes
    f.Ok();
  });
  answers.MessageBox(IDOK);
  EXPECT_EQ(ExportMixAs(), 1);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  const opus_test::OpusFileFacts facts =
      opus_test::ReadOpusFile((folder_ / "Export" / "Song v1.2.opus").string());
  ASSERT_TRUE(facts.opened);
  EXPECT_EQ(facts.comments.at("TITLE"), "Song v1.2");
  // The shell points at a local of this test, so the pointer is cleared before that object goes
  // out of scope.
  Shell().preferences = nullptr;
  UnmapDriveLetter('D');
}

TEST_F(ExportDialog, ThePanelFitsInsideTheDialogOnTheScreen) {
  Record();
  // The screen mode is shared by the whole process, so it is kept here and put back after the
  // loop.
  const plivex_display::ScreenMode before = plivex_display::CurrentScreenMode();
  // The smaller size is the hard one: a dialog 486 pixels high cannot fit on a screen of 480, so
  // the full layout will not do there.
  for (const std::pair<int, int>& size : {std::pair{800, 600}, std::pair{640, 480}}) {
    const int width = size.first;
    const int height = size.second;
    SCOPED_TRACE(height);
    plivex_display::ScreenMode mode = before;
    mode.width = width;
    mode.height = height;
    plivex_display::ConfigureScreen(mode);
    Answerer answers;
    answers.FileDialog([&](FileDialogDriver& f) {
      RECT client{};
      GetClientRect(f.Dialog(), &client);
      for (int id : {IDC_EXPORT_COPYRIGHT, IDC_EXPORT_DESCRIPTION, IDC_EXPORT_NOTE, IDOK, IDCANCEL}) {
        SCOPED_TRACE(id);
        RECT r{};
        GetWindowRect(f.Item(id), &r);
        // GetWindowRect answers in screen coordinates while the client rectangle starts at 0,0, so
        // the corner is converted before the two are compared.
        POINT bottomRight{r.right, r.bottom};
        ScreenToClient(f.Dialog(), &bottomRight);
        EXPECT_LE(bottomRight.y, client.bottom);
        EXPECT_LE(bottomRight.x, client.right);
      }
      RECT screen{};
      GetWindowRect(f.Dialog(), &screen);
      EXPECT_GE(screen.top, 0);
      EXPECT_LE(screen.bottom, height);
      f.Cancel();
    });
    EXPECT_EQ(ExportMixAs(), 0);
    EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  }
  plivex_display::ConfigureScreen(before);
}

TEST(ExportDialogHelpers, PrepareFilterTextMakesTheDialogsFilterForm) {
  // A writable array, since the text is changed in place. Each bar becomes a null: the one at 17
  // ends the label, the pattern runs from 18 to 23, and the bars at 24 and 25 become the double
  // null that ends the list.
  char text[] = "Ogg Opus (*.opus)|*.opus||";
  PrepareFilterText(text);
  EXPECT_EQ(std::string(text), "Ogg Opus (*.opus)");
  EXPECT_EQ(std::string(text + 18), "*.opus");
  EXPECT_EQ(text[24], '\0');
  EXPECT_EQ(text[25], '\0');
}

}  // namespace
