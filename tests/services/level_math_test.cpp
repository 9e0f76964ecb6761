/*
 * Compares the pitch and level conversions with precomputed numbers, then checks how PackBytes
 * writes into a buffer. Most tests call the functions while filling a table of rows and then
 * compare the rows in one loop, so a wrong row is reported by name and the rest are still checked.
 * The tests share no state.
 */
#include "services/level_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

namespace {

// The scale is a type of its own: nothing turns a plain number (a decibel value, say) into it silently.
static_assert(!std::is_convertible_v<double, Log2Level>);
// Reading the number back takes an explicit Units() call, as the tables below do.
static_assert(!std::is_convertible_v<Log2Level, double>);

// The tolerance is absolute, so it follows the size of the expected value: 1e-15 around 0.5, but
// 1e-3 around 20390018.
struct Value {
  const char* what;
  double got;
  double expected;
  double tolerance;
};

TEST(PitchArithmetic, RatiosAndFrequencies) {
  // Note 12 is the C of octave 0, so note 0 lies an octave lower, at half its frequency.
  const double noteZero = 16.35159783128741 / 2;
  const Value cases[] = {
      {"12 semitones", SemitonesToRatio(12), 2.0, 1e-15},
      {"7 semitones", SemitonesToRatio(7), 1.4983070768766815, 1e-12},
      {"-12 semitones", SemitonesToRatio(-12), 0.5, 1e-15},
      {"A4", PitchToFrequency(4, 9, 0), 440.0, 1e-9},
      {"A4 + 50 cents", PitchToFrequency(4, 9, 50), 452.89298412313644, 1e-9},
      {"C of octave 0", PitchToFrequency(0, 0, 0), 16.35159783128741, 1e-12},
      {"note 69", NoteToFrequency(69), 440.0, 1e-9},
      {"note 60", NoteToFrequency(60), 261.62556530059857, 1e-9},
      {"note 0", NoteToFrequency(0), noteZero, 1e-12},
      {"note 127", NoteToFrequency(127), 12543.85395141598, 1e-7},
      {"note 256 is note 0", NoteToFrequency(256), noteZero, 1e-12},
      {"note 255: octave 20, semitone 3", NoteToFrequency(255), 20390018.005210288, 1e-3},
      {"note -1 is note 255", NoteToFrequency(-1), 20390018.005210288, 1e-3},
  };
  for (const Value& c : cases) EXPECT_NEAR(c.got, c.expected, c.tolerance) << c.what;
}

TEST(PitchArithmetic, NoteToPitchSplitsOctaveAndSemitone) {
  struct Case {
    uint8_t note;
    int32_t octave;
    uint32_t semitone;
  };
  // The octave is note / 12 - 1 and the semitone is the remainder: 69 = 5 x 12 + 9 gives octave 4,
  // semitone 9. Notes 11 and 12 sit on either side of an octave border.
  for (const Case& c : {Case{0, -1, 0}, Case{11, -1, 11}, Case{12, 0, 0}, Case{69, 4, 9}, Case{255, 20, 3}}) {
    NotePitch p = NoteToPitch(c.note);
    EXPECT_EQ(p.octave, c.octave) << int(c.note);
    EXPECT_EQ(p.semitone, c.semitone) << int(c.note);
    EXPECT_EQ(p.cents, 0.0f);
  }
}

TEST(LevelScale, ConversionsAtTheEndsAndInside) {
  const double floor = -139.77369648130338;  // 66.4385619 x log10(0.007874015)
  const Value cases[] = {
      {"full-scale sample", SampleToLog2Scale(32767).Units(), 0.0, 1e-12},
      {"sample above full scale", SampleToLog2Scale(40000).Units(), 0.0, 1e-12},
      {"half-scale sample", SampleToLog2Scale(16384).Units(), -19.99911943606928, 1e-9},
      {"silent sample", SampleToLog2Scale(0).Units(), floor, 1e-9},
      {"negative sample", SampleToLog2Scale(-5).Units(), floor, 1e-9},
      {"linear 1", LinearToLog2Scale(1.0).Units(), 0.0, 1e-12},
      {"linear 0.5", LinearToLog2Scale(0.5).Units(), -20.0, 1e-6},
      {"linear 0", LinearToLog2Scale(0.0).Units(), floor, 1e-9},
      {"linear NaN", LinearToLog2Scale(std::nan("")).Units(), floor, 1e-9},
      // 66.4385619 is 20 x log2(10) to seven decimals only, so -20 units sit a hair above 0.5.
      {"-20 units", Log2ScaleToLinear(Log2Level(-20)), 0.5000000000117514, 1e-14},
      {"0 units", Log2ScaleToLinear(Log2Level(0)), 1.0, 0},
      {"-140 units", Log2ScaleToLinear(Log2Level(-140)), 0.007812500001285302, 1e-15},
      // log10(s x 3.051850947599719e-05) x 3.3219281022145317 x factor, with those constants.
      {"scaled log of 1", SampleToScaledLog(1, 20), -299.9991200970985, 1e-10},
      {"scaled log of half scale", SampleToScaledLog(16384, 1), -0.9999559739751589, 1e-13},
      {"scaled log of full scale", SampleToScaledLog(32767, 14.0), 0.0, 1e-12},
  };
  for (const Value& c : cases) EXPECT_NEAR(c.got, c.expected, c.tolerance) << c.what;
  // The scaled log has no floor: sample 0 gives an infinity here, where SampleToLog2Scale stops at
  // about -139.77.
  EXPECT_TRUE(std::isinf(SampleToScaledLog(0, 20)));
  // A NaN would fail this comparison too, so a negative sample has to give something that orders
  // below zero.
  EXPECT_LT(SampleToScaledLog(-3, 20), 0);
}

TEST(LevelScale, ConversionsUndoEachOtherAboveTheFloor) {
  // The range starts just above the floor of about -139.77, below which the way back is lost. The
  // 6.0 shows that linear values above 1 are not clamped: 2^(6/20) is about 1.23.
  for (double units : {-139.0, -60.0, -20.0, -3.5, 0.0, 6.0}) {
    EXPECT_NEAR(LinearToLog2Scale(Log2ScaleToLinear(Log2Level(units))).Units(), units, 1e-7) << units;
  }
}

TEST(PackBytes, StoresTheLowByteOfEachOfTheFirstCountValues) {
  uint8_t buf[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  PackBytes(buf, 3, 0x190, 0x3C, 0x64);
  EXPECT_EQ(buf[0], 0x90);
  EXPECT_EQ(buf[1], 0x3C);
  EXPECT_EQ(buf[2], 0x64);
  EXPECT_EQ(buf[3], 0xAA);

  PackBytes(buf, 0);
  // With a count of 0 the values that follow are ignored and the buffer stays as it was.
  PackBytes(buf, 0, 1, 2);
  EXPECT_EQ(buf[0], 0x90);

  // Never more than the values given, whatever the count says.
  PackBytes(buf + 3, 5, -1, 0x7F80u);
  EXPECT_EQ(buf[3], 0xFF);
  EXPECT_EQ(buf[4], 0x80);
  // Two values were given for a count of 5, so writing stops after buf[4]; five bytes from buf + 3
  // would run past the array.
  EXPECT_EQ(buf[5], 0xAA);
}

}  // namespace
