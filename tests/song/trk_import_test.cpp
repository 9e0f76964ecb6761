// WAV files as tracks: files of every width, channel count and rate written by the sound library,
// imported, played through the synthesiser by the preview pump, written back and read again; the tempo
// and phrase an import gives; per-note samples; the effect chain's walk over the table.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/mixer/mixer.h"
#include "audio/soundobj/audio_object.h"
#include "audio/synth/synth.h"
#include "platform/widgets/answerer.h"
#include "resources/strings.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"
#include "song/sample.h"
#include "tests/song/track_file_fixture.h"

namespace {

// Writes a sound file through the library: a sine per channel (the right one an octave up), the values
// left-justified as the library takes them.
void WriteSoundFile(const CString& path, int bits, int channels, int rate, double seconds) {
  AudioFormat* format = AudioFormatCreate();
  AudioFormatSet(format, static_cast<float>(rate), bits / 8, -1, channels);
  AudioObject* out = AudioObjectCreateFile(format, path.c_str(), kAudioFileKindWav);
  AudioFormatDestroy(format);
  // A failed ASSERT leaves only this helper, not the test that called it, which then goes on
  // without a usable file.
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(AudioObjectGetError(out), 0);
  const int frames = static_cast<int>(seconds * rate);
  std::vector<int32_t> values;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      // Half of full scale, at 440 Hz on the left and 880 Hz on the right, so that swapped or
      // doubled channels cannot pass as correct. The peak is 0x40000000, whose top 16 bits are
      // 16384.
      const double v = 0.5 * std::sin(2 * 3.141592653589793 * 440.0 * (c + 1) * i / rate);
      values.push_back(static_cast<int32_t>(std::lround(v * 2147483647.0)));
    }
  }
  int32_t written = 0;
  // The count is of single values over all channels, not of frames: two seconds of stereo at 44100
  // are 176400.
  ASSERT_EQ(AudioObjectWrite(out, values.data(), static_cast<int32_t>(values.size()), &written), 0);
  AudioObjectDestroy(out);
}

// The data length is in bytes and includes the padding, which is taken off before halving to
// 16-bit values. The result is a copy, so it can still be compared after the track has replaced
// its samples.
std::vector<int16_t> Audio(const CSample* s) {
  const uint32_t n = (s->GetDataLength() - s->GetPadding()) / 2;
  return std::vector<int16_t>(s->GetData(), s->GetData() + n);
}

class TrkImport : public trackfile_test::TrackFileTest {
 protected:
  // The hooks are how the track-file functions reach the WAV methods of CTrk, so they are in place
  // before a test reads or writes a file. The lambdas capture nothing and hold no pointer to the
  // fixture.
  TrkImport() {
    CurrentPool = &pool_;
    TrackFileHooks& hooks = GetTrackFileHooks();
    hooks.importWav = [](CTrk& t, const CString& p, double beats) { return t.ImportWav(p, beats); };
    hooks.importWavAtTempo = [](CTrk& t, const CString& p, double tempo) {
      return t.ImportWavAtTempo(p, tempo);
    };
    hooks.writeImportedAsWav = [](CTrk& t, const CString& p, int i) { return t.WriteImportedAsWav(p, i); };
    MixerOpen(32, 44100);
  }
  // Voices are stopped before the mixer closes, and the global pool pointer is cleared here
  // because the pool is a member of the base class and is destroyed after this body.
  ~TrkImport() override {
    MixerKillSample(0, 0);
    MixerClose();
    CurrentPool = nullptr;
  }
};

