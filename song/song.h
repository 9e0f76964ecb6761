// The song model: what plays, below the screens and above the synthesiser and the mixer. Everything
// in this folder runs on the main thread (the Load Track worker reads track files on its own).
//
// The mix document
//   song.h                  CSong (this header): slots, clock, transport, studio codes, snapshots
//   song_view.h             what the song asks of the studio screen and the shell while it plays
//   song_switches.h         which engine switch governs which part of the display step
// Tracks and their phrases
//   trk.h                   CTrk, a loaded track: its phrases, samples, mix settings and effect chain
//   track.h                 CTrack, the phrase player walked on the song clock
//   direction_track.h       CDirectionTrack, the slot's phrase and the gestures that pick what plays
//   break_track.h           the break track of old mix files, read and dropped
// MIDI data
//   mem_midi_file.h         an in-memory MIDI track; midi_event.h one timed message;
//   midi_codec.h            their byte-level pieces; midi_delay.h the MIDI delay settings of a mix
// Samples
//   sample.h                CSample: a track's audio and how a note plays it on the mixer
// Performances
//   plivex_event.h          one action of a performance and the slot-state word
//   performance_recording.h the recorded performance: snapshots' differences and their playback
// Files
//   track_file.h            track files (".trk"), read and written; track_info.h their trailer texts
//   preferences.h           the user's preferences; settings_files.h the preferences and engine files
//
// The mix document: sixteen slots, each playing one track, and an extra track whose direction track
// is the master phrase; the mix tempo and the song clock; the modifier keys of the remixing studio;
// the pending-command stack and the dispatcher of studio codes; the slot-state snapshots; the
// recorded performance; the mix's copy of the preferences and its MIDI delay settings.
//
// One song is current at a time (the shell state holds it). Everything runs on the main thread: the
// studio procedures call the setters directly while the song is stopped and push studio codes while
// it plays; the idle handler runs RunQueuedCommands about once a millisecond, which reads the clock,
// dispatches the pending commands and runs one play step. The export engine instead calls Start once
// and then PlayStepAt once per rendered block.
//
// The song draws nothing itself: it reaches the studio screen only through CSongView (song_view.h).
// Mixes are read and written, and the studio's open and save commands run, in song/mix_file.h; the
// song owns its real-time effect presets (audio/realtime) and clears them when it goes.
//
// Engine switches the song reads (the engine settings' display switches and two further switches):
//   display switch 1  beat and bar counters        display switch 4  the track panel
//   display switch 2  peak meters                  display switch 5  the display step's extra pump
//   display switch 3  light updates                transport switch  display warm-up at each start
//   recorder switch   the track panel follows the slot at once: after a recall, on a new selection
//                     and while a performance plays back
#pragma once

#include <cstdint>
#include <memory>

#include "audio/realtime/realtime_presets.h"
#include "platform/framework/collections.h"
#include "platform/framework/cstring.h"
#include "platform/framework/object.h"
#include "platform/win/win_types.h"
#include "services/pools.h"
#include "song/midi_delay.h"
#include "song/midi_event.h"
#include "song/performance_recording.h"
#include "song/preferences.h"
#include "song/song_view.h"
#include "song/track.h"

class CDirectionTrack;
class CSynth;
class CTrk;
class CWnd;

inline constexpr int kSongSlots = 16;
inline constexpr int kSnapshotWords = 82;
inline constexpr int kStoredSnapshots = 8;
inline constexpr int kCommandStackSize = 20;
inline constexpr WORD kSongVersion = 30;
inline constexpr float kMinTempo = 20.0f;
inline constexpr float kMaxTempo = 999.0f;
inline constexpr int kMaxTranspose = 24;
inline constexpr int kPanStep = 9;
inline constexpr DWORD kDefaultFadeLength = 1000;
// The drain at the end of a mix gives up after this long even when voices still sound.
inline constexpr DWORD kDrainLimitMs = 10000;
// The track panel follows a new selection at most this often unless it follows at once.
inline constexpr DWORD kPanelDebounceMs = 250;
inline constexpr int32_t kNoPendingPanel = 17;
// The five WAV options of each slot that a mix keeps (the Track Settings dialog's).
struct SlotWavOptions {
  int32_t useTempo = 0;
  int32_t useLoopLength = 1;
  int32_t tempoFromBeats = 1;
  float tempo = 120.0f;
  int32_t loopBeats = 4;
  bool operator==(const SlotWavOptions&) const = default;
};
// Values of a mix file that the song carries for it and that nothing else reads.
struct MixCarriedValues {
  uint8_t byteA = 0;
  uint8_t byteB = 0;
  uint8_t byteC = 1;
  uint8_t byteD = 80;
  uint8_t byteE = 64;
  int16_t wordF = -1;
  int32_t valueG = 0;
  int32_t valueH = -1;
  bool operator==(const MixCarriedValues&) const = default;
};

