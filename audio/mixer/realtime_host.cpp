/*
 * Runs stereo 16-bit blocks through five effect slots whose kernels come from an installed
 * function table, then mixes the result back into the dry signal. All state sits in one global
 * host: control calls only store settings and requests, which the next processed block reads. That
 * block makes a wet copy, fades it if effects are being switched, routes it through the slots by
 * geometry and adds it to the dry block. A kernel table has to be installed before a slot does
 * anything; until then blocks pass through the slots unchanged. Nothing here takes a lock, so
 * calls that touch the host must not overlap.
 */
#include "audio/mixer/realtime_host.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/mixer/mixer.h"

namespace {

constexpr int32_t kFrames = kRealTimeBlockFrames;
constexpr int32_t kSamples = kRealTimeBlockSamples;
constexpr int32_t kSlots = kRealTimeHostSlots;
constexpr int32_t kPresets = kRealTimeHostPresets;

constexpr int32_t kCodeFlange = 3;
constexpr int32_t kCodeDelay = 4;
constexpr int32_t kCodeReverb = 5;
// The three filter codes must stay consecutive and in this order: RunKernel indexes its mode table
// by the distance from the low-pass code, and MixerSetBufferLocked tests them as a range.
constexpr int32_t kCodeLowPass = 11;
constexpr int32_t kCodeHighPass = 12;
constexpr int32_t kCodeBandPass = 13;
constexpr int32_t kCodeDistortion = 17;

// A linear gain fade counted in blocks. The default, with count and total both 0, already reads as
// finished, which is how StopRamp works.
struct Ramp {
  float start = 0.0f;
  // Gain change per block, not per frame; ApplyRamp interpolates inside the block.
  float step = 0.0f;
  int32_t count = 0;
  int32_t total = 0;  // count == total: finished (or stopped)
};

struct Host {
  RealTimeKernelTable kernels{};
  bool installed = false;

  int16_t preset = 0;
  // Algorithms and parameters belong to the slot and are the same for each preset; only the kernel
  // states are kept per preset.
  int16_t algorithms[kSlots] = {};
  float params[kSlots][6] = {};
  void* states[kPresets][kSlots][kRealTimeStateKinds] = {};
  int16_t geometry = 0;
  // Applied to the wet copy before the kernels, so it sets how hard they are driven.
  float fxGain = 1.0f;
  // 0 is dry only, 0.5 is both at full level, 1 is wet only; MixLaw has the curve between.
  float fxMix = 1.0f;
  int16_t bypass = 0;
  // Requests wait here until MixerProcessBuffer acts on them; effectsOn changes only there and in
  // MixerInitRealTimeDSP.
  int16_t onRequest = 0;
  int16_t offRequest = 0;
  int16_t effectsOn = 0;
  // The two ramps swap roles: with effects on, A scales the dry block and B the wet one; during
  // the fade-out A is wet and B is dry.
  Ramp rampA;
  Ramp rampB;
  int16_t work[kSamples] = {};
  int16_t branches[kSlots][kSamples] = {};
  int16_t branchEnabled[kSlots] = {};
  // Feeds the kernels while effects are off. MixerInitRealTimeDSP fills it with ones, not zeros.
  int16_t quiet[kSamples] = {};
  int16_t silence[kSamples] = {};
  // One phase, passed to the flange kernel whichever slot or preset it runs for.
  float flangePhase = 0.0f;
  int32_t kernelWork[kSamples] = {};

  // The audio objects are created over these two arrays and keep using them, so samples are copied
  // in and out around each kernel call.
  int16_t inBlock[kSamples] = {};
  int16_t outBlock[kSamples] = {};
  AudioFormat* inFormat = nullptr;
  AudioFormat* outFormat = nullptr;
  AudioObject* input = nullptr;
  AudioObject* output = nullptr;

  int32_t forkBlocks = 0;
  int16_t* forkBuffer = nullptr;
  // Block position of the next write into the fork buffer, always below forkBlocks while engaged.
  int32_t forkIndex = 0;
  MixerDataForkCallback forkCallback = nullptr;
  void* forkContext = nullptr;
  bool forkEngaged = false;

