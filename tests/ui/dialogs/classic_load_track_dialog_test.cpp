// The classic Load Track dialog as the user meets it, answered by script: which dialog opens, its
// folder list and drives, the information boxes, preview, the expanded settings, and what OK, Cancel
// and the recording studio leave in the slot; missing folders and damaged files.
#include "ui/dialogs/classic_load_track_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/state/shell_state.h"
#include "audio/mixer/mixer.h"
#include "audio/soundobj/audio_object.h"
#include "audio/synth/synth.h"
#include "platform/display/screen.h"
#include "platform/sound/sound_device.h"
#include "platform/widgets/answerer.h"
#include "platform/widgets/controls.h"
#include "platform/win/input_sdl.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "resources/strings.h"
#include "services/files_paths.h"
#include "services/pools.h"
#include "song/preferences.h"
#include "song/song.h"
#include "song/track_file.h"
#include "song/trk.h"
#include "tests/support/test_support.h"
#include "tests/ui/dialogs/track_dialogs_test_support.h"
#include "ui/dialogs/load_track_dialog.h"
#include "ui/dialogs/missing_file_dialogs.h"
#include "ui/dialogs/studio_links.h"
#include "ui/dialogs/track_file_hooks.h"
#include "ui/dialogs/track_preview.h"
#include "ui/screens/slot_ops.h"
#include "ui/screens/studio_hooks.h"

namespace {

using plivex_widgets::Answerer;
using plivex_widgets::DialogDriver;
using track_dialogs_test::SongDirectories;
using track_dialogs_test::WriteWav;

// SetUp maps this letter onto the fixture's temporary folder. The tests spell their paths out as
// "F:\\", so changing the letter here alone would break them.
constexpr char kDrive = 'F';

// Feeds a left Alt press or release through the SDL translation used for real input. The key then
// counts as held until a release is sent or ResetInputState runs, which is why TearDown resets the
// input state too.
void HoldAlt(bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = SDL_SCANCODE_LALT;
  e.key.keysym.sym = SDLK_LALT;
  plivex_win::TranslateSdlEvent(e);
}

// Measured on the window rectangle, so frame and caption count as well as the client area.
int Height(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r.bottom - r.top;
}

// Reads the rows in the order the list shows them, with folders in their brackets, so a test can
// compare order and content at once.
std::vector<std::string> Items(DialogDriver& d) {
  std::vector<std::string> out;
  for (int i = 0; i < d.Count(IDC_CL_FILES); ++i) out.push_back(d.ItemText(IDC_CL_FILES, i));
  return out;
}

// The text must match a whole row, brackets included for folders. A missing row is recorded as a
// failure but still gives 0, so the script goes on to the click that closes the dialog instead of
// stopping halfway.
int IndexOf(DialogDriver& d, const std::string& text) {
  for (int i = 0; i < d.Count(IDC_CL_FILES); ++i)
    if (d.ItemText(IDC_CL_FILES, i) == text) return i;
  ADD_FAILURE() << "no item " << text;
  return 0;
}

// Gives each test its own song, memory pool, mixer and mapped drive. The drive holds a.wav (one
// second), b.wav (half a second) and Sub\c.wav. The dialogs reach all of this through global
// pointers, so whatever SetUp publishes there TearDown has to take back before the members are
// destroyed.
class ClassicLoadTrackTest : public ::testing::Test {
 protected:
  // State left in globals by an earlier test is cleared first, then the pool is made current
  // before the song is created. The files are written before their folder becomes drive F:, and
  // the drive exists before the slot's folder is pointed at it.
  void SetUp() override {
    ResetShellState();
    ResetPathState();
    ResetWindowSystem();
    // Fixes the type of C:, so that the drive list does not depend on the machine running the
    // tests.
    SetDriveTypeOverride('C', DRIVE_FIXED);
    ResetTrkState();
    ResetTrackFileState();
    ResetClassicLoadTrackState();
    ResetSlotOpsState();
    pool_.ReserveMemoryPool(32 << 20);
    // A plain pointer to a fixture member: TearDown must clear it before pool_ is destroyed.
    CurrentPool = &pool_;
    folder_ = plivex_test::MakeTempDir("classicload");
    WriteWav(folder_ / "a.wav", 1, 1.0, 0.05);
    // Mono only: a stereo import goes through one fixed temporary file, which parallel test runs share.
    WriteWav(folder_ / "b.wav", 1, 0.5, 0.08);
    std::filesystem::create_directories(folder_ / "Sub");
    WriteWav(folder_ / "Sub" / "c.wav", 1, 0.5, 0.03);
    // If the mapping fails, the rest of SetUp and the test body are skipped but TearDown still
    // runs. song_ is still null then, and deleting null does nothing.
    ASSERT_TRUE(MapDriveLetter(kDrive, folder_.string(), DRIVE_FIXED));
    InstallTrackFileHooks();
    MixerOpen(32, 44100);
    Shell().synth = &synth_;
    song_ = new CSong;
    Shell().song = song_;
    Shell().preferences = &prefs_;
    // The folder the dialog lists while the slot holds no track of its own. The dialog writes the
    // folder browsed to back into the same entry.
    song_->GetPreferences().directories[kSlot] = "F:\\";
    SetMediaDirectories(&directories_);
    InstallStudioDialogHooks();
    // Set after the hooks are installed, so that this empty function is the one that stays:
    // choosing the recording studio then prepares no recorder.
    GetStudioDialogHooks().prepareRecorder = [] {};
  }
  // The order matters: the preview thread is stopped first because it plays a track, and the song
  // is deleted while the mixer is still open and the pool still current. The pointers to the pool
  // and the drive mapping go last.
  void TearDown() override {
    GetStudioDialogHooks() = StudioDialogHooks{};
    StopPreviewThread();
    SetMediaDirectories(nullptr);
    plivex_win::ResetInputState();
    synth_.Stop();
    // The shell's pointers are cleared before the song is deleted, so nothing can reach it through
    // them in between.
    Shell().song = nullptr;
    Shell().preferences = nullptr;
    delete song_;
    Shell().synth = nullptr;
    MixerClose();
    // DialogTrack hands out a reference to the shared pointer. It may still name a track of the
    // song just deleted, so it is emptied for the next test.
    DialogTrack() = nullptr;
    ResetTrackFileState();
    CTrk::SetEffectRunner(nullptr);
    CurrentPool = nullptr;
    UnmapDriveLetter(kDrive);
    ClearDriveTypeOverrides();
    ResetWindowSystem();
  }
  // Opens the dialog as the studio does, the older dialog preferred.
  int Open() {
    // prefs_ belongs to the fixture, so the choice lasts for one test. Tests that do not call Open
    // and do not set it see the default.
    prefs_.olderLoadTrackDialog = 1;
    return track_dialogs_test::LoadTrackAsTheStudioDoes(kSlot);
  }
  // The track standing in an empty slot. Tests compare pointers with it: equal means nothing was
  // placed, different means a track was.
  CTrk* Blank() const { return song_->GetBlankTrack(kSlot); }

