// The demo content as the build ships it: the content drive D: over share/content, every track of
// both Mix templates read back through the track reader and equal to what the builder meant; then
// each mix loaded into a song and played through the real synthesiser into the manual DirectSound
// output for eight bars while its slots are engaged one after another, measured for clipping and
// level.
//
// PLIVEX_DEMO_WAV=<folder> keeps each rendering there as a WAV file, for listening.
#include "tools/demo/demo_content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_backend.h"
#include "audio/output/output.h"
#include "audio/synth/performance.h"
#include "audio/synth/synth.h"
#include "platform/sound/dsound.h"
#include "platform/sound/sound_device.h"
#include "platform/win/paths.h"
#include "platform/win/wintime.h"
#include "services/global_pools.h"
#include "services/pools.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"
#include "song/mix_file.h"
#include "song/plivex_event.h"
#include "song/sample.h"
#include "song/song.h"
#include "song/track_file.h"
#include "song/trk.h"
#include "tests/audio/output/manual_audio_test_support.h"
#include "tests/platform/sound/device_clock_test_support.h"

namespace {

using sound_test::DeviceClock;

namespace fs = std::filesystem;

constexpr DWORD kRate = 44100;

// The content drive as the studio sees it: D:, a CD-ROM drive over the build's share/content.
class ContentDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPathState();
    const std::string folder = std::string(PLIVEX_BINARY_DIR) + "/share/content";
    ASSERT_TRUE(fs::is_directory(folder)) << folder << ": the demo content is built with the program";
    ASSERT_TRUE(MapContentDrive(folder));
    ASSERT_EQ(GetDriveTypeA("D:\\"), DRIVE_CDROM);
  }
  void TearDown() override { ResetPathState(); }
};

TEST_F(ContentDrive, MapsOverTheInstallTreeAndLeavesAnotherDriveAlone) {
  std::string folder;
  ASSERT_TRUE(GetDriveFolder('D', folder));
  EXPECT_EQ(folder, std::string(PLIVEX_BINARY_DIR) + "/share/content");
  // Mapping it again over the same folder changes nothing; a D: the user made of another type stays.
  EXPECT_TRUE(MapContentDrive(folder));
  ASSERT_TRUE(MapDriveLetter('D', "/tmp", DRIVE_FIXED));
  EXPECT_FALSE(MapContentDrive(folder));
  EXPECT_EQ(GetDriveTypeA("D:\\"), DRIVE_FIXED);
}

