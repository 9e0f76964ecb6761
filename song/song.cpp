/*
 * Runs a song of sixteen track slots, in two banks of eight, played live by key commands. Reset
 * gives each slot a blank home track; SetTrack puts another in its place and fits it to the song's
 * tempo, samples and, during play, position. DispatchCommand turns key codes into presses, locks
 * and the solo, FX and bank modifiers, then refreshes ui_state_. Snapshots store and recall slot
 * states and mix values, and solo uses one to return to where it began. A few flags live in a
 * process-wide state that songs share.
 */
#include "song/song.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/state/shell_state.h"
#include "audio/synth/synth.h"
#include "platform/framework/exceptions.h"
#include "platform/widgets/cwnd.h"
#include "platform/win/wintime.h"
#include "resources/format.h"
#include "services/messages.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"
#include "song/sample.h"
#include "song/song_raw.h"
#include "song/song_switches.h"
#include "song/trk.h"

PLIVEX_IMPLEMENT_SERIAL(CSong, CObject, 9)

// Nothing names the raw-content song but an archive; this reference keeps its class record linked
// wherever the song is, so that it can be made by name.
[[maybe_unused, gnu::used]] static const CRuntimeClass* const kRawContentSongClass =
    PLIVEX_RUNTIME_CLASS(CSongRaw);

namespace {

constexpr UINT kEmptySlotName = 224;
constexpr UINT kUntitledMix = 230;
constexpr UINT kMegabytes = 232;
constexpr UINT kMemoryWarning = 134;
constexpr BYTE kNoteOnCommand = 0x90;

// Shared by the songs of the process. ClearModifiers clears oneShot and soloSecondPress but leaves
// memoryWarningShown, so a Reset does not bring the memory warning back, while
// ResetSongProcessState allows it again.
SongProcessState g_song_state;
SongShellCalls g_shell_calls;

// Gives the same key in the other bank: 3 gives 11, and 11 gives 3. The slot must be 0 to 15.
int Partner(int slot) { return slot < 8 ? slot + 8 : slot - 8; }

template <class T>
T* NewOrThrow() {
  T* object = new T;
  if (!object) ThrowMemoryException();
  return object;
}

}  // namespace

SongProcessState& GetSongProcessState() { return g_song_state; }
void ResetSongProcessState() { g_song_state = SongProcessState{}; }
SongShellCalls& GetSongShellCalls() { return g_shell_calls; }

CSong::CSong() {
  scratch_event_.SetStatus(0x90);
  scratch_event_.SetData1(0);
  scratch_event_.SetData2(64);
  // Reset begins by releasing what the song owns, so the owning pointers must already be null at
  // this point.
  Reset();
}

CSong::~CSong() {
  ReleaseOwned();
  presets_.RemoveAll();
  if (GetRealTimeHostCalls().MixerDestroyAll) GetRealTimeHostCalls().MixerDestroyAll();
}

// Every song gives back what it owns, whatever mix version it came from: a song read from an older
// mix would otherwise keep each loaded track's pool alive after the mix is replaced.
void CSong::ReleaseOwned() {
  recording_.reset();
  if (current_extra_ && current_extra_ != extra_track_) delete current_extra_;
  current_extra_ = nullptr;
  delete extra_track_;
  extra_track_ = nullptr;
  for (int i = 0; i < kSongSlots; ++i) {
    // A current track is deleted only where it differs from the slot's home track; otherwise the
    // loop over the home tracks would delete it a second time. Pointers are cleared on the way, so
    // the method can be called again.
    if (current_tracks_[i] && current_tracks_[i] != home_tracks_[i]) delete current_tracks_[i];
    current_tracks_[i] = nullptr;
  }
  for (CTrk*& home : home_tracks_) {
    delete home;
    home = nullptr;
  }
  // The blank tracks hold their parts without owning them.
  for (int i = 0; i < kSongSlots; ++i) {
    delete blank_phrases_[i];
    delete blank_directions_[i];
    blank_phrases_[i] = nullptr;
    blank_directions_[i] = nullptr;
    // These two arrays only point at parts held elsewhere, so they are cleared and not deleted.
    slot_phrases_[i] = nullptr;
    slot_directions_[i] = nullptr;
  }
  delete extra_phrase_;
  delete extra_direction_;
  extra_phrase_ = nullptr;
  extra_direction_ = nullptr;
  master_direction_ = nullptr;
  current_track_ = nullptr;
  samples_.RemoveAll();
}