  static constexpr int kSlot = 3;
  CVGlobal pool_;
  std::filesystem::path folder_;
  CSynth synth_;
  CSong* song_ = nullptr;
  CPreferences prefs_;
  SongDirectories directories_;
};

// The older-dialog preference is left alone here, so it is the held Alt key that picks the classic
// dialog.
TEST_F(ClassicLoadTrackTest, AltOpensItCompactOnTheSlotFolderAndOkPlacesTheWav) {
  // LoadTrackIntoSlot is not told kSlot below; selecting this slot's track beforehand makes it the
  // target.
  song_->GetSlotTrack(kSlot)->Select();
  Answerer answers;
  std::vector<std::string> items;
  std::string drive, folder, songTempo, songKey, trackTempo;
  bool compact = false, previewed = false, stopped = false, recordDisabledWhilePlaying = false;
  answers.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
    // Alt has done its work once the dialog is open. It is let go here so that the clicks that
    // follow are not taken with Alt held.
    plivex_win::ResetInputState();
    items = Items(d);
    drive = d.ItemText(IDC_CL_DRIVES, d.Selection(IDC_CL_DRIVES));
    folder = d.Text(IDC_CL_FOLDER);
    songTempo = d.Text(IDC_CL_SONG_TEMPO);
    songKey = d.Text(IDC_CL_SONG_KEY);
    const ClassicLoadTrackState& s = GetClassicLoadTrackState();
    // Compact means two things together: the window has the height the dialog stored for its small
    // form, and plainLoad is 1, so a file is loaded without the expanded settings.
    compact = Height(d.Dialog()) == s.compactRect.bottom - s.compactRect.top && s.plainLoad == 1;
    d.Select(IDC_CL_FILES, IndexOf(d, "a.wav"));
    d.Click(IDC_CL_PREVIEW);
    // Preview loads the selected file before playing it, so the dialog's track must already be
    // there and be an imported one when the click returns.
    previewed = PreviewThreadRunning() && DialogTrack() && DialogTrack()->IsImported();
    recordDisabledWhilePlaying = !d.Enabled(IDC_CL_RECORD);
    trackTempo = d.Text(IDC_CL_TRACK_TEMPO);
    d.Click(IDC_CL_STOP);
    stopped = !PreviewThreadRunning() && d.Enabled(IDC_CL_RECORD);
    d.Click(IDOK);
  });
  HoldAlt(true);
  // The result is 1 when the dialog ended with a track for the slot, and 0 when it was cancelled.
  EXPECT_EQ(LoadTrackIntoSlot(0), 1);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_EQ(items, (std::vector<std::string>{"a.wav", "b.wav", "[Sub]"}));  // a root has no parent
  EXPECT_EQ(drive, "F:");
  EXPECT_EQ(folder, "F:\\");
  EXPECT_EQ(songTempo, "---");
  EXPECT_EQ(songKey, "None");
  EXPECT_EQ(trackTempo, "120");  // imported plainly, at 120 without a song tempo
  EXPECT_TRUE(compact);
  EXPECT_TRUE(previewed);
  EXPECT_TRUE(recordDisabledWhilePlaying);
  EXPECT_TRUE(stopped);
  CTrk* placed = song_->GetSlotTrack(kSlot);
  ASSERT_NE(placed, Blank());
  EXPECT_TRUE(placed->IsImported());
  // The track remembers the path on the mapped drive, not the temporary folder behind it.
  EXPECT_EQ(std::string(placed->GetPath().c_str()), "F:\\a.wav");
}