TEST_F(ContentDrive, EveryTrackReadsBackAsTheBuilderMadeIt) {
  CVGlobal pool;
  ASSERT_TRUE(pool.ReserveMemoryPool(8u << 20));
  CPoolGuard guard(&pool);
  const std::vector<demo::DemoMix> mixes = demo::MakeDemoMixes();
  ASSERT_GE(mixes.size(), 2u);
  for (const demo::DemoMix& mix : mixes) {
    for (int slot = 0; slot < demo::kSlots; ++slot) {
      SCOPED_TRACE(mix.name + " slot " + std::to_string(slot));
      const demo::DemoSlot& want = mix.slots[static_cast<size_t>(slot)];
      const CString path = demo::DemoTrackPath("D:", mix, slot);
      std::unique_ptr<CTrk> track(ReadTrackFile(path));
      ASSERT_NE(track, nullptr) << path.c_str();
      EXPECT_EQ(track->GetName(), demo::DemoTrackName(mix, slot));
      EXPECT_FLOAT_EQ(track->GetTempo(), mix.tempo);
      EXPECT_EQ(track->GetVolume(), want.volume);
      EXPECT_EQ(track->GetPan(), want.pan);
      EXPECT_EQ(track->GetSwing(), want.swing);
      EXPECT_TRUE(track->HasContent());

      // The phrase: 1, 2 or 4 bars, every note struck and ended inside the loop.
      CDirectionTrack* direction = track->GetDirectionTrack();
      ASSERT_NE(direction, nullptr);
      EXPECT_TRUE(want.bars == 1 || want.bars == 2 || want.bars == 4);
      EXPECT_EQ(direction->GetLoopLength(), static_cast<DWORD>(want.bars) * 1920);
      EXPECT_EQ(direction->GetTriggerMode(), 0);
      EXPECT_EQ(direction->GetNoteOffMarker(), want.ring ? 1 : 0);
      CMemMidiFile* data = direction->GetMidiFile();
      ASSERT_EQ(data->Rewind(), 0);
      int ons = 0, offs = 0;
      DWORD time = 0;
      BYTE bytes[3];
      while (data->ReadShortEvent(time, bytes) == 0) {
        EXPECT_LT(time, direction->GetLoopLength());
        ((bytes[0] & 0xF0) == 0x90 ? ons : offs)++;
      }
      EXPECT_EQ(ons, static_cast<int>(want.notes.size()));
      EXPECT_EQ(offs, ons);
      for (int other = 0; other < demo::kSlots; ++other) {
        const bool excluded = std::count(want.excludes.begin(), want.excludes.end(), other) > 0;
        EXPECT_EQ(direction->GetExclusion(other), excluded ? 1 : 0);
      }

      // One sample per note, on that note only, holding the sound the builder rendered.
      ASSERT_EQ(track->GetSampleCount(), static_cast<int>(want.sounds.size()));
      for (int i = 0; i < track->GetSampleCount(); ++i) {
        const CSample* sample = track->GetSample(i);
        const demo::DemoSound& sound = want.sounds[static_cast<size_t>(i)];
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(sample->GetLowKey(), sound.note);
        EXPECT_EQ(sample->GetHighKey(), sound.note);
        EXPECT_EQ(sample->GetRate(), 44100u);
        EXPECT_EQ(sample->GetPlaybackRate(), 44100u);
        const uint32_t bytes_of_audio = static_cast<uint32_t>(sound.audio.size() * 2);
        ASSERT_EQ(sample->GetDataLength(), bytes_of_audio + sample->GetPadding());
        EXPECT_EQ(std::memcmp(sample->GetData(), sound.audio.data(), bytes_of_audio), 0);
      }
    }
  }
}

TEST_F(ContentDrive, TracksLoadIntoASlotAtTheMixTempoUnchanged) {
  CVGlobal pool;
  ASSERT_TRUE(pool.ReserveMemoryPool(8u << 20));
  CPoolGuard guard(&pool);
  for (const demo::DemoMix& mix : demo::MakeDemoMixes()) {
    for (int slot = 0; slot < demo::kSlots; ++slot) {
      std::unique_ptr<CTrk> track(
          LoadTrackFileInSlot(demo::DemoTrackPath("D:", mix, slot), 0, nullptr, mix.tempo));
      ASSERT_NE(track, nullptr) << mix.name << " slot " << slot;
      EXPECT_DOUBLE_EQ(track->GetPitchRatio(), 1.0);
      EXPECT_DOUBLE_EQ(track->GetStretchRatio(), 1.0);
    }
  }
}

