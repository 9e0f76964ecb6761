// The studio as started by a user, with a demo mix whose sixteen slots sound through the real mixer
// and output (the manual DirectSound buffer, played as the clock moves), while the mix or a track is
// replaced or deleted on each path that gives its memory back: no voice may read what went. Under
// AddressSanitizer a voice left on freed memory faults in the mixer's kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/shell/shell.h"
#include "app/state/shell_state.h"
#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_backend.h"
#include "audio/output/output.h"
#include "audio/synth/synth.h"
#include "platform/sound/waveout.h"
#include "platform/widgets/answerer.h"
#include "platform/win/memory.h"
#include "platform/win/paths.h"
#include "services/pools.h"
#include "song/mix_file.h"
#include "song/song.h"
#include "song/track_file.h"
#include "song/trk.h"
#include "tests/app/shell/startup_fixture.h"
#include "tests/platform/sound/device_clock_test_support.h"
#include "ui/dialogs/load_track_dialog.h"
#include "ui/dialogs/track_preview.h"
#include "ui/dialogs/track_settings_dialog.h"
#include "ui/screens/hit_tests.h"
#include "ui/screens/slot_ops.h"

namespace {

using plivex_widgets::Answerer;
using plivex_widgets::DialogDriver;
using plivex_widgets::FileDialogDriver;

using shell_test::DemoMix;
using shell_test::HandOver;

void Key(int virtualKey, bool down) {
  ::SendMessage(Shell().mainWindowHandle, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(virtualKey),
                down ? 1 : 0xC0000001);
}

int Sounding() { return MixerActiveVoices(); }

// The ranges given back while a WatchReleases lives, handed on to the studio's own guard.
std::vector<std::pair<uintptr_t, uintptr_t>> g_given;
PoolReleaseHook g_studioGuard = nullptr;

void NoteRelease(const void* first, size_t bytes) {
  const auto low = reinterpret_cast<uintptr_t>(first);
  g_given.emplace_back(low, low + bytes);
  if (g_studioGuard) g_studioGuard(first, bytes);
}

class WatchReleases {
 public:
  WatchReleases() {
    g_given.clear();
    g_studioGuard = GetPoolReleaseHook();
    SetPoolReleaseHook(&NoteRelease);
  }
  ~WatchReleases() { SetPoolReleaseHook(g_studioGuard); }
  WatchReleases(const WatchReleases&) = delete;
  WatchReleases& operator=(const WatchReleases&) = delete;

  // Live voices whose data lies in memory given back meanwhile (a pool may hand the same addresses
  // out again at once, so a sanitizer alone can miss them).
  static int VoicesOnGivenMemory() {
    int32_t count = 0;
    const MixerVoice* voices = MixerVoiceTable(&count);
    int on = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (voices[i].key.load() == 0) continue;
      const auto data = reinterpret_cast<uintptr_t>(voices[i].data.load());
      for (const auto& [low, high] : g_given) on += data >= low && data < high ? 1 : 0;
    }
    return on;
  }
};

class SampleMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shell_test::ResetForStartUp());
    ResetSlotOpsState();
  }
  void TearDown() override {
    StopPreviewThread();
    app_.ExitInstance();
    ResetShellModule();
    SoundResetForTests();
    ResetShellState();
    ResetWindowSystem();
  }

  void Start(const char* mix) {
    StudioLaunch launch;
    launch.commandLine = DemoMix(mix);
    launch.openScreenWindow = false;
    ASSERT_TRUE(app_.InitInstance(launch));
    ASSERT_NE(Shell().song, nullptr);
    ASSERT_NE(GetPoolReleaseHook(), nullptr);  // the start-up guards sample memory
  }

  // Idle passes, each sleeping a millisecond: the device plays and the pump renders what it played.
  void Idle(int ms) {
    for (int i = 0; i < ms; ++i) app_.OnIdle(i);
  }

  // Enter starts the beat, then all sixteen slot keys are held down.
  void SoundAllSlots() {
    Key(VK_RETURN, true);
    Key(VK_RETURN, false);
    Idle(10);
    for (int key : kSlotKeys) {
      Key(key, true);
      Idle(5);
    }
    Idle(400);
    ASSERT_TRUE(Shell().song->IsPlaying());
    // A track that excludes another stops it: the demo mixes keep two of the sixteen out that way.
    int engaged = 0;
    for (int slot = 0; slot < 16; ++slot) engaged += Shell().song->GetSlotTrack(slot)->IsActive();
    EXPECT_GE(engaged, 14);
    ASSERT_GE(Sounding(), 4);
  }

  void ReleaseSlotKeys() {
    for (int key : kSlotKeys) Key(key, false);
  }

  // After the change the studio plays on as a user goes on: every slot key again while it plays, then
  // Esc.
  void PlayOn() {
    ReleaseSlotKeys();
    Idle(50);
    for (int key : kSlotKeys) Key(key, true);
    Idle(300);
    ReleaseSlotKeys();
    Idle(50);
    if (Shell().song && Shell().song->IsPlaying()) {
      Key(VK_ESCAPE, true);
      Key(VK_ESCAPE, false);
    }
    Idle(50);
  }

  // A track of the folder the dialog opens in (the slot's own track's).
  static std::string FirstTrack(FileDialogDriver& d) {
    for (const std::string& f : d.Files())
      if (f.size() > 4 && f.compare(f.size() - 4, 4, ".trk") == 0) return f;
    ADD_FAILURE() << "no track in " << d.Folder();
    return std::string();
  }

  // Load Track on slot 3: a track of the dialog's folder is previewed for 200 ms, then Cancel.
  void PreviewThenCancel() {
    Answerer a;
    a.FileDialog([&](FileDialogDriver& d) {
      d.SelectFile(FirstTrack(d));
      if (CLoadTrackDialog* dialog = CLoadTrackDialog::Active()) {
        SendMessage(dialog->hookWindow, WM_COMMAND, MAKEWPARAM(IDC_LT_PLAY, BN_CLICKED),
                    reinterpret_cast<LPARAM>(GetDlgItem(dialog->hookWindow, IDC_LT_PLAY)));
      }
      clock_.Advance(200);
      d.Cancel();
    });
    SelectTrack(2);
    LoadTrack();
    for (const std::string& e : a.Errors()) ADD_FAILURE() << e;
  }

  sound_test::DeviceClock clock_{100000};
  CStudioApp app_;
};

struct ReplacePath {
  const char* name;
  std::function<void()> act;
  bool tracksAfter;  // the mix still has its sixteen tracks

  friend void PrintTo(const ReplacePath& p, std::ostream* os) { *os << p.name; }
};

void Unchanged() {
  if (Shell().song) Shell().song->SetChanged(0);
}

// The paths that give back the memory of a mix, a track or a sample, each taken while sixteen slots
// sound.
const ReplacePath kPaths[] = {
    {"New Mix",
     [] {
       Unchanged();
       EXPECT_EQ(NewMix(1), 1);
     },
     false},
    {"Open (Ctrl+O)",
     [] {
       Unchanged();
       Answerer a;
       a.FileDialog([](FileDialogDriver& d) {
         d.SetFileName(LinuxPathToWindows(DemoMix("Low Tide")));
         d.Ok();
       });
       EXPECT_EQ(OpenMixFile(), 1);
       EXPECT_EQ(Shell().song->GetMixName(), CString("Low Tide"));
     },
     true},
    {"hand-over of a mix",
     [] {
       Unchanged();
       HandOver(LinuxPathToWindows(DemoMix("Low Tide")));
       EXPECT_EQ(Shell().song->GetMixName(), CString("Low Tide"));
     },
     true},
    {"Delete of every slot",
     [] {
       ToggleSelectAll();
       Answerer a;
       a.MessageBox(IDYES);
       DeleteSelectedTracks();
       EXPECT_EQ(Shell().song->GetSlotTrack(0), Shell().song->GetBlankTrack(0));
     },
     false},
    {"Cut of each slot",
     [] {
       for (int slot = 0; slot < 16; ++slot) {
         SelectTrack(slot);
         CutTrack();
       }
       EXPECT_EQ(Shell().song->GetSlotTrack(15), Shell().song->GetBlankTrack(15));
     },
     false},
    {"slot reload",
     [] {
       CSong* song = Shell().song;
       for (int slot = 0; slot < 16; ++slot) {
         const CString path = song->GetSlotTrack(slot)->GetPath();
         CTrk* again = LoadTrackFileInSlot(path, 0, nullptr, song->GetTempo());
         ASSERT_NE(again, nullptr) << path.c_str();
         song->SetTrack(again, static_cast<SHORT>(slot), 1);
       }
     },
     true},
};

