/*
 * Checks a MIDI track kept in memory as a four-byte length followed by timed messages. Most tests
 * write events through Reset, WriteShortEvent and FinishTrack, then read them back after Rewind or
 * query them with the search methods. Reading moves a shared cursor, so several tests compare the
 * position before and after a search that must leave it alone. Times are absolute, and searches
 * that run out of note-ons fall back to the next multiple of 1920. The last test covers the single
 * event object that can be written to and read from such a track.
 */
#include "song/mem_midi_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/framework/exceptions.h"
#include "platform/widgets/answerer.h"
#include "platform/win/memory.h"
#include "song/midi_event.h"

namespace {

// A message without a second data byte is read back with data2 at 0.
struct Ev {
  DWORD time;
  BYTE status;
  BYTE data1;
  BYTE data2;
};

const BYTE kNoteOn = 0x90;
const BYTE kNoteOff = 0x80;

// Reset comes first because it writes the empty length header, and FinishTrack comes last because
// it enters the real length there. Passing false for finish leaves the length at 0.
void Fill(CMemMidiFile& f, const std::vector<Ev>& events, bool finish = true) {
  f.Reset(0, 1, 480);
  for (const Ev& e : events) {
    const BYTE bytes[3] = {e.status, e.data1, e.data2};
    f.WriteShortEvent(e.time, bytes);
  }
  if (finish) f.FinishTrack();
}

// Returns the raw content including the header. The cursor is put back, so a test can look at the
// bytes in the middle of reading.
std::vector<BYTE> Bytes(CMemMidiFile& f) {
  std::vector<BYTE> out(f.GetLength());
  const uint64_t saved = f.GetPosition();
  f.SeekToBegin();
  f.Read(out.data(), static_cast<UINT>(out.size()));
  f.Seek(static_cast<int64_t>(saved), CFile::begin);
  return out;
}

// A track without events already fails in Rewind, which gives an empty list here. Otherwise
// reading goes on until the first nonzero result.
std::vector<Ev> ReadAll(CMemMidiFile& f) {
  std::vector<Ev> out;
  if (f.Rewind() != 0) return out;
  DWORD t = 0;
  BYTE b[3];
  while (f.ReadShortEvent(t, b) == 0) out.push_back({t, b[0], b[1], b[2]});
  return out;
}

// The outputs start with values other than the expected ones wherever a search has to clear them,
// so an untouched variable would be noticed.
TEST(MemMidiFile, FreshResetHoldsOnlyTheHeaderAndEverySearchMeetsTheEnd) {
  CMemMidiFile f;
  EXPECT_EQ(f.GetDivision(), 480);
  EXPECT_EQ(f.Rewind(), CMemMidiFile::kEnd);  // not even a header yet

  f.Reset(0, 1, 480);
  EXPECT_EQ(Bytes(f), (std::vector<BYTE>{0, 0, 0, 0}));
  EXPECT_EQ(f.GetBufferSize(), 1024u);
  EXPECT_FALSE(f.HasData());
  EXPECT_EQ(f.Rewind(), CMemMidiFile::kEnd);
  DWORD t = 0;
  BYTE b[3];
  EXPECT_EQ(f.ReadShortEvent(t, b), CMemMidiFile::kEnd);  // the header is never read as an event
  EXPECT_EQ(f.GetLastEventTime(), 0u);
  EXPECT_EQ(f.NextNoteOnTime(), CMemMidiFile::kNoNoteOnTime);
  BYTE s = 1, d1 = 1, d2 = 1;
  // Without any event the result is still on a bar line: 2147485440 is 1118482 times 1920, the
  // first multiple above 2 to the power of 31.
  EXPECT_EQ(f.FirstNoteOn(s, d1, d2), 2147485440u);
  // The bytes are unsigned, so the sum is 0 only if all three were cleared.
  EXPECT_EQ(s + d1 + d2, 0);
  EXPECT_EQ(f.CountEventsBefore(0), 0);
  DWORD start = 5, length = 5;
  BYTE note = 5;
  EXPECT_EQ(f.FindNextNote(start, length, note), CMemMidiFile::kEnd);
  std::vector<DWORD> starts;
  EXPECT_EQ(f.CollectNotes(starts, 0), 0);
  EXPECT_TRUE(starts.empty());
  EXPECT_EQ(f.GetVelocityScale(), 1.0);
}

// Each time is stored in groups of seven bits, high group first, with the top bit set on all but
// the last. Unlike the delta times of a standard MIDI file these are absolute: the third event is
// written as 0x0FFFFFFF itself and not as its distance from 128. The length of 16 is 4 + 5 + 7
// bytes and leaves out the header.
TEST(MemMidiFile, WrittenBytesAreTheLengthHeaderThenTimedMessages) {
  CMemMidiFile f;
  Fill(f, {{0, kNoteOn, 60, 100}, {128, kNoteOff, 60, 64}, {0x0FFFFFFF, 0xB0, 7, 90}});
  EXPECT_EQ(Bytes(f), (std::vector<BYTE>{0,    0,    0,    16,        // big-endian length
                                         0x00, 0x90, 60,   100,       // time 0
                                         0x81, 0x00, 0x80, 60,   64,  // time 128
                                         0xFF, 0xFF, 0xFF, 0x7F, 0xB0, 7, 90}));
  EXPECT_TRUE(f.HasData());
  const std::vector<Ev> back = ReadAll(f);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1].time, 128u);
  EXPECT_EQ(back[2].time, 0x0FFFFFFFu);
  EXPECT_EQ(back[2].status, 0xB0);

  // Times beyond 28 bits lose their high bits.
  CMemMidiFile g;
  // Four groups of seven bits have no room for bit 28, so 0x10000005 comes back as 5.
  Fill(g, {{0x10000005, kNoteOn, 1, 2}});
  EXPECT_EQ(ReadAll(g)[0].time, 5u);
}