TEST_F(ClassicLoadTrackTest, WithoutAltOrPreferenceTheNewDialogOpens) {
  Answerer answers;
  bool fileDialog = false;
  answers.FileDialog([&](plivex_widgets::FileDialogDriver& d) {
    fileDialog = true;
    d.Cancel();
  });
  // With neither Alt nor the preference, the script waits for a file dialog. Cancelling it gives
  // 0, and the flag proves that it was really shown.
  EXPECT_EQ(DoLoadTrackDialog(kSlot), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_TRUE(fileDialog);
}

TEST_F(ClassicLoadTrackTest, SettingsExpandsAndShrinksTheDialog) {
  Answerer answers;
  int compact = 0, full = 0, shrunk = 0, buttonBottom = 0;
  // Starts at a value the dialog is not expected to give, so the check for 0 fails if the script
  // never runs.
  int32_t plainWhenExpanded = -1;
  answers.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
    RECT window{}, button{};
    GetWindowRect(d.Dialog(), &window);
    GetWindowRect(d.Item(IDC_CL_SETTINGS), &button);
    // Both rectangles are in screen coordinates. Subtracting the window's top gives the button's
    // lower edge as a distance from the top of the dialog, which compares directly with a height.
    buttonBottom = button.bottom - window.top;
    compact = Height(d.Dialog());
    d.Click(IDC_CL_SETTINGS);
    full = Height(d.Dialog());
    plainWhenExpanded = GetClassicLoadTrackState().plainLoad;
    d.Click(IDC_CL_SETTINGS);
    shrunk = Height(d.Dialog());
    d.Click(IDCANCEL);
  });
  EXPECT_EQ(Open(), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  // The compact dialog is cut off 15 pixels under the "Settings..." button, so its height follows
  // the button's position and is no fixed number.
  EXPECT_EQ(compact, buttonBottom + 15);
  EXPECT_GT(full, compact);
  EXPECT_EQ(plainWhenExpanded, 0);
  // A second click must return to the exact first height and switch plain loading back on, or the
  // size would creep with each use.
  EXPECT_EQ(shrunk, compact);
  EXPECT_EQ(GetClassicLoadTrackState().plainLoad, 1);
}

// Compact, the options below "Settings..." lie wholly under the dialog's edge: none of them shows
// inside it or paints over its frame; expanded, every control is inside the frame.
TEST_F(ClassicLoadTrackTest, TheCompactDialogShowsNothingOfItsLowerHalf) {
  // The controls of the lower half that have numbers; the pixels of the frame below cover the rest.
  const auto straddling = [](HWND dialog) {
    RECT window{};
    GetWindowRect(dialog, &window);
    std::vector<int> ids;
    for (int id : {1150, 1055, 1214, 1031, 1019, 1032, 1018, 1013, 1014, 1059, 1042, 1052, 1255, 1079, 1257,
                   1259, 1260}) {
      RECT r{};
      GetWindowRect(GetDlgItem(dialog, id), &r);
      // With the window's bottom at 300, a control ending at 297 is inside and one starting at 300
      // is below. One reaching from 290 to 310 is neither, so its id is reported.
      const bool inside = r.bottom <= window.bottom - 3;
      const bool below = r.top >= window.bottom;
      if (!inside && !below) ids.push_back(id);
    }
    return ids;
  };
  // The frame's bottom rows are one colour from end to end.
  const auto bottomEdgeWhole = [](HWND dialog) {
    RECT window{};
    GetWindowRect(dialog, &window);
    // A rectangle's bottom is exclusive, so these are the last two rows of the window. Two columns
    // are left out at each side, and every third pixel between them is compared with the row's
    // first.
    for (int y = window.bottom - 2; y < window.bottom; ++y) {
      const COLORREF first = plivex_display::CaptureScreenPixel(window.left + 2, y);
      for (int x = window.left + 2; x < window.right - 2; x += 3)
        if (plivex_display::CaptureScreenPixel(x, y) != first) return false;
    }
    return true;
  };
  Answerer answers;
  std::vector<int> compact, expanded;
  bool compactEdge = false, expandedEdge = false;
  answers.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
    // The pixels are read from the screen, so the dialog must be painted before the edge is
    // examined, and again after "Settings..." changes its size.
    d.Paint();
    compact = straddling(d.Dialog());
    compactEdge = bottomEdgeWhole(d.Dialog());
    d.Click(IDC_CL_SETTINGS).Paint();
    expanded = straddling(d.Dialog());
    expandedEdge = bottomEdgeWhole(d.Dialog());
    d.Click(IDCANCEL);
  });
  EXPECT_EQ(Open(), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_TRUE(compact.empty()) << ::testing::PrintToString(compact);
  EXPECT_TRUE(expanded.empty()) << ::testing::PrintToString(expanded);
  EXPECT_TRUE(compactEdge);
  EXPECT_TRUE(expandedEdge);
}

