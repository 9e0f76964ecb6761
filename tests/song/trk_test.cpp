/*
 * Tests the CTrk track object: its settings and their limits, how they pass to its two parts and
 * its samples, deep copies with pools of their own, and preview playback into the synthesiser.
 * MakeSample writes a sample's stored bytes into memory and loads them through Serialize, so the
 * tests need no sample files. MakeTrack gives a small fixed phrase that later expectations count
 * on, down to event times and loop length. New objects go to the pool current at that moment, and
 * the pool tests compare live object counts to see where things were made.
 */
#include "song/trk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/mixer/mixer.h"
#include "audio/synth/synth.h"
#include "platform/framework/archive.h"
#include "platform/widgets/answerer.h"
#include "platform/win/wintime.h"
#include "services/random.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"
#include "song/sample.h"
#include "track_test_support.h"

namespace {

using track_test::Ev;
using track_test::Fill;

constexpr BYTE kOn = 0x90;
constexpr BYTE kOff = 0x80;

using Bytes = std::vector<uint8_t>;

// These append integers low byte first: 44100 is 0xAC44, and Put32 writes it as 44 AC 00 00.
void Put8(Bytes& b, uint8_t v) { b.push_back(v); }
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b, static_cast<uint16_t>(v >> 16));
}

// A sample as a track file stores it: mono 16-bit audio of `frames` frames counting up from `first`,
// on `channel`, answering on keys low..high, at stored pan `stored_pan` (99 is the centre).
CSample* MakeSample(int frames, int16_t first, BYTE channel, BYTE low, BYTE high, BYTE stored_pan) {
  const uint32_t audio_bytes = static_cast<uint32_t>(frames) * 2;
  Bytes b;
  // The size counts the 300-byte header and the audio, not the settings written before them: 16
  // frames give 300 + 32 = 332.
  Put32(b, 300 + audio_bytes);  // block size
  Put32(b, 44100);              // rate
  Put16(b, 0xFFFF);             // marker
  Put16(b, 63);                 // fine tune
  for (uint8_t v : {channel, uint8_t(63), uint8_t(99), low, high, uint8_t(99), stored_pan, uint8_t(0)})
    Put8(b, v);
  Put32(b, 0);
  Put8(b, 60);  // root key
  Put16(b, 0);
  Put16(b, 99);
  Put8(b, 1);                 // key tracking
  b.insert(b.end(), 160, 0);  // directory, file name
  // The header keeps its length of 300 so that it agrees with the block size above; put_at patches
  // 32-bit fields into it, low byte first.
  Bytes header(300, 0);
  auto put_at = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put_at(16, audio_bytes);
  put_at(48, 0x7FFF7FFF);
  put_at(56, 44100);
  put_at(60, 16);
  put_at(64, 1);
  b.insert(b.end(), header.begin(), header.end());
  // Counting values let a test recognise a frame: with first = 100, frame 1 holds 101.
  for (int i = 0; i < frames; ++i) Put16(b, static_cast<uint16_t>(first + i));

  auto* sample = new CSample;
  // mem is built on b's storage, so b may not grow or go away before Serialize returns.
  CMemFile mem(CMemFile::View{}, b.data(), b.size());
  CArchive ar(&mem, CArchive::load);
  sample->Serialize(ar);
  return sample;
}

class TrkTest : public ::testing::Test, public track_test::PoolTest {
 protected:
  // Runs before each test because tracks share process-wide state such as the auto-pan direction,
  // and two tests below expect their first step to go up.
  void SetUp() override { ResetTrkState(); }

  // A track with both parts made in the current pool, loaded and with content.
  CTrk* MakeTrack() {
    CTrk* trk = new CTrk;
    trk->SetTrack(new CTrack);
    trk->SetDirectionTrack(new CDirectionTrack);
    // The events lie on beats 0, 1 and 2 at 480 ticks a beat, inside the loop of 1920; the
    // loop-length and preview tests count on exactly these times.
    Fill(*trk->GetDirectionTrack(), {{0, kOn, 60, 100}, {480, kOff, 60, 64}, {960, kOn, 62, 90}});
    Fill(*trk->GetTrack(), {{0, kOn, 72, 100}, {240, kOff, 72, 64}});
    trk->GetDirectionTrack()->SetLoopLength(1920);
    trk->GetTrack()->SetLoopLength(1920);
    trk->SetLoaded(1);
    trk->SetHasContent();
    return trk;
  }
};

