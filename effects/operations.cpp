#include "effects/operations.h"

#include <cmath>

#include "effects/kernel_operations.h"
#include "effects/processor.h"
#include "song/trk.h"

namespace {

// Type 1. args: ratio r, stretch switch (1 on).
uint16_t PitchShiftOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  const double r = call.args[0];
  const uint16_t status = processor.PitchShift(track, r);
  if (status == 0 && call.args[1] > 0.5) return processor.TimeStretch(track, 1.0 / r, 1);
  return status;
}

// Type 2. args: factor, quality (whole).
uint16_t TimeStretchOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  const double factor = call.args[0];
  switch (static_cast<int>(call.args[1])) {
    case 1:
      return processor.TimeStretch(track, factor, 0);
    case 3:
      return processor.TimeStretchSpectral(track, factor, 1.0, 1024);
    case 4:
      return processor.TimeStretchSpectral(track, factor, 1.0, 4096);
    default:
      return processor.TimeStretch(track, factor, 1);
  }
}

// Type 20. args: time, FFT size.
uint16_t TimeStretchFastOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  return processor.TimeStretchSpectral(track, call.args[0], 1.0, static_cast<int32_t>(call.args[1]));
}

// Type 19. args: step.
uint16_t AutoPanOperation(CDSPProcessor&, CTrk& track, const EffectCall& call) {
  track.SetAutoPanStep(static_cast<int>(call.args[0]));
  return 0;
}

// Type 27. args: low, high.
uint16_t RandomPitchOperation(CDSPProcessor&, CTrk& track, const EffectCall& call) {
  track.SetRandomPitchRange(static_cast<int>(call.args[0]), static_cast<int>(call.args[1]));
  return 0;
}

// Rows by type code. An empty row waits for its operation; the comment gives the arguments Apply
// passes in args (frequencies in call.frequencies).
constexpr EffectOperation kRows[43] = {
    nullptr,               // 0
    PitchShiftOperation,   // 1
    TimeStretchOperation,  // 2
    FlangeOperation,       // 3 Flange: 1/secs(0), depth, delay s, feedback, 0
    DelayOperation,        // 4 Delay: time s, feedback, feedback
    ReverbOperation,       // 5 Reverb: sections, size s, 0.78, mix, surface, 1.0, cutoff Hz, gate s
    ChorusOperation,       // 6 Chorus: voices, LFO, amplitude, delay s, feedback
    nullptr,
    nullptr,
    nullptr,
    nullptr,                  // 7-10
    LowPassOperation,         // 11 Low Pass: frequency Hz, resonance, gain
    HighPassOperation,        // 12 High Pass: frequency Hz, resonance, gain
    BandPassOperation,        // 13 Band Pass: frequency Hz, resonance, gain
    nullptr,                  // 14 MIDI Delay: delay ticks, feedback, triggers, tail, volume mode, delay mode
    WahWahOperation,          // 15 Wah Wah: max Hz, resonance, gain, LFO Hz, depth Hz, type, 0
    nullptr,                  // 16
    DistortionOperation,      // 17 Distortion: overdrive, gain
    EnvelopeFollowOperation,  // 18 Envelope Follow: min Hz, resonance, gain, range Hz, type
    AutoPanOperation,         // 19
    TimeStretchFastOperation,  // 20
    MidPassOperation,          // 21 Mid Pass: runs the rows of 11 and 12
    nullptr,                   // 22 Multi-Trigger: as 14
    FilterSweepOperation,      // 23 Filter Sweep: start Hz, end Hz, type, resonance, gain, skip expansion
    nullptr,
    nullptr,
    nullptr,               // 24-26
    RandomPitchOperation,  // 27
    nullptr,               // 28 Chopper: ramp E, sustain S, silence Q, 1.0, 1
    nullptr,               // 29 Chopper Sweep: start s, end s, envelope, silence, 1.0, 1
    nullptr,               // 30 Reverse: slice, order, align (0 or 1)
    CombFilterOperation,   // 31 Comb Filter: 3, width, resonance, gain; 3 frequencies
    ChordinatorOperation,  // 32 Chordinator: 4, feedback, gain; 4 frequencies
    nullptr,               // 33 Pitched Delay (38, 39, 42): time s, feedback, 3; 3 frequencies
    nullptr,               // 34 Beat Twister: shuffle, random ticks, up, down, min volume, stretch
    nullptr,               // 35 Time Adapter: factor, pitch switch, stretch switch, tempo
    nullptr,               // 36 LR_Processing: rule
    nullptr,               // 37 Volume Sweep: start, end, shape
    nullptr,
    nullptr,                    // 38, 39: the row of 33
    MultiFilterSweepOperation,  // 40 Multi Filter Sweep: start Hz, end Hz, resonance, spread, mix, skip
    DelaySweepOperation,        // 41 Delay Sweep: start s, end s, feedback, 1
    nullptr,                    // 42: the row of 33
};

}  // namespace

EffectOperation FindEffectOperation(uint16_t type) {
  if (type == 38 || type == 39 || type == 42) type = 33;
  return type < 43 ? kRows[type] : nullptr;
}