TEST_F(ClassicLoadTrackTest, FoldersOpenByDoubleClickAndTheParentEntryGoesUp) {
  Answerer answers;
  std::string inSub, back;
  std::vector<std::string> subItems;
  answers.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
    // The list is refilled by each double click, so every index is looked up just before it is
    // used.
    d.DoubleClick(IDC_CL_FILES, IndexOf(d, "[Sub]"));
    inSub = d.Text(IDC_CL_FOLDER);
    subItems = Items(d);
    d.DoubleClick(IDC_CL_FILES, IndexOf(d, "[..]"));
    back = d.Text(IDC_CL_FOLDER);
    d.Click(IDCANCEL);
  });
  EXPECT_EQ(Open(), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_EQ(inSub, "F:\\Sub\\");
  // Below the root the parent entry comes first; in the root it is absent, as the Alt test shows.
  EXPECT_EQ(subItems, (std::vector<std::string>{"[..]", "c.wav"}));
  EXPECT_EQ(back, "F:\\");
  // The slot's browse folder followed.
  EXPECT_EQ(std::string(song_->GetPreferences().directories[kSlot].c_str()), "F:\\");
  // The dialog's state outlives the dialog, so the folder can still be read after Cancel.
  EXPECT_EQ(std::string(GetClassicLoadTrackState().currentFolder), "F:\\");
}

TEST_F(ClassicLoadTrackTest, ParentOfADriveRootAndADriveWithoutADiscAreRefused) {
  // E: is declared a CD-ROM drive but nothing is mapped to it, which makes it a drive without a
  // disc.
  SetDriveTypeOverride('E', DRIVE_CDROM);
  Answerer answers;
  std::string after;
  answers.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
    // The root lists no parent entry, so the script goes into Sub to get one. The current folder
    // is then changed underneath the list, leaving a visible "[..]" in what now counts as a root.
    d.DoubleClick(IDC_CL_FILES, IndexOf(d, "[Sub]"));
    // The parent entry seen while the folder is a drive's root.
    std::snprintf(GetClassicLoadTrackState().currentFolder, MAX_PATH, "F:\\");
    d.DoubleClick(IDC_CL_FILES, IndexOf(d, "[..]"));
    for (int i = 0; i < d.Count(IDC_CL_DRIVES); ++i)
      if (d.ItemText(IDC_CL_DRIVES, i) == "E:") d.Select(IDC_CL_DRIVES, i);
    after = d.Text(IDC_CL_FOLDER);
    // The refused drive must not stay chosen: the drive box goes back to the drive whose folder is
    // listed.
    EXPECT_EQ(d.ItemText(IDC_CL_DRIVES, d.Selection(IDC_CL_DRIVES)), "F:");
    d.Click(IDCANCEL);
  });
  // The boxes are answered in the order they are queued: the first for the refused parent, the
  // second for the drive. The dialog itself is entry 0 of Seen, so the boxes are entries 1 and 2.
  answers.MessageBox(IDOK);
  answers.MessageBox(IDOK);
  EXPECT_EQ(Open(), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  ASSERT_EQ(answers.Seen().size(), 3u);
  EXPECT_EQ(answers.Seen()[1].text, LoadStringText(22));
  EXPECT_EQ(answers.Seen()[2].text, LoadStringText(44));
  EXPECT_EQ(after, "F:\\");
}

TEST_F(ClassicLoadTrackTest, ReopeningOnTheSlotsTrackListsItsFolderWithTheFileSelected) {
  {
    // The inner scope ends the first Answerer before the second is created, so each has its own
    // script and its own record.
    Answerer first;
    first.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
      d.DoubleClick(IDC_CL_FILES, IndexOf(d, "[Sub]"));
      d.Select(IDC_CL_FILES, IndexOf(d, "c.wav"));
      d.Click(IDOK);
    });
    ASSERT_EQ(Open(), 1);
  }
  CTrk* own = song_->GetSlotTrack(kSlot);
  ASSERT_EQ(std::string(own->GetPath().c_str()), "F:\\Sub\\c.wav");
  // A mark on the loaded track. Were the file read again on OK, the slot would hold another track
  // and the volume would not be the 40 set here.
  own->SetVolume(40);
  Answerer answers;
  std::string selected, folder;
  answers.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
    folder = d.Text(IDC_CL_FOLDER);
    selected = d.ItemText(IDC_CL_FILES, d.Selection(IDC_CL_FILES));
    d.Click(IDOK);  // nothing new: the slot keeps its own track
  });
  EXPECT_EQ(Open(), 1);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_EQ(folder, "F:\\Sub\\");
  EXPECT_EQ(selected, "c.wav");
  EXPECT_EQ(song_->GetSlotTrack(kSlot), own);
  EXPECT_EQ(own->GetVolume(), 40);
}