  int32_t scratchBlocks = 0;
  int16_t* scratchLeft = nullptr;
  int16_t* scratchRight = nullptr;
  // Each ring has its own write position, so left and right may be fed at different rates.
  int32_t scratchLeftIndex = 0;
  int32_t scratchRightIndex = 0;
  // Enabled means the rings exist; engaged means blocks are being stored. Disengaging keeps the
  // contents readable.
  bool scratchEnabled = false;
  bool scratchEngaged = false;

  double leftFader = 0.0;
  double leftFaderStep = 0.0;
  double rightFader = 0.0;
  double rightFaderStep = 0.0;
};

Host h;

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < kSlots; }
bool ValidPreset(int32_t preset) { return preset >= 0 && preset < kPresets; }

int16_t Saturate(double value) {
  // NaN fails its own comparison and becomes 0; it would otherwise pass through the clamp into an
  // undefined integer conversion.
  if (!(value == value)) return 0;
  return static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
}
int16_t Saturate(int32_t value) { return static_cast<int16_t>(std::clamp(value, -32768, 32767)); }

void StartRamp(Ramp& ramp, float from, float to) {
  ramp.start = from;
  ramp.step = (to - from) / static_cast<float>(kRealTimeRampBlocks);
  ramp.count = 0;
  ramp.total = kRealTimeRampBlocks;
}
void StopRamp(Ramp& ramp) { ramp = Ramp{}; }
bool Running(const Ramp& ramp) { return ramp.count < ramp.total; }

// One block of the ramp: frame f is scaled by current + f x (next - current) / 64. False once finished.
bool ApplyRamp(Ramp& ramp, int16_t* block) {
  if (!Running(ramp)) return false;
  // Computed from start and count instead of accumulated, so rounding errors do not add up over
  // the blocks.
  const double current = ramp.start + static_cast<double>(ramp.step) * ramp.count;
  const double next = current + ramp.step;
  for (int32_t f = 0; f < kFrames; ++f) {
    // Frame 0 gets exactly the current gain and the last frame stops one frame short of the next,
    // which the following block starts with; no gain is repeated at the seam.
    const double g = current + f * (next - current) / kFrames;
    block[2 * f] = Saturate(std::trunc(block[2 * f] * g));
    block[2 * f + 1] = Saturate(std::trunc(block[2 * f + 1] * g));
  }
  ++ramp.count;
  return true;
}

void ScaledCopy(const int16_t* from, int16_t* to, float gain) {
  // Unity gain is a plain copy; other gains truncate toward zero, so -3 at 0.5 gives -1.
  if (gain == 1.0f) {
    std::memcpy(to, from, sizeof(int16_t) * kSamples);
    return;
  }
  for (int32_t i = 0; i < kSamples; ++i) to[i] = Saturate(std::trunc(from[i] * static_cast<double>(gain)));
}

void ResetPresetStates(int32_t preset) {
  for (int32_t slot = 0; slot < kSlots; ++slot) {
    // Filter states are not in this list and keep their history across a reset.
    for (int32_t kind : {kRealTimeFlangeState, kRealTimeReverbState, kRealTimeDelayState}) {
      void* state = h.states[preset][slot][kind];
      if (state && h.installed && h.kernels.state_reset[kind]) h.kernels.state_reset[kind](state);
    }
  }
}

void FreePresetStates(int32_t preset) {
  for (int32_t slot = 0; slot < kSlots; ++slot) {
    for (int32_t kind = 0; kind < kRealTimeStateKinds; ++kind) {
      // A reference, so that the table entry itself is cleared and a destroyed state cannot be
      // reached again.
      void*& state = h.states[preset][slot][kind];
      if (state && h.installed && h.kernels.state_destroy[kind]) h.kernels.state_destroy[kind](state);
      state = nullptr;
    }
  }
}

// Must name the same codes as RunKernel. A code listed only here would reach the default case
// there and count as a successful call although no kernel ran.
bool HasKernel(int32_t code) {
  switch (code) {
    case kCodeFlange:
    case kCodeDelay:
    case kCodeReverb:
    case kCodeLowPass:
    case kCodeHighPass:
    case kCodeBandPass:
    case kCodeDistortion:
      return true;
    default:
      return false;
  }
}

