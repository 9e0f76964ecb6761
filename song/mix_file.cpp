// The mix file's layouts: reading a whole file into a MixImage, writing a song, and applying an image
// to a song (CSong::Serialize).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "app/state/shell_state.h"
#include "audio/synth/synth.h"
#include "platform/framework/archive.h"
#include "platform/framework/exceptions.h"
#include "platform/win/paths.h"
#include "services/progress.h"
#include "song/break_track.h"
#include "song/direction_track.h"
#include "song/mix_image.h"
#include "song/sample.h"
#include "song/song.h"
#include "song/song_marker.h"
#include "song/track.h"
#include "song/track_collection.h"
#include "song/track_file.h"
#include "song/trk.h"

// Kept with the mix file, so that every program that reads mixes can make it by name.
PLIVEX_IMPLEMENT_SERIAL(CSongMarker, CObject, 1)

void CSongMarker::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << kVersion << position << name;
    return;
  }
  ar >> version;
  // A marker of another version keeps the position and name it had, and nothing after its version
  // word is taken from the archive.
  if (version != kVersion) return;
  ar >> position >> name;
}

namespace {

constexpr int kEffectBlockParams = 30;
// Effect word 23 says word 22 holds the direction track's tick value; value 250 holds it otherwise.
constexpr int kTickWord = 22;
constexpr int kTickSwitchWord = 23;
constexpr int kTickEffectValue = 250;
// An entry 250 holding this number counts as unset: LoadSlot passes over it and leaves the hold
// time alone, unless a version-32 record brings its own tick value.
constexpr double kNoTickValue = 1200.0;
// An old file holds 133 single pictures, then 6 and 8 pairs with 8 bytes after each pair: 133 + 28
// = 161 pictures and 14 * 8 = 112 tail bytes to step over before the names.
constexpr int kOldPictures = 133;
constexpr int kOldPicturePairsA = 6;
constexpr int kOldPicturePairsB = 8;
constexpr int kOldPictureTailBytes = 8;
// A slot's light goes to 9 when its track loads, or 8 when it has a path but no track. Once the
// next slot is handled, 9 becomes 7 and any other state becomes 6.
constexpr int kLightEmpty = 6;
constexpr int kLightDone = 7;
constexpr int kLightPathOnly = 8;
constexpr int kLightLoaded = 9;

// The cause matters to ReadOldLayout: badIndex passes through its first catch as damage, while
// other archive errors there just end the reading.
[[noreturn]] void Refuse(int cause) { ThrowArchiveException(cause); }

// A ratio from the file must be a finite positive number; a pitch ratio is held to the range a
// stretch ratio is held to.
void CheckRatios(MixSlotRecord& r) {
  // The test comes before the clamps because std::clamp hands a NaN back unchanged. Zero and
  // negative ratios are refused here, not lifted to the minimum.
  auto usable = [](double v) { return std::isfinite(v) && v > 0.0; };
  if (!usable(r.pitchRatio) || !usable(r.stretchRatio)) Refuse(CArchiveException::badIndex);
  r.pitchRatio = std::clamp(r.pitchRatio, kMinStretchRatio, kMaxStretchRatio);
  r.stretchRatio = std::clamp(r.stretchRatio, kMinStretchRatio, kMaxStretchRatio);
  // Only NaN and infinity are refused for the import tempo; zero and negative values pass.
  if (!std::isfinite(r.importTempo)) Refuse(CArchiveException::badIndex);
}

// The chain reads 30 parameters per slot from a table of 256: an effect in a slot whose block lies
// beyond the table cannot be run.
void CheckEffectWords(const MixSlotRecord& r) {
  if (!r.hasEffects) return;
  for (int s = 0; s < CTrk::kEffectSlotCount; ++s) {
    // Slot 7 ends at 30 * 8 = 240 and fits the table of 256; slot 8 would end at 270, so a nonzero
    // effect word there refuses the file.
    if (r.effectWords[s] != 0 && kEffectBlockParams * (s + 1) > CTrk::kEffectParamCount)
      Refuse(CArchiveException::badIndex);
  }
}

// The order of the reads is the file layout. After the two texts, the fields up to timeOffset take
// 2 + 4 * 8 + 4 * 4 + 1 + 1 + 2 + 4 = 58 bytes, which is kSlotRecordFixedBytes; version 27 ends
// there and later versions add fields behind them.
void ReadSlotRecord(CArchive& ar, uint16_t v, MixSlotRecord& r) {
  ar >> r.fileName >> r.path;
  ar >> r.transpose >> r.importTempo >> r.reservedFloat >> r.pitchRatio >> r.stretchRatio;
  ar >> r.sampleSync >> r.reservedValue >> r.pitchToTempo >> r.stretchToTempo;
  ar >> r.pan >> r.volume >> r.swing >> r.timeOffset;
  if (v >= 29) ar >> r.playback;
  if (v >= 30) ar >> r.loopLength;
  // This field exists in version 32 alone. Reading it for 33 or 34 as well would shift every later
  // field of the file by four bytes.
  if (v == 32) ar >> r.tickValue;
  if (v >= 28) {
    r.hasEffects = true;
    for (double& value : r.effectValues) ar >> value;
    for (uint16_t& word : r.effectWords) ar >> word;
  }
  if (v >= 31) {
    r.hasEffectNames = true;
    r.effectNames.Serialize(ar);
  }
  CheckRatios(r);
  CheckEffectWords(r);
}

void ReadCurrentLayout(CArchive& ar, MixImage& m) {
  // Version 40, say, is read with the fields of 34, while m.version keeps the 40 for the song.
  const uint16_t v = EffectiveMixVersion(m.version);
  ar >> m.mixName >> m.songName >> m.tempo;
  ar >> m.byteA >> m.byteB >> m.sampleSync >> m.byteC;
  ar >> m.beatsPerBar >> m.masterLength >> m.levelDrop;
  ar >> m.byteD >> m.byteE >> m.keyWord;
  ar >> m.trackFolder >> m.extraFileName >> m.extraPath;
  ar >> m.relativePaths;
  for (MixSlotRecord& slot : m.slots) ReadSlotRecord(ar, v, slot);

  m.recording = std::make_unique<CSessionList>();
  m.recording->Serialize(ar);
  m.midiDelay.Serialize(ar);
  // The file runs through the 79 rows one after another; ApplyCurrent turns rows and columns round
  // when it fills the song's table.
  for (auto& row : m.snapshots) {
    for (int16_t& word : row) ar >> word;
  }
  m.preferences.Serialize(ar);
  ar >> m.loopMixes >> m.wordF >> m.valueG >> m.valueH;

  // A presets block that cannot be read gives the default presets, not a failed mix. Where it ended
  // is then unknown, so what follows it is not read but taken as its defaults.
  m.presets = std::make_unique<CRealTimeDSPPresets>();
  try {
    m.presets->ReadBlock(ar);
    m.presetsRead = true;
  } catch (CArchiveException&) {
    m.presetsRead = false;
  }
  // The flags hasWavOptions and hasExportLoop stay false on this way out, so ApplyCurrent leaves
  // the song's own values for both in place.
  if (!m.presetsRead) return;
  if (v >= 33) {
    m.hasWavOptions = true;
    for (SlotWavOptions& o : m.wavOptions)
      ar >> o.useTempo >> o.useLoopLength >> o.tempoFromBeats >> o.tempo >> o.loopBeats;
  }
  if (v >= 34) {
    m.hasExportLoop = true;
    ar >> m.exportLoop;
  }
}

// Makes one part and reads it from the archive; the caller owns the result. A part that fails
// while reading is deleted here before the error goes on, since no one else holds a pointer to it
// yet.
template <class Part>
Part* ReadOldPart(CArchive& ar) {
  Part* part = new Part;
  if (!part || !part->GetMidiFile()) {
    delete part;
    ThrowMemoryException();
  }
  try {
    part->Serialize(ar);
  } catch (...) {
    delete part;
    throw;
  }
  return part;
}

// The old layout ends quietly where a part or a picture does not read: what was read stands.
void ReadOldLayout(CArchive& ar, MixImage& m) {
  // The parts object exists before the first read, so ApplyOld can use it even when the reading
  // ends at the very first part.
  m.old = std::make_unique<OldMixParts>();
  OldMixParts& o = *m.old;
  try {
    o.master = ReadOldPart<CTrack>(ar);
    // The break track is read only to move the archive past it, and is thrown away at once.
    delete ReadOldPart<CBreakTrack>(ar);
    for (int i = 0; i < kSongSlots; ++i) {
      o.slotPhrases[i] = ReadOldPart<CTrack>(ar);
      // If this read fails, the slot has a phrase but no direction track. ApplyOld then skips the
      // slot, and the destructor of OldMixParts frees the lone phrase.
      o.slotDirections[i] = ReadOldPart<CDirectionTrack>(ar);
    }
    o.second = ReadOldPart<CTrack>(ar);
    o.samples.SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(CSample));
    // Shared data names another sample of the list by its index; any other number is damage.
    for (int i = 0; i < o.samples.GetSize(); ++i) {
      auto* sample = static_cast<CSample*>(o.samples.GetAt(i));
      const uint16_t shared = sample->GetMarker();
      if (shared == CSample::kCurrentLayout) continue;
      // In a list of 5 samples, an index of 5 or more is refused, and so is sample 2 naming
      // itself, which would have no data to copy from.
      if (shared >= o.samples.GetSize() || shared == i) Refuse(CArchiveException::badIndex);
    }
    m.midiDelay.Serialize(ar);
  } catch (CArchiveException& e) {
    // Damage found by the index check must still fail the whole read. Any other archive error
    // keeps the parts read so far, with namesRead false.
    if (e.m_cause == CArchiveException::badIndex) throw;
    return;
  }

