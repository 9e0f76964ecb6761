// The Load Track and Track Settings dialogs as the user meets them, answered by script: selecting
// files fills the information panel from the worker, Play and Stop drive the preview, OK places the
// track in its slot; fifty quick selections end on the last one; the recording studio; Track Settings
// rebuilding its track and cancelled; web links.
#include "ui/dialogs/load_track_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/state/shell_state.h"
#include "audio/mixer/mixer.h"
#include "audio/soundobj/audio_object.h"
#include "audio/soundobj/wave_file_facts.h"
#include "audio/synth/synth.h"
#include "platform/display/screen.h"
#include "platform/widgets/answerer.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/file_dialog.h"
#include "platform/widgets/icons.h"
#include "platform/win/files.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "platform/win/web_link.h"
#include "resources/strings.h"
#include "services/files_paths.h"
#include "services/pools.h"
#include "song/song.h"
#include "song/track_file.h"
#include "song/trk.h"
#include "tests/song/track_file_test_support.h"
#include "tests/support/test_support.h"
#include "tests/ui/dialogs/track_dialogs_test_support.h"
#include "ui/dialogs/studio_links.h"
#include "ui/dialogs/track_file_hooks.h"
#include "ui/dialogs/track_preview.h"
#include "ui/dialogs/track_settings_dialog.h"
#include "ui/screens/slot_ops.h"
#include "ui/screens/studio_hooks.h"