void CSong::Reset() {
  ReleaseOwned();
  const CString empty_name = LoadResCString(kEmptySlotName);
  auto make_blank = [&](CTrk*& track, CTrack*& phrase, CDirectionTrack*& direction) {
    direction = NewOrThrow<CDirectionTrack>();
    track = NewOrThrow<CTrk>();
    phrase = NewOrThrow<CTrack>();
    track->SetName(empty_name);
    track->SetDirectionTrack(direction);
    track->SetTrack(phrase);
    track->ClearHasContent();
  };
  for (int i = 0; i < kSongSlots; ++i) {
    make_blank(home_tracks_[i], blank_phrases_[i], blank_directions_[i]);
    // A slot with nothing loaded is recognised by its current track being its home track.
    // SetTrack, TracksUnchanged and ReleaseOwned rely on this.
    current_tracks_[i] = home_tracks_[i];
    slot_phrases_[i] = blank_phrases_[i];
    slot_directions_[i] = blank_directions_[i];
  }
  make_blank(extra_track_, extra_phrase_, extra_direction_);
  current_extra_ = extra_track_;
  current_track_ = current_tracks_[0];
  // While the master direction is still this blank one, MakeExtraTrack finds nothing to make and
  // returns null.
  master_direction_ = extra_direction_;

  mix_name_ = LoadResCString(kUntitledMix);
  song_name_ = "unnamed";
  tempo_ = base_tempo_ = 120.0f;
  ticks_per_beat_ = 480;
  beats_per_bar_ = 4;
  mode_ = 0;
  playing_ = 0;
  version_ = kSongVersion;
  fade_length_ = kDefaultFadeLength;
  ClearModifiers();
  end_flag_ = end_at_tick_armed_ = end_at_bar_armed_ = 0;
  end_request_tick_ = end_tick_ = end_at_bar_tick_ = 0;
  start_on_first_key_ = 0;
  key_pressed_recording_ = performance_recorded_ = 0;
  load_flag_ = 0;
  loop_flag_ = 0;
  render_flag_ = 0;
  changed_ = 0;
  fresh_ = 1;
  key_word_ = 0;
  key_word_taken_ = 0;
  tempo_set_ = 0;
  sample_sync_ = 1;
  level_drop_ = 0.0f;
  master_length_ = 0;
  extra_a_ = 0;
  extra_b_ = extra_c_ = 0;
  current_slot_ = 0;
  clock_start_ = 0;
  current_tick_ = 0;
  step_counter_ = 0;
  shown_beat_ = shown_bar_ = 0;
  start_position_ = 0;
  start_argument_ = 0;
  mix_path_.Empty();
  track_folder_.Empty();
  extra_file_name_.Empty();
  extra_path_.Empty();
  relative_paths_ = 0;
  loop_mixes_ = 0;
  export_loop_ = 1;
  for (SlotWavOptions& options : wav_options_) options = SlotWavOptions{};
  carried_ = MixCarriedValues{};
  midi_delay_.switchWord = 1;
  midi_delay_.offsetWord = midi_delay_.offsetWordCopy = -12;
  recording_ = std::make_unique<CSessionList>();
  current_state_.Reset();
  previous_state_.Reset();
  song_ui_ = nullptr;
  synth_ = nullptr;
  command_count_ = 0;
  std::fill(std::begin(solo_snapshot_), std::end(solo_snapshot_), SHORT{0});
  std::fill(std::begin(ui_state_), std::end(ui_state_), SHORT{0});
  // InitSnapshot reads the slots and tempo_, so it has to follow their set-up above.
  for (auto& table : stored_snapshots_) InitSnapshot(table);
  // The clock rate of the default tempo, so that a clock read before the first start is sound.
  TakeMasterDivision();
  // 1.6666667e-5 is 1/60000, from minutes to milliseconds: 480 ticks a beat at 120 beats a minute
  // give 0.96 ticks per millisecond. clock_rate_ is 256 times that, rounded to the nearest whole
  // number, so 245.76 becomes 246.
  ticks_per_ms_ = static_cast<float>(ticks_per_beat_) * tempo_ * 1.6666667e-5f;
  clock_rate_ = static_cast<DWORD>(ticks_per_ms_ * 256.0f + 0.5f);
}

void CSong::ClearModifiers() {
  solo_held_ = solo_latched_ = bank_held_ = bank_latched_ = fx_held_ = fx_latched_ = lock_held_ = 0;
  g_song_state.oneShot = 0;
  g_song_state.soloSecondPress = 0;
}

// ---- wiring ----

void CSong::SetMainWindow(CWnd* window) {
  main_window_ = window;
  main_window_handle_ = window ? window->GetSafeHwnd() : nullptr;
}

void CSong::SetMixNameFromPath(char* path) {
  if (!path) return;
  // Only a dot in the file's own name starts an extension: "C:\Mixes.old\Party" is the mix "Party".
  char* slash = std::strrchr(path, '\\');
  char* name = slash ? slash + 1 : path;
  // Cuts the caller's own buffer at the dot, so the path must be writable and has lost its
  // extension afterwards: "C:\Mixes\Party.mix" is left as "C:\Mixes\Party".
  if (char* dot = std::strrchr(name, '.')) *dot = '\0';
  mix_name_ = name;
}

void CSong::GetSizeText(CString& text) const {
  uint64_t bytes = 0;
  for (CTrk* track : current_tracks_) {
    if (track) bytes += track->GetMemorySize(1.0);
  }
  if (current_extra_) bytes += current_extra_->GetMemorySize(1.0);
  const double megabytes = static_cast<double>(bytes) * (1.0 / 1048576.0);
  text = mix_name_ + "~q / " + CString(FormatStringId(kMegabytes, {megabytes}).c_str());
}

// ---- mix parameters ----