// Studio codes the song handles, and the key states that come with them.
inline constexpr int kKeyDown = 25;
inline constexpr int kKeyUp = 24;
inline constexpr int kCodeLock = 17;
inline constexpr int kCodeSolo = 18;
inline constexpr int kCodeFx = 19;
inline constexpr int kCodeBank = 20;
inline constexpr int kCodePlay = 21;
inline constexpr int kCodeEnd = 22;
inline constexpr int kCodeNothing = 26;
inline constexpr int kCodeRecallFirst = 34;  // 34-41 recall snapshot 1-8
inline constexpr int kCodeStoreFirst = 42;   // 42-49 store snapshot 1-8
inline constexpr int kCodeMasterStop = 81;
inline constexpr int kCodeMasterStart = 82;
inline constexpr int kCodeOneShot = 92;

// Mode word bits.
inline constexpr WORD kModePlayBack = 0x01;
inline constexpr WORD kModeRecord = 0x02;

// Words of a snapshot table and of the UI state array (0-15 are the slots' state words).
inline constexpr int kSnapMasterMode = 16;
inline constexpr int kSnapCurrentSlot = 17;
inline constexpr int kSnapFxAny = 18;
inline constexpr int kSnapFxLatched = 19;
inline constexpr int kSnapFxHeld = 20;
inline constexpr int kSnapBankAny = 21;
inline constexpr int kSnapBankLatched = 22;
inline constexpr int kSnapBankHeld = 23;
inline constexpr int kSnapSoloAny = 24;
inline constexpr int kSnapSoloLatched = 25;
inline constexpr int kSnapSoloHeld = 26;
inline constexpr int kSnapLockHeld = 27;
inline constexpr int kSnapVolumes = 28;
inline constexpr int kSnapPans = 44;
inline constexpr int kSnapTransposes = 60;
inline constexpr int kSnapTempo = 76;
// Words 77 and 78 are written 0; 79-81 are never used.
inline constexpr int kSnapUsedWords = 79;

// Process-wide values of the song's dispatcher and display step, kept together so that they can start
// afresh.
struct SongProcessState {
  int32_t oneShot = 0;          // the next slot key toggles that slot's lock
  int32_t soloSecondPress = 0;  // a second solo key-down while solo is held
  int32_t meterCounter = 0;     // 0, 1, 2: the meters are drawn at 0
  DWORD lastSelectionChange = 0;
  int32_t pendingPanelSlot = kNoPendingPanel;
  int32_t lastShownSlot = -1;  // the slot the panel showed last while a performance played back
  int32_t memoryWarningShown = 0;
};
SongProcessState& GetSongProcessState();
void ResetSongProcessState();

class CSong : public CObject, public CPooledObject {
  PLIVEX_DECLARE_SERIAL(CSong)

 public:
  CSong();
  // Also clears the real-time presets and the host's effect states.
  ~CSong() override;
  CSong(const CSong&) = delete;
  CSong& operator=(const CSong&) = delete;

  // A new empty mix: blank tracks in every slot (made in CurrentPool) and the defaults.
  void Reset();
  // The mix file (song/mix_file.cpp): storing writes version 34; loading reads versions 1, 9 and 27
  // and later and loads the slots' track files.
  void Serialize(CArchive& ar) override;

  // ---- wiring ----
  void SetMainWindow(CWnd* window);
  // Null unlinks the studio screen.
  void SetSongUI(CSongView* view) { song_ui_ = view; }
  void SetSynth(CSynth* synth) { synth_ = synth; }
  void SetLoadFlag() { load_flag_ = 1; }
  WORD GetVersion() const { return version_; }
  void SetVersion(WORD version) { version_ = version; }
  // Cuts `path` at its last '.' (the buffer changes) and takes what follows the last '\' as the name.
  void SetMixNameFromPath(char* path);
  // The mix name, "~q / " and the size of the current tracks in MiB.
  void GetSizeText(CString& text) const;