TEST_F(TrkTest, DefaultsAreThoseOfANewTrack) {
  CTrk trk;
  EXPECT_EQ(trk.GetName(), CString("noname"));
  EXPECT_EQ(trk.GetFileName(), CString("unnamed.trk"));
  EXPECT_EQ(trk.GetVolume(), 75);
  EXPECT_EQ(trk.GetPan(), 64);
  EXPECT_EQ(trk.GetLevelByte(), 75);
  EXPECT_EQ(trk.GetLevel(), 0.75);
  EXPECT_EQ(trk.GetSwing(), 50);
  EXPECT_EQ(trk.GetTempo(), 120.0f);
  EXPECT_EQ(trk.IsTransposed(), 1);
  EXPECT_EQ(trk.HasOwnPool(), 1);
  EXPECT_EQ(trk.GetEffectNames().GetSize(), CTrk::kEffectNameCount);
  EXPECT_EQ(trk.HasEffects(), 0);
  EXPECT_EQ(trk.IsEmpty(), 1);
}

TEST_F(TrkTest, SetDefaultsPutsEverySettingBackButKeepsWhatTheTrackHolds) {
  std::unique_ptr<CTrk> trk(MakeTrack());
  CSample* sample = MakeSample(16, 0, 0, 0, 127, 99);
  trk->GetSamples().Add(sample);
  trk->SetVersion(6);
  trk->SetFromAudio(1);
  trk->SetTempo(90.0f);
  trk->SetFileTempo(91.0f);
  trk->SetLengthTempo(92.0f);
  trk->SetSampleRate(22050);
  trk->SetBitsPerSample(8);
  trk->SetVolumeAndLevel(30);
  trk->SetPan(10);
  trk->SetPath("C:\\Tracks\\Beat.trk");
  trk->SetStoredWord(7);
  // A new track counts as transposed, and setting 0 turns that flag off, so the reset below has
  // something to put back.
  trk->SetTranspose(0);
  trk->SetSwing(80);
  trk->SetTimeOffset(-40);
  trk->SetStoredDouble(0, 3.0);
  trk->SetStoredDouble(1, 4.0);
  trk->SetPitchRatio(1.5);
  trk->SetStretchRatio(0.5);
  trk->SetPitchToTempo(0);
  trk->SetStretchToTempo(1);
  trk->SetTempoSync(1);
  trk->SetStoredDWord(9);
  trk->GetEffectWords()[3] = 5;
  trk->GetEffectParams()[7] = 1.0;
  trk->SetCopiedText("copied");
  trk->SetImported(1);
  trk->SetEffectChainValue(3);
  trk->SetAutoPanStep(12);
  trk->SetRandomPitchRange(-3, 3);
  trk->SetInfoText("info");
  trk->SetExpanded(1);
  trk->SetExpandedTick(960);
  trk->SetLevelFactor(1.27);
  CTrack* part = trk->GetTrack();

  trk->SetDefaults();
  const CTrk fresh;
  EXPECT_EQ(trk->GetVersion(), fresh.GetVersion());
  EXPECT_EQ(trk->GetFromAudio(), 0);
  EXPECT_EQ(trk->GetTempo(), 120.0f);
  EXPECT_EQ(trk->GetFileTempo(), 120.0f);
  EXPECT_EQ(trk->GetLengthTempo(), 120.0f);
  EXPECT_EQ(trk->GetTicksPerBeat(), 480);
  EXPECT_EQ(trk->GetSampleRate(), 44100);
  EXPECT_EQ(trk->GetBitsPerSample(), 16);
  EXPECT_EQ(trk->GetVolume(), 75);
  EXPECT_EQ(trk->GetLevelByte(), 75);
  EXPECT_EQ(trk->GetPan(), 64);
  EXPECT_EQ(trk->GetName(), CString("noname"));
  EXPECT_EQ(trk->GetFileName(), CString("unnamed.trk"));
  EXPECT_TRUE(trk->GetDirectory().IsEmpty());
  EXPECT_TRUE(trk->GetPath().IsEmpty());
  EXPECT_EQ(trk->GetStoredWord(), 0);
  EXPECT_EQ(trk->IsTransposed(), 1);
  EXPECT_EQ(trk->GetTranspose(), 0);
  EXPECT_EQ(trk->GetSwing(), 50);
  EXPECT_EQ(trk->GetTimeOffset(), 0);
  EXPECT_EQ(trk->GetStoredDouble(0), 0.0);
  EXPECT_EQ(trk->GetStoredDouble(1), 1.0);
  EXPECT_EQ(trk->GetPitchRatio(), 1.0);
  EXPECT_EQ(trk->GetStretchRatio(), 1.0);
  EXPECT_EQ(trk->GetPitchToTempo(), 1);
  EXPECT_EQ(trk->GetStretchToTempo(), 0);
  EXPECT_EQ(trk->GetTempoSync(), 0);
  EXPECT_EQ(trk->GetStoredDWord(), 0);
  EXPECT_EQ(trk->HasEffects(), 0);
  EXPECT_EQ(trk->GetEffectParams()[7], 0.0);
  EXPECT_EQ(trk->GetEffectNames().GetSize(), CTrk::kEffectNameCount);
  EXPECT_TRUE(trk->GetCopiedText().IsEmpty());
  EXPECT_EQ(trk->IsImported(), 0);
  EXPECT_EQ(trk->GetEffectChainValue(), 0);
  EXPECT_EQ(trk->GetAutoPanStep(), 0);
  EXPECT_EQ(trk->GetRandomPitchLow(), 0);
  EXPECT_EQ(trk->GetRandomPitchHigh(), 0);
  EXPECT_TRUE(trk->GetInfoText().IsEmpty());
  EXPECT_EQ(trk->IsExpanded(), 0);
  EXPECT_EQ(trk->GetExpandedTick(), 0u);
  EXPECT_EQ(trk->GetLevelFactor(), 1.0);
  // What the track holds stays.
  EXPECT_EQ(trk->GetTrack(), part);
  EXPECT_EQ(trk->GetSample(0), sample);
  EXPECT_EQ(trk->IsLoaded(), 1);
  // SetDefaults passes the restored volume on to the part it kept, as 75 / 100 = 0.75.
  EXPECT_DOUBLE_EQ(part->GetGain(), 0.75);
}