TEST_F(TrkImport, EveryWidthChannelCountAndRateImportsPlaysAndComesBack) {
  for (int bits : {8, 16, 24}) {
    for (int channels : {1, 2}) {
      for (int rate : {22050, 44100, 48000}) {
        const std::string name =
            std::to_string(bits) + "_" + std::to_string(channels) + "_" + std::to_string(rate);
        SCOPED_TRACE(name);
        const CString source = Path(name + ".wav");
        WriteSoundFile(source, bits, channels, rate, 2.0);
        // Collects message boxes; the import must not have raised one.
        plivex_widgets::Answerer quiet;
        std::unique_ptr<CTrk> track(ReadTrackFile(source));
        ASSERT_NE(track, nullptr);
        EXPECT_TRUE(quiet.Seen().empty());
        EXPECT_TRUE(track->IsImported());
        EXPECT_NEAR(track->GetTempo(), 120.0f, 1.0f);  // 4 beats over 2 seconds
        ASSERT_EQ(track->GetSampleCount(), channels);
        CSample* left = track->GetSample(0);
        EXPECT_NEAR(left->GetDurationSeconds(), 2.0, 0.01);
        // The phrase plays note 60, which only the left sample's key answers. The right one sits
        // on key 127 and is reached as the left one's partner.
        if (channels == 2) {
          CSample* right = track->GetSample(1);
          EXPECT_EQ(left->GetLowKey(), 60);
          EXPECT_EQ(right->GetLowKey(), 127);
          EXPECT_EQ(left->GetStoredPan(), 0);
          EXPECT_EQ(right->GetStoredPan(), 198);
          EXPECT_TRUE(left->IsStereo());
          EXPECT_EQ(left->GetPartner(), right);
          EXPECT_NE(Audio(left), Audio(right));
        }

        // Played through the synthesiser: the preview's first pump sounds note 60.
        CSynth synth;
        track->SetSynth(&synth);
        track->BeginPreview(track->GetTempo());
        track->PreviewRelease();
        EXPECT_EQ(track->PreviewPump(), 1);
        // One note gives one voice per channel, so a stereo import must start the partner's voice
        // too.
        EXPECT_EQ(MixerActiveVoices(), channels);
        int16_t block[128] = {};
        // Looks for the largest value over eight blocks. The limit of 1000 tells sound from
        // silence and leaves wide room for volume and pan below the source's peak.
        int loud = 0;
        for (int b = 0; b < 8; ++b) {
          MixerSynthesizeBlock(block);
          for (int16_t v : block) loud = std::max(loud, std::abs(static_cast<int>(v)));
        }
        EXPECT_GT(loud, 1000);
        track->EndPreview();
        EXPECT_EQ(track->PreviewPump(), 0);
        // Stops voices while the samples they play still exist; the track is destroyed at the end
        // of this pass.
        MixerKillSample(0, 0);

        // Saved as a track and loaded back with the same audio.
        const CString saved = Path(name + "_saved.wav");
        ASSERT_EQ(WriteTrackFile(track.get(), saved, track->GetTempo()), 0);
        std::unique_ptr<CTrk> again(ReadTrackFile(saved));
        ASSERT_NE(again, nullptr);
        ASSERT_EQ(again->GetSampleCount(), channels);
        for (int c = 0; c < channels; ++c) {
          EXPECT_EQ(again->GetSample(c)->GetRate(), track->GetSample(c)->GetRate());
          // Compares the reloaded audio with the first import, which already holds 16-bit values,
          // and not with the source file. The match can therefore be exact for 8-bit and 24-bit
          // sources too.
          EXPECT_EQ(Audio(again->GetSample(c)), Audio(track->GetSample(c))) << "channel " << c;
        }
        EXPECT_EQ(again->GetTempo(), track->GetTempo());
      }
    }
  }
}

// Four beats in two seconds are 120 BPM, and 4 * 480 ticks make the loop of 1920. The note-off is
// at 1919, the last tick inside the loop, so the note ends before its next start at 1920.
TEST_F(TrkImport, FourBeatsOfTwoSecondsAreOneBarAt120) {
  const CString source = Path("two.wav");
  WriteSoundFile(source, 16, 1, 44100, 2.0);
  CTrk track;
  ASSERT_EQ(track.ImportWav(source, 4), 0);
  EXPECT_EQ(track.GetTempo(), 120.0f);
  CMemMidiFile& phrase = *track.GetDirectionTrack()->GetMidiFile();
  ASSERT_EQ(phrase.Rewind(), 0);
  DWORD t = 0;
  BYTE e[3];
  ASSERT_EQ(phrase.ReadShortEvent(t, e), 0);
  EXPECT_EQ(t, 0u);
  EXPECT_EQ(e[0], 0x90);
  EXPECT_EQ(e[1], 60);
  ASSERT_EQ(phrase.ReadShortEvent(t, e), 0);
  EXPECT_EQ(t, 1919u);
  EXPECT_EQ(e[0], 0x80);
  EXPECT_EQ(track.GetDirectionTrack()->GetLoopLength(), 1920u);
  EXPECT_EQ(track.GetSample(0)->GetSyncLoop(), 1920u);
  EXPECT_TRUE(track.GetSample(0)->GetTempoSync());
  EXPECT_EQ(track.GetVolume(), 75);
  EXPECT_EQ(track.GetPitchRatio(), 1.0);

  // Retuned at another tempo, the note lasts as long as the sample does then.
  track.SetTempo(60.0f);
  EXPECT_EQ(track.RetuneImportedSample(), 1);
  const uint32_t length = track.GetSample(0)->GetCurrentLength();
  // At 60 BPM a second is one beat of 480 ticks, so two seconds are about 960. The check allows
  // one tick either way because the product is cut to a whole number. The note-off moves to this
  // same tick.
  EXPECT_EQ(length, static_cast<uint32_t>(480 * track.GetSample(0)->GetDurationSeconds()));
  EXPECT_NEAR(length, 960u, 1u);
  EXPECT_EQ(track.GetDirectionTrack()->GetMidiFile()->GetLastEventTime(), length);
}

