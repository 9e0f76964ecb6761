// The direction track of a slot: the track's own phrase (the direction phrase) together with the
// gestures that decide what the slot plays. From the slot's play mode, its trigger mode and its phrase
// mode it chooses which events of the direction phrase, of the track's slot phrase and of the slot's
// echo track reach the synthesiser when a slot key is pressed, held, locked, silenced or released. It
// also keeps the slot-state word, the track's name and the slot's exclusion table.
//
// Trigger modes: 1-4 replay the last note (1, 2) or chord (3, 4) at a press, 2 and 4 quantized to the
// grid; 5-8 capture a piece of the phrase into the echo track and let it carry the slot, 6 and 8
// quantized, 7 and 8 one-shot; any other plays the phrase as it stands. Phrase modes 0-5 say how the
// slot phrase takes part (0: not at all).
#pragma once

#include <cstdint>

#include "platform/framework/cstring.h"
#include "song/mem_midi_file.h"
#include "song/plivex_event.h"
#include "song/track.h"

class CDirectionTrack : public CTrack {
  PLIVEX_DECLARE_SERIAL(CDirectionTrack)

 public:
  // The result that says the echo track carries the slot.
  static constexpr int kEchoCarries = 3;
  static constexpr int kExclusionCount = 16;
  // Note-ons a replay holds at most; later notes of a chord are not remembered.
  static constexpr int kMaxChordNotes = 32;

  CDirectionTrack();
  ~CDirectionTrack() override = default;

  void SetDefaults();
  // The play settings of `other` but its gain, with its name, gestures, exclusions and slot state.
  void CopySettings(const CDirectionTrack& other);
  void Start(DWORD tick);
  // The gesture engine: appends to `buffer` (emptied first) what the slot plays up to `tick`, drawing
  // on the slot phrase `phrase` and feeding the echo track `echo`. 0 nothing, 1 one event, 2 several,
  // kEchoCarries when the echo track carries the slot, -1 when the phrase has ended.
  int GetEvents(DWORD tick, CMidiEventBuffer& buffer, int capacity, CTrack* phrase, CTrack* echo);
  DWORD GetMemorySize() const;
  void Serialize(CArchive& ar) override;

  // ---- slot state ----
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
  int IsActive() const { return state_.IsActive(); }
  int IsLocked() const { return state_.IsLocked(); }
  int IsSilenced() const { return state_.IsSilenced(); }
  int HasStateBit3() const { return state_.IsFx(); }
  int IsKeyHeld() const { return state_.IsKeyHeld(); }
  int HasContent() const { return (state_.GetValue() & kStateContent) ? 1 : 0; }
  int IsSelected() const { return (state_.GetValue() & kStateSelected) ? 1 : 0; }
  CPlivexEvent& GetState() { return state_; }
  const CPlivexEvent& GetState() const { return state_; }
  WORD GetStateWord() const { return state_.GetValue(); }

  // ---- settings ----
  const CString& GetName() const { return name_; }
  void SetName(const CString& name) { name_ = name; }
  WORD GetSlotNumber() const { return slot_number_; }
  void SetSlotNumber(WORD slot) { slot_number_ = slot; }
  WORD GetTriggerMode() const { return trigger_mode_; }
  void SetTriggerMode(WORD mode) { trigger_mode_ = mode; }
  WORD GetPhraseMode() const { return phrase_mode_; }
  void SetPhraseMode(WORD mode) { phrase_mode_ = mode; }
  WORD GetReserved(int i) const { return reserved_[i & 1]; }
  void SetReserved(int i, WORD value) { reserved_[i & 1] = value; }
  DWORD GetHoldTime() const { return hold_time_; }
  void SetHoldTime(DWORD ticks) { hold_time_ = ticks; }
  DWORD GetGrid() const { return grid_; }
  void SetGrid(DWORD ticks) { grid_ = ticks; }
  DWORD GetChordWindow() const { return chord_window_; }
  void SetChordWindow(DWORD ticks) { chord_window_ = ticks; }
  DWORD GetCaptureGap() const { return capture_gap_; }
  void SetCaptureGap(DWORD ticks) { capture_gap_ = ticks; }
  SHORT GetExclusion(int slot) const { return exclusion_[slot & 15]; }
  void SetExclusion(int slot, SHORT word) { exclusion_[slot & 15] = word; }
  SHORT* GetExclusionTable() { return exclusion_; }
  BOOL GetLockedCopy() const { return locked_copy_; }
  void SetLockedCopy(BOOL on) { locked_copy_ = on; }
  BOOL GetRecapture() const { return recapture_; }
  void SetRecapture(BOOL on) { recapture_ = on; }
  BOOL IsWaiting() const { return waiting_; }
  void SetWaiting(BOOL on) { waiting_ = on; }
  BOOL GetFxCopy() const { return fx_copy_; }
  // Whether the song's rewind lets the slot phrase play along (play mode 1) or keeps it idle; not
  // part of the stream (the mix stores it with the slot).
  int32_t GetPhraseSwitch() const { return phrase_switch_; }
  void SetPhraseSwitch(int32_t on) { phrase_switch_ = on; }

  BOOL IsReplayPending() const { return replay_pending_ != 0; }
  DWORD GetWaitLeft() const { return wait_left_; }
  CMemMidiFile& GetLastChordTrack() { return last_chord_; }
  CMemMidiFile& GetPendingNoteOffsTrack() { return pending_offs_; }

 private:
  struct Call;
  enum class PhraseFit { kNothing, kAppended, kDidNotFit };

  WORD PhraseMode() const { return phrase_mode_ <= 5 ? phrase_mode_ : 0; }
  bool Due(const Call& c) const;
  void ResetChord();
  void RememberNote(DWORD t);
  bool Emit(Call& c, bool remember);
  bool EmitPlain(Call& c);
  void EmitDue(Call& c);
  void SkipDue(const Call& c);
  void RememberDue(const Call& c);
  void Replay(Call& c);
  void Flush(Call& c);
  void PhraseSilent(Call& c);
  PhraseFit PhrasePlays(Call& c, bool flush);
  void GuardedWalk(Call& c, bool remember);
  void FillWalk(Call& c);
  void StartWait(DWORD t, DWORD left);
  bool WaitOver(DWORD t) const;
  int Release(Call& c);
  int ReplayModes(Call& c);
  int EchoModes(Call& c);
  void Capture(Call& c);
  int PlainModes(Call& c);

  CMemMidiFile last_chord_;
  CMemMidiFile pending_offs_;
  BYTE replay_pending_ = 0;
  DWORD chord_start_ = 0;
  DWORD replay_time_ = 0;
  DWORD last_captured_ = 0;
  DWORD capture_start_ = 0;
  DWORD wait_left_ = 0;
  CString name_ = "username";
  WORD slot_number_ = 0;
  WORD trigger_mode_ = 1;
  WORD reserved_[2] = {0, 0};
  WORD phrase_mode_ = 0;
  DWORD hold_time_ = 0;
  DWORD grid_ = 240;
  DWORD chord_window_ = 120;
  DWORD capture_gap_ = 960;
  SHORT exclusion_[kExclusionCount] = {};
  BOOL locked_copy_ = 0;
  BOOL recapture_ = 0;
  BOOL waiting_ = 0;
  BOOL fx_copy_ = 0;
  CPlivexEvent state_;
  int32_t phrase_switch_ = 0;

  // The tick a quantized start waits for; waiting until the wait left has run out keeps a press made
  // on a grid line from waiting for ever.
  DWORD wait_target_ = 0;
  int chord_notes_ = 0;
  CMidiEventBuffer scratch_;
};