  const auto& readPicture = GetMixFileHooks().readOldPicture;
  // Without a hook this gives false at the first picture, so the names behind the pictures are not
  // reached and ApplyOld leaves the song's names and tempo alone.
  auto picture = [&]() { return readPicture && readPicture(ar); };
  try {
    for (int i = 0; i < kOldPictures; ++i) {
      if (!picture()) return;
    }
    for (int pairs : {kOldPicturePairsA, kOldPicturePairsB}) {
      for (int i = 0; i < pairs; ++i) {
        if (!picture() || !picture()) return;
        uint8_t tail[kOldPictureTailBytes];
        ar.ReadExact(tail, sizeof tail);
      }
    }
    // The values go into locals first, so a file that ends in the middle of them leaves the
    // image's defaults whole instead of half replaced. namesRead is set last for the same reason.
    CString mixName, songName;
    float tempo = 120.0f;
    uint8_t a = 0, b = 0, sync = 1, c = 1;
    uint16_t beats = 4, length = 0;
    float drop = 0.0f;
    ar >> mixName >> songName >> tempo >> a >> b >> sync >> c >> beats >> length >> drop;
    m.mixName = mixName;
    m.songName = songName;
    m.tempo = tempo;
    m.byteA = a;
    m.byteB = b;
    m.sampleSync = sync;
    m.byteC = c;
    m.beatsPerBar = beats;
    m.masterLength = length;
    m.levelDrop = drop;
    o.namesRead = true;
  } catch (CArchiveException&) {
    return;
  }
}

}  // namespace