// Readers go by the size of the data and not by the length header, so a track still being written
// can be read and searched.
TEST(MemMidiFile, UnfinishedTrackKeepsLengthZeroAndStillReadsEveryEvent) {
  CMemMidiFile f;
  Fill(f, {{0, kNoteOn, 60, 100}, {480, kNoteOff, 60, 0}, {960, kNoteOn, 62, 90}}, false);
  const std::vector<BYTE> bytes = Bytes(f);
  EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 4), (std::vector<BYTE>{0, 0, 0, 0}));
  EXPECT_EQ(ReadAll(f).size(), 3u);
  EXPECT_EQ(f.GetLastEventTime(), 960u);
}

// The length of a message follows from its status: program change and channel pressure take one
// data byte, a note takes two. With one byte for each time that gives 3 + 3 + 4 = 10 in the
// header.
TEST(MemMidiFile, EventsKeepTheirLengthThroughCMidiEvent) {
  CMemMidiFile f;
  f.Reset(0, 1, 480);
  const BYTE program[2] = {0xC5, 0x10};
  const BYTE pressure[2] = {0xD1, 0x40};
  const BYTE note[3] = {0x93, 64, 127};
  f.WriteEvent(CMidiEvent(10, 2, program));
  f.WriteEvent(CMidiEvent(20, 2, pressure));
  f.WriteEvent(CMidiEvent(30, 3, note));
  f.FinishTrack();
  EXPECT_EQ(Bytes(f), (std::vector<BYTE>{0, 0, 0, 10, 10, 0xC5, 0x10, 20, 0xD1, 0x40, 30, 0x93, 64, 127}));

  ASSERT_EQ(f.Rewind(), 0);
  CMidiEvent e;
  BYTE out[8];
  SHORT length = 0;
  ASSERT_EQ(f.ReadEvent(e), 0);
  EXPECT_EQ(e.GetBytes(length, out), 2);
  EXPECT_EQ(e.GetTime(), 10u);
  EXPECT_EQ(e.GetCommand(), 0xC0);
  EXPECT_EQ(e.GetChannel(), 5);
  EXPECT_EQ(e.GetData1(), 0x10);
  ASSERT_EQ(f.ReadEvent(e), 0);
  EXPECT_EQ(e.GetBytes(length, out), 2);
  ASSERT_EQ(f.ReadEvent(e), 0);
  EXPECT_EQ(e.GetBytes(length, out), 3);
  EXPECT_EQ(out[0], 0x93);
  EXPECT_EQ(out[2], 127);
  EXPECT_EQ(f.ReadEvent(e), CMemMidiFile::kEnd);

  // Short reads of a one-byte message leave the third byte clear.
  ASSERT_EQ(f.Rewind(), 0);
  DWORD t = 0;
  BYTE b[3] = {9, 9, 9};
  ASSERT_EQ(f.ReadShortEvent(t, b), 0);
  EXPECT_EQ(b[2], 0);
}