// Translates the slot's six parameters into the kernel's arguments. Stateful kernels get the
// address of the state pointer, so they can set it themselves. Returns the kernel's status, 0 for
// success.
int32_t RunKernel(int32_t slot) {
  const RealTimeKernelTable& k = h.kernels;
  float* p = h.params[slot];
  void** states = h.states[h.preset][slot];
  int32_t* work = h.kernelWork;
  switch (h.algorithms[slot]) {
    case kCodeFlange: {
      float p1 = p[0] < 1.0f / 32768.0f ? 0.0001f : p[0];
      float depth = std::clamp(p[1], 0.0f, 1.0f);
      float feedback = std::clamp(p[3], 0.0f, 1.0f);
      return k.flange(&states[kRealTimeFlangeState], h.input, h.output, 2, feedback, depth, p1, 0.0f, p[2],
                      &h.flangePhase, 0, 0, work, kSamples);
    }
    case kCodeDelay: {
      float delay = p[0];
      // With P4 at 1 or more, P1 = 4.7 and P6 = 0.125 give 4 x 0.125 = 0.5. Below 1, P1 is used
      // directly as the delay.
      if (p[3] >= 1.0f) delay = p[5] * std::trunc(p[0]);  // P1 counts sixteenths, P6 is one sixteenth
      return k.delay(&states[kRealTimeDelayState], h.input, h.output, p[2], p[1], 0, 0.03f, 1.0f, delay,
                     0.75f, work, kSamples);
    }
    case kCodeReverb: {
      // P5 is a fraction of ten, truncated: 0.55 gives 5, and 1.0 or more gives 10.
      int32_t used = static_cast<int32_t>(std::clamp(std::trunc(p[4] * 10.0f), 0.0f, 10.0f));
      return k.reverb(&states[kRealTimeReverbState], h.input, h.output, p[2], p[1], 1.0f, 0, 0.003f,
                      p[5] * 20.0f, p[3], p[0], 0.78f, used, 10, 0.9f, work, kSamples);
    }
    case kCodeLowPass:
    case kCodeHighPass:
    case kCodeBandPass: {
      // Indexed by code, so low-pass selects mode 0, high-pass mode 2 and band-pass mode 1.
      static constexpr int32_t kModes[3] = {0, 2, 1};
      float frequency = std::clamp(p[0], 100.0f, 20000.0f);
      // The clamp lets NaN through, hence the separate test. For q the comparison itself fails on
      // NaN and gives 1.
      if (!(frequency == frequency)) frequency = 100.0f;
      float q = p[1] >= 1.0f ? p[1] : 1.0f;
      return k.filter(h.input, h.output, kModes[h.algorithms[slot] - kCodeLowPass], frequency, q, p[2],
                      &states[kRealTimeFilterState], work, kSamples);
    }
    case kCodeDistortion: {
      // Truncated before the comparison: 1.9 selects variant 1, while 0.9 and 2.0 select 0.
      float variant = std::trunc(p[2]);
      return k.distort(h.input, h.output, p[0], p[1], variant == 1.0f ? 1 : 0, work, kSamples);
    }
    default:
      return 0;
  }
}

// The sum of the enabled branches whose slot has an algorithm, saturated, into the work block.
void SumBranches() {
  for (int32_t i = 0; i < kSamples; ++i) {
    // Five 16-bit samples cannot overflow 32 bits, so only the total is saturated: 30000 + 10000 -
    // 20000 stays 20000 instead of being clipped midway.
    int32_t sum = 0;
    for (int32_t s = 0; s < kSlots; ++s) {
      // Empty slots would only add another dry copy, so they are left out; if all the branches are
      // empty the work block becomes silent.
      if (h.branchEnabled[s] && h.algorithms[s] != 0) sum += h.branches[s][i];
    }
    h.work[i] = Saturate(sum);
  }
}