  // ---- mix parameters (clamped; they act on the current track) ----
  int SetTempo(float bpm, int show);
  int IncreaseTempo(int n);
  int DecreaseTempo(int n);
  int SetPan(BYTE pan, int show);
  int PanRight();
  int PanLeft();
  int SetVolume(BYTE volume, int show);
  int VolumeUp(int n);
  int VolumeDown(int n);
  int SetTranspose(int semitones, int show);
  int TransposeUp(int n);
  int TransposeDown(int n);

  // ---- tracks in slots ----
  // 0, or -1 for a null track. Mode 1 deletes a track the slot no longer holds (unless it is the
  // slot's home track).
  SHORT SetTrack(CTrk* track, SHORT slot, int mode);
  // Points the synthesiser's keys at the tracks now in the slots, voices left sounding: after a track
  // goes into a slot while the song plays, or after a preview had the keys.
  void RemapKeys();
  SHORT ReplaceTrackKeepMix(CTrk* track, SHORT slot, int mode);
  void SetCurrentTrack(SHORT slot);
  int TracksUnchanged() const;
  // New tracks around a slot's parts or the master phrase, for saving a mix that holds unsaved
  // material; null when the parts are the song's own blank ones.
  CTrk* MakeSlotTrack(SHORT slot);
  CTrk* MakeExtraTrack();
  void NameTracksAfterMix();

  // ---- commands and snapshots ----
  SHORT PushCommand(int code, int value);
  void PopCommand(int& code, int& value);
  SHORT RunQueuedCommands();
  SHORT DispatchCommand(int code, int value, int* tick);
  void InitSnapshot(SHORT* table) const;
  void GetStateSnapshot(SHORT* array) const;
  void StoreSnapshot(SHORT* table) const;
  void RecallSnapshot(const SHORT* table, int stopOthers, SHORT first, SHORT last);

  // ---- the clock and the transport ----
  // (now - clock start) x rate >> 8, with a 64-bit product so that the tick keeps counting for days.
  DWORD Clock() const;
  void SetClockPosition(DWORD tick);
  void PrepareTransport(int code);
  SHORT Play(int code, DWORD startTick, int startArg);
  // For the export engine: code 26 starts neither the output nor the clock.
  SHORT Start(int code, DWORD startTick, int startArg, int loop);
  SHORT Seek(DWORD tick);
  SHORT PlayStep();
  SHORT PlayStepAt(DWORD tick);
  void UpdateDisplay();
  void ShowBeatAndBar(DWORD tick);
  void ResetBeatCounter();
  void EndAt(DWORD tick);
  BOOL IsEnded() const { return end_flag_; }
  int HandleMidiEvent(const BYTE* data, SHORT length, DWORD tick, CTrk* track);
  SHORT PlaySlotPhrase(DWORD tick, CDirectionTrack* direction, CTrack* phrase, SHORT slot, CTrk* track);
  SHORT PlayEchoTrack(DWORD tick, CTrack* echo, CTrk* track);
  void RewindSlots();
  void RewindSlot(int slot);
  void SyncSampleTempo();
  void WarmUpDisplay();

  // ---- what the screens, the mix file, the shell and the export engine read and set ----
  CSongView* GetSongUI() const { return song_ui_; }
  CSynth* GetSynth() const { return synth_; }
  CWnd* GetMainWindow() const { return main_window_; }
  HWND GetMainWindowHandle() const { return main_window_handle_; }