TEST(MemMidiFile, EventCutOffByTheEndOfTheDataIsTheEnd) {
  // One whole note-on, then each possible cut of a second one.
  const std::vector<BYTE> whole = {0, 0, 0, 0, 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 64};
  // The first event ends at index 7, so cuts 9 to 12 leave one to four of the five bytes of the
  // second. Cut 9 even stops inside the time, after a byte that announces another.
  for (size_t cut = 9; cut < whole.size(); ++cut) {
    CMemMidiFile f;
    f.Write(whole.data(), static_cast<UINT>(cut));
    ASSERT_EQ(f.Rewind(), 0);
    DWORD t = 0;
    BYTE b[3];
    EXPECT_EQ(f.ReadShortEvent(t, b), 0) << cut;
    EXPECT_EQ(f.ReadShortEvent(t, b), CMemMidiFile::kEnd) << cut;
    // The failed read consumes the fragment, so the cursor stands at the end and a further read
    // ends the same way instead of taking the leftover bytes for an event.
    EXPECT_EQ(f.GetPosition(), cut) << cut;
    EXPECT_EQ(f.ReadShortEvent(t, b), CMemMidiFile::kEnd) << cut;
    EXPECT_EQ(f.GetLastEventTime(), 0u) << cut;
    EXPECT_EQ(f.NextNoteOnTime(), CMemMidiFile::kNoNoteOnTime) << cut;
  }
  // A program change needs one data byte only.
  CMemMidiFile f;
  const std::vector<BYTE> program = {0, 0, 0, 0, 0x05, 0xC2, 0x07};
  f.Write(program.data(), static_cast<UINT>(program.size()));
  // Shows that the check for cut-off events uses the length of the message at hand; asking for
  // three bytes throughout would lose this one.
  EXPECT_EQ(ReadAll(f).size(), 1u);
}

struct NextNoteCase {
  const char* name;
  std::vector<Ev> events;
  int skip;  // events read before the search
  DWORD expected;
};

// With no note-on ahead the time of the last event is rounded up to a multiple of 1920: 1000 gives
// 1920, 3840 stays, 3841 gives 5760. If the cursor has no event left at all, the result is
// kNoNoteOnTime instead.
TEST(MemMidiFile, NextNoteOnTimeAtTheEndsOfTheData) {
  const NextNoteCase cases[] = {
      {"note-on ahead", {{0, kNoteOn, 60, 9}, {500, kNoteOff, 60, 0}, {700, kNoteOn, 62, 9}}, 1, 700},
      {"velocity 0 counts", {{100, kNoteOn, 60, 0}}, 0, 100},
      {"last event at 1000", {{0, kNoteOn, 60, 9}, {1000, kNoteOff, 60, 0}}, 1, 1920},
      {"last event at 3840", {{0, kNoteOn, 60, 9}, {3840, kNoteOff, 60, 0}}, 1, 3840},
      {"last event at 3841", {{0, kNoteOn, 60, 9}, {3841, 0xB0, 1, 2}}, 1, 5760},
      {"last event at 0", {{0, kNoteOff, 60, 0}}, 0, 0},
      {"nothing left", {{0, kNoteOn, 60, 9}, {10, kNoteOn, 62, 9}}, 2, CMemMidiFile::kNoNoteOnTime},
      {"no events", {}, 0, CMemMidiFile::kNoNoteOnTime},
  };
  for (const NextNoteCase& c : cases) {
    CMemMidiFile f;
    Fill(f, c.events);
    // The result is not checked because the row without events makes Rewind report the end.
    f.Rewind();
    DWORD t = 0;
    BYTE b[3];
    for (int i = 0; i < c.skip; ++i) ASSERT_EQ(f.ReadShortEvent(t, b), 0) << c.name;
    const uint64_t position = f.GetPosition();
    EXPECT_EQ(f.NextNoteOnTime(), c.expected) << c.name;
    EXPECT_EQ(f.GetPosition(), position) << c.name;
  }
}

// The cursor is moved past the note-on first, which proves that the search starts at the beginning
// of the track and not at the cursor. Without a note-on the time 1000 is rounded up to 1920.
TEST(MemMidiFile, FirstNoteOnKeepsThePositionAndRoundsWithoutOne) {
  CMemMidiFile f;
  Fill(f, {{0, 0xB0, 7, 100}, {240, 0x95, 64, 77}, {480, kNoteOff, 64, 0}});
  f.Rewind();
  DWORD t = 0;
  BYTE b[3];
  f.ReadShortEvent(t, b);
  f.ReadShortEvent(t, b);
  const uint64_t position = f.GetPosition();
  BYTE s = 0, d1 = 0, d2 = 0;
  EXPECT_EQ(f.FirstNoteOn(s, d1, d2), 240u);
  EXPECT_EQ(s, 0x95);
  EXPECT_EQ(d1, 64);
  EXPECT_EQ(d2, 77);
  EXPECT_EQ(f.GetPosition(), position);

  CMemMidiFile none;
  Fill(none, {{0, 0xB0, 7, 100}, {1000, kNoteOff, 64, 0}});
  s = d1 = d2 = 9;
  EXPECT_EQ(none.FirstNoteOn(s, d1, d2), 1920u);
  EXPECT_EQ(s + d1 + d2, 0);
}

