// The slot operations over the real screen: their messages for every invalid request, the delete
// question, the clipboard across New Mix and Open (no pool left behind), cut and paste moving a track
// with its settings, and New Mix itself.
#include <functional>
#include <string>

#include "resources/format.h"
#include "services/messages.h"
#include "tests/ui/screens/input_fixture.h"

namespace screens_test {
namespace {

using plivex_widgets::Answerer;

// These tests call the slot operations as the program does, without arguments, so the input is the
// song's selection, the clipboard and the dialog hooks. Each one sets the selection, runs an
// operation and then checks the message shown, the slots' tracks and the clipboard. A slot that
// has been emptied is recognised by its track being the slot's home track again. Scripted answers
// must be in place before an operation that opens a message box.
class SlotOps : public StudioInputTest {
 public:
  // Clears first, so exactly the listed slots are selected; an empty list leaves none.
  void Select(std::initializer_list<int> slots) {
    ClearTrackSelection();
    for (int slot : slots) Song().GetSlotTrack(slot)->Select();
  }
  // The text of the one message box `op` shows (answered with OK), or "" when none shows.
  std::string MessageOf(const std::function<void()>& op) {
    // Lives only for this call, so its OK cannot answer a box that a later operation opens.
    Answerer answers;
    answers.MessageBox(IDOK);
    op();
    if (answers.Seen().empty()) return "";
    return answers.Seen().front().text;
  }