namespace {

using plivex_widgets::Answerer;
using plivex_widgets::DialogDriver;
using plivex_widgets::FileDialogDriver;
using track_dialogs_test::SongDirectories;
using track_dialogs_test::WriteWav;

// Lets the dialog handle what the worker posted until `done` holds (a bounded wait: the worker reads
// small local files).
bool PumpUntil(const std::function<bool()>& done, int rounds = 5000) {
  // Every round drains the queue and then sleeps at least 1 ms, so the default 5000 rounds give
  // the worker about five seconds or more. If `done` already holds on entry, no message is
  // dispatched at all.
  for (int i = 0; i < rounds && !done(); ++i) {
    MSG m{};
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    if (done()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Asks once more, so the answer covers what the last round handled. A `done` that never holds
  // simply pumps for the given number of rounds and returns false, which one test uses on purpose.
  return done();
}

// Play shares its number with the open-file dialog's name box, so the panel's controls are reached
// through the panel itself.
HWND Panel() { return CLoadTrackDialog::Active() ? CLoadTrackDialog::Active()->hookWindow : nullptr; }
bool PanelEnabled(int id) { return IsWindowEnabled(GetDlgItem(Panel(), id)) != FALSE; }
void PanelClick(int id) {
  // Sends the panel the notification its button would send. SendMessage returns only after the
  // handler has run, so a test may look at the result on the next line. The button itself is
  // bypassed, so being disabled does not stop this click; check PanelEnabled separately.
  SendMessage(Panel(), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
              reinterpret_cast<LPARAM>(GetDlgItem(Panel(), id)));
}

// The information stays the dialog's; callers read it at once and do not keep it across another
// selection. Null while no dialog is active.
const CTrackInfo* ShownInfo() {
  CLoadTrackDialog* d = CLoadTrackDialog::Active();
  return d ? d->GetTrackInfo() : nullptr;
}

// An exact comparison of whole Windows paths. It is false while there is no dialog or no
// information yet, so it can serve directly as a PumpUntil condition.
bool ShowsInfoOf(const std::string& path) {
  const CTrackInfo* info = ShownInfo();
  return info && std::string(info->path.c_str()) == path;
}

// Gives each test a temporary folder with known files and an empty song, and points the
// process-wide shell, pool, mixer and hooks at them. Those globals outlive a test, so SetUp resets
// them first and TearDown detaches them again; anything new set globally here needs its
// counterpart there.
class LoadTrackDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShellState();
    ResetPathState();
    ResetWindowSystem();
    SetDriveTypeOverride('C', DRIVE_FIXED);
    ResetTrkState();
    ResetTrackFileState();
    pool_.ReserveMemoryPool(32 << 20);
    // The pool is a member of the fixture, so TearDown must clear this pointer before the fixture
    // goes.
    CurrentPool = &pool_;
    folder_ = plivex_test::MakeTempDir("loadtrack");
    windows_ = LinuxPathToWindows(folder_.string());
    // One channel for 1.0 second here, two channels for 0.5 second in b.wav. Later tests tell the
    // files apart by these numbers: the mono description, and the sample count of 2.
    WriteWav(folder_ / "a.wav", 1, 1.0, 0.05);
    WriteWav(folder_ / "b.wav", 2, 0.5, 0.08);
    std::filesystem::create_directories(folder_ / "Sub");
    InstallTrackFileHooks();
    MixerOpen(32, 44100);
    Shell().synth = &synth_;
    song_ = new CSong;
    Shell().song = song_;
    // The slot's remembered folder is the temporary one, which is why the scripts can select files
    // by bare name.
    song_->GetPreferences().directories[kSlot] = CString(windows_.c_str());
    SetMediaDirectories(&directories_);
    InstallStudioDialogHooks();
    // Assigned after the hooks are installed, so that the install cannot replace it; preparing the
    // recorder then does nothing in these tests.
    GetStudioDialogHooks().prepareRecorder = [] {};
  }
  void TearDown() override {
    GetStudioDialogHooks() = StudioDialogHooks{};
    // The preview goes first, because it may still be using the synth, the song and the mixer that
    // are taken down below.
    StopPreviewThread();
    SetMediaDirectories(nullptr);
    synth_.Stop();
    // The shell lets go of the song before it is deleted, so nothing can reach a freed song
    // through it.
    Shell().song = nullptr;
    delete song_;
    Shell().synth = nullptr;
    MixerClose();
    ResetTrackFileState();
    CTrk::SetEffectRunner(nullptr);
    CurrentPool = nullptr;
    ClearDriveTypeOverrides();
    ResetWindowSystem();
  }
  // Builds the form in which tracks and the information panel report their paths, so results can
  // be compared as plain strings.
  std::string Win(const std::string& name) const { return windows_ + "\\" + name; }

  // The tests expect 1 when a track was taken, 0 after Cancel and kLoadTrackRecordingStudio when
  // the recorder was chosen.
  int LoadTrackAsTheStudioDoes() { return track_dialogs_test::LoadTrackAsTheStudioDoes(kSlot); }

  static constexpr int kSlot = 3;
  CVGlobal pool_;
  std::filesystem::path folder_;
  std::string windows_;
  CSynth synth_;
  CSong* song_ = nullptr;
  SongDirectories directories_;
};

TEST_F(LoadTrackDialogTest, SelectSeeInformationPreviewAndPlace) {
  // The script is only registered here; it runs while the modal dialog is open inside
  // LoadTrackAsTheStudioDoes. What it sees is therefore stored in locals captured by reference and
  // checked after the dialog has closed.
  Answerer answers;
  std::string title;
  bool played = false;
  bool stopped = false;
  bool enabledForWav = false;
  bool disabledForFolder = false;
  answers.FileDialog([&](FileDialogDriver& d) {
    EXPECT_EQ(d.Text(IDOK), "Load Track");
    // The trailing backslash selects the folder, while the information names it without one, hence
    // the wait for Win("Sub").
    d.SelectFile("Sub\\");
    EXPECT_TRUE(PumpUntil([&] { return ShowsInfoOf(Win("Sub")); }));
    disabledForFolder =
        !PanelEnabled(IDC_LT_PLAY) && !PanelEnabled(IDC_LT_SETTINGS) && !PanelEnabled(IDC_LT_SONG_TEMPO);
    EXPECT_EQ(d.Text(IDC_LT_TITLE), LoadStringText(2094));
    d.SelectFile("a.wav");
    EXPECT_TRUE(PumpUntil([&] { return ShowsInfoOf(Win("a.wav")); }));
    enabledForWav = PanelEnabled(IDC_LT_PLAY) && PanelEnabled(IDC_LT_STOP) && PanelEnabled(IDC_LT_SETTINGS);
    title = d.Text(IDC_LT_TITLE);
    PanelClick(IDC_LT_PLAY);
    // Read inside the script, since the preview and the dialog's own track are gone or changed
    // once the dialog closes.
    played = PreviewThreadRunning() && DialogTrack() && DialogTrack()->IsImported();
    PanelClick(IDC_LT_STOP);
    stopped = !PreviewThreadRunning();
    d.Ok();
  });
  EXPECT_EQ(LoadTrackAsTheStudioDoes(), 1);
  // The streamed text is evaluated only if the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_TRUE(disabledForFolder);
  EXPECT_TRUE(enabledForWav);
  // rfind with position 0 can match only at the very start, so this means "begins with the heading
  // and a blank line".
  EXPECT_EQ(title.rfind(LoadStringText(2092) + "\n\n", 0), 0u) << title;
  EXPECT_TRUE(played);
  EXPECT_TRUE(stopped);
  CTrk* placed = song_->GetSlotTrack(kSlot);
  ASSERT_NE(placed, nullptr);
  EXPECT_TRUE(placed->IsImported());
  EXPECT_EQ(std::string(placed->GetPath().c_str()), Win("a.wav"));
  EXPECT_EQ(DialogTrack(), placed);  // the slot selected again after the dialog
}

TEST_F(LoadTrackDialogTest, FiftyQuickSelectionsEndOnTheLast) {
  Answerer answers;
  answers.FileDialog([&](FileDialogDriver& d) {
    const char* names[] = {"a.wav", "b.wav", "Sub\\"};
    // The last i is 49, and 49 % 3 is 1. The script does not wait for information between
    // selections, so results for earlier files may still be on their way when the last one is
    // made.
    for (int i = 0; i < 50; ++i) d.SelectFile(names[i % 3]);  // the last is b.wav
    EXPECT_TRUE(PumpUntil([&] { return ShowsInfoOf(Win("b.wav")); }));
    // Nothing older arrives after it.
    PumpUntil([] { return false; }, 100);
    // At least a hundred 1 ms pauses with messages handled have passed, time for a late result to
    // show itself by replacing b.wav.
    EXPECT_TRUE(ShowsInfoOf(Win("b.wav")));
    d.Cancel();
  });
  EXPECT_EQ(LoadTrackAsTheStudioDoes(), 0);
  EXPECT_TRUE(answers.Errors().empty());
  // An empty slot holds its own blank track rather than null, so "nothing placed" is a comparison
  // with that track.
  EXPECT_EQ(song_->GetSlotTrack(kSlot), song_->GetBlankTrack(kSlot));
}

TEST_F(LoadTrackDialogTest, ClosingWhileTheWorkerReadsReturnsAtOnce) {
  // A track file of the largest trailer and more; closing right after the selection must not wait
  // for a read that is no longer wanted.
  trackfile_test::Bytes big(8 << 20, 'x');
  // The contents are no real track; only the size matters, 8 << 20 or 8,388,608 bytes, to keep the
  // worker busy. The script cancels without pumping, so the read may still be under way.
  plivex_test::WriteBytes(folder_ / "big.trk", big);
  Answerer answers;
  answers.FileDialog([&](FileDialogDriver& d) {
    d.SelectFile("big.trk");
    d.Cancel();
  });
  EXPECT_EQ(LoadTrackAsTheStudioDoes(), 0);
  EXPECT_TRUE(answers.Errors().empty());
}

TEST_F(LoadTrackDialogTest, SpacePreviewsAndEnterTakesTheTrackFromTheList) {
  Answerer answers;
  bool previewing = false;
  answers.FileDialog([&](FileDialogDriver& d) {
    d.SelectFile("b.wav");
    // No wait for the panel here: the preview must start from the selection alone, whether or not
    // the worker has answered.
    d.Key(VK_SPACE);
    previewing = PreviewThreadRunning();
    d.Key(VK_RETURN);
  });
  EXPECT_EQ(LoadTrackAsTheStudioDoes(), 1);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_TRUE(previewing);
  ASSERT_NE(song_->GetSlotTrack(kSlot), nullptr);
  EXPECT_EQ(std::string(song_->GetSlotTrack(kSlot)->GetPath().c_str()), Win("b.wav"));
}

// Play, Stop and Copyright show pictures, and Play another while the preview sounds.
TEST_F(LoadTrackDialogTest, ThePreviewAndCopyrightButtonsShowTheirIcons) {
  // Follows the button's icon handle to the stored image. The same icon gives the same pointer, so
  // the checks below can compare pointers instead of pixels.
  const auto picture = [](int id) -> const plivex_widgets::IconImage* {
    const auto icon =
        reinterpret_cast<HICON>(SendMessage(GetDlgItem(Panel(), id), BM_GETIMAGE, IMAGE_ICON, 0));
    return plivex_widgets::FindIconImage(GetIconId(icon));
  };
  // Counts pixels more than half opaque: the top byte is alpha, so 0xFF counts and 0x80, exactly
  // 128, does not. A missing image counts as 0 and fails the check instead of being dereferenced.
  const auto inked = [](const plivex_widgets::IconImage* image) {
    if (!image) return 0;
    int n = 0;
    for (uint32_t p : image->argb) n += (p >> 24) > 128;
    return n;
  };
  Answerer answers;
  std::vector<const plivex_widgets::IconImage*> shown;
  answers.FileDialog([&](FileDialogDriver& d) {
    d.SelectFile("a.wav");
    for (int id : {IDC_LT_PLAY, IDC_LT_STOP, IDC_LT_COPYRIGHT}) shown.push_back(picture(id));
    PanelClick(IDC_LT_PLAY);
    shown.push_back(picture(IDC_LT_PLAY));
    PanelClick(IDC_LT_STOP);
    shown.push_back(picture(IDC_LT_PLAY));
    d.Cancel();
  });
  DoLoadTrackDialog(kSlot);
  // Must hold before the indexing below; a script that ended early would leave fewer entries.
  ASSERT_EQ(shown.size(), 5u);
  // Entry 4 is left out because it has to be the very image of entry 0, which is counted here.
  for (size_t i = 0; i < 4; ++i) EXPECT_GT(inked(shown[i]), 20) << i;
  EXPECT_NE(shown[0], shown[1]);
  EXPECT_NE(shown[0], shown[2]);
  EXPECT_NE(shown[3], shown[0]);  // previewing
  EXPECT_EQ(shown[4], shown[0]);
}

// A name typed into the name box, or a whole path to another folder, and Enter: that file is loaded.
TEST_F(LoadTrackDialogTest, ANameOrPathTypedInTheNameBoxIsLoaded) {
  std::filesystem::create_directories(folder_ / "Other");
  WriteWav(folder_ / "Other" / "c.wav", 1, 0.5, 0.07);
  // The second pass starts with b.wav already in the slot, so a load that did nothing would show
  // up as the wrong path.
  for (const std::string& typed : {std::string("b.wav"), Win("Other\\c.wav")}) {
    Answerer answers;
    answers.FileDialog([&](FileDialogDriver& d) {
      d.SelectFile("a.wav");
      // a.wav is selected at this point, so the typed name has to win over the selection.
      d.SetFileName(typed).Ok();
    });
    EXPECT_EQ(DoLoadTrackDialog(kSlot), 1) << typed;
    EXPECT_TRUE(answers.Errors().empty()) << typed;
    ASSERT_NE(song_->GetSlotTrack(kSlot), nullptr) << typed;
    // A bare name is completed with the slot's folder; a whole path is taken as it stands.
    const std::string want = typed == "b.wav" ? Win("b.wav") : typed;
    EXPECT_EQ(std::string(song_->GetSlotTrack(kSlot)->GetPath().c_str()), want);
  }
}

TEST_F(LoadTrackDialogTest, RecordingStudioReturnsFourAndPlacesNothing) {
  Answerer answers;
  answers.FileDialog([&](FileDialogDriver& d) {
    d.SelectFile("a.wav");
    d.Click(IDC_LT_RECORDER);
  });
  EXPECT_EQ(LoadTrackAsTheStudioDoes(), kLoadTrackRecordingStudio);
  // A file was selected when the recorder was chosen, yet the slot keeps its blank track.
  EXPECT_EQ(song_->GetSlotTrack(kSlot), song_->GetBlankTrack(kSlot));
}

TEST_F(LoadTrackDialogTest, DoubleClickPreviewsInsteadOfClosing) {
  Answerer answers;
  bool previewing = false;
  answers.FileDialog([&](FileDialogDriver& d) {
    d.OpenFile("a.wav");
    previewing = PreviewThreadRunning();
    // Works only because the double click left the dialog open; OK is still needed to take the
    // track.
    d.Ok();
  });
  EXPECT_EQ(LoadTrackAsTheStudioDoes(), 1);
  EXPECT_TRUE(previewing);
  ASSERT_NE(song_->GetSlotTrack(kSlot), nullptr);
}

TEST_F(LoadTrackDialogTest, CancelAfterASettingsRebuildDestroysTheTrackOnce) {
  Answerer answers;
  CTrk* rebuilt = nullptr;
  answers.FileDialog([&](FileDialogDriver& d) {
    d.SelectFile("a.wav");
    // This click opens Track Settings, and the script below runs inside it. The next line is
    // reached only after that dialog has closed.
    d.Click(IDC_LT_SETTINGS);
    // The rebuilt track went with the Cancel; the file was read again.
    EXPECT_NE(DialogTrack(), nullptr);
    d.Cancel();
  });
  answers.Dialog(IDD_TRACK_SETTINGS, [&](DialogDriver& s) {
    // A new file opens rebuilt at once with the slot's WAV options.
    EXPECT_TRUE(s.Enabled(IDC_TS_WAV_USE_TEMPO));
    EXPECT_EQ(s.Checked(IDC_TS_WAV_USE_LOOP), 1u);
    EXPECT_EQ(s.Checked(IDC_TS_AUTO_PITCH), 1u);  // tempo from beats pitches to the tempo
    s.Click(IDC_TS_AUTO_PITCH);                   // off: reload needed
    s.Type(IDC_TS_PITCH, "12");
    s.Click(IDC_TS_PLAY);  // rebuilt again for the preview
    // Kept only to show that a track existed. Both Cancels come later, so the pointer must not be
    // followed after this script.
    rebuilt = DialogTrack();
    s.Click(IDC_TS_STOP);
    s.Click(IDCANCEL);
  });
  EXPECT_EQ(LoadTrackAsTheStudioDoes(), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_NE(rebuilt, nullptr);
  EXPECT_EQ(song_->GetSlotTrack(kSlot), song_->GetBlankTrack(kSlot));
}

// A WAV loop taken with its beats is fitted to the mix: two bars made at 100 BPM go into a 120 BPM
// mix (not playing) lasting just those eight beats at 120 BPM.
TEST_F(LoadTrackDialogTest, SettingsOkTakesTheRebuiltTrackAndStoresTheSlotOptions) {
  WriteWav(folder_ / "loop.wav", 1, 4.8, 0.05);
  // Set before the dialog opens, because the loop is fitted to the tempo the mix has when the
  // track is built.
  song_->SetTempo(120.0f, 0);
  ASSERT_FALSE(song_->IsPlaying());
  Answerer answers;
  answers.FileDialog([&](FileDialogDriver& d) {
    d.SelectFile("loop.wav");
    d.Click(IDC_LT_SETTINGS);
  });
  answers.Dialog(IDD_TRACK_SETTINGS, [&](DialogDriver& s) {
    s.SetCheck(IDC_TS_WAV_FROM_BEATS, true);
    // Eight beats in 4.8 seconds make 8 * 60 / 4.8 = 100 BPM. At the mix's 120 BPM the same beats
    // last 8 * 60 / 120 = 4.0 seconds.
    s.Type(IDC_TS_WAV_LOOP, "8");
    s.Click(IDOK);
  });
  EXPECT_EQ(LoadTrackAsTheStudioDoes(), 1);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  CTrk* placed = song_->GetSlotTrack(kSlot);
  ASSERT_NE(placed, nullptr);
  // Eight beats over 4.8 seconds, played at the mix's tempo.
  EXPECT_NEAR(placed->GetTempo(), 100.0f, 0.5f);
  track_dialogs_test::ExpectLoopFitsTheMix(placed, 120.0f, 8);
  // OK also stores the choices with the slot, where the next new file opened for it finds them as
  // its starting options.
  const SlotWavOptions& o = song_->GetSlotWavOptions(kSlot);
  EXPECT_EQ(o.tempoFromBeats, 1);
  EXPECT_EQ(o.useLoopLength, 1);
  EXPECT_EQ(o.loopBeats, 8);
}

TEST_F(LoadTrackDialogTest, TwelveHalfStepsRebuildAnOctaveDown) {
  Answerer answers;
  answers.FileDialog([&](FileDialogDriver& d) {
    d.SelectFile("a.wav");
    d.Click(IDC_LT_SETTINGS);
  });
  answers.Dialog(IDD_TRACK_SETTINGS, [&](DialogDriver& s) {
    s.SetCheck(IDC_TS_WAV_FROM_BEATS, false);
    // A click toggles, and the box starts checked, so one click leaves automatic pitch off.
    // GetPitchToTempo confirms this below.
    s.Click(IDC_TS_AUTO_PITCH);
    s.Type(IDC_TS_PITCH, "12");
    s.Click(IDOK);
  });
  EXPECT_EQ(LoadTrackAsTheStudioDoes(), 1);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  CTrk* placed = song_->GetSlotTrack(kSlot);
  ASSERT_NE(placed, nullptr);
  // Twelve half steps give a ratio of about 0.5. The rounded constant makes it roughly
  // 0.500000002, so at this tolerance a plain 0.5 would not match; the expectation has to use the
  // same constant.
  EXPECT_NEAR(placed->GetPitchRatio(), std::pow(1.059463094, -12), 1e-9);
  EXPECT_FALSE(placed->GetPitchToTempo());
}

TEST_F(LoadTrackDialogTest, OutOfRangePitchAndRatioAreLimitedAndShown) {
  Answerer answers;
  std::string ratio, pitch, autoRatio;
  bool ratioBoxEnabled = true;
  answers.FileDialog([&](FileDialogDriver& d) {
    d.SelectFile("a.wav");
    d.Click(IDC_LT_SETTINGS);
    d.Cancel();
  });
  answers.Dialog(IDD_TRACK_SETTINGS, [&](DialogDriver& s) {
    s.SetCheck(IDC_TS_WAV_FROM_BEATS, false);
    s.Click(IDC_TS_AUTO_PITCH);
    s.Type(IDC_TS_PITCH, "200");
    s.Type(IDC_TS_RATIO, "0.001");
    // Makes the dialog take in its boxes and write back the values it accepted. The message is
    // sent, not posted, so the texts read next are already the limited ones.
    s.Do([](HWND dialog) { SendMessage(dialog, RegisterWindowMessage("GetDspFromUser"), 0, 0); });
    ratio = s.Text(IDC_TS_RATIO);
    pitch = s.Text(IDC_TS_PITCH);
    // Automatic time replaces the typed ratio with 1.0000 and locks the box, so the limited ratio
    // had to be read before this click.
    s.Click(IDC_TS_AUTO_TIME);
    autoRatio = s.Text(IDC_TS_RATIO);
    ratioBoxEnabled = s.Enabled(IDC_TS_RATIO);
    s.Click(IDCANCEL);
  });
  EXPECT_EQ(LoadTrackAsTheStudioDoes(), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  // Values out of range are moved to the nearest limit rather than refused: 0.001 rises to 0.0039
  // and 200 falls to 96.00.
  EXPECT_EQ(ratio, "0.0039");
  EXPECT_EQ(pitch, "96.00");
  EXPECT_EQ(autoRatio, "1.0000");
  EXPECT_FALSE(ratioBoxEnabled);
}

TEST_F(LoadTrackDialogTest, TheSlotsOwnTrackOpensSelectedAndKeepsItsMix) {
  {
    Answerer first;
    first.FileDialog([&](FileDialogDriver& d) {
      d.SelectFile("b.wav");
      d.Ok();
    });
    ASSERT_EQ(LoadTrackAsTheStudioDoes(), 1);
  }
  CTrk* before = song_->GetSlotTrack(kSlot);
  ASSERT_NE(before, nullptr);
  // A mark on the track's mix settings, to be found again after the same file has been taken a
  // second time.
  before->SetVolume(40);
  Answerer answers;
  std::string name;
  answers.FileDialog([&](FileDialogDriver& d) {
    // Read before the script selects anything, so it is the name the dialog opened with.
    name = d.FileName();
    EXPECT_TRUE(PumpUntil([&] { return ShowsInfoOf(Win("b.wav")); }));
    d.Ok();
  });
  EXPECT_EQ(LoadTrackAsTheStudioDoes(), 1);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_EQ(name, "b.wav");
  // Fetched anew, because taking the file again may have replaced the track that `before` points
  // to.
  CTrk* after = song_->GetSlotTrack(kSlot);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->GetVolume(), 40);
  EXPECT_EQ(after->GetSampleCount(), 2);
}

// A track file whose information trailer carries `items`.
void WriteTrackWithInfo(const std::filesystem::path& file, const std::string& items) {
  // A short track body; the information trailer must follow it at the very end of the file. Items
  // are joined by "~": in the tests below A carries the author and L the usage letter.
  trackfile_test::Bytes b = {8, 0, 0x10, 0x20, 0x30, 0x00, 0x41};
  const trackfile_test::Bytes trailer = trackfile_test::Trailer("V=PlivexInfo1~" + items);
  b.insert(b.end(), trailer.begin(), trailer.end());
  plivex_test::WriteBytes(file, b);
}

// Dark (text) pixels the screen shows inside the control's rectangle.
int TextPixelsOver(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  const std::vector<uint32_t> screen = plivex_display::CaptureScreen();
  const int width = plivex_display::CurrentScreenMode().width;
  const int height = plivex_display::CurrentScreenMode().height;
  int dark = 0;
  // The rectangle is cut to the screen, so parts outside count nothing and the index below stays
  // within the captured image, which is stored row by row.
  for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, height); ++y)
    for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, width); ++x) {
      const uint32_t c = screen[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      // All three colour channels must be below 96: black counts, while a mid grey of 128 does
      // not.
      if (((c >> 16) & 0xFF) < 96 && ((c >> 8) & 0xFF) < 96 && (c & 0xFF) < 96) ++dark;
    }
  return dark;
}