// The song handed to the mix writer: sixteen tracks of the mix, each at its place on the content drive
// with the slot's settings, at the mix's tempo and under its name.
TEST(DemoSong, HoldsEverySlotWithItsSettingsAndItsPlaceOnTheContentDrive) {
  ResetSongProcessState();
  ResetShellState();
  CVGlobal pool;
  ASSERT_TRUE(pool.ReserveMemoryPool(96u << 20));
  CPoolGuard guard(&pool);
  for (const demo::DemoMix& mix : demo::MakeDemoMixes()) {
    std::unique_ptr<CSong> song(demo::MakeDemoSong(mix, "D:"));
    EXPECT_EQ(song->GetMixName(), CString(mix.name.c_str()));
    EXPECT_FLOAT_EQ(song->GetTempo(), mix.tempo);
    EXPECT_FALSE(song->TracksUnchanged());
    for (int slot = 0; slot < demo::kSlots; ++slot) {
      const demo::DemoSlot& want = mix.slots[static_cast<size_t>(slot)];
      CTrk* track = song->GetSlotTrack(slot);
      ASSERT_NE(track, nullptr);
      ASSERT_NE(track, song->GetHomeTrack(slot));
      const std::string path =
          "D:\\Plivex Technologies\\Tracks\\" + mix.name + "\\" + mix.name + " " + want.part + ".trk";
      EXPECT_EQ(std::string(track->GetPath().c_str()), path);
      EXPECT_EQ(track->GetVolume(), want.volume);
      EXPECT_EQ(track->GetPan(), want.pan);
      EXPECT_EQ(track->GetSwing(), want.swing);
      for (int other : want.excludes) EXPECT_EQ(track->GetDirectionTrack()->GetExclusion(other), 1);
    }
    EXPECT_EQ(std::string(demo::DemoMixPath("D:", mix).c_str()),
              "D:\\Plivex Technologies\\Mixes\\" + mix.name + ".mix");
  }
}

// Each Mix template on the content drive opens as a user would open it: every slot holds its track
// from the drive with the settings the builder gave it.
TEST_F(ContentDrive, EveryMixOpensWithItsSixteenTracksAndTheirSettings) {
  ResetSongProcessState();
  ResetShellState();
  ResetMixFileState();
  ResetTrackFileState();
  ResetTrkState();
  Shell().graphicsUp = 1;
  SongPool.ResetPool();
  for (const demo::DemoMix& mix : demo::MakeDemoMixes()) {
    const CString path = demo::DemoMixPath("D:", mix);
    EXPECT_FALSE(CheckMixFile(path).Failed()) << path.c_str();
    ASSERT_EQ(LoadMix(path.c_str()), 1) << path.c_str();
    CSong* song = Shell().song;
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->GetMixName(), CString(mix.name.c_str()));
    EXPECT_FLOAT_EQ(song->GetTempo(), mix.tempo);
    for (int slot = 0; slot < demo::kSlots; ++slot) {
      const demo::DemoSlot& want = mix.slots[static_cast<size_t>(slot)];
      CTrk* track = song->GetSlotTrack(slot);
      ASSERT_NE(track, nullptr);
      ASSERT_NE(track, song->GetHomeTrack(slot)) << mix.name << " slot " << slot;
      EXPECT_EQ(track->GetVolume(), want.volume);
      EXPECT_EQ(track->GetPan(), want.pan);
    }
    CPoolGuard guard(&SongPool);
    delete Shell().song;
    Shell().song = nullptr;
  }
  SongPool.ResetPool();
  ResetMixFileState();
}

struct Level {
  double rms = 0.0;  // of full scale, both channels
  double peak = 0.0;
  int clipped = 0;  // frames with a channel at the limit
};

Level Measure(const std::vector<int16_t>& played, size_t fromFrame, size_t toFrame) {
  Level l;
  double sum = 0.0;
  size_t n = 0;
  for (size_t f = fromFrame; f < toFrame && 2 * f + 1 < played.size(); ++f) {
    bool clip = false;
    for (int c = 0; c < 2; ++c) {
      const int v = played[2 * f + static_cast<size_t>(c)];
      clip = clip || v >= 32767 || v <= -32767;
      const double x = v / 32768.0;
      sum += x * x;
      l.peak = std::max(l.peak, std::fabs(x));
      ++n;
    }
    l.clipped += clip;
  }
  l.rms = n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
  return l;
}

void KeepWav(const std::string& name, const std::vector<int16_t>& played) {
  const char* folder = std::getenv("PLIVEX_DEMO_WAV");
  if (!folder || !*folder) return;
  std::ofstream out(fs::path(folder) / (name + ".wav"), std::ios::binary);
  const uint32_t bytes = static_cast<uint32_t>(played.size() * 2);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(kRate);
  u32(kRate * 4);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(played.data()), bytes);
}