 protected:
  static std::string Text(UINT id) { return static_cast<const char*>(LoadResCString(id)); }
};

TEST_F(SlotOps, EveryInvalidRequestShowsItsMessageAndChangesNothing) {
  Load(0, "Drums");
  Load(1, "Bass");
  struct Case {
    const char* what;
    // Takes the fixture as an argument because these lambdas capture nothing; the loop passes the
    // running test in.
    std::function<void(SlotOps&)> setUp;
    std::function<void()> op;
    UINT message;
  };
  // The message depends on the operation as well as on the selection: with none selected, copy and
  // cut show 1, while delete and load show 5.
  const Case cases[] = {
      {"copy, none selected", [](SlotOps& t) { t.Select({}); }, CopyTrack, 1},
      {"copy of two",
       [](SlotOps& t) {
         t.Select({0, 1});
       },
       CopyTrack, 15},
      {"copy of an empty slot", [](SlotOps& t) { t.Select({5}); }, CopyTrack, 14},
      {"cut, none selected", [](SlotOps& t) { t.Select({}); }, CutTrack, 1},
      {"cut of two",
       [](SlotOps& t) {
         t.Select({0, 1});
       },
       CutTrack, 2},
      {"cut of an empty slot", [](SlotOps& t) { t.Select({5}); }, CutTrack, 3},
      {"paste with an empty clipboard", [](SlotOps& t) { t.Select({5}); }, PasteTrack, 4},
      {"delete, none selected", [](SlotOps& t) { t.Select({}); }, DeleteSelectedTracks, 5},
      {"delete of an empty slot", [](SlotOps& t) { t.Select({5}); }, DeleteSelectedTracks, 8},
      {"load, none selected", [](SlotOps& t) { t.Select({}); }, LoadTrack, 5},
      {"load into two",
       [](SlotOps& t) {
         t.Select({0, 1});
       },
       LoadTrack, 7},
      {"single of two",
       [](SlotOps& t) {
         t.Select({0, 1});
       },
       [] { EXPECT_EQ(SingleSelectedTrack(), -1); }, 13},
  };
  int loads = 0;
  // The comma expression counts the call and returns 0. The count must stay 0, since a refused
  // load may not reach the dialog.
  GetStudioDialogHooks().loadTrackIntoSlot = [&](int16_t) { return ++loads, 0; };
  for (const Case& c : cases) {
    c.setUp(*this);
    // Taken after the set-up, so any difference found below comes from the operation alone.
    CTrk* before[2] = {Song().GetSlotTrack(0), Song().GetSlotTrack(1)};
    EXPECT_EQ(MessageOf(c.op), Text(c.message)) << c.what;
    EXPECT_EQ(Song().GetSlotTrack(0), before[0]) << c.what;
    EXPECT_EQ(Song().GetSlotTrack(1), before[1]) << c.what;
    // No row makes a valid copy or cut, so the clipboard stays empty throughout; the paste row
    // depends on that.
    EXPECT_EQ(GetSlotOpsState().clipboard.track, nullptr) << c.what;
  }
  EXPECT_EQ(loads, 0);

  // Paste with no selection says so even when the clipboard holds a track.
  Select({0});
  CopyTrack();
  ASSERT_NE(GetSlotOpsState().clipboard.track, nullptr);
  Select({});
  // Message 5 is about the selection. With a slot selected and nothing to paste, the table above
  // expects 4 instead.
  EXPECT_EQ(MessageOf(PasteTrack), Text(5));
  // A copy of an empty slot leaves the clipboard as it was.
  CTrk* clip = GetSlotOpsState().clipboard.track;
  Select({7});
  EXPECT_EQ(MessageOf(CopyTrack), Text(14));
  // The same pointer shows that the refused copy neither freed nor replaced the earlier clone.
  EXPECT_EQ(GetSlotOpsState().clipboard.track, clip);
}

TEST_F(SlotOps, DeleteAsksByNameForOneTrackAndForAllOfSeveral) {
  Load(0, "Drums");
  Load(1, "Bass");
  Select({0});
  {
    Answerer answers;
    answers.MessageBox(IDNO);
    DeleteSelectedTracks();
    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen()[0].text,
              "Delete 'Drums' from the '" + std::string(Song().GetMixName().c_str()) + "' mix?");
    // Masks out other style bits and requires both of these: 0x4 for Yes/No and 0x20 for the
    // question icon, together 0x24.
    EXPECT_EQ(answers.Seen()[0].type & (MB_YESNO | MB_ICONQUESTION), MB_YESNO | MB_ICONQUESTION);
  }
  EXPECT_FALSE(Song().GetSlotTrack(0)->IsEmpty());
  Select({0, 1});
  {
    Answerer answers;
    answers.MessageBox(IDYES);
    DeleteSelectedTracks();
    ASSERT_EQ(answers.Seen().size(), 1u);
    // Two tracks bring one common question, not one for each.
    EXPECT_EQ(answers.Seen()[0].text, Text(12));
  }
  // Deleting puts the home track back in the slot and also drops the selection.
  for (int slot : {0, 1}) {
    EXPECT_EQ(Song().GetSlotTrack(slot), Song().GetHomeTrack(slot));
    EXPECT_FALSE(Song().GetSlotTrack(slot)->IsSelected());
  }
  EXPECT_EQ(CountSelectedTracks(), 0);
}

TEST_F(SlotOps, TheClipboardGoesWithTheSongPoolAndLeavesNoPoolBehind) {
  Load(0);
  // Counted after the load, so the song's own pool is in the baseline and later differences come
  // from the clipboard.
  const size_t pools = CVGlobal::GetPoolCount();
  Select({0});
  CopyTrack();
  ASSERT_NE(GetSlotOpsState().clipboard.track, nullptr);
  EXPECT_EQ(CVGlobal::GetPoolCount(), pools + 1);  // the clone's own pool
  Select({0});
  CopyTrack();  // the earlier clone goes with its pool
  // Still one more, not two: the second copy must release the first clone's pool.
  EXPECT_EQ(CVGlobal::GetPoolCount(), pools + 1);

  // An unchanged mix is replaced without a question, so no answer needs to be scripted.
  Song().SetChanged(0);
  ASSERT_EQ(NewMix(1), 1);
  EXPECT_EQ(GetSlotOpsState().clipboard.track, nullptr);
  EXPECT_EQ(CVGlobal::GetPoolCount(), pools);
  Select({3});
  EXPECT_EQ(MessageOf(PasteTrack), Text(4));

  // Opening a mix empties it the same way.
  Load(0);
  Select({0});
  CopyTrack();
  EXPECT_EQ(CVGlobal::GetPoolCount(), pools + 1);
  // The file cannot be opened, yet the clipboard is emptied all the same, and a song must still
  // exist afterwards.
  LoadSong("C:\\no such folder\\none.sng");
  EXPECT_EQ(GetSlotOpsState().clipboard.track, nullptr);
  EXPECT_EQ(CVGlobal::GetPoolCount(), pools);
  ASSERT_NE(Shell().song, nullptr);
  Select({3});
  EXPECT_EQ(MessageOf(PasteTrack), Text(4));
}

TEST_F(SlotOps, CutThenPasteMovesTheTrackWithItsSettings) {
  CTrk* track = Load(2, "Keys");
  // Values unlike the defaults, such as 40 where a fresh mix shows 75, so a setting lost on the
  // way would be noticed.
  track->SetVolume(40);
  track->SetPan(100);
  track->SetTranspose(-5);
  track->SetImported(1);
  SlotWavOptions wav;
  wav.useTempo = 1;
  wav.tempo = 96.5f;
  wav.loopBeats = 8;
  // The WAV options belong to the slot, not to the track, so cut and paste have to carry them
  // separately.
  Song().GetSlotWavOptions(2) = wav;
  // Clears the flag that loading may have set, so the check after the cut proves that cutting
  // marks the mix as changed.
  Song().SetChanged(0);
  Select({2});
  CutTrack();
  EXPECT_EQ(Song().GetSlotTrack(2), Song().GetHomeTrack(2));
  EXPECT_EQ(Song().GetSlotWavOptions(2), SlotWavOptions{});  // use tempo 0, 120, loop 1, 4 beats, computed
  EXPECT_TRUE(Song().IsChanged());

  // Turned off so that the pan of 100 expected below is the track's own and not one chosen by the
  // paste.
  Song().GetPreferences().autoPan = 0;
  Select({9});
  PasteTrack();
  CTrk* pasted = Song().GetSlotTrack(9);
  ASSERT_NE(pasted, Song().GetHomeTrack(9));
  EXPECT_EQ(pasted->GetName(), CString("Keys"));
  EXPECT_EQ(pasted->GetVolume(), 40);
  EXPECT_EQ(pasted->GetPan(), 100);
  EXPECT_EQ(pasted->GetTranspose(), -5);
  EXPECT_EQ(Song().GetSlotWavOptions(9), wav);
  EXPECT_TRUE(pasted->IsSelected());
  // The pasted track becomes the current one and the only one selected.
  EXPECT_EQ(Song().GetCurrentTrack(), pasted);
  EXPECT_EQ(CountSelectedTracks(), 1);
}

TEST_F(SlotOps, SelectionOfOneAllAndNone) {
  Load(4);
  SelectTrack(4);
  EXPECT_EQ(CountSelectedTracks(), 1);
  EXPECT_EQ(Song().GetCurrentSlot(), 4);
  EXPECT_EQ(ui->GetTrackLightState(4), 9);  // selected, with content
  EXPECT_EQ(ui->GetTrackLightState(3), 6);
  // Selecting slot 3 also deselects slot 4: its light goes from 9 to 7, content without selection,
  // and the empty slot 3 goes from 6 to 8.
  SelectTrack(3);
  EXPECT_EQ(ui->GetTrackLightState(4), 7);
  EXPECT_EQ(ui->GetTrackLightState(3), 8);
  // With one slot selected the toggle selects all 16; only when all are selected does it clear
  // them.
  ToggleSelectAll();
  EXPECT_EQ(CountSelectedTracks(), 16);
  ToggleSelectAll();
  EXPECT_EQ(CountSelectedTracks(), 0);
  EXPECT_EQ(FirstSelectedTrack(), -1);
}

TEST_F(SlotOps, NewMixOnAFreshMixOnlyRedrawsAndSelectsSlotSix) {
  CSong* fresh = Shell().song;
  ASSERT_TRUE(fresh->IsFresh());
  EXPECT_EQ(NewMix(1), 1);
  // The same song object remains, so a fresh mix is not rebuilt.
  EXPECT_EQ(Shell().song, fresh);
  EXPECT_EQ(FirstSelectedTrack(), kNewMixSelectedSlot);

  // A modified mix asks first; Cancel keeps it.
  Load(0);
  CSong* worked = Shell().song;
  {
    Answerer answers;
    answers.MessageBox(IDCANCEL);
    // Cancel returns 1 as well, so the result does not tell whether a new mix was made; the song
    // pointer does.
    EXPECT_EQ(NewMix(1), 1);
  }
  EXPECT_EQ(Shell().song, worked);
  {
    Answerer answers;
    // No goes on without saving, and a fresh mix replaces the changed one.
    answers.MessageBox(IDNO);
    EXPECT_EQ(NewMix(1), 1);
  }
  EXPECT_TRUE(Shell().song->IsFresh());
  EXPECT_EQ(SongPool.GetPoolSize(), static_cast<DWORD>(kNewMixPoolSize));
  EXPECT_EQ(ui->GetPan(), 64);
  EXPECT_EQ(ui->GetVolume(), 75);

  // With the graphics down NewMix gives up with message 25 and returns 0, unlike the cancelled
  // case.
  Shell().graphicsUp = 0;
  EXPECT_EQ(MessageOf([] { EXPECT_EQ(NewMix(1), 0); }), Text(25));
}

TEST_F(SlotOps, LoadTrackRunsTheDialogForTheSelectedSlot) {
  CTrk* track = Load(3);
  SelectTrack(3);
  std::vector<CTrk*> given;
  // Keeps every track handed to the dialog, in order, so both the set and the later clear can be
  // checked.
  GetStudioDialogHooks().setDialogTrack = [&](CTrk* t, int) { given.push_back(t); };
  int modes = 0;
  GetStudioDialogHooks().loadTrackIntoSlot = [&](int16_t mode) {
    EXPECT_EQ(mode, 0);
    // The dialog must already have its track when loading begins.
    EXPECT_EQ(given.back(), track);
    ++modes;
    return 1;
  };
  LoadTrack();
  EXPECT_EQ(modes, 1);
  EXPECT_EQ(GetSlotOpsState().browseSlot, 3);
  // Cleared after the dialog, then set again by the selection.
  ASSERT_GE(given.size(), 2u);
  // The sequence ends with null and then the track; the size check above keeps size() - 2 from
  // wrapping round.
  EXPECT_EQ(given[given.size() - 2], nullptr);
  EXPECT_EQ(given.back(), track);

  // The dialog's way to the recording studio.
  int prepared = 0;
  GetStudioDialogHooks().prepareRecorder = [&] { ++prepared; };
  // A result of 4 leads to the recording studio, where the 1 returned earlier finished the load.
  GetStudioDialogHooks().loadTrackIntoSlot = [](int16_t) { return 4; };
  LoadTrack();
  EXPECT_EQ(ui->GetScreenType(), kScreenRecording);
  // The previous type records that the way led through Load Track, which an ordinary screen type
  // would not show.
  EXPECT_EQ(ui->GetPreviousScreenType(), kScreenRecordingFromLoadTrack);
  EXPECT_EQ(prepared, 1);
}

}  // namespace
}  // namespace screens_test