// Frees whatever the song did not take. ApplyOld clears the slot pointers it hands over and
// empties the sample list without deleting; it only copies from master and second, so those two
// are still freed here.
OldMixParts::~OldMixParts() {
  samples.DeleteAll();
  delete second;
  for (int i = 0; i < kSongSlots; ++i) {
    delete slotDirections[i];
    delete slotPhrases[i];
  }
  delete master;
}

void ReadMixImage(CArchive& ar, MixImage& m) {
  ar >> m.version;
  if (m.version == 1 || m.version == 9) {
    m.oldLayout = true;
    ReadOldLayout(ar, m);
    return;
  }
  // Versions 0, 2 to 8 and 10 to 26 end here, before any field beyond the version word is read.
  if (m.version < kMixOldestCurrentLayout) Refuse(CArchiveException::badSchema);
  ReadCurrentLayout(ar, m);
}

// ---- Applying an image and writing: the song's side ----

struct MixReader {
  static void Apply(CSong& song, MixImage& m);
  static void ApplyCurrent(CSong& song, MixImage& m);
  static void ApplyOld(CSong& song, MixImage& m);
  static void ApplyNames(CSong& song, const MixImage& m);
  // previousLit carries the slot whose light was set last from one call to the next; it is -1
  // before the first slot.
  static void LoadSlot(CSong& song, int slot, MixSlotRecord& r, uint16_t v, int& previousLit);
  static void Write(CSong& song, CArchive& ar);
};

