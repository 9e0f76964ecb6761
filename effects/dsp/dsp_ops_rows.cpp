/*
 * Maps operation numbers to small adapters that turn a row's parameter slots into the arguments
 * the DSP kernels expect. An adapter takes the track host and the argument block, converts slots
 * where needed (kilohertz to hertz, percent to fractions, a period to its reciprocal) and returns
 * the kernel's status. Several report kDSPOk without calling a kernel when a deciding slot is
 * zero, so such a row does nothing to the track. The adapters keep no state; callers reach them
 * through the table.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "effects/dsp/dsp_operations.h"
#include "services/level_math.h"

namespace dsp {

namespace {

float F(double v) { return static_cast<float>(v); }
int32_t Int(double v) { return DSPTrunc(v); }

// The frequency rule of the comb filter and the chordinator: unit 11 is a MIDI note, unit 10 kHz,
// anything else hertz.
float SlotFrequency(const DSPEffectArgs& a, int slot) {
  switch (a.unit[slot]) {
    case 11:
      return F(NoteToFrequency(Int(a.value[slot])));
    case 10:
      return F(a.value[slot] * 1000.0);
    default:
      return F(a.value[slot]);
  }
}

DSPStatus RowFlange(DSPTrackHost& t, const DSPEffectArgs& a) {
  if (a.value[0] == 0.0) return kDSPOk;
  // Slot 0 is a period and goes on as its reciprocal, so 4 seconds become 0.25; slot 1 is scaled
  // by a hundredth, so 50 becomes 0.5.
  return Flange(t, F(1.0 / a.seconds[0]), F(a.value[1] * 0.01), F(a.seconds[2]), F(a.value[3]), false);
}

DSPStatus RowDelay(DSPTrackHost& t, const DSPEffectArgs& a) {
  double seconds = a.seconds[0] + a.seconds[1];
  // Written as a negated test so that a NaN sum ends here too, along with zero and negative ones.
  if (!(seconds > 0.0)) return kDSPOk;
  return Delay(t, F(seconds), F(a.value[2]), F(a.value[2]));
}

DSPStatus RowReverb(DSPTrackHost& t, const DSPEffectArgs& a) {
  if (a.seconds[0] == 0.0) return kDSPOk;
  return Reverb(t, Int(a.value[4] * 10), F(a.seconds[0]), 0.78f, F(a.value[2]), F(a.value[1]), 1.0f,
                F(a.value[3] * 1000), F(a.seconds[5]));
}

DSPStatus RowChorus(DSPTrackHost& t, const DSPEffectArgs& a) {
  if (a.value[0] == 0.0) return kDSPOk;
  // The LFO slot is in hertz and the amplitude slot in percent: the hundredth belongs to the amplitude.
  // Scaling the LFO instead would freeze the glide (0.1 Hz becoming one glide in 1000 s) and let the
  // taps swing to -49 times their level.
  return Chorus(t, F(a.value[0]), F(a.value[1]), F(a.value[2] * 0.01), F(a.value[3] * 0.001),
                F(a.value[4] * 0.01));
}

// The kernel is a template argument, so each instance is a plain function the table can point to.
// Slot 0 at 0.5 reaches the filter as 500.
template <DSPStatus (*Filter)(DSPTrackHost&, float, float, float)>
DSPStatus RowFixedFilter(DSPTrackHost& t, const DSPEffectArgs& a) {
  if (a.value[0] * 1000 == 0.0) return kDSPOk;
  return Filter(t, F(a.value[0] * 1000), F(a.value[1]), F(a.value[2]));
}

DSPStatus RowWahWah(DSPTrackHost& t, const DSPEffectArgs& a) {
  if (a.value[0] == 0.0) return kDSPOk;
  // Slot 4 is a percentage of nine tenths of the slot 1 frequency: with slot 1 at 2 and slot 4 at
  // 50 the kernel gets 2000 and 900.
  return WahWah(t, F(a.value[1] * 1000), F(a.value[2]), F(a.value[3]), F(1.0 / a.seconds[0]),
                F(a.value[4] * 0.01 * a.value[1] * 1000 * 0.9), Int(a.value[5]), false);
}

DSPStatus RowDistortion(DSPTrackHost& t, const DSPEffectArgs& a) {
  if (a.value[0] == 0.0 || a.value[1] == 0.0) return kDSPOk;
  return Distortion(t, a.value[0], a.value[1]);
}

DSPStatus RowEnvelopeFollow(DSPTrackHost& t, const DSPEffectArgs& a) {
  if (a.value[1] * 1000 == 0.0) return kDSPOk;
  return EnvelopeFollow(t, F(a.value[0] * 1000), F(a.value[2]), F(a.value[3]), F(a.value[1] * 1000),
                        Int(a.value[4]));
}

DSPStatus RowMidPass(DSPTrackHost& t, const DSPEffectArgs& a) {
  const double f = a.value[0] * 1000;
  const double h = a.value[1] * 0.5;
  if (f == 0.0 || a.value[1] == 0.0) return kDSPOk;
  // A failed low pass ends the effect: the high pass alone would report half an effect as done.
  if (DSPStatus low = LowPass(t, F(f + h), F(a.value[2]), F(a.value[3])); low != kDSPOk) return low;
  // Slots 2 and 400 give f = 2000 and h = 200: the low pass runs at 2200, then the high pass at
  // 1800. A lower edge below zero is held at 0.
  return HighPass(t, F(std::max(f - h, 0.0)), F(a.value[2]), F(a.value[3]));
}

DSPStatus RowFilterSweep(DSPTrackHost& t, const DSPEffectArgs& a) {
  // Equal ends leave nothing to sweep; RowMultiFilterSweep makes no such test.
  if (a.value[0] == a.value[1]) return kDSPOk;
  return FilterSweep(t, F(a.value[0] * 1000), F(a.value[1] * 1000), Int(a.value[2]), F(a.value[3]),
                     F(a.value[4]), a.value[5] >= 0.5);
}

DSPStatus RowCombFilter(DSPTrackHost& t, const DSPEffectArgs& a) {
  float f[3] = {SlotFrequency(a, 0), SlotFrequency(a, 1), SlotFrequency(a, 2)};
  return CombFilter(t, 3, f, F(a.value[3]), F(a.value[4]), F(a.value[5]));
}

DSPStatus RowChordinator(DSPTrackHost& t, const DSPEffectArgs& a) {
  float f[4] = {SlotFrequency(a, 0), SlotFrequency(a, 1), SlotFrequency(a, 2), SlotFrequency(a, 3)};
  return Chordinator(t, 4, f, F(a.value[4]), F(a.value[5]));
}

DSPStatus RowMultiFilterSweep(DSPTrackHost& t, const DSPEffectArgs& a) {
  return MultiFilterSweep(t, F(a.value[0] * 1000), F(a.value[1] * 1000), F(a.value[2]), Int(a.value[3]),
                          F(a.value[4]), a.value[5] >= 0.5);
}

DSPStatus RowDelaySweep(DSPTrackHost& t, const DSPEffectArgs& a) {
  return DelaySweep(t, F(a.seconds[0]), F(a.seconds[1]), F(a.value[2]));
}

// The size must match the entries: a larger one would pad the end with zeroed rows whose function
// is null.
constexpr std::array<DSPOperationRow, 16> kRows = {{
    {3, RowFlange},
    {4, RowDelay},
    {5, RowReverb},
    {6, RowChorus},
    {11, RowFixedFilter<LowPass>},
    {12, RowFixedFilter<HighPass>},
    {13, RowFixedFilter<BandPass>},
    {15, RowWahWah},
    {17, RowDistortion},
    {18, RowEnvelopeFollow},
    {21, RowMidPass},
    {23, RowFilterSweep},
    {31, RowCombFilter},
    {32, RowChordinator},
    {40, RowMultiFilterSweep},
    {41, RowDelaySweep},
}};

}  // namespace

std::span<const DSPOperationRow> KernelOperationRows() { return kRows; }

}  // namespace dsp