TEST_F(ClassicLoadTrackTest, ExpandedLoadTakesThePitchTyped) {
  Answerer answers;
  std::string shownPitch;
  answers.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
    d.Click(IDC_CL_SETTINGS);
    // The automatic pitch is switched off first, because its box disables the pitch field that is
    // typed into next.
    d.SetCheck(IDC_CL_AUTO_PITCH, false);
    d.Type(IDC_CL_PITCH, "12");
    d.Select(IDC_CL_FILES, IndexOf(d, "a.wav"));
    d.Click(IDC_CL_PREVIEW);  // loads it with the settings
    d.Click(IDC_CL_STOP);
    shownPitch = d.Text(IDC_CL_PITCH);
    // The WAV options become available once an imported track is loaded, which the preview above
    // has done.
    EXPECT_TRUE(d.Enabled(IDC_CL_WAV_USE_TEMPO));
    d.Type(IDC_CL_TIME_SHIFT, "30");
    d.SetCheck(IDC_CL_LONG_RELEASE, true);
    d.Click(IDOK);
  });
  EXPECT_EQ(Open(), 1);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_EQ(shownPitch, "12.00");
  CTrk* placed = song_->GetSlotTrack(kSlot);
  ASSERT_NE(placed, Blank());
  // Twelve semitones up is an octave: 1.059463094 to the power -12 is 0.5. The stored ratio
  // therefore falls as the pitch rises.
  EXPECT_NEAR(placed->GetPitchRatio(), std::pow(1.059463094, -12), 1e-6);
  // The sign turns round on the way to the track: a typed shift of 30 is stored as an offset of
  // -30.
  EXPECT_EQ(placed->GetTimeOffset(), -30);
}

TEST_F(ClassicLoadTrackTest, ComputeTempoFromBeatsLoadsTheWavOverThoseBeats) {
  Answerer answers;
  answers.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
    d.Click(IDC_CL_SETTINGS);
    d.Select(IDC_CL_FILES, IndexOf(d, "a.wav"));
    d.Click(IDC_CL_PREVIEW);
    d.Click(IDC_CL_STOP);
    // Taking the tempo from the beats also needs the loop length, so this one tick must switch on
    // the loop box, with automatic pitch on as well, before the beats are typed.
    d.SetCheck(IDC_CL_WAV_FROM_BEATS, true);
    EXPECT_EQ(d.Checked(IDC_CL_WAV_USE_LOOP), 1u);
    EXPECT_EQ(d.Checked(IDC_CL_AUTO_PITCH), 1u);
    d.Type(IDC_CL_WAV_LOOP, "8");
    d.Click(IDOK);
  });
  EXPECT_EQ(Open(), 1);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  CTrk* placed = song_->GetSlotTrack(kSlot);
  ASSERT_NE(placed, Blank());
  // The file lasts one second, so 8 beats in it give 8 * 60 / 1 = 480 beats a minute.
  EXPECT_NEAR(placed->GetTempo(), 480.0f, 1.0f);  // eight beats over one second
}

TEST_F(ClassicLoadTrackTest, AWavLoopTakenWithItsBeatsPlaysAtTheMixTempo) {
  WriteWav(folder_ / "loop.wav", 1, 4.8, 0.05);  // 8 beats at 100 BPM
  // The mix has its tempo before the dialog opens. The loop's 8 beats last 4.8 seconds in the file
  // but 8 * 60 / 120 = 4 seconds in this mix, so it has to be fitted and not just placed.
  song_->SetTempo(120.0f, 0);
  Answerer answers;
  answers.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
    d.Click(IDC_CL_SETTINGS);
    d.Select(IDC_CL_FILES, IndexOf(d, "loop.wav"));
    d.Click(IDC_CL_PREVIEW);  // loaded: its WAV options open
    d.Click(IDC_CL_STOP);
    d.SetCheck(IDC_CL_WAV_FROM_BEATS, true);
    d.Type(IDC_CL_WAV_LOOP, "8");
    d.Click(IDOK);
  });
  EXPECT_EQ(Open(), 1);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  track_dialogs_test::ExpectLoopFitsTheMix(song_->GetSlotTrack(kSlot), 120.0f, 8);
}

TEST_F(ClassicLoadTrackTest, CancelAndTheRecordingStudioLeaveTheSlotAsItWas) {
  // Both ways out run the same script: a track is loaded and previewed and then given up. A fresh
  // Answerer each time keeps the two records apart.
  for (const int button : {static_cast<int>(IDCANCEL), static_cast<int>(IDC_CL_RECORD)}) {
    Answerer answers;
    answers.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
      d.DoubleClick(IDC_CL_FILES, IndexOf(d, "b.wav"));  // loads and, once loaded, previews
      EXPECT_TRUE(DialogTrack() && DialogTrack()->IsImported());
      d.Click(IDC_CL_STOP);
      // Record is disabled while a preview plays. It is enabled by force here so that the click
      // counts whatever state the stopped preview left it in.
      d.Do([](HWND dialog) { EnableWindow(GetDlgItem(dialog, IDC_CL_RECORD), TRUE); });
      d.Click(button);
    });
    EXPECT_EQ(Open(), button == IDCANCEL ? 0 : kLoadTrackRecordingStudio);
    EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
    EXPECT_EQ(song_->GetSlotTrack(kSlot), Blank());
    // Nothing the dialog loaded may still be marked as its own after it was left without OK.
    EXPECT_EQ(GetClassicLoadTrackState().loadedHere, 0);
  }
}

