// A loaded track: what a slot of the song holds, what a track file stores and what the track dialogs
// and offline effects work on. It owns its slot phrase and direction track, its samples and its mix
// settings (volume, pan, transposition, swing, time offset, auto-pan, random pitch), the tempo its
// material was made at, the ratios that fit it to a song tempo on loading, and the stored offline
// effect chain. In private-pool mode every object of the track lives in a pool of its own, so that
// the whole track goes with that pool. It forwards the slot-state operations to its direction track
// and can play itself without a song, for previews.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/framework/collections.h"
#include "platform/framework/cstring.h"
#include "platform/framework/object.h"
#include "platform/win/win_types.h"
#include "services/pools.h"
#include "song/direction_track.h"
#include "song/track.h"

class CSample;
class CSynth;

// Process-wide values of the tracks, kept together so that they can start afresh.
struct TrkState {
  // The auto-pan direction that every track shares; up at start.
  bool autoPanUp = true;
};
TrkState& GetTrkState();
void ResetTrkState();

class CTrk : public CObject, public CPooledObject {
  PLIVEX_DECLARE_SERIAL(CTrk)

 public:
  // Runs one stored effect of the chain over the track: the effect's type and the 30 floats of its
  // slot (values, units, minima, maxima and kinds of its six parameters); 1 when it ran. The offline
  // effects, built after this module, install it at start-up.
  using EffectRunner = int (*)(CTrk& track, uint16_t type, const double* slotParams, double tempo);
  static void SetEffectRunner(EffectRunner runner);
  static EffectRunner GetEffectRunner();
  // Parameters of one chain slot in the effect table.
  static constexpr int kChainSlotParams = 30;
  // Notes a track may hold once expanded (one sample each).
  static constexpr int kMaxExpandedNotes = 128;

  static constexpr WORD kVersion = 8;
  static constexpr int kEffectParamCount = 256;
  static constexpr int kEffectWordCount = 25;
  // Effect words that hold the types of the chain's slots.
  static constexpr int kEffectSlotCount = 22;
  static constexpr int kEffectNameCount = 23;
  // Bytes each sample of a copy needs beyond its block.
  static constexpr DWORD kSampleObjectBytes = 328;

  CTrk();
  CTrk(const CTrk&) = delete;
  CTrk& operator=(const CTrk&) = delete;
  ~CTrk() override;

  // Every setting back to that of a new track; the effect chain cleared (ClearEffects).
  void SetDefaults();
  // In private-pool mode releases the track's pool with everything in it; otherwise deletes the
  // samples. The parts are then no longer the track's.
  void ReleaseObjects();
  BOOL HasOwnPool() const { return private_pool_mode_; }
  CVGlobal* GetMemoryPool() const { return pool_; }
  // In private-pool mode the track takes `pool` and releases the one it had.
  void SetMemoryPool(CVGlobal* pool);
  // Bytes a copy of the track needs, with the samples' blocks scaled by `factor`.
  DWORD GetMemorySize(double factor) const;
  // A deep copy in a pool of its own; null after a message when that pool cannot be had.
  CTrk* Clone();
  // The track-file body, versions 4 to 9 read and 8 written (song/track_file.cpp).
  void Serialize(CArchive& ar) override;
  void CopySettings(const CTrk& other);
  void CopyEffectTables(const CTrk& other);

  // ---- settings ----
  void SetVolume(int volume);
  // The volume, also kept as the track's stored level.
  void SetVolumeAndLevel(int volume);
  void SetPan(int pan);
  void SetAutoPanStep(int step);
  void AutoPanStep();
  void SetRandomPitchRange(int low, int high);
  void RandomizePitch();
  void SetTranspose(int semitones);
  void SetSwing(int swing);
  void SetTimeOffset(int32_t ticks);
  void SetChannel(int channel);
  void ScaleSampleLevels(double factor);
  void SetTempo(float bpm);
  void UpdateSampleLengths();
  void SetSampleTempoSync(BOOL sync, float tempo);
  int GetLoopLengthBeats() const;
  void SetLoopLengthBeats(int beats);
  void SetPath(const CString& path);
  void SetName(const CString& name);
  void AddSamplesTo(CObArray& array) const;
  void RemoveSamplesFrom(CObArray& array) const;
  static double PitchRatioToSemitones(double ratio);
  void ClearEffects();
  BOOL HasEffects() const;
  void SetSynth(CSynth* synth) { synth_ = synth; }

