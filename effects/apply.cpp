// CDSPEffect::Apply: the tempo, the unit conversions and the argument mapping of every effect type,
// then the operation of its row in the dispatch table (effects/operations.cpp).
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "effects/catalogue.h"
#include "effects/effect.h"
#include "effects/operations.h"
#include "effects/processor.h"
#include "effects/strings.h"
#include "services/level_math.h"
#include "services/messages.h"
#include "song/song.h"
#include "song/trk.h"

namespace {

// Truncation toward zero that no stored value can make undefined: NaN is 0, the rest saturates.
int32_t Int(double x) {
  if (std::isnan(x)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(x), -2147483648.0, 2147483647.0));
}

bool On(double x) { return x > 0.5; }

// A value of a slot the catalogue fills, held to the catalogue's range in the catalogue's unit (so a
// time stored in another unit spans no more than the catalogue allows); a value that is no number
// takes the catalogue's default. The effects are sized for what the catalogue offers, and a stored
// value can be anything.
double HeldValue(const CDSPEffect& e, int n, double tempo) {
  const EffectTypeInfo* info = FindEffectType(e.m_Type);
  const double v = e.m_Value[n];
  if (!info || n >= info->slots) return v;
  const EffectSlotInfo& slot = info->slot[n];
  const uint16_t unit = e.m_Unit[n];
  if (std::isnan(v)) return CDSPEffect::ConvertUnits(slot.value, slot.unit, unit, tempo);
  const double inCatalogue = CDSPEffect::ConvertUnits(v, unit, slot.unit, tempo);
  if (inCatalogue >= slot.minimum && inCatalogue <= slot.maximum) return v;
  const double held =
      std::clamp(std::isnan(inCatalogue) ? slot.value : inCatalogue, slot.minimum, slot.maximum);
  return CDSPEffect::ConvertUnits(held, slot.unit, unit, tempo);
}

struct Mapper {
  Mapper(const CDSPEffect& effect, double t) : e(effect), tempo(t) {
    for (int n = 0; n < CDSPEffect::kSlots; ++n) v[n] = HeldValue(effect, n, t);
  }
  const CDSPEffect& e;
  double tempo;
  double v[CDSPEffect::kSlots];
  double P(int n) const { return v[n]; }
  double Secs(int n) const { return CDSPEffect::ConvertUnits(v[n], e.m_Unit[n], kUnitSeconds, tempo); }
  double Ticks(int n) const { return CDSPEffect::ConvertUnits(v[n], e.m_Unit[n], kUnitTicks, tempo); }
  double Sixteenths(int n) const {
    return CDSPEffect::ConvertUnits(v[n], e.m_Unit[n], kUnitSixteenths, tempo);
  }
  // Frequency parameters: a note number, kilohertz, or hertz as they stand.
  double Frequency(int n) const {
    if (e.m_Unit[n] == kUnitNoteNumber) return NoteToFrequency(std::clamp(Int(P(n)), 0, 127));
    if (e.m_Unit[n] == kUnitKilohertz) return P(n) * 1000.0;
    return P(n);
  }
};

void Set(EffectCall& call, std::initializer_list<double> args) {
  call.argCount = 0;
  for (double a : args) call.args[call.argCount++] = a;
}

// The MIDI delay family's tail and volume modes: 1 or 2, anything else 0.
double OneOrTwo(double x) {
  const int32_t v = Int(x);
  return v == 1 || v == 2 ? v : 0;
}

// The FFT size 2^(quality + 4), held to what an int can say (the vocoder refuses what it cannot run).
double FftSizeFor(double quality) {
  const double e = quality + 4.0;
  if (std::isnan(e) || e < 0.0) return 0.0;
  if (e > 30.0) return 1073741824.0;
  return std::trunc(std::pow(2.0, e));
}

enum class Mapping { kRun, kNothing, kUnknown };