// Gain is volume / 100 held at 1.0, while the volume itself is kept as given: 120 reads back as
// 120 with gain 1.0. The level byte, in contrast, stops at 100.
TEST_F(TrkTest, VolumeSetsBothPartsGains) {
  struct Case {
    int volume;
    double gain;
    int byte;
  };
  const Case cases[] = {{0, 0.0, 0},    {1, 0.01, 1},    {50, 0.5, 50},
                        {99, 0.99, 99}, {100, 1.0, 100}, {120, 1.0, 120}};
  std::unique_ptr<CTrk> trk(MakeTrack());
  for (const Case& c : cases) {
    trk->SetVolume(c.volume);
    EXPECT_EQ(trk->GetVolume(), c.byte) << c.volume;
    EXPECT_DOUBLE_EQ(trk->GetTrack()->GetGain(), c.gain) << c.volume;
    EXPECT_DOUBLE_EQ(trk->GetDirectionTrack()->GetGain(), c.gain) << c.volume;
  }
  trk->SetVolumeAndLevel(120);
  EXPECT_EQ(trk->GetLevelByte(), 100);
  EXPECT_EQ(trk->GetLevel(), 1.0);
  EXPECT_EQ(trk->GetVolume(), 120);
}

// A sample's pan comes out as its own pan plus the track's pan minus 63, held at 0 from below: at
// track pan 64 the centred sample goes to 64 and the left one to 1. The sum starts from the
// sample's own pan each time, not from the last result: left is held at 0 for track pan 0, yet 127
// still gives it 0 + 64.
TEST_F(TrkTest, PanMovesEverySampleFromItsOwnPan) {
  std::unique_ptr<CTrk> trk(MakeTrack());
  CSample* centre = MakeSample(64, 0, 0, 0, 127, 99);  // scaled 63
  CSample* left = MakeSample(64, 0, 0, 0, 127, 0);
  trk->GetSamples().Add(centre);
  trk->GetSamples().Add(left);
  struct Case {
    int pan;
    int centre;
    int left;
  };
  const Case cases[] = {{63, 63, 0}, {64, 64, 1}, {0, 0, 0}, {127, 127, 64}};
  for (const Case& c : cases) {
    trk->SetPan(c.pan);
    EXPECT_EQ(trk->GetPan(), c.pan);
    EXPECT_EQ(centre->GetPan(), c.centre) << c.pan;
    EXPECT_EQ(left->GetPan(), c.left) << c.pan;
  }
}