int CSong::SetPan(BYTE pan, int show) {
  if (!current_track_) return 0;
  // An empty track takes no pan, yet the call counts as done; 0 is returned only when there is no
  // current track. SetVolume and SetTranspose answer in the same way.
  if (current_track_->IsEmpty()) return 1;
  // Values from 128 to 255 have the top bit set and become 127, the end of the range.
  if (pan & 0x80) pan = 127;
  current_track_->SetPan(pan);
  if (playing_ && synth_) synth_->Pump();
  if (show && song_ui_) song_ui_->ShowTempoOrPan(0, pan);
  return 1;
}

int CSong::PanRight() {
  if (!current_track_) return 0;
  return SetPan(static_cast<BYTE>(std::min(current_track_->GetPan() + kPanStep, 127)), 1);
}

int CSong::PanLeft() {
  if (!current_track_) return 0;
  return SetPan(static_cast<BYTE>(std::max(current_track_->GetPan() - kPanStep, 0)), 1);
}

int CSong::SetVolume(BYTE volume, int show) {
  if (!current_track_) return 0;
  if (current_track_->IsEmpty()) return 1;
  if (volume > 100) volume = 100;
  current_track_->SetVolume(volume);
  if (playing_ && synth_) synth_->Pump();
  if (show && song_ui_) song_ui_->ShowPitchOrVolume(0, volume);
  return 1;
}

int CSong::VolumeUp(int n) {
  if (!current_track_) return 0;
  // The clamp must come before the cast, since a BYTE would turn a sum of 260 into 4. SetVolume
  // then applies the real limit: 90 + 20 arrives as 110 and becomes 100.
  return SetVolume(static_cast<BYTE>(std::clamp(current_track_->GetVolume() + n, 0, 255)), 1);
}

int CSong::VolumeDown(int n) {
  if (!current_track_) return 0;
  return SetVolume(static_cast<BYTE>(std::clamp(current_track_->GetVolume() - n, 0, 255)), 1);
}

int CSong::SetTranspose(int semitones, int show) {
  if (!current_track_) return 0;
  if (current_track_->IsEmpty()) return 1;
  semitones = std::clamp(semitones, -kMaxTranspose, kMaxTranspose);
  current_track_->SetTranspose(semitones);
  // While FX is held or latched, the bit follows the transpose: a value other than zero sets it
  // and zero clears it. With FX off the bit is left alone.
  if (fx_held_ || fx_latched_) {
    if (semitones != 0)
      current_track_->SetStateBit3();
    else
      current_track_->ClearStateBit3();
  }
  if (playing_ && synth_) synth_->Pump();
  if (show && song_ui_) song_ui_->ShowPitchOrVolume(1, semitones);
  return 1;
}

int CSong::TransposeUp(int n) {
  if (!current_track_) return 0;
  return SetTranspose(current_track_->GetTranspose() + n, 1);
}

int CSong::TransposeDown(int n) {
  if (!current_track_) return 0;
  return SetTranspose(current_track_->GetTranspose() - n, 1);
}

int CSong::IncreaseTempo(int n) {
  const int result = SetTempo(tempo_ + static_cast<float>(n), 1);
  // Marks the tempo as chosen, so that SetTrack no longer takes over the tempo of a track put in
  // later.
  tempo_set_ = 1;
  return result;
}

int CSong::DecreaseTempo(int n) {
  const int result = SetTempo(tempo_ - static_cast<float>(n), 1);
  tempo_set_ = 1;
  return result;
}

// ---- tracks in slots ----

CTrk* CSong::GetBlankTrack(int slot) const {
  // A home track stays the song's blank one until a mix reader gives the slot another home.
  return InSlots(slot) && home_tracks_[slot] &&
                 home_tracks_[slot]->GetDirectionTrack() == blank_directions_[slot]
             ? home_tracks_[slot]
             : nullptr;
}

// Mode 1 deletes the loaded track that is replaced. In any other mode that track leaves the song
// undeleted, and ReleaseOwned no longer reaches it, so the caller has to keep and free it. Putting
// in the track that is already there changes nothing and returns 0; a null track or a bad slot
// returns -1.
SHORT CSong::SetTrack(CTrk* track, SHORT slot, int mode) {
  if (!track || !InSlots(slot)) return -1;
  CTrk*& current = current_tracks_[slot];
  if (track == current) return 0;

  bool follow = false;
  if (current != home_tracks_[slot]) {
    // The old track's samples leave samples_ while the track still exists to name them, before
    // mode 1 deletes it.
    current->RemoveSamplesFrom(samples_);
    if (mode == 1) {
      // The setters must not be left acting on the deleted track.
      follow = current_track_ == current;
      delete current;
      current = home_tracks_[slot];
      if (follow) current_track_ = current;
    }
  }

  // Pans run 0..127, but a default pan from the preferences file (or a track's own, from its file) is
  // any byte: the track would keep the stray value for the panel, the snapshots and the recording.
  const int pan = preferences_.autoPan ? preferences_.defaultPans[slot] : track->GetPan();
  track->SetPan(std::min(pan, 127));

  // Going back to the home track must not set the song's key word or tempo. The first other track
  // with a stored word gives key_word_, and later ones do not change it.
  if (track != home_tracks_[slot]) {
    if (!key_word_taken_ && track->GetStoredWord() != 0) {
      key_word_ = track->GetStoredWord();
      key_word_taken_ = 1;
    }
    // A track gives the song its tempo only while none has been set by an earlier track or by
    // IncreaseTempo and DecreaseTempo. base_tempo_ is copied from tempo_ and not from the track,
    // so it holds what SetTempo has left there.
    if (!tempo_set_ && track->GetTempo() > 0.0f) {
      SetTempo(track->GetTempo(), 1);
      tempo_set_ = 1;
      base_tempo_ = tempo_;
    }
  }

  changed_ = 1;
  fresh_ = 0;
  current = track;
  if (follow) current_track_ = track;
  slot_directions_[slot] = track->GetDirectionTrack();
  slot_phrases_[slot] = track->GetTrack();
  track->AddSamplesTo(samples_);
  track->SetChannel(slot);
  // Comes after the block above, where the song may just have taken over the track's tempo, so
  // that both end up with the same value.
  track->SetTempo(tempo_);
  if (playing_) {
    // The slot is made ready as at the start of play, at the tick the song has reached, and its samples
    // and keys join the running song: otherwise it stays silent until play starts again.
    RewindSlot(slot);
    if (current_tick_ > 0 && !track->IsEmpty() && slot_directions_[slot])
      slot_directions_[slot]->Seek(current_tick_);
    for (int i = 0; i < track->GetSampleCount(); ++i)
      if (CSample* sample = track->GetSample(i)) sample->SetTempo(tempo_, ticks_per_beat_, sample_sync_);
    RemapKeys();
  }

  CheckMemoryBudget();
  return 0;
}