// Fills the call for the record's type; kNothing when the values ask for no change.
Mapping Map(const CDSPEffect& effect, double tempo, EffectCall& call) {
  const Mapper m(effect, tempo);
  call.type = effect.m_Type;
  call.tempo = tempo;
  switch (effect.m_Type) {
    case 1: {
      const double r = std::pow(1.059463094, -m.P(0)) + m.P(1) * -0.00059463;
      if (r == 1.0) return Mapping::kNothing;
      Set(call, {r, On(m.P(2)) ? 1.0 : 0.0});
      return Mapping::kRun;
    }
    case 2:
      if (m.P(0) == 1.0) return Mapping::kNothing;
      Set(call, {m.P(0), static_cast<double>(Int(m.P(1)))});
      return Mapping::kRun;
    case 3:
      if (m.P(0) == 0.0) return Mapping::kNothing;
      Set(call, {1.0 / m.Secs(0), m.P(1) * 0.01, m.Secs(2), m.P(3), 0.0});
      return Mapping::kRun;
    case 4: {
      const double t = m.Secs(0) + m.Secs(1);
      if (!(t > 0.0)) return Mapping::kNothing;
      Set(call, {t, m.P(2), m.P(2)});
      return Mapping::kRun;
    }
    case 5:
      if (m.Secs(0) == 0.0) return Mapping::kNothing;
      Set(call, {static_cast<double>(Int(m.P(4) * 10.0)), m.Secs(0), 0.78, m.P(2), m.P(1), 1.0,
                 m.P(3) * 1000.0, m.Secs(5)});
      return Mapping::kRun;
    case 6:
      // The LFO is given in hertz and the amplitude variation in percent: a hundredth of the one hardly
      // moves the taps, a hundred times the other turns them into gains of up to -99.
      if (m.P(0) == 0.0) return Mapping::kNothing;
      Set(call, {m.P(0), m.P(1), m.P(2) * 0.01, m.P(3) * 0.001, m.P(4) * 0.01});
      return Mapping::kRun;
    case 11:
    case 12:
    case 13:
      if (m.P(0) * 1000.0 == 0.0) return Mapping::kNothing;
      Set(call, {m.P(0) * 1000.0, m.P(1), m.P(2)});
      return Mapping::kRun;
    case 14: {
      const double x = m.Sixteenths(0) * (On(m.P(1)) ? 160.0 : 120.0) + m.Ticks(2);
      if (!(x > 0.0)) return Mapping::kNothing;
      Set(call, {static_cast<double>(Int(x)), m.P(3), 0.0, OneOrTwo(m.P(4)), 0.0, 0.0});
      return Mapping::kRun;
    }
    case 15:
      if (m.P(0) == 0.0) return Mapping::kNothing;
      Set(call, {m.P(1) * 1000.0, m.P(2), m.P(3), 1.0 / m.Secs(0), m.P(4) * 0.01 * m.P(1) * 1000.0 * 0.9,
                 static_cast<double>(Int(m.P(5))), 0.0});
      return Mapping::kRun;
    case 17:
      if (m.P(0) == 0.0 || m.P(1) == 0.0) return Mapping::kNothing;
      Set(call, {m.P(0), m.P(1)});
      return Mapping::kRun;
    case 18:
      if (m.P(1) * 1000.0 == 0.0) return Mapping::kNothing;
      Set(call, {m.P(0) * 1000.0, m.P(2), m.P(3), m.P(1) * 1000.0, static_cast<double>(Int(m.P(4)))});
      return Mapping::kRun;
    case 19:
      Set(call, {static_cast<double>(Int(m.P(0)))});
      return Mapping::kRun;
    case 20:
      if (m.P(0) == 0.0 || m.P(0) == 1.0) return Mapping::kNothing;
      Set(call, {m.P(0), FftSizeFor(m.P(1))});
      return Mapping::kRun;
    case 21:
      if (m.P(0) * 1000.0 == 0.0 || m.P(1) == 0.0) return Mapping::kNothing;
      Set(call, {m.P(0) * 1000.0, m.P(1) * 0.5, m.P(2), m.P(3)});
      return Mapping::kRun;
    case 22: {
      const double t = m.Ticks(0);
      if (!(t > 0.0)) return Mapping::kNothing;
      Set(call, {static_cast<double>(Int(t)), 0.0, static_cast<double>(Int(m.P(1))), OneOrTwo(m.P(4)),
                 OneOrTwo(m.P(2)), Int(m.P(3)) == 1 ? 1.0 : 0.0});
      return Mapping::kRun;
    }
    case 23:
      if (m.P(0) == m.P(1)) return Mapping::kNothing;
      Set(call, {m.P(0) * 1000.0, m.P(1) * 1000.0, static_cast<double>(Int(m.P(2))), m.P(3), m.P(4),
                 m.P(5) >= 0.5 ? 1.0 : 0.0});
      return Mapping::kRun;
    case 27:
      Set(call, {static_cast<double>(Int(m.P(0))), static_cast<double>(Int(m.P(1)))});
      return Mapping::kRun;
    case 28: {
      const double c = m.Secs(0);
      if (c == 0.0) return Mapping::kNothing;
      const double q = c * m.P(2) * 0.01;
      const double r = c - q;
      double e = m.P(1) >= 1.333 ? 0.001 : (m.P(1) >= 0.667 ? r * 0.125 : r * 0.5);
      e = std::max(e, 0.001);
      const double s = std::max(r - 2.0 * e, 0.0);
      Set(call, {e, s, q, 1.0, 1.0});
      return Mapping::kRun;
    }
    case 29: {
      if (m.Secs(0) == 0.0) return Mapping::kNothing;
      const double a = std::max(m.Secs(0), 0.00003), b = std::max(m.Secs(1), 0.00003);
      const double e = m.P(2) >= 1.333 ? 0.01 : (m.P(2) >= 0.667 ? 0.125 : 0.5);
      Set(call, {a, b, e, m.P(3) * 0.01, 1.0, 1.0});
      return Mapping::kRun;
    }
    case 30:
      Set(call, {On(m.P(0)) ? 1.0 : 0.0, On(m.P(1)) ? 1.0 : 0.0, On(m.P(2)) ? 1.0 : 0.0});
      return Mapping::kRun;
    case 31:
      Set(call, {3.0, m.P(3), m.P(4), m.P(5)});
      call.frequencyCount = 3;
      for (int i = 0; i < 3; ++i) call.frequencies[i] = m.Frequency(i);
      return Mapping::kRun;
    case 32:
      Set(call, {4.0, m.P(4), m.P(5)});
      call.frequencyCount = 4;
      for (int i = 0; i < 4; ++i) call.frequencies[i] = m.Frequency(i);
      return Mapping::kRun;
    case 33:
    case 38:
    case 39:
    case 42:
      if (!(m.Secs(0) > 0.0)) return Mapping::kNothing;
      Set(call, {m.Secs(0), m.P(1), 3.0});
      call.frequencyCount = 3;
      for (int i = 0; i < 3; ++i) call.frequencies[i] = NoteToFrequency(std::clamp(Int(m.P(2 + i)), 0, 127));
      return Mapping::kRun;
    case 34:
      Set(call, {On(m.P(0)) ? 1.0 : 0.0, m.Ticks(1), m.P(2), m.P(3), m.P(4), On(m.P(5)) ? 1.0 : 0.0});
      return Mapping::kRun;
    case 35:
      Set(call, {m.P(0), static_cast<double>(Int(m.P(1))), static_cast<double>(Int(m.P(2))), tempo});
      return Mapping::kRun;
    case 36:
      Set(call, {static_cast<double>(Int(m.P(0)))});
      return Mapping::kRun;
    case 37:
      Set(call, {m.P(0) * 0.01, m.P(1) * 0.01, static_cast<double>(Int(m.P(2)))});
      return Mapping::kRun;
    case 40:
      Set(call, {m.P(0) * 1000.0, m.P(1) * 1000.0, m.P(2), static_cast<double>(Int(m.P(3))), m.P(4),
                 m.P(5) >= 0.5 ? 1.0 : 0.0});
      return Mapping::kRun;
    case 41:
      Set(call, {m.Secs(0), m.Secs(1), m.P(2), 1.0});
      return Mapping::kRun;
    default:
      return Mapping::kUnknown;
  }
}