// Preview a track, Stop, Load Track, then put another WAV into the same slot and start the mix: the
// preview's voices, left sounding when its drain gave up, must go with the track they read.
TEST_F(ClassicLoadTrackTest, PreviewedTrackReplacedInItsSlotLeavesNoVoiceOnIt) {
  // A device that plays nothing unless told: the drain waits in vain and gives up.
  SoundSetManualMode(true);
  Answerer answers;
  answers.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
    d.Select(IDC_CL_FILES, IndexOf(d, "a.wav"));
    d.Click(IDC_CL_PREVIEW);
    // The preview starts its voices from its own thread, so the script waits up to about five
    // seconds, a millisecond at a time, for the first one to appear.
    for (int i = 0; i < 5000 && MixerActiveVoices() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(MixerActiveVoices(), 0);
    d.Click(IDC_CL_STOP);
    EXPECT_GT(MixerActiveVoices(), 0);  // still releasing
    d.Click(IDOK);
  });
  // Both scripts are queued before the first Open. The second Open takes this one and puts b.wav
  // in place of the previewed track.
  answers.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
    d.Select(IDC_CL_FILES, IndexOf(d, "b.wav"));
    d.Click(IDOK);
  });
  EXPECT_EQ(Open(), 1);
  CTrk* previewed = song_->GetSlotTrack(kSlot);
  ASSERT_NE(previewed, Blank());
  EXPECT_EQ(Open(), 1);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_EQ(std::string(song_->GetSlotTrack(kSlot)->GetPath().c_str()), "F:\\b.wav");
  EXPECT_EQ(MixerActiveVoices(), 0);  // what was left of the preview went with its track
  // Enter: the output opens again and renders whatever voices are in the table.
  song_->Play(kCodePlay, 0, -1);
  // Each round renders from the voice table. A voice left over from the replaced track would be
  // read here, after its audio had gone.
  for (int i = 0; i < 50; ++i) synth_.Pump();
  song_->SetPlaying(0);
  synth_.Stop();
  // TearDown does not switch manual mode off, so the test does it itself for the tests that
  // follow.
  SoundSetManualMode(false);
}

TEST_F(ClassicLoadTrackTest, SpaceInTheListPreviews) {
  Answerer answers;
  bool previewing = false;
  answers.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
    d.Select(IDC_CL_FILES, IndexOf(d, "b.wav"));
    // The key goes to the window with the focus, so the list must have it before Space is pressed.
    SetFocus(d.Item(IDC_CL_FILES));
    d.Key(VK_SPACE);
    // Handles every message waiting in the queue, so that anything the key press posted has been
    // carried out before the preview is checked.
    d.Do([](HWND) {
      MSG m{};
      while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    });
    previewing = PreviewThreadRunning();
    // Cancel comes while the preview is still running; the dialog must close all the same and
    // leave the slot blank.
    d.Click(IDCANCEL);
  });
  EXPECT_EQ(Open(), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_TRUE(previewing);
  EXPECT_EQ(song_->GetSlotTrack(kSlot), Blank());
}

TEST_F(ClassicLoadTrackTest, NothingSelectedNamesWhatIsLoaded) {
  Answerer answers;
  answers.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
    d.Do([](HWND dialog) {
      // An index of -1 takes the selection away from the list, leaving OK with no file to load.
      SendDlgItemMessage(dialog, IDC_CL_FILES, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    });
    d.Click(IDOK);
  });
  answers.MessageBox(IDOK);
  EXPECT_EQ(Open(), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  ASSERT_EQ(answers.Seen().size(), 2u);
  // With the slot blank there is no track to fall back on, so OK gives string 54 and the dialog
  // ends with 0. With a track in memory the text is string 55 and the result 1, as a later test
  // checks.
  EXPECT_EQ(answers.Seen()[1].text, LoadStringText(54));
  EXPECT_EQ(song_->GetSlotTrack(kSlot), Blank());
}

TEST_F(ClassicLoadTrackTest, ADamagedTrackFileGivesItsMessageAndTheSlotKeepsItsTrack) {
  // Three hundred equal bytes under the track extension: the file is found and can be opened, but
  // its content is no track.
  plivex_test::WriteBytes(folder_ / "bad.trk", std::vector<uint8_t>(300, 0xAB));
  Answerer answers;
  CTrk* afterFailure = nullptr;
  answers.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
    d.DoubleClick(IDC_CL_FILES, IndexOf(d, "bad.trk"));
    // After the failed load the dialog's track must be the slot's home track, not a half-read one.
    afterFailure = DialogTrack();
    d.Click(IDOK);  // tries the file once more
  });
  // Two boxes are queued because the file is tried twice, once by the double click and once by OK.
  answers.MessageBox(IDOK);
  answers.MessageBox(IDOK);
  EXPECT_EQ(Open(), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  ASSERT_EQ(answers.Seen().size(), 3u);
  EXPECT_EQ(answers.Seen()[1].text, LoadStringText(132));
  EXPECT_EQ(afterFailure, song_->GetHomeTrack(kSlot));
  EXPECT_EQ(song_->GetSlotTrack(kSlot), Blank());
}

