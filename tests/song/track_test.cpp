/*
 * Drives the phrase player CTrack with small hand-written phrases and checks which three-byte
 * messages it hands on, at which poll, and what state it is left in. The playing tests share one
 * path: Fill writes events into the player's own MIDI data, setters configure it, Start positions
 * it, SetPlayMode switches it on, and GetEvents is then polled with ticks that do not fall. Others
 * call the length, swing, seek, truncate and copy methods directly. The stream tests build the
 * expected bytes by hand and compare them with what Serialize writes, for the plain player and for
 * the two kinds derived from it.
 */
#include "song/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/widgets/answerer.h"
#include "song/break_track.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"
#include "track_test_support.h"

namespace {

using track_test::Ev;
using track_test::Fill;
using track_test::Messages;
using track_test::Msg;

constexpr BYTE kOn = 0x90;
constexpr BYTE kOff = 0x80;

// The pool is a member of a base class, so it exists before a test body runs and outlives the
// players declared in that body. Their buffers are gone by the time the pool is released.
class TrackTest : public ::testing::Test, public track_test::PoolTest {};

// The tick has two uses: in what Poll returns it is the tick of the poll, while in a list handed
// to Expected it is the tick at which the message falls due.
struct Heard {
  DWORD tick;
  Msg msg;
  bool operator==(const Heard& o) const { return tick == o.tick && msg == o.msg; }
};

// The casts to int are needed because a BYTE would print as a character. The base is set back to
// decimal after the status byte, since std::hex stays in force on the stream.
std::ostream& operator<<(std::ostream& os, const Heard& h) {
  return os << "@" << h.tick << " {0x" << std::hex << int(h.msg[0]) << std::dec << "," << int(h.msg[1]) << ","
            << int(h.msg[2]) << "}";
}

// Polls the player at each tick and keeps what it hands on, with the tick of the poll.
std::vector<Heard> Poll(CTrack& track, const std::vector<DWORD>& ticks) {
  std::vector<Heard> heard;
  CMidiEventBuffer buffer;
  for (DWORD tick : ticks) {
    // One buffer serves all the polls, which relies on GetEvents starting it afresh; messages left
    // from an earlier poll would otherwise be counted again under a later tick.
    track.GetEvents(tick, buffer);
    for (const Msg& m : Messages(buffer)) heard.push_back({tick, m});
  }
  return heard;
}

// The song clock's ticks, one poll a millisecond, at 120 BPM and from `change_ms` on at `bpm`; the
// tick carries on where it was when the rate changes.
std::vector<DWORD> ClockTicks(DWORD last_tick, DWORD change_ms, float bpm) {
  // Ticks per millisecond as fixed point with 8 fraction bits, rounded to nearest. At 120 BPM that
  // is 480 * 120 / 60000 = 0.96 ticks, times 256 = 245.76, so 246.
  auto rate = [](float b) { return static_cast<DWORD>(480 * b * 1.6666667e-5f * 256 + 0.5f); };
  std::vector<DWORD> ticks;
  DWORD base_tick = 0, base_ms = 0, r = rate(120.0f);
  for (DWORD ms = 0;; ++ms) {
    // The ticks reached so far are folded into the base before the rate is replaced. Without that,
    // the whole time since the start would be counted again at the new rate and the tick would
    // jump. At 1500 ms and 120 BPM the base becomes 1500 * 246 >> 8 = 1441.
    if (ms == change_ms) {
      base_tick = base_tick + ((ms - base_ms) * r >> 8);
      base_ms = ms;
      r = rate(bpm);
    }
    const DWORD tick = base_tick + ((ms - base_ms) * r >> 8);
    // The only way out of the loop, so `bpm` must give a rate above zero. Ticks can repeat, as at
    // 120 BPM where 0 ms and 1 ms both give tick 0; a player must not hand a message on twice for
    // that.
    if (tick > last_tick) break;
    ticks.push_back(tick);
  }
  return ticks;
}

// The first poll at or after each due tick hears the message.
std::vector<Heard> Expected(const std::vector<DWORD>& polls, const std::vector<Heard>& due) {
  // Keeps the order of `due`, which must therefore be sorted, as `polls` must be. A message due
  // after the last poll is dropped, so callers may list more than the polls can reach.
  std::vector<Heard> out;
  for (const Heard& d : due) {
    for (DWORD p : polls) {
      if (p >= d.tick) {
        out.push_back({p, d.msg});
        break;
      }
    }
  }
  return out;
}

TEST_F(TrackTest, LoopsAcrossPassesWithSwingAndTimeOffsetWhileTheTempoChanges) {
  // Phrase times as swing 75 gives them: the note-on at 720 lies on an off-beat eighth and moves to
  // 780; the one at 1500 lies 60 ticks into its beat and stays.
  const std::vector<Ev> phrase = {{0, kOn, 60, 100},   {200, kOff, 60, 64}, {720, kOn, 62, 90},
                                  {900, kOff, 62, 64}, {1500, kOn, 64, 80}, {1700, kOff, 64, 64}};
  const DWORD swung[] = {0, 200, 780, 900, 1500, 1700};
  struct Case {
    const char* name;
    int32_t offset;
    float bpm_after;
  };
  const Case cases[] = {{"no offset, faster", 0, 180.0f},
                        {"offset ahead, slower", 100, 90.0f},
                        {"offset behind, faster", -100, 240.0f}};
  for (const Case& c : cases) {
    CTrack track;
    Fill(track, phrase);
    track.SetLoopLength(1920);
    track.SetSwing(75);
    track.SetTimeOffset(c.offset);
    // Remapping is in force here without being switched on. The phrase is written on channel 0, so
    // a remapped status is the written one with 3 in its low four bits: 0x90 is heard as 0x93.
    track.SetRemapChannel(3);
    track.Start(0);
    track.SetPlayMode(kPlayOn);

    // The polls cover three passes, up to tick 5759. The tempo changes at tick 1441, while the
    // player is waiting for the note-on at 1500 in the first pass.
    const std::vector<DWORD> polls = ClockTicks(3 * 1920 - 1, 1500, c.bpm_after);
    std::vector<Heard> due;
    // A fourth pass is listed because an offset of 100 brings its first event to 5760 - 100 =
    // 5660, which the polls still reach. What they do not reach is dropped by Expected.
    for (DWORD pass = 0; pass < 4; ++pass) {
      for (size_t i = 0; i < phrase.size(); ++i) {
        // A positive offset makes events earlier. With 100, the first event would fall at -100 and
        // is due at 0 instead, while the note-off at 200 is due at 100. The sum is done in signed
        // 64 bits because an unsigned tick would wrap to a huge value.
        const int64_t tick = static_cast<int64_t>(swung[i]) + pass * 1920 - c.offset;
        const Ev& e = phrase[i];
        due.push_back({static_cast<DWORD>(std::max<int64_t>(tick, 0)),
                       {static_cast<BYTE>(e.status | 3), e.data1, e.data2}});
      }
    }
    EXPECT_EQ(Poll(track, polls), Expected(polls, due)) << c.name;
  }
}

// The pass is as long as the loop length, not as the data. The first poll at 1800 gets both
// events, as everything already due comes at once. The note-on at 100 returns at 1920 + 100 =
// 2020, so the poll at 2019 hears nothing.
TEST_F(TrackTest, DataEndingBeforeTheLoopLengthComeRoundAtTheNextPass) {
  CTrack track;
  Fill(track, {{100, kOn, 60, 100}, {1800, kOff, 60, 64}});
  track.SetLoopLength(1920);
  track.Start(0);
  track.SetPlayMode(kPlayOn);
  EXPECT_EQ(Poll(track, {1800, 2019, 2020}),
            (std::vector<Heard>{{1800, {kOn, 60, 100}}, {1800, {kOff, 60, 64}}, {2020, {kOn, 60, 100}}}));
}

// The poll that takes the last event still returns 1, and the end shows only in the next event
// time. The poll after it returns -1 and sets the player to idle, which is why playing again needs
// SetPlayMode as well as Start.
TEST_F(TrackTest, NonLoopingPhraseEndsIdle) {
  CTrack track;
  Fill(track, {{0, kOn, 60, 100}, {480, kOff, 60, 64}});
  track.SetLoop(0);
  track.SetLoopLength(1920);
  track.Start(0);
  track.SetPlayMode(kPlayOn);
  CMidiEventBuffer buffer;
  EXPECT_EQ(track.GetEvents(0, buffer), 1);
  EXPECT_EQ(track.GetEvents(480, buffer), 1);
  EXPECT_EQ(track.GetNextEventTime(), CTrack::kEndedTime);
  EXPECT_EQ(track.GetEvents(481, buffer), -1);
  EXPECT_EQ(track.GetPlayMode(), kPlayIdle);
  EXPECT_EQ(track.GetEvents(5000, buffer), -1);
  track.Start(6000);  // a new start plays it again
  track.SetPlayMode(kPlayOn);
  EXPECT_EQ(track.GetEvents(6000, buffer), 1);
}

TEST_F(TrackTest, EventBytesAfterVelocityOffsetMarkersAndClamps) {
  struct Case {
    const char* name;
    SHORT offset;
    BOOL note_off_marker;
    Ev event;
    Msg heard;
  };
  // The offset is added to the last byte and the sum is held to 0..127: 120 + 20 gives 127 and 5 -
  // 10 gives 0, still sent as a note-on. The marker value 128 lies outside that range and is put
  // in afterwards: 64 - 100 is floored to 0, then replaced by 128. Bytes from a file that exceed
  // 127 are limited even with no offset.
  const Case cases[] = {
      {"+20 reaches the top", 20, 0, {0, kOn, 60, 120}, {kOn, 60, 127}},
      {"+20 on a soft note", 20, 0, {0, kOn, 60, 5}, {kOn, 60, 25}},
      {"-10 floors at 0", -10, 0, {0, kOn, 60, 5}, {kOn, 60, 0}},
      {"offset on any second byte", 10, 0, {0, 0xB0, 7, 100}, {0xB0, 7, 110}},
      {"note-off marker rings", 0, 1, {0, kOff, 60, 64}, {kOff, 60, 128}},
      {"marker after the offset", -100, 1, {0, kOff, 60, 64}, {kOff, 60, 128}},
      {"marker leaves note-ons", 0, 1, {0, kOn, 60, 64}, {kOn, 60, 64}},
      {"velocity from a file above 127", 0, 0, {0, kOn, 60, 0xC8}, {kOn, 60, 127}},
      {"note from a file above 127", 0, 0, {0, kOn, 0xF0, 90}, {kOn, 127, 90}},
  };
  for (const Case& c : cases) {
    CTrack track;
    Fill(track, {c.event});
    track.SetLoopLength(1920);
    track.SetVelocityOffset(c.offset);
    track.SetNoteOffMarker(c.note_off_marker);
    // With remapping off the status byte passes through as written, so the table can name the same
    // status on both sides.
    track.SetRemapOn(0);
    track.Start(0);
    track.SetPlayMode(kPlayOn);
    CMidiEventBuffer buffer;
    track.GetEvents(0, buffer);
    EXPECT_EQ(Messages(buffer), std::vector<Msg>{c.heard}) << c.name;
  }
}

TEST_F(TrackTest, SwingMovesOnlyNoteOnsInsideTheOffBeatWindows) {
  struct Case {
    DWORD t;
    WORD swing;
    DWORD moved;
  };
  // A time moves when it lies more than 120 and less than 360 ticks into its beat of 480: 600 and
  // 840 stay, 601 and 839 move. The move is (swing - 50) * 240 / 100, cut toward zero: swing 75
  // gives +60, 25 gives -60, and 1 gives -117.6, so 720 becomes 603. Both 50 and 0 leave the time
  // alone.
  const Case cases[] = {
      {720, 75, 780}, {600, 75, 600},   {840, 75, 840},  {601, 75, 661},   {839, 75, 899},
      {720, 50, 720}, {720, 0, 720},    {720, 100, 840}, {720, 25, 660},   {720, 1, 603},
      {240, 75, 300}, {1680, 75, 1740}, {960, 75, 960},  {3120, 75, 3180}, {1920 + 240, 99, 1920 + 240 + 117},
  };
  for (const Case& c : cases) EXPECT_EQ(CTrack::Swing(c.t, c.swing), c.moved) << c.t << " at " << c.swing;

  CTrack track;  // the player swings note-ons only
  Fill(track, {{720, kOff, 60, 64}, {720, kOn, 62, 100}});
  track.SetLoopLength(1920);
  track.SetSwing(75);
  track.Start(0);
  track.SetPlayMode(kPlayOn);
  EXPECT_EQ(Poll(track, {720, 780}), (std::vector<Heard>{{720, {kOff, 60, 64}}, {780, {kOn, 62, 100}}}));
}

TEST_F(TrackTest, LoopLengthsFromEndTimesBarsAndBeats) {
  struct Case {
    DWORD end;
    DWORD loop;
  };
  // An end time may pass a bar line by one tick without opening another bar: 1921 still gives
  // 1920, while 1922 gives 3840. Any end above 0 takes at least one bar, and 0 gives no loop
  // length.
  const Case cases[] = {{0, 0},       {1, 1920},    {480, 1920}, {1920, 1920},
                        {1921, 1920}, {1922, 3840}, {7681, 7680}};
  for (const Case& c : cases) {
    CTrack track;
    track.SetLoopFromEndTime(c.end);
    EXPECT_EQ(track.GetLoopLength(), c.loop) << c.end;
  }
  CTrack track;
  // Two bars of three beats are 2 * 3 * 480 = 2880 ticks. The player remembers the beats per bar,
  // so the end times that follow are rounded to bars of 1440 instead of 1920.
  track.SetLoopLengthBars(2, 3);
  EXPECT_EQ(track.GetLoopLength(), 2880u);
  track.SetLoopFromEndTime(1441);  // three beats, in bars of three
  EXPECT_EQ(track.GetLoopLength(), 1440u);
  track.SetLoopFromEndTime(1442);  // four
  EXPECT_EQ(track.GetLoopLength(), 2880u);
  track.SetLoopLengthBars(1, 0);  // no beats per bar: four
  EXPECT_EQ(track.GetLoopLength(), 1920u);
  // Zero beats are taken as one, so this setter cannot produce a loop of no length.
  track.SetLoopLengthBeats(0);
  EXPECT_EQ(track.GetLoopLength(), 480u);
  // Beats are rounded to the nearest: 1680 is exactly 3.5 beats and counts as 4, while 1679 counts
  // as 3.
  track.SetLoopLength(1679);
  EXPECT_EQ(track.GetLoopLengthBeats(), 3);
  track.SetLoopLength(1680);
  EXPECT_EQ(track.GetLoopLengthBeats(), 4);

  // The MIDI length follows the last event, here 961 / 480, about 2 beats. The loop length taken
  // from the same data is rounded up to a whole bar of four.
  Fill(track, {{0, kOn, 60, 100}, {961, kOff, 60, 64}});
  EXPECT_EQ(track.GetMidiLengthBeats(), 2);
  track.UpdateLoopLength();
  EXPECT_EQ(track.GetLoopLength(), 1920u);
  // A lone event at 0 gives data of no length, though they hold a note.
  Fill(track, {{0, kOn, 60, 100}});
  EXPECT_EQ(track.GetMidiLengthBeats(), 0);
}

TEST_F(TrackTest, CapacityStopsTakingEventsOneMessagePastItAndTheRestFollow) {
  std::vector<Ev> phrase;
  for (int i = 0; i < 50; ++i) phrase.push_back({0, kOn, static_cast<BYTE>(i), 100});
  CTrack track;
  Fill(track, phrase);
  track.SetLoopLength(1920);
  track.Start(0);
  track.SetPlayMode(kPlayOn);
  CMidiEventBuffer buffer;
  // The return value is not a message count: it is 2 here for 42 messages and again for the last
  // 8, and 1 in the tests where a single message comes. The message that crosses the capacity is
  // still stored whole, hence the size one above it.
  EXPECT_EQ(track.GetEvents(0, buffer, CTrack::kEventCapacity), 2);
  EXPECT_EQ(buffer.GetMessageCount(), 42);
  EXPECT_EQ(buffer.Size(), CTrack::kEventCapacity + 1);
  // Polling the same tick again fetches what did not fit, starting with note 42, so nothing is
  // lost or repeated. The third poll finds nothing left at this tick.
  EXPECT_EQ(track.GetEvents(0, buffer, CTrack::kEventCapacity), 2);
  EXPECT_EQ(buffer.GetMessageCount(), 8);
  EXPECT_EQ(buffer.GetMessage(0)[1], 42);
  EXPECT_EQ(track.GetEvents(0, buffer, CTrack::kEventCapacity), 0);
  EXPECT_EQ(track.GetHeldCount(), 6);  // only six notes are remembered
}

TEST_F(TrackTest, ReleaseEndsTheFirstSixHeldNotes) {
  // Seven notes start but only 60 to 65 are remembered. The note-off of 62 then frees one entry,
  // so the release sends five note-offs. Note 66 found no room when it started and gets none.
  for (BOOL marker : {1, 0}) {
    std::vector<Ev> phrase;
    for (int i = 0; i < 7; ++i)
      phrase.push_back({static_cast<DWORD>(i), kOn, static_cast<BYTE>(60 + i), 100});
    phrase.push_back({10, kOff, 62, 64});  // frees its entry
    CTrack track;
    Fill(track, phrase);
    track.SetLoopLength(1920);
    track.SetReleaseMarker(marker);
    track.SetRemapChannel(5);
    track.Start(0);
    track.SetPlayMode(kPlayOn);
    CMidiEventBuffer buffer;
    track.GetEvents(10, buffer);
    // In release mode a poll sends the note-offs for the held notes on the remapped channel, with
    // 128 as velocity when the marker is on and 64 when it is off. It then clears the held notes
    // and goes idle, so the next poll returns 0.
    track.SetPlayMode(kPlayRelease);
    EXPECT_EQ(track.GetEvents(11, buffer), 2);
    const BYTE v = marker ? 128 : 64;
    EXPECT_EQ(Messages(buffer),
              (std::vector<Msg>{{0x85, 60, v}, {0x85, 61, v}, {0x85, 63, v}, {0x85, 64, v}, {0x85, 65, v}}))
        << marker;
    EXPECT_EQ(track.GetPlayMode(), kPlayIdle);
    EXPECT_EQ(track.GetHeldCount(), 0);
    EXPECT_EQ(track.GetEvents(12, buffer), 0);
  }
}

// A note-off is matched by note number alone: the one for note 60 on channel 3 ends the note-on
// sent on channel 0. One that matches nothing changes nothing, so the count cannot fall below 0.
TEST_F(TrackTest, NoteOffOfANoteNotHeldLeavesTheCount) {
  CTrack track;
  const BYTE on[3] = {kOn, 60, 100};
  const BYTE stray[3] = {kOff, 61, 64};
  const BYTE off_other_channel[3] = {0x83, 60, 64};
  track.TrackHeldNote(on);
  track.TrackHeldNote(stray);
  EXPECT_EQ(track.GetHeldCount(), 1);
  track.TrackHeldNote(off_other_channel);
  EXPECT_EQ(track.GetHeldCount(), 0);
  track.TrackHeldNote(stray);
  EXPECT_EQ(track.GetHeldCount(), 0);
}

TEST_F(TrackTest, SeekPlacesThePhraseInsideItsLoop) {
  struct Case {
    const char* name;
    DWORD tick;
    DWORD next_time;
    BYTE next_note;
  };
  // The loop starts before the position stay in the next event time: tick 2420 lies 500 into the
  // second pass, so the event at 960 comes at 1920 + 960 = 2880. An event exactly at the position
  // counts as still to come. On a loop start the time is the start itself, with the phrase's first
  // event waiting.
  const Case cases[] = {
      {"on a loop start", 3840, 3840, 60},
      {"inside the loop", 1920 + 500, 1920 + 960, 62},
      {"exactly on an event", 1920 + 960, 1920 + 960, 62},
  };
  for (const Case& c : cases) {
    CTrack track;
    Fill(track, {{100, kOn, 60, 100}, {960, kOn, 62, 100}, {1000, kOff, 62, 64}});
    track.SetLoopLength(1920);
    track.SetVelocityOffset(20);
    track.SetSwing(75);
    track.Start(0);
    track.Seek(c.tick);
    EXPECT_EQ(track.GetNextEventTime(), c.next_time) << c.name;
    EXPECT_EQ(track.GetNextEvent()[1], c.next_note) << c.name;
    EXPECT_EQ(track.GetNextEvent()[2], 100) << c.name;  // no velocity offset
  }
  CTrack track;  // nothing after the position: the time stays and the data start again
  Fill(track, {{100, kOn, 60, 100}});
  track.SetLoopLength(1920);
  track.Start(0);
  track.Seek(1920 + 1500);
  EXPECT_EQ(track.GetNextEventTime(), 100u);
  track.SetPlayMode(kPlayOn);
  CMidiEventBuffer buffer;
  EXPECT_EQ(track.GetEvents(100, buffer), 1);
  CTrack no_loop;  // a loop length of 0 leaves everything
  Fill(no_loop, {{100, kOn, 60, 100}});
  no_loop.Start(0);
  no_loop.Seek(5000);
  EXPECT_EQ(no_loop.GetNextEventTime(), 100u);
}

TEST_F(TrackTest, PhrasesThatWouldComeRoundForEverEndInstead) {
  CMidiEventBuffer buffer;
  {
    CTrack zero_loop;  // a loop of no length
    // With a loop length of 0 the next pass would start at the same tick as the last one, so a
    // poll that went round until nothing was due would not return.
    Fill(zero_loop, {{0, kOn, 60, 100}, {0, kOff, 60, 64}});
    zero_loop.SetLoopLength(0);
    zero_loop.Start(0);
    zero_loop.SetPlayMode(kPlayIdle);  // the walk that has no capacity to stop it
    EXPECT_EQ(zero_loop.GetEvents(100000, buffer), 0);
    EXPECT_EQ(zero_loop.GetEvents(100001, buffer), -1);
    zero_loop.Start(0);
    zero_loop.SetPlayMode(kPlayOn);
    EXPECT_EQ(zero_loop.GetEvents(0, buffer), 2);
    EXPECT_EQ(buffer.GetMessageCount(), 2);  // once
  }
  {
    CTrack cut;  // data whose only event is cut off by their end
    CMemMidiFile& f = *cut.GetMidiFile();
    f.Reset(0, 1, 480);
    // A delta time of 0 and a status byte, without the two data bytes a note-on needs. Start
    // already tries to read the first event, so the player is ended before any poll.
    const BYTE partial[2] = {0x00, kOn};
    f.Write(partial, 2);
    f.FinishTrack();
    cut.SetLoopLength(1920);
    cut.Start(0);
    EXPECT_TRUE(cut.IsEnded());
    EXPECT_EQ(cut.GetEvents(0, buffer), -1);
  }
  {
    CTrack far_ahead;  // a time offset beyond the end-of-phrase time
    Fill(far_ahead, {{0, kOn, 60, 100}});
    far_ahead.SetLoop(0);
    // An offset this large makes the note due at once, and the poll after it must still report the
    // end.
    far_ahead.SetTimeOffset(0x7FFFFFFF);
    far_ahead.Start(0);
    far_ahead.SetPlayMode(kPlayOn);
    EXPECT_EQ(far_ahead.GetEvents(0, buffer), 1);
    EXPECT_EQ(far_ahead.GetEvents(1, buffer), -1);
  }
  {
    CTrack empty;
    empty.Start(0);
    // A player without data has its loop flag at 0 once started, and its first poll reports the
    // end.
    EXPECT_EQ(empty.GetLoop(), 0);
    EXPECT_EQ(empty.GetEvents(0, buffer), -1);
  }
}

TEST_F(TrackTest, NegativeTimeOffsetWaitsAndNextNoteTimeLooksAhead) {
  CTrack track;
  Fill(track, {{0, kOff, 50, 64}, {300, kOn, 60, 100}, {600, kOn, 62, 100}});
  track.SetLoopLength(1920);
  track.SetTimeOffset(-200);
  track.Start(1920);
  track.SetPlayMode(kPlayOn);
  CMidiEventBuffer buffer;
  EXPECT_EQ(track.GetEvents(199, buffer), 0);
  // NextNoteTime skips events that are not note-ons and leaves the time offset out: it gives 2220,
  // though with an offset of -200 the note is due at 2420. The note-off at phrase time 0 is due at
  // 1920 + 200 = 2120, the tick of the next poll.
  EXPECT_EQ(track.NextNoteTime(), 1920u + 300);  // the next event is a note-off
  EXPECT_EQ(track.GetEvents(1920 + 200, buffer), 1);
  EXPECT_EQ(track.NextNoteTime(), 1920u + 300);  // the next event is this note-on
}

TEST_F(TrackTest, TruncateKeepsTheEarlierEventsAndEndsTheNotesStillSounding) {
  CTrack track;
  Fill(track, {{0, kOn, 60, 100},
               {0, 0x92, 64, 100},
               {100, kOff, 60, 64},
               {200, kOn, 67, 0},
               {400, 0x93, 70, 100},
               {960, 0x91, 72, 100}});
  // The caller owns the returned file. The player's own data stay whole, as the second cut below
  // still finds six events, but its loop length is set to the cut.
  std::unique_ptr<CMemMidiFile> cut(track.TruncateAt(480));
  ASSERT_TRUE(cut);
  EXPECT_EQ(track.GetLoopLength(), 480u);
  // Notes still sounding are ended at 479, the last tick inside the cut, in the order of their
  // numbers. A note-on with velocity 0 counts as sounding, so 67 gets a note-off, while 60 was
  // already ended at 100. The added note-offs carry status 0x81, though the notes began with 0x92,
  // 0x90 and 0x93.
  EXPECT_EQ(track_test::Events(*cut), (std::vector<Ev>{{0, kOn, 60, 100},
                                                       {0, 0x92, 64, 100},
                                                       {100, kOff, 60, 64},
                                                       {200, kOn, 67, 0},
                                                       {400, 0x93, 70, 100},
                                                       {479, 0x81, 64, 64},
                                                       {479, 0x81, 67, 64},
                                                       {479, 0x81, 70, 64}}));
  // The data begin with their own length in four bytes, high byte first, and that count leaves the
  // four bytes out. Byte 3 is enough to check while the data are this short.
  EXPECT_EQ(cut->CopyContents()[3], cut->GetLength() - 4);  // finished

  std::unique_ptr<CMemMidiFile> all(track.TruncateAt(5000));  // the data run out first
  EXPECT_EQ(track_test::Events(*all).size(), 6u);
  EXPECT_EQ(all->CopyContents()[3], 0);  // left unfinished
  EXPECT_EQ(track.GetLoopLength(), 5000u);
}

TEST_F(TrackTest, CopiesTakeSettingsAndDataButNotThePlayState) {
  CTrack source;
  Fill(source, {{0, kOn, 60, 100}, {480, kOff, 60, 64}});
  source.SetRemapChannel(4);
  source.SetLoop(0);
  source.SetLoopLength(1920);
  source.SetRemapOn(0);
  source.SetVelocityOffset(-3);
  source.SetNoteOffMarker(1);
  source.SetReleaseMarker(0);
  source.SetLoaded(1);
  source.SetTimeOffset(-7);
  source.SetGain(0.25);
  source.SetSwing(66);
  // Set so that the idle mode found on the copy proves the play mode was left behind.
  source.SetPlayMode(kPlayOn);

  CTrack copy;
  copy.CopySettings(source);
  copy.CopyMidiData(source);
  EXPECT_EQ(copy.GetRemapChannel(), 4);
  EXPECT_EQ(copy.GetLoop(), 0);
  EXPECT_EQ(copy.GetLoopLength(), 1920u);
  EXPECT_EQ(copy.GetRemapOn(), 0);
  EXPECT_EQ(copy.GetVelocityOffset(), -3);
  EXPECT_EQ(copy.GetNoteOffMarker(), 1);
  EXPECT_EQ(copy.GetReleaseMarker(), 0);
  EXPECT_EQ(copy.IsLoaded(), 1);
  EXPECT_EQ(copy.GetTimeOffset(), -7);
  EXPECT_EQ(copy.GetGain(), 0.25);
  EXPECT_EQ(copy.GetSwing(), 66);
  EXPECT_EQ(copy.GetPlayMode(), kPlayIdle);
  EXPECT_EQ(copy.GetMidiFile()->CopyContents(), source.GetMidiFile()->CopyContents());
  // Equal bytes in separate files: writing to one player's phrase must not reach the other's.
  EXPECT_NE(copy.GetMidiFile(), source.GetMidiFile());
  EXPECT_EQ(copy.GetMemorySize(), copy.GetMidiFile()->GetBufferSize() + 356);

  CTrack empty_source;  // a copy of no events adds nothing
  CTrack other;
  other.CopyMidiData(empty_source);
  EXPECT_EQ(other.GetMidiFile()->GetLength(), 0u);
}

// ---- streams ----

using Bytes = std::vector<uint8_t>;

// Closing the archive comes before the copy, so that bytes it may still be holding have reached
// the memory file.
Bytes Store(CObject& object) {
  CMemFile mem;
  CArchive ar(&mem, CArchive::store);
  object.Serialize(ar);
  ar.Close();
  return mem.CopyContents();
}

// Returns how many bytes Serialize left unread, asked before the archive is closed. A result of 0
// shows that the reader took the whole stream.
uint64_t Load(CObject& object, const Bytes& bytes) {
  CMemFile mem(CMemFile::View{}, bytes.data(), bytes.size());
  CArchive ar(&mem, CArchive::load);
  object.Serialize(ar);
  const uint64_t left = ar.GetBytesLeft();
  ar.Close();
  return left;
}

// Low byte first: 0xFFF6, which is -10 as a signed value, becomes F6 FF. Put32 keeps the same
// order by writing the low half first.
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b, static_cast<uint16_t>(v >> 16));
}