  CTrk* GetSlotTrack(int slot) const { return InSlots(slot) ? current_tracks_[slot] : nullptr; }
  CTrk* GetHomeTrack(int slot) const { return InSlots(slot) ? home_tracks_[slot] : nullptr; }
  CDirectionTrack* GetSlotDirectionTrack(int slot) const {
    return InSlots(slot) ? slot_directions_[slot] : nullptr;
  }
  CTrack* GetSlotPhrase(int slot) const { return InSlots(slot) ? slot_phrases_[slot] : nullptr; }
  CTrack* GetEchoTrack(int slot) { return InSlots(slot) ? &echo_tracks_[slot] : nullptr; }
  CTrk* GetBlankTrack(int slot) const;
  CTrk* GetExtraTrack() const { return current_extra_; }
  CTrk* GetExtraHomeTrack() const { return extra_track_; }
  CDirectionTrack* GetMasterDirectionTrack() const { return master_direction_; }
  CTrk* GetCurrentTrack() const { return current_track_; }
  // The track the setters act on, without showing it.
  void SetCurrentTrackPointer(CTrk* track) { current_track_ = track; }
  SHORT GetCurrentSlot() const { return current_slot_; }
  CObArray& GetSampleList() { return samples_; }
  CPreferences& GetPreferences() { return preferences_; }
  CMidiDelay& GetMidiDelay() { return midi_delay_; }
  CSessionList* GetRecording() const { return recording_.get(); }

  const SHORT* GetUIState() const { return ui_state_; }
  SHORT* GetStoredSnapshot(int k) { return stored_snapshots_[k & 7]; }
  const SHORT* GetSoloSnapshot() const { return solo_snapshot_; }
  int GetCommandCount() const { return command_count_; }

  float GetTempo() const { return tempo_; }
  float GetBaseTempo() const { return base_tempo_; }
  void SetBaseTempo(float bpm) { base_tempo_ = bpm; }
  float GetTicksPerMs() const { return ticks_per_ms_; }
  DWORD GetClockRate() const { return clock_rate_; }
  DWORD GetClockStart() const { return clock_start_; }
  int32_t GetTicksPerBeat() const { return ticks_per_beat_; }
  WORD GetBeatsPerBar() const { return beats_per_bar_; }
  // A division or bar of 0 (a damaged file) would stop the counters and the end of a mix.
  void SetBeatsPerBar(WORD beats) { beats_per_bar_ = beats ? beats : 4; }
  WORD GetMasterPhraseLength() const { return master_length_; }
  void SetMasterPhraseLength(WORD bars) { master_length_ = bars; }
  float GetLevelDrop() const { return level_drop_; }
  void SetLevelDrop(float drop) { level_drop_ = drop; }
  int32_t GetSampleSync() const { return sample_sync_; }
  void SetSampleSync(int32_t sync) { sample_sync_ = sync; }
  WORD GetKeyWord() const { return key_word_; }
  void SetKeyWord(WORD word) { key_word_ = word; }
  BOOL IsKeyWordTaken() const { return key_word_taken_; }
  void SetKeyWordTaken(BOOL taken) { key_word_taken_ = taken ? 1 : 0; }
  BOOL IsTempoSet() const { return tempo_set_; }
  void SetTempoSet(BOOL set) { tempo_set_ = set ? 1 : 0; }
  SHORT GetExtraValueA() const { return extra_a_; }
  void SetExtraValueA(SHORT v) { extra_a_ = v; }
  int32_t GetExtraValueB() const { return extra_b_; }
  void SetExtraValueB(int32_t v) { extra_b_ = v; }
  int32_t GetExtraValueC() const { return extra_c_; }
  void SetExtraValueC(int32_t v) { extra_c_ = v; }

  const CString& GetMixName() const { return mix_name_; }
  void SetMixName(const CString& name) { mix_name_ = name; }
  const CString& GetSongName() const { return song_name_; }
  void SetSongName(const CString& name) { song_name_ = name; }

  WORD GetModeWord() const { return mode_; }
  void SetModeWord(WORD mode) { mode_ = mode; }
  BOOL IsPlaying() const { return playing_; }
  // The shell ends play this way when the program loses the front or the machine sleeps.
  void SetPlaying(BOOL on) { playing_ = on ? 1 : 0; }
  DWORD GetCurrentTick() const { return current_tick_; }
  DWORD GetStepCounter() const { return step_counter_; }
  BOOL IsWaitingForFirstKey() const { return start_on_first_key_; }
  BOOL GetLoopFlag() const { return loop_flag_; }
  void SetLoopFlag(BOOL on) { loop_flag_ = on ? 1 : 0; }
  BOOL GetRenderFlag() const { return render_flag_; }
  void SetRenderFlag(BOOL on) { render_flag_ = on ? 1 : 0; }
  BOOL IsEndAtTickArmed() const { return end_at_tick_armed_; }
  BOOL IsEndAtBarArmed() const { return end_at_bar_armed_; }
  DWORD GetEndRequestTick() const { return end_request_tick_; }
  DWORD GetEndTick() const { return end_tick_; }
  DWORD GetEndAtBarTick() const { return end_at_bar_tick_; }
  DWORD GetFadeLength() const { return fade_length_; }
  DWORD GetStartPosition() const { return start_position_; }
  int32_t GetStartArgument() const { return start_argument_; }
  DWORD GetShownBeat() const { return shown_beat_; }
  DWORD GetShownBar() const { return shown_bar_; }

