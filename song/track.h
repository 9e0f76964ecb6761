// The phrase player of a track: one in-memory MIDI phrase walked on the song clock in a loop, with its
// events re-channelled, swung, shifted in velocity and handed on as three-byte messages; the notes it
// started are remembered so that a release can end them. The slot phrase of every track, the song's
// echo tracks and the preview echo are players of this kind; CDirectionTrack builds on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/framework/object.h"
#include "platform/win/win_types.h"
#include "services/pools.h"

class CArchive;
class CMemMidiFile;

// Play modes of a player.
constexpr WORD kPlayStart = 0;    // a key was pressed
constexpr WORD kPlayOn = 1;       // playing
constexpr WORD kPlayIdle = 4;     // the phrase moves on silently
constexpr WORD kPlayFill = 6;     // the slot phrase plays until the direction phrase's next event
constexpr WORD kPlayRelease = 7;  // held notes are released at the next call

// The messages the players hand on: whole three-byte messages in the order they fell due. It grows as
// needed and keeps its storage from call to call, so that a caller that reuses one buffer allocates
// only while it warms up.
class CMidiEventBuffer {
 public:
  void Clear() { bytes_.clear(); }
  void Append(BYTE status, BYTE data1, BYTE data2);
  void Append(const BYTE message[3]) { Append(message[0], message[1], message[2]); }
  void Append(const CMidiEventBuffer& other);
  void Reserve(size_t bytes) { bytes_.reserve(bytes); }

  // Bytes held (three per message).
  int Size() const { return static_cast<int>(bytes_.size()); }
  int GetMessageCount() const { return Size() / 3; }
  bool IsEmpty() const { return bytes_.empty(); }
  const BYTE* GetData() const { return bytes_.data(); }
  BYTE* GetData() { return bytes_.data(); }
  const BYTE* GetMessage(int i) const { return bytes_.data() + 3 * static_cast<size_t>(i); }
  BYTE* GetMessage(int i) { return bytes_.data() + 3 * static_cast<size_t>(i); }
  // The second data byte of every message from message `first` on becomes `value`.
  void SetData2From(int first, BYTE value);

 private:
  std::vector<BYTE> bytes_;
};

class CTrack : public CObject, public CPooledObject {
  PLIVEX_DECLARE_SERIAL(CTrack)

 public:
  // What the next-event time reads once the phrase has ended: later than any phrase time.
  static constexpr DWORD kEndedTime = 0x7FFFFFF;
  // How many bytes the play step lets one call collect before it stops taking events; a call may go
  // past it by one message, and releases, replays and flushes are never cut.
  static constexpr int kEventCapacity = 125;
  static constexpr int kHeldNoteCount = 6;
  static constexpr BYTE kFreeNote = 128;
  // A note-off whose second data byte is this lets the note ring to the end of its sample.
  static constexpr BYTE kRingOn = 128;

  CTrack();
  CTrack(const CTrack&) = delete;
  CTrack& operator=(const CTrack&) = delete;
  ~CTrack() override;

  // From the start of the phrase at `tick`; held notes forgotten.
  void Start(DWORD tick);
  // Reads the next event and prepares it: swing, loop start, velocity offset, note-off marker.
  void Advance();
  // Appends the events due up to `tick` (shifted by the time offset) to `buffer`, which is emptied
  // first; another is taken while the buffer holds no more than `capacity` bytes. 0 nothing, 1 one
  // event, 2 several, -1 when the phrase has ended (play mode then idle).
  int GetEvents(DWORD tick, CMidiEventBuffer& buffer, int capacity = kEventCapacity);
  // Places the phrase inside its loop at `tick`, without swing or velocity offset; held notes stay.
  void Seek(DWORD tick);
  DWORD NextNoteTime();

  // A note-on takes a free held entry; a note-off frees the first entry of its note, on any channel.
  void TrackHeldNote(const BYTE message[3]);
  // Appends a note-off (velocity 64) for every held note, in entry order, and frees them; the number.
  int ReleaseHeldNotes(CMidiEventBuffer& buffer);
  int GetHeldCount() const { return held_count_; }

