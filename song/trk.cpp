/*
 * Manages a track: its two MIDI parts, its samples, the settings that apply to them, and its
 * preview playback. Setters store a value and pass it on to the parts or samples present at that
 * moment, so objects added later do not receive it. The slot state lives in direction_; without
 * that part, requests do nothing and queries answer as for an empty, idle slot. In private pool
 * mode the objects live in pool_ and are freed with it. For preview, events go from direction_
 * into a shared buffer, and PlayBytes turns them into notes on synth_.
 */
#include "song/trk.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/synth/synth.h"
#include "platform/framework/exceptions.h"
#include "platform/win/wintime.h"
#include "services/messages.h"
#include "services/random.h"
#include "song/mem_midi_file.h"
#include "song/sample.h"

PLIVEX_IMPLEMENT_SERIAL(CTrk, CObject, 8)

namespace {

constexpr UINT kOutOfMemoryLoadingTrack = 133;
constexpr UINT kInternalError = 238;
constexpr BYTE kNoteOnCommand = 0x90;
constexpr BYTE kNoteOffCommand = 0x80;
constexpr int kTransposeLimit = 24;
// The frequency ratio of one semitone; twelve of them multiply to 2, an octave.
constexpr double kSemitone = 1.059463094;

// Shared by all tracks: the auto-pan direction in it belongs to no single track.
TrkState g_trk_state;

}  // namespace

TrkState& GetTrkState() { return g_trk_state; }

void ResetTrkState() { g_trk_state = TrkState{}; }

CTrk::CTrk() { SetDefaults(); }

CTrk::~CTrk() { ReleaseObjects(); }

void CTrk::SetDefaults() {
  // The settings only: what the track holds (pool, parts, samples, synthesiser) and whether it holds
  // it stay as they are.
  version_ = kVersion;
  from_audio_ = 0;
  tempo_ = file_tempo_ = length_tempo_ = 120.0f;
  ticks_per_beat_ = 480;
  sample_rate_ = 44100;
  bits_per_sample_ = 16;
  pan_ = 64;
  name_ = "noname";
  file_name_ = "unnamed.trk";
  directory_.Empty();
  path_.Empty();
  stored_word_ = 0;
  transposed_ = 1;
  transpose_ = 0;
  swing_ = 50;
  time_offset_ = 0;
  stored_doubles_[0] = 0.0;
  stored_doubles_[1] = 1.0;
  pitch_ratio_ = stretch_ratio_ = 1.0;
  pitch_to_tempo_ = 1;
  stretch_to_tempo_ = 0;
  tempo_sync_ = 0;
  stored_dword_ = 0;
  copied_text_.Empty();
  imported_ = 0;
  effect_chain_value_ = 0;
  info_text_.Empty();
  expanded_ = 0;
  expanded_tick_ = 0;
  level_factor_ = 1.0;
  ClearEffects();
  auto_pan_step_ = 0;
  random_low_ = random_high_ = 0;
  effect_names_.RemoveAll();
  // ClearEffects leaves the name list without entries, so its fixed size is restored after that
  // call.
  effect_names_.SetSize(kEffectNameCount);
  // Also reaches parts that already exist: their gain becomes 0.75.
  SetVolumeAndLevel(75);
}

// ---- pool and copies ----

void CTrk::ReleaseObjects() {
  if (private_pool_mode_) {
    if (pool_) {
      // Everything the track made lives in its pool and goes with it.
      pool_->FreeMemoryPool();
      delete pool_;
      pool_ = nullptr;
      track_ = nullptr;
      direction_ = nullptr;
      samples_.RemoveAll();
    }
    return;
  }
  for (int i = 0; i < samples_.GetSize(); ++i) delete GetSample(i);
  samples_.RemoveAll();
}

void CTrk::SetMemoryPool(CVGlobal* pool) {
  // The same pool must be ignored, or it would be freed while still in use. A new one becomes this
  // track's own.
  if (!private_pool_mode_ || pool == pool_) return;
  if (pool_) {
    pool_->FreeMemoryPool();
    delete pool_;
  }
  // The part and sample pointers are not touched: they must already lead into the new pool or be
  // set afterwards.
  pool_ = pool;
}