TEST_F(TrkTest, AutoPanBouncesBetweenTheEdgesWithOneSharedDirection) {
  CTrk a, b;
  a.SetAutoPanStep(10);
  b.SetAutoPanStep(10);
  a.SetPan(120);
  std::vector<int> pans;
  for (int i = 0; i < 4; ++i) {
    a.AutoPanStep();
    pans.push_back(a.GetPan());
  }
  // From 120 a step of 10 would reach 130, so the pan stops at 127 and turns; after that it falls
  // by 10 a step.
  EXPECT_EQ(pans, (std::vector<int>{127, 117, 107, 97}));
  // The direction is the process's: b, at 5 and starting with it down, goes on down and turns at 0.
  b.SetPan(5);
  b.AutoPanStep();
  EXPECT_EQ(b.GetPan(), 0);
  b.AutoPanStep();
  EXPECT_EQ(b.GetPan(), 10);
  a.AutoPanStep();  // and a now goes up
  // This is 97 + 10: a has not moved since its last step, but b turned the direction for both.
  EXPECT_EQ(a.GetPan(), 107);

  CTrk off;
  off.SetPan(30);
  off.AutoPanStep();
  EXPECT_EQ(off.GetPan(), 30);
  off.SetAutoPanStep(-5);
  EXPECT_EQ(off.GetAutoPanStep(), 0);
  off.SetAutoPanStep(128);
  EXPECT_EQ(off.GetAutoPanStep(), 127);
}

TEST_F(TrkTest, RandomPitchDrawsFromTheStudiosGenerator) {
  CTrk trk;
  trk.SetRandomPitchRange(-2, 2);
  RandomSeed(1);  // the generator then gives 41, 18467, 6334, 26500, 19169
  std::vector<int> got;
  for (int i = 0; i < 5; ++i) {
    trk.RandomizePitch();
    got.push_back(trk.GetTranspose());
  }
  // The results fit -2 + draw * 5 / kRandomMax with the quotient cut to a whole number: 18467
  // gives 2 and so 0, 41 gives 0 and so -2. The top draw keeps the whole 5, which is how 3 comes
  // about below.
  EXPECT_EQ(got, (std::vector<int>{-2, 0, -2, 2, 0}));
  // The top of the generator's range is the one value past the high end.
  for (uint32_t seed = 0;; ++seed) {
    RandomSeed(seed);
    if (RandomNext() != kRandomMax) continue;
    // The check above used up the draw, so the seed is set again for RandomizePitch to get the
    // same one.
    RandomSeed(seed);
    trk.RandomizePitch();
    EXPECT_EQ(trk.GetTranspose(), 3);
    break;
  }
  trk.SetRandomPitchRange(30, -30);
  // The low end 30 is held to 24, and a high end below the low one is raised to it.
  EXPECT_EQ(trk.GetRandomPitchLow(), 24);
  EXPECT_EQ(trk.GetRandomPitchHigh(), 24);
  trk.SetTranspose(5);
  trk.RandomizePitch();  // low equals high: nothing
  EXPECT_EQ(trk.GetTranspose(), 5);
  trk.SetTranspose(40);
  EXPECT_EQ(trk.GetTranspose(), 24);
  trk.SetTranspose(0);
  EXPECT_EQ(trk.IsTransposed(), 0);
}

TEST_F(TrkTest, SwingTimeOffsetAndChannelReachBothPartsAndTheSamples) {
  std::unique_ptr<CTrk> trk(MakeTrack());
  CSample* sample = MakeSample(16, 0, 0, 0, 127, 99);
  trk->GetSamples().Add(sample);
  trk->SetSwing(150);
  EXPECT_EQ(trk->GetSwing(), 100);
  EXPECT_EQ(trk->GetTrack()->GetSwing(), 100);
  EXPECT_EQ(trk->GetDirectionTrack()->GetSwing(), 100);
  trk->SetTimeOffset(-30);
  EXPECT_EQ(trk->GetTrack()->GetTimeOffset(), -30);
  EXPECT_EQ(trk->GetDirectionTrack()->GetTimeOffset(), -30);
  // Turned off first so that the loop below shows SetChannel switching the remap on by itself.
  trk->GetTrack()->SetRemapOn(0);
  trk->SetChannel(9);
  for (CTrack* part : {trk->GetTrack(), static_cast<CTrack*>(trk->GetDirectionTrack())}) {
    EXPECT_EQ(part->GetRemapOn(), 1);
    EXPECT_EQ(part->GetRemapChannel(), 9);
  }
  EXPECT_EQ(sample->GetChannel(), 9);
}