TEST_F(TrkImport, MissingEmptyAndForeignFilesAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;  // none: no file
    UINT message;                // 0: the "not found" text
  };
  std::vector<uint8_t> emptyWav = {'R', 'I', 'F', 'F', 36, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                                   ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x44, 0xAC, 0,   0,   0x88, 0x58,
                                   1,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
  // Each case ends with -2, exactly one message box and a track not marked as imported. The first
  // file is never written, and its message is built from the path instead of a string resource.
  const Case cases[] = {
      {"none.wav", {}, 0}, {"text.wav", {'h', 'e', 'l', 'l', 'o'}, 157}, {"empty.wav", emptyWav, 157}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CString path = Path(c.name);
    if (!c.bytes.empty()) Write(c.name, c.bytes);
    plivex_widgets::Answerer answers;
    answers.MessageBox(IDOK);
    CTrk track;
    EXPECT_EQ(track.ImportWav(path, 4), -2);
    ASSERT_EQ(answers.Seen().size(), 1u);
    if (c.message)
      EXPECT_EQ(answers.Seen()[0].text, LoadStringText(c.message));
    else
      EXPECT_EQ(answers.Seen()[0].text, std::string(path.c_str()) + " not found.\n");
    EXPECT_FALSE(track.IsImported());
    // A refused import must leave the pool that was current before it in place.
    EXPECT_EQ(CurrentPool, &pool_);
  }
}

// A track of three notes (60, 62, 60) on one sample for keys 0..127.
std::unique_ptr<CTrk> ThreeNotes(const CString& wav) {
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value.
  auto track = std::make_unique<CTrk>();
  EXPECT_EQ(track->ImportWav(wav, 4), 0);
  // The track starts as an import and is then turned into an ordinary one. Its sample is widened
  // to all the keys, so that 60 and 62 both find it, and the phrase is replaced.
  track->SetImported(0);
  track->GetSample(0)->SetLowKey(0);
  track->GetSample(0)->SetHighKey(127);
  CMemMidiFile& phrase = *track->GetDirectionTrack()->GetMidiFile();
  phrase.Reset(0, 1, 480);
  const BYTE notes[3] = {60, 62, 60};
  for (int i = 0; i < 3; ++i) {
    const BYTE on[3] = {0x90, notes[i], 100};
    const BYTE off[3] = {0x80, notes[i], 0};
    phrase.WriteShortEvent(480 * i, on);
    phrase.WriteShortEvent(480 * i + 100, off);
  }
  phrase.FinishTrack();
  // The import set the loop from the WAV file, so it is worked out again from the new phrase,
  // whose last event is at 960 + 100 = 1060.
  track->GetDirectionTrack()->UpdateLoopLength();
  return track;
}