// Each path with the pools as they are kept, and with pools of plain global memory (where the lock
// budget cannot be raised), whose freed blocks the sanitizer watches.
class EachPath : public SampleMemory, public ::testing::WithParamInterface<std::tuple<ReplacePath, bool>> {
 protected:
  void TearDown() override {
    SampleMemory::TearDown();
    SetMemoryRefusals({});
  }
};

TEST_P(EachPath, WhileSixteenSlotsSoundNoVoiceReadsWhatWent) {
  const auto& [path, globalMemory] = GetParam();
  MemoryRefusals refusals;
  refusals.workingSet = globalMemory;
  SetMemoryRefusals(refusals);
  Start("Night Drive");
  SoundAllSlots();
  {
    WatchReleases watch;
    path.act();
    EXPECT_FALSE(g_given.empty());
    EXPECT_EQ(WatchReleases::VoicesOnGivenMemory(), 0);
  }
  PlayOn();
  // The mix goes once more, at shut-down (TearDown), with whatever still sounds.
  if (path.tracksAfter) SoundAllSlots();
}

INSTANTIATE_TEST_SUITE_P(Paths, EachPath, ::testing::Combine(::testing::ValuesIn(kPaths), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<ReplacePath, bool>>& i) {
                           std::string n;
                           for (const char* c = std::get<0>(i.param).name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) n += *c;
                           return n + (std::get<1>(i.param) ? "InGlobalMemory" : "");
                         });

// Shutting down with a cut track on the clipboard deletes it, with its pool, before the song's pool
// goes: no clipboard is left pointing into memory that went.
TEST_F(SampleMemory, ShutDownEmptiesTheSlotClipboardFirst) {
  Start("Night Drive");
  SelectTrack(3);
  CutTrack();
  ASSERT_NE(GetSlotOpsState().clipboard.track, nullptr);
  app_.ExitInstance();
  EXPECT_EQ(GetSlotOpsState().clipboard.track, nullptr);
}

// The window loses the focus while the slots sound: the song stops and the output closes with the
// voices fading, so they stay in the voice table. The mix is replaced; Enter and a slot key open the
// output again.
TEST_F(SampleMemory, OpenAfterTheWindowLostTheFocusWhilePlaying) {
  Start("Night Drive");
  SoundAllSlots();
  ::SendMessage(Shell().mainWindowHandle, WM_ACTIVATEAPP, 0, 0);
  EXPECT_FALSE(Shell().song->IsPlaying());
  ReleaseSlotKeys();
  ::SendMessage(Shell().mainWindowHandle, WM_ACTIVATEAPP, 1, 0);
  Unchanged();
  Answerer a;
  a.FileDialog([](FileDialogDriver& d) {
    d.SetFileName(LinuxPathToWindows(DemoMix("Low Tide")));
    d.Ok();
  });
  ASSERT_EQ(OpenMixFile(), 1);
  EXPECT_EQ(MixerActiveVoices(), 0);  // the fading voices of the old mix went with it
  Key(VK_RETURN, true);
  Key(VK_RETURN, false);
  Key(kSlotKeys[0], true);
  Idle(300);
  EXPECT_TRUE(Shell().song->IsPlaying());
  EXPECT_GT(Sounding(), 0);
}

// A second copy hands a mix over while the first plays with its slots sounding.
TEST_F(SampleMemory, HandOverWhileSlotsSound) {
  Start("Night Drive");
  SoundAllSlots();
  Unchanged();
  {
    WatchReleases watch;
    HandOver(LinuxPathToWindows(DemoMix("Low Tide")));
    EXPECT_EQ(WatchReleases::VoicesOnGivenMemory(), 0);
  }
  EXPECT_EQ(Shell().song->GetMixName(), CString("Low Tide"));
  PlayOn();
  SoundAllSlots();
}