void CSong::RemapKeys() {
  if (synth_) synth_->MapKeys(samples_);
}

void CSong::CheckMemoryBudget() {
  const int budget = Shell().memoryBudget;
  // No budget is known before start-up has measured the machine.
  if (budget <= 0 || g_song_state.memoryWarningShown) return;
  uint64_t bytes = 0;
  for (CTrk* track : current_tracks_) {
    if (track) bytes += track->GetMemorySize(1.0);
  }
  // The + 1 counts the megabyte that has been started: with a budget of 64 the warning comes from
  // 63 MB on.
  if (bytes / 1048576 + 1 >= static_cast<uint64_t>(budget)) {
    // Raised before the message, so that a call arriving while the message is up returns early and
    // does not show it twice.
    g_song_state.memoryWarningShown = 1;
    ShowMessageFmt(kMemoryWarning, budget);
  }
}

SHORT CSong::ReplaceTrackKeepMix(CTrk* track, SHORT slot, int mode) {
  if (!InSlots(slot)) return -1;
  // The mix values are read before SetTrack, which in mode 1 deletes the old track, and set after
  // it, because SetTrack gives the new track a pan of its own. If SetTrack refuses the track, the
  // one in the slot just gets its own values again. A slot without a track supplies 0, 75 and 64.
  CTrk* before = current_tracks_[slot];
  const int transpose = before ? before->GetTranspose() : 0;
  const int volume = before ? before->GetVolume() : 75;
  const int pan = before ? before->GetPan() : 64;
  const SHORT result = SetTrack(track, slot, mode);
  CTrk* now = current_tracks_[slot];
  if (now) {
    now->SetTranspose(transpose);
    now->SetVolumeAndLevel(volume);
    now->SetPan(pan);
  }
  return result;
}

void CSong::SetCurrentTrack(SHORT slot) {
  if (!InSlots(slot)) return;
  current_slot_ = slot;
  current_track_ = current_tracks_[slot];
  if (song_ui_) song_ui_->ShowTrackInfo(current_track_);
}

int CSong::TracksUnchanged() const {
  if (current_extra_ != extra_track_) return 0;
  for (int i = 0; i < kSongSlots; ++i) {
    if (current_tracks_[i] != home_tracks_[i]) return 0;
  }
  return 1;
}

namespace {

// Adds, once each, the samples the synthesiser plays for the note-ons of `data` on `channel`.
void CollectNoteSamples(CMemMidiFile* data, int channel, const CSynth* synth, CObArray& into) {
  if (!data || !synth || data->Rewind() != 0) return;
  DWORD time = 0;
  BYTE bytes[3];
  while (data->ReadShortEvent(time, bytes) == 0) {
    // The mask drops the channel part of the status byte, so 0x93 counts as a note-on too. The
    // lookup below uses the caller's channel and not the one in the event.
    if ((bytes[0] & 0xF0) != kNoteOnCommand) continue;
    CSynthSample* found = synth->GetSampleForKey(channel, bytes[1]);
    // The cast gives null both when no sample was found and when the one found is not a CSample,
    // so one test skips both.
    auto* sample = dynamic_cast<CSample*>(found);
    if (!sample) continue;
    bool known = false;
    for (int i = 0; i < into.GetSize() && !known; ++i) known = into.GetAt(i) == sample;
    if (!known) into.Add(sample);
  }
}

// A made track takes the rate and sample width of the song's first sample (44100 Hz, 16 bits when
// there is none) and counts as loaded.
void MarkLoadedInFormatOf(const CObArray& songSamples, CTrk* track) {
  WORD rate = 44100;
  WORD bits = 16;
  for (int i = 0; i < songSamples.GetSize(); ++i) {
    if (auto* first = dynamic_cast<CSample*>(songSamples.GetAt(i))) {
      rate = static_cast<WORD>(first->GetRate());
      bits = static_cast<WORD>(first->HeaderWord(CSample::kBitsOffset));
      break;
    }
  }
  track->SetSampleRate(rate);
  track->SetBitsPerSample(bits);
  track->SetLoaded(1);
}

}  // namespace