namespace {

// A song without a view gives -1, which matches no test for screen type 0, so the studio's lights
// are then left alone.
int ScreenType(const CSong& song) { return song.GetSongUI() ? song.GetSongUI()->GetScreenType() : -1; }

// The name the studio shows for a path: between its last '\' and its last '.'.
CString TrackNameOf(const CString& path) {
  // The folder is cut off before the last dot is looked for, so a dot in a folder name does no
  // harm: "C:\my.mixes\beat.v2.trk" gives "beat.v2", and "C:\my.mixes\beat" gives "beat".
  const int slash = path.ReverseFind('\\');
  CString name = slash >= 0 ? path.Mid(slash + 1) : path;
  const int dot = name.ReverseFind('.');
  return dot >= 0 ? name.Left(dot) : name;
}

bool FindTrack(const CString& given, CString& found) { return FindTrackFile(given, found) == 1; }

}  // namespace

// Loads one slot's track file and lays the recorded settings over it. It needs the song's tempo,
// track folder and relative-path flag already set. A slot whose track cannot be found or loaded
// still gets its light and its progress step.
void MixReader::LoadSlot(CSong& song, int slot, MixSlotRecord& r, uint16_t v, int& previousLit) {
  const auto& hooks = GetMixFileHooks();
  const bool studio = ScreenType(song) == 0;
  // With relative paths the recorded path is replaced by the song's track folder plus the file
  // name, so a mix moved together with its tracks still finds them.
  if (song.relative_paths_ == 1 && !r.fileName.IsEmpty()) r.path = song.track_folder_ + r.fileName;

  CTrk* track = nullptr;
  if (!r.path.IsEmpty()) {
    if (hooks.showTrackName) hooks.showTrackName(TrackNameOf(r.path));
    // The flag is read afresh for each slot: once it is set, this and the later slots skip the
    // search and load nothing.
    const bool cancelled = GetTrackFinderState().cancelAll != 0;
    CString found;
    if (!cancelled && FindTrack(r.path, found)) {
      // The slot returns to its home track and blank parts before the load, so these are what it
      // holds if LoadTrackFile gives no track.
      song.SetTrack(song.home_tracks_[slot], static_cast<SHORT>(slot), 1);
      song.slot_directions_[slot] = song.blank_directions_[slot];
      song.slot_phrases_[slot] = song.blank_phrases_[slot];
      track = LoadTrackFile(found, song.load_flag_, r.pitchRatio, r.stretchRatio, r.pitchToTempo,
                            r.stretchToTempo, 1, 0, nullptr, song.tempo_, r.importTempo);
    }
  }

  if (track) {
    track->SetVolume(r.volume);
    track->SetPan(r.pan);
    track->SetTranspose(r.transpose);
    track->SetSwing(r.swing);
    track->SetTimeOffset(r.timeOffset);
    CDirectionTrack* direction = track->GetDirectionTrack();
    // An older record has no such field, and its default 0 would overwrite what the track file
    // itself brought; the test on version 30 below works the same way.
    if (v >= 29 && direction) direction->SetPhraseSwitch(r.playback);
    if (v >= 30) {
      // The length is kept in ticks, 480 to the beat, and the division drops the rest: 1920 gives
      // 4 beats, 1900 gives 3.
      track->SetLoopLengthBeats(static_cast<int>(r.loopLength / 480));
      track->SetSampleTempoSync(r.sampleSync, song.tempo_);
    }
    if (r.hasEffects) {
      std::copy(std::begin(r.effectValues), std::end(r.effectValues), track->GetEffectParams());
      std::copy(std::begin(r.effectWords), std::end(r.effectWords), track->GetEffectWords());
    }
    if (r.hasEffectNames) track->GetEffectNames().Copy(r.effectNames);

    WORD* words = track->GetEffectWords();
    double* values = track->GetEffectParams();
    bool tickSet = false;
    // A version-27 record carries no tables: the rule then reads the track's own.
    if (direction) {
      // The word pair wins over value 250. Both words are cleared once used, so the setting is not
      // taken from them again; Write stores the hold time in value 250.
      if (words[kTickSwitchWord] == 1) {
        direction->SetHoldTime(words[kTickWord]);
        words[kTickWord] = 0;
        words[kTickSwitchWord] = 0;
        tickSet = true;
      } else if (words[kTickSwitchWord] == 0 && values[kTickEffectValue] != kNoTickValue) {
        // Converting a double outside the DWORD range is undefined, so NaN, negative and too large
        // values become 0, while 480.0 gives 480.
        const double tick = values[kTickEffectValue];
        direction->SetHoldTime(
            std::isfinite(tick) && tick > 0.0 && tick < 4294967295.0 ? static_cast<DWORD>(tick) : 0);
        tickSet = true;
      }
    }
    // The record's own tick field is the last resort, used when neither the words nor value 250
    // set a hold time.
    if (v == 32 && !tickSet && direction) direction->SetHoldTime(r.tickValue);
    // The chain is applied after the values, words and names are in place and the tick words are
    // cleared, so it works from the final tables.
    if (GetTrackFileHooks().applyEffectChain) GetTrackFileHooks().applyEffectChain(*track, song.tempo_);

    // The auto-pan preference is off just while SetTrack places the track, then gets its former
    // value back.
    const int32_t autoPan = song.preferences_.autoPan;
    song.preferences_.autoPan = 0;
    song.SetTrack(track, static_cast<SHORT>(slot), 1);
    song.preferences_.autoPan = autoPan;
  }

  if (studio) {
    const int state = track ? kLightLoaded : (!r.path.IsEmpty() ? kLightPathOnly : kLightEmpty);
    // An empty slot needs no call, since ApplyCurrent has already reset the lights to the empty
    // state through its own hook.
    if (state != kLightEmpty && hooks.setTrackLightState) {
      hooks.setTrackLightState(slot, state);
      if (hooks.drawTrackLight) hooks.drawTrackLight(slot);
    }
    if (previousLit >= 0 && hooks.getTrackLightState && hooks.setTrackLightState) {
      hooks.setTrackLightState(
          previousLit, hooks.getTrackLightState(previousLit) == kLightLoaded ? kLightDone : kLightEmpty);
      if (hooks.drawTrackLight) hooks.drawTrackLight(previousLit);
    }
    previousLit = slot;
  }
  // Empty and failed slots step the bar too, so the number of steps does not depend on what the
  // mix holds.
  ProgressStep();
}