  int GetVolume() const { return volume_; }
  int GetPan() const { return pan_; }
  int GetTranspose() const { return transpose_; }
  int GetSwing() const { return swing_; }
  int32_t GetTimeOffset() const { return time_offset_; }
  int GetAutoPanStep() const { return auto_pan_step_; }
  int GetRandomPitchLow() const { return random_low_; }
  int GetRandomPitchHigh() const { return random_high_; }

  // ---- slot state, through the direction track ----
  void Engage();
  void Stop();
  void PressKey();
  void ReleaseKey();
  void Lock();
  void Unlock();
  void Silence();
  void Unsilence();
  void SetStateBit3();
  void ClearStateBit3();
  void ClearState();
  void SetHasContent();
  void ClearHasContent();
  void Select();
  void Deselect();
  int IsActive() const;
  int IsLocked() const;
  int IsSilenced() const;
  int HasStateBit3() const;
  int IsKeyHeld() const;
  int HasContent() const;
  int IsEmpty() const;
  int IsSelected() const;

  // ---- WAV import, per-note samples and the effect chain (song/trk_import.cpp) ----
  // A WAV file (any sound file the library reads, mono or stereo) as a one-note track looping for
  // `beats` beats: 0, -1 when the pool cannot be had, -2 when the file cannot be opened or read as
  // sound, else the sample reader's error. On failure the caller deletes the track.
  int ImportWav(const CString& path, double beats);
  // The same at `tempo`, the loop as long as the sample lasts at that tempo.
  int ImportWavAtTempo(const CString& path, double tempo);
  // Writes the two channels of a stereo sound file into two mono files of its kind: 0, or 6 after
  // the message.
  static int SplitStereoFile(const CString& source, const CString& left, const CString& right);
  // The direction phrase of an imported track as one note over the first sample at the track's
  // tempo; 1, or 0 without samples.
  int RetuneImportedSample();
  // Every note-on up to `tick` (0: the loop length) gets its own copy of its sample on a key of its
  // own: 0 on success or when nothing is to be done, -1 after a message (more than 128 notes, a note
  // without a sample, no memory), the track then unchanged.
  int ExpandSamplesPerNote(DWORD tick);
  // Writes sample `index` as a WAV file at `path` (empty: the track's path with ".wav" for what follows
  // its first '.'): 0, or -1.
  int WriteImportedAsWav(const CString& path, int index);
  // Runs the stored effects in order (Algorithms of the chain): 1 when all ran, 0 when one failed.
  // With a prefix and a first slot of 0 or more, a numbered copy is saved after each effect.
  int ApplyEffectChain(double tempo, const CString& prefix, int firstSlot);

  // ---- stand-alone playback ----
  // The preview: BeginPreview on the user-interface thread before the preview thread starts, then
  // PreviewPump repeatedly on that thread (0 once it has ended and drained), PreviewRelease and
  // EndPreview from either thread.
  void BeginPreview(float tempo);
  int PreviewPump();
  void PreviewRelease();
  void EndPreview();
  // The block counts the pump passes to CSynth::Fill.
  void SetPreviewFillSizes(int16_t maxBlocks, int16_t leadBlocks) {
    preview_max_blocks_ = maxBlocks;
    preview_lead_blocks_ = leadBlocks;
  }
  int16_t GetPreviewMaxBlocks() const { return preview_max_blocks_; }
  // An output the song had open before the preview began stays open when the preview ends.
  void SetPreviewSharesOutput(bool shares) { preview_shares_output_ = shares; }
  int16_t GetPreviewLeadBlocks() const { return preview_lead_blocks_; }
  DWORD GetPreviewFilledBlocks() const { return preview_filled_blocks_; }

  // Hands the note-ons and note-offs among `length` bytes of three-byte messages to the synthesiser.
  void PlayBytes(const BYTE* bytes, int length, DWORD tick);
  void PreviewPhraseStep(DWORD tick);
  void PreviewEchoStep(DWORD tick);
  DWORD PreviewClock() const;