TEST_F(TrkTest, PathsAndNames) {
  CTrk trk;
  // The name is what stands between the last backslash and the last dot; SetName then rebuilds the
  // file name and path in the same directory.
  trk.SetPath("C:\\Tracks\\Beat.trk");
  EXPECT_EQ(trk.GetName(), CString("Beat"));
  EXPECT_EQ(trk.GetFileName(), CString("Beat.trk"));
  EXPECT_EQ(trk.GetDirectory(), CString("C:\\Tracks\\"));
  trk.SetName("Bass");
  EXPECT_EQ(trk.GetFileName(), CString("Bass.trk"));
  EXPECT_EQ(trk.GetPath(), CString("C:\\Tracks\\Bass.trk"));
  // With no dot the name is empty, and with no backslash the directory still becomes a lone
  // backslash.
  trk.SetPath("Beat");
  EXPECT_EQ(trk.GetName(), CString(""));
  EXPECT_EQ(trk.GetFileName(), CString("Beat"));
  EXPECT_EQ(trk.GetDirectory(), CString("\\"));
  // Neither the dot in the folder nor the first dot in the file name ends the name.
  trk.SetPath("D:\\a.b\\Loop.1.trk");
  EXPECT_EQ(trk.GetName(), CString("Loop.1"));
}

TEST_F(TrkTest, TempoRatiosEffectsAndLoopLength) {
  std::unique_ptr<CTrk> trk(MakeTrack());
  trk->SetTempo(120.0f);
  // 480 ticks a beat times 120 beats a minute over 60000 ms is 0.96. The rate is the same in 1/256
  // ticks, 245.76 cut to 245, which is why the clock below reads 478 and not 480.
  EXPECT_FLOAT_EQ(trk->GetPreviewTicksPerMs(), 0.96f);
  EXPECT_EQ(trk->GetPreviewRate(), 245u);
  {
    // The manual clock stands at the preview's start time, so exactly 500 ms pass however fast the
    // test runs.
    ScopedManualClock clock(1000);
    trk->SetPreviewStart(1000);
    clock.clock().Advance(500);
    EXPECT_EQ(trk->PreviewClock(), 478u);  // 500 x 245 >> 8
  }

  // The result is -12 * log2(ratio): half the ratio is an octave up, double is an octave down.
  EXPECT_EQ(CTrk::PitchRatioToSemitones(1.0), 0.0);
  EXPECT_NEAR(CTrk::PitchRatioToSemitones(0.5), 12.0, 1e-6);
  EXPECT_NEAR(CTrk::PitchRatioToSemitones(2.0), -12.0, 1e-6);

  trk->GetEffectWords()[21] = 12;
  trk->GetEffectWords()[24] = 2;
  trk->GetEffectParams()[250] = 1200.0;
  trk->SetParamCursor(60);
  EXPECT_EQ(trk->HasEffects(), 1);
  trk->ClearEffects();
  // This is 0 although word 24 still holds 2, so that word does not count as an effect.
  EXPECT_EQ(trk->HasEffects(), 0);
  EXPECT_EQ(trk->GetEffectWords()[24], 2);  // the trailing word stays
  EXPECT_EQ(trk->GetEffectParams()[250], 0.0);
  EXPECT_EQ(trk->GetParamCursor(), 0);

  // 1920 / 480 = 4 beats. Shortening to 2 beats makes the loop 960 ticks and drops the note-on at
  // 960, since an event has to lie before the loop's end.
  EXPECT_EQ(trk->GetLoopLengthBeats(), 4);
  trk->SetLoopLengthBeats(2);
  EXPECT_EQ(trk->GetLoopLengthBeats(), 2);
  EXPECT_EQ(track_test::Events(*trk->GetDirectionTrack()->GetMidiFile()),
            (std::vector<Ev>{{0, kOn, 60, 100}, {480, kOff, 60, 64}}));
  EXPECT_EQ(trk->GetTrack()->GetLoopLength(), 960u);
}

