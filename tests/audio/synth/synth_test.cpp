// The note-to-sample player: the key map, the semitone tables, velocity and master volume, and the
// output pump of each back end against the manual sound devices, with its error messages.
#include "audio/synth/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_backend.h"
#include "audio/output/output.h"
#include "platform/framework/collections.h"
#include "platform/sound/asio.h"
#include "platform/sound/dsound.h"
#include "platform/sound/sound_device.h"
#include "platform/sound/waveout.h"
#include "platform/widgets/answerer.h"
#include "platform/win/wintime.h"
#include "services/messages.h"
#include "services/pools.h"
#include "tests/audio/output/manual_audio_test_support.h"

namespace {

using plivex_widgets::Answerer;

// A sample that records what the synth asks of it.
class FakeSample : public CObject, public CSynthSample {
 public:
  // The class has two bases because CObArray holds CObject pointers while the key map hands out
  // CSynthSample pointers. Channel and key range are taken unchecked, so tests can pass reversed
  // or oversized ranges.
  FakeSample(int channel, int low, int high, BOOL loaded = 1)
      : channel_(channel), low_(low), high_(high), loaded_(loaded) {}

  // Counts instead of logging, so a test can tell which samples BuildKeyMap accepted: loaded ones
  // are cleared once, unloaded ones are left alone.
  void ClearVoices() override { ++cleared; }
  BOOL IsLoaded() const override { return loaded_; }
  int GetChannel() const override { return channel_; }
  int GetLowKey() const override { return low_; }
  int GetHighKey() const override { return high_; }
  // Keeps the table pointers themselves, which lets a test check that the synth passes its own
  // tables.
  void SetPitchForNote(int note, int transposition, const float* up, const float* down) override {
    calls.push_back("pitch " + std::to_string(note) + " " + std::to_string(transposition));
    lastUp = up;
    lastDown = down;
  }
  void SetVolume(int volume) override { calls.push_back("volume " + std::to_string(volume)); }
  int Play(int note, DWORD tick) override {
    calls.push_back("play " + std::to_string(note) + " " + std::to_string(tick));
    return 0;
  }
  int Stop(int note, int value) override {
    calls.push_back("stop " + std::to_string(note) + " " + std::to_string(value));
    return 0;
  }

  // A single log for all calls, so comparing it checks their order as well as their arguments.
  std::vector<std::string> calls;
  int cleared = 0;
  const float* lastUp = nullptr;
  const float* lastDown = nullptr;