  // ---- parts and samples ----
  CTrack* GetTrack() const { return track_; }
  // The track takes the part; the caller keeps the one it had.
  void SetTrack(CTrack* track) { track_ = track; }
  CDirectionTrack* GetDirectionTrack() const { return direction_; }
  void SetDirectionTrack(CDirectionTrack* direction) { direction_ = direction; }
  CTrack& GetPreviewEcho() { return preview_echo_; }
  CObArray& GetSamples() { return samples_; }
  const CObArray& GetSamples() const { return samples_; }
  int GetSampleCount() const { return samples_.GetSize(); }
  CSample* GetSample(int i) const;
  CSynth* GetSynth() const { return synth_; }

  // ---- the rest of the track's values ----
  DWORD GetStoredMemorySize() const { return memory_size_; }
  void SetStoredMemorySize(DWORD bytes) { memory_size_ = bytes; }
  DWORD GetPreviewStart() const { return preview_start_; }
  void SetPreviewStart(DWORD ms) { preview_start_ = ms; }
  float GetPreviewTicksPerMs() const { return preview_ticks_per_ms_; }
  DWORD GetPreviewRate() const { return preview_rate_; }
  WORD GetVersion() const { return version_; }
  void SetVersion(WORD version) { version_ = version; }
  BOOL IsLoaded() const { return loaded_; }
  void SetLoaded(BOOL loaded) { loaded_ = loaded; }
  WORD GetFromAudio() const { return from_audio_; }
  void SetFromAudio(WORD word) { from_audio_ = word; }
  float GetTempo() const { return tempo_; }
  float GetFileTempo() const { return file_tempo_; }
  void SetFileTempo(float bpm) { file_tempo_ = bpm; }
  float GetLengthTempo() const { return length_tempo_; }
  void SetLengthTempo(float bpm) { length_tempo_ = bpm; }
  int32_t GetTicksPerBeat() const { return ticks_per_beat_; }
  WORD GetSampleRate() const { return sample_rate_; }
  void SetSampleRate(WORD rate) { sample_rate_ = rate; }
  WORD GetBitsPerSample() const { return bits_per_sample_; }
  void SetBitsPerSample(WORD bits) { bits_per_sample_ = bits; }
  const CString& GetName() const { return name_; }
  const CString& GetFileName() const { return file_name_; }
  const CString& GetDirectory() const { return directory_; }
  const CString& GetPath() const { return path_; }
  WORD GetStoredWord() const { return stored_word_; }
  void SetStoredWord(WORD word) { stored_word_ = word; }
  int32_t GetPreviewState() const { return preview_state_.load(std::memory_order_acquire); }
  void SetPreviewState(int32_t state) { preview_state_.store(state, std::memory_order_release); }
  WORD IsTransposed() const { return transposed_; }
  double GetStoredDouble(int i) const { return stored_doubles_[i & 1]; }
  void SetStoredDouble(int i, double value) { stored_doubles_[i & 1] = value; }
  double GetPitchRatio() const { return pitch_ratio_; }
  void SetPitchRatio(double ratio) { pitch_ratio_ = ratio; }
  double GetStretchRatio() const { return stretch_ratio_; }
  void SetStretchRatio(double ratio) { stretch_ratio_ = ratio; }
  BOOL GetPitchToTempo() const { return pitch_to_tempo_; }
  void SetPitchToTempo(BOOL on) { pitch_to_tempo_ = on; }
  BOOL GetStretchToTempo() const { return stretch_to_tempo_; }
  void SetStretchToTempo(BOOL on) { stretch_to_tempo_ = on; }
  BOOL GetTempoSync() const { return tempo_sync_; }
  void SetTempoSync(BOOL on) { tempo_sync_ = on; }
  int32_t GetStoredDWord() const { return stored_dword_; }
  void SetStoredDWord(int32_t value) { stored_dword_ = value; }
  double* GetEffectParams() { return effect_params_; }
  const double* GetEffectParams() const { return effect_params_; }
  WORD* GetEffectWords() { return effect_words_; }
  const WORD* GetEffectWords() const { return effect_words_; }
  int32_t GetParamCursor() const { return param_cursor_; }
  void SetParamCursor(int32_t cursor) { param_cursor_ = cursor; }
  int32_t GetSlotCounter() const { return slot_counter_; }
  void SetSlotCounter(int32_t counter) { slot_counter_ = counter; }
  CStringArray& GetEffectNames() { return effect_names_; }
  const CString& GetCopiedText() const { return copied_text_; }
  void SetCopiedText(const CString& text) { copied_text_ = text; }
  BOOL IsImported() const { return imported_; }
  void SetImported(BOOL imported) { imported_ = imported; }
  int32_t GetEffectChainValue() const { return effect_chain_value_; }
  void SetEffectChainValue(int32_t value) { effect_chain_value_ = value; }
  const CString& GetInfoText() const { return info_text_; }
  void SetInfoText(const CString& text) { info_text_ = text; }
  BOOL IsExpanded() const { return expanded_; }
  void SetExpanded(BOOL expanded) { expanded_ = expanded; }
  DWORD GetExpandedTick() const { return expanded_tick_; }
  void SetExpandedTick(DWORD tick) { expanded_tick_ = tick; }
  double GetLevel() const { return level_; }
  BYTE GetLevelByte() const { return level_byte_; }
  double GetLevelFactor() const { return level_factor_; }
  void SetLevelFactor(double factor) { level_factor_ = factor; }