CTrk* CSong::MakeSlotTrack(SHORT slot) {
  if (!InSlots(slot)) return nullptr;
  CDirectionTrack* direction = slot_directions_[slot];
  // A slot that still has its blank direction track has nothing to make a track from, so callers
  // must expect null.
  if (!direction || direction == blank_directions_[slot]) return nullptr;
  CTrk* track = NewOrThrow<CTrk>();
  track->SetDirectionTrack(direction);
  track->SetTrack(slot_phrases_[slot]);
  track->SetTempo(tempo_);
  track->SetName(direction->GetName());
  track->SetVolume(75);
  // The new track shares the slot's direction track and does not copy it, so this also clears the
  // exclusions of the slot itself.
  for (int i = 0; i < CDirectionTrack::kExclusionCount; ++i) direction->SetExclusion(i, 0);
  const int channel = direction->GetRemapChannel();
  // Both calls add to the same list and skip samples already in it, so a sample used by the
  // direction track and the phrase comes in once.
  CollectNoteSamples(direction->GetMidiFile(), channel, synth_, track->GetSamples());
  if (slot_phrases_[slot])
    CollectNoteSamples(slot_phrases_[slot]->GetMidiFile(), channel, synth_, track->GetSamples());
  MarkLoadedInFormatOf(samples_, track);
  return track;
}

CTrk* CSong::MakeExtraTrack() {
  if (!master_direction_ || master_direction_ == extra_direction_) return nullptr;
  CTrk* track = NewOrThrow<CTrk>();
  track->SetDirectionTrack(master_direction_);
  track->SetTrack(NewOrThrow<CTrack>());
  track->SetTempo(tempo_);
  track->SetName(mix_name_ + "b.trk");
  track->SetVolume(75);
  master_direction_->SetPhraseSwitch(1);
  CObArray& samples = track->GetSamples();
  CollectNoteSamples(master_direction_->GetMidiFile(), master_direction_->GetRemapChannel(), synth_, samples);
  for (int i = 0; i < samples.GetSize(); ++i) {
    if (auto* sample = dynamic_cast<CSample*>(samples.GetAt(i))) sample->SetMarker(CSample::kCurrentLayout);
  }
  MarkLoadedInFormatOf(samples_, track);
  return track;
}

void CSong::NameTracksAfterMix() {
  if (current_extra_) current_extra_->SetName(mix_name_ + "B");
  for (int i = 0; i < kSongSlots; ++i) {
    CTrk* track = current_tracks_[i];
    if (!track || track == home_tracks_[i]) break;
    CString name;
    name.Format("%d", i);
    track->SetName(mix_name_ + name);
  }
}

// ---- the pending-command stack ----

SHORT CSong::PushCommand(int code, int value) {
  // A full stack refuses the new command with -1 and keeps those it has.
  if (command_count_ >= kCommandStackSize) return -1;
  command_codes_[command_count_] = code;
  command_values_[command_count_] = value;
  ++command_count_;
  return 0;
}

void CSong::PopCommand(int& code, int& value) {
  // An empty stack hands out a command without effect, since DispatchCommand returns at once on
  // kCodeNothing. Otherwise the command pushed last comes out first.
  if (command_count_ == 0) {
    code = kCodeNothing;
    value = kKeyDown;
    return;
  }
  --command_count_;
  code = command_codes_[command_count_];
  value = command_values_[command_count_];
}

// ---- the dispatcher ----

void CSong::NoteKeyWhileRecording() {
  if (mode_ & kModeRecord) {
    key_pressed_recording_ = 1;
    performance_recorded_ = 1;
  }
}

void CSong::StartClockNow(DWORD* tick) {
  clock_start_ = timeGetTime();
  *tick = Clock();
  start_on_first_key_ = 0;
  NoteKeyWhileRecording();
}