TEST(MemMidiFile, CountingFindingAndCollectingNotes) {
  CMemMidiFile f;
  Fill(f, {{0, kNoteOn, 60, 100},
           {100, kNoteOff, 60, 0},
           {480, kNoteOn, 62, 0},  // velocity 0 is still a note-on
           {481, 0xB0, 3, 0},
           {960, kNoteOn, 64, 50},
           {1000, kNoteOff, 64, 0}});
  // Only note-ons are counted, and the limit itself is included: the note at 480 is missing for
  // 479 and present for 480. A limit of 0 means no limit, so all three are counted.
  EXPECT_EQ(f.CountEventsBefore(479), 1);
  EXPECT_EQ(f.CountEventsBefore(480), 2);
  EXPECT_EQ(f.CountEventsBefore(959), 2);
  EXPECT_EQ(f.CountEventsBefore(0), 3);
  EXPECT_EQ(f.CountEventsBefore(0xFFFFFFFF), 3);

  ASSERT_EQ(f.Rewind(), 0);
  DWORD start = 0, length = 0;
  BYTE note = 0;
  ASSERT_EQ(f.FindNextNote(start, length, note), 0);
  EXPECT_EQ(start, 0u);
  // The length reaches to the next note-on and not to the note-off at 100, so the notes of a track
  // join without gaps.
  EXPECT_EQ(length, 480u);
  EXPECT_EQ(note, 60);
  ASSERT_EQ(f.FindNextNote(start, length, note), 0);
  EXPECT_EQ(start, 480u);
  EXPECT_EQ(length, 480u);
  ASSERT_EQ(f.FindNextNote(start, length, note), 0);
  EXPECT_EQ(start, 960u);
  EXPECT_EQ(length, 1920u - 960u);  // to the bar after the last event
  EXPECT_EQ(note, 64);
  EXPECT_EQ(f.FindNextNote(start, length, note), CMemMidiFile::kEnd);

  // The 7 already in the list must survive, as the starts are appended. The limit works as in
  // counting: 480 is included and 0 takes all.
  std::vector<DWORD> starts = {7};
  EXPECT_EQ(f.CollectNotes(starts, 480), 0);
  EXPECT_EQ(starts, (std::vector<DWORD>{7, 0, 480}));
  starts.clear();
  EXPECT_EQ(f.CollectNotes(starts, 0), 0);
  EXPECT_EQ(starts, (std::vector<DWORD>{0, 480, 960}));
}

// The scale is what lifts the loudest note-on to 127, so 127 / 100 = 1.27. Controllers and
// note-offs are ignored although their bytes are larger, and a track with no velocity above 0 gets
// 1.0, which avoids a division by zero.
TEST(MemMidiFile, VelocityScale) {
  struct Case {
    std::vector<Ev> events;
    double scale;
  };
  const Case cases[] = {
      {{{0, kNoteOn, 60, 100}, {10, kNoteOn, 61, 40}, {20, 0xB0, 7, 127}}, 1.27},
      {{{0, kNoteOn, 60, 127}}, 1.0},
      {{{0, kNoteOn, 60, 0}, {5, kNoteOff, 60, 120}}, 1.0},
      {{{0, kNoteOn, 60, 1}}, 127.0},
      {{}, 1.0},
  };
  for (const Case& c : cases) {
    CMemMidiFile f;
    Fill(f, c.events);
    EXPECT_DOUBLE_EQ(f.GetVelocityScale(), c.scale);
  }
}

TEST(MemMidiFile, ResetKeepsTheBufferAndGrowthGoesInSteps) {
  CMemMidiFile f;
  f.Reset(0, 1, 480);
  const BYTE note[3] = {kNoteOn, 60, 100};
  // These events take about 1490 bytes, so the first 1024 are not enough and the buffer has to
  // grow.
  for (int i = 0; i < 300; ++i) f.WriteShortEvent(static_cast<DWORD>(i) * 10, note);
  EXPECT_EQ(f.GetBufferSize() % 1024, 0u);
  EXPECT_GE(f.GetBufferSize(), f.GetLength());
  const DWORD grown = f.GetBufferSize();
  f.Reset(1, 2, 96);
  EXPECT_EQ(f.GetLength(), 4u);
  // Reset shortens the data to the empty header but keeps the larger buffer, so refilling a track
  // needs no new memory.
  EXPECT_EQ(f.GetBufferSize(), grown);
  EXPECT_EQ(f.GetFormat(), 1);
  EXPECT_EQ(f.GetTrackCount(), 2);
  EXPECT_EQ(f.GetDivision(), 96);
  EXPECT_FALSE(f.HasData());
}