CSample* CTrk::GetSample(int i) const {
  if (i < 0 || i >= samples_.GetSize()) return nullptr;
  return static_cast<CSample*>(samples_.GetAt(i));
}

// The factor scales only the sample data; the parts and the fixed cost of each sample object count
// in full. With factor 0.5 a block of 1000 bytes adds 500 plus kSampleObjectBytes.
DWORD CTrk::GetMemorySize(double factor) const {
  uint64_t size = 0;
  if (direction_) size += direction_->GetMemorySize();
  if (track_) size += track_->GetMemorySize();
  for (int i = 0; i < samples_.GetSize(); ++i) {
    const CSample* sample = GetSample(i);
    if (sample) {
      // A product that is negative or not finite adds nothing, and a huge one is capped, because
      // converting it to an integer out of range would be undefined.
      const double scaled = factor * sample->GetBlockSize();
      if (std::isfinite(scaled) && scaled > 0) size += static_cast<uint64_t>(std::min(scaled, 4294967295.0));
    }
    size += kSampleObjectBytes;
  }
  return static_cast<DWORD>(std::min<uint64_t>(size, 0xFFFFFFFFu));
}

namespace {

// The objects of a copy are larger here than the byte counts of the sizes allow for, and every chunk
// of a pool starts aligned.
DWORD ObjectHeadroom(int samples) {
  const size_t objects = sizeof(CTrack) + sizeof(CDirectionTrack) + 2 * sizeof(CMemMidiFile) +
                         static_cast<size_t>(samples) * (sizeof(CSample) + 2 * kPoolChunkAlignment) +
                         8 * kPoolChunkAlignment;
  return static_cast<DWORD>(objects);
}

}  // namespace

// The settings come first, then the pool is reserved at full size, then the objects are made in
// it, and only a complete copy takes the pool over. The result is null on failure, after a
// message.
CTrk* CTrk::Clone() {
  CTrk* copy = new CTrk;
  if (!copy) {
    ShowMessage(kOutOfMemoryLoadingTrack);
    return nullptr;
  }
  copy->CopySettings(*this);

  CVGlobal* pool = nullptr;
  if (private_pool_mode_) {
    pool = new CVGlobal;
    // Added in 64 bits so that an overflow shows. A size already capped at 0xFFFFFFFF passes the
    // limit with the headroom and is refused.
    const uint64_t bytes = static_cast<uint64_t>(GetMemorySize(1.0)) + ObjectHeadroom(samples_.GetSize());
    if (bytes > 0xFFFFFFFFu || !pool->ReserveMemoryPool(static_cast<DWORD>(bytes))) {
      delete pool;
      ShowMessage(kOutOfMemoryLoadingTrack);
      delete copy;
      return nullptr;
    }
  }
  bool filled = false;
  {
    // The inner block ends the guard before the pool is freed or handed over.
    CPoolGuard guard(pool ? pool : CurrentPool);
    filled = CopyObjectsInto(*copy);
  }
  if (!filled) {
    ShowMessage(kOutOfMemoryLoadingTrack);
    if (pool) {
      // The copy does not own the pool yet. Its pointers are cleared first so that its destructor
      // finds nothing of the freed pool.
      copy->track_ = nullptr;
      copy->direction_ = nullptr;
      copy->samples_.RemoveAll();
      pool->FreeMemoryPool();
      delete pool;
    } else {
      delete copy->track_;
      delete copy->direction_;
      for (int i = 0; i < copy->samples_.GetSize(); ++i) delete copy->GetSample(i);
      copy->track_ = nullptr;
      copy->direction_ = nullptr;
      copy->samples_.RemoveAll();
    }
    delete copy;
    return nullptr;
  }
  if (pool) copy->SetMemoryPool(pool);
  return copy;
}