SHORT CSong::DispatchCommand(int code, int value, int* tick) {
  if (!playing_) return 0;
  if (code == kCodeNothing) return 0;
  DWORD local = current_tick_;
  // The tick goes both ways: the caller's value is the one handed to EndAt, and starting the clock
  // writes the new tick back. Without a pointer the song's current tick stands in and the result
  // is dropped.
  DWORD* t = tick ? reinterpret_cast<DWORD*>(tick) : &local;

  if (code >= 0 && code < kSongSlots) {
    bool go_on = true;
    // While the song waits for its first key, a command for an empty slot is ignored and the wait
    // goes on. One for a filled slot starts the clock and is then carried out as usual.
    if (start_on_first_key_) {
      CTrk* track = current_tracks_[code];
      if (!track || track->IsEmpty()) {
        go_on = false;
      } else {
        current_slot_ = static_cast<SHORT>(code);
        *t = 0;
        UpdateDisplay();
        StartClockNow(t);
      }
    }
    if (go_on) {
      current_slot_ = static_cast<SHORT>(code);
      CTrk* track = current_tracks_[code];
      if (track && !track->IsEmpty()) {
        if (value == kKeyDown) SlotKeyDown(code);
        if (value == kKeyUp) SlotKeyUp(code);
      }
    }
  } else {
    switch (code) {
      case kCodeLock:
        if (value == kKeyDown) LockDown();
        if (value == kKeyUp) lock_held_ = 0;
        break;
      case kCodeSolo:
        if (value == kKeyDown) SoloDown();
        if (value == kKeyUp) SoloUp();
        break;
      case kCodeFx:
        if (value == kKeyDown) FxDown();
        if (value == kKeyUp) FxUp();
        break;
      case kCodeBank:
        if (value == kKeyDown) BankDown();
        if (value == kKeyUp) BankUp();
        break;
      case kCodeEnd:
        loop_flag_ = 0;
        EndAt(*t);
        start_on_first_key_ = 0;
        break;
      case kCodeMasterStop:
        if (master_direction_ && master_direction_->GetPlayMode() != kPlayIdle)
          master_direction_->SetPlayMode(kPlayRelease);
        break;
      case kCodeMasterStart:
        if (master_direction_ && master_direction_->GetPlayMode() != kPlayOn)
          master_direction_->SetPlayMode(kPlayStart);
        break;
      case kCodeOneShot:
        g_song_state.oneShot = 1;
        break;
      default:
        if (code >= kCodeRecallFirst && code < kCodeRecallFirst + kStoredSnapshots) {
          // Recalls over all sixteen slots and stops tracks that the table does not hold as active
          // and locked, unless their key is down. A recall can also be what starts a waiting song.
          RecallSnapshot(stored_snapshots_[code - kCodeRecallFirst], 1, 0, 15);
          if (start_on_first_key_) StartClockNow(t);
        } else if (code >= kCodeStoreFirst && code < kCodeStoreFirst + kStoredSnapshots) {
          StoreSnapshot(stored_snapshots_[code - kCodeStoreFirst]);
        }
        break;
    }
  }
  GetStateSnapshot(ui_state_);
  return 0;
}

void CSong::SlotKeyDown(int s) {
  CTrk* track = current_tracks_[s];
  // One-shot is used up by the next slot key: a locked track is stopped, and any other is engaged
  // and locked without going through PressKey.
  if (g_song_state.oneShot) {
    if (track->IsLocked()) {
      track->Stop();
    } else {
      track->Engage();
      track->Lock();
    }
    g_song_state.oneShot = 0;
  } else {
    track->PressKey();
    // Unlocking first means that, with solo on and lock held, the toggle below finds the track
    // unlocked and locks it.
    if (solo_held_ || solo_latched_) track->Unlock();
    if (lock_held_) {
      if (track->IsLocked())
        track->Unlock();
      else
        track->Lock();
    }
  }
  if (solo_held_ || solo_latched_) track->Silence();
  if (fx_held_ || fx_latched_) track->SetStateBit3();

  CDirectionTrack* direction = track->GetDirectionTrack();
  if (!direction) return;
  for (int i = 0; i < kSongSlots; ++i) {
    const SHORT word = direction->GetExclusion(i);
    CTrk* other = current_tracks_[i];
    if (!(word & 0x01) || !other || !other->IsActive()) continue;
    // In an exclusion word, 0x01 marks slot i as shut out by this track; 0x04 or 0x02 notes that
    // it was stopped while locked or while not locked. A locked one goes from 1 to 5. The lock is
    // read before Stop, and SlotKeyUp uses the note to bring the track back.
    direction->SetExclusion(i, static_cast<SHORT>(word | (other->IsLocked() ? 0x04 : 0x02)));
    other->Stop();
  }
}

void CSong::SlotKeyUp(int s) {
  // A key moved to the other bank by the bank shift is released there.
  if (!current_tracks_[s]->IsKeyHeld()) s = Partner(s);
  CTrk* track = current_tracks_[s];
  if (!track) return;
  track->ReleaseKey();
  CDirectionTrack* direction = track->GetDirectionTrack();
  if (!direction || direction->GetPlayMode() == kPlayIdle) return;
  for (int i = 0; i < kSongSlots; ++i) {
    const SHORT word = direction->GetExclusion(i);
    CTrk* other = current_tracks_[i];
    if (!other) continue;
    // Undoes what SlotKeyDown noted: a track stopped while locked is engaged and locked again.
    // Setting the word back to 1 keeps the exclusion but drops the note, so a later release does
    // not bring the track back a second time.
    if (word & 0x04) {
      other->Engage();
      other->Lock();
      direction->SetExclusion(i, 1);
    } else if (word & 0x02) {
      if (!other->IsKeyHeld()) break;
      other->PressKey();
      direction->SetExclusion(i, 1);
    }
  }
}