TEST_F(TrkTest, SlotStateGoesThroughOnlyForALoadedTrack) {
  std::unique_ptr<CTrk> trk(MakeTrack());
  trk->SetLoaded(0);
  trk->PressKey();
  EXPECT_EQ(trk->IsActive(), 0);
  trk->SetLoaded(1);
  trk->PressKey();
  EXPECT_EQ(trk->IsActive(), 1);
  EXPECT_EQ(trk->IsKeyHeld(), 1);
  trk->SetStateBit3();  // no transposition: no FX
  EXPECT_EQ(trk->HasStateBit3(), 0);
  trk->SetTranspose(3);
  trk->SetStateBit3();
  EXPECT_EQ(trk->HasStateBit3(), 1);
  trk->Lock();
  EXPECT_EQ(trk->IsLocked(), 1);
  trk->Select();
  EXPECT_EQ(trk->IsSelected(), 1);
  // ClearState takes the content flag with it, so a track that still has notes counts as empty
  // until SetHasContent is called again.
  trk->ClearState();
  EXPECT_EQ(trk->IsActive(), 0);
  EXPECT_EQ(trk->IsSelected(), 0);
  EXPECT_EQ(trk->IsEmpty(), 1);
  trk->SetHasContent();
  EXPECT_EQ(trk->IsEmpty(), 0);
}

TEST_F(TrkTest, SampleListsTakeTheFirstEmptyEntriesThenGrow) {
  std::unique_ptr<CTrk> trk(MakeTrack());
  CSample* a = MakeSample(8, 0, 0, 0, 60, 99);
  CSample* b = MakeSample(8, 0, 0, 61, 127, 99);
  CSample* c = MakeSample(8, 0, 0, 61, 127, 99);
  trk->GetSamples().Add(a);
  trk->GetSamples().Add(b);
  trk->GetSamples().Add(c);
  CObArray list;
  // The address serves as a marker and must not be read through as an object.
  CObject* other = reinterpret_cast<CObject*>(&list);  // any entry that is not empty
  list.Add(nullptr);
  list.Add(other);
  list.Add(nullptr);
  // a fills index 0 and b index 2; with no gap left, c is appended at 3.
  trk->AddSamplesTo(list);
  ASSERT_EQ(list.GetSize(), 4);
  EXPECT_EQ(list.GetAt(0), a);
  EXPECT_EQ(list.GetAt(1), other);
  EXPECT_EQ(list.GetAt(2), b);
  EXPECT_EQ(list.GetAt(3), c);
  trk->RemoveSamplesFrom(list);
  // Removal empties the samples' places without closing up the list, so other stays at index 1.
  EXPECT_EQ(list.GetAt(0), nullptr);
  EXPECT_EQ(list.GetAt(1), other);
  EXPECT_EQ(list.GetAt(3), nullptr);
}

// ---- copies ----

size_t LiveIn(CVGlobal* pool) { return pool ? pool->GetLiveObjectCount() : 0; }

TEST_F(TrkTest, MemorySizeCountsThePartsTheBlocksAndTheSampleObjects) {
  std::unique_ptr<CTrk> trk(MakeTrack());
  const DWORD buffers = trk->GetTrack()->GetMidiFile()->GetBufferSize() +
                        trk->GetDirectionTrack()->GetMidiFile()->GetBufferSize();
  // With no samples the size is the two phrases' buffers plus a fixed 1360. The sample added below
  // brings its block and 328 more, and the factor scales only the block.
  EXPECT_EQ(trk->GetMemorySize(1.0), buffers + 1360);
  CSample* sample = MakeSample(1000, 0, 0, 0, 127, 99);
  trk->GetSamples().Add(sample);
  const DWORD block = sample->GetBlockSize();
  EXPECT_EQ(trk->GetMemorySize(1.0), buffers + 1360 + block + 328);
  EXPECT_EQ(trk->GetMemorySize(0.5), buffers + 1360 + block / 2 + 328);
}