TEST_F(ClassicLoadTrackTest, ASlotTrackWhoseFolderIsGoneAsksForItAndEnds) {
  CTrk* own = ReadTrackFile("F:\\a.wav");
  ASSERT_NE(own, nullptr);
  // The track is read from a file that exists and only then given a path in a folder that does
  // not, so the slot holds a sound track whose folder is gone.
  own->SetPath("F:\\Gone\\a.wav");
  song_->SetTrack(own, kSlot, 1);
  Answerer answers;
  std::string named;
  answers.Dialog(IDD_MISSING_TRACK, [&](DialogDriver& d) {
    named = d.Text(IDC_MISSING_TRACK_PATH);
    d.Click(IDCANCEL);
  });
  prefs_.olderLoadTrackDialog = 1;
  // Cancelling the missing-track dialog ends the whole call with 0. No classic dialog is scripted,
  // since it must not open, and the slot keeps its track.
  EXPECT_EQ(DoLoadTrackDialog(kSlot), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_NE(named.find("Gone"), std::string::npos) << named;
  EXPECT_EQ(song_->GetSlotTrack(kSlot), own);
}

TEST_F(ClassicLoadTrackTest, ASlotTrackOnAnEmptyCdDriveAsksForTheDisc) {
  SetDriveTypeOverride('E', DRIVE_CDROM);
  CTrk* own = ReadTrackFile("F:\\a.wav");
  ASSERT_NE(own, nullptr);
  own->SetPath("E:\\Tracks\\a.wav");
  song_->SetTrack(own, kSlot, 1);
  Answerer answers;
  answers.MessageBox(IDOK);
  EXPECT_EQ(Open(), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  // The box is the one thing shown: the call ends before the classic dialog opens. The drive
  // letter in its text comes from the track's path.
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].text, "Please insert your CD-ROM into drive E:.");
}

TEST_F(ClassicLoadTrackTest, ASlotFolderThatCannotBeListedEndsAfterAskingForIt) {
  // No such folder was made on the mapped drive. The slot holds no track, so this preference
  // decides where the dialog would open.
  song_->GetPreferences().directories[kSlot] = "F:\\Missing";
  Answerer answers;
  answers.MessageBox(IDNO);  // no new folder
  EXPECT_EQ(Open(), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_NE(answers.Seen()[0].text.find("Missing"), std::string::npos);
  EXPECT_EQ(song_->GetSlotTrack(kSlot), Blank());
}

TEST_F(ClassicLoadTrackTest, NothingSelectedWithATrackInMemoryKeepsIt) {
  {
    Answerer first;
    first.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
      d.Select(IDC_CL_FILES, IndexOf(d, "b.wav"));
      d.Click(IDOK);
    });
    ASSERT_EQ(Open(), 1);
  }
  CTrk* own = song_->GetSlotTrack(kSlot);
  Answerer answers;
  answers.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
    d.Do([](HWND dialog) {
      SendDlgItemMessage(dialog, IDC_CL_FILES, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    });
    // Sent straight to the dialog, because a double click on a row would select it first. With
    // nothing selected the command must leave the track in memory alone.
    d.Do([](HWND dialog) { SendMessage(dialog, WM_COMMAND, kClassicOpenSelection, 0); });
    d.Click(IDC_CL_PREVIEW);
    EXPECT_TRUE(PreviewThreadRunning());  // the track in memory
    d.Click(IDC_CL_STOP);
    d.Click(IDOK);
  });
  answers.MessageBox(IDOK);
  EXPECT_EQ(Open(), 1);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  // One box beside the dialog itself: of the open command, Preview and OK, just one has something
  // to say.
  ASSERT_EQ(answers.Seen().size(), 2u);
  EXPECT_EQ(answers.Seen()[1].text, LoadStringText(55));
  EXPECT_EQ(song_->GetSlotTrack(kSlot), own);
}

TEST_F(ClassicLoadTrackTest, KeysOfTheSongAndTheTrackAreNamed) {
  CTrk* own = ReadTrackFile("F:\\a.wav");
  ASSERT_NE(own, nullptr);
  // Keys are stored as numbers counted in semitones from A, with A as 1. So 4 is C, and the 6
  // given to the song below is D.
  own->SetStoredWord(4);
  song_->SetTrack(own, kSlot, 1);
  song_->SetKeyWord(6);
  Answerer answers;
  std::string songKey, trackKey;
  bool keyBoxesDisabled = false;
  answers.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
    songKey = d.Text(IDC_CL_SONG_KEY);
    trackKey = d.Text(IDC_CL_TRACK_KEY);
    // The four information boxes are for reading only, so all of them must be disabled.
    keyBoxesDisabled = !d.Enabled(IDC_CL_SONG_KEY) && !d.Enabled(IDC_CL_TRACK_KEY) &&
                       !d.Enabled(IDC_CL_SONG_TEMPO) && !d.Enabled(IDC_CL_TRACK_TEMPO);
    d.Click(IDCANCEL);
  });
  EXPECT_EQ(Open(), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_EQ(songKey, "D");
  EXPECT_EQ(trackKey, "C");
  EXPECT_TRUE(keyBoxesDisabled);
  EXPECT_EQ(song_->GetSlotTrack(kSlot), own);
}