  BOOL IsChanged() const { return changed_; }
  void SetChanged(BOOL on) { changed_ = on ? 1 : 0; }
  BOOL IsFresh() const { return fresh_; }
  void SetFresh(BOOL on) { fresh_ = on ? 1 : 0; }
  BOOL GetLoadFlag() const { return load_flag_; }
  void ClearLoadFlag() { load_flag_ = 0; }
  BOOL IsPerformanceRecorded() const { return performance_recorded_; }
  void ClearPerformanceRecorded() { performance_recorded_ = 0; }
  BOOL WasKeyPressedWhileRecording() const { return key_pressed_recording_; }

  BOOL IsSoloHeld() const { return solo_held_; }
  BOOL IsSoloLatched() const { return solo_latched_; }
  BOOL IsBankHeld() const { return bank_held_; }
  BOOL IsBankLatched() const { return bank_latched_; }
  BOOL IsFxHeld() const { return fx_held_; }
  BOOL IsFxLatched() const { return fx_latched_; }
  BOOL IsLockHeld() const { return lock_held_; }

  // ---- the mix file's values ----
  CRealTimeDSPPresets& GetRealTimePresets() { return presets_; }
  const CString& GetMixPath() const { return mix_path_; }
  void SetMixPath(const CString& path) { mix_path_ = path; }
  const CString& GetTrackFolder() const { return track_folder_; }
  void SetTrackFolder(const CString& folder) { track_folder_ = folder; }
  int32_t GetRelativePaths() const { return relative_paths_; }
  void SetRelativePaths(int32_t on) { relative_paths_ = on; }
  int32_t GetLoopMixes() const { return loop_mixes_; }
  void SetLoopMixes(int32_t on) { loop_mixes_ = on; }
  int32_t GetExportLoop() const { return export_loop_; }
  void SetExportLoop(int32_t on) { export_loop_ = on; }
  SlotWavOptions& GetSlotWavOptions(int slot) { return wav_options_[InSlots(slot) ? slot : 0]; }
  MixCarriedValues& GetCarriedValues() { return carried_; }
  // Set at the end of every mix read, cleared before it.
  BOOL IsMixLoaded() const { return mix_loaded_; }
  void SetMixLoaded(BOOL on) { mix_loaded_ = on ? 1 : 0; }
  const CString& GetExtraTrackFileName() const { return extra_file_name_; }
  const CString& GetExtraTrackPath() const { return extra_path_; }

  static bool InSlots(int slot) { return slot >= 0 && slot < kSongSlots; }

 protected:
  // The objects the song made or was given, deleted; the fields that point at them cleared.
  void ReleaseOwned();
  void ClearModifiers();
  int32_t SafeTicksPerBeat() const { return ticks_per_beat_ > 0 ? ticks_per_beat_ : 480; }
  DWORD SafeBeatsPerBar() const { return beats_per_bar_ ? beats_per_bar_ : 4; }
  // Takes the ticks per beat from the master phrase's division (480 when it has none).
  void TakeMasterDivision();
  void StartClockNow(DWORD* tick);
  void NoteKeyWhileRecording();
  void SlotKeyDown(int slot);
  void SlotKeyUp(int slot);
  void LockDown();
  void SoloDown();
  void SoloUp();
  void FxDown();
  void FxUp();
  void BankDown();
  void BankUp();
  void MoveHeldKeys();
  void EndOfMix();
  void SelectCurrentTrack();
  void CheckMemoryBudget();