// The stream of a phrase of one note-on at 0 in a buffer of `buffer_size` bytes.
Bytes PhraseStream(uint32_t buffer_size) {
  Bytes b;
  Put16(b, 1024);
  Put32(b, buffer_size);
  // Must match the size of `data` below. The header up to the data is 16 bytes, a size that the
  // out-of-memory test relies on when it cuts the stream there.
  Put32(b, 8);
  Put16(b, 0);
  Put16(b, 1);
  Put16(b, 480);
  const Bytes data = {0, 0, 0, 4, 0x00, 0x90, 60, 100};
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes TrackFields() {
  Bytes b = {7, 1};  // remap channel, loop
  Put32(b, 3840);    // loop length
  b.push_back(0);    // remap on
  Put16(b, 0xFFF6);  // velocity offset -10
  b.push_back(1);    // note-off marker
  b.push_back(0);    // release marker
  return b;
}

// Gives a player the values that TrackFields spells out as bytes, so the two must change together.
// The loop flag is not set here; the 1 in the stream is what the player starts with.
void SetTrackFields(CTrack& t) {
  Fill(t, {{0, kOn, 60, 100}});
  t.SetRemapChannel(7);
  t.SetLoopLength(3840);
  t.SetRemapOn(0);
  t.SetVelocityOffset(-10);
  t.SetNoteOffMarker(1);
  t.SetReleaseMarker(0);
}

TEST_F(TrackTest, StreamsAreTheirFieldsInOrderAndReadBack) {
  CTrack track;
  SetTrackFields(track);
  Bytes expected = PhraseStream(1024);
  const Bytes fields = TrackFields();
  expected.insert(expected.end(), fields.begin(), fields.end());
  EXPECT_EQ(Store(track), expected);

  CTrack back;
  EXPECT_EQ(Load(back, expected), 0u);
  EXPECT_EQ(back.IsLoaded(), 1);
  EXPECT_EQ(back.GetRemapChannel(), 7);
  EXPECT_EQ(back.GetLoopLength(), 3840u);
  EXPECT_EQ(back.GetVelocityOffset(), -10);
  // Storing the loaded player again also covers the fields that have no check of their own above.
  EXPECT_EQ(Store(back), expected);

  CDirectionTrack direction;
  SetTrackFields(direction);
  direction.SetName("Beat");
  direction.SetSlotNumber(3);
  direction.SetTriggerMode(5);
  direction.SetReserved(0, 0x1111);
  direction.SetReserved(1, 0x2222);
  direction.SetPhraseMode(2);
  direction.SetHoldTime(90);
  direction.SetGrid(120);
  direction.SetChordWindow(60);
  direction.SetCaptureGap(480);
  for (int i = 0; i < 16; ++i) direction.SetExclusion(i, static_cast<SHORT>(i == 15 ? -2 : i));
  Bytes d_expected = expected;
  // The name goes in as a length byte and its characters, followed by 16-bit values with the low
  // byte first. The four 32-bit values and the sixteen exclusions come after these.
  const Bytes d_fields = {4, 'B', 'e', 'a', 't', 3, 0, 5, 0, 0x11, 0x11, 0x22, 0x22, 2, 0};
  d_expected.insert(d_expected.end(), d_fields.begin(), d_fields.end());
  for (uint32_t v : {90u, 120u, 60u, 480u}) Put32(d_expected, v);
  for (int i = 0; i < 16; ++i) Put16(d_expected, static_cast<uint16_t>(i == 15 ? -2 : i));
  EXPECT_EQ(Store(direction), d_expected);
  CDirectionTrack d_back;
  EXPECT_EQ(Load(d_back, d_expected), 0u);
  EXPECT_EQ(d_back.GetName(), CString("Beat"));
  EXPECT_EQ(d_back.GetTriggerMode(), 5);
  EXPECT_EQ(d_back.GetExclusion(15), -2);
  EXPECT_EQ(Store(d_back), d_expected);

  CBreakTrack brk;  // extra values at 0: the low byte of C sits between A and B
  SetTrackFields(brk);
  Bytes b_expected = expected;
  // 19 bytes are the three single values and the block of 16. Zeros cannot show their order, so
  // the stream below gives each byte a value of its own.
  b_expected.insert(b_expected.end(), 19, 0);
  EXPECT_EQ(Store(brk), b_expected);
  Bytes b_stream = expected;
  const Bytes b_fields = {0xA1, 0xC3, 0xB2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  b_stream.insert(b_stream.end(), b_fields.begin(), b_fields.end());
  CBreakTrack b_back;
  EXPECT_EQ(Load(b_back, b_stream), 0u);
  EXPECT_EQ(b_back.GetExtraA(), 0xA1);
  EXPECT_EQ(b_back.GetExtraB(), 0xB2);
  EXPECT_EQ(b_back.GetExtraC(), 0xC3u);
  EXPECT_EQ(b_back.GetBlock()[15], 16);
  EXPECT_EQ(Store(b_back), b_stream);
}

TEST_F(TrackTest, FileValuesOutOfRangeAreClampedOnReading) {
  Bytes stream = PhraseStream(1024);
  Bytes fields = TrackFields();
  fields[0] = 200;  // remap channel
  stream.insert(stream.end(), fields.begin(), fields.end());
  CTrack track;
  Load(track, stream);
  EXPECT_EQ(track.GetRemapChannel(), 15);
}

// A plain TEST, since the fixture would bring a pool of 1 MB. This one has 4096 bytes, so the
// buffer the header asks for is refused. The fields in the stream differ from the defaults checked
// at the end, which shows that none of them was taken over.
TEST(TrackStream, PhraseWithoutMemoryLeavesEveryOtherFieldAtItsDefault) {
  plivex_widgets::Answerer answers;
  answers.MessageBox(IDOK).MessageBox(IDOK);  // the pool's box, once for each
  CVGlobal small;
  ASSERT_EQ(small.ReserveMemoryPool(4096), 1);
  // Declared after the pool, so it is destroyed first and lets go of the pool while that still
  // exists.
  CPoolGuard guard(&small);
  Bytes stream = PhraseStream(1 << 20);  // a buffer the pool cannot give
  stream.resize(16);                     // and no data stored after the header
  const Bytes fields = TrackFields();
  stream.insert(stream.end(), fields.begin(), fields.end());
  for (int kind = 0; kind < 2; ++kind) {
    std::unique_ptr<CTrack> track(kind == 0 ? new CTrack : new CDirectionTrack);
    ASSERT_TRUE(track);
    // The header says 8 bytes of data but the buffer is refused first, so nothing more is read.
    EXPECT_EQ(Load(*track, stream), fields.size());
    EXPECT_EQ(track->IsLoaded(), 0);
    EXPECT_EQ(track->GetRemapChannel(), 0);
    EXPECT_EQ(track->GetLoopLength(), 0u);
    EXPECT_EQ(track->GetReleaseMarker(), 1);
  }
}

}  // namespace