TEST_F(ClassicLoadTrackTest, PitchAndRatioAreLimitedAndTheAutoBoxesTakeOver) {
  Answerer answers;
  std::string pitch, ratio, autoPitch, autoRatio;
  bool pitchEnabled = true, ratioEnabled = true;
  answers.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& d) {
    d.Click(IDC_CL_SETTINGS);
    d.SetCheck(IDC_CL_AUTO_PITCH, false);
    d.SetCheck(IDC_CL_AUTO_TIME, false);
    d.Type(IDC_CL_PITCH, "200");
    d.Type(IDC_CL_RATIO, "0.001");
    // Makes the dialog read its fields and apply the limits. SendMessage returns after the handler
    // has run, so the corrected text can be read at once.
    d.Do([](HWND dialog) { SendMessage(dialog, RegisterWindowMessage("GetDsp"), 0, 0); });
    pitch = d.Text(IDC_CL_PITCH);
    ratio = d.Text(IDC_CL_RATIO);
    // Both boxes were unticked above, so these clicks tick them: the fields go back to no change,
    // 0.00 and 1.0000, and are disabled.
    d.Click(IDC_CL_AUTO_PITCH);
    d.Click(IDC_CL_AUTO_TIME);
    autoPitch = d.Text(IDC_CL_PITCH);
    autoRatio = d.Text(IDC_CL_RATIO);
    pitchEnabled = d.Enabled(IDC_CL_PITCH);
    ratioEnabled = d.Enabled(IDC_CL_RATIO);
    d.Click(IDCANCEL);
  });
  EXPECT_EQ(Open(), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  // A pitch of 200 is held at 96 semitones, eight octaves. The ratio 0.001 is raised to 0.0039,
  // which is 1/256 to four places, the same eight octaves as a factor.
  EXPECT_EQ(pitch, "96.00");
  EXPECT_EQ(ratio, "0.0039");
  EXPECT_EQ(autoPitch, "0.00");
  EXPECT_EQ(autoRatio, "1.0000");
  EXPECT_FALSE(pitchEnabled);
  EXPECT_FALSE(ratioEnabled);
  EXPECT_EQ(GetClassicLoadTrackState().reloadNeeded, 1);
}

TEST_F(ClassicLoadTrackTest, AFolderWhosePathDoesNotFitIsNotOpened) {
  // With its separators the path to the second folder is 3 + 101 + 101 = 205 characters, which
  // fits in MAX_PATH (260). The third folder would make it 306.
  const std::string d(100, 'd'), e(100, 'e'), f(100, 'f');
  std::filesystem::create_directories(folder_ / d / e / f);
  Answerer answers;
  std::string before, after;
  answers.Dialog(IDD_CLASSIC_LOAD_TRACK, [&](DialogDriver& dd) {
    dd.DoubleClick(IDC_CL_FILES, IndexOf(dd, "[" + d + "]"));
    dd.DoubleClick(IDC_CL_FILES, IndexOf(dd, "[" + e + "]"));
    before = dd.Text(IDC_CL_FOLDER);
    dd.DoubleClick(IDC_CL_FILES, IndexOf(dd, "[" + f + "]"));
    after = dd.Text(IDC_CL_FOLDER);
    dd.Click(IDCANCEL);
  });
  EXPECT_EQ(Open(), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_EQ(before, "F:\\" + d + "\\" + e + "\\");
  EXPECT_EQ(after, before);
  // The stored folder must be the full old path as well, not one cut short, or the next file
  // opened would be looked for in the wrong place.
  EXPECT_EQ(std::string(GetClassicLoadTrackState().currentFolder), before);
}

TEST(ClassicKeyNames, EveryKeyNumber) {
  const std::vector<std::string> names = {"None", "A", "Bb", "B",  "C", "Db", "D",
                                          "Eb",   "E", "F",  "Gb", "G", "Ab"};
  // Zero stands for no key and 1 to 12 climb in semitones from A to Ab. The numbers just outside,
  // 13 and -1, must give "?" and not read beyond the names.
  for (int k = 0; k <= 12; ++k)
    EXPECT_EQ(std::string(ClassicKeyName(k).c_str()), names[static_cast<size_t>(k)]);
  EXPECT_EQ(std::string(ClassicKeyName(13).c_str()), "?");
  EXPECT_EQ(std::string(ClassicKeyName(-1).c_str()), "?");
}

}  // namespace