class DemoPlayback : public ContentDrive, public ::testing::WithParamInterface<int> {
 protected:
  DemoPlayback() : clock_(50000) {
    ResetSongProcessState();
    ResetTrkState();
    ResetEngineGlobals();
    ResetShellState();
    audio_test::OpenManualAudio(48, kRate);  // the engine's default voice count
    pool_.ReserveMemoryPool(64u << 20);
  }
  ~DemoPlayback() override {
    delete song_;
    audio_test::CloseAudio();
  }

  enum Key { kOneShot, kSlotDown, kLockDown, kLockUp, kSlotUp };

  // The sixteen tracks read from the content drive into a song, each slot at the mix's pan.
  void LoadSong(const demo::DemoMix& mix) {
    song_ = new CSong;
    song_->SetSynth(&synth_);
    for (int slot = 0; slot < demo::kSlots; ++slot) {
      CTrk* track = LoadTrackFileInSlot(demo::DemoTrackPath("D:", mix, slot), 0, nullptr, mix.tempo);
      ASSERT_NE(track, nullptr);
      ASSERT_EQ(song_->SetTrack(track, static_cast<SHORT>(slot), 0), 0);
      song_->SetCurrentTrack(static_cast<SHORT>(slot));
      song_->SetPan(static_cast<BYTE>(mix.slots[static_cast<size_t>(slot)].pan), 0);
    }
    EXPECT_FLOAT_EQ(song_->GetTempo(), mix.tempo);
  }

  // Plays eight bars, one idle pass a millisecond; slot k's keys go in at half bar k, one a pass,
  // after `first` (a studio code) when one is given.
  void PlayEightBars(const demo::DemoMix& mix, const std::vector<Key>& keys, int first = -1) {
    const DWORD halfBar = static_cast<DWORD>(BarMs(mix) / 2);
    const DWORD end = static_cast<DWORD>(8 * BarMs(mix));
    song_->Play(kCodePlay, 0, -1);
    ASSERT_TRUE(synth_.IsOutputOpen());
    start_ = clock_.played.size() / 2;
    if (first >= 0) song_->PushCommand(first, kKeyDown);
    for (DWORD ms = 0; ms < end && song_->IsPlaying(); ++ms) {
      for (int slot = 0; slot < demo::kSlots; ++slot) {
        const DWORD at = static_cast<DWORD>(slot) * halfBar;
        if (ms < at || ms >= at + keys.size()) continue;
        switch (keys[ms - at]) {
          case kOneShot:
            song_->PushCommand(kCodeOneShot, kKeyDown);
            break;
          case kSlotDown:
            song_->PushCommand(slot, kKeyDown);
            break;
          case kLockDown:
            song_->PushCommand(kCodeLock, kKeyDown);
            break;
          case kLockUp:
            song_->PushCommand(kCodeLock, kKeyUp);
            break;
          case kSlotUp:
            song_->PushCommand(slot, kKeyUp);
            break;
        }
      }
      song_->RunQueuedCommands();
      clock_.Advance(1);
    }
    ASSERT_TRUE(song_->IsPlaying());
  }

  static double BarMs(const demo::DemoMix& mix) { return 4 * 60000.0 / mix.tempo; }
  size_t HalfBarStart(const demo::DemoMix& mix, int k) const {
    return start_ + static_cast<size_t>(k * BarMs(mix) / 2 * kRate / 1000);
  }
  Level HalfBar(const demo::DemoMix& mix, int k) const {
    return Measure(clock_.played, HalfBarStart(mix, k), HalfBarStart(mix, k + 1));
  }
  std::vector<int16_t> Played() const {
    return std::vector<int16_t>(clock_.played.begin() + static_cast<std::ptrdiff_t>(start_ * 2),
                                clock_.played.end());
  }