// On false the copy may be half filled, and the caller must clean it up. The copy gets both parts
// even when this track lacks one; the new part then stays without copied data.
bool CTrk::CopyObjectsInto(CTrk& copy) const {
  copy.track_ = new CTrack;
  copy.direction_ = new CDirectionTrack;
  if (!copy.track_ || !copy.direction_ || !copy.track_->GetMidiFile() || !copy.direction_->GetMidiFile())
    return false;
  try {
    if (track_) {
      copy.track_->CopySettings(*track_);
      copy.track_->CopyMidiData(*track_);
    }
    if (direction_) {
      copy.direction_->CopySettings(*direction_);
      copy.direction_->CopyMidiData(*direction_);
    }
  } catch (CMemoryException&) {
    return false;
  }
  copy.SetHasContent();

  // Partners are found again by their place in this track, whatever fails on the way.
  const int count = samples_.GetSize();
  // Indexed by the place in this track, which can differ from the place in the copy. If sample 1
  // of three fails, this holds first, null, third, while the copy's array holds just two samples.
  std::vector<CSample*> copies(static_cast<size_t>(count), nullptr);
  for (int i = 0; i < count; ++i) {
    CSample* sample = GetSample(i);
    if (!sample) continue;
    CSample* cloned = sample->Clone(nullptr, 0, 0);
    if (!cloned) {
      ShowMessage(kInternalError);
      // A sample that fails is left out after a message; the copy still counts as filled.
      continue;
    }
    copies[static_cast<size_t>(i)] = cloned;
    copy.samples_.Add(cloned);
  }
  // A second pass, because a partner may stand later in the array and have had no clone yet in the
  // first.
  for (int i = 0; i < count; ++i) {
    CSample* sample = GetSample(i);
    if (!sample || !copies[static_cast<size_t>(i)] || !sample->GetPartner()) continue;
    for (int j = 0; j < count; ++j) {
      if (GetSample(j) == sample->GetPartner()) {
        // Null when the partner's own clone failed, so the copy never points at a sample of this
        // track.
        copies[static_cast<size_t>(i)]->SetPartner(copies[static_cast<size_t>(j)]);
        break;
      }
    }
  }
  return true;
}

// Assigns the fields directly instead of calling the setters, so no part or sample is changed. The
// synthesiser is shared with the other track, not duplicated.
void CTrk::CopySettings(const CTrk& other) {
  loaded_ = other.loaded_;
  from_audio_ = other.from_audio_;
  tempo_ = other.tempo_;
  file_tempo_ = other.file_tempo_;
  length_tempo_ = other.length_tempo_;
  ticks_per_beat_ = other.ticks_per_beat_;
  sample_rate_ = other.sample_rate_;
  bits_per_sample_ = other.bits_per_sample_;
  volume_ = other.volume_;
  pan_ = other.pan_;
  name_ = other.name_;
  file_name_ = other.file_name_;
  directory_ = other.directory_;
  path_ = other.path_;
  stored_word_ = other.stored_word_;
  synth_ = other.synth_;
  // An atomic cannot be assigned from another atomic, so the value is loaded and stored.
  preview_state_.store(other.preview_state_.load());
  transposed_ = other.transposed_;
  transpose_ = other.transpose_;
  swing_ = other.swing_;
  time_offset_ = other.time_offset_;
  stored_doubles_[0] = other.stored_doubles_[0];
  stored_doubles_[1] = other.stored_doubles_[1];
  pitch_ratio_ = other.pitch_ratio_;
  stretch_ratio_ = other.stretch_ratio_;
  pitch_to_tempo_ = other.pitch_to_tempo_;
  stretch_to_tempo_ = other.stretch_to_tempo_;
  tempo_sync_ = other.tempo_sync_;
  stored_dword_ = other.stored_dword_;
  param_cursor_ = other.param_cursor_;
  slot_counter_ = other.slot_counter_;
  copied_text_ = other.copied_text_;
  imported_ = other.imported_;
  effect_chain_value_ = other.effect_chain_value_;
  auto_pan_step_ = other.auto_pan_step_;
  random_low_ = other.random_low_;
  random_high_ = other.random_high_;
  info_text_ = other.info_text_;
  level_factor_ = other.level_factor_;
  expanded_ = other.expanded_;
  CopyEffectTables(other);
}

