/*
 * Turns a list of catalogue values and units into the arguments of one effect operation and runs
 * it on a track. MakeArgs fills six slots with the raw value, its unit and a conversion to
 * seconds, whatever the slot holds, so the seconds matter only in the slots RunMapped reads them
 * from. RunMapped picks the operation by type, scales the slots for it, and returns kDSPOk early
 * for some values that leave nothing to do.
 */
#include "tests/effects/dsp/dispatch_rows.h"

#include <algorithm>

#include "effects/dsp/dsp_operations.h"
#include "services/level_math.h"

namespace dsp_test {

namespace {

float F(double v) { return static_cast<float>(v); }
int32_t Int(double v) { return DSPTrunc(v); }

// Unit 10 scales by 1000, so 0.44 becomes 440; unit 11 drops the fraction and looks up a note. The
// comb and chord rows go through here, while the other rows scale by fixed factors and ignore the
// unit.
float SlotFrequency(const EffectArgs& a, int slot) {
  switch (a.unit[slot]) {
    case 11:
      return F(NoteToFrequency(Int(a.value[slot])));
    case 10:
      return F(a.value[slot] * 1000.0);
    default:
      return F(a.value[slot]);
  }
}

}  // namespace

EffectArgs MakeArgs(const std::vector<double>& values, const std::vector<uint16_t>& units, float tempo) {
  EffectArgs a{};
  for (int s = 0; s < 6; ++s) {
    // Slots past the end of either list get value 0 or unit 7, which has no case below, so their
    // seconds equal the value. Entries after the sixth are ignored.
    double v = s < static_cast<int>(values.size()) ? values[s] : 0.0;
    uint16_t u = s < static_cast<int>(units.size()) ? units[s] : 7;
    double seconds = v;
    switch (u) {
      case 0:
        seconds = v / 1000;
        break;
      case 2:
        // At tempo 120 a value of 480 gives 60 * 480 / (480 * 120) = 0.5 s, the same as a value of
        // 1 in unit 5.
        seconds = 60 * v / (480 * tempo);
        break;
      case 3:
        seconds = 15 * v / tempo;
        break;
      case 4:
        seconds = 20 * v / tempo;
        break;
      case 5:
        seconds = 60 * v / tempo;
        break;
      case 6:
        seconds = 240 * v / tempo;
        break;
      default:
        break;
    }
    a.value[s] = v;
    a.unit[s] = u;
    a.seconds[s] = seconds;
  }
  return a;
}

// Repeats the case labels of RunMapped by hand, so a new row has to be added in both places.
std::vector<uint16_t> MappedTypes() { return {3, 4, 5, 6, 11, 12, 13, 15, 17, 18, 21, 23, 31, 32, 40, 41}; }

DSPStatus RunMapped(DSPTrackHost& t, uint16_t type, const EffectArgs& a, bool* known) {
  if (known) *known = true;
  const double* p = a.value;
  const double* secs = a.seconds;
  switch (type) {
    case 3:
      // A zero value also means zero seconds, so this keeps 1 / secs[0] from dividing by zero.
      if (p[0] == 0) return kDSPOk;
      return dsp::Flange(t, F(1 / secs[0]), F(p[1] * 0.01), F(secs[2]), F(p[3]), false);
    case 4:
      // The negated comparison also catches NaN, which a plain <= 0 would let through.
      if (!(secs[0] + secs[1] > 0)) return kDSPOk;
      return dsp::Delay(t, F(secs[0] + secs[1]), F(p[2]), F(p[2]));
    case 5:
      if (secs[0] == 0) return kDSPOk;
      return dsp::Reverb(t, Int(p[4] * 10), F(secs[0]), 0.78f, F(p[2]), F(p[1]), 1.0f, F(p[3] * 1000),
                         F(secs[5]));
    case 6:
      if (p[0] == 0) return kDSPOk;
      return dsp::Chorus(t, F(p[0]), F(p[1]), F(p[2] * 0.01), F(p[3] * 0.001), F(p[4] * 0.01));
    case 11:
    case 12:
    case 13: {
      if (p[0] * 1000 == 0) return kDSPOk;
      auto run = type == 11 ? dsp::LowPass : (type == 12 ? dsp::HighPass : dsp::BandPass);
      return run(t, F(p[0] * 1000), F(p[1]), F(p[2]));
    }
    case 15:
      if (p[0] == 0) return kDSPOk;
      // The depth is a percentage of nine tenths of the centre: p[1] = 2 and p[4] = 50 give 900
      // for a centre of 2000.
      return dsp::WahWah(t, F(p[1] * 1000), F(p[2]), F(p[3]), F(1 / secs[0]),
                         F(p[4] * 0.01 * p[1] * 1000 * 0.9), Int(p[5]), false);
    case 17:
      if (p[0] == 0 || p[1] == 0) return kDSPOk;
      return dsp::Distortion(t, p[0], p[1]);
    case 18:
      if (p[1] * 1000 == 0) return kDSPOk;
      return dsp::EnvelopeFollow(t, F(p[0] * 1000), F(p[2]), F(p[3]), F(p[1] * 1000), Int(p[4]));
    case 21:
      if (p[0] * 1000 == 0 || p[1] == 0) return kDSPOk;
      return dsp::MidPass(t, F(p[0] * 1000), F(p[1] * 0.5), F(p[2]), F(p[3]));
    case 23:
      if (p[0] == p[1]) return kDSPOk;
      return dsp::FilterSweep(t, F(p[0] * 1000), F(p[1] * 1000), Int(p[2]), F(p[3]), F(p[4]), p[5] >= 0.5);
    case 31: {
      float f[3] = {SlotFrequency(a, 0), SlotFrequency(a, 1), SlotFrequency(a, 2)};
      return dsp::CombFilter(t, 3, f, F(p[3]), F(p[4]), F(p[5]));
    }
    case 32: {
      float f[4] = {SlotFrequency(a, 0), SlotFrequency(a, 1), SlotFrequency(a, 2), SlotFrequency(a, 3)};
      return dsp::Chordinator(t, 4, f, F(p[4]), F(p[5]));
    }
    case 40:
      return dsp::MultiFilterSweep(t, F(p[0] * 1000), F(p[1] * 1000), F(p[2]), Int(p[3]), F(p[4]),
                                   p[5] >= 0.5);
    case 41:
      return dsp::DelaySweep(t, F(secs[0]), F(secs[1]), F(p[2]));
    default:
      // An operation can return kDSPFailed too, so only this flag tells a missing row from a
      // failed run.
      if (known) *known = false;
      return kDSPFailed;
  }
}

}  // namespace dsp_test