void Parallel(std::initializer_list<int32_t> slots) {
  for (int32_t s = 0; s < kSlots; ++s) h.branchEnabled[s] = 0;
  for (int32_t s : slots) {
    // Each branch starts from the same input, since the work block is not written until
    // SumBranches.
    std::memcpy(h.branches[s], h.work, sizeof(h.work));
    ProcessOneEffect(s, h.branches[s]);
    h.branchEnabled[s] = 1;
  }
  SumBranches();
}

// Each slot processes the previous one's output in place; a slot that is empty or fails hands its
// input on unchanged.
void Series(std::initializer_list<int32_t> slots) {
  for (int32_t s : slots) ProcessOneEffect(s, h.work);
}

void Route() {
  switch (h.geometry) {
    case 0:
      Series({0, 1, 2, 3, 4});
      break;
    case 1:
      Series({0, 1});
      Parallel({2, 3, 4});
      break;
    case 2:
      Series({0});
      Parallel({1, 2, 3});
      Series({4});
      break;
    case 3:
      Parallel({0, 1, 2});
      Series({3, 4});
      break;
    case 4:
      Parallel({0, 1, 2, 3, 4});
      break;
    // Two stereo chains, slots 0 then 2 and slots 1 then 3. The left channel is taken from the
    // first and the right from the second, then slot 4 processes the joined block.
    case 5: {
      int16_t* a = h.branches[0];
      int16_t* b = h.branches[1];
      std::memcpy(a, h.work, sizeof(h.work));
      std::memcpy(b, h.work, sizeof(h.work));
      ProcessOneEffect(0, a);
      ProcessOneEffect(2, a);
      ProcessOneEffect(1, b);
      ProcessOneEffect(3, b);
      for (int32_t f = 0; f < kFrames; ++f) {
        h.work[2 * f] = a[2 * f];
        h.work[2 * f + 1] = b[2 * f + 1];
      }
      Series({4});
      break;
    }
    default:
      break;
  }
}

void AddWet(int16_t* block) {
  for (int32_t i = 0; i < kSamples; ++i) block[i] = Saturate(static_cast<int32_t>(block[i]) + h.work[i]);
}

// The louder side stays at full level and only the other is reduced: m = 0.25 gives full dry and
// wet x 0.5, m = 0.75 gives dry x 0.5 and full wet.
void MixLaw(int16_t* block, float m) {
  if (m == 0.5f) {
    AddWet(block);
  } else if (m < 0.5f) {
    const double w = 2.0 * m;
    for (int32_t i = 0; i < kSamples; ++i) block[i] = Saturate(std::trunc(block[i] + w * h.work[i]));
  } else {
    const double d = 2.0 - 2.0 * m;
    for (int32_t i = 0; i < kSamples; ++i) block[i] = Saturate(std::trunc(d * block[i] + h.work[i]));
  }
}

void StoreRing(int16_t* ring, int32_t& index, const int16_t* block) {
  if (!h.scratchEnabled || !h.scratchEngaged || !ring || h.scratchBlocks <= 0) return;
  std::memcpy(ring + static_cast<size_t>(index) * kSamples, block, sizeof(int16_t) * kSamples);
  // After the step the index names the oldest block, which is the next to be overwritten and where
  // ReadRing starts.
  index = (index + 1) % h.scratchBlocks;
}

// Unrolls the ring oldest first: with 4 blocks and index 1 it copies blocks 1, 2, 3, then 0. The
// destination must hold the whole ring. Blocks not yet written read as zeros. Returns the sample
// count, or 0 without a ring.
int32_t ReadRing(const int16_t* ring, int32_t index, int16_t* destination) {
  if (!ring || !destination || h.scratchBlocks <= 0) return 0;
  const size_t head = static_cast<size_t>(h.scratchBlocks - index) * kSamples;
  std::memcpy(destination, ring + static_cast<size_t>(index) * kSamples, head * sizeof(int16_t));
  std::memcpy(destination + head, ring, static_cast<size_t>(index) * kSamples * sizeof(int16_t));
  return h.scratchBlocks * kSamples;
}

double ClampFader(double level) { return level != level ? 0.0 : std::clamp(level, 0.0, 1.0); }

}  // namespace

