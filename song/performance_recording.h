// A recorded performance: not the keys the user pressed but the timed differences between successive
// snapshots of the sixteen slots. CSessionState is one snapshot and writes its differences from the
// one before; CSessionList is the time-ordered list of CPlivexEvent records that a mix keeps, with its
// play-back cursor, its playback onto a song, its file form and its length for export.
#pragma once

#include <cstdint>

#include "platform/framework/collections.h"
#include "platform/framework/object.h"
#include "platform/win/win_types.h"
#include "song/plivex_event.h"

class CArchive;
class CSong;
class CSessionList;

inline constexpr int kSessionSlots = 16;
// A pan, volume or transposition never seen, so that the first comparison finds it changed.
inline constexpr SHORT kSessionUnseen = -999;
// The most events one play step applies.
inline constexpr SHORT kPlayBackPerStep = 32767;
// The end mark follows the stop events of a recording's last step by this many ticks.
inline constexpr DWORD kEndMarkDelay = 10;
// A pan change of an auto-panning slot is stamped this much earlier, when the pan started moving.
inline constexpr DWORD kAutoPanLead = 15;

class CSessionState : public CObject {
  PLIVEX_DECLARE_SERIAL(CSessionState)

 public:
  static constexpr WORD kVersion = 1;

  CSessionState();
  ~CSessionState() override = default;
  CSessionState(const CSessionState&) = default;
  CSessionState& operator=(const CSessionState&) = default;

  void Reset();
  void Capture(CSong* song);
  // Captures the song, then adds an event to `list` for every difference from `previous`.
  void EmitChanges(DWORD tick, CSong* song, const CSessionState* previous, CSessionList* list);
  void CopyFrom(const CSessionState* other);

  float GetTempo() const { return tempo_; }
  WORD GetStateWord(int slot) const { return states_[slot & 15]; }
  SHORT GetPan(int slot) const { return pans_[slot & 15]; }
  SHORT GetVolume(int slot) const { return volumes_[slot & 15]; }
  SHORT GetTranspose(int slot) const { return transposes_[slot & 15]; }
  SHORT GetExtraA() const { return extra_a_; }
  int32_t GetExtraB() const { return extra_b_; }
  int32_t GetExtraC() const { return extra_c_; }

 private:
  WORD version_ = kVersion;
  BOOL valid_ = 1;
  float tempo_ = 0.0f;
  WORD states_[kSessionSlots] = {};
  SHORT pans_[kSessionSlots] = {};
  SHORT volumes_[kSessionSlots] = {};
  SHORT transposes_[kSessionSlots] = {};
  SHORT extra_a_ = -1;
  int32_t extra_b_ = 99;
  int32_t extra_c_ = 99;
};

class CSessionList : public CObList {
  PLIVEX_DECLARE_SERIAL(CSessionList)

 public:
  static constexpr WORD kVersion = 2;

  CSessionList();
  ~CSessionList() override;

  void DeleteAll();
  BOOL HasTimedEvents() const;
  BOOL IsUntimed() const { return HasTimedEvents() ? 0 : 1; }
  // The current event becomes the first at or after `position`; the first of the list for 0 or when
  // none is that late.
  void Rewind(DWORD position);
  // Puts every slot in the state the recording gives it at `tick`.
  void ApplyStateAt(CSong* song, DWORD tick) const;
  // The last state word recorded for `slot` at or before `tick`, else 0.
  void StateAt(SHORT slot, SHORT& out, DWORD tick) const;
  // Applies the events due up to `tick`, at most `maxCount` of them; 1 when it applied any.
  int PlayBack(CSong* song, DWORD tick, SHORT maxCount);
  // After the events of equal time, before the first later one. The list takes the event.
  void InsertSorted(CPlivexEvent* event);
  // An end mark (a tempo of 0.0) at `tick`, in time order.
  void InsertEndMark(DWORD tick);
  double DurationSeconds(float tempo);
  int32_t GetLengthInSamples(float tempo, int rate, SHORT bytesPerSample, int stereo);

  // The events as tagged objects, then the list's version word.
  void Serialize(CArchive& ar) override;

  WORD GetVersion() const { return version_; }
  BOOL IsValid() const { return valid_; }
  CPlivexEvent* GetCurrentEvent() const { return current_; }
  BOOL GetEndAtEnd() const { return end_at_end_; }
  void SetEndAtEnd(BOOL on) { end_at_end_ = on ? 1 : 0; }
  CPlivexEvent* GetEvent(POSITION pos) const { return static_cast<CPlivexEvent*>(GetAt(pos)); }

 private:
  void RepairVersion1();
  void SortByTime();
  void Apply(CSong* song, const CPlivexEvent& event);

  WORD version_ = kVersion;
  BOOL valid_ = 1;
  POSITION cursor_ = nullptr;
  CPlivexEvent* current_ = nullptr;
  BOOL end_at_end_ = 1;
};