TEST_F(TrkTest, CloneIsDeepAndLivesInAPoolOfItsOwn) {
  std::unique_ptr<CTrk> trk(MakeTrack());
  trk->SetName("Drums");
  trk->SetVolume(40);
  trk->SetTranspose(-3);
  trk->SetSwing(70);
  trk->SetRandomPitchRange(-1, 4);
  trk->GetEffectWords()[0] = 7;
  trk->GetEffectParams()[3] = 2.5;
  trk->GetDirectionTrack()->SetTriggerMode(5);
  CSample* left = MakeSample(500, 100, 0, 60, 60, 0);
  CSample* right = MakeSample(500, -100, 0, 127, 127, 198);
  left->SetPartner(right);
  trk->GetSamples().Add(left);
  trk->GetSamples().Add(nullptr);  // an empty entry: partners still go by place
  trk->GetSamples().Add(right);

  // Counted once the track is complete, so a later difference comes from the clones.
  const size_t live_before = pool_.GetLiveObjectCount();
  std::unique_ptr<CTrk> copy(trk->Clone());
  ASSERT_TRUE(copy);
  // Here only the copy's own object and the phrase of its preview echo.
  EXPECT_EQ(pool_.GetLiveObjectCount(), live_before + 2);

  CVGlobal* own = copy->GetMemoryPool();
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, &pool_);
  EXPECT_EQ(copy->GetTrack()->GetOwningPool(), own);
  EXPECT_EQ(copy->GetDirectionTrack()->GetOwningPool(), own);
  // The empty entry is not carried over: the samples close up to places 0 and 1, and the partner
  // link has to lead to the copy's own sample, not to the original right.
  ASSERT_EQ(copy->GetSampleCount(), 2);
  EXPECT_EQ(copy->GetSample(0)->GetOwningPool(), own);
  EXPECT_EQ(copy->GetSample(1)->GetOwningPool(), own);
  EXPECT_EQ(copy->GetSample(0)->GetPartner(), copy->GetSample(1));
  EXPECT_EQ(LiveIn(own), 6u);  // two parts, their two phrases, two samples

  // Same settings and material.
  EXPECT_EQ(copy->GetName(), CString("Drums"));
  EXPECT_EQ(copy->GetVolume(), 40);
  EXPECT_EQ(copy->GetTranspose(), -3);
  EXPECT_EQ(copy->GetSwing(), 70);
  EXPECT_EQ(copy->GetRandomPitchHigh(), 4);
  EXPECT_EQ(copy->GetEffectWords()[0], 7);
  EXPECT_EQ(copy->GetEffectParams()[3], 2.5);
  EXPECT_EQ(copy->GetDirectionTrack()->GetTriggerMode(), 5);
  EXPECT_EQ(copy->HasContent(), 1);
  EXPECT_EQ(copy->GetDirectionTrack()->GetMidiFile()->CopyContents(),
            trk->GetDirectionTrack()->GetMidiFile()->CopyContents());
  EXPECT_EQ(copy->GetTrack()->GetMidiFile()->CopyContents(), trk->GetTrack()->GetMidiFile()->CopyContents());
  EXPECT_EQ(copy->GetSample(0)->GetDataLength(), left->GetDataLength());
  EXPECT_EQ(std::memcmp(copy->GetSample(0)->GetData(), left->GetData(), left->GetDataLength()), 0);

  // Changing the copy leaves the original.
  Fill(*copy->GetDirectionTrack(), {{0, kOn, 40, 1}});
  copy->GetSample(0)->ScaleLevels(0.0);
  copy->SetPan(0);
  copy->GetDirectionTrack()->SetTriggerMode(1);
  EXPECT_EQ(trk->GetDirectionTrack()->GetTriggerMode(), 5);
  EXPECT_EQ(track_test::Events(*trk->GetDirectionTrack()->GetMidiFile()).size(), 3u);
  EXPECT_EQ(left->GetData()[1], 101);
  EXPECT_EQ(right->GetPan(), 127);
  // The copied sample keeps its own pan as the base: 127 + 0 - 63 = 64.
  EXPECT_EQ(copy->GetSample(1)->GetPan(), 64);

  // A copy of the copy gets a pool of its own again, and releasing the first copy takes only its pool.
  std::unique_ptr<CTrk> second(copy->Clone());
  ASSERT_TRUE(second);
  EXPECT_NE(second->GetMemoryPool(), own);
  // second must not rest on anything in copy's pool, because its phrase and sample count are read
  // after copy is gone. The live count stays two above the start, now for second's own pair.
  copy.reset();
  EXPECT_EQ(pool_.GetLiveObjectCount(), live_before + 2);
  EXPECT_EQ(second->GetSampleCount(), 2);
  EXPECT_EQ(track_test::Events(*second->GetDirectionTrack()->GetMidiFile()),
            (std::vector<Ev>{{0, kOn, 40, 1}}));
  second.reset();
  EXPECT_EQ(pool_.GetLiveObjectCount(), live_before);
}

