// An in-memory MIDI track: a four-byte big-endian length header, then short channel messages in
// ascending time order, each stamped with its absolute tick time (480 ticks per quarter note). Tracks,
// direction tracks, the MIDI-rewriting effects and the play step read and write phrases through it;
// track and mix files store it in the archive form of Serialize.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/framework/file.h"
#include "platform/win/win_types.h"
#include "services/pools.h"

class CMidiEvent;

class CMemMidiFile : public CMemFile, public CPooledObject {
  PLIVEX_DECLARE_SERIAL(CMemMidiFile)

 public:
  // Result of a read or search that meets the end of the data.
  static constexpr int kEnd = -4;
  static constexpr UINT kGrowthStep = 1024;
  static constexpr SHORT kDivision = 480;
  // What the note-on searches give for a track with nothing left to read: 0x7FFFFFFF rounded up to a
  // whole bar, later than any phrase time.
  static constexpr DWORD kNoNoteOnTime = 2147485440u;

  CMemMidiFile();
  CMemMidiFile(const CMemMidiFile&) = delete;
  CMemMidiFile& operator=(const CMemMidiFile&) = delete;
  ~CMemMidiFile() override;

  // Empties the data (keeping the buffer), stores the header values and writes a length of 0.
  void Reset(WORD format, WORD track_count, SHORT division);
  // Writes the number of event bytes into the length header.
  void FinishTrack();
  // To the first event: 0, or kEnd when the data hold no more than the header.
  int Rewind();
  BOOL HasData() const { return m_nFileSize > 4; }

  // The event at the read position; kEnd at the end of the data or when the event is cut off by it.
  // A one-data-byte message leaves bytes[2] at 0.
  int ReadShortEvent(DWORD& time, BYTE bytes[3]);
  int ReadEvent(CMidiEvent& event);
  // Writes the time and exactly three bytes at the position (the end of the data after Reset or a
  // read to the end).
  void WriteShortEvent(DWORD time, const BYTE bytes[3]);
  // Writes the time and all of the event's bytes at the position.
  void WriteEvent(const CMidiEvent& event);

  // Time of the last event (0 when there is none); the read position is left at the end.
  DWORD GetLastEventTime();
  // Time of the next note-on from the read position, else the last event read rounded up to a bar.
  // The read position is kept.
  DWORD NextNoteOnTime();
  // The first note-on's time and bytes (outputs 0 when there is none, and the time is then the last
  // event's, rounded up to a bar). The read position is kept.
  DWORD FirstNoteOn(BYTE& status, BYTE& data1, BYTE& data2);
  // Note-ons at or before `time`; every note-on for time 0.
  int CountEventsBefore(DWORD time);
  // The next note-on from the read position: its time, the distance to the following note-on (or to
  // the bar after the end) and its note; the read position is left just after it. kEnd when none follows.
  int FindNextNote(DWORD& start, DWORD& length, BYTE& note);
  // Appends the start times of the notes that CountEventsBefore(time) counts; 0, or -1 when one is missing.
  int CollectNotes(std::vector<DWORD>& starts, DWORD time);
  // 127 over the loudest note-on velocity; 1.0 when that is 127 or no note-on sounds.
  double GetVelocityScale();

  DWORD GetBufferSize() const { return static_cast<DWORD>(m_nBufferSize); }
  WORD GetFormat() const { return format_; }
  void SetFormat(WORD format) { format_ = format; }
  WORD GetTrackCount() const { return track_count_; }
  void SetTrackCount(WORD count) { track_count_ = count; }
  SHORT GetDivision() const { return division_; }
  void SetDivision(SHORT division) { division_ = division; }
  // Set by a stream read that obtained the buffer it needed, or by a builder of a whole new phrase.
  BOOL IsLoaded() const { return loaded_; }
  void SetLoaded(BOOL loaded) { loaded_ = loaded; }

  void Serialize(CArchive& ar) override;

 protected:
  // Growth through movable, zero-filled memory of its own.
  uint8_t* Alloc(size_t bytes) override;
  uint8_t* Realloc(uint8_t* block, size_t bytes) override;
  void Free(uint8_t* block) override;

 private:
  void ReleaseBuffer();
  void Load(CArchive& ar);
  void Store(CArchive& ar);

  WORD format_ = 0;
  WORD track_count_ = 1;
  SHORT division_ = kDivision;
  BOOL loaded_ = 0;
  // The grown block behind the buffer; null when the buffer is a pool block (or there is none).
  void* global_handle_ = nullptr;
};