 private:
  int channel_, low_, high_;
  BOOL loaded_;
};

class SynthTest : public ::testing::Test {
 protected:
  // The engine values, the mixer and the sound devices are process-wide, so each test sets them
  // back before it starts. Manual mode comes last, after the device reset, and leaves it to the
  // tests to move cursors and complete buffers.
  SynthTest() {
    ResetSynthEngine();
    ResetMessagesState();
    MixerOutputResetForTests();
    MixerResetModule();
    SoundResetForTests();
    SoundSetManualMode(true);
  }
  // The output is closed before the engine values it was started with are reset.
  ~SynthTest() override {
    audio_test::CloseAudio();
    ResetSynthEngine();
  }
};

TEST_F(SynthTest, TablesAndStartState) {
  CSynth synth;
  EXPECT_EQ(synth.GetUpTable()[0], 1.0f);
  EXPECT_EQ(synth.GetDownTable()[0], 1.0f);
  // The semitone factor is a rounded constant, so twelve steps give an octave only approximately;
  // hence a tolerance instead of an exact 2.
  EXPECT_NEAR(synth.GetUpTable()[12], 2.0f, 1e-6f);
  EXPECT_NEAR(synth.GetDownTable()[12], 0.5f, 1e-7f);
  EXPECT_NEAR(synth.GetUpTable()[7], 1.4983071f, 1e-6f);
  for (int n = 1; n < kSynthNotes; ++n) {
    EXPECT_FLOAT_EQ(synth.GetUpTable()[n], static_cast<float>(std::pow(1.059463094, n))) << n;
    EXPECT_FLOAT_EQ(synth.GetDownTable()[n], 1.0f / synth.GetUpTable()[n]) << n;
  }
  EXPECT_EQ(synth.GetMasterVolume(), 1.0f);
  // The word is the volume in 256ths, so full volume is 256 and needs more than one byte.
  EXPECT_EQ(synth.GetMasterVolumeWord(), 256);
  EXPECT_FALSE(synth.IsOutputOpen());
  EXPECT_FALSE(synth.IsWaveOutMode());
  EXPECT_FALSE(synth.IsAsioMode());
  EXPECT_EQ(synth.GetMaxBlocks(), 8);
  EXPECT_EQ(synth.GetLeadBlocks(), 8);
  EXPECT_EQ(synth.GetBackEndBlocks(), 12);
  EXPECT_STREQ(synth.GetRuntimeClass()->m_lpszClassName, "CSynth");
  EXPECT_EQ(synth.GetRuntimeClass()->m_wSchema, 9u);
}

TEST_F(SynthTest, KeyMapKeepsTheEarlierSampleWhereRangesOverlap) {
  // On channel 0, first keeps 36 to 60 and second gets only what is left, 61 to 72. Channel 16
  // lies outside the map, the reversed range 70 to 60 enters nothing, and 120 to 200 is cut at key
  // 127. The unloaded sample would show up on keys 0 to 35 if it were entered.
  FakeSample first(0, 36, 60), second(0, 48, 72), other(5, 0, 127), unloaded(0, 0, 127, 0),
      outside(16, 0, 10), upsideDown(1, 70, 60), clipped(2, 120, 200);
  CObArray samples;
  samples.Add(&first);
  // Null entries in the array are skipped, and the samples after them are still entered.
  samples.Add(nullptr);
  samples.Add(&second);
  samples.Add(&unloaded);
  samples.Add(&other);
  samples.Add(&outside);
  samples.Add(&upsideDown);
  samples.Add(&clipped);
  CSynth synth;
  synth.BuildKeyMap(samples);

  for (int n = 0; n < kSynthNotes; ++n) {
    CSynthSample* expected = n >= 36 && n <= 60 ? &first : n >= 61 && n <= 72 ? &second : nullptr;
    EXPECT_EQ(synth.GetSampleForKey(0, n), expected) << n;
    EXPECT_EQ(synth.GetSampleForKey(5, n), &other) << n;
    EXPECT_EQ(synth.GetSampleForKey(1, n), nullptr) << n;
    EXPECT_EQ(synth.GetSampleForKey(2, n), n >= 120 ? &clipped : nullptr) << n;
  }
  // Lookups outside channels 0 to 15 or keys 0 to 127 give null instead of reading beyond the map.
  EXPECT_EQ(synth.GetSampleForKey(16, 5), nullptr);
  EXPECT_EQ(synth.GetSampleForKey(-1, 40), nullptr);
  EXPECT_EQ(synth.GetSampleForKey(0, 128), nullptr);
  EXPECT_EQ(synth.GetSampleForKey(0, -1), nullptr);
  EXPECT_EQ(first.cleared, 1);
  EXPECT_EQ(second.cleared, 1);
  EXPECT_EQ(unloaded.cleared, 0);

  // A rebuild forgets what the last one entered.
  CObArray none;
  synth.BuildKeyMap(none);
  EXPECT_EQ(synth.GetSampleForKey(0, 40), nullptr);
}

TEST_F(SynthTest, NoteOnScalesTheVelocityByTheMasterVolume) {
  struct Row {
    float master;
    int velocity;
    int volume;  // what the sample is given
  };
  // Velocity is clamped to 0..127 first, then scaled and truncated: 127 at half volume is 63.5 and
  // gives 63. The row with 1000 shows the order, since scaling first would give 500 and a clamp to
  // 127.
  const Row rows[] = {
      {1.0f, 127, 127}, {0.5f, 127, 63},  {1.0f, 0, 0},
      {0.25f, 100, 25}, {1.0f, 200, 127},  // clamped before scaling
      {1.0f, -5, 0},    {0.5f, 1000, 63},
  };
  FakeSample s(3, 0, 127);
  CObArray samples;
  samples.Add(&s);
  CSynth synth;
  synth.BuildKeyMap(samples);
  for (const Row& r : rows) {
    s.calls.clear();
    synth.SetMasterVolume(r.master);
    synth.NoteOn(3, 64, r.velocity, -7, 1234);
    // Pitch and volume have to be set before Play, so the order of the three entries matters.
    // Transposition and tick reach the sample unchanged.
    EXPECT_EQ(s.calls,
              (std::vector<std::string>{"pitch 64 -7", "volume " + std::to_string(r.volume), "play 64 1234"}))
        << r.master << " " << r.velocity;
    EXPECT_EQ(s.lastUp, synth.GetUpTable());
    EXPECT_EQ(s.lastDown, synth.GetDownTable());
  }
  s.calls.clear();
  // The value of a note-off is passed on as it is, without the velocity clamp: 128 arrives as 128.
  // The calls after it name an empty channel or lie outside the map, and they must leave the log
  // untouched.
  synth.NoteOff(3, 64, 128);
  synth.NoteOn(4, 64, 100, 0, 0);  // nothing on channel 4
  synth.NoteOn(3, 128, 100, 0, 0);
  synth.NoteOn(16, 64, 100, 0, 0);
  synth.NoteOff(3, 200, 64);
  EXPECT_EQ(s.calls, (std::vector<std::string>{"stop 64 128"}));
}

TEST_F(SynthTest, MasterVolumeIsClampedAndRounded) {
  struct Row {
    float in, stored;
    uint16_t word;
  };
  // The float is stored clamped but not rounded, while the word rounds to the nearest 256th: 0.3 *
  // 256 = 76.8 gives 77, and 0.001 * 256 = 0.256 gives 0. NaN has to be caught separately, because
  // it fails every ordered comparison; it counts as silence.
  const Row rows[] = {{1.5f, 1.0f, 256}, {-0.2f, 0.0f, 0},    {0.5f, 0.5f, 128},
                      {0.3f, 0.3f, 77},  {0.001f, 0.001f, 0}, {NAN, 0.0f, 0}};
  CSynth synth;
  for (const Row& r : rows) {
    synth.SetMasterVolume(r.in);
    EXPECT_EQ(synth.GetMasterVolume(), r.stored) << r.in;
    EXPECT_EQ(synth.GetMasterVolumeWord(), r.word) << r.in;
  }
}

TEST_F(SynthTest, DirectSoundStartPrimesPumpsAndStops) {
  // The mixer has to be open before Start; with it closed, the prime fails and so does Start.
  MixerOpen(16, 44100);
  SynthEngine().maxBlocks = 4;
  SynthEngine().leadBlocks = 8;
  CSynth synth;
  ASSERT_EQ(synth.Start(), 1);
  EXPECT_TRUE(synth.IsOutputOpen());
  EXPECT_TRUE(MixerOutputOpen());
  EXPECT_EQ(GetMixerType(), MIXER_TYPE_DIRECTSOUND);
  EXPECT_EQ(synth.GetMaxBlocks(), 4);

  // The prime placed the write position; with the cursor moved on, a pump renders at most max blocks.
  const uint32_t placed = MixerOutputWritePosition();
  // One block is 256 bytes, so the stream is now one block ahead of the cursor. Pump wants a lead
  // of 8 and lacks 7 but stops at max blocks, 4, which leaves 5 ahead. PumpAlt then fills up to
  // 12, another 7.
  DirectSoundManualSetCursor(placed - 256);
  EXPECT_EQ(synth.Pump(), 4);
  EXPECT_EQ(synth.PumpAlt(), 7);  // up to the lead of 12 back-end blocks
  // The two pumps rendered 11 blocks, so a cursor 12 blocks on has overtaken the stream and the
  // whole lead of 12 is rendered anew.
  DirectSoundManualSetCursor(placed + 12 * 256);
  EXPECT_EQ(synth.FillEqual(), 12);  // back-end blocks as both counts
  EXPECT_EQ(synth.Fill(2, 2), 0);    // already 2 ahead
  EXPECT_EQ(synth.Start(), 1);       // open already: kept as it is
  EXPECT_TRUE(MixerOutputOpen());
  synth.Stop();
  EXPECT_FALSE(synth.IsOutputOpen());
  EXPECT_FALSE(MixerOutputOpen());
  // Once stopped, the pump calls are harmless no-ops, so a timer may still call them.
  EXPECT_EQ(synth.Pump(), 0);
  EXPECT_EQ(synth.Fill(4, 4), 0);
}

TEST_F(SynthTest, WaveOutModeLeavesFillingToTheNotification) {
  MixerOpen(16, 44100);
  SynthEngine().mixerType = MIXER_TYPE_WAVEOUT;
  SynthEngine().device = -1;
  SynthEngine().backEndBlocks = 6;
  CSynth synth;
  ASSERT_EQ(synth.Start(), 1);
  EXPECT_TRUE(synth.IsWaveOutMode());
  EXPECT_FALSE(synth.IsAsioMode());
  EXPECT_EQ(MixerOutputBufferBytes(), 6 * 256);
  // The calls return 0 even for large counts, because in this mode rendering here as well would
  // compete with the notification for the same stream.
  EXPECT_EQ(synth.Pump(), 0);
  EXPECT_EQ(synth.PumpAlt(), 0);
  EXPECT_EQ(synth.Fill(20, 20), 0);
  EXPECT_EQ(synth.FillEqual(), 0);
  // The notification re-queues and renders a buffer of back-end blocks by itself.
  std::vector<int16_t> out(6 * 128);
  ASSERT_NE(WaveOutManualDone(out.data(), 6 * 256), nullptr);
  EXPECT_EQ(WaveOutManualQueued(), 1);
  synth.Stop();
  EXPECT_FALSE(WaveOutManualOpen());
}

TEST_F(SynthTest, AsioStepFillsAsManyBlocksAsMillisecondsPassed) {
  ScopedManualClock clock(5000);
  MixerOpen(16, 44100);
  SynthEngine().mixerType = MIXER_TYPE_ASIO;
  SynthEngine().maxBlocks = 2;
  SynthEngine().leadBlocks = 2;
  // This is the length of one half of the ASIO buffer, and it limits what can be rendered before
  // the next switch.
  SynthEngine().backEndBlocks = 16;
  CSynth synth;
  ASSERT_EQ(synth.Start(), 1);  // the prime fills the first half
  EXPECT_TRUE(synth.IsAsioMode());
  AsioManualBufferSwitch(0);  // the driver now plays half 1, so half 0 is free

  EXPECT_EQ(synth.Pump(), 2);  // the first step after Start: lead blocks at once
  clock.clock().Advance(1);
  EXPECT_EQ(synth.Pump(), 0);  // below max blocks: nothing, and the time of the last fill stays
  clock.clock().Advance(1);
  // The two single milliseconds add up, because the call that rendered nothing left the time of
  // the last fill alone; 2 now reaches max blocks.
  EXPECT_EQ(synth.Pump(), 2);
  clock.clock().Advance(5);
  // PumpAlt is not held to max blocks here and renders one block for each of the 5 milliseconds.
  EXPECT_EQ(synth.PumpAlt(), 5);
  clock.clock().Advance(100);
  // 2 + 2 + 5 blocks are already in this half, so 16 - 9 = 7 fit, although 100 milliseconds have
  // passed.
  EXPECT_EQ(synth.Pump(), 7);  // the half ends after 16
  synth.Stop();
  EXPECT_EQ(synth.Pump(), 0);
}

TEST_F(SynthTest, FailedOpenShowsTheMixerErrorAndLeavesTheOutputClosed) {
  struct Row {
    const char* name;
    bool openMixer;
    HRESULT create;
    const char* text;
  };
  const Row rows[] = {
      {"DirectSound held by another program", true, DSERR_ALLOCATED,
       "Trouble initializing DirectSound.\nPlease make sure no other DirectSound applications are running.  "
       "Or "
       "re-boot your computer and try again.\n"},
      {"mixer closed", false, DS_OK, "Trouble filling Mixer. 258"},
  };
  for (const Row& r : rows) {
    SoundResetForTests();
    SoundSetManualMode(true);
    // Closing first lets openMixer alone decide the state, whatever the row before left behind.
    MixerClose();
    if (r.openMixer) MixerOpen(16, 44100);
    DirectSoundTestScript().create = r.create;
    CSynth synth;
    Answerer a;
    a.MessageBox(IDOK);
    EXPECT_EQ(synth.Start(), 0) << r.name;
    EXPECT_FALSE(synth.IsOutputOpen()) << r.name;
    EXPECT_FALSE(MixerOutputOpen()) << r.name;
    // Exactly one message appears for each failed Start, and its text depends on the step that
    // failed: opening DirectSound, or filling from a closed mixer.
    ASSERT_EQ(a.Seen().size(), 1u) << r.name;
    EXPECT_EQ(a.Seen()[0].text, r.text) << r.name;
    EXPECT_EQ(synth.TestOutput(), 0) << r.name;
  }
  SoundResetForTests();
  SoundSetManualMode(true);
  // The last row left the mixer closed, so it is opened again for the case that succeeds.
  // TestOutput opens the output and closes it again, so nothing may remain open afterwards.
  MixerOpen(16, 44100);
  CSynth synth;
  EXPECT_EQ(synth.TestOutput(), 1);
  EXPECT_FALSE(MixerOutputOpen());
}

TEST_F(SynthTest, FillErrorStopsTheOutput) {
  MixerOpen(16, 44100);
  CSynth synth;
  ASSERT_EQ(synth.Start(), 1);
  // With the cursor at the write position nothing is left ahead, so the next Pump has to render
  // and therefore to lock the buffer.
  DirectSoundManualSetCursor(MixerOutputWritePosition());
  // Set after Start, so that the failure falls on the fill done by Pump and not on the prime.
  DirectSoundTestScript().lockFailures = 1;
  Answerer a;
  a.MessageBox(IDOK);
  EXPECT_EQ(synth.Pump(), 0);
  ASSERT_EQ(a.Seen().size(), 1u);
  EXPECT_EQ(a.Seen()[0].text, "Trouble filling Mixer. 266");
  EXPECT_FALSE(synth.IsOutputOpen());
  EXPECT_FALSE(MixerOutputOpen());
}

// A sample that starts one real voice.
class VoiceSample : public FakeSample {
 public:
  VoiceSample() : FakeSample(0, 0, 127) {}
  // Goes to the real mixer instead of the log, so that a test can read the voice it starts from
  // the voice table. The note and tick are ignored, and each call starts a voice with the same
  // key, 1.
  int Play(int, DWORD) override {
    MixerSample block{};
    block.data = data_;
    block.format = 1;
    block.end = block.loopEnd = 1000;
    block.pitch = 0x10000;
    return MixerPlaySample(&block, 1);
  }