void CTrk::CopyEffectTables(const CTrk& other) {
  std::copy(std::begin(other.effect_params_), std::end(other.effect_params_), effect_params_);
  std::copy(std::begin(other.effect_words_), std::end(other.effect_words_), effect_words_);
  effect_names_.Copy(other.effect_names_);
}

// ---- settings ----

void CTrk::SetVolume(int volume) {
  volume_ = static_cast<BYTE>(std::clamp(volume, 0, 255));
  // The stored volume reaches 255, but the gain stops at 1.0: 150 is kept as 150 and plays at full
  // gain, 75 gives 0.75, and a negative value gives 0.
  const double gain = volume >= 100 ? 1.0 : (volume >= 1 ? volume * 0.01 : 0.0);
  if (direction_) direction_->SetGain(gain);
  if (track_) track_->SetGain(gain);
}

void CTrk::SetVolumeAndLevel(int volume) {
  // The level is limited to 100 while SetVolume gets the value as given: 150 gives a level of 1.0
  // and a volume of 150.
  level_byte_ = static_cast<BYTE>(std::clamp(volume, 0, 100));
  level_ = level_byte_ * 0.01;
  SetVolume(volume);
}

void CTrk::SetPan(int pan) {
  pan_ = static_cast<BYTE>(std::clamp(pan, 0, 255));
  for (int i = 0; i < samples_.GetSize(); ++i) {
    CSample* sample = GetSample(i);
    if (!sample) break;
    // Moves each sample relative to its own pan, with 63 as no shift: a sample at 50 goes to 51
    // for a pan of 64.
    sample->SetPan(static_cast<BYTE>(std::clamp(sample->GetPan127() + pan - 63, 0, 127)));
  }
}

void CTrk::SetAutoPanStep(int step) { auto_pan_step_ = std::clamp(step, 0, 127); }

void CTrk::AutoPanStep() {
  if (auto_pan_step_ == 0) return;
  bool& up = g_trk_state.autoPanUp;
  int pan = pan_;
  if (pan == 127) {
    up = false;
    pan = 127 - auto_pan_step_;
  } else if (pan == 0) {
    up = true;
    pan = auto_pan_step_;
  } else {
    pan = up ? pan + auto_pan_step_ : pan - auto_pan_step_;
  }
  // Clamping to exactly 0 or 127 is what makes the turn work, since the tests above look for those
  // values. With step 50, going up from 64: 114, 127, 77, 27, 0, 50.
  SetPan(std::clamp(pan, 0, 127));
}

void CTrk::SetRandomPitchRange(int low, int high) {
  random_low_ = std::clamp(low, -kTransposeLimit, kTransposeLimit);
  random_high_ = std::clamp(high, -kTransposeLimit, kTransposeLimit);
  // A reversed range shrinks to its low end: 5 and -3 become 5 and 5, which RandomizePitch treats
  // as no range.
  if (random_high_ < random_low_) random_high_ = random_low_;
}

void CTrk::RandomizePitch() {
  if (random_low_ == random_high_) return;
  const double r = RandomNext();
  // The 1 added to the width gives the high end a share of its own. The cast cuts a value that is
  // not negative, before the low end is added, so the steps are even. For -2..2 and r = 16384 the
  // product is about 2.5, cut to 2, and the result is 0.
  SetTranspose(random_low_ + static_cast<int>(r * (1.0 / 32767) * (random_high_ - random_low_ + 1)));
}

void CTrk::SetTranspose(int semitones) {
  // The pitch tables reach 24 semitones either way.
  transpose_ = static_cast<SHORT>(std::clamp(semitones, -kTransposeLimit, kTransposeLimit));
  transposed_ = transpose_ != 0 ? 1 : 0;
}

void CTrk::SetSwing(int swing) {
  swing_ = static_cast<WORD>(std::clamp(swing, 0, 100));
  if (track_) track_->SetSwing(swing_);
  if (direction_) direction_->SetSwing(swing_);
}