 private:
  CVGlobal* pool_ = nullptr;
  DWORD memory_size_ = 0;
  BOOL private_pool_mode_ = 1;
  DWORD preview_start_ = 0;
  float preview_ticks_per_ms_ = 0.0f;
  DWORD preview_rate_ = 0;
  WORD version_ = kVersion;
  BOOL loaded_ = 0;
  WORD from_audio_ = 0;
  float tempo_ = 120.0f;
  float file_tempo_ = 120.0f;
  float length_tempo_ = 120.0f;
  int32_t ticks_per_beat_ = 480;
  WORD sample_rate_ = 44100;
  WORD bits_per_sample_ = 16;
  BYTE volume_ = 75;
  BYTE pan_ = 64;
  CTrack* track_ = nullptr;
  CDirectionTrack* direction_ = nullptr;
  CTrack preview_echo_;
  CObArray samples_;
  CString name_;
  CString file_name_;
  CString directory_;
  CString path_;
  WORD stored_word_ = 0;
  CSynth* synth_ = nullptr;
  // Written by the user-interface thread while the preview thread pumps.
  std::atomic<int32_t> preview_state_{0};
  int16_t preview_max_blocks_ = 8;
  bool preview_shares_output_ = false;
  int16_t preview_lead_blocks_ = 8;
  DWORD preview_filled_blocks_ = 0;
  WORD transposed_ = 1;
  SHORT transpose_ = 0;
  WORD swing_ = 50;
  int32_t time_offset_ = 0;
  double stored_doubles_[2] = {0.0, 1.0};
  double pitch_ratio_ = 1.0;
  double stretch_ratio_ = 1.0;
  BOOL pitch_to_tempo_ = 1;
  BOOL stretch_to_tempo_ = 0;
  BOOL tempo_sync_ = 0;
  int32_t stored_dword_ = 0;
  double effect_params_[kEffectParamCount] = {};
  WORD effect_words_[kEffectWordCount] = {};
  int32_t param_cursor_ = 0;
  int32_t slot_counter_ = 0;
  CStringArray effect_names_;
  CString copied_text_;
  BOOL imported_ = 0;
  int32_t effect_chain_value_ = 0;
  int32_t auto_pan_step_ = 0;
  int32_t random_low_ = 0;
  int32_t random_high_ = 0;
  CString info_text_;
  BOOL expanded_ = 0;
  DWORD expanded_tick_ = 0;
  double level_ = 0.75;
  BYTE level_byte_ = 75;
  double level_factor_ = 1.0;

  // The parts and samples of a copy, made in the current pool; false when memory ran out.
  bool CopyObjectsInto(CTrk& copy) const;

  // What the preview steps collect.
  CMidiEventBuffer preview_buffer_;
};