// The names, tempo, bar and carried header values both layouts read.
void MixReader::ApplyNames(CSong& song, const MixImage& m) {
  song.mix_name_ = m.mixName;
  song.song_name_ = m.songName;
  song.SetTempo(m.tempo, 0);
  // The base tempo is taken back from the song, not from the image, so it is the value SetTempo
  // settled on. Write saves this one.
  song.base_tempo_ = song.tempo_;
  song.carried_.byteA = m.byteA;
  song.carried_.byteB = m.byteB;
  song.sample_sync_ = m.sampleSync;
  song.carried_.byteC = m.byteC;
  song.SetBeatsPerBar(m.beatsPerBar);
  song.master_length_ = m.masterLength;
  song.level_drop_ = std::isfinite(m.levelDrop) ? m.levelDrop : 0.0f;
}

// Applies a current-layout image. Names, tempo, track folder and relative-path flag come first
// because LoadSlot reads them; the recording and presets are then moved out of the image, which
// cannot be applied twice.
void MixReader::ApplyCurrent(CSong& song, MixImage& m) {
  const auto& hooks = GetMixFileHooks();
  const uint16_t v = EffectiveMixVersion(m.version);
  BeginMixLoadProgress(song.main_window_handle_);
  song.fresh_ = 0;

  ApplyNames(song, m);
  song.carried_.byteD = m.byteD;
  song.carried_.byteE = m.byteE;
  song.key_word_ = m.keyWord;
  // The folder comes from the shell's current browse folder, not from the one recorded in the
  // file, and LoadSlot builds relative paths on it.
  song.track_folder_ = Shell().mixBrowseFolder;
  song.extra_file_name_ = m.extraFileName;
  song.extra_path_ = m.extraPath;
  song.relative_paths_ = m.relativePaths;
  song.tempo_set_ = 1;
  song.key_word_taken_ = 1;

  // An extra track named by a file from elsewhere would never be placed: it is not loaded.
  ProgressStep();

  if (ScreenType(song) == 0 && hooks.resetLightStates) hooks.resetLightStates(kLightEmpty);
  // A cancel left over from an earlier load would otherwise skip every slot of this one.
  GetTrackFinderState().cancelAll = 0;
  int previousLit = -1;
  for (int slot = 0; slot < kSongSlots; ++slot) LoadSlot(song, slot, m.slots[slot], v, previousLit);

  song.recording_ = std::move(m.recording);
  song.midi_delay_ = m.midiDelay;
  for (int k = 0; k < kMixSnapshotRows; ++k) {
    // The image is indexed row first and the song snapshot first: m.snapshots[5][2] goes to
    // stored_snapshots_[2][5]. Write uses the same order.
    for (int j = 0; j < kStoredSnapshots; ++j) song.stored_snapshots_[j][k] = m.snapshots[k][j];
  }

  // Just these four preferences are copied from the image; the song's others keep their values.
  song.preferences_.fadeOut = m.preferences.fadeOut;
  song.preferences_.waitForDownbeat = m.preferences.waitForDownbeat;
  song.preferences_.cutAtEnd = m.preferences.cutAtEnd;
  song.preferences_.autoPan = m.preferences.autoPan;

  CPreferences* process = Shell().preferences;
  // The value 0xFFFF means the mix has no choice of its own and follows the process-wide
  // preference. Any other value is the mix's choice and is also written to that preference.
  if (m.loopMixes == kLoopMixesFromPreferences) {
    if (process) process->CommitLoopMode();
    song.loop_mixes_ = process ? process->loopMixes : song.preferences_.loopMixes;
  } else {
    song.loop_mixes_ = m.loopMixes;
    if (process) process->loopMixes = m.loopMixes;
  }

  song.carried_.wordF = m.wordF;
  song.carried_.valueG = m.valueG;
  song.carried_.valueH = m.valueH;
  song.presets_.TakeFrom(*m.presets);
  // FinishLoad is told whether the block was read, as TakeFrom has just moved the image's presets
  // in either way.
  song.presets_.FinishLoad(m.presetsRead);
  if (m.hasWavOptions) std::copy(std::begin(m.wavOptions), std::end(m.wavOptions), song.wav_options_);
  if (m.hasExportLoop) song.export_loop_ = m.exportLoop;
  CloseProgressBar();
}