void CTrk::SetTimeOffset(int32_t ticks) {
  time_offset_ = ticks;
  if (track_) track_->SetTimeOffset(ticks);
  if (direction_) direction_->SetTimeOffset(ticks);
}

// The channel is not kept here: the parts get it as a remapping, the samples directly.
void CTrk::SetChannel(int channel) {
  const BYTE c = static_cast<BYTE>(std::clamp(channel, 0, 15));
  // The cast gives both entries the same type, which the braced list needs.
  for (CTrack* part : {track_, static_cast<CTrack*>(direction_)}) {
    if (!part) continue;
    part->SetRemapOn(1);
    part->SetRemapChannel(c);
  }
  for (int i = 0; i < samples_.GetSize(); ++i) {
    if (CSample* sample = GetSample(i)) sample->SetChannel(c);
  }
}

void CTrk::ScaleSampleLevels(double factor) {
  for (int i = 0; i < samples_.GetSize(); ++i) {
    if (CSample* sample = GetSample(i)) sample->ScaleLevels(factor);
  }
}

void CTrk::SetTempo(float bpm) {
  tempo_ = bpm;
  ticks_per_beat_ = 480;
  // At 120 bpm this is 120 * 480 / 60000 = 0.96 ticks per millisecond.
  preview_ticks_per_ms_ = bpm * 480 / 60000;
  const float rate = preview_ticks_per_ms_ * 256;
  // The rate has 8 fractional bits: 0.96 * 256 = 245.76, stored as 245. The limit is the largest
  // float below 2^32; converting anything above it would be undefined. A tempo of zero, below zero
  // or not a number gives 0, and PreviewClock then stands still.
  preview_rate_ = std::isfinite(rate) && rate > 0 ? static_cast<DWORD>(std::min(rate, 4294967040.0f)) : 0;
}

// Works from length_tempo_, not tempo_, so a call to SetTempo alone does not change what the
// samples receive here.
void CTrk::UpdateSampleLengths() {
  for (int i = 0; i < samples_.GetSize(); ++i) {
    if (CSample* sample = GetSample(i))
      sample->SetTempo(length_tempo_, ticks_per_beat_, bits_per_sample_ == 16);
  }
}

void CTrk::SetSampleTempoSync(BOOL sync, float tempo) {
  // For a track that is not imported nothing changes, tempo_sync_ included.
  if (!imported_) return;
  const DWORD loop = direction_ ? direction_->GetLoopLength() : 0;
  for (int i = 0; i < samples_.GetSize(); ++i) {
    CSample* sample = GetSample(i);
    if (!sample) continue;
    sample->SetTempoSync(sync);
    sample->SetSyncTempo(tempo);
    sample->SetSyncLoop(loop);
  }
  tempo_sync_ = sync;
}

int CTrk::GetLoopLengthBeats() const { return direction_ ? direction_->GetLoopLengthBeats() : 0; }

void CTrk::SetLoopLengthBeats(int beats) {
  if (beats == GetLoopLengthBeats()) return;
  // Fixed at 480 ticks a beat: 4 beats are 1920 ticks. A negative count is taken as 0.
  const DWORD ticks = static_cast<DWORD>(std::max(beats, 0)) * 480;
  // The shortened files replace the parts' own, so they are made with this track's pool, if it has
  // one, as the current pool.
  CPoolGuard guard(pool_ ? pool_ : CurrentPool);
  for (CTrack* part : {track_, static_cast<CTrack*>(direction_)}) {
    if (!part || !part->HasData()) continue;
    CMemMidiFile* cut = part->TruncateAt(ticks);
    // Without a new file the part keeps its old one. The old file is deleted only once its
    // replacement exists.
    if (!cut) continue;
    delete part->GetMidiFile();
    part->SetMidiFile(cut);
  }
}