TEST_F(LoadTrackDialogTest, UsageTextsAndAWavDescriptionEachHaveTheirRoom) {
  // Supplies the facts the WAV description is made of. The setting is global, so the test puts it
  // back to null at its end.
  SetWaveFileReader(ReadWaveFileFacts);
  WriteTrackWithInfo(folder_ / "limited.trk", "T=Deep Bass~A=Ann~L=L");
  WriteTrackWithInfo(folder_ / "production.trk", "T=Deep Bass~A=Ann~L=U");
  WriteTrackWithInfo(folder_ / "personal.trk", "T=Deep Bass~A=Ann~L=P");
  Answerer answers;
  answers.FileDialog([&](FileDialogDriver& d) {
    const std::pair<const char*, const char*> usages[] = {{"limited.trk", "Limited Use"},
                                                          {"production.trk", "Production Use"},
                                                          {"personal.trk", "For Personal Use Only"}};
    for (const auto& entry : usages) {
      const std::string file = entry.first;
      SCOPED_TRACE(file);
      d.SelectFile(file);
      // A failed ASSERT inside a script leaves only the script, not the test, which goes on after
      // the dialog call.
      ASSERT_TRUE(PumpUntil([&] { return ShowsInfoOf(Win(file)); }));
      EXPECT_EQ(d.Text(IDC_LT_USAGE), entry.second);
      EXPECT_TRUE(IsWindowVisible(GetDlgItem(Panel(), IDC_LT_USAGE_LABEL)));
      EXPECT_EQ(d.Text(IDC_LT_AUTHOR), "Ann");
    }
    // The pixel counts look at the captured screen, so the dialog has to be painted before each of
    // them.
    d.Paint();
    HWND label = GetDlgItem(Panel(), IDC_LT_USAGE_LABEL);
    HWND usage = GetDlgItem(Panel(), IDC_LT_USAGE);
    // Shows that the count does find this label, which gives the later count of zero its meaning.
    ASSERT_GT(TextPixelsOver(label), 0);  // "License Use:" is on screen
    RECT usageRect{};
    GetWindowRect(usage, &usageRect);

    // From a track file to a WAV: the usage, its label and the author go, and their room is the
    // description's.
    d.SelectFile("a.wav");
    ASSERT_TRUE(PumpUntil([&] { return ShowsInfoOf(Win("a.wav")); }));
    d.Paint();
    for (int id : {IDC_LT_USAGE_LABEL, IDC_LT_USAGE, IDC_LT_AUTHOR_LABEL, IDC_LT_AUTHOR, IDC_LT_COPYRIGHT})
      EXPECT_FALSE(IsWindowVisible(GetDlgItem(Panel(), id))) << id;
    // A hidden window keeps its rectangle, so the same area is counted again and the old text must
    // be gone from it.
    EXPECT_EQ(TextPixelsOver(label), 0);
    const std::string title = d.Text(IDC_LT_TITLE);
    ASSERT_EQ(
        title.rfind(LoadStringText(2092) + "\n\nA 44.1 KHz, 16-bit, mono wav file,\n1.0 seconds long", 0), 0u)
        << title;
    RECT titleRect{};
    GetWindowRect(GetDlgItem(Panel(), IDC_LT_TITLE), &titleRect);
    EXPECT_GE(titleRect.right, usageRect.right);
    // Heading, blank line and two lines of description; a line of text is 8 vertical dialog units,
    // so at least 32 units are needed.
    EXPECT_GE(titleRect.bottom - titleRect.top, 4 * DialogUnitsToPixelsY(8));  // its four lines
    d.Cancel();
  });
  EXPECT_EQ(LoadTrackAsTheStudioDoes(), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  SetWaveFileReader(nullptr);
}

TEST_F(LoadTrackDialogTest, SettingsOpenOnTheFileChosenNotTheSlotsOwnTrack) {
  {
    Answerer first;
    first.FileDialog([&](FileDialogDriver& d) {
      d.SelectFile("b.wav");
      d.Ok();
    });
    ASSERT_EQ(LoadTrackAsTheStudioDoes(), 1);
  }
  Answerer answers;
  std::string shown;
  answers.FileDialog([&](FileDialogDriver& d) {
    EXPECT_EQ(d.FileName(), "b.wav");  // opened on the slot's own track
    d.SelectFile("a.wav");
    // Settings is opened without waiting for a.wav's information, so it must go by the selection
    // and not by what the panel last showed.
    d.Click(IDC_LT_SETTINGS);
  });
  answers.Dialog(IDD_TRACK_SETTINGS, [&](DialogDriver& s) {
    shown = s.Text(IDC_TS_FILE_NAME);
    s.Click(IDOK);
  });
  EXPECT_EQ(LoadTrackAsTheStudioDoes(), 1);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_EQ(shown, "a.wav");
  EXPECT_EQ(std::string(song_->GetSlotTrack(kSlot)->GetPath().c_str()), Win("a.wav"));
}

TEST_F(LoadTrackDialogTest, PlayWhilePreviewingRebuildsWithTheEditsAndPlaysOn) {
  // Four seconds long, so that the preview is still sounding while the script edits and presses
  // Play again.
  WriteWav(folder_ / "long.wav", 1, 4.0, 0.05);
  Answerer answers;
  bool before = false, after = false, stopped = true;
  double ratio = 0.0;
  answers.FileDialog([&](FileDialogDriver& d) {
    d.SelectFile("long.wav");
    d.Click(IDC_LT_SETTINGS);
    d.Cancel();
  });
  answers.Dialog(IDD_TRACK_SETTINGS, [&](DialogDriver& s) {
    s.SetCheck(IDC_TS_WAV_FROM_BEATS, false);
    s.Click(IDC_TS_AUTO_PITCH);  // off
    s.Click(IDC_TS_PLAY);
    before = PreviewThreadRunning();
    s.Type(IDC_TS_PITCH, "12");  // typed while it plays
    s.Click(IDC_TS_PLAY);
    after = PreviewThreadRunning();
    // Taken while the second preview runs: the typed pitch must already be in the track that is
    // being played.
    ratio = DialogTrack() ? DialogTrack()->GetPitchRatio() : 0.0;
    s.Click(IDC_TS_PLAY);  // nothing changed since: Play stops it
    stopped = !PreviewThreadRunning();
    s.Click(IDCANCEL);
  });
  EXPECT_EQ(LoadTrackAsTheStudioDoes(), 0);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_TRUE(before);
  EXPECT_TRUE(after);
  EXPECT_NEAR(ratio, std::pow(1.059463094, -12), 1e-9);
  EXPECT_TRUE(stopped);
}

TEST(WebLink, OnlyHttpAndHttpsAreOpened) {
  std::vector<std::string> opened;
  // Stands in for the real launcher and records each address that gets past the check, so no
  // browser starts.
  SetWebLinkLauncherForTests([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  // The scheme is matched without regard to case, and the address is handed on exactly as written.
  EXPECT_TRUE(OpenWebLink("https://example.org/track"));
  EXPECT_TRUE(OpenWebLink("HTTP://example.org"));
  // Other schemes, an address with nothing after the scheme, a space, an option-like word and a
  // line break are all refused.
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "http://", "https://a b", "--help",
                          "ftp://example.org", "http://x\n;rm"})
    EXPECT_FALSE(OpenWebLink(bad)) << bad;
  EXPECT_FALSE(OpenWebLink(nullptr));
  // Exactly the two accepted addresses, in order: the refused ones never reached the launcher.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/track", "HTTP://example.org"}));
  // The launcher refers to the local `opened`, so it must be removed before this test returns.
  SetWebLinkLauncherForTests({});
}

}  // namespace