  void UpdateLoopLength();
  // The loop becomes whole bars long enough to hold a phrase ending at `t`.
  void SetLoopFromEndTime(DWORD t);
  void SetLoopLengthBars(DWORD bars, DWORD beats_per_bar);
  DWORD GetLoopLength() const { return loop_length_; }
  void SetLoopLength(DWORD ticks) { loop_length_ = ticks; }
  int GetLoopLengthBeats() const;
  int GetMidiLengthBeats();
  void SetLoopLengthBeats(int beats);
  // A new phrase (from CurrentPool) of the events before `t`, with note-offs at t - 1 for the notes
  // still sounding there; the loop length becomes `t`. Null when the pool has no room.
  CMemMidiFile* TruncateAt(DWORD t);

  CMemMidiFile* GetMidiFile() const { return data_; }
  // The caller keeps the old phrase.
  void SetMidiFile(CMemMidiFile* data) { data_ = data; }
  void ClearMidi();
  BOOL HasData() const;
  DWORD GetMemorySize() const;

  void CopySettings(const CTrack& other);
  void CopyMidiData(const CTrack& other);

  // Only what the stream stores: the phrase and its play settings; a stream whose phrase could not
  // be given memory leaves every other field at its default.
  void Serialize(CArchive& ar) override;

  WORD GetPlayMode() const { return play_mode_; }
  void SetPlayMode(WORD mode) { play_mode_ = mode; }
  BOOL IsEnded() const { return ended_ != 0; }
  void SetEnded(BOOL ended) { ended_ = static_cast<WORD>(ended ? 1 : 0); }
  BOOL GetLoop() const { return loop_; }
  void SetLoop(BOOL loop) { loop_ = loop; }
  DWORD GetLoopStart() const { return loop_start_; }
  void SetLoopStart(DWORD tick) { loop_start_ = tick; }
  DWORD GetNextEventTime() const { return next_time_; }
  const BYTE* GetNextEvent() const { return next_; }
  DWORD GetBeatsPerBar() const { return beats_per_bar_; }
  BOOL GetRemapOn() const { return remap_on_; }
  void SetRemapOn(BOOL on) { remap_on_ = on; }
  BYTE GetRemapChannel() const { return remap_channel_; }
  void SetRemapChannel(BYTE channel) { remap_channel_ = channel > 15 ? 15 : channel; }
  SHORT GetVelocityOffset() const { return velocity_offset_; }
  void SetVelocityOffset(SHORT offset) { velocity_offset_ = offset; }
  BOOL GetNoteOffMarker() const { return note_off_marker_; }
  void SetNoteOffMarker(BOOL marker) { note_off_marker_ = marker; }
  BOOL GetReleaseMarker() const { return release_marker_; }
  void SetReleaseMarker(BOOL marker) { release_marker_ = marker; }
  double GetGain() const { return gain_; }
  void SetGain(double gain) { gain_ = gain; }
  int32_t GetTimeOffset() const { return time_offset_; }
  void SetTimeOffset(int32_t offset) { time_offset_ = offset; }
  WORD GetSwing() const { return swing_; }
  void SetSwing(WORD swing) { swing_ = swing; }
  BOOL IsLoaded() const { return loaded_; }
  void SetLoaded(BOOL loaded) { loaded_ = loaded; }

  // The time of a note-on at phrase time `t` under `swing` (50 and 0 keep it; 100 moves the notes
  // near an off-beat eighth 120 ticks late, values near 0 up to 120 early).
  static DWORD Swing(DWORD t, WORD swing);

 protected:
  struct HeldNote {
    BYTE note;
    BYTE channel;
  };

  // The player's phrase time for a song tick; false while a negative time offset has not been reached.
  bool PhraseTime(DWORD tick, DWORD& t) const;
  // A phrase's ticks per quarter note, 480 when the data give none.
  DWORD Division() const;
  void ClearHeldNotes();
  // Reads one event into `next_`, clamping its data bytes into 0..127.
  bool ReadNext(DWORD& time);

  CMemMidiFile* data_ = nullptr;
  DWORD next_time_ = kEndedTime;
  BYTE next_[3] = {0, 0, 0};
  DWORD beats_per_bar_ = 4;
  HeldNote held_[kHeldNoteCount];
  BYTE held_count_ = 0;
  DWORD loop_start_ = 0;
  DWORD loop_length_ = 0;
  BOOL remap_on_ = 1;
  BYTE remap_channel_ = 0;
  WORD play_mode_ = kPlayIdle;
  BOOL loop_ = 1;
  WORD ended_ = 1;
  SHORT velocity_offset_ = 0;
  BOOL note_off_marker_ = 0;
  BOOL release_marker_ = 1;
  double gain_ = 0.8;
  int32_t time_offset_ = 0;
  WORD swing_ = 50;
  BOOL loaded_ = 0;
};