void CSong::LockDown() {
  lock_held_ = 1;
  for (CTrk* track : current_tracks_) {
    if (!track || !track->IsKeyHeld() || !track->IsActive()) continue;
    bool clear_exclusions = true;
    if (track->IsSilenced()) {
      track->Unsilence();
      track->Lock();
    } else if (track->IsLocked()) {
      track->Unlock();
      clear_exclusions = false;
    } else {
      track->Lock();
      if (solo_latched_) track->Silence();
    }
    CDirectionTrack* direction = track->GetDirectionTrack();
    // A track that now stays on by its lock must not bring back the tracks it shut out when its
    // key goes up, so the 0x02 and 0x04 notes are wiped and only 1 remains. After an unlock they
    // are kept for SlotKeyUp.
    if (clear_exclusions && direction) {
      for (int i = 0; i < CDirectionTrack::kExclusionCount; ++i) {
        if (direction->GetExclusion(i) & 0x06) direction->SetExclusion(i, 1);
      }
    }
  }
  if (bank_held_) {
    for (CTrk* track : current_tracks_) {
      if (track && track->IsKeyHeld()) return;
    }
    bank_latched_ = bank_latched_ ? 0 : 1;
  }
  // Pressing lock while solo or FX is held flips that modifier's latch. SoloUp and FxUp leave a
  // latched modifier on when its key is released.
  if (solo_held_) solo_latched_ = solo_latched_ ? 0 : 1;
  if (fx_held_) fx_latched_ = fx_latched_ ? 0 : 1;
}

void CSong::SoloDown() {
  // A second press during a hold only sets a flag, which makes the next SoloUp do nothing but
  // clear it. Solo then lasts until the release after that.
  if (solo_held_) {
    g_song_state.soloSecondPress = 1;
    return;
  }
  solo_held_ = 1;
  // With solo already latched, the snapshot from its beginning is kept; a new one would store the
  // state of the solo itself. Lock drops the latch here, and the SoloUp that follows then ends the
  // solo.
  if (solo_latched_) {
    if (lock_held_) solo_latched_ = 0;
    return;
  }
  if (lock_held_) solo_latched_ = 1;
  // Taken before the tracks are silenced, so that SoloUp can return to this state. If lock is
  // held, the latch set just above is already part of the table.
  StoreSnapshot(solo_snapshot_);
  if (master_direction_) {
    master_direction_->SetPlayMode(kPlayRelease);
    master_direction_->Silence();
  }
  for (CTrk* track : current_tracks_) {
    if (track) track->Silence();
  }
}

void CSong::SoloUp() {
  if (g_song_state.soloSecondPress) {
    g_song_state.soloSecondPress = 0;
    return;
  }
  solo_held_ = 0;
  if (solo_latched_) return;
  RecallSnapshot(solo_snapshot_, 0, 0, 15);
  // A snapshot stored with lock held has its solo latch word at 1, so recalling it latches solo
  // and silences the tracks again. This line and the Unsilence calls below undo that and must
  // therefore stay after the recall.
  solo_latched_ = 0;
  if (master_direction_) master_direction_->Unsilence();
  for (CTrk* track : current_tracks_) {
    if (track) track->Unsilence();
  }
}

void CSong::FxDown() {
  fx_held_ = 1;
  for (CTrk* track : current_tracks_) {
    if (track) track->SetStateBit3();
  }
  if (lock_held_) fx_latched_ = fx_latched_ ? 0 : 1;
}

void CSong::FxUp() {
  fx_held_ = 0;
  if (fx_latched_) return;
  for (CTrk* track : current_tracks_) {
    if (track) track->ClearStateBit3();
  }
}

// The keys to move are chosen before any moves: moving slot i's key to i + 8 first and then looking
// at i + 8 would move it straight back.
void CSong::MoveHeldKeys() {
  bool held[kSongSlots];
  for (int i = 0; i < kSongSlots; ++i) held[i] = current_tracks_[i] && current_tracks_[i]->IsKeyHeld();
  for (int i = 0; i < kSongSlots; ++i) {
    const int partner = Partner(i);
    // When both partners are held, neither moves. With slot 3 held alone, 11 is pressed and 3
    // released; when the loop reaches 11 it passes on, because held still says that 11 was up.
    if (!held[i] || held[partner]) continue;
    if (current_tracks_[partner]) current_tracks_[partner]->PressKey();
    current_tracks_[i]->ReleaseKey();
  }
}

void CSong::BankDown() {
  bank_held_ = 1;
  if (bank_latched_) {
    // Lock only drops the latch here and moves no keys. BankUp then finds the latch off and moves
    // the held keys back.
    if (lock_held_) bank_latched_ = 0;
    return;
  }
  if (lock_held_) bank_latched_ = 1;
  MoveHeldKeys();
}

void CSong::BankUp() {
  bank_held_ = 0;
  if (!bank_latched_) MoveHeldKeys();
}

// ---- snapshots ----

void CSong::GetStateSnapshot(SHORT* array) const {
  // Fills the slot words, the master mode, the current slot and the modifier words, and leaves
  // volumes, pans, transposes and the tempo alone, so the array must reach at least to
  // kSnapLockHeld. An Any word is 1 when its modifier is held, latched or both.
  if (!array) return;
  for (int i = 0; i < kSongSlots; ++i) {
    const CTrk* track = current_tracks_[i];
    const CDirectionTrack* direction = track ? track->GetDirectionTrack() : nullptr;
    array[i] = static_cast<SHORT>(direction ? direction->GetStateWord() : 0);
  }
  array[kSnapMasterMode] =
      static_cast<SHORT>(master_direction_ ? master_direction_->GetPlayMode() : kPlayIdle);
  array[kSnapCurrentSlot] = current_slot_;
  array[kSnapFxAny] = static_cast<SHORT>(fx_held_ || fx_latched_);
  array[kSnapFxLatched] = static_cast<SHORT>(fx_latched_);
  array[kSnapFxHeld] = static_cast<SHORT>(fx_held_);
  array[kSnapBankAny] = static_cast<SHORT>(bank_held_ || bank_latched_);
  array[kSnapBankLatched] = static_cast<SHORT>(bank_latched_);
  array[kSnapBankHeld] = static_cast<SHORT>(bank_held_);
  array[kSnapSoloAny] = static_cast<SHORT>(solo_held_ || solo_latched_);
  array[kSnapSoloLatched] = static_cast<SHORT>(solo_latched_);
  array[kSnapSoloHeld] = static_cast<SHORT>(solo_held_);
  array[kSnapLockHeld] = static_cast<SHORT>(lock_held_);
}