// Copies the table, so the caller's may go away. States and audio objects already made stay in the
// host and are later released through whichever table is then installed, so release them before
// changing it.
void SetRealTimeKernelTable(const RealTimeKernelTable* table) {
  if (table) {
    h.kernels = *table;
    h.installed = true;
  } else {
    h.kernels = RealTimeKernelTable{};
    h.installed = false;
  }
}

void* MixerRealTimeState(int32_t preset, int32_t slot, int32_t kind) {
  if (!ValidPreset(preset) || !ValidSlot(slot) || kind < 0 || kind >= kRealTimeStateKinds) return nullptr;
  return h.states[preset][slot][kind];
}

extern "C" {

void MixerInitRealTimeDSP(void) {
  h.onRequest = h.offRequest = h.effectsOn = 0;
  StopRamp(h.rampA);
  StopRamp(h.rampB);
  MixerDisEngageDataFork();
  MixerDisableScratchBuffer();
  // Parameters start at 1, not 0. Algorithms, geometry and kernel states are left as they are.
  for (auto& slot : h.params) std::fill(std::begin(slot), std::end(slot), 1.0f);
  std::fill(std::begin(h.quiet), std::end(h.quiet), static_cast<int16_t>(1));
}

void MixerSetRealTimeDSPAlgorithm(int32_t slot, int32_t code) {
  if (ValidSlot(slot)) h.algorithms[slot] = static_cast<int16_t>(code);
}

void MixerSetRealTimeDSP(int32_t slot, float p1, float p2, float p3, float p4, float p5, float p6) {
  if (!ValidSlot(slot)) return;
  float* p = h.params[slot];
  p[0] = p1;
  p[1] = p2;
  p[2] = p3;
  p[3] = p4;
  p[4] = p5;
  p[5] = p6;
}

void MixerSetProcessingGeometry(int32_t geometry) {
  if (geometry >= 0 && geometry <= 5) h.geometry = static_cast<int16_t>(geometry);
}
int32_t MixerGetProcessingGeometry(void) { return h.geometry; }
void MixerSetFXGain(float gain) { h.fxGain = gain; }
float MixerGetFXGain(void) { return h.fxGain; }
void MixerSetFXMix(float mix) { h.fxMix = mix; }
float MixerGetFXMix(void) { return h.fxMix; }

void MixerSetDSPOn(void) {
  // Ignored when effects are already on, so a repeated call does not restart the fade-in.
  if (!h.effectsOn && !h.onRequest) {
    h.onRequest = 1;
    h.offRequest = 0;
  }
}

void MixerSetDSPOff(void) {
  h.offRequest = 1;
  h.onRequest = 0;
}

void MixerDSPEnable(void) { h.bypass = 0; }
void MixerDSPDisable(void) { h.bypass = 1; }
int32_t MixerDSPEnabled(void) { return h.bypass == 0 ? 1 : 0; }

// Clears the flange, reverb and delay history of the chosen preset, so sound from its last use is
// not heard again.
void MixerSetPreset(int32_t preset) {
  if (!ValidPreset(preset)) return;
  h.preset = static_cast<int16_t>(preset);
  ResetPresetStates(preset);
}

// Rebuilds the preset's states by running one block through the kernels, then returns their total
// size in bytes, filter states not counted. The run is an ordinary block: it also advances ramps,
// consumes requests and reaches the data fork. Under bypass no kernel runs and the result is 0.
uint32_t MixerInitPreset(int32_t preset) {
  if (!ValidPreset(preset)) return 0;
  MixerSetPreset(preset);
  // Zeroed each time because processing writes its output back into this buffer.
  std::memset(h.silence, 0, sizeof(h.silence));
  FreePresetStates(preset);
  MixerProcessBuffer(h.silence);
  uint32_t bytes = 0;
  for (int32_t slot = 0; slot < kSlots; ++slot) {
    for (int32_t kind : {kRealTimeReverbState, kRealTimeFlangeState, kRealTimeDelayState}) {
      const void* state = h.states[preset][slot][kind];
      if (state && h.installed && h.kernels.state_size[kind]) {
        bytes += static_cast<uint32_t>(h.kernels.state_size[kind](state));
      }
    }
  }
  return bytes;
}

// Forgets the pointers without destroying the states, so whoever supplied them must still be able
// to release them.
void MixerInitPresetLocked(int32_t preset) {
  if (!ValidPreset(preset)) return;
  for (auto& slot : h.states[preset]) std::fill(std::begin(slot), std::end(slot), nullptr);
}

// Installs a state made by the caller. The algorithm changes for all presets, the state only for
// this one. The pointer it replaces is not destroyed, and FreePresetStates will later pass the new
// one to the table's destroy function.
void MixerSetBufferLocked(int32_t preset, int32_t slot, int32_t code, void* state) {
  if (!ValidPreset(preset) || !ValidSlot(slot)) return;
  h.algorithms[slot] = static_cast<int16_t>(code);
  int32_t kind = -1;
  if (code == kCodeFlange) kind = kRealTimeFlangeState;
  if (code == kCodeDelay) kind = kRealTimeDelayState;
  if (code == kCodeReverb) kind = kRealTimeReverbState;
  if (code >= kCodeLowPass && code <= kCodeBandPass) kind = kRealTimeFilterState;
  if (kind >= 0) h.states[preset][slot][kind] = state;
}

int32_t MixerProcessBuffer(int16_t* block) {
  if (!block) return 0;
  // Bypass leaves the samples alone and also holds pending requests and ramps until processing is
  // enabled again.
  if (h.bypass) {
    MixerCopyToDataFork(block);
    return 0;
  }
  // Read once, so the ramps and the final mix of this block use the same value.
  const float m = h.fxMix;
  const bool on = h.onRequest != 0;
  const bool offWhileOn = h.offRequest && h.effectsOn;
  const bool offWhileOff = h.offRequest && !h.effectsOn;
  bool ramped = false;
  if (on) {
    // The wet copy must be taken before the dry block is faded below, or the dry fade would reach
    // the effects too.
    ScaledCopy(block, h.work, h.fxGain);
    if (m > 0.5f) {
      StartRamp(h.rampB, 0.0f, 1.0f);
      // At m = 0.75 the wet input rises from 0 to 1 while the dry falls from 1 to 0.5, the levels
      // MixLaw uses afterwards.
      StartRamp(h.rampA, 1.0f, 2.0f - 2.0f * m);
      ApplyRamp(h.rampB, h.work);
      ApplyRamp(h.rampA, block);
    } else {
      StartRamp(h.rampB, 0.0f, 2.0f * m);
      StopRamp(h.rampA);
      ApplyRamp(h.rampB, h.work);
    }
    ramped = true;
  } else if (offWhileOn) {
    ScaledCopy(block, h.work, h.fxGain);
    if (m > 0.5f) {
      StartRamp(h.rampA, 1.0f, 0.0f);
      StartRamp(h.rampB, 2.0f - 2.0f * m, 1.0f);
      ApplyRamp(h.rampA, h.work);
      ApplyRamp(h.rampB, block);
    } else {
      StopRamp(h.rampB);
      StartRamp(h.rampA, 2.0f * m, 0.0f);
      ApplyRamp(h.rampA, h.work);
    }
    ramped = true;
  } else if (offWhileOff) {
    // The off request is not cleared on this path, so it is taken on each block until an on
    // request or initialisation clears the flag.
    std::memcpy(h.work, h.quiet, sizeof(h.work));
    StopRamp(h.rampA);
    StopRamp(h.rampB);
  } else if (h.effectsOn) {
    ScaledCopy(block, h.work, h.fxGain);
    ramped = ApplyRamp(h.rampB, h.work);
    // The ramp call stands first in the expression: with the operands swapped, a running wet ramp
    // would short-circuit it and the dry ramp would not advance.
    ramped = ApplyRamp(h.rampA, block) || ramped;
  } else if (Running(h.rampA) || Running(h.rampB)) {
    ScaledCopy(block, h.work, h.fxGain);
    ramped = ApplyRamp(h.rampA, h.work);
    ramped = ApplyRamp(h.rampB, block) || ramped;
  } else {
    std::memcpy(h.work, h.quiet, sizeof(h.work));
  }

  // Runs even with effects off, so delay and reverb can ring out on the quiet input after the fade
  // has ended.
  Route();

  if (on) {
    h.effectsOn = 1;
    h.onRequest = h.offRequest = 0;
    AddWet(block);
  } else if (offWhileOn) {
    h.effectsOn = 0;
    h.onRequest = h.offRequest = 0;
    // On ramped blocks the ramps already carry the mix levels; MixLaw here would apply them twice.
    AddWet(block);
  } else if (ramped) {
    AddWet(block);
  } else if (h.effectsOn) {
    MixLaw(block, m);
  } else {
    AddWet(block);
  }
  MixerSetPeak(block);
  MixerCopyToDataFork(block);
  return 0;
}

// Processes one block in place through the slot's kernel. Returns 0 when there is nothing to run,
// and an error with the block unchanged when the kernel fails.
int32_t ProcessOneEffect(int32_t slot, int16_t* block) {
  if (!ValidSlot(slot) || !block || !h.installed || !HasKernel(h.algorithms[slot])) return 0;
  if (PrepareAudioObjects() != 0) return 0;
  std::memcpy(h.inBlock, block, sizeof(h.inBlock));
  int32_t status = RunKernel(slot);
  if (status != 0) {
    // Rewound on failure too, since the same objects serve the next call.
    h.kernels.object_rewind(h.input);
    h.kernels.object_rewind(h.output);
    return MIXER_ERR_REALTIME_EFFECT;
  }
  // The clamp keeps the copy inside the block. If the kernel gave fewer frames, the remaining ones
  // keep their input samples.
  const int32_t frames = std::clamp(h.kernels.object_frames(h.output), 0, kFrames);
  std::memcpy(block, h.outBlock, sizeof(int16_t) * 2 * static_cast<size_t>(frames));
  h.kernels.object_rewind(h.input);
  h.kernels.object_rewind(h.output);
  return 0;
}

// The objects are made once and rewound after each kernel call, so that a block in steady state
// allocates nothing; MixerDestroyAllLocked releases them.
int32_t PrepareAudioObjects(void) {
  if (!h.installed) return MIXER_ERR_REALTIME_DSP;
  const RealTimeKernelTable& k = h.kernels;
  if (!h.inFormat) h.inFormat = k.format_create(44100.0f, 2, 2);
  if (!h.outFormat) h.outFormat = k.format_create(44100.0f, 2, 2);
  if (!h.inFormat || !h.outFormat) return MIXER_ERR_REALTIME_DSP;
  if (!h.input) h.input = k.source_create(h.inFormat, h.inBlock, kFrames);
  if (!h.output) h.output = k.sink_create(h.outFormat, h.outBlock, kFrames);
  if (!h.input || !h.output) {
    // Drops the one object that was made, so the next call retries both; the formats are kept.
    DestroyAudioObjects();
    return MIXER_ERR_REALTIME_DSP;
  }
  return 0;
}

void DestroyAudioObjects(void) {
  if (h.input && h.kernels.object_destroy) h.kernels.object_destroy(h.input);
  if (h.output && h.kernels.object_destroy) h.kernels.object_destroy(h.output);
  h.input = h.output = nullptr;
}

void MixerDestroyAllLocked(void) {
  // Objects go before the formats they were created from. Cleared pointers let the next effect
  // call build everything again.
  DestroyAudioObjects();
  if (h.kernels.format_destroy) {
    if (h.inFormat) h.kernels.format_destroy(h.inFormat);
    if (h.outFormat) h.kernels.format_destroy(h.outFormat);
  }
  h.inFormat = h.outFormat = nullptr;
}

void MixerDestroyAll(void) {
  MixerDestroyAllLocked();
  for (int32_t preset = 0; preset < kPresets; ++preset) FreePresetStates(preset);
}

int32_t MixerEngageDataFork(int32_t blocks, void* context, MixerDataForkCallback callback) {
  if (blocks <= 0) return MIXER_ERR_NO_MEMORY;
  // Allocated before the old buffer is freed, so a failed call leaves a running fork as it was.
  auto* buffer = static_cast<int16_t*>(std::calloc(static_cast<size_t>(blocks) * kSamples, sizeof(int16_t)));
  if (!buffer) return MIXER_ERR_NO_MEMORY;
  std::free(h.forkBuffer);
  h.forkBuffer = buffer;
  h.forkBlocks = blocks;
  h.forkIndex = 0;
  h.forkCallback = callback;
  h.forkContext = context;
  h.forkEngaged = true;
  return 0;
}

// Blocks collected since the last callback are dropped without being delivered.
void MixerDisEngageDataFork(void) {
  h.forkEngaged = false;
  std::free(h.forkBuffer);
  h.forkBuffer = nullptr;
  h.forkBlocks = 0;
  h.forkIndex = 0;
}

void MixerCopyToDataFork(const int16_t* block) {
  if (!h.forkEngaged || !h.forkBuffer || !block) return;
  std::memcpy(h.forkBuffer + static_cast<size_t>(h.forkIndex) * kSamples, block, sizeof(int16_t) * kSamples);
  if (++h.forkIndex >= h.forkBlocks) {
    // Called from within block processing, once per forkBlocks blocks. The buffer is reused from
    // the next block on, so the callback must take what it needs before returning.
    if (h.forkCallback) h.forkCallback(h.forkBlocks, h.forkContext, h.forkBuffer);
    h.forkIndex = 0;
  }
}

int32_t MixerEnableScratchBuffer(int32_t blocks) {
  if (blocks <= 0) return MIXER_ERR_NO_MEMORY;
  const size_t count = static_cast<size_t>(blocks) * kSamples;
  auto* left = static_cast<int16_t*>(std::calloc(count, sizeof(int16_t)));
  auto* right = static_cast<int16_t*>(std::calloc(count, sizeof(int16_t)));
  if (!left || !right) {
    std::free(left);
    std::free(right);
    return MIXER_ERR_NO_MEMORY;
  }
  // Comes after both allocations succeed, so failure keeps the old rings, and before the fields
  // are set, because it clears them.
  MixerDisableScratchBuffer();
  h.scratchLeft = left;
  h.scratchRight = right;
  h.scratchBlocks = blocks;
  h.scratchLeftIndex = h.scratchRightIndex = 0;
  h.scratchEnabled = h.scratchEngaged = true;
  return 0;
}

void MixerDisableScratchBuffer(void) {
  std::free(h.scratchLeft);
  std::free(h.scratchRight);
  h.scratchLeft = h.scratchRight = nullptr;
  h.scratchBlocks = 0;
  h.scratchLeftIndex = h.scratchRightIndex = 0;
  h.scratchEnabled = h.scratchEngaged = false;
}

void MixerEngageScratchBuffer(void) {
  if (h.scratchEnabled) h.scratchEngaged = true;
}
void MixerDisengageScratchBuffer(void) {
  if (h.scratchEnabled) h.scratchEngaged = false;
}
void MixerCopyToLeftScratchBuffer(const int16_t* block) {
  if (block) StoreRing(h.scratchLeft, h.scratchLeftIndex, block);
}
void MixerCopyToRightScratchBuffer(const int16_t* block) {
  if (block) StoreRing(h.scratchRight, h.scratchRightIndex, block);
}
int32_t MixerGetLeftScratchBuffer(int16_t* destination) {
  return ReadRing(h.scratchLeft, h.scratchLeftIndex, destination);
}
int32_t MixerGetRightScratchBuffer(int16_t* destination) {
  return ReadRing(h.scratchRight, h.scratchRightIndex, destination);
}

void MixerSetLeftFader(double level) {
  h.leftFader = ClampFader(level);
  // A tenth of the way from full level to the target: a level of 0.5 gives -0.05, and ten such
  // steps lead from 1.0 to 0.5.
  h.leftFaderStep = (h.leftFader - 1.0) * 0.1;
}
void MixerSetRightFader(double level) {
  h.rightFader = ClampFader(level);
  h.rightFaderStep = (h.rightFader - 1.0) * 0.1;
}

}  // extern "C"