  DeviceClock clock_;
  CVGlobal pool_;
  CPoolGuard guard_{&pool_};
  CSynth synth_;
  CSong* song_ = nullptr;
  size_t start_ = 0;  // the first frame played after the start
};

// Eight bars; a slot joins (engaged and locked) every half bar, so by the end all sixteen have been
// engaged, the members of a group stopping each other.
TEST_P(DemoPlayback, EightBarsWithEverySlotEngagedInTurnStayUnclippedAndLevel) {
  const demo::DemoMix mix = demo::MakeDemoMixes().at(static_cast<size_t>(GetParam()));
  ASSERT_NO_FATAL_FAILURE(LoadSong(mix));
  // Slot key down, lock pressed and let go while it is held, slot key up: the slot stays engaged and
  // the members of its group stay stopped. One key a pass (the stack runs newest first).
  ASSERT_NO_FATAL_FAILURE(PlayEightBars(mix, {kSlotDown, kLockDown, kLockUp, kSlotUp}));
  for (int slot = 0; slot < demo::kSlots; ++slot) {
    const std::vector<int>& group = mix.slots[static_cast<size_t>(slot)].excludes;
    const bool stoppedByItsGroup =
        std::any_of(group.begin(), group.end(), [&](int other) { return other > slot; });
    EXPECT_EQ(song_->GetSlotTrack(slot)->IsActive() != 0, !stoppedByItsGroup) << "slot " << slot;
  }

  KeepWav(mix.name, Played());
  const Level whole = Measure(clock_.played, start_, clock_.played.size() / 2);
  EXPECT_EQ(whole.clipped, 0) << "peak " << whole.peak;
  EXPECT_LT(whole.peak, 0.98);
  // Every slot adds something audible in its half bar; the full mix sits well inside full scale.
  for (int k = 0; k < 16; ++k) {
    const Level part = HalfBar(mix, k);
    std::printf("%s: after slot %2d: rms %.3f peak %.3f\n", mix.name.c_str(), k, part.rms, part.peak);
    EXPECT_GT(part.rms, 0.01) << "half bar " << k;
  }
  const Level full = Measure(clock_.played, HalfBarStart(mix, 14), HalfBarStart(mix, 16));
  EXPECT_GT(full.rms, 0.08);
  EXPECT_LT(full.rms, 0.35);
}

// The loudest the content can be: a stored snapshot that holds all sixteen slots engaged and locked,
// recalled as the first key, so every slot sounds at once, groups included.
TEST_P(DemoPlayback, AllSixteenSoundingTogetherStayUnclipped) {
  const demo::DemoMix mix = demo::MakeDemoMixes().at(static_cast<size_t>(GetParam()));
  ASSERT_NO_FATAL_FAILURE(LoadSong(mix));
  SHORT* snapshot = song_->GetStoredSnapshot(0);
  song_->StoreSnapshot(snapshot);  // the slots' volumes, pans and the tempo
  for (int slot = 0; slot < demo::kSlots; ++slot)
    snapshot[slot] = kStateContent | kStateActive | kStateLocked;
  ASSERT_NO_FATAL_FAILURE(PlayEightBars(mix, {}, kCodeRecallFirst));
  for (int slot = 0; slot < demo::kSlots; ++slot) EXPECT_TRUE(song_->GetSlotTrack(slot)->IsActive()) << slot;
  KeepWav(mix.name + " all", Played());
  const Level whole = Measure(clock_.played, start_, clock_.played.size() / 2);
  std::printf("%s, all sixteen: rms %.3f peak %.3f\n", mix.name.c_str(), whole.rms, whole.peak);
  EXPECT_EQ(whole.clipped, 0) << "peak " << whole.peak;
  EXPECT_LT(whole.peak, 0.98);
  EXPECT_GT(whole.rms, 0.08);
  EXPECT_LT(whole.rms, 0.35);
}

INSTANTIATE_TEST_SUITE_P(BothMixes, DemoPlayback, ::testing::Values(0, 1));

}  // namespace