namespace {

SHORT WholeTempo(float bpm) {
  // The negated test also catches a NaN, which gives 0 like a negative tempo. The upper limit
  // keeps the cast within a SHORT, and the fraction is dropped: 120.7 becomes 120.
  if (!(bpm >= 0.0f)) return 0;
  return static_cast<SHORT>(std::min(bpm, 32767.0f));
}

}  // namespace

void CSong::InitSnapshot(SHORT* table) const {
  if (!table) return;
  GetStateSnapshot(table);
  table[kSnapMasterMode] = 1;
  // Wipes the current slot and the modifier words that GetStateSnapshot has just copied from the
  // live song, while the slot words stay as copied.
  for (int w = kSnapCurrentSlot; w <= kSnapLockHeld; ++w) table[w] = 0;
  for (int i = 0; i < kSongSlots; ++i) {
    table[kSnapVolumes + i] = 75;
    table[kSnapPans + i] = 64;
    table[kSnapTransposes + i] = 0;
  }
  table[kSnapTempo] = WholeTempo(tempo_);
  // These indices mean that a table passed in needs room for at least 79 words.
  table[77] = table[78] = 0;
}

void CSong::StoreSnapshot(SHORT* table) const {
  if (!table) return;
  GetStateSnapshot(table);
  for (int i = 0; i < kSongSlots; ++i) {
    const CTrk* track = current_tracks_[i];
    table[kSnapVolumes + i] = static_cast<SHORT>(track ? track->GetVolume() : 75);
    table[kSnapPans + i] = static_cast<SHORT>(track ? track->GetPan() : 64);
    table[kSnapTransposes + i] = static_cast<SHORT>(track ? track->GetTranspose() : 0);
  }
  table[kSnapTempo] = WholeTempo(tempo_);
}

void CSong::RecallSnapshot(const SHORT* table, int stopOthers, SHORT first, SHORT last) {
  if (!table) return;
  bool any_content = false;
  for (int i = 0; i < kSongSlots; ++i) any_content = any_content || (table[i] & kStateContent);
  // A table in which no slot has content changes nothing at all, not even the tempo or the
  // latches.
  if (!any_content) return;
  first = static_cast<SHORT>(std::clamp<int>(first, 0, kSongSlots - 1));
  last = static_cast<SHORT>(std::clamp<int>(last, 0, kSongSlots - 1));

  for (int i = first; i <= last; ++i) {
    CTrk* track = current_tracks_[i];
    if (!track || track->IsEmpty()) continue;
    const WORD word = static_cast<WORD>(table[i]);
    // Read before Stop, so that a key still down is pressed again once the track has been engaged
    // and locked.
    const bool key_held = track->IsKeyHeld();
    // Only a track stored as both active and locked is started again. One that was active without
    // a lock is not started, and with stopOthers at 1 it is stopped unless its key is down now.
    if ((word & kStateActive) && (word & kStateLocked)) {
      track->Stop();
      track->Engage();
      track->Lock();
      if (key_held) track->PressKey();
    } else if (stopOthers == 1 && !key_held) {
      track->Stop();
    }
    if (word & kStateContent) {
      // Stored tables come from mix files; the setters below the song take any value.
      track->SetVolume(std::clamp<int>(table[kSnapVolumes + i], 0, 100));
      track->SetPan(std::clamp<int>(table[kSnapPans + i], 0, 127));
      track->SetTranspose(std::clamp<int>(table[kSnapTransposes + i], -kMaxTranspose, kMaxTranspose));
    }
  }
  // The tempo and the three latches belong to the whole song, so they are set even when first and
  // last pick out a few slots.
  SetTempo(static_cast<float>(table[kSnapTempo]), 0);

  // Comparing with 1 makes any other value in a stored table count as off. The held flags are left
  // alone, as key presses and releases set them.
  fx_latched_ = table[kSnapFxLatched] == 1;
  if (fx_latched_) {
    for (int i = first; i <= last; ++i) {
      if (current_tracks_[i]) current_tracks_[i]->SetStateBit3();
    }
  }
  solo_latched_ = table[kSnapSoloLatched] == 1;
  if (solo_latched_) {
    for (int i = first; i <= last; ++i) {
      if (current_tracks_[i]) current_tracks_[i]->Silence();
    }
  }
  bank_latched_ = table[kSnapBankLatched] == 1;

  if (song_switches::PanelFollows() && song_ui_) {
    if (synth_) synth_->PumpAlt();
    song_ui_->ShowTrackInfo(current_track_);
  }
}
