// The song document: defaults, the clamping setters, placing tracks, the command stack and the
// snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "audio/synth/synth.h"
#include "platform/widgets/answerer.h"
#include "song/song.h"
#include "song_test_support.h"

namespace {

using song_test::RecordingView;
using song_test::SongTest;

using SongDocument = SongTest;

// Three samples on a track: one for keys up to 61, one from 62, one that the notes of the tests never
// reach.
struct ThreeSamples {
  song_test::TapSample* low;
  song_test::TapSample* high;
  song_test::TapSample* unused;
};

// Splits the keyboard between two samples: note 60 finds the first and note 62 the second, with no
// key shared. The third keeps its default key range, and a test may narrow it afterwards.
ThreeSamples AddThreeSamples(CTrk* track, int rate) {
  const std::vector<int16_t> audio(100, 1);
  ThreeSamples made{new song_test::TapSample(nullptr, nullptr), new song_test::TapSample(nullptr, nullptr),
                    new song_test::TapSample(nullptr, nullptr)};
  for (auto* s : {made.low, made.high, made.unused}) {
    // The content is 100 frames of the value 1; what the tests read back is the rate and the
    // 16-bit depth, not the sound.
    EXPECT_TRUE(s->Load(audio, rate));
    track->GetSamples().Add(s);
  }
  made.low->SetHighKey(61);
  made.high->SetLowKey(62);
  return made;
}

// These defaults are what other tests start from, such as tempo 120, volume 75 and the blank track
// in every slot. A changed default will show up there as well.
TEST_F(SongDocument, ResetGivesAnEmptyMix) {
  EXPECT_STREQ(song_->GetMixName(), "Untitled Mix");
  EXPECT_STREQ(song_->GetSongName(), "unnamed");
  EXPECT_EQ(song_->GetTempo(), 120.0f);
  EXPECT_EQ(song_->GetBaseTempo(), 120.0f);
  EXPECT_EQ(song_->GetTicksPerBeat(), 480);
  EXPECT_EQ(song_->GetBeatsPerBar(), 4);
  EXPECT_EQ(song_->GetVersion(), 30);
  EXPECT_EQ(song_->GetFadeLength(), 1000u);
  EXPECT_EQ(song_->GetClockRate(), 246u);
  EXPECT_EQ(song_->GetMidiDelay().switchWord, 1);
  EXPECT_EQ(song_->GetMidiDelay().offsetWord, -12);
  EXPECT_TRUE(song_->IsFresh());
  EXPECT_FALSE(song_->IsPlaying());
  EXPECT_EQ(song_->TracksUnchanged(), 1);
  EXPECT_EQ(song_->GetCurrentTrack(), song_->GetSlotTrack(0));
  EXPECT_EQ(song_->GetMasterDirectionTrack(), song_->GetExtraTrack()->GetDirectionTrack());
  EXPECT_TRUE(song_->GetRecording()->IsEmpty());
  for (int i = 0; i < kSongSlots; ++i) {
    CTrk* blank = song_->GetSlotTrack(i);
    ASSERT_NE(blank, nullptr);
    // An empty slot isn't null: it points to its home track, a blank one that the song holds for
    // that slot and that can be placed again later.
    EXPECT_EQ(blank, song_->GetHomeTrack(i));
    EXPECT_EQ(blank->IsEmpty(), 1);
    EXPECT_STREQ(blank->GetName(), "Empty sound slot");
  }
  // Snapshot 3 has never been stored, so this shows the values a table gets at reset. A volume of
  // 75 and a pan of 64 match an untouched slot.
  const SHORT* snapshot = song_->GetStoredSnapshot(3);
  EXPECT_EQ(snapshot[kSnapMasterMode], 1);
  EXPECT_EQ(snapshot[kSnapVolumes + 5], 75);
  EXPECT_EQ(snapshot[kSnapPans + 5], 64);
  EXPECT_EQ(snapshot[kSnapTransposes + 5], 0);
  EXPECT_EQ(snapshot[kSnapTempo], 120);
  EXPECT_STREQ(CSong::GetThisClass()->m_lpszClassName, "CSong");
  // In MFC serialisation the schema number is written with the class name, so changing either
  // affects songs that are already stored.
  EXPECT_EQ(CSong::GetThisClass()->m_wSchema, 9u);
}

TEST_F(SongDocument, SettersClampIntoRange) {
  // A track with content is needed, because the setters ignore values for a blank one.
  Place(0);
  song_->SetCurrentTrack(0);
  CTrk* track = song_->GetCurrentTrack();
  struct Case {
    const char* what;
    // Each action sets its own starting value where it needs one, so the rows don't depend on
    // their order although they share one song.
    std::function<void()> act;
    std::function<int()> read;
    int expected;
  };
  // The ranges are tempo 20 to 999, pan 0 to 127, volume 0 to 100 and transposition -24 to 24. A
  // pan step is 9: from 60 it gives 69, from 120 it would give 129 and is held at 127. Tempo 19.5
  // is read times ten, so that 200 can be told from 195. NaN ends at the lower limit.
  const Case cases[] = {
      {"tempo 1000", [&] { song_->SetTempo(1000.0f, 0); }, [&] { return int(song_->GetTempo()); }, 999},
      {"tempo 19.5", [&] { song_->SetTempo(19.5f, 0); }, [&] { return int(song_->GetTempo() * 10); }, 200},
      {"tempo NaN", [&] { song_->SetTempo(NAN, 0); }, [&] { return int(song_->GetTempo()); }, 20},
      {"pan 200", [&] { song_->SetPan(200, 0); }, [&] { return track->GetPan(); }, 127},
      {"pan 100", [&] { song_->SetPan(100, 0); }, [&] { return track->GetPan(); }, 100},
      {"pan right at 120", [&] { song_->SetPan(120, 0), song_->PanRight(); }, [&] { return track->GetPan(); },
       127},
      {"pan left at 5", [&] { song_->SetPan(5, 0), song_->PanLeft(); }, [&] { return track->GetPan(); }, 0},
      {"pan right at 60", [&] { song_->SetPan(60, 0), song_->PanRight(); }, [&] { return track->GetPan(); },
       69},
      {"volume 120", [&] { song_->SetVolume(120, 0); }, [&] { return track->GetVolume(); }, 100},
      {"volume down 10 at 5", [&] { song_->SetVolume(5, 0), song_->VolumeDown(10); },
       [&] { return track->GetVolume(); }, 0},
      {"volume up 10 at 95", [&] { song_->SetVolume(95, 0), song_->VolumeUp(10); },
       [&] { return track->GetVolume(); }, 100},
      {"transpose 30", [&] { song_->SetTranspose(30, 0); }, [&] { return track->GetTranspose(); }, 24},
      {"transpose -30", [&] { song_->SetTranspose(-30, 0); }, [&] { return track->GetTranspose(); }, -24},
      {"transpose up 3 at 23", [&] { song_->SetTranspose(23, 0), song_->TransposeUp(3); },
       [&] { return track->GetTranspose(); }, 24},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_EQ(c.read(), c.expected) << c.what;
  }
}

// The return value only tells whether there is a current track. A blank track gives 1 although
// nothing is changed, and no track at all gives 0.
TEST_F(SongDocument, SettersLeaveAnEmptyTrackAlone) {
  CTrk* blank = song_->GetCurrentTrack();
  ASSERT_EQ(blank->IsEmpty(), 1);
  const int pan = blank->GetPan();
  EXPECT_EQ(song_->SetPan(10, 1), 1);
  EXPECT_EQ(song_->SetVolume(10, 1), 1);
  EXPECT_EQ(song_->SetTranspose(10, 1), 1);
  EXPECT_EQ(blank->GetPan(), pan);
  EXPECT_EQ(blank->GetVolume(), 75);
  EXPECT_EQ(blank->GetTranspose(), 0);
  // A null current track is a legal state that every setter has to survive.
  song_->SetCurrentTrackPointer(nullptr);
  EXPECT_EQ(song_->SetPan(10, 1), 0);
  EXPECT_EQ(song_->SetVolume(10, 1), 0);
  EXPECT_EQ(song_->SetTranspose(10, 1), 0);
}

TEST_F(SongDocument, SettersShowWhatTheyChange) {
  RecordingView view;
  song_->SetSongUI(&view);
  Place(0);
  song_->SetCurrentTrack(0);
  // Drops whatever placing and selecting the track may have shown, so the list below holds only
  // the calls of the setters.
  view.Clear();
  song_->SetPan(30, 1);
  song_->SetVolume(40, 1);
  song_->SetTranspose(-3, 1);
  // The panel gets whole numbers: 133.7 is shown as 133, cut off and not rounded.
  song_->SetTempo(133.7f, 1);
  // With 0 as second argument the value is still set but not shown, which is why no call for 31
  // appears in the list.
  song_->SetPan(31, 0);
  song_->SetTempo(90.0f, 0);  // not shown: the panel is in pan mode
  view.tempoMode = 1;
  song_->SetTempo(91.0f, 0);  // shown: the panel is in tempo mode
  EXPECT_EQ(view.calls,
            (std::vector<std::string>{"tempoOrPan 0 30", "pitchOrVolume 0 40", "pitchOrVolume 1 -3",
                                      "tempoOrPan 1 133", "tempoOrPan 1 91"}));
  // The view is a local object and the song outlives it, so the song must let go of it before the
  // test returns.
  song_->SetSongUI(nullptr);
}

// Before the start a tempo sets both values. During play only the current tempo moves, and the
// base stays at 100.
TEST_F(SongDocument, TempoWhileStoppedIsTheBaseTempo) {
  song_->SetTempo(100.0f, 0);
  EXPECT_EQ(song_->GetBaseTempo(), 100.0f);
  EXPECT_TRUE(song_->IsTempoSet());
  EXPECT_FALSE(song_->IsFresh());
  song_->Play(kCodePlay, 0, -1);
  song_->SetTempo(130.0f, 0);
  EXPECT_EQ(song_->GetTempo(), 130.0f);
  EXPECT_EQ(song_->GetBaseTempo(), 100.0f);
  song_->IncreaseTempo(5);
  EXPECT_EQ(song_->GetTempo(), 135.0f);
  // 135 less 200 would be -65; the step is clamped like a direct setting and ends at 20.
  song_->DecreaseTempo(200);
  EXPECT_EQ(song_->GetTempo(), 20.0f);
}

TEST_F(SongDocument, PlacingTracks) {
  // A null track is refused with -1, while a successful placement gives 0.
  EXPECT_EQ(song_->SetTrack(nullptr, 0, 0), -1);
  CTrk* track = MakeTrack();
  track->SetTempo(97.0f);
  track->SetStoredWord(0x1234);
  track->SetPan(10);
  ASSERT_EQ(song_->SetTrack(track, 3, 0), 0);
  EXPECT_EQ(song_->GetSlotTrack(3), track);
  // The slot's direction track and phrase must follow the placed track, and its remap channel
  // becomes the slot number.
  EXPECT_EQ(song_->GetSlotDirectionTrack(3), track->GetDirectionTrack());
  EXPECT_EQ(song_->GetSlotPhrase(3), track->GetTrack());
  EXPECT_EQ(track->GetDirectionTrack()->GetRemapChannel(), 3);
  // The first track's tempo becomes the mix tempo, and its key word the song's.
  EXPECT_EQ(song_->GetTempo(), 97.0f);
  EXPECT_EQ(song_->GetBaseTempo(), 97.0f);
  EXPECT_EQ(song_->GetKeyWord(), 0x1234);
  // Auto-pan (on by default) gives the slot's default pan.
  EXPECT_EQ(track->GetPan(), song_->GetPreferences().defaultPans[3]);
  EXPECT_TRUE(song_->IsChanged());
  EXPECT_FALSE(song_->IsFresh());
  EXPECT_EQ(song_->TracksUnchanged(), 0);

  // A second track keeps the tempo that was set.
  CTrk* second = MakeTrack();
  second->SetTempo(150.0f);
  // Without auto-pan the track keeps the pan it brings along. It is switched off only now, because
  // the first placement had to show the default pan being applied.
  song_->GetPreferences().autoPan = 0;
  second->SetPan(99);
  ASSERT_EQ(song_->SetTrack(second, 4, 0), 0);
  EXPECT_EQ(song_->GetTempo(), 97.0f);
  EXPECT_EQ(second->GetPan(), 99);
  // The mix tempo wins over the second track's own 150, so both tracks run at 97.
  EXPECT_EQ(second->GetTempo(), 97.0f);

  // The same track again changes nothing.
  song_->SetChanged(0);
  EXPECT_EQ(song_->SetTrack(second, 4, 0), 0);
  EXPECT_FALSE(song_->IsChanged());
}

// A byte from a file can hold up to 255 while a pan ends at 127, so placing has to clamp both
// possible sources, the default pan and the track's own.
TEST_F(SongDocument, APanFromAFileIsHeldTo127WhenTheTrackIsPlaced) {
  struct Case {
    const char* name;
    int autoPan;
    uint8_t defaultPan;
    int trackPan;
    int placed;
  };
  const Case cases[] = {
      {"a default pan of 200", 1, 200, 30, 127},       {"a default pan of 255", 1, 255, 30, 127},
      {"a default pan of 127 stays", 1, 127, 30, 127}, {"a default pan of 0 stays", 1, 0, 30, 0},
      {"the track's own pan of 250", 0, 10, 250, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    song_->GetPreferences().autoPan = c.autoPan;
    song_->GetPreferences().defaultPans[3] = c.defaultPan;
    CTrk* track = MakeTrack();
    track->SetPan(c.trackPan);
    // All rows use slot 3. Mode 1 deletes the track of the row before, so a pointer from an
    // earlier row must not be used again.
    ASSERT_EQ(song_->SetTrack(track, 3, 1), 0);
    EXPECT_EQ(track->GetPan(), c.placed);
    SHORT table[kSnapshotWords] = {};
    song_->StoreSnapshot(table);
    // The snapshot has to hold the clamped value too, otherwise a later recall would bring back
    // another pan than the one placed.
    EXPECT_EQ(table[kSnapPans + 3], c.placed);
    // One step left moves the pan from where it is shown.
    song_->SetCurrentTrack(3);
    song_->PanLeft();
    // From 127 one step gives 118. Had 200 been kept inside, the same step would give 191 and the
    // knob would seem stuck.
    EXPECT_EQ(track->GetPan(), std::max(c.placed - kPanStep, 0));
  }
}

TEST_F(SongDocument, ReplacingATrackDeletesTheOldOneWithMode1) {
  // Only the pointer is kept. Placing the second track with mode 1 deletes this one, so it must
  // not be dereferenced after that.
  CTrk* first = Place(2);
  song_->SetCurrentTrack(2);
  CTrk* second = MakeTrack();
  // The setters stay on the slot's track, not on the deleted one.
  ASSERT_EQ(song_->SetTrack(second, 2, 1), 0);
  (void)first;
  EXPECT_EQ(song_->GetSlotTrack(2), second);
  EXPECT_EQ(song_->GetCurrentTrack(), second);
  // A result of 1 together with the changed volume shows that the current track has moved to the
  // replacement.
  EXPECT_EQ(song_->SetVolume(33, 0), 1);
  EXPECT_EQ(second->GetVolume(), 33);
  // Back to the home track.
  ASSERT_EQ(song_->SetTrack(song_->GetHomeTrack(2), 2, 1), 0);
  EXPECT_EQ(song_->GetSlotTrack(2), song_->GetHomeTrack(2));
  // With its home track back in the slot the mix counts as untouched again, although two tracks
  // have come and gone.
  EXPECT_EQ(song_->TracksUnchanged(), 1);
}

// Placing a track enters its samples in the song's list and gives them the slot number as channel.
// Taking the track out must remove those pointers.
TEST_F(SongDocument, TheSampleListFollowsThePlacedTracks) {
  CTrk* track = MakeTrack();
  auto* sample = new CSample;
  track->GetSamples().Add(sample);
  Place(1, track);
  ASSERT_EQ(song_->GetSampleList().GetSize(), 1);
  EXPECT_EQ(song_->GetSampleList().GetAt(0), sample);
  EXPECT_EQ(sample->GetChannel(), 1);
  CTrk* other = MakeTrack();
  song_->SetTrack(other, 1, 0);
  // The entry is set to null and not removed, so whoever walks the list can meet empty places.
  EXPECT_EQ(song_->GetSampleList().GetAt(0), nullptr);
  // Mode 0 leaves the replaced track alive and in the hands of the caller.
  delete track;
}

// For swapping the sound under a running mix: transposition, volume, level byte and pan come from
// the slot's old track, and the values of the new one are dropped, here its volume of 90.
TEST_F(SongDocument, ReplaceKeepingTheMixKeepsTheSlotSettings) {
  CTrk* first = Place(5);
  first->SetTranspose(-4);
  first->SetVolume(42);
  // Otherwise the slot's default pan could take the place of the 17 that is to be carried over.
  song_->GetPreferences().autoPan = 0;
  first->SetPan(17);
  CTrk* second = MakeTrack();
  second->SetVolume(90);
  ASSERT_EQ(song_->ReplaceTrackKeepMix(second, 5, 0), 0);
  EXPECT_EQ(second->GetTranspose(), -4);
  EXPECT_EQ(second->GetVolume(), 42);
  EXPECT_EQ(second->GetLevelByte(), 42);
  EXPECT_EQ(second->GetPan(), 17);
  // Replaced with mode 0, so the old track is the caller's to delete.
  delete first;
}

TEST_F(SongDocument, TheMemoryWarningComesOncePerRun) {
  Shell().memoryBudget = 1;
  plivex_widgets::Answerer answerer;
  // Exactly one answer is queued. A second box would find none, and the checks on errors and seen
  // boxes would catch it.
  answerer.MessageBox(IDOK);
  Place(0);
  Place(1);  // not shown again
  EXPECT_EQ(answerer.Remaining(), 0u);
  EXPECT_TRUE(answerer.Errors().empty());
  ASSERT_EQ(answerer.Seen().size(), 1u);
  EXPECT_NE(answerer.Seen()[0].text.find("more than 1 Megs of track data"), std::string::npos)
      << answerer.Seen()[0].text;
  // The mark lives in the process state and not in the song, so a new song doesn't warn again
  // until that state is reset.
  EXPECT_EQ(GetSongProcessState().memoryWarningShown, 1);
}

TEST_F(SongDocument, SizeTextAndNames) {
  Place(0);
  CString text;
  song_->GetSizeText(text);
  // Searching backwards from position 0 can only match at the very start, so this checks the
  // beginning of the text.
  EXPECT_EQ(std::string(text.c_str()).rfind("Untitled Mix~q / ", 0), 0u) << text.c_str();
  EXPECT_NE(std::string(text.c_str()).find(" Meg"), std::string::npos) << text.c_str();

  struct PathCase {
    const char* path;
    const char* name;
    // The path is edited in place: the extension is cut off the caller's buffer, while a path
    // without one stays as it was.
    const char* cut;  // the buffer afterwards
  };
  // Only a dot after the last backslash counts, so the folder Mixes.old loses nothing. Of several
  // dots the last is the cut, which turns Party.Night.mix into Party.Night. A path that ends in a
  // backslash gives an empty name.
  for (const PathCase& c :
       {PathCase{"C:\\Mixes.old\\Party", "Party", "C:\\Mixes.old\\Party"},
        PathCase{"Party.mix", "Party", "Party"}, PathCase{"C:\\Mixes\\", "", "C:\\Mixes\\"},
        PathCase{"C:\\Mixes\\Party.Night.mix", "Party.Night", "C:\\Mixes\\Party.Night"}}) {
    std::string buffer = c.path;
    song_->SetMixNameFromPath(buffer.data());
    EXPECT_STREQ(song_->GetMixName(), c.name) << c.path;
    // The comparison stops at the terminator written into the buffer; the size of the string
    // object itself doesn't change.
    EXPECT_STREQ(buffer.c_str(), c.cut) << c.path;
  }

  Place(1);
  // Uses the name left by the last path above, so that row has to stay last. Loaded slots get the
  // name plus their number, the extra track gets a B, and blank slots keep their own name.
  song_->NameTracksAfterMix();
  EXPECT_STREQ(song_->GetSlotTrack(0)->GetName(), "Party.Night0");
  EXPECT_STREQ(song_->GetSlotTrack(1)->GetName(), "Party.Night1");
  EXPECT_STREQ(song_->GetExtraTrack()->GetName(), "Party.NightB");
  EXPECT_STREQ(song_->GetSlotTrack(2)->GetName(), "Empty sound slot");
}

TEST_F(SongDocument, TheStackRunsNewestFirstAndHoldsTwenty) {
  for (int i = 0; i < kCommandStackSize; ++i) EXPECT_EQ(song_->PushCommand(100 + i, i), 0);
  // The stack is full after twenty commands. The next is refused with -1 and overwrites nothing,
  // as the pops below show.
  EXPECT_EQ(song_->PushCommand(999, 0), -1);
  for (int i = kCommandStackSize - 1; i >= 0; --i) {
    int code = 0, value = 0;
    song_->PopCommand(code, value);
    EXPECT_EQ(code, 100 + i);
    EXPECT_EQ(value, i);
  }
  int code = 0, value = 0;
  song_->PopCommand(code, value);
  // Popping an empty stack is allowed and gives a code that stands for no command, so a reader can
  // tell when it is done.
  EXPECT_EQ(code, kCodeNothing);
  EXPECT_EQ(value, kKeyDown);
}

TEST_F(SongDocument, SnapshotsStoreAndRecall) {
  CTrk* a = Place(0);
  CTrk* b = Place(1);
  song_->Play(kCodePlay, 0, -1);
  a->Engage();
  a->Lock();
  a->SetVolume(60);
  a->SetTranspose(3);
  song_->SetTempo(140.7f, 0);
  SHORT table[kSnapshotWords] = {};
  // The table takes the live values, and the tempo goes in as a whole number, so 140.7 is kept as
  // 140.
  song_->StoreSnapshot(table);
  EXPECT_EQ(table[0], 0x103);
  EXPECT_EQ(table[1], 0x100);
  EXPECT_EQ(table[kSnapVolumes], 60);
  EXPECT_EQ(table[kSnapTransposes], 3);
  EXPECT_EQ(table[kSnapTempo], 140);

  // Every stored value is changed before the recall, so that none of the checks can pass by
  // standing still.
  a->Stop();
  b->PressKey();  // held keys survive a recall
  a->SetVolume(10);
  song_->SetTempo(90.0f, 0);
  song_->RecallSnapshot(table, 1, 0, 15);
  // Every start latches FX, and the snapshot keeps that: the transposed slot comes back with FX.
  EXPECT_EQ(table[kSnapFxLatched], 1);
  // The stored word was 0x103. The recall adds the FX bit, 0x008, because the latch is on and the
  // slot is transposed by 3.
  EXPECT_EQ(a->GetDirectionTrack()->GetStateWord(), 0x10B);
  EXPECT_EQ(b->GetDirectionTrack()->GetStateWord(), 0x111);
  EXPECT_EQ(a->GetVolume(), 60);
  // The fraction was lost when the snapshot was stored, so the recall can't bring back 140.7.
  EXPECT_EQ(song_->GetTempo(), 140.0f);
}

TEST_F(SongDocument, RecallSetsTheLatchesAndClampsStoredValues) {
  CTrk* a = Place(0);
  song_->Play(kCodePlay, 0, -1);
  a->SetTranspose(2);
  a->Engage();
  SHORT table[kSnapshotWords] = {};
  // Fills the whole table with defaults first, so only the words set below differ from a normal
  // snapshot.
  song_->InitSnapshot(table);
  table[0] = 0x103;
  table[kSnapFxLatched] = 1;
  table[kSnapSoloLatched] = 1;
  table[kSnapBankLatched] = 1;
  // Stored words can lie outside their range. The recall clamps them as the setters do: 500
  // becomes 100, -4 becomes 0 and 77 becomes 24.
  table[kSnapVolumes] = 500;
  table[kSnapPans] = -4;
  table[kSnapTransposes] = 77;
  song_->RecallSnapshot(table, 0, 0, 15);
  EXPECT_TRUE(song_->IsFxLatched());
  EXPECT_TRUE(song_->IsSoloLatched());
  EXPECT_TRUE(song_->IsBankLatched());
  // The table only says 0x103. The solo latch adds silenced and the FX latch adds FX, which
  // applies because the recalled transposition isn't 0; together they make 0x10F.
  EXPECT_EQ(a->GetDirectionTrack()->GetStateWord(),
            0x100 | kStateActive | kStateLocked | kStateSilenced | kStateFx);
  EXPECT_EQ(a->GetVolume(), 100);
  EXPECT_EQ(a->GetPan(), 0);
  EXPECT_EQ(a->GetTranspose(), 24);
}

TEST_F(SongDocument, ASnapshotWithoutContentRecallsNothing) {
  CTrk* a = Place(0);
  a->Engage();
  SHORT table[kSnapshotWords] = {};
  table[0] = 0x003;  // active and locked, but no content bit anywhere
  table[kSnapTempo] = 60;
  song_->RecallSnapshot(table, 1, 0, 15);
  // Without a content bit in any slot word the whole table is passed over: the slot keeps its own
  // 0x101, and the tempo stays at 120 instead of 60.
  EXPECT_EQ(a->GetDirectionTrack()->GetStateWord(), 0x101);
  EXPECT_EQ(song_->GetTempo(), 120.0f);
}

TEST_F(SongDocument, MakeSlotTrackCollectsTheSamplesOfItsNotes) {
  EXPECT_EQ(song_->MakeSlotTrack(0), nullptr);  // the song's own blank parts
  EXPECT_EQ(song_->MakeExtraTrack(), nullptr);
  using song_test::kOn;
  // Note 60 comes twice but its sample must be collected once, so three notes lead to two samples.
  CTrk* original = MakeTrack({{0, kOn, 60, 100}, {10, kOn, 62, 100}, {20, kOn, 60, 90}});
  const auto [low, high, unused] = AddThreeSamples(original, 22050);
  original->GetDirectionTrack()->SetExclusion(4, 5);
  CSynth synth;
  song_->SetSynth(&synth);
  Place(6, original);
  // The key map is built from the song's sample list, which is filled by placing the track, so
  // this can't be done earlier.
  synth.BuildKeyMap(song_->GetSampleList());

  CTrk* made = song_->MakeSlotTrack(6);
  ASSERT_NE(made, nullptr);
  // The new track shares the slot's direction track and phrase and copies neither, so a change
  // through one is seen through the other.
  EXPECT_EQ(made->GetDirectionTrack(), original->GetDirectionTrack());
  EXPECT_EQ(made->GetTrack(), original->GetTrack());
  ASSERT_EQ(made->GetSampleCount(), 2);
  EXPECT_EQ(made->GetSample(0), low);
  EXPECT_EQ(made->GetSample(1), high);
  EXPECT_EQ(made->GetVolume(), 75);
  EXPECT_EQ(made->GetSampleRate(), 22050);
  EXPECT_EQ(made->GetBitsPerSample(), 16);
  EXPECT_EQ(made->IsLoaded(), 1);
  // Making the track clears the exclusions in the shared direction track, so the original loses
  // its 5 as well.
  EXPECT_EQ(original->GetDirectionTrack()->GetExclusion(4), 0);
  delete made;  // holds the slot's parts and samples without owning them
  // The synthesiser is local to the test, so the song must drop its pointer before it is
  // destroyed.
  song_->SetSynth(nullptr);
}

// The mix reader hands a song the master phrase of the mix it reads; nothing else sets it.
class SongWithMaster : public CSong {
 public:
  // Stores the pointer as it is and releases none held before, so the caller looks after both.
  void UseMasterPhrase(CDirectionTrack* direction) { master_direction_ = direction; }
};

TEST_F(SongDocument, MakeExtraTrackWrapsTheMasterPhraseAndMarksItsSamples) {
  // The fixture's song is replaced by the derived one. The second pointer keeps the derived type,
  // which is needed for the extra setter.
  delete song_;
  auto* song = new SongWithMaster;
  song_ = song;
  using song_test::kOn;
  CTrk* original = MakeTrack({{0, kOn, 60, 100}, {10, kOn, 62, 100}, {20, kOn, 60, 90}});
  const auto [low, high, unused] = AddThreeSamples(original, 32000);
  // Moves the third sample out of reach of notes 60 and 62, so it must be neither collected nor
  // marked.
  unused->SetLowKey(100);
  CSynth synth;
  song_->SetSynth(&synth);
  Place(9, original);
  synth.BuildKeyMap(song_->GetSampleList());
  song_->SetTempo(101.0f, 0);
  song_->SetMixName("Party");
  CDirectionTrack* master = original->GetDirectionTrack();
  // Switched off beforehand, so that the 1 found later must have been set while the extra track
  // was made.
  master->SetPhraseSwitch(0);
  song->UseMasterPhrase(master);

  CTrk* made = song_->MakeExtraTrack();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetDirectionTrack(), master);
  ASSERT_NE(made->GetTrack(), nullptr);
  EXPECT_NE(made->GetTrack(), original->GetTrack());  // a phrase of its own
  EXPECT_STREQ(made->GetName(), "Partyb.trk");
  EXPECT_EQ(made->GetVolume(), 75);
  EXPECT_EQ(made->GetTempo(), 101.0f);
  EXPECT_EQ(master->GetPhraseSwitch(), 1);
  ASSERT_EQ(made->GetSampleCount(), 2);
  EXPECT_EQ(made->GetSample(0), low);
  EXPECT_EQ(made->GetSample(1), high);
  // The collected samples are marked with the current layout, while the one no note reaches keeps
  // 0.
  EXPECT_EQ(low->GetMarker(), CSample::kCurrentLayout);
  EXPECT_EQ(high->GetMarker(), CSample::kCurrentLayout);
  EXPECT_EQ(unused->GetMarker(), 0);
  EXPECT_EQ(made->GetSampleRate(), 32000);
  EXPECT_EQ(made->GetBitsPerSample(), 16);
  EXPECT_EQ(made->IsLoaded(), 1);
  delete made;  // holds the master phrase and samples without owning them
  // The phrase is that of the track in slot 9, so the borrowed pointer is taken back before the
  // song is torn down.
  song->UseMasterPhrase(nullptr);
  song_->SetSynth(nullptr);
}

// A track that counts its own deletion.
class CountedTrk : public CTrk {
 public:
  // Only the address of the counter is kept, so the counter must live longer than the track.
  explicit CountedTrk(int* deleted) : deleted_(deleted) {}
  ~CountedTrk() override { ++*deleted_; }

 private:
  int* deleted_;
};

TEST_F(SongDocument, ASongGivesBackItsTracksWhateverMixVersionItCameFrom) {
  // A song read from an older mix keeps that mix's version word; its tracks (and the pools they
  // hold) must still go with it when another mix replaces it.
  for (WORD version : {WORD{1}, WORD{27}, WORD{28}, WORD{29}, WORD{30}}) {
    SCOPED_TRACE(version);
    delete song_;
    song_ = new CSong;
    int deleted = 0;
    auto* placed = new CountedTrk(&deleted);
    // The track is given its parts and marked loaded by hand, because a blank one wouldn't stand
    // for a track read from a mix.
    placed->SetTrack(new CTrack);
    placed->SetDirectionTrack(new CDirectionTrack);
    placed->SetLoaded(1);
    placed->SetHasContent();
    Place(4, placed);
    // The version is changed after placing, so it can only influence how the song is torn down.
    song_->SetVersion(version);
    delete song_;
    // The song is already gone, and a null pointer keeps the next round and the fixture from
    // deleting it a second time.
    song_ = nullptr;
    // Exactly one: 0 would be a leak and 2 a double delete.
    EXPECT_EQ(deleted, 1);
  }
}

}  // namespace