uint16_t NotAvailable() {
  ShowMessage(kStrEffectNotImplemented);
  return kEffectFailed;
}

// Mid Pass: a low pass above the centre, then a high pass below it. A failing first pass stops there,
// so the effect never reports success with half of it done.
uint16_t MidPass(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  const EffectOperation low = FindEffectOperation(11), high = FindEffectOperation(12);
  if (!low || !high) return NotAvailable();
  const double f = call.args[0], h = call.args[1];
  EffectCall pass = call;
  pass.type = 11;
  Set(pass, {f + h, call.args[2], call.args[3]});
  if (const uint16_t status = low(processor, track, pass)) return status;
  pass.type = 12;
  Set(pass, {std::max(f - h, 0.0), call.args[2], call.args[3]});
  return high(processor, track, pass);
}

}  // namespace

int CDSPEffect::Apply(CTrk* track, float tempo) {
  CDSPProcessor processor;
  if (!track || !track->HasContent()) return 0;
  double t = tempo;
  if (t == 0.0) t = track->GetTempo();
  // Musical units need a tempo; a track file can store any number, so hold it to what a song plays.
  if (!(t > 0.0) || !std::isfinite(t)) t = 120.0;
  t = std::clamp(t, static_cast<double>(kMinTempo), static_cast<double>(kMaxTempo));

  EffectCall call;
  uint16_t status;
  switch (Map(*this, t, call)) {
    case Mapping::kNothing:
      return 1;
    case Mapping::kUnknown:
      status = NotAvailable();
      break;
    case Mapping::kRun:
    default:
      if (m_Type == 21) {
        status = MidPass(processor, *track, call);
      } else if (EffectOperation operation = FindEffectOperation(m_Type)) {
        status = operation(processor, *track, call);
      } else {
        status = NotAvailable();
      }
  }
  return status == 0 ? 1 : 0;
}