// Turns the parts of an old file into a song of the present kind: parts first, then names and
// samples, and last a track made for each slot, which needs all of them.
void MixReader::ApplyOld(CSong& song, MixImage& m) {
  OldMixParts& o = *m.old;
  // The parts of the file take the places of the song's blank ones, which the song still owns.
  if (o.master) {
    // The master phrase gets a direction track of its own, which the extra track made below takes.
    auto* master = new CDirectionTrack;
    if (!master) ThrowMemoryException();
    // The data is copied, so the image still owns its master phrase and frees it.
    master->CopyMidiData(*o.master);
    master->UpdateLoopLength();
    song.master_direction_ = master;
    if (song.current_extra_) song.current_extra_->SetLoopLengthBeats(master->GetLoopLengthBeats());
  }
  for (int i = 0; i < kSongSlots; ++i) {
    // A slot needs both halves; with one missing it keeps the song's blank parts.
    if (!o.slotDirections[i] || !o.slotPhrases[i]) continue;
    song.slot_directions_[i] = o.slotDirections[i];
    song.slot_phrases_[i] = o.slotPhrases[i];
    // Clearing the image's pointers hands the parts to the song; without this the destructor of
    // OldMixParts would delete them under it.
    o.slotDirections[i] = nullptr;
    o.slotPhrases[i] = nullptr;
  }
  if (o.second && song.extra_phrase_) song.extra_phrase_->CopyMidiData(*o.second);
  if (o.namesRead) {
    ApplyNames(song, m);
  }
  song.midi_delay_ = m.midiDelay;

  // Samples that shared another's data get a copy of their own first, then the tempo.
  for (int i = 0; i < o.samples.GetSize(); ++i) {
    auto* sample = static_cast<CSample*>(o.samples.GetAt(i));
    const uint16_t shared = sample->GetMarker();
    if (shared != CSample::kCurrentLayout)
      sample->TakeCopyOfBlock(*static_cast<CSample*>(o.samples.GetAt(shared)));
  }
  for (int i = 0; i < o.samples.GetSize(); ++i) {
    auto* sample = static_cast<CSample*>(o.samples.GetAt(i));
    sample->SetTempo(song.tempo_, song.SafeTicksPerBeat(), song.sample_sync_);
    song.samples_.Add(sample);
  }
  // The song's list now holds these samples, so the pointers are dropped without deleting them.
  o.samples.RemoveAll();
  if (song.synth_) song.synth_->BuildKeyMap(song.samples_);

  // ConvertOldSlots: each slot's parts become a track of its own.
  for (int i = 0; i < kSongSlots; ++i) {
    CTrk* track = song.MakeSlotTrack(static_cast<SHORT>(i));
    if (!track) continue;
    // A track still bearing this name is named after the mix and its slot: slot 3 of the mix
    // "Demo" becomes "Demo3".
    if (track->GetName() == "username") {
      CString name;
      name.Format("%s%d", song.mix_name_.c_str(), i);
      track->SetName(name);
    }
    track->SetTempo(song.tempo_);
    track->SetStoredWord(song.key_word_);
    track->SetFromAudio(1);
    track->SetHasContent();
    song.current_tracks_[i] = track;
    track->SetChannel(i);
  }
  if (CTrk* extra = song.MakeExtraTrack()) {
    extra->SetName(song.mix_name_ + "B.trk");
    extra->SetTempo(song.tempo_);
    extra->SetStoredWord(song.key_word_);
    extra->SetFromAudio(1);
    extra->SetHasContent();
    song.current_extra_ = extra;
  }
  // This replaces the 1 or 9 that Apply stored, since the song no longer has the old layout.
  song.version_ = 30;
  song.fresh_ = 0;
}