 private:
  int16_t data_[1100] = {};
};

class FixedClock : public MillisecondClock {
 public:
  // Time stands still, so the start delays measured below depend only on the lateness that is set.
  // The sleep returns at once, since no time would pass while waiting.
  DWORD NowMs() override { return 5000; }
  void SleepMs(DWORD) override {}
};

// On a DirectSound output a note starts one block past the stream's top-up, moved earlier by how long
// ago its tick fell; without a lateness, or with one the stream has already passed, on the next block.
TEST_F(SynthTest, NotesStartAtTheirTicksFrameOfTheStream) {
  FixedClock clock;
  SetMillisecondClock(&clock);
  MixerOpen(16, 44100);
  CSynth synth;
  ASSERT_EQ(synth.Start(), 1);
  // The pump tops up a stream that has just run dry, which gives every row the same starting
  // point.
  DirectSoundManualSetCursor(MixerOutputWritePosition());
  synth.Pump();
  VoiceSample sample;
  CObArray samples;
  samples.Add(&sample);
  synth.BuildKeyMap(samples);
  struct Row {
    double lateness;
    uint32_t delay;
  };
  // Delays are in frames and lateness in milliseconds. A block has 64 frames, and 1.0 ms at 44100
  // Hz is 44.1 frames, so 64 - 44.1 = 19.9 gives 19; 0.5 ms gives 41.95 and so 41. At 2.0 ms the
  // 88.2 frames exceed the block, and the note starts without delay. The negative value stands for
  // no lateness.
  const Row rows[] = {{0.0, 64}, {1.0, 19}, {0.5, 41}, {2.0, 0}, {-1.0, 0}};
  int32_t count = 0;
  for (size_t i = 0; i < std::size(rows); ++i) {
    synth.SetNoteLateness(rows[i].lateness);
    synth.NoteOn(0, 60, 100, 0, 0);
    // The notes are not stopped between rows and the table was empty at first, so note i sits in
    // slot i.
    EXPECT_EQ(MixerVoiceTable(&count)[i].startDelay.load(), rows[i].delay) << rows[i].lateness;
  }
  synth.SetNoteLateness(-1);
  samples.RemoveAll();
  synth.Stop();
  // The installed clock is a local object, so it has to be removed before the function returns.
  SetMillisecondClock(nullptr);
}

TEST_F(SynthTest, StopAllSamplesReleasesEveryVoice) {
  MixerOpen(16, 44100);
  static const int16_t data[2000] = {};
  MixerSample block{};
  block.data = data;
  block.format = 1;
  block.end = block.loopEnd = 1000;
  block.pitch = 0x10000;
  block.rate3 = 0x1000;
  block.target3 = static_cast<int16_t>(0xC000);
  MixerPlaySample(&block, 1);
  MixerPlaySample(&block, 2);
  CSynth synth;
  EXPECT_EQ(synth.GetActiveVoices(), 2);
  // The voices are not cut off but moved to the release stage, so they still occupy their slots;
  // the loop below looks for them there.
  synth.StopAllSamples();
  int32_t count = 0;
  MixerVoice* voices = MixerVoiceTable(&count);
  int released = 0;
  for (int32_t i = 0; i < count; ++i) {
    // A slot counts only if it has a key, which keeps unused slots out of the total.
    if (voices[i].key.load() != 0 && voices[i].stage.load() == MIXER_STAGE_RELEASE) ++released;
  }
  EXPECT_EQ(released, 2);
}

// A sample that goes leaves the key map; the others keep their keys.
TEST_F(SynthTest, SampleThatGoesLeavesTheKeyMap) {
  FakeSample kept(1, 36, 60);
  auto gone = std::make_unique<FakeSample>(0, 36, 60);
  CObArray samples;
  samples.Add(gone.get());
  samples.Add(&kept);
  CSynth synth;
  synth.BuildKeyMap(samples);
  ASSERT_EQ(synth.GetSampleForKey(0, 40), gone.get());
  // Destroying the sample is enough to clear its keys; nothing else tells the synth. The array
  // still holds the old pointer, so it must not go through BuildKeyMap again.
  gone.reset();
  for (int n = 0; n < kSynthNotes; ++n) EXPECT_EQ(synth.GetSampleForKey(0, n), nullptr) << n;
  EXPECT_EQ(synth.GetSampleForKey(1, 40), &kept);
  synth.NoteOn(0, 40, 100, 0, 0);  // nothing to play, nothing read
}

// Once a synth is made, pool memory that goes back takes the voices that read it along; the voices of
// other memory play on.
TEST_F(SynthTest, PoolMemoryGivenBackTakesItsVoices) {
  MixerOpen(16, 44100);
  CVGlobal pool;
  ASSERT_EQ(pool.ReserveMemoryPool(65536), 1);
  CSynth synth;
  // Constructing the synth has installed the hook through which the pool reports memory it takes
  // back.
  ASSERT_NE(GetPoolReleaseHook(), nullptr);
  auto* first = static_cast<int16_t*>(pool.VAlloc(4000));
  auto* second = static_cast<int16_t*>(pool.VAlloc(4000));
  std::fill(first, first + 2000, int16_t{100});
  std::fill(second, second + 2000, int16_t{100});
  static const int16_t elsewhere[2000] = {};
  MixerSample block{};
  block.format = 1;
  block.end = block.loopEnd = 1000;
  block.pitch = 0x10000;
  // All three voices are started with key 1, so only the memory they read can tell them apart when
  // the pool releases some.
  for (const int16_t* data :
       {static_cast<const int16_t*>(first), static_cast<const int16_t*>(second), elsewhere}) {
    block.data = data;
    MixerPlaySample(&block, 1);
  }
  // Freeing one allocation ends the voice that reads it, 3 - 1 = 2. Resetting the pool then ends
  // the voice on the second allocation, and the one reading the static array remains.
  pool.VFree(first);
  EXPECT_EQ(MixerActiveVoices(), 2);
  pool.ResetPool();
  EXPECT_EQ(MixerActiveVoices(), 1);
}

}  // namespace
