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

int32_t Whole(double x) {
  if (std::isnan(x)) return 0;
  return static_cast<int32_t>(std::fmax(std::fmin(std::trunc(x), 2147483647.0), -2147483648.0));
}

// Types 14 and 22. args: delay ticks, feedback, triggers, tail, volume mode, delay mode.
uint16_t MidiDelayOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  return processor.MidiDelay(track, Whole(call.args[0]), call.args[1], Whole(call.args[2]),
                             Whole(call.args[3]), Whole(call.args[4]), Whole(call.args[5]));
}

// Type 28. args: ramp, hold, silence (s), level, progress.
uint16_t ChopperOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  return processor.Chopper(track, call.args[0], call.args[1], call.args[2], call.args[3],
                           Whole(call.args[4]));
}

// Type 29. args: start, end (s), ramp share, silence share, level, progress.
uint16_t ChopperSweepOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  return processor.ChopperSweep(track, call.args[0], call.args[1], call.args[2], call.args[3], call.args[4],
                                Whole(call.args[5]));
}

// Type 30. args: slice, order, align (0 or 1).
uint16_t ReverseOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  return processor.Reverse(track, call.args[0] > 0.5, call.args[1] > 0.5, call.args[2] > 0.5);
}

// Types 33, 38, 39, 42. args: delay s, feedback, note count; the note frequencies.
uint16_t PitchedDelayOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  return processor.PitchedDelay(track, call.args[0], call.args[1], Whole(call.args[2]), call.frequencies);
}

// Type 34. args: shuffle, random ticks, up, down, minimum volume, stretch.
uint16_t BeatTwisterOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  return processor.BeatTwister(track, call.args[0] > 0.5, call.args[1], Whole(call.args[2]),
                               Whole(call.args[3]), call.args[4], call.args[5] > 0.5);
}

// Type 35. args: factor, pitch switch, stretch switch, tempo.
uint16_t TimeAdapterOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  return processor.TimeAdapter(track, call.args[0], Whole(call.args[1]), Whole(call.args[2]), call.args[3]);
}

// Type 36. args: rule.
uint16_t ChannelsOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  return processor.ProcessChannels(track, Whole(call.args[0]));
}

// Type 37. args: start gain, end gain, shape.
uint16_t VolumeSweepOperation(CDSPProcessor&, CTrk& track, const EffectCall& call) {
  return CDSPProcessor::VolumeSweep(track, call.args[0], call.args[1], Whole(call.args[2]));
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
    MidiDelayOperation,       // 14 MIDI Delay: delay ticks, feedback, triggers, tail, volume mode, delay mode
    WahWahOperation,          // 15 Wah Wah: max Hz, resonance, gain, LFO Hz, depth Hz, type, 0
    nullptr,                  // 16
    DistortionOperation,      // 17 Distortion: overdrive, gain
    EnvelopeFollowOperation,  // 18 Envelope Follow: min Hz, resonance, gain, range Hz, type
    AutoPanOperation,         // 19
    TimeStretchFastOperation,  // 20
    MidPassOperation,          // 21 Mid Pass: runs the rows of 11 and 12
    MidiDelayOperation,        // 22 Multi-Trigger: as 14
    FilterSweepOperation,      // 23 Filter Sweep: start Hz, end Hz, type, resonance, gain, skip expansion
    nullptr,
    nullptr,
    nullptr,                // 24-26
    RandomPitchOperation,   // 27
    ChopperOperation,       // 28 Chopper: ramp E, sustain S, silence Q, 1.0, 1
    ChopperSweepOperation,  // 29 Chopper Sweep: start s, end s, envelope, silence, 1.0, 1
    ReverseOperation,       // 30 Reverse: slice, order, align (0 or 1)
    CombFilterOperation,    // 31 Comb Filter: 3, width, resonance, gain; 3 frequencies
    ChordinatorOperation,   // 32 Chordinator: 4, feedback, gain; 4 frequencies
    PitchedDelayOperation,  // 33 Pitched Delay (38, 39, 42): time s, feedback, 3; 3 frequencies
    BeatTwisterOperation,   // 34 Beat Twister: shuffle, random ticks, up, down, min volume, stretch
    TimeAdapterOperation,   // 35 Time Adapter: factor, pitch switch, stretch switch, tempo
    ChannelsOperation,      // 36 LR_Processing: rule
    VolumeSweepOperation,   // 37 Volume Sweep: start, end, shape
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