TEST_F(TrkTest, ReleasingATrackWithAPoolReleasesEverythingInIt) {
  auto* pool = new CVGlobal;
  ASSERT_EQ(pool->ReserveMemoryPool(1 << 18), 1);
  // The track is made before the guard, so it lies outside the pool it is about to own; releasing
  // that pool must not take the track itself.
  std::unique_ptr<CTrk> trk(new CTrk);
  {
    CPoolGuard guard(pool);
    trk->SetTrack(new CTrack);
    trk->SetDirectionTrack(new CDirectionTrack);
    Fill(*trk->GetDirectionTrack(), {{0, kOn, 60, 100}});
    trk->GetSamples().Add(MakeSample(200, 0, 0, 0, 127, 99));
  }
  trk->SetMemoryPool(pool);
  // Two parts, their two phrases and one sample.
  EXPECT_EQ(pool->GetLiveObjectCount(), 5u);
  // The pool goes with the track's objects, so the test does not use its own pool pointer after
  // this call.
  trk->ReleaseObjects();
  EXPECT_EQ(trk->GetMemoryPool(), nullptr);
  EXPECT_EQ(trk->GetTrack(), nullptr);
  EXPECT_EQ(trk->GetDirectionTrack(), nullptr);
  EXPECT_EQ(trk->GetSampleCount(), 0);
}

TEST_F(TrkTest, PreviewStepsPlayTheDirectionPhraseThroughTheSynthesiser) {
  std::unique_ptr<CTrk> trk(MakeTrack());
  trk->SetAutoPanStep(10);
  trk->SetPan(64);
  trk->GetDirectionTrack()->SetTriggerMode(0);
  // Start and the play mode come before a run of steps; the second run below repeats them to begin
  // at tick 0 again.
  trk->GetDirectionTrack()->Start(0);
  trk->GetDirectionTrack()->SetPlayMode(kPlayStart);
  // Without a synthesiser nothing sounds, but each note-on still steps the auto-pan.
  trk->PreviewPhraseStep(0);
  EXPECT_EQ(trk->GetPan(), 74);
  trk->PreviewPhraseStep(480);  // a note-off: no step
  EXPECT_EQ(trk->GetPan(), 74);
  trk->PreviewPhraseStep(960);
  EXPECT_EQ(trk->GetPan(), 84);

  const BYTE bytes[] = {0x90, 60, 100, 0x45, 0x80, 60, 64, 0x90, 61};  // a stray byte, a cut-off message
  trk->SetRandomPitchRange(0, 0);
  // Starting from 5 makes it visible that PlayBytes leaves the transpose at 0.
  trk->SetTranspose(5);
  // The 0x45 is skipped and the last note-on lacks its velocity, so the pan takes one step of 10,
  // from 84 to 94; had the cut-off message counted, it would be 104.
  trk->PlayBytes(bytes, sizeof bytes, 0);
  EXPECT_EQ(trk->GetPan(), 94);  // one whole note-on
  EXPECT_EQ(trk->GetTranspose(), 0);

  // With a synthesiser the note-on starts the mapped sample's voice and the note-off releases it.
  MixerOpen(16, 44100);
  CSample* sample = MakeSample(4000, 0, 0, 0, 127, 99);
  trk->GetSamples().Add(sample);
  CSynth synth;
  // The map is built once the sample is in the list; with keys 0 to 127 it answers note 60.
  synth.BuildKeyMap(trk->GetSamples());
  trk->SetSynth(&synth);
  trk->GetDirectionTrack()->Start(0);
  trk->GetDirectionTrack()->SetPlayMode(kPlayStart);
  trk->PreviewPhraseStep(0);
  EXPECT_EQ(sample->GetActiveVoices(), 1);
  EXPECT_EQ(sample->GetVoiceEntry(0).note, 60);
  EXPECT_EQ(MixerActiveVoices(), 1);
  // The note-off at 480 frees the voice, so the sample has none left when the mixer closes.
  trk->PreviewPhraseStep(480);
  EXPECT_EQ(sample->GetActiveVoices(), 0);
  trk->PreviewEchoStep(480);  // the echo is idle: nothing
  MixerClose();
}

}  // namespace