void MixReader::Apply(CSong& song, MixImage& m) {
  song.version_ = m.version;
  if (m.oldLayout) {
    ApplyOld(song, m);
  } else {
    ApplyCurrent(song, m);
  }
  song.mix_loaded_ = 1;
  // The flag is cleared last, after all the setters have run, so a song just read counts as
  // unchanged.
  song.changed_ = 0;
}

// Writes the layout ReadCurrentLayout reads for version 34. The two must agree field by field in
// order and width, for nothing in the archive marks where a field begins.
void MixReader::Write(CSong& song, CArchive& ar) {
  ar << kMixVersionWritten;
  ar << song.mix_name_ << song.song_name_ << song.base_tempo_;
  ar << song.carried_.byteA << song.carried_.byteB << static_cast<uint8_t>(song.sample_sync_)
     << song.carried_.byteC;
  ar << song.beats_per_bar_ << song.master_length_ << song.level_drop_;
  ar << song.carried_.byteD << song.carried_.byteE << song.key_word_;
  // The two empty texts fill the places of the extra track's file name and path, which the reader
  // expects.
  ar << song.track_folder_ << CString() << CString();
  ar << song.relative_paths_;

  for (int i = 0; i < kSongSlots; ++i) {
    // A slot without a track of its own is written from its home track with empty name and path,
    // so on reading LoadSlot has no file to load for it.
    CTrk* track = song.current_tracks_[i] ? song.current_tracks_[i] : song.home_tracks_[i];
    const bool home = track == song.home_tracks_[i];
    // Version 34 has no tick field, so the hold time travels in value 250 of the effect table. It
    // is put into the track's own table, ahead of the loop that writes that table.
    if (CDirectionTrack* direction = track->GetDirectionTrack())
      track->GetEffectParams()[kTickEffectValue] = direction->GetHoldTime();
    ar << (home ? CString() : track->GetFileName()) << (home ? CString() : track->GetPath());
    ar << static_cast<int16_t>(track->GetTranspose()) << track->GetStoredDouble(0)
       << track->GetStoredDouble(1) << track->GetPitchRatio() << track->GetStretchRatio();
    ar << static_cast<int32_t>(track->GetTempoSync()) << track->GetStoredDWord()
       << static_cast<int32_t>(track->GetPitchToTempo()) << static_cast<int32_t>(track->GetStretchToTempo());
    ar << static_cast<uint8_t>(track->GetPan()) << static_cast<uint8_t>(track->GetVolume())
       << static_cast<uint16_t>(track->GetSwing()) << track->GetTimeOffset();
    CDirectionTrack* direction = track->GetDirectionTrack();
    // A track without a direction track writes zeros, so the record keeps its shape.
    ar << (direction ? direction->GetPhraseSwitch() : int32_t{0});
    ar << (direction ? static_cast<uint32_t>(direction->GetLoopLength()) : uint32_t{0});
    for (int k = 0; k < CTrk::kEffectParamCount; ++k) ar << track->GetEffectParams()[k];
    for (int k = 0; k < CTrk::kEffectWordCount; ++k) ar << static_cast<uint16_t>(track->GetEffectWords()[k]);
    track->GetEffectNames().Serialize(ar);
  }

  // The reader expects a list here in every file, and the export-loop line below uses the pointer,
  // so an empty list is made when there is none.
  if (!song.recording_) song.recording_ = std::make_unique<CSessionList>();
  song.recording_->Serialize(ar);
  song.midi_delay_.Serialize(ar);
  for (int k = 0; k < kMixSnapshotRows; ++k) {
    for (int j = 0; j < kStoredSnapshots; ++j) ar << static_cast<int16_t>(song.stored_snapshots_[j][k]);
  }
  song.preferences_.SerializeMix(ar);
  CPreferences* process = Shell().preferences;
  // The process-wide preference, where there is one, replaces the song's value before it is
  // written.
  song.loop_mixes_ = process ? process->loopMixes : song.preferences_.loopMixes;
  ar << song.loop_mixes_;
  ar << song.carried_.wordF << int32_t{0} << song.carried_.valueH;
  song.presets_.Serialize(ar);
  for (const SlotWavOptions& o : song.wav_options_)
    ar << o.useTempo << o.useLoopLength << o.tempoFromBeats << o.tempo << o.loopBeats;
  // A recording with events after tick 0 is written with export loop 0; the song's own
  // export_loop_ is not changed.
  const int32_t exportLoop = song.recording_->HasTimedEvents() ? 0 : song.export_loop_;
  ar << exportLoop;
  song.version_ = kMixVersionWritten;
}

// Loading runs in two stages: the whole file is read into an image, then the image is applied. An
// exception from the first stage leaves the song as it was, apart from mix_loaded_, which is
// already 0.
void CSong::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    MixReader::Write(*this, ar);
    return;
  }
  mix_loaded_ = 0;
  auto image = std::make_unique<MixImage>();
  ReadMixImage(ar, *image);
  MixReader::Apply(*this, *image);
}

void ApplyMixImage(CSong& song, MixImage& image) { MixReader::Apply(song, image); }
