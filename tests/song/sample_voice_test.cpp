// Notes to voices: the play block each note gives through the synth (pitch, gains, pan, loop points),
// the six voice entries, stereo pairs, tempo-synced starts and the stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/state/levels.h"
#include "audio/synth/synth.h"
#include "platform/framework/collections.h"
#include "platform/widgets/answerer.h"
#include "sample_test_support.h"
#include "song/sample.h"

namespace {

using sample_test::FindVoice;
using sample_test::NewSample;
using sample_test::Ramp;
using sample_test::SampleTest;
using sample_test::Voice;

// The playback rate a note gives, as the pitch rule states it (indices held inside the tables).
uint32_t ExpectedPlayback(const CSample& s, int note, int t, const float* up, const float* down) {
  int n;
  bool raise;
  // Without key tracking the note plays no part, and the transposition alone picks the table
  // entry, held to 127 either way: -5 gives down[5] and 300 gives up[127]. Zero counts as raising,
  // but the n == 0 case returns before either table is read.
  if (!s.GetKeyTracking()) {
    t = std::clamp(t, -127, 127);
    n = std::abs(t);
    raise = t >= 0;
  } else {
    // The order matters: the note is first held inside the sample's key range, then transposed,
    // then held to 0..127, so a transposition may still carry the key out of the range. Note 100
    // transposed by 100 ends at key 127, which is 67 above a root of 60 and reads up[67].
    const int k = std::clamp(std::clamp(note, s.GetLowKey(), s.GetHighKey()) + t, 0, 127);
    n = std::abs(s.GetRootKey() - k);
    raise = k >= s.GetRootKey();
  }
  if (n == 0) return s.GetRate();
  // The product is formed in double and then truncated, not rounded. The tests compare rates for
  // equality, so a different rounding here would fail them.
  return static_cast<uint32_t>(s.GetRate() * static_cast<double>(raise ? up[n] : down[n]));
}

// The mixer pitch for a playback rate, on a scale where 65535 stands for 44100 Hz. The scale is
// truncated before it is multiplied: a 22050 Hz sample gets 32767 from 32767.5. A 44100 Hz sample
// played at 88200 gives 2 x 65535 = 131070.
uint32_t ExpectedPitch(uint32_t playback, uint32_t rate) {
  const double scale = std::trunc(rate * (1.0 / 44100.0) * 65535.0);
  return static_cast<uint32_t>(static_cast<double>(playback) / rate * scale);
}

// Each row plays one note on emptied voices, then finds the mixer's voice through the serial in
// the sample's first entry and compares it with values worked out from the sample's settings and
// the level tables. The two samples differ in channel, rate, length, pan and key tracking, so a
// voice taken from the wrong one fails several checks.
TEST_F(SampleTest, NotesToVoices) {
  const std::vector<int16_t> audioA = Ramp(5000), audioB = Ramp(3000, 100);
  CSample* a = NewSample(audioA, 44100);
  a->SetChannel(0);
  a->SetKeyTracking(1);
  a->SetPan(20);
  CSample* b = NewSample(audioB, 22050);
  b->SetChannel(1);
  b->SetLowKey(30);
  b->SetHighKey(90);
  b->SetPan(100);
  CObArray samples;
  samples.Add(a);
  samples.Add(b);
  CSynth synth;
  // Channels and key ranges are in place before the map is built, so the rows that expect no
  // answer test settings the map has already been given.
  synth.BuildKeyMap(samples);

  struct Row {
    int channel, note, velocity, transposition;
    CSample* sample;  // expected to answer, or null
    uint32_t pitch;   // 0: by the formula only
    int volume;       // the volume the velocity gives at master 1.0
  };
  const Row rows[] = {
      {0, 60, 127, 0, a, 65535, 127},                                // the root at the sample's own rate
      {0, 72, 100, 0, a, 131070, 100},                               // an octave up plays at 88200
      {0, 48, 100, 0, a, 32767, 100},                                // an octave down at 22050
      {0, 60, 127, 12, a, 131070, 127},                              // transposition moves the key
      {0, 100, 64, 100, a, 0, 64},                                   // key beyond the table: held at 127
      {0, 5, 64, -100, a, 0, 64},                                    // and at 0
      {1, 60, 64, 0, b, 32767, 64},                                  // no key tracking: the sample's own rate
      {1, 60, 64, -5, b, 0, 64},        {1, 60, 64, 300, b, 0, 64},  // transposition held inside the table
      {1, 60, 300, 0, b, 32767, 127},                                // velocity clamped
      {1, 20, 100, 0, nullptr, 0, 0},                                // below the key range
      {2, 60, 100, 0, nullptr, 0, 0},                                // nothing on the channel
      {16, 60, 100, 0, nullptr, 0, 0},
  };
  for (const Row& r : rows) {
    // ClearVoices frees the sample's entries but does not touch the mixer, so the kill is needed
    // as well; with serial 0 it reaches every voice. Leaving either out would let an earlier row's
    // note upset the counts of one below.
    a->ClearVoices();
    b->ClearVoices();
    MixerKillSample(0, 0);
    synth.NoteOn(r.channel, r.note, r.velocity, r.transposition, 0);
    const int expectedVoices = r.sample ? 1 : 0;
    EXPECT_EQ(MixerActiveVoices(), expectedVoices) << r.channel << "/" << r.note;
    if (!r.sample) continue;
    ASSERT_EQ(r.sample->GetActiveVoices(), 1);
    const Voice v = FindVoice(r.sample->GetVoiceEntry(0).serial);
    ASSERT_TRUE(v.found);
    const uint32_t playback =
        ExpectedPlayback(*r.sample, r.note, r.transposition, synth.GetUpTable(), synth.GetDownTable());
    EXPECT_EQ(r.sample->GetPlaybackRate(), playback) << r.note << " " << r.transposition;
    const uint32_t pitch = ExpectedPitch(playback, r.sample->GetRate());
    // Where a row gives a pitch, the formula's own result is checked against a literal, so a
    // mistake made the same way in the helper and in the sample would still show.
    if (r.pitch) {
      EXPECT_EQ(pitch, r.pitch);
    }
    EXPECT_EQ(v.pitch, pitch) << r.note << " " << r.transposition;
    EXPECT_EQ(v.data, r.sample->GetData());
    // Voice positions count 16-bit samples, not bytes, and stop 64 samples short of the end: 5000
    // samples end at 4936 and 3000 at 2936.
    const uint32_t end = r.sample->GetDataLength() / 2 - 64;
    EXPECT_EQ(v.end, end);
    EXPECT_EQ(v.loopEnd, end);
    EXPECT_EQ(v.oneShot, 1);
    EXPECT_EQ(v.channelGain, kSynthChannelGain);
    // The note leaves its clamped velocity behind as the sample's volume, and that volume picks
    // the gain. Velocity 300 is therefore checked against volumeGain[127].
    EXPECT_EQ(r.sample->GetVolume(), r.volume);
    EXPECT_EQ(v.sampleGain, LevelTables().volumeGain[r.volume]);
    EXPECT_EQ(v.pan, LevelTables().panGain[r.sample->GetPan()]);
    EXPECT_EQ(v.envelopeStart, 0);
    // No attack or decay; the release falls at 0x1000 to 0xC000.
    EXPECT_EQ(v.rate1, 0);
    EXPECT_EQ(v.target1, 0);
    EXPECT_EQ(v.rate2, 0);
    EXPECT_EQ(v.target2, 0);
    EXPECT_EQ(v.rate3, 0x1000);
    // The field is a signed 16-bit value, so 0xC000 must be cast to -16384; as a plain int it
    // would be 49152 and could not match.
    EXPECT_EQ(v.target3, static_cast<int16_t>(0xC000));
  }
}

TEST_F(SampleTest, NoteOffStopsExactlyThatVoice) {
  const std::vector<int16_t> audio = Ramp(4000);
  CSample* s = NewSample(audio, 44100);
  CObArray samples;
  samples.Add(s);
  CSynth synth;
  synth.BuildKeyMap(samples);
  synth.NoteOn(0, 60, 100, 0, 0);
  synth.NoteOn(0, 64, 100, 0, 0);
  synth.NoteOn(0, 67, 100, 0, 0);
  // The serials are noted before any stop, because they are the link to the mixer's voices once
  // the entries have been freed.
  const uint32_t s60 = s->GetVoiceEntry(0).serial, s64 = s->GetVoiceEntry(1).serial,
                 s67 = s->GetVoiceEntry(2).serial;
  synth.NoteOff(0, 64, 64);
  EXPECT_EQ(FindVoice(s64).stage, MIXER_STAGE_RELEASE);
  EXPECT_NE(FindVoice(s60).stage, MIXER_STAGE_RELEASE);
  EXPECT_NE(FindVoice(s67).stage, MIXER_STAGE_RELEASE);
  EXPECT_EQ(s->GetActiveVoices(), 2);
  // The entry is marked free where it stands; the later entry does not move down into its slot.
  EXPECT_EQ(s->GetVoiceEntry(1).note, CSample::kFreeEntry);

  // 128 lets the note ring on: its entry is freed, its voice keeps playing.
  synth.NoteOff(0, 60, 128);
  EXPECT_EQ(s->GetActiveVoices(), 1);
  EXPECT_NE(FindVoice(s60).stage, MIXER_STAGE_RELEASE);
  EXPECT_TRUE(FindVoice(s60).found);

  // A note with no entry changes nothing.
  EXPECT_EQ(s->Stop(61, 64), 0);
  EXPECT_EQ(s->GetActiveVoices(), 1);
  EXPECT_NE(FindVoice(s67).stage, MIXER_STAGE_RELEASE);
  EXPECT_EQ(s->Stop(67, 64), 0);
  EXPECT_EQ(FindVoice(s67).stage, MIXER_STAGE_RELEASE);
  // The result tells two cases apart: 0 while the sample still has active voices, even if the note
  // has no entry, as with 61 above, and -1 when it has none.
  EXPECT_EQ(s->Stop(67, 64), -1);  // none active
}

// A mono note takes one of the six entries and a stereo note takes two, so the limit is six mono
// notes or three stereo ones. A note that does not fit is refused with -1 and adds no voice to the
// mixer.
TEST_F(SampleTest, SixEntriesAndStereoPairs) {
  const std::vector<int16_t> audio = Ramp(4000);
  CSample* mono = NewSample(audio, 44100);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(mono->Play(60 + i, 0), 0);
  EXPECT_EQ(mono->GetActiveVoices(), 6);
  EXPECT_EQ(mono->Play(70, 0), -1);
  EXPECT_EQ(MixerActiveVoices(), 6);
  mono->ClearVoices();  // no mixer call
  EXPECT_EQ(mono->GetActiveVoices(), 0);
  EXPECT_EQ(MixerActiveVoices(), 6);
  // The six mono voices are still sounding after ClearVoices. Without this kill the stereo part
  // would count twelve voices instead of six.
  MixerKillSample(0, 0);

  const std::vector<int16_t> right = Ramp(3000, 500);
  CSample* left = NewSample(audio, 44100);
  CSample* partner = NewSample(right, 44100);
  // Opposite pans let the two voices of a pair be told apart by their gains, panGain[0] and
  // panGain[127].
  left->SetPan(0);
  partner->SetPan(127);
  left->SetStereo(1);
  left->SetPartner(partner);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(left->Play(60 + i, 0), 0);
  EXPECT_EQ(left->GetActiveVoices(), 6);
  EXPECT_EQ(MixerActiveVoices(), 6);
  EXPECT_EQ(left->Play(63, 0), -1);  // a fourth stereo note

  // Both voices of a stereo note are recorded in the left sample's entries, its own first and the
  // partner's next, and both entries carry the same note.
  const Voice l = FindVoice(left->GetVoiceEntry(0).serial);
  const Voice r = FindVoice(left->GetVoiceEntry(1).serial);
  EXPECT_EQ(left->GetVoiceEntry(1).note, 60);
  EXPECT_EQ(l.data, left->GetData());
  EXPECT_EQ(r.data, partner->GetData());
  EXPECT_EQ(l.pan, LevelTables().panGain[0]);
  EXPECT_EQ(r.pan, LevelTables().panGain[127]);
  EXPECT_EQ(l.end, 4000u - 64);
  EXPECT_EQ(r.end, 3000u - 64);  // the shorter partner ends at its own end
  // The partner takes the pitch of the left sample, which keeps the two sides in step even though
  // their lengths differ.
  EXPECT_EQ(l.pitch, r.pitch);

  // A stereo stop releases both voices of the note.
  EXPECT_EQ(left->Stop(60, 64), 0);
  EXPECT_EQ(left->GetActiveVoices(), 4);
  // Entry 2 belongs to the next note, 61, and must still be in its attack: the stop may not spill
  // over to the neighbouring pair.
  EXPECT_EQ(FindVoice(left->GetVoiceEntry(2).serial).stage, MIXER_STAGE_ATTACK);
  int released = 0;
  int32_t count = 0;
  // The whole mixer table is counted, since the entries of the stopped note are free by now. Slots
  // with a zero key are skipped, and exactly the two voices of note 60 may be in release.
  MixerVoice* voices = MixerVoiceTable(&count);
  for (int32_t i = 0; i < count; ++i)
    released += voices[i].key.load() && voices[i].stage.load() == MIXER_STAGE_RELEASE;
  EXPECT_EQ(released, 2);
}

// With the mixer closed, Play still returns 0, so the caller cannot tell from the result that
// nothing started. What matters is that no entry is kept: an entry holding serial 0 would, when
// stopped, reach voices of other samples.
TEST_F(SampleTest, FailedStartLeavesNoSerialThatStopsEveryVoice) {
  const std::vector<int16_t> audio = Ramp(4000);
  CSample* refused = NewSample(audio, 44100);
  CSample* other = NewSample(audio, 44100);
  MixerClose();
  EXPECT_EQ(refused->Play(60, 0), 0);  // the mixer gives serial 0
  EXPECT_EQ(refused->GetActiveVoices(), 0);
  MixerOpen(32, 44100);
  // This voice is the bystander. It must still be in its attack after the refused sample is told
  // to stop.
  ASSERT_EQ(other->Play(62, 0), 0);
  const uint32_t serial = other->GetVoiceEntry(0).serial;
  EXPECT_EQ(refused->Stop(60, 64), -1);
  EXPECT_EQ(FindVoice(serial).stage, MIXER_STAGE_ATTACK);
}

// The start position is the tick taken modulo the loop length. At 120 beats a minute and 480 ticks
// a beat, one tick is 45.9375 samples, so the 1920-tick loop spans 88200 samples while the audio
// holds 30000. Ticks from 654 on within the loop therefore have no audio left.
TEST_F(SampleTest, TempoSyncedStartsJoinTheLoopWithAFadeIn) {
  const std::vector<int16_t> audio = Ramp(30000);
  CSample* s = NewSample(audio, 44100);
  s->SetTempoSync(1);
  s->SetSyncLoop(1920);
  s->SetSyncTempo(120.0f);
  struct Row {
    DWORD tick;
    uint32_t offsetSamples;  // where the voice starts; ~0u: nothing plays
  };
  const Row rows[] = {
      {2400, 22050},  // 480 ticks into the loop: half a second
      {1920, 0},      // on the loop start, still faded in
      {2, 92},        // 2 ticks = 91.875 samples: 183 bytes, rounded up to 184
      {1919, ~0u},    // past the end of the audio
  };
  for (const Row& r : rows) {
    s->ClearVoices();
    MixerKillSample(0, 0);
    // Play returns 0 even when the position lies past the audio, so the entry count is what shows
    // whether a voice started.
    EXPECT_EQ(s->Play(60, r.tick), 0);
    if (r.offsetSamples == ~0u) {
      EXPECT_EQ(s->GetActiveVoices(), 0) << r.tick;
      continue;
    }
    ASSERT_EQ(s->GetActiveVoices(), 1) << r.tick;
    const Voice v = FindVoice(s->GetVoiceEntry(0).serial);
    // The voice's data pointer itself moves forward, so its end is counted from the new start. For
    // an offset of 22050 that is 30000 - 22050 - 64 = 7886.
    EXPECT_EQ(v.data, s->GetData() + r.offsetSamples) << r.tick;
    EXPECT_EQ(v.end, 30000u - r.offsetSamples - 64) << r.tick;
    // A synced start begins at -16384 and climbs to 0, where an ordinary note begins at 0 with no
    // attack. The fade applies even at offset 0.
    EXPECT_EQ(v.envelopeStart, static_cast<int16_t>(0xC000)) << r.tick;
    EXPECT_EQ(v.rate1, 0x4000) << r.tick;  // rising to full level
    EXPECT_EQ(v.target1, 0) << r.tick;
    EXPECT_EQ(v.rate3, 0x1000) << r.tick;
  }

  // Offsets that leave fewer than the mixer's margin play nothing.
  s->ClearVoices();
  // Halving the tempo doubles the samples per tick to 91.875, so tick 326 falls at 29951.25 and
  // leaves 49 samples.
  s->SetSyncTempo(60.0f);
  EXPECT_EQ(s->Play(60, 326), 0);  // 29951 samples in: fewer than 64 are left
  EXPECT_EQ(s->GetActiveVoices(), 0);
  // With sync off the tick is ignored: the same 2400 that started half a second in now starts at
  // the first sample, without the fade.
  s->SetTempoSync(0);
  EXPECT_EQ(s->Play(60, 2400), 0);
  EXPECT_EQ(FindVoice(s->GetVoiceEntry(0).serial).data, s->GetData());
  EXPECT_EQ(FindVoice(s->GetVoiceEntry(0).serial).envelopeStart, 0);
}

// The playback rate and the length in ticks move in opposite directions, so the length is scaled
// by the other table: an octave up uses up[12] for the rate and down[12] for the length. The base
// length is read once at the start because each call scales from it, not from the previous result.
TEST_F(SampleTest, PitchForNoteSetsRateAndLength) {
  const std::vector<int16_t> audio = Ramp(100);
  CSample* s = NewSample(audio, 44100);
  CSynth synth;
  const float* up = synth.GetUpTable();
  const float* down = synth.GetDownTable();
  s->SetKeyTracking(1);
  s->SetTempo(120.0f, 480, 0);
  const uint32_t base = s->GetBaseLength();
  s->SetPitchForNote(72, 0, up, down);
  EXPECT_EQ(s->GetPlaybackRate(), static_cast<uint32_t>(44100 * up[12]));
  EXPECT_EQ(s->GetCurrentLength(), static_cast<uint32_t>(base * down[12]));
  s->SetPitchForNote(48, 0, up, down);
  EXPECT_EQ(s->GetPlaybackRate(), 22050u);
  EXPECT_EQ(s->GetCurrentLength(), static_cast<uint32_t>(base * up[12]));
  s->SetLowKey(50);
  s->SetHighKey(70);
  s->SetPitchForNote(10, 0, up, down);  // held at the low key
  EXPECT_EQ(s->GetPlaybackRate(), static_cast<uint32_t>(44100 * down[10]));
  // The root is held at 127, so note 60 lies 67 below it and reads down[67].
  s->SetRootKey(200);  // from a damaged file: held inside the table
  s->SetPitchForNote(60, 0, up, down);
  EXPECT_EQ(s->GetPlaybackRate(), static_cast<uint32_t>(44100 * down[67]));
  // Without key tracking neither the note, the key range 50 to 70 nor the root of 200 has a say:
  // note 90 gives the sample's own rate and its base length. The transposition of -5 below still
  // applies.
  s->SetKeyTracking(0);
  s->SetPitchForNote(90, 0, up, down);
  EXPECT_EQ(s->GetPlaybackRate(), 44100u);
  EXPECT_EQ(s->GetCurrentLength(), base);
  s->SetPitchForNote(90, -5, up, down);
  EXPECT_EQ(s->GetPlaybackRate(), static_cast<uint32_t>(44100 * down[5]));
}

TEST_F(SampleTest, VolumePanAndLengths) {
  const std::vector<int16_t> audio = Ramp(44100);
  CSample* s = NewSample(audio, 44100);
  const LevelTableSet& levels = LevelTables();
  // Values outside 0..127 are held at the nearer end, so 200 acts as 127 and -3 as 0.
  for (int v : {0, 1, 64, 127, 200, -3}) {
    s->SetVolume(v);
    const int c = std::clamp(v, 0, 127);
    EXPECT_EQ(s->GetVolume(), c);
    // Multiplying by 0x10001 repeats the 16-bit level in both halves of the word: 0x7FFF becomes
    // 0x7FFF7FFF.
    EXPECT_EQ(s->HeaderWord(CSample::kVolumePairOffset), levels.linearVolume[c] * 0x10001u);
    EXPECT_EQ(s->GetSampleGain(), levels.volumeGain[c]);
  }
  for (int p : {0, 63, 127, 130}) {
    s->SetPan(p);
    const int c = std::min(p, 127);
    EXPECT_EQ(s->GetPan(), c);
    EXPECT_EQ(s->HeaderWord(CSample::kLinearPanOffset), static_cast<uint32_t>(levels.linearPan[c]));
    EXPECT_EQ(s->GetPanGain(), levels.panGain[c]);
  }
  struct PanRow {
    int stored, linear, pan127;
  };
  // Stored pans run from 0 to 198 with 99 in the middle, and both conversions drop the fraction:
  // 99 x 65535 / 198 = 32767.5 gives 32767, and 99 x 127 / 198 = 63.5 gives 63.
  for (const PanRow& r : {PanRow{0, 0, 0}, PanRow{99, 32767, 63}, PanRow{198, 65535, 127}}) {
    s->SetStoredPan(r.stored);
    s->ApplyStoredPan();
    EXPECT_EQ(s->HeaderWord(CSample::kLinearPanOffset), static_cast<uint32_t>(r.linear));
    EXPECT_EQ(s->GetPan127(), r.pan127);
  }

  // One second of 16-bit audio: 88200 bytes.
  EXPECT_EQ(s->GetDataLength(), 88200u);
  EXPECT_EQ(s->GetSampleCount(), 44100u);
  EXPECT_DOUBLE_EQ(s->GetDurationSeconds(), 1.0);
  // One second at 120 beats a minute is two beats of 480 ticks, hence 960.
  s->SetTempo(120.0f, 480, 1);
  EXPECT_EQ(s->GetBaseLength(), 960u);
  EXPECT_EQ(s->GetCurrentLength(), 960u);
  s->SetTempo(120.0f, 480, 0);  // the byte length taken as seconds unhalved
  EXPECT_EQ(s->GetBaseLength(), 1920u);
  s->SetHeaderWord(CSample::kPlaybackRateOffset, 0);  // a damaged block: no division by zero
  s->SetTempo(120.0f, 480, 1);
  EXPECT_EQ(s->GetBaseLength(), 0u);
  EXPECT_EQ(s->GetDurationSeconds(), 0.0);
  // With a playback rate of 0 the sample still accepts the call but starts no voice.
  EXPECT_EQ(s->Play(60, 0), 0);
  EXPECT_EQ(s->GetActiveVoices(), 0);
}

TEST_F(SampleTest, LevelsScaleAndTheTailFades) {
  std::vector<int16_t> audio(200, 1000);
  audio[0] = 30000;
  audio[1] = -30000;
  CSample* s = NewSample(audio, 44100);
  // 30000 x 1.5 = 45000 does not fit in 16 bits; it is held at the limit, since wrapping would
  // turn a loud peak into one of the opposite sign.
  s->ScaleLevels(1.5);
  EXPECT_EQ(s->GetData()[0], 32767);  // held in 16 bits
  EXPECT_EQ(s->GetData()[1], -32768);
  EXPECT_EQ(s->GetData()[2], 1500);
  // The second scaling works on the result of the first: 1500 x -0.999 = -1498.5.
  s->ScaleLevels(-0.999);
  EXPECT_EQ(s->GetData()[2], -1498);  // truncated toward zero

  std::vector<int16_t> flat(200, 1000);
  CSample* t = NewSample(flat, 44100);
  // The last 96 samples are silenced outright, and the fade of the given length lies before them,
  // reaching zero on its last sample. With 200 samples the silence starts at 104 and the fade
  // covers 100 to 103.
  t->FadeTail(4);
  const int16_t* d = t->GetData();
  for (int i = 104; i < 200; ++i) EXPECT_EQ(d[i], 0) << i;
  EXPECT_EQ(d[103], 0);    // x 0/4
  EXPECT_EQ(d[102], 250);  // x 1/4
  EXPECT_EQ(d[101], 500);  // x 2/4
  EXPECT_EQ(d[100], 750);  // x 3/4
  EXPECT_EQ(d[99], 1000);  // untouched
  std::vector<int16_t> shortAudio(50, 1000);
  CSample* u = NewSample(shortAudio, 44100);
  u->FadeTail(10);  // shorter than the silent tail
  for (int i = 0; i < 50; ++i) EXPECT_EQ(u->GetData()[i], 0);
  std::vector<int16_t> few(100, 1000);
  CSample* w = NewSample(few, 44100);
  // With 100 samples, 4 remain before the silence, so just the last 4 steps of the 10-step fade
  // are applied: sample 3 gets 0/10 and sample 0 gets 3/10, which is 300.
  w->FadeTail(10);  // the fade stops at the first sample
  EXPECT_EQ(w->GetData()[3], 0);
  EXPECT_EQ(w->GetData()[0], 300);
}

TEST_F(SampleTest, CloneCopiesSettingsAndAudioButNotThePartner) {
  const std::vector<int16_t> audio = Ramp(1000);
  CSample* s = NewSample(audio, 22050);
  s->SetChannel(3);
  s->SetLowKey(40);
  s->SetHighKey(50);
  s->SetRootKey(45);
  s->SetKeyTracking(1);
  s->SetStoredPan(150);
  s->SetVolume(90);
  s->SetPan(30);
  s->SetTempoSync(1);
  s->SetSyncLoop(960);
  s->SetSyncTempo(95.5f);
  s->SetStereo(1);
  // Any non-null partner will do here; the sample itself serves, so that a copied pointer would
  // show up in the clone.
  s->SetPartner(s);
  s->SetFileName("C:\\take.wav");
  s->SetMarker(0xFFFF);
  s->SetTempo(120.0f, 480, 1);

  // A null pointer with length 0 asks for a copy of the sample's own audio.
  CSample* c = s->Clone(nullptr, 0, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetRate(), 22050u);
  EXPECT_EQ(c->GetChannel(), 3);
  EXPECT_EQ(c->GetLowKey(), 40);
  EXPECT_EQ(c->GetHighKey(), 50);
  EXPECT_EQ(c->GetRootKey(), 45);
  EXPECT_EQ(c->GetKeyTracking(), 1);
  EXPECT_EQ(c->GetStoredPan(), 150);
  EXPECT_EQ(c->GetVolume(), 90);
  EXPECT_EQ(c->GetPan(), 30);
  EXPECT_EQ(c->GetSampleGain(), s->GetSampleGain());
  EXPECT_EQ(c->GetPanGain(), s->GetPanGain());
  EXPECT_EQ(c->GetSyncLoop(), 960u);
  EXPECT_EQ(c->GetSyncTempo(), 95.5f);
  EXPECT_EQ(c->GetTempoSync(), 1);
  EXPECT_EQ(c->IsStereo(), 1);
  EXPECT_EQ(c->GetPartner(), nullptr);
  EXPECT_STREQ(c->GetFileName(), "C:\\take.wav");
  EXPECT_EQ(c->GetMarker(), 0xFFFF);
  EXPECT_EQ(c->GetBaseLength(), s->GetBaseLength());
  EXPECT_TRUE(c->IsLoaded());
  // The block is a 300-byte header followed by the audio, 1000 samples of 2 bytes.
  EXPECT_EQ(c->GetBlockSize(), 2000u + 300);
  EXPECT_EQ(c->GetDataLength(), 2000u);
  EXPECT_EQ(c->HeaderWord(CSample::kPlaybackRateOffset), s->HeaderWord(CSample::kPlaybackRateOffset));
  EXPECT_EQ(c->HeaderWord(CSample::kVolumePairOffset), s->HeaderWord(CSample::kVolumePairOffset));
  EXPECT_NE(c->GetData(), s->GetData());
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), c->GetData()));
  c->GetData()[0] = -1;
  EXPECT_EQ(s->GetData()[0], audio[0]);  // deep

  // Other audio, copied.
  const std::vector<int16_t> other = Ramp(10, 7);
  CSample* d = s->Clone(const_cast<int16_t*>(other.data()), 20, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetDataLength(), 20u);
  EXPECT_TRUE(std::equal(other.begin(), other.end(), d->GetData()));
  EXPECT_EQ(d->HeaderWord(CSample::kLinearPanOffset), s->HeaderWord(CSample::kLinearPanOffset));

  // In place: the caller's pool block, with the audio already at offset 300, becomes the block.
  auto* block = static_cast<uint8_t*>(VGlobalAlloc(300 + 20));
  ASSERT_NE(block, nullptr);
  // The header area is filled with a non-zero pattern, so the words expected to be 0 below prove
  // that Clone writes the header instead of leaving what was in the block.
  std::memset(block, 0xEE, 300);
  std::memcpy(block + 300, other.data(), 20);
  CSample* e = s->Clone(block, 20, 1);
  ASSERT_NE(e, nullptr);
  // With the last argument set, the clone keeps the very block it was given, so the caller must
  // not go on treating it as its own.
  EXPECT_EQ(e->GetBlock(), block);
  EXPECT_EQ(e->GetData(), reinterpret_cast<int16_t*>(block + 300));
  EXPECT_EQ(e->HeaderWord(CSample::kAudioLengthOffset), 20u);
  EXPECT_EQ(e->HeaderWord(CSample::kBlockAddressOffset), 0u);
  EXPECT_EQ(e->HeaderWord(CSample::kDataPointerOffset), 0u);
  EXPECT_TRUE(std::equal(other.begin(), other.end(), e->GetData()));

  // No room in the pool: no sample.
  CVGlobal tiny;
  // The clone needs 2300 bytes, more than this pool has. The guard is declared after the pool and
  // so is destroyed before it.
  tiny.ReserveMemoryPool(1024);
  CPoolGuard guard(&tiny);
  plivex_widgets::Answerer answers;
  // The answer has to be queued first, because the box comes up inside the Clone call.
  answers.MessageBox(IDOK);  // the pool's own box
  EXPECT_EQ(s->Clone(nullptr, 0, 0), nullptr);
  EXPECT_EQ(answers.Seen().size(), 1u);
}

}  // namespace
