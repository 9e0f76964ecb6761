// The reverb kernel as it stood before its sections' smoothers ran side by side, kept verbatim (names
// aside) so that the pinned cases compare today's output with it.
#include "tests/effects/dsp/reverb_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "audio/realtime/dsp_shared.h"
#include "audio/realtime/dsp_stream.h"
#include "audio/soundobj/audio_convert.h"
#include "audio/soundobj/audio_object.h"

namespace reverb_reference {

using dsp_internal::FromWorking;
using dsp_internal::ReadAll;
using dsp_internal::ToWorking;
using dsp_internal::WriteAll;

namespace {

// Length of the fade at the end of the tail, counted in interleaved values rather than frames: in
// stereo it covers 500 frames.
constexpr int32_t kCapFade = 1000;
// Bounds one section's delay in frames, so that the conversion to int32_t in ReverbCreate stays in
// range.
constexpr int64_t kMaxRingFrames = 1 << 26;

int32_t ChannelsOf(const AudioObject* stream) { return std::max(1, AudioObjectGetChannels(stream)); }

// trunc(input length + rate x limit x channels), bounded.
int64_t TailCap(const AudioObject* stream, float limit) {
  // The object's length already counts the values of all channels, so only the rate x limit part
  // is multiplied by them: 1000 values of stereo at 8000 Hz with a limit of 3 give 1000 + 48000 =
  // 49000.
  double cap = std::floor(static_cast<double>(AudioObjectGetLength(stream)) +
                          static_cast<double>(AudioObjectGetRate(stream)) * limit * ChannelsOf(stream));
  // The negated test also catches NaN, which has to go before the conversion to an integer.
  if (!(cap >= 0.0)) cap = 0.0;
  return static_cast<int64_t>(std::min(cap, static_cast<double>(kDSPMaxOutputSamples)));
}
// Limits the whole result in one call, while it is still in working scale: the limiter judges each
// run between zeros by its peak, so feeding it block by block could bend parts of one run
// differently.
int32_t FinishWorking(AudioObject* target, std::vector<int32_t>& values) {
  SoftLimitState limit = SoftLimitDefault();
  AudioSoftLimit(&limit, values.data(), static_cast<int32_t>(values.size()));
  for (int32_t& v : values) v = FromWorking(v);
  return WriteAll(target, values.data(), values.size());
}

// Reads the input into the start of a zeroed buffer of `length` values.
int32_t ReadInto(AudioObject* input, std::vector<int32_t>& values, int64_t length, int64_t* read) {
  if (int32_t status = ReadAll(input, values); status != kAudioOk) return status;
  *read = static_cast<int64_t>(values.size());
  try {
    // The larger of the two sizes is taken, so a `length` below what was read never cuts input
    // off.
    values.resize(static_cast<size_t>(std::max(length, *read)), 0);
  } catch (const std::bad_alloc&) {
    return kAudioOutOfMemory;
  }
  return kAudioOk;
}
}  // namespace

// Builds the delay rings, one per section. Zeroed memory is the starting state: silent rings,
// position 0, smoother at 0. The caller owns the result and releases it with ReverbDestroy; null
// means bad arguments or no memory.
Reverb* ReverbCreate(const AudioObject* stream, int32_t count, const float* delays) {
  if (!stream || count < 1 || !delays) return nullptr;
  auto* reverb = static_cast<Reverb*>(std::calloc(1, sizeof(Reverb)));
  if (!reverb) return nullptr;
  reverb->sections =
      static_cast<ReverbSection*>(std::calloc(static_cast<size_t>(count), sizeof(ReverbSection)));
  if (!reverb->sections) {
    std::free(reverb);
    return nullptr;
  }
  // Set before any ring is allocated, so that ReverbDestroy can walk a half-built object; the
  // rings not reached yet are null, which free accepts.
  reverb->count = count;
  const int32_t channels = ChannelsOf(stream);
  const float rate = AudioObjectGetRate(stream);
  for (int32_t k = 0; k < count; ++k) {
    // The product is rounded to float before the floor, and this decides the length: 8000 x 0.7f
    // gives 5600, where a double product would give 5599.
    double frames = std::floor(static_cast<double>(rate * delays[k]));
    if (!(frames >= 1.0)) frames = 1.0;  // a section of no length has nothing to delay by
    frames = std::min(frames, static_cast<double>(kMaxRingFrames));
    ReverbSection& s = reverb->sections[k];
    // A whole number of frames, so the value read back always belongs to the channel being
    // written.
    s.length = static_cast<int32_t>(frames) * channels;
    s.values = static_cast<int32_t*>(std::calloc(static_cast<size_t>(s.length), sizeof(int32_t)));
    if (!s.values) {
      // The qualified name keeps argument-dependent lookup from also considering a function of the
      // same name declared beside Reverb.
      reverb_reference::ReverbDestroy(reverb);
      return nullptr;
    }
  }
  return reverb;
}

// Each delay is the one before times `ratio`: 0.3 and 0.78 give 0.3, 0.234, 0.1825 and so on. The
// count is checked first because a negative one would turn into a huge vector size.
Reverb* ReverbCreateGeometric(const AudioObject* stream, int32_t count, float first, float ratio) {
  if (count < 1) return nullptr;
  std::vector<float> delays;
  try {
    delays.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  float delay = first;
  for (int32_t k = 0; k < count; ++k) {
    delays[k] = delay;
    delay = ratio * delay;
  }
  return reverb_reference::ReverbCreate(stream, count, delays.data());
}

void ReverbDestroy(Reverb* reverb) {
  if (!reverb) return;
  if (reverb->sections) {
    for (int32_t k = 0; k < reverb->count; ++k) std::free(reverb->sections[k].values);
  }
  std::free(reverb->sections);
  std::free(reverb);
}

// Output length in values, input included, estimated from the longest section alone (the first of
// equals) and its gain. Without `tail` it is the input's length.
int32_t ReverbTailLength(const AudioObject* stream, const Reverb* reverb, const float* gains, int32_t tail,
                         float floor, float limit) {
  if (!stream || !reverb || reverb->count < 1 || !gains) return 0;
  const int64_t n = AudioObjectGetLength(stream);
  if (!tail) return static_cast<int32_t>(n);
  int32_t longest = 0;
  for (int32_t k = 1; k < reverb->count; ++k) {
    if (reverb->sections[k].length > reverb->sections[longest].length) longest = k;
  }
  const double length = reverb->sections[longest].length;
  const double gain = gains[longest];
  const int64_t cap = std::max(TailCap(stream, limit), n);
  double e;
  if (gain > 0.0 && gain < 1.0) {
    // Passes round the ring until gain^passes falls to `floor`, times the ring's length: gain 0.9
    // and floor 0.003 take about 55 passes, so a ring of 2400 values rings for about 132000.
    e = std::floor(length * std::log(static_cast<double>(floor)) / std::log(gain));
  } else if (gain >= 1.0) {
    // At a gain of 1 or more the sound never decays, so the tail takes all the room up to the cap.
    e = static_cast<double>(cap - n);
  } else {
    // Zero, negative and NaN gains get a single pass of the ring.
    e = length;
  }
  // A floor above 1 makes the estimate negative and a negative floor makes it NaN; both mean no
  // tail. A floor of 0 makes it infinite, which the next bound catches before the integer
  // conversion.
  if (!(e >= 0.0)) e = 0.0;
  e = std::min(e, static_cast<double>(kDSPMaxOutputSamples));
  return static_cast<int32_t>(
      std::min({cap, n + static_cast<int64_t>(e), static_cast<int64_t>(kDSPMaxOutputSamples)}));
}

namespace {
// One gain per section in section order, empty for a null reverb. A failed allocation throws.
std::vector<float> GeometricGains(const Reverb* reverb, float first, float ratio) {
  std::vector<float> gains(static_cast<size_t>(reverb ? std::max(reverb->count, 0) : 0));
  float g = first;
  for (float& v : gains) {
    v = g;
    g *= ratio;
  }
  return gains;
}
}  // namespace

int32_t ReverbTailLengthGeometric(const AudioObject* stream, const Reverb* reverb, float first_gain,
                                  float gain_ratio, int32_t tail, float floor, float limit) {
  if (!reverb) return 0;
  std::vector<float> gains = GeometricGains(reverb, first_gain, gain_ratio);
  return reverb_reference::ReverbTailLength(stream, reverb, gains.data(), tail, floor, limit);
}

// Runs the input through the sections in series, mixes the result with the dry signal and writes
// it limited. Rings, positions and smoothers stay in `reverb`, so a second call with the same
// object starts with the first one's echoes.
int32_t AudioObjectReverb(Reverb* reverb, AudioObject* input, AudioObject* output, float mix,
                          const float* gains, int32_t tail, float floor, float limit, float cutoff) {
  DenormalGuard guard;  // recursions decaying toward zero must not crawl through denormals
  if (!reverb || reverb->count < 1 || !gains || !input || !output) return kAudioCallerError;
  const float k = OnePoleCoefficient(cutoff, AudioObjectGetRate(input));
  const int64_t length = reverb_reference::ReverbTailLength(input, reverb, gains, tail, floor, limit);
  std::vector<int32_t> values;
  int64_t n = 0;
  if (int32_t status = ReadInto(input, values, length, &n); status != kAudioOk) return status;
  const int64_t end = static_cast<int64_t>(values.size());
  const double wet = mix;
  const double dry_part = 1.0 - static_cast<double>(mix);
  // Every section delays by at least its length, so over a block no longer than the shortest section a
  // section reads only values written before the block: the chain can run section by section over the
  // block (the same arithmetic in the same order per sample, with the sections' work overlapping).
  int32_t block = reverb->sections[0].length;
  for (int32_t q = 1; q < reverb->count; ++q) block = std::min(block, reverb->sections[q].length);
  block = std::clamp(block, 1, 4096);
  std::vector<int32_t> chain;
  try {
    chain.resize(static_cast<size_t>(block));
  } catch (const std::bad_alloc&) {
    return kAudioOutOfMemory;
  }
  for (int64_t start = 0; start < end; start += block) {
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(block, end - start));
    const bool in_tail = start >= n;
    if (in_tail && !tail) break;
    // A block may straddle the end of the input: with n = 1000 and blocks of 300, the one at 900
    // has 100 live values and then feeds zeros.
    const int32_t live = in_tail ? 0 : static_cast<int32_t>(std::min<int64_t>(count, n - start));
    for (int32_t t = 0; t < count; ++t) chain[t] = t < live ? ToWorking(values[start + t]) : 0;
    for (int32_t q = 0; q < reverb->count; ++q) {
      ReverbSection& s = reverb->sections[q];
      const float g = gains[q];
      int32_t* ring = s.values;
      int32_t pos = s.position;
      float smooth = s.smooth;
      for (int32_t t = 0; t < count; ++t) {
        // An all-pass step with the smoother inside its loop. The oldest value is read before its
        // slot is overwritten. With g = 0.5 and no smoothing, a lone 1000 gives -500 at once and
        // 750 one ring later. Truncating at each step is part of the result, so regrouping the
        // arithmetic changes the output bytes.
        int32_t dl = DSPTrunc(OnePoleSmooth(static_cast<float>(ring[pos]), &smooth, k));
        int32_t w = DSPTrunc(chain[t] + static_cast<double>(dl) * g);
        ring[pos] = w;
        chain[t] = DSPTrunc(dl - static_cast<double>(w) * g);
        if (++pos == s.length) pos = 0;
      }
      s.position = pos;
      s.smooth = smooth;
    }
    for (int32_t t = 0; t < count; ++t) {
      const int64_t r = start + t;
      if (t < live) {
        // values[r] still holds the unconverted input here, since each slot is overwritten only in
        // this pass. The weights sum to 1: a mix of -0.5 takes 1.5 of the dry signal.
        values[r] = DSPTrunc(wet * chain[t] + ToWorking(values[r]) * dry_part);
      } else {
        int32_t v = DSPTrunc(wet * chain[t]);
        // Linear fade to the end: 250 values before it the factor is 0.25, at the last value
        // 0.001. Values within the input are never faded.
        if (r > end - kCapFade) v = DSPTrunc(static_cast<double>(v) * (end - r) / kCapFade);
        values[r] = v;
      }
    }
  }
  return FinishWorking(output, values);
}

int32_t AudioObjectReverbGeometric(Reverb* reverb, AudioObject* input, AudioObject* output, float mix,
                                   float first_gain, float gain_ratio, int32_t tail, float floor, float limit,
                                   float cutoff) {
  if (!reverb) return kAudioCallerError;
  std::vector<float> gains;
  try {
    gains = GeometricGains(reverb, first_gain, gain_ratio);
  } catch (const std::bad_alloc&) {
    return kAudioOutOfMemory;
  }
  return reverb_reference::AudioObjectReverb(reverb, input, output, mix, gains.data(), tail, floor, limit,
                                             cutoff);
}

// ---- list mix ----

}  // namespace reverb_reference