TEST(MemMidiFile, RefusedGrowthShowsItsBoxAndKeepsTheData) {
  CMemMidiFile f;
  f.Reset(0, 1, 480);
  const BYTE note[3] = {kNoteOn, 60, 100};
  // Seven bytes are the longest short event, four for the time and three for the message. The loop
  // stops at 1021 bytes after 229 events, and the next event takes five, so it cannot fit into
  // 1024.
  DWORD t = 0;
  while (f.GetLength() + 7 <= f.GetBufferSize()) f.WriteShortEvent(t++, note);  // fills the first step
  const DWORD size = static_cast<DWORD>(f.GetLength());
  ASSERT_EQ(f.GetBufferSize(), 1024u);

  plivex_widgets::Answerer answers;
  answers.MessageBox(IDOK);
  // The refusal is switched on for this one write only; left on, it would also fail the growth
  // expected at the end.
  SetMemoryRefusals({.globalAlloc = true});
  EXPECT_THROW(f.WriteShortEvent(t, note), CMemoryException);
  SetMemoryRefusals({});
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].kind, "message box");
  EXPECT_EQ(answers.Seen()[0].text, "From CMemMF::Realloc -- cannot fullfill GlobalReAlloc() request.");
  EXPECT_EQ(answers.Seen()[0].caption, "Plivex Error");
  EXPECT_EQ(answers.Seen()[0].type, MB_OK);
  EXPECT_TRUE(answers.Errors().empty());

  // Nothing was lost, and the track grows once memory is there again.
  EXPECT_EQ(f.GetLength(), size);
  EXPECT_EQ(f.GetBufferSize(), 1024u);
  // The time of the last event is still t - 1, so the refused write left no partial event behind.
  EXPECT_EQ(f.GetLastEventTime(), t - 1);
  f.WriteShortEvent(t, note);
  EXPECT_EQ(f.GetBufferSize(), 2048u);
  EXPECT_EQ(f.GetLastEventTime(), t);
}

// Setting the channel keeps only the low nibble of the argument and setting the command only the
// high one, each leaving the other half of the status alone: 0x1F then 0x85 gives 0x8F.
TEST(MidiEvent, DataInlineOrLongAndTheNibbles) {
  CMidiEvent e;
  BYTE out[16] = {};
  SHORT length = 7;
  EXPECT_EQ(e.GetBytes(length, out), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(e.GetTime(), 0u);

  const BYTE note[3] = {0x92, 60, 100};
  e.SetData(3, note);
  e.SetChannel(0x1F);
  EXPECT_EQ(e.GetChannel(), 0x0F);
  e.SetCommand(0x85);
  EXPECT_EQ(e.GetCommand(), 0x80);
  EXPECT_EQ(e.GetChannel(), 0x0F);
  e.SetData2(64);
  e.GetBytes(length, out);
  EXPECT_EQ(out[0], 0x8F);
  EXPECT_EQ(out[2], 64);
  // A status of 0xF8 has no channel in its low nibble, so the command is the whole byte and the
  // channel reads as 0xFF.
  e.SetStatus(0xF8);
  EXPECT_EQ(e.GetChannel(), 0xFF);
  EXPECT_EQ(e.GetCommand(), 0xF8);
  e.SetStatus(0xF0);
  EXPECT_EQ(e.GetChannel(), 0x00);
  EXPECT_EQ(e.GetCommand(), 0xF0);

  // Six bytes exceed a channel message, so this event covers data of greater length.
  const BYTE sysex[6] = {0xF0, 1, 2, 3, 4, 0xF7};
  CMidiEvent big(99, 6, sysex);
  EXPECT_EQ(big.GetBytes(length, out), 6);
  EXPECT_EQ(std::vector<BYTE>(out, out + 6), std::vector<BYTE>(sysex, sysex + 6));

  CMidiEvent copy;
  copy.CopyFrom(big);
  big.SetData(3, note);  // the copy's buffer is its own
  EXPECT_EQ(copy.GetTime(), 99u);
  EXPECT_EQ(copy.GetBytes(length, out), 6);
  EXPECT_EQ(out[5], 0xF7);
  copy.SetData(2, note);
  EXPECT_EQ(copy.GetBytes(length, out), 2);
  copy.Init();
  EXPECT_EQ(copy.GetBytes(length, out), 0);
  EXPECT_EQ(copy.GetTime(), 0u);
}

}  // namespace