// "C:\Tracks\Beat.trk" gives the file name "Beat.trk", the directory "C:\Tracks\" and the name
// "Beat". The directory keeps its closing backslash, because SetName joins it to the file name
// without adding one.
void CTrk::SetPath(const CString& path) {
  path_ = path;
  const int slash = path.ReverseFind('\\');
  if (slash < 0) {
    file_name_ = path;
    directory_ = "\\";
  } else {
    file_name_ = path.Mid(slash + 1);
    directory_ = path.Left(slash + 1);
  }
  const int dot = file_name_.ReverseFind('.');
  // Only the last extension is cut: "a.b.trk" gives "a.b". A file name without a dot leaves the
  // name empty.
  name_ = dot < 0 ? CString() : file_name_.Left(dot);
}

void CTrk::SetName(const CString& name) {
  name_ = name;
  file_name_ = name + ".trk";
  path_ = directory_ + file_name_;
}

// Fills the null places first, so entries already in the array keep their index: A, null, B with
// samples X and Y becomes A, X, B, Y. The array holds the same pointers as this track, so
// RemoveSamplesFrom must run before the samples are deleted.
void CTrk::AddSamplesTo(CObArray& array) const {
  std::vector<int> empty;
  for (int i = 0; i < array.GetSize(); ++i) {
    if (!array.GetAt(i)) empty.push_back(i);
  }
  size_t next = 0;
  for (int i = 0; i < samples_.GetSize(); ++i) {
    CObject* sample = samples_.GetAt(i);
    if (next < empty.size())
      array.SetAt(empty[next++], sample);
    else
      array.Add(sample);
  }
}

void CTrk::RemoveSamplesFrom(CObArray& array) const {
  for (int i = 0; i < samples_.GetSize(); ++i) {
    CObject* sample = samples_.GetAt(i);
    if (!sample) continue;
    for (int j = 0; j < array.GetSize(); ++j) {
      // Sets null instead of removing the entry, so the others keep their index and AddSamplesTo
      // can use the place again.
      if (array.GetAt(j) == sample) array.SetAt(j, nullptr);
    }
  }
}

double CTrk::PitchRatioToSemitones(double ratio) {
  // Without this the negation below would give -0.0.
  if (ratio == 1.0) return 0.0;
  // The sign is turned: a ratio of 2 gives about -12, and 0.5 about 12. The ratio must be above 0
  // for the logarithm to be finite.
  return -(std::log(ratio) / std::log(kSemitone));
}

void CTrk::ClearEffects() {
  std::fill(std::begin(effect_params_), std::end(effect_params_), 0.0);
  std::fill(effect_words_, effect_words_ + kEffectSlotCount, WORD{0});
  param_cursor_ = 0;
  slot_counter_ = 0;
  effect_names_.RemoveAll();
}

BOOL CTrk::HasEffects() const {
  // Only the slot words decide; parameters or names left without a word do not count as effects.
  return std::any_of(effect_words_, effect_words_ + kEffectSlotCount, [](WORD w) { return w != 0; });
}

// ---- slot state ----

