/*
 * Checks the effect catalogue and the records filled from it against tables and byte strings
 * written out by hand, so neither side can drift unnoticed. SetType fills a CDSPEffect, and the
 * catalogue tests compare its fields with the rows for that type and expect the remaining slots in
 * their reset state. The unit tests need no effect object, as the conversion is a static function
 * of value, units and tempo. The archive tests build the expected bytes with Archived and the Put
 * helpers, then pass them through Store and Load, which run an object's own Serialize over memory.
 * Each test makes its own objects, so they can run in any order.
 */
#include "effects/catalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effects/effect.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "services/messages.h"

namespace {

// What a type must show besides its slots. The rows are walked one by one, so a new catalogue type
// needs a row here and a new expected count in the test.
struct TypeRow {
  uint16_t type;
  const char* name;
  const char* shortName;
  // Used slots are numbered from 0 without gaps: a type with 3 slots fills 0, 1 and 2, and
  // everything from index 3 up must be reset.
  int slots;
};

// One expected parameter slot. Rows are found by type alone, so their order in the table does not
// matter, but a slot listed twice would upset the row count the test keeps.
struct SlotRow {
  uint16_t type;
  // Index into the effect's parallel arrays (labels, descriptions, numbers), 0 to 5.
  int slot;
  const char* label;
  const char* description;
  // The default lies within min and max, ends included: Spread of type 40 runs from 0 to 2 and
  // starts at 2.
  double min, max, value;
  uint16_t kind, unit;
};

// The catalogue as the studio documents it: type, name, short name, slot count.
const TypeRow kTypeRows[] = {
    {1, "Pitch Shift", "Pitch Shift", 3},
    {2, "Time Stretch", "Time Stretch", 2},
    {3, "Flange", "Flange", 4},
    {4, "Delay", "Delay", 3},
    {5, "Reverb", "Reverb", 6},
    {6, "Chorus", "Chorus", 5},
    {11, "Low Pass", "Low Pass", 3},
    {12, "High Pass", "High Pass", 3},
    {13, "Band Pass", "Band Pass", 3},
    {14, "Multi-Trigger", "MIDI Delay", 5},
    {15, "Wah Wah", "Wah Wah", 6},
    {17, "Distortion", "Distortion", 2},
    {18, "Envelope Follow", "Envelope Follow", 5},
    {19, "Auto Pan", "Auto Pan", 1},
    {20, "Time Stretch Fast", "Time Scale Fast", 2},
    {21, "Mid Pass Filter", "Mid Pass", 4},
    {22, "Multi-Trigger", "Multi-Trigger", 4},
    {23, "Filter Sweep", "Filter Sweep", 6},
    {27, "Random Pitch", "Random Pitch", 2},
    {28, "Chopper", "Chopper", 3},
    {29, "Chopper Sweep", "Chopper Sweep", 4},
    {30, "Reverse", "Reverse", 3},
    {31, "Comb Filter", "Comb Filter", 6},
    {32, "Chordinator", "Chordinator", 6},
    {33, "Pitched Delay", "Pitched Delay", 6},
    {34, "Beat Twister", "Beat Twister", 6},
    {35, "Time Adapter", "Time Adapter", 3},
    {36, "LR_Processing", "LR_Processing", 1},
    {37, "Volume Sweep", "Volume Sweep", 3},
    {38, "Pitch Sweep", "Pitch Sweep", 6},
    {39, "Compressor", "Compressor", 6},
    {40, "Multi Filter Sweep", "Multi Sweep", 6},
    {41, "Delay Sweep", "Delay Sweep", 3},
    {42, "Tape Delay", "Tape Delay", 6},
};

// Slots: type, slot, label, description, min, max, default, kind, unit (38, 39 and 42 are as 33).
const SlotRow kSlotRows[] = {
    {1, 0, "Steps", "Pitch Shift in Half Steps", -24, 24, 0, kParamWhole, kUnitNone},
    {1, 1, "Cents", "Pitch Shift in Cents", -100, 100, 0, kParamWhole, kUnitNone},
    {1, 2, "Stretch", "Stretch Length to Original", 0, 1, 1, kParamSwitch, kUnitNone},
    {2, 0, "Factor", "Stretch Factor", 0.1, 4, 1, kParamReal, kUnitNone},
    {2, 1, "Quality", "Quality", 1, 4, 3, kParamWhole, kUnitNone},
    {3, 0, "LFO Speed", "Flange LFO Speed", 0, 16, 4, kParamWhole, kUnitBeats},
    {3, 1, "Depth", "Flange Depth", 0, 100, 50, kParamWhole, kUnitNone},
    {3, 2, "Delay", "Flange Delay", 0, 10, 1.2, kParamReal, kUnitMilliseconds},
    {3, 3, "Feedback", "Flange Feedback (%)", 0, 1, 0.33, kParamReal, kUnitNone},
    {4, 0, "Time", "Delay Time", 0, 16, 1, kParamWhole, kUnitSixteenths},
    {4, 1, "Fine", "Delay Time Fine", -50, 50, 0, kParamWhole, kUnitMilliseconds},
    {4, 2, "Feedback", "Feedback Ratio", 0, 1, 0.5, kParamReal, kUnitNone},
    {5, 0, "Size", "Room Size", 0, 1, 0.3, kParamReal, kUnitSeconds},
    {5, 1, "Surface", "Reflection Quality of Surface", 0, 1, 0.9, kParamReal, kUnitNone},
    {5, 2, "Mix", "Wet/Dry Mix", 0, 1, 0.5, kParamReal, kUnitNone},
    {5, 3, "Cutoff", "Low Pass Filter Cutoff Frequency (KHz.)", 0, 20, 10, kParamReal, kUnitNone},
    {5, 4, "Diffusion", "Diffusion (reverberation count)", 0.2, 1, 0.5, kParamReal, kUnitNone},
    {5, 5, "Gate", "Gate Time (tail length)", 0, 20, 6, kParamReal, kUnitSeconds},
    {6, 0, "Size", "Chorus Number of Instruments", 0, 16, 4, kParamWhole, kUnitNone},
    {6, 1, "LFO(hz)", "Chorus LFO Sweep Freq. (hz).", 0, 2, 0.1, kParamReal, kUnitNone},
    {6, 2, "Amp(%)", "Amplitude Variation (%)", 0, 100, 50, kParamWhole, kUnitNone},
    {6, 3, "Delay(ms)", "Chorus Delay (mSec.)", 0, 100, 10, kParamReal, kUnitNone},
    {6, 4, "Feedback", "Chorus Feedback (%)", 0, 99, 7, kParamWhole, kUnitNone},
    {11, 0, "Freq", "Low Pass Cutoff Frequency (KHz.)", 0, 20, 1, kParamReal, kUnitNone},
    {11, 1, "Resonance", "Filter Resonance", 0, 10, 1, kParamReal, kUnitNone},
    {11, 2, "Gain", "Gain Ratio", 0, 2, 1, kParamReal, kUnitNone},
    {12, 0, "Freq", "High Pass Frequency Cutoff (KHz.)", 0, 20, 1, kParamReal, kUnitNone},
    {12, 1, "Resonance", "Filter Resonance", 0, 10, 1, kParamReal, kUnitNone},
    {12, 2, "Gain", "Gain Ratio", 0, 2, 1, kParamReal, kUnitNone},
    {13, 0, "Freq", "Band Pass Center Frequency (KHz.)", 0, 20, 1, kParamReal, kUnitNone},
    {13, 1, "Resonance", "Filter Resonance", 0, 10, 1, kParamReal, kUnitNone},
    {13, 2, "Gain", "Gain Ratio", 0, 2, 1, kParamReal, kUnitNone},
    {14, 0, "Time", "Delay Time", 0, 32, 1, kParamWhole, kUnitSixteenths},
    {14, 1, "Triplets", "16th notes or Triplets", 0, 1, 0, kParamSwitch, kUnitNone},
    {14, 2, "Fine", "ine Tune Delay", -120, 120, 0, kParamWhole, kUnitTicks},
    {14, 3, "FeedBK", "Delay Feedback ratio", 0, 1, 0.5, kParamReal, kUnitNone},
    {14, 4, "Tail", "Tail type: CLIP to loop length, extend LONG loop, WRAP around", 0, 2, 0, kParamTailMode,
     kUnitNone},
    {15, 0, "LFO", "LFO Speed", 0, 6.3125, 1, kParamReal, kUnitBeats},
    {15, 1, "Max Freq", "Max Frequency  (KHz.)", 0, 2, 1, kParamReal, kUnitNone},
    {15, 2, "Resonance", "Filter Resonance", 0, 10, 5, kParamReal, kUnitNone},
    {15, 3, "Gain", "Gain Ratio", 0, 2, 1, kParamReal, kUnitNone},
    {15, 4, "Depth", "LFO Depth", 0, 100, 50, kParamWhole, kUnitNone},
    {15, 5, "Type", "Filter Type", 0, 2, 0, kParamFilterType, kUnitNone},
    {17, 0, "Overdrive", "Overdrive", 0, 20, 8, kParamReal, kUnitNone},
    {17, 1, "Gain", "Gain Ratio", 0, 3, 0.2, kParamReal, kUnitNone},
    {18, 0, "Min Freq", "Minimum Frequency (KHz)", 0, 20, 0.1, kParamReal, kUnitNone},
    {18, 1, "Max Freq", "Max Frequency  (KHz.)", 0, 20, 5, kParamReal, kUnitNone},
    {18, 2, "Resonance", "Filter Resonance", 0, 10, 5, kParamReal, kUnitNone},
    {18, 3, "Gain", "Gain Ratio", 0, 2, 1, kParamReal, kUnitNone},
    {18, 4, "Type", "Filter Type", 0, 2, 0, kParamFilterType, kUnitNone},
    {19, 0, "Speed", "Auto Pan Speed", 0, 127, 10, kParamWhole, kUnitNone},
    {20, 0, "Time", "Time Stretch", 0, 4, 1, kParamReal, kUnitNone},
    {20, 1, "Quality", "Quality", 1, 20, 7, kParamWhole, kUnitNone},
    {21, 0, "Freq (KHz)", "Mid Pass Filter Center Frequency (KHz.)", 0, 20, 1, kParamReal, kUnitNone},
    {21, 1, "Width", "Mid Pass Width", 0, 2000, 200, kParamWhole, kUnitNone},
    {21, 2, "Resonance", "Filter Resonance", 0, 10, 1, kParamReal, kUnitNone},
    {21, 3, "Gain", "Gain Ratio", 0, 2, 1, kParamReal, kUnitNone},
    {22, 0, "Time", "Delay Time", 0, 202, 50, kParamWhole, kUnitTicks},
    {22, 1, "Triggers", "Number of Triggers", 1, 10, 2, kParamWhole, kUnitNone},
    {22, 2, "Volume Mode", "Volume Mode (RANDOM, LINEAR FADE or NO CHANGE)", 0, 2, 0, kParamVolumeMode,
     kUnitNone},
    {22, 3, "Delay Mode", "Delay Mode: (RANDOM, LINEAR FADE)", 0, 1, 0, kParamDelayMode, kUnitNone},
    {23, 0, "Start Freq", "Starting Frequency (KHz.)", 0.1, 20, 2, kParamReal, kUnitNone},
    {23, 1, "End Freq", "Ending Frequency (KHz.)", 0.1, 20, 0.5, kParamReal, kUnitNone},
    {23, 2, "Type", "Filter Type", 0, 2, 0, kParamFilterType, kUnitNone},
    {23, 3, "Resonance", "Filter Resonance", 0, 10, 8, kParamReal, kUnitNone},
    {23, 4, "Gain", "Gain Ratio", 0, 2, 1, kParamReal, kUnitNone},
    {23, 5, "Multi-Sweep", "Filter Sweep Each Sample", 0, 1, 1, kParamSwitch, kUnitNone},
    {27, 0, "Low Pitch", "Low Pitch Range", -24, 24, -6, kParamWhole, kUnitNone},
    {27, 1, "High Pitch", "High Pitch Range", -24, 24, 6, kParamWhole, kUnitNone},
    {28, 0, "Chunk Size", "Size of the chopped audio chunks", 1, 4, 1, kParamWhole, kUnitSixteenths},
    {28, 1, "Envelope", "Amplitude shape for each chunk (SLOW, MEDIUM, or FAST)", 0, 2, 1, kParamSpeed,
     kUnitNone},
    {28, 2, "Silence", "Amount of silence between chunks", 1, 99, 50, kParamWhole, kUnitNone},
    {29, 0, "Start Size", "Starting size of the chopped audio chunks", 1, 4, 2, kParamWhole, kUnitSixteenths},
    {29, 1, "End Size", "Ending size of the chopped audio chunks", 1, 4, 1, kParamWhole, kUnitSixteenths},
    {29, 2, "Envelope", "Amplitude shape for each chunk (SLOW, MEDIUM, or FAST)", 0, 2, 1, kParamSpeed,
     kUnitNone},
    {29, 3, "Silence", "Amount of silence between chunks", 1, 99, 50, kParamWhole, kUnitNone},
    {30, 0, "Slice", "Reverse the individual slices of audio", 0, 1, 1, kParamSwitch, kUnitNone},
    {30, 1, "Order", "Reverse the order of playback of slices", 0, 1, 0, kParamSwitch, kUnitNone},
    {30, 2, "Align Attacks", "Aligns the ends of reversed slices to their start times", 0, 1, 0, kParamSwitch,
     kUnitNone},
    {31, 0, "Freq 1", "Center Frequency of the first band pass filter", 0, 100, 60, kParamWhole,
     kUnitNoteNumber},
    {31, 1, "Freq 2", "Center Frequency of the second band pass filter", 0, 100, 64, kParamWhole,
     kUnitNoteNumber},
    {31, 2, "Freq 3", "Center Frequency of the third band pass filter", 0, 100, 67, kParamWhole,
     kUnitNoteNumber},
    {31, 3, "Width", "Bandwidth of the band pass filter (Hz.)", 1, 100, 50, kParamWhole, kUnitNone},
    {31, 4, "Resonance", "Amplitude boost around the center frequencies of each band pass filter", 0, 50, 20,
     kParamReal, kUnitNone},
    {31, 5, "Gain", "Controls the input gain", 0, 0.5, 0.3, kParamReal, kUnitNone},
    {32, 0, "Freq 1", "Pitch of the first resonator", 1, 100, 60, kParamWhole, kUnitNoteNumber},
    {32, 1, "Freq 2", "Pitch of the second resonator", 1, 100, 64, kParamWhole, kUnitNoteNumber},
    {32, 2, "Freq 3", "Pitch of the third resonator", 1, 100, 67, kParamWhole, kUnitNoteNumber},
    {32, 3, "Freq 4", "Pitch of the fourth resonator", 1, 100, 70, kParamWhole, kUnitNoteNumber},
    {32, 4, "Feedback", "Feedback Ratio", 0, 0.99, 0.85, kParamReal, kUnitNone},
    {32, 5, "Gain", "Controls the input gain", 0, 2, 0.85, kParamReal, kUnitNone},
    {33, 0, "Time", "Delay Time", 0, 16, 1, kParamWhole, kUnitSixteenths},
    {33, 1, "Feedback", "Feedback Ratio", 0, 1, 0.5, kParamReal, kUnitNone},
    {33, 2, "Pitch 1", "Pitch of first delay (Note)", 0, 127, 60, kParamNote, kUnitNone},
    {33, 3, "Pitch 2", "Pitch of second delay (Note)", 0, 127, 64, kParamNote, kUnitNone},
    {33, 4, "Pitch 3", "Pitch of third delay (Note)", 0, 127, 67, kParamNote, kUnitNone},
    {33, 5, "Time-stretch", "Time-stretch on/off (on = all delays same length)", 0, 1, 0, kParamSwitch,
     kUnitNone},
    {34, 0, "Shuffle Slices", "Randomly shuffles individual slices to trigger times of other slices", 0, 1, 1,
     kParamSwitch, kUnitNone},
    {34, 1, "Random Time", "Randomly moves the start times of individual slices earlier or later", 0, 0.5,
     0.1, kParamReal, kUnitSeconds},
    {34, 2, "Pitch Up", "The maximum upper range for random pitch shifting", 0, 24, 7, kParamWhole,
     kUnitNone},
    {34, 3, "Pitch Down", "The maximum lower range for random pitch shifting", 0, 24, 7, kParamWhole,
     kUnitNone},
    {34, 4, "Min Volume", "The minimum random volume for each slice", 0, 100, 80, kParamWhole, kUnitNone},
    {34, 5, "Time Stretch", "Time stretch slices to correct duration changes after pitch shifting", 0, 1, 1,
     kParamSwitch, kUnitNone},
    {35, 0, "Factor", "Amount of time scaling", 0.125, 4, 2, kParamReal, kUnitNone},
    {35, 1, "Pitch Shift", "Turns the auto pitch correction on", 0, 1, 1, kParamSwitch, kUnitNone},
    {35, 2, "Time Stretch", "Turns the auto time stretch on", 0, 1, 0, kParamSwitch, kUnitNone},
    {36, 0, "Type", "Type", 1, 7, 1, kParamWhole, kUnitNone},
    {37, 0, "Start", "Start Volume (0-100)", 0, 100, 0, kParamWhole, kUnitNone},
    {37, 1, "End", "End Volume (0-100)", 0, 200, 100, kParamWhole, kUnitNone},
    {37, 2, "Shape", "Volume Curve", 0, 2, 0, kParamCurve, kUnitNone},
    {40, 0, "Start Freq", "Starting Frequency (KHz.)", 0.1, 20, 0.5, kParamReal, kUnitNone},
    {40, 1, "End Freq", "Ending Frequency (KHz.)", 0.1, 20, 5, kParamReal, kUnitNone},
    {40, 2, "Resonance", "Filter Resonance", 0, 10, 8, kParamReal, kUnitNone},
    {40, 3, "Spread", "Frequency Spread", 0, 2, 2, kParamSpeed, kUnitNone},
    {40, 4, "Mix", "Wet/Dry Mix", 0, 1, 0.5, kParamReal, kUnitNone},
    {40, 5, "Multi-Sweep", "Filter Sweep Each Sample", 0, 1, 0, kParamSwitch, kUnitNone},
    {41, 0, "Time", "Delay Time", 0, 16, 1, kParamWhole, kUnitSixteenths},
    {41, 1, "Time", "Delay Time", 0, 16, 1, kParamWhole, kUnitSixteenths},
    {41, 2, "Feedback", "Feedback Ratio", 0, 1, 0.5, kParamReal, kUnitNone},
};

// Checks one slot for the reset state. It is not all zeros: the maximum is 1.0, so clearing the
// memory of a slot would not pass. The slot index is printed with a failure, as callers run this
// in a loop.
void ExpectResetSlot(const CDSPEffect& e, int i) {
  EXPECT_EQ(e.m_Labels[i], "") << i;
  EXPECT_EQ(e.m_Descriptions[i], "") << i;
  EXPECT_EQ(e.m_Value[i], 0.0) << i;
  EXPECT_EQ(e.m_Min[i], 0.0) << i;
  EXPECT_EQ(e.m_Max[i], 1.0) << i;
  EXPECT_EQ(e.m_Kind[i], kParamNone) << i;
  EXPECT_EQ(e.m_Unit[i], kUnitNone) << i;
}

// For each type row, sets the type on a fresh effect, compares the slots that have a row, then
// expects the slots after them to be reset. Texts and numbers must match exactly, with no
// tolerance.
TEST(EffectCatalogue, EveryTypeFillsItsSlotsAndLeavesTheRestReset) {
  // The count comes back through the pointer; the returned table itself is not needed here.
  int32_t count = 0;
  EffectTypes(&count);
  // The same as the number of rows in kTypeRows. The loop below only visits types listed there, so
  // this count is what catches a type added to the catalogue but not to the table.
  EXPECT_EQ(count, 34);
  for (const TypeRow& t : kTypeRows) {
    // Adds the type number to every failure inside the loop, which otherwise would not say which
    // row failed.
    SCOPED_TRACE(t.type);
    CDSPEffect e;
    e.SetType(t.type);
    EXPECT_EQ(e.m_Type, t.type);
    EXPECT_EQ(e.m_Name, t.name);
    EXPECT_EQ(e.m_ShortName, t.shortName);
    // Three types share the slot rows of type 33. Without this step no row would match them, and
    // the count below would give 0 instead of 6.
    const uint16_t slotsOf = (t.type == 38 || t.type == 39 || t.type == 42) ? 33 : t.type;
    // Counts the rows that matched, because a slot without a row would otherwise be skipped in
    // silence.
    int seen = 0;
    for (const SlotRow& s : kSlotRows) {
      if (s.type != slotsOf) continue;
      ++seen;
      // The row says which slot it describes, so the comparison goes by that index and not by the
      // order of the rows.
      EXPECT_EQ(e.m_Labels[s.slot], s.label) << s.slot;
      EXPECT_EQ(e.m_Descriptions[s.slot], s.description) << s.slot;
      EXPECT_EQ(e.m_Min[s.slot], s.min) << s.slot;
      EXPECT_EQ(e.m_Max[s.slot], s.max) << s.slot;
      EXPECT_EQ(e.m_Value[s.slot], s.value) << s.slot;
      EXPECT_EQ(e.m_Kind[s.slot], s.kind) << s.slot;
      EXPECT_EQ(e.m_Unit[s.slot], s.unit) << s.slot;
    }
    // Type 4 has three rows and a slot count of 3; if one row were lost, this would report 2
    // against 3.
    EXPECT_EQ(seen, t.slots);
    // Starts right after the last used slot. Type 19 uses one slot, so 1 to 5 are checked; type 5
    // uses all six and the loop does not run.
    for (int i = t.slots; i < CDSPEffect::kSlots; ++i) ExpectResetSlot(e, i);
  }
}

// A number the catalogue does not know must clear the effect completely, its type number included,
// and must not leave the previous type in place.
TEST(EffectCatalogue, NumbersWithoutAnEntryGiveTheResetRecord) {
  // Covers 0, the gaps between known numbers (7 to 10, 16, 24 to 26), the number just past the
  // last type, 42, and one far beyond it.
  for (uint16_t type : {0, 7, 8, 9, 10, 16, 24, 25, 26, 43, 1000}) {
    SCOPED_TRACE(type);
    CDSPEffect e;
    // Fills two slots first. On a fresh effect the checks below could pass even if SetType ignored
    // the unknown number.
    e.SetType(2);
    e.SetType(type);
    EXPECT_EQ(FindEffectType(type), nullptr);
    // The effect takes type 0, not the number asked for: after SetType(1000) it does not read
    // 1000.
    EXPECT_EQ(e.m_Type, 0);
    EXPECT_EQ(e.m_Name, "");
    EXPECT_EQ(e.m_ShortName, "");
    EXPECT_EQ(e.m_Version, 4);
    // An assertion, not an expectation: the loop below indexes six entries, so the test must stop
    // if the arrays are shorter.
    ASSERT_EQ(e.m_Labels.GetSize(), 6);
    ASSERT_EQ(e.m_Descriptions.GetSize(), 6);
    for (int i = 0; i < 6; ++i) ExpectResetSlot(e, i);
  }
}

// One effect goes through five types in a row, so each SetType also has to replace what the one
// before it left behind.
TEST(EffectCatalogue, TextsThatNeedCare) {
  CDSPEffect e;
  e.SetType(14);
  EXPECT_EQ(e.m_Name, "Multi-Trigger");
  EXPECT_EQ(e.m_ShortName, "MIDI Delay");
  EXPECT_EQ(e.m_Descriptions[2], "ine Tune Delay");
  e.SetType(22);
  // Types 14 and 22 have the same name and differ in the short name, so the name alone does not
  // identify a type.
  EXPECT_EQ(e.m_ShortName, "Multi-Trigger");
  e.SetType(15);
  EXPECT_EQ(e.m_Descriptions[1], "Max Frequency  (KHz.)");
  e.SetType(41);
  // Both time slots of type 41 carry the same label, so a slot has to be found by index and not by
  // its label.
  EXPECT_EQ(e.m_Labels[0], "Time");
  EXPECT_EQ(e.m_Labels[1], "Time");
  EXPECT_EQ(e.m_Unit[0], kUnitSixteenths);
  EXPECT_EQ(e.m_Unit[1], kUnitSixteenths);
  e.SetType(36);
  EXPECT_EQ(e.m_Min[0], 1.0);
  EXPECT_EQ(e.m_Max[0], 7.0);
  EXPECT_EQ(e.m_Value[0], 1.0);
  // Type 41 filled three slots and type 36 uses one, so slots 1 and 2 must have been cleared by
  // the change.
  for (int i = 1; i < 6; ++i) ExpectResetSlot(e, i);
}

// One conversion: the value in unit from, at the tempo in beats a minute, must give want in unit
// to.
struct UnitCase {
  double value;
  uint16_t from, to;
  double tempo, want;
};

TEST(EffectUnits, ConvertThroughSeconds) {
  // Units that are not a time count as seconds: 2.5 without a unit gives 2500 ms, and note number
  // 60 gives 60 s. The number 9, on either side, leaves the value as it is.
  const UnitCase cases[] = {
      {1, kUnitSixteenths, kUnitSeconds, 120, 0.125},
      {2, kUnitBeats, kUnitTicks, 90, 960},
      {3, kUnitSixteenths, kUnitSixteenths, 77, 3},
      {3, kUnitSixteenths, kUnitSixteenths, 200, 3},
      {2.5, kUnitNone, kUnitMilliseconds, 120, 2500},
      {1, kUnitSixteenths, kUnitSeconds, 100, 0.15},
      {480, kUnitTicks, kUnitBeats, 133, 1},
      {1, kUnitBars, kUnitBeats, 97, 4},
      {3, kUnitEighthTriplets, kUnitSixteenths, 120, 4},
      {250, kUnitMilliseconds, kUnitSeconds, 120, 0.25},
      {60, kUnitNoteNumber, kUnitSeconds, 120, 60},
      {1.5, kUnitKilohertz, kUnitMilliseconds, 120, 1500},
      {7, 9, kUnitSeconds, 120, 7},
      {7, kUnitSeconds, 9, 120, 7},
  };
  // The tolerance allows for rounding in the multiplications and divisions; a wrong factor would
  // miss by far more.
  for (const UnitCase& c : cases)
    EXPECT_NEAR(CDSPEffect::ConvertUnits(c.value, c.from, c.to, c.tempo), c.want, 1e-9)
        << c.value << " " << c.from << "->" << c.to << " at " << c.tempo;
  // Every musical unit there and back at three tempos.
  for (double tempo : {60.0, 97.5, 180.0})
    for (uint16_t a = 0; a <= 6; ++a)
      for (uint16_t b = 0; b <= 6; ++b) {
        // The way back only proves that the two directions undo each other. A factor wrong in both
        // would cancel out here, which is why the table above gives fixed results.
        const double there = CDSPEffect::ConvertUnits(1.75, a, b, tempo);
        EXPECT_NEAR(CDSPEffect::ConvertUnits(there, b, a, tempo), 1.75, 1e-9);
      }
}

using Bytes = std::vector<uint8_t>;

// Writes the object to memory and returns the bytes. Untagged, only the object's own Serialize
// runs, which gives the plain record that Archived builds and Load expects; tagged, the archive
// writes it through WriteObject instead.
Bytes Store(CObject& object, bool tagged) {
  CMemFile mem;
  {
    // The inner block ends the archive's life before the file is read back.
    CArchive ar(&mem, CArchive::store);
    if (tagged)
      ar.WriteObject(&object);
    else
      object.Serialize(ar);
    // Closing comes before the length is taken, so that nothing the archive may still hold back is
    // missing from the result.
    ar.Close();
  }
  const uint64_t n = mem.GetLength();
  Bytes out(n);
  // After writing, the file position stands at the end, where a read would find no data.
  mem.SeekToBegin();
  mem.Read(out.data(), static_cast<uint32_t>(n));
  return out;
}

// Fills an existing object from a plain record, the counterpart of an untagged Store. An archive
// exception passes through to the caller, and the object may then be filled only in part.
void Load(CObject& object, const Bytes& bytes) {
  CMemFile mem(CMemFile::View{}, bytes.data(), bytes.size());
  CArchive ar(&mem, CArchive::load);
  object.Serialize(ar);
}

// Low byte first, whatever the host's own order: 4 becomes 04 00.
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// One length byte, then the characters without a terminator: "Dly" takes four bytes and an empty
// text a single 00. The length has to fit in that byte, which the short texts used here do.
void PutText(Bytes& b, const char* s) {
  b.push_back(static_cast<uint8_t>(std::strlen(s)));
  b.insert(b.end(), s, s + std::strlen(s));
}
// Copies the bit pattern instead of formatting the number, so no digit is lost and the sign of a
// zero survives.
void PutDouble(Bytes& b, double v) {
  uint8_t raw[8];
  std::memcpy(raw, &v, 8);
  b.insert(b.end(), raw, raw + 8);
}

// A record as an archive of `version` would hold it: two slots used, the rest as reset.
Bytes Archived(uint16_t version, int arrays) {
  // The order of the calls below is the file layout, so moving one changes the format under test:
  // version, type, the two names, the labels, the descriptions, six slots of numbers, then the
  // object arrays.
  Bytes b;
  Put16(b, version);
  Put16(b, 4);
  PutText(b, "Delay");
  PutText(b, "Dly");
  // Lists of texts carry their count in front, and empty entries are still written, one byte each.
  Put16(b, 6);
  for (const char* s : {"Time", "Fine", "", "", "", ""}) PutText(b, s);
  // Descriptions exist from version 2 on; an older record goes straight from the labels to the
  // numbers.
  if (version >= 2) {
    Put16(b, 6);
    for (const char* s : {"Delay Time", "Delay Time Fine", "", "", "", ""}) PutText(b, s);
  }
  // Each slot gets different numbers, so a swapped field or slot shows up. The third double is the
  // value and the last word the unit: slot 2 holds 2.1 and 4. In slot 0 the first double is -0.0,
  // whose sign bit must also survive a byte comparison.
  for (int i = 0; i < 6; ++i) {
    PutDouble(b, -1.0 * i);
    PutDouble(b, 16.0 + i);
    PutDouble(b, 0.1 + i);
    Put16(b, static_cast<uint16_t>(i));
    Put16(b, static_cast<uint16_t>(6 - i));
  }
  // An empty object array is just its 16-bit count of zero.
  for (int i = 0; i < arrays; ++i) Put16(b, 0);
  return b;
}

// Loads a hand-made record and stores it again; the bytes must come out identical, which fixes the
// order, the widths and the number of arrays at once.
TEST(EffectArchive, StoresTheFieldsInTheirOrderWithSevenEmptyArrays) {
  CDSPEffect e;
  Load(e, Archived(4, 7));
  e.m_Version = 2;  // every store writes 4
  // The store writes 4 in spite of the 2 set above, and the next check shows that it also updates
  // the field in the object.
  EXPECT_EQ(Store(e, false), Archived(4, 7));
  EXPECT_EQ(e.m_Version, 4);
}

// Uses numbers that a detour through text or float would alter, placed in an effect whose six
// slots are all in use.
TEST(EffectArchive, StoreAndLoadKeepEveryNumberBitForBit) {
  CDSPEffect a;
  a.SetType(5);
  // The sum is not the double nearest to 0.3 but its neighbour, so rounding to a few digits would
  // change it.
  a.m_Value[0] = 0.1 + 0.2;
  // The smallest negative number a double can hold; anything that flushes tiny values to zero
  // would lose it.
  a.m_Value[5] = -std::nextafter(0.0, 1.0);
  a.m_Min[3] = 1e-300;
  // The catalogue gives this slot kUnitNone. Loading must keep the stored number and not fill it
  // in again from the type.
  a.m_Unit[2] = 11;
  CDSPEffect b;
  Load(b, Store(a, false));
  EXPECT_EQ(b.m_Type, 5);
  EXPECT_EQ(b.m_Name, a.m_Name);
  for (int i = 0; i < 6; ++i) {
    // Compares bytes because == treats 0.0 and -0.0 as equal and would miss a lost sign.
    EXPECT_EQ(std::memcmp(&a.m_Value[i], &b.m_Value[i], 8), 0);
    EXPECT_EQ(std::memcmp(&a.m_Min[i], &b.m_Min[i], 8), 0);
    EXPECT_EQ(a.m_Max[i], b.m_Max[i]);
    EXPECT_EQ(a.m_Kind[i], b.m_Kind[i]);
    EXPECT_EQ(a.m_Unit[i], b.m_Unit[i]);
    EXPECT_EQ(a.m_Labels[i], b.m_Labels[i]);
    EXPECT_EQ(a.m_Descriptions[i], b.m_Descriptions[i]);
  }
}

// Reads the same record in the layout of each version, then reads it a second time to see that it
// was consumed to the last byte.
TEST(EffectArchive, OlderVersionsLoadByTheirOwnLayout) {
  // Pairs of version and number of object arrays: none up to 2, six in 3, seven from 4. Version 9
  // stands for a number above the one stores write and is read like 4.
  for (auto [version, arrays] : {std::pair{0, 0}, {1, 0}, {2, 0}, {3, 6}, {4, 7}, {9, 7}}) {
    SCOPED_TRACE(version);
    CDSPEffect e;
    const Bytes bytes = Archived(static_cast<uint16_t>(version), arrays);
    Load(e, bytes);
    EXPECT_EQ(e.m_Version, version);  // a loaded record keeps the version read
    EXPECT_EQ(e.m_Type, 4);
    EXPECT_EQ(e.m_Labels[1], "Fine");
    // Versions 0 and 1 hold no descriptions, so the label takes their place.
    EXPECT_EQ(e.m_Descriptions[1], version >= 2 ? "Delay Time Fine" : "Fine");
    EXPECT_EQ(e.m_Value[2], 2.1);
    EXPECT_EQ(e.m_Unit[2], 4);
    // Nothing beyond the record's own bytes was read: a version-1 record has no arrays.
    CMemFile mem(CMemFile::View{}, bytes.data(), bytes.size());
    // A second load with the archive in reach, since Load keeps its own to itself. If the six
    // counts of a version 3 record were skipped, 12 bytes would be left over here.
    CArchive ar(&mem, CArchive::load);
    CDSPEffect again;
    again.Serialize(ar);
    EXPECT_EQ(ar.GetBytesLeft(), 0u);
  }
}

// Array i gets i + 1 effects of its own type, so two arrays swapped on the way would differ both
// in size and in type.
TEST(EffectArchive, EachObjectArrayComesBackIntoItsOwnPlace) {
  const uint16_t types[CDSPEffect::kObjectArrays] = {1, 2, 3, 4, 5, 6, 11};  // types with an entry
  CDSPEffect a;
  for (int i = 0; i < CDSPEffect::kObjectArrays; ++i)
    for (int n = 0; n <= i; ++n) {
      auto* held = new CDSPEffect;
      held->SetType(types[i]);
      a.m_Arrays[i].Add(held);
    }
  CDSPEffect b;
  Load(b, Store(a, false));
  for (int i = 0; i < CDSPEffect::kObjectArrays; ++i) {
    SCOPED_TRACE(i);
    // Stops the test on a wrong size, so that the element read below exists.
    ASSERT_EQ(b.m_Arrays[i].GetSize(), i + 1);
    // The array hands out base pointers; the cast relies on loading having created effects again,
    // as were put in above.
    EXPECT_EQ(static_cast<CDSPEffect*>(b.m_Arrays[i][0])->m_Type, types[i]);
  }
}

// A record that ends too early must raise an exception and not load as if it were complete.
TEST(EffectArchive, ACutRecordRaisesTheArchiveFault) {
  Bytes bytes = Archived(4, 7);
  // The record ends in seven counts, 14 bytes. Taking off 5 leaves 9: four whole counts and half
  // of the fifth, so the data ends in the middle of a number.
  bytes.resize(bytes.size() - 5);
  CDSPEffect e;
  EXPECT_THROW(Load(e, bytes), CArchiveException);
}

// Two of the five effects get a type, at places 1 and 3, so the test also sees whether the
// positions are kept.
TEST(EffectPreset, HoldsFiveEffectsAndTravelsWithThem) {
  CDSPPreset p;
  ASSERT_EQ(p.m_Effects.GetSize(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p.GetEffect(i)->m_Type, 0);
  p.m_Name = "Wide";
  p.GetEffect(1)->SetType(2);
  p.GetEffect(3)->SetType(31);
  CDSPPreset q;
  // The target already holds five effects of its own. Loading has to replace them: appending would
  // give ten, which the size check below would catch.
  Load(q, Store(p, false));
  EXPECT_EQ(q.m_Name, "Wide");
  ASSERT_EQ(q.m_Effects.GetSize(), 5);
  EXPECT_EQ(q.GetEffect(1)->m_Type, 2);
  EXPECT_EQ(q.GetEffect(3)->m_Name, "Comb Filter");
  // An index just past the last effect gives null, so callers can probe for an effect without
  // checking the size first.
  EXPECT_EQ(q.GetEffect(5), nullptr);
}

}  // namespace