// The Load Track dialog on a sounding slot: the preview of a track that the Cancel then deletes, and
// Track Settings rebuilding the track that OK puts in place of the sounding one.
TEST_F(SampleMemory, PreviewEndAndTrackSettingsOnASoundingSlot) {
  Start("Night Drive");
  SoundAllSlots();
  ReleaseSlotKeys();  // a slot held while its dialog is up would go on sounding
  {
    WatchReleases watch;
    PreviewThenCancel();
    EXPECT_EQ(WatchReleases::VoicesOnGivenMemory(), 0);
  }
  Idle(100);
  {
    Answerer a;
    a.FileDialog([&](FileDialogDriver& d) {
      d.SelectFile(FirstTrack(d));
      d.Click(IDC_LT_SETTINGS);
    });
    a.Dialog(IDD_TRACK_SETTINGS, [](DialogDriver& s) {
      s.Click(IDC_TS_PLAY);
      s.Click(IDC_TS_STOP);
      if (!s.Enabled(IDC_TS_PITCH)) s.Click(IDC_TS_AUTO_PITCH);
      s.Type(IDC_TS_PITCH, "3");
      s.Click(IDOK);
    });
    SelectTrack(3);
    WatchReleases watch;
    LoadTrack();
    for (const std::string& e : a.Errors()) ADD_FAILURE() << e;
    EXPECT_EQ(WatchReleases::VoicesOnGivenMemory(), 0);
  }
  PlayOn();
  SoundAllSlots();
}

// A track handed over while the beat runs goes into the free slot and plays at once on its key.
TEST_F(SampleMemory, TrackPutInASlotWhilePlayingSoundsAtOnce) {
  Start("Night Drive");
  Key(VK_RETURN, true);
  Key(VK_RETURN, false);
  Idle(50);
  ASSERT_TRUE(Shell().song->IsPlaying());
  SelectTrack(0);
  CutTrack();
  ASSERT_EQ(Shell().song->GetSlotTrack(0), Shell().song->GetBlankTrack(0));
  const auto track = shell_test::kShare / "content" / "Plivex Technologies" / "Tracks" / "Night Drive" /
                     "Night Drive Pad.trk";
  HandOver(LinuxPathToWindows(track.string()));
  ASSERT_NE(Shell().song->GetSlotTrack(0), Shell().song->GetBlankTrack(0));
  Idle(200);
  EXPECT_TRUE(Shell().song->IsPlaying());
  EXPECT_EQ(Sounding(), 0);
  Key(kSlotKeys[0], true);
  Idle(300);
  EXPECT_GT(Sounding(), 0);
  Key(kSlotKeys[0], false);
}

// A preview in the Load Track dialog while the beat runs: once the dialog is gone, the song's slots
// play on their keys again without a restart.
TEST_F(SampleMemory, SlotsPlayAfterAPreviewWhileTheBeatRuns) {
  Start("Night Drive");
  Key(VK_RETURN, true);
  Key(VK_RETURN, false);
  Idle(50);
  PreviewThenCancel();
  Idle(300);
  ASSERT_TRUE(Shell().song->IsPlaying());
  EXPECT_EQ(Sounding(), 0);
  Key(kSlotKeys[4], true);
  Idle(300);
  EXPECT_GT(Sounding(), 0);
  EXPECT_TRUE(Shell().synth->IsOutputOpen());
  Key(kSlotKeys[4], false);
}

// The waveOut back end renders on the device's own thread, here while the main thread makes a new mix.
TEST_F(SampleMemory, NewMixWhileWaveOutRendersOnItsOwnThread) {
  Start("Night Drive");
  SynthEngine().mixerType = MIXER_TYPE_WAVEOUT;
  Key(VK_RETURN, true);
  Key(VK_RETURN, false);
  for (int key : kSlotKeys) Key(key, true);
  // The device plays a buffer every few milliseconds, each one rendered on this thread.
  std::atomic<bool> done{false};
  std::thread device([&] {
    std::vector<uint8_t> out(1 << 16);
    while (!done.load()) {
      if (WaveOutManualOpen()) WaveOutManualDone(out.data(), static_cast<DWORD>(out.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  int most = 0;
  for (int i = 0; i < 300; ++i) {
    app_.OnIdle(i);
    most = std::max(most, Sounding());
  }
  EXPECT_EQ(GetMixerType(), MIXER_TYPE_WAVEOUT);
  EXPECT_GE(most, 4);
  Unchanged();
  {
    WatchReleases watch;
    EXPECT_EQ(NewMix(1), 1);
    EXPECT_EQ(WatchReleases::VoicesOnGivenMemory(), 0);
  }
  EXPECT_EQ(MixerActiveVoices(), 0);
  HandOver(LinuxPathToWindows(DemoMix("Low Tide")));
  PlayOn();
  done.store(true);
  device.join();
}

}  // namespace