  // Fields in declaration order.
  SHORT current_slot_ = 0;
  DWORD clock_start_ = 0;
  SHORT solo_snapshot_[kSnapshotWords] = {};
  SHORT stored_snapshots_[kStoredSnapshots][kSnapshotWords] = {};
  DWORD step_counter_ = 0;
  HWND main_window_handle_ = nullptr;
  CWnd* main_window_ = nullptr;
  CMidiEvent scratch_event_;
  WORD version_ = kSongVersion;
  DWORD end_request_tick_ = 0;
  DWORD end_tick_ = 0;
  DWORD fade_length_ = kDefaultFadeLength;
  DWORD end_at_bar_tick_ = 0;
  BOOL end_at_tick_armed_ = 0;
  BOOL end_at_bar_armed_ = 0;
  BOOL start_on_first_key_ = 0;
  BOOL key_pressed_recording_ = 0;
  BOOL performance_recorded_ = 0;
  BOOL load_flag_ = 0;
  DWORD start_position_ = 0;
  int32_t start_argument_ = 0;
  int32_t command_codes_[kCommandStackSize] = {};
  int32_t command_values_[kCommandStackSize] = {};
  WORD command_count_ = 0;
  BOOL loop_flag_ = 0;
  CString mix_name_;
  CDirectionTrack* master_direction_ = nullptr;
  CTrack* slot_phrases_[kSongSlots] = {};
  CTrack echo_tracks_[kSongSlots];
  CDirectionTrack* slot_directions_[kSongSlots] = {};
  CTrk* extra_track_ = nullptr;
  CTrack* extra_phrase_ = nullptr;
  CDirectionTrack* extra_direction_ = nullptr;
  CTrk* home_tracks_[kSongSlots] = {};
  CTrack* blank_phrases_[kSongSlots] = {};
  CDirectionTrack* blank_directions_[kSongSlots] = {};
  CTrk* current_tracks_[kSongSlots] = {};
  CTrk* current_extra_ = nullptr;
  CTrk* current_track_ = nullptr;
  CPreferences preferences_;
  CObArray samples_;
  CString song_name_;
  CSongView* song_ui_ = nullptr;
  CSynth* synth_ = nullptr;
  CMidiDelay midi_delay_;
  float tempo_ = 120.0f;
  float base_tempo_ = 120.0f;
  float level_drop_ = 0.0f;
  int32_t ticks_per_beat_ = 480;
  BOOL playing_ = 0;
  WORD mode_ = 0;
  BOOL solo_held_ = 0;
  BOOL solo_latched_ = 0;
  BOOL bank_held_ = 0;
  BOOL bank_latched_ = 0;
  BOOL fx_held_ = 0;
  BOOL fx_latched_ = 0;
  BOOL lock_held_ = 0;
  BOOL end_flag_ = 0;
  int32_t sample_sync_ = 1;
  WORD beats_per_bar_ = 4;
  BOOL changed_ = 0;
  BOOL fresh_ = 1;
  WORD key_word_ = 0;
  BOOL key_word_taken_ = 0;
  BOOL tempo_set_ = 0;
  SHORT ui_state_[kSnapshotWords] = {};
  std::unique_ptr<CSessionList> recording_;
  CSessionState current_state_;
  CSessionState previous_state_;
  DWORD shown_bar_ = 0;
  DWORD shown_beat_ = 0;
  DWORD current_tick_ = 0;
  BOOL render_flag_ = 0;
  float ticks_per_ms_ = 0.0f;
  DWORD clock_rate_ = 0;

  // Carried for the mix file and the recording.
  WORD master_length_ = 0;
  SHORT extra_a_ = 0;
  int32_t extra_b_ = 0;
  int32_t extra_c_ = 0;

  // What the play step collects from one part; kept so that it allocates only while it warms up.
  CMidiEventBuffer event_buffer_;

  // The mix file's (song/mix_file.cpp).
  friend struct MixReader;
  CRealTimeDSPPresets presets_;
  CString mix_path_;
  CString track_folder_;
  CString extra_file_name_;
  CString extra_path_;
  int32_t relative_paths_ = 0;
  BOOL mix_loaded_ = 0;
  int32_t loop_mixes_ = 0;
  int32_t export_loop_ = 1;
  SlotWavOptions wav_options_[kSongSlots];
  MixCarriedValues carried_;
};