TEST_F(TrkImport, ExpandingGivesEveryNoteItsOwnSampleAndKey) {
  const CString wav = Path("note.wav");
  WriteSoundFile(wav, 16, 1, 44100, 0.1);
  std::unique_ptr<CTrk> track = ThreeNotes(wav);
  const std::vector<int16_t> audio = Audio(track->GetSample(0));
  // The two notes on key 60 do not share a sample: each note-on gets the next key, 0, 1, 2, and a
  // full copy of the audio.
  ASSERT_EQ(track->ExpandSamplesPerNote(1919), 0);
  EXPECT_TRUE(track->IsExpanded());
  EXPECT_EQ(track->GetExpandedTick(), 1919u);
  ASSERT_EQ(track->GetSampleCount(), 3);
  CMemMidiFile& phrase = *track->GetDirectionTrack()->GetMidiFile();
  ASSERT_EQ(phrase.Rewind(), 0);
  std::vector<int> onKeys;
  std::vector<int> offKeys;
  DWORD t = 0;
  BYTE e[3];
  while (phrase.ReadShortEvent(t, e) == 0)
    (e[0] & 0xF0) == 0x90 ? onKeys.push_back(e[1]) : offKeys.push_back(e[1]);
  EXPECT_EQ(onKeys, (std::vector<int>{0, 1, 2}));
  // The note-offs must be renumbered along with their note-ons, or the notes would not be ended.
  EXPECT_EQ(offKeys, (std::vector<int>{0, 1, 2}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(track->GetSample(i)->GetLowKey(), i);
    EXPECT_EQ(track->GetSample(i)->GetHighKey(), i);
    EXPECT_EQ(Audio(track->GetSample(i)), audio);
  }
  // Already expanded up to that tick: nothing more.
  EXPECT_EQ(track->ExpandSamplesPerNote(1919), 0);
  EXPECT_EQ(track->GetSampleCount(), 3);
}

TEST_F(TrkImport, ANoteWithoutASampleLeavesTheTrackAsItWas) {
  const CString wav = Path("note.wav");
  WriteSoundFile(wav, 16, 1, 44100, 0.1);
  std::unique_ptr<CTrk> track = ThreeNotes(wav);
  track->GetSample(0)->SetLowKey(61);  // note 60 has none now
  // Kept to show by its address that the failed expansion did not put a new direction track in
  // place of the old one.
  CDirectionTrack* before = track->GetDirectionTrack();
  plivex_widgets::Answerer answers;
  EXPECT_EQ(track->ExpandSamplesPerNote(1919), -1);
  EXPECT_TRUE(answers.Seen().empty());  // string 243 speaks of too many samples, not of a missing one
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_EQ(track->GetDirectionTrack(), before);
  EXPECT_EQ(track->GetSampleCount(), 1);
  EXPECT_FALSE(track->IsExpanded());
  EXPECT_EQ(CurrentPool, &pool_);
}

TEST_F(TrkImport, ChainWalksTheTableThirtyFloatsASlot) {
  struct Call {
    uint16_t type;
    double first;
  };
  // Static, so that the lambda given to SetEffectRunner can use them without capturing anything.
  // They keep their values between runs of the test, hence the clear.
  static std::vector<Call> calls;
  static int failAt;
  calls.clear();
  CTrk::SetEffectRunner([](CTrk&, uint16_t type, const double* p, double) {
    calls.push_back({type, p[0]});
    return static_cast<int>(calls.size()) == failAt ? 0 : 1;
  });
  CTrk track;
  // Each entry holds its own index, so the first value a runner sees tells where its block starts:
  // slot 1 at 30, slot 3 at 90. Slots whose word is 0 are passed over.
  for (int i = 0; i < CTrk::kEffectParamCount; ++i) track.GetEffectParams()[i] = i;
  track.GetEffectWords()[1] = 12;
  track.GetEffectWords()[3] = 5;
  track.GetEffectWords()[9] = 7;  // its block would pass the table's end
  // Calls are counted from 1, so 0 makes none of them fail.
  failAt = 0;
  EXPECT_EQ(track.ApplyEffectChain(120.0, CString(), -1), 1);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].type, 12);
  EXPECT_EQ(calls[0].first, 30.0);
  EXPECT_EQ(calls[1].type, 5);
  EXPECT_EQ(calls[1].first, 90.0);
  EXPECT_EQ(track.GetEffectChainValue(), 1);

  calls.clear();
  // The first runner returns 0, which ends the chain: slot 3 is not called and the result is 0.
  failAt = 1;
  EXPECT_EQ(track.ApplyEffectChain(120.0, CString(), -1), 0);
  EXPECT_EQ(calls.size(), 1u);
  // The runner belongs to the class, not to this track, so it is removed before other tests use
  // the chain.
  CTrk::SetEffectRunner(nullptr);
}

TEST_F(TrkImport, WavNameFromTheTrackPath) {
  const CString wav = Path("sound.one.wav");
  WriteSoundFile(wav, 16, 1, 44100, 0.1);
  CTrk track;
  ASSERT_EQ(track.ImportWav(wav, 1), 0);
  EXPECT_EQ(track.WriteImportedAsWav(CString(), 3), -1);
  const std::string cut = windows_folder_ + "sound.wav";
  // The name is cut at its first dot, not its last: sound.one.trk gives sound.wav. The source,
  // sound.one.wav, has a different name, so finding sound.wav shows that a new file was written.
  track.SetPath(CString((windows_folder_ + "sound.one.trk").c_str()));
  EXPECT_EQ(track.WriteImportedAsWav(CString(), 0), 0);
  EXPECT_TRUE(std::filesystem::exists(Host("sound.wav")));
}

}  // namespace