void CTrk::Engage() {
  // This and the key, lock and silence requests below act only on a loaded track.
  if (loaded_ == 1 && direction_) direction_->Engage();
}
void CTrk::Stop() {
  if (loaded_ == 1 && direction_) direction_->Stop();
}
void CTrk::PressKey() {
  if (loaded_ == 1 && direction_) direction_->PressKey();
}
void CTrk::ReleaseKey() {
  if (loaded_ == 1 && direction_) direction_->ReleaseKey();
}
void CTrk::Lock() {
  if (loaded_ == 1 && direction_) direction_->Lock();
}
void CTrk::Unlock() {
  if (loaded_ == 1 && direction_) direction_->Unlock();
}
void CTrk::Silence() {
  if (loaded_ == 1 && direction_) direction_->Silence();
}
void CTrk::Unsilence() {
  if (loaded_ == 1 && direction_) direction_->Unsilence();
}
void CTrk::SetStateBit3() {
  // Needs a transposition to be set. Clearing the bit does not, so it can still be cleared after
  // the pitch has gone back to 0.
  if (loaded_ == 1 && transpose_ != 0 && direction_) direction_->SetStateBit3();
}
void CTrk::ClearStateBit3() {
  if (loaded_ == 1 && direction_) direction_->ClearStateBit3();
}
void CTrk::ClearState() {
  // This and the content and selection calls below do not ask for loaded_, so a track can be
  // marked while it is still being filled.
  if (direction_) direction_->GetState().ClearAll();
}
void CTrk::SetHasContent() {
  if (direction_) direction_->GetState().SetContent();
}
void CTrk::ClearHasContent() {
  if (direction_) direction_->GetState().ClearContent();
}
void CTrk::Select() {
  if (direction_) direction_->GetState().SetSelected();
}
void CTrk::Deselect() {
  if (direction_) direction_->GetState().ClearSelected();
}
int CTrk::IsActive() const { return direction_ ? direction_->IsActive() : 0; }
int CTrk::IsLocked() const { return direction_ ? direction_->IsLocked() : 0; }
int CTrk::IsSilenced() const { return direction_ ? direction_->IsSilenced() : 0; }
int CTrk::HasStateBit3() const { return direction_ ? direction_->HasStateBit3() : 0; }
int CTrk::IsKeyHeld() const { return direction_ ? direction_->IsKeyHeld() : 0; }
int CTrk::HasContent() const { return direction_ ? direction_->HasContent() : 0; }
// A track without direction_ counts as empty.
int CTrk::IsEmpty() const { return HasContent() ? 0 : 1; }
int CTrk::IsSelected() const { return direction_ ? direction_->IsSelected() : 0; }

// ---- stand-alone playback ----

void CTrk::PlayBytes(const BYTE* bytes, int length, DWORD tick) {
  if (!bytes) return;
  for (int i = 0; i < length;) {
    const BYTE command = bytes[i] & 0xF0;
    if ((command == kNoteOffCommand || command == kNoteOnCommand) && i + 2 < length) {
      const BYTE channel = bytes[i] & 0x0F;
      const BYTE note = bytes[i + 1];
      const BYTE velocity = bytes[i + 2];
      if (command == kNoteOffCommand) {
        if (synth_) synth_->NoteOff(channel, note, velocity);
      } else {
        // Pan and pitch are set before the note starts, once for every note-on, even when there is
        // no synthesiser.
        AutoPanStep();
        // Without a random range each note puts the transposition back to 0, whatever was set
        // before.
        if (random_low_ == random_high_)
          SetTranspose(0);
        else
          RandomizePitch();
        if (synth_) synth_->NoteOn(channel, note, velocity, 0, tick);
      }
      i += 3;
      continue;
    }
    // Anything else, including a note message cut off at the end, is passed over one byte at a
    // time until the next note status.
    ++i;
  }
}

void CTrk::PreviewPhraseStep(DWORD tick) {
  if (!direction_) return;
  const int result =
      direction_->GetEvents(tick, preview_buffer_, CTrack::kEventCapacity, track_, &preview_echo_);
  // The buffer is played only for these two results; after any other it is left alone.
  if (result == 1 || result == 2) PlayBytes(preview_buffer_.GetData(), preview_buffer_.Size(), tick);
}

void CTrk::PreviewEchoStep(DWORD tick) {
  if (preview_echo_.GetPlayMode() == kPlayIdle) return;
  // Uses the same buffer as the phrase step, so each step must play its events before the other
  // one runs.
  preview_echo_.GetEvents(tick, preview_buffer_, CTrack::kEventCapacity);
  PlayBytes(preview_buffer_.GetData(), preview_buffer_.Size(), tick);
}

DWORD CTrk::PreviewClock() const {
  // The 32-bit difference stays right when the system timer wraps: from 0xFFFFFF00 to 0x100 are
  // 512 ms.
  const uint64_t elapsed = static_cast<DWORD>(timeGetTime() - preview_start_);
  // The product needs 64 bits; the shift drops the 8 fractional bits of the rate. At 120 bpm 1000
  // ms give 1000 * 245 / 256, cut to 957 ticks.
  return static_cast<DWORD>((elapsed * preview_rate_) >> 8);
}
