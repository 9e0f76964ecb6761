/*
 * Runs the real-time effects block by block and connects them to the mixer. The filter, flange and
 * reverb follow one path: make the state in the caller's holder on first use, read a block, shift
 * it down to the 24-bit working range, run a recursion whose history stays in the state, then soft
 * clip and write. Distortion keeps no state and works on full 32-bit values without the soft clip.
 * At start-up the kernels are wrapped in a table of untyped calls for the mixer's host, and the
 * presets' outgoing calls are pointed at the mixer.
 */
#include "audio/realtime/realtime_kernels.h"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "audio/mixer/mixer.h"
#include "audio/mixer/realtime_host.h"
#include "audio/realtime/dsp_stream.h"
#include "audio/realtime/realtime_presets.h"
#include "audio/soundobj/audio_object.h"

using dsp_internal::FromWorking;
using dsp_internal::KernelBlock;
using dsp_internal::ReadBlock;
using dsp_internal::ToWorking;
using dsp_internal::WriteAll;

namespace {

int g_sse = -1;  // -1: not asked yet

// Truncation toward zero, saturated to 32 bits, without branches; the reverb's values are never NaN
// (its gains are finite), where this would give the lowest value rather than 0.
inline int32_t FastTrunc(double value) {
  // The clamp comes before the conversion because the instruction answers any value it cannot hold
  // with the lowest integer: 3e9 would turn into -2147483648 instead of 2147483647. Taking the
  // maximum first is also what sends NaN to the bottom.
  __m128d v = _mm_set_sd(value);
  v = _mm_min_sd(_mm_max_sd(v, _mm_set_sd(-2147483648.0)), _mm_set_sd(2147483647.0));
  return _mm_cvttsd_si32(v);
}

// The kernels handle mono or interleaved stereo only. The lower bound also matters because the
// result is used as a divisor, for frames per block and for choosing a filter section.
int32_t ChannelsOf(const AudioObject* object) { return std::clamp(AudioObjectGetChannels(object), 1, 2); }

// No state for this block: the output is finished without data.
int32_t NoMemory(AudioObject* output) {
  AudioObjectFinish(output);
  return kAudioOutOfMemory;
}

// The working form's last stage: soft clip, back to full scale, out.
int32_t ClipAndWrite(AudioObject* output, int32_t* values, int32_t n) {
  // Clips in place, so the block, which may be the caller's work memory, holds the clipped
  // full-scale values afterwards.
  RealTimeSoftClipToStream(values, n);
  return WriteAll(output, values, static_cast<size_t>(n));
}

}  // namespace

bool DetectSSE() {
  if (g_sse < 0) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Bit 25 of EDX in CPUID leaf 1 is the SSE flag. The answer is cached as 0 or 1, so the
    // instruction runs only while g_sse is still negative.
    g_sse = (__get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 25))) ? 1 : 0;
  }
  return g_sse == 1;
}

// ---- resonant filter ----

void ResonantFilterSetCoefficients(float normalised_frequency, float q, float gain, FilterState* section) {
  FilterSetCoefficients(normalised_frequency, q, gain, section);
}

void ResonantFilterStateDestroy(ResonantFilterState* state) { std::free(state); }

// Filters one interleaved block with one recursion per channel. Parameters are compared with those
// of the previous block, so coefficients are recomputed only on a change, and a plain parameter
// change keeps the history so that the sound carries on across it.
int32_t ResonantFilterProcess(AudioObject* input, AudioObject* output, int32_t mode, float frequency, float q,
                              float gain, ResonantFilterState** holder, int32_t* work, int32_t work_count) {
  // Held for the whole call, so every return path restores the previous denormal mode.
  DenormalGuard guard;
  if (!input || !output || !holder) return kAudioCallerError;
  RealTimeSoftClipInit();
  if (mode < kFilterLow || mode > kFilterHigh) mode = kFilterLow;
  const float rate = AudioObjectGetRate(input);
  // The filter takes its frequency as a fraction of the sample rate: 11025 Hz at 44100 Hz gives
  // 0.25. A rate of zero gives 0 instead of a division by zero.
  const float fn = rate > 0.0f ? frequency / rate : 0.0f;
  if (!*holder) {
    DetectSSE();
    auto* state = static_cast<ResonantFilterState*>(std::calloc(1, sizeof(ResonantFilterState)));
    if (!state) return NoMemory(output);
    state->channels = ChannelsOf(input);
    for (FilterState& s : state->sections) {
      FilterInit(&s, mode);
      ResonantFilterSetCoefficients(fn, q, gain, &s);
    }
    state->frequency = frequency;
    state->q = q;
    state->gain = gain;
    *holder = state;
  }
  ResonantFilterState* state = *holder;
  // Must be worked out before the new values are stored below, or a change would never be seen.
  const bool changed = state->frequency != frequency || state->q != q || state->gain != gain;
  for (FilterState& s : state->sections) {
    // Since mode is already limited to 0..2, a section whose kind is kFilterHighOpen always
    // differs here and is set up again on each block. That loses nothing, because FilterStep uses
    // no history for that kind.
    if (s.kind != mode) {
      FilterInit(&s, mode);  // a new mode starts from silence
      ResonantFilterSetCoefficients(fn, q, gain, &s);
    } else if (changed) {
      ResonantFilterSetCoefficients(fn, q, gain, &s);  // keeps y1 and y2
    }
  }
  state->frequency = frequency;
  state->q = q;
  state->gain = gain;

  KernelBlock block;
  if (int32_t status = ReadBlock(input, work, work_count, block); status != kAudioOk) return status;
  // Counts values, not frames: 64 stereo frames give 128.
  state->length = block.count;
  const int32_t u = state->channels;
  for (int32_t i = 0; i < block.count; ++i) {
    // Interleaved values go to the sections in turn, so in stereo value 5 belongs to section 1.
    // The block has to start on a frame boundary, or the channels would swap histories.
    int32_t& v = block.values[i];
    // A working-range value has at most 24 significant bits, so the conversion to float is exact.
    v = FilterStep(static_cast<float>(ToWorking(v)), &state->sections[i % u]);
  }
  return ClipAndWrite(output, block.values, block.count);
}

// ---- flange ----

ModDelayState* ModDelayStateCreate() {
  auto* state = static_cast<ModDelayState*>(std::calloc(1, sizeof(ModDelayState)));
  if (!state) return nullptr;
  // Zeroed memory is silence, so the first reads behind the write position add nothing to the
  // signal.
  state->ring = static_cast<int32_t*>(std::calloc(kModDelayRingValues, sizeof(int32_t)));
  if (!state->ring) {
    std::free(state);
    return nullptr;
  }
  state->size = kModDelayRingValues;
  return state;
}

// Empties the delay line but leaves the oscillator and the saved phase alone, so the sweep goes on
// from where it was.
void ModDelayStateReset(ModDelayState* state) {
  if (!state) return;
  std::memset(state->ring, 0, static_cast<size_t>(state->size) * sizeof(int32_t));
  state->write = 0;
}

void ModDelayStateDestroy(ModDelayState* state) {
  if (!state) return;
  std::free(state->ring);
  std::free(state);
}

// The ring's size is counted in 32-bit values over both channels, hence four bytes for each.
int32_t ModDelayStateSize(const ModDelayState* state) { return state ? 420 + state->size * 4 : 0; }

// Adds to the input one delayed copy whose delay follows a sine. The write position moves down
// through the ring, so higher indices hold older frames and a delay is added to the position. The
// sum of input and delayed signal may exceed the working range; the soft clip at the end brings it
// back.
int32_t ModDelayProcess(ModDelayState** holder, AudioObject* input, AudioObject* output, int32_t /*taps*/,
                        float feedback, float depth, float max_delay, float /*unused1*/, float lfo_rate,
                        float* phase, int32_t /*waveform*/, int32_t /*unused2*/, int32_t* work,
                        int32_t work_count) {
  DenormalGuard guard;
  if (!input || !output || !holder) return kAudioCallerError;
  RealTimeSoftClipInit();
  // The comparisons are written negated so that NaN fails them: it becomes the maximum here and is
  // then an ordinary number for the next line. Negative delays become 0.
  if (!(max_delay <= kModDelayMaxSeconds)) max_delay = kModDelayMaxSeconds;
  if (!(max_delay >= 0.0f)) max_delay = 0.0f;
  const float rate = AudioObjectGetRate(input);
  if (!*holder) {
    ModDelayState* created = ModDelayStateCreate();
    if (!created) return NoMemory(output);
    created->saved_phase = phase ? *phase : 0.0f;
    created->lfo_rate = lfo_rate;
    LfoInitSine(&created->lfo, lfo_rate, rate, created->saved_phase);
    *holder = created;
  }
  ModDelayState* state = *holder;
  // A new rate restarts the oscillator from the phase saved after the last block that was written
  // successfully, so the sweep changes speed without jumping back to its start.
  if (state->lfo_rate != lfo_rate) {
    state->lfo_rate = lfo_rate;
    LfoInitSine(&state->lfo, lfo_rate, rate, state->saved_phase);
  }

  KernelBlock block;
  if (int32_t status = ReadBlock(input, work, work_count, block); status != kAudioOk) return status;
  const int32_t channels = ChannelsOf(input);
  const int32_t frames = block.count / channels;
  const int32_t size = state->size;
  int32_t* ring = state->ring;
  // The longest delay of the sweep, in samples; the oscillator moves the actual delay below it.
  const double span = static_cast<double>(rate) * max_delay;
  // The ring holds 8820 frames of history; a longer delay (a rate above 44100 Hz) is held there.
  const double longest = size / 2 - 2;
  int32_t w = state->write;
  LfoState lfo = state->lfo;  // a local copy the loop can keep in registers
  for (int32_t i = 0; i < frames; ++i) {
    const float o = LfoStep(&lfo);
    // With the oscillator between 0 and 1 and a depth in that range, the delay runs from span x (1
    // - depth) up to span. For span 201, depth 0.5 and o 0.25 the factor is 0.625 and t is
    // 125.625: whole is 125, f is 0.625 and u is 250.
    double t = span * (depth * o + 1.0f - depth);
    // Keeps both interpolation reads inside the ring: the second one lies a frame further back
    // than whole, and the single wrap below relies on this limit.
    t = std::clamp(t, 0.0, longest);
    const int32_t whole = static_cast<int32_t>(t);
    const double f = t - whole;
    // The ring keeps two slots per frame even for mono, which uses just the first of them; hence
    // the factor 2 whatever the channel count.
    const int32_t u = 2 * whole;
    for (int32_t c = 0; c < channels; ++c) {
      // w + u + 3 stays below twice the size: one subtraction wraps.
      int32_t ia = w + u + c;
      // The same channel one frame older, the second point of the linear interpolation.
      int32_t ib = ia + 2;
      ia -= ia >= size ? size : 0;
      ib -= ib >= size ? size : 0;
      const int32_t a = ring[ia];
      const int32_t b = ring[ib];
      const int32_t delayed = DSPTrunc(a + f * (static_cast<double>(b) - a));
      int32_t& v = block.values[i * channels + c];
      const int32_t x = ToWorking(v);
      // The ring takes the input plus the fed-back delayed value, so echoes repeat. Feedback
      // arrives unchecked, and DSPTrunc saturates large sums and turns NaN into 0, which keeps a
      // bad value from circulating.
      ring[w + c] = DSPTrunc(x + static_cast<double>(delayed) * feedback);
      v = DSPTrunc(static_cast<double>(x) + delayed);
    }
    // Steps back one frame, from 0 to the last pair of slots. The ring's size must be even for the
    // pairs to stay aligned.
    w = w == 0 ? size - 2 : w - 2;
  }
  state->write = w;
  state->lfo = lfo;
  int32_t status = ClipAndWrite(output, block.values, block.count);
  // The phase is handed back to the caller only once the block is written; after a failed write,
  // saved_phase still holds the earlier value.
  if (status == kAudioOk) {
    state->saved_phase = state->lfo.phase;
    if (phase) *phase = state->saved_phase;
  }
  return status;
}

// ---- reverb ----

namespace {

// Gives the sections gains in geometric progression: a first gain of 0.5 with ratio 0.5 yields
// 0.5, 0.25, 0.125. A first gain that is not finite counts as 0, and a ratio that is not finite is
// replaced in the state itself. The limit of +-1 applies to the first gain.
void SetGains(CombReverbState* state, float first) {
  float g = std::isfinite(first) ? std::clamp(first, -1.0f, 1.0f) : 0.0f;
  if (!std::isfinite(state->gain_ratio)) state->gain_ratio = 0.0f;
  for (int32_t s = 0; s < state->sections; ++s) {
    state->section[s].gain = g;
    g *= state->gain_ratio;
  }
}

// Length in seconds to ring values, in whole frames so that a slot always belongs to the same
// channel: 0.25 s at 44100 Hz in stereo is 11025 frames, 22050 values. At least one frame, since
// the index arithmetic needs a size above zero.
int32_t RingValues(const CombReverbState* state, float length) {
  return std::max(1, DSPTrunc(static_cast<double>(state->rate) * length)) * state->channels;
}

}  // namespace

CombReverbState* CombReverbStateCreate(const AudioObject* input, int32_t sections, float first_gain,
                                       float gain_ratio, float first_length, float length_ratio) {
  if (!input) return nullptr;
  // Zeroed so that rings not yet allocated are null; the clean-up after a failed allocation below
  // depends on it.
  auto* state = static_cast<CombReverbState*>(std::calloc(1, sizeof(CombReverbState)));
  if (!state) return nullptr;
  state->sections = std::clamp(sections, 0, kCombReverbMaxSections);
  state->channels = ChannelsOf(input);
  state->rate = AudioObjectGetRate(input);
  state->gain_ratio = gain_ratio;
  state->length_ratio = length_ratio;
  state->feedback = first_gain;
  // Stored as passed, before the limits below, because CombReverbProcess compares it with the
  // caller's raw value; storing the limited one would look like a change on every block.
  state->first_length = first_length;
  // Negated so that NaN also becomes 0. Together with the ten-second cap this bounds the first
  // ring's allocation.
  if (!(first_length >= 0.0f)) first_length = 0.0f;
  if (first_length > 10.0f) first_length = 10.0f;
  SetGains(state, first_gain);
  float length = first_length;
  for (int32_t s = 0; s < state->sections; ++s) {
    CombReverbSection& section = state->section[s];
    section.length = length;
    // The allocated count stays fixed for the state's life, while size may later shrink and grow
    // again within it.
    section.size = section.allocated = RingValues(state, length);
    section.ring = static_cast<int32_t*>(std::calloc(static_cast<size_t>(section.size), sizeof(int32_t)));
    if (!section.ring) {
      CombReverbStateDestroy(state);
      return nullptr;
    }
    length *= length_ratio;
  }
  return state;
}

void CombReverbStateReset(CombReverbState* state) {
  if (!state) return;
  for (int32_t s = 0; s < state->sections; ++s) {
    CombReverbSection& section = state->section[s];
    // Clears the whole allocation, not just the part in use: a shortened ring can be lengthened
    // again and would otherwise bring back old sound.
    std::memset(section.ring, 0, static_cast<size_t>(section.allocated) * sizeof(int32_t));
    section.index = 0;
    section.smooth = 0.0f;
  }
}

void CombReverbStateDestroy(CombReverbState* state) {
  if (!state) return;
  // A ring that was never allocated is null, which free accepts, so a half-built state can be
  // destroyed too.
  for (int32_t s = 0; s < state->sections; ++s) std::free(state->section[s].ring);
  std::free(state);
}

int32_t CombReverbStateSize(const CombReverbState* state) {
  if (!state) return 0;
  int32_t bytes = 20;
  for (int32_t s = 0; s < state->sections; ++s) bytes += state->section[s].allocated * 4 + 12;
  return bytes;
}

// FastTrunc of two values at once.
inline __m128i FastTruncPair(__m128d v) {
  v = _mm_min_pd(_mm_max_pd(v, _mm_set1_pd(-2147483648.0)), _mm_set1_pd(2147483647.0));
  return _mm_cvttpd_epi32(v);
}

namespace {

// Lets single functions use AVX2 instructions while the rest is built for the baseline processor.
// Such a function may be called only after ReverbAvx2 has returned true, or the processor may
// fault on it.
#define REVERB_AVX2 [[gnu::target("avx2")]]

bool g_reverb_avx2_allowed = true;

bool ReverbAvx2() {
  // The processor is asked once; the flag is read on each call, so RealTimeReverbAllowAvx2 takes
  // effect from the next block.
  static const bool has = __builtin_cpu_supports("avx2");
  return has && g_reverb_avx2_allowed;
}

// The smoother values of a run, truncated: two at a time, or four with AVX2. Returns how many were done.
int32_t TruncateRunPairs(const float* part, int32_t* ms, int32_t n) {
  // Works in groups of four and leaves up to three values for the caller's scalar loop. The
  // aligned load needs part to start on a 16-byte boundary.
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 v = _mm_load_ps(part + i);
    const __m128i low = FastTruncPair(_mm_cvtps_pd(v));
    const __m128i high = FastTruncPair(_mm_cvtps_pd(_mm_movehl_ps(v, v)));
    // Each conversion leaves its two integers in the lower half of its register, so joining the
    // lower halves restores the order of the four.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ms + i), _mm_unpacklo_epi64(low, high));
  }
  return i;
}

// FastTrunc of four values. Below the range the conversion's own answer for a value it cannot hold is
// the lowest value, which is what the clamp gives: only the top needs one.
REVERB_AVX2 inline __m128i FastTruncQuad(__m256d v) {
  // Agrees with FastTruncPair for every value except NaN, which comes out as the highest integer
  // here and the lowest there. The two paths match only because the inputs are never NaN.
  return _mm256_cvttpd_epi32(_mm256_min_pd(v, _mm256_set1_pd(2147483647.0)));
}

REVERB_AVX2 int32_t TruncateRunQuads(const float* part, int32_t* ms, int32_t n) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i t = FastTruncQuad(_mm256_cvtps_pd(_mm_load_ps(part + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ms + i), t);
  }
  return i;
}

// A section's outputs (out <- trunc(x + m g)) and the next section's inputs (x <- trunc(m - out g)) from
// its truncated smoother values; as TruncateRun*, the count done is returned and the caller finishes.
int32_t SectionRunPairs(const int32_t* ms, int32_t* x, int32_t* out, int32_t n, float g) {
  // With x = 1000, m = 400 and g = 0.5 the output is 1200 and the next section's input is 400 -
  // 600 = -200. The second formula uses the output already truncated to an integer, as the scalar
  // loops do, so that all paths give identical samples.
  const __m128d gain = _mm_set1_pd(g);
  int32_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m128d mv = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ms + i)));
    const __m128d xv = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + i)));
    const __m128i o = FastTruncPair(_mm_add_pd(xv, _mm_mul_pd(mv, gain)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), o);
    const __m128i next_x = FastTruncPair(_mm_sub_pd(mv, _mm_mul_pd(_mm_cvtepi32_pd(o), gain)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(x + i), next_x);
  }
  return i;
}

REVERB_AVX2 int32_t SectionRunQuads(const int32_t* ms, int32_t* x, int32_t* out, int32_t n, float g) {
  const __m256d gain = _mm256_set1_pd(g);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d mv = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ms + i)));
    const __m256d xv = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)));
    const __m128i o = FastTruncQuad(_mm256_add_pd(xv, _mm256_mul_pd(mv, gain)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), o);
    const __m128i next_x = FastTruncQuad(_mm256_sub_pd(mv, _mm256_mul_pd(_mm256_cvtepi32_pd(o), gain)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x + i), next_x);
  }
  return i;
}

}  // namespace

void RealTimeReverbAllowAvx2(bool allow) { g_reverb_avx2_allowed = allow; }

// The comb sections over a block of at most kRealTimeBlockSamples values, with the arithmetic of one
// section's step: smoother <- keep x slot + k x smoother, m <- trunc(smoother), out <- trunc(x + m g)
// into the slot, x <- trunc(m - out g). Where a section's ring is at least as long as the block, the
// slots it reads are all from before the block, so its smoother runs first on its own (several
// sections' recursions side by side) and the rest goes two values at a time (four with AVX2).
void CombSectionsInTwoPasses(CombReverbState* state, int32_t used, int32_t* x, int32_t n, float keep,
                             float k) {
  if (n <= 0) return;
  const bool wide = ReverbAvx2();
  alignas(16) int32_t m[kCombReverbMaxSections][kRealTimeBlockSamples + 2];
  int32_t ahead[kCombReverbMaxSections];  // sections whose smoother runs first
  int32_t count = 0;
  for (int32_t s = 0; s < used; ++s)
    if (state->section[s].size >= n) ahead[count++] = s;
  // keep x slot for each value first (the slots lie in at most two runs of the ring), then the
  // recursions of up to sixteen sections side by side, then their truncations.
  // Groups of eight, twelve or sixteen lanes: a smaller group runs idle lanes beside it, as one
  // recursion alone would wait on itself, and a group of ten runs in twelve rather than sixteen.
  constexpr int32_t kMostLanes = 16;
  // The vector loads need every row aligned to 16 bytes, which holds as long as
  // kRealTimeBlockSamples + 4 is a multiple of four.
  alignas(16) float part[kMostLanes][kRealTimeBlockSamples + 4];
  // The lane count arrives as a type, so the inner loop has a length fixed at compile time and can
  // be unrolled or vectorised.
  auto recurse = [&](auto width, int32_t first, int32_t lanes) {
    constexpr int32_t kLanes = decltype(width)::value;
    float smooth[kLanes] = {};
    for (int32_t l = 0; l < lanes; ++l) {
      const CombReverbSection& c = state->section[ahead[first + l]];
      smooth[l] = c.smooth;
      // Values up to the end of the ring; the rest come from its start. With size 100, index 90
      // and n = 32, head is 10 and 22 values follow from slot 0.
      const int32_t head = std::min(n, c.size - c.index);
      for (int32_t i = 0; i < head; ++i) part[l][i] = keep * static_cast<float>(c.ring[c.index + i]);
      for (int32_t i = head; i < n; ++i) part[l][i] = keep * static_cast<float>(c.ring[i - head]);
    }
    // Idle lanes get zeros, so they compute 0 + k x 0 rather than reading uninitialised memory.
    // Their results are never stored.
    for (int32_t l = lanes; l < kLanes; ++l) std::fill_n(part[l], n, 0.0f);
    for (int32_t i = 0; i < n; ++i) {
      // Samples form the outer loop because each depends on the one before it in its lane; lanes
      // are independent. The scaled slots in part are overwritten by the smoother's values.
      for (int32_t l = 0; l < kLanes; ++l) part[l][i] = smooth[l] = part[l][i] + k * smooth[l];
    }
    for (int32_t l = 0; l < lanes; ++l) state->section[ahead[first + l]].smooth = smooth[l];
  };
  for (int32_t g = 0; g < count;) {
    const int32_t lanes = std::min(kMostLanes, count - g);
    if (lanes <= 8) {
      recurse(std::integral_constant<int32_t, 8>{}, g, lanes);
    } else if (lanes <= 12) {
      recurse(std::integral_constant<int32_t, 12>{}, g, lanes);
    } else {
      recurse(std::integral_constant<int32_t, 16>{}, g, lanes);
    }
    for (int32_t l = 0; l < lanes; ++l) {
      int32_t* ms = m[ahead[g + l]];
      // The vector routine returns how many values it did, and the scalar loop finishes the rest
      // with the same truncation.
      int32_t i = wide ? TruncateRunQuads(part[l], ms, n) : TruncateRunPairs(part[l], ms, n);
      for (; i < n; ++i) ms[i] = FastTrunc(part[l][i]);
    }
    g += lanes;
  }
  int32_t next = 0;
  for (int32_t s = 0; s < used; ++s) {
    CombReverbSection& c = state->section[s];
    // ahead lists its sections in ascending order, so one cursor is enough to tell them apart.
    // Sections must run in index order here, since x carries each one's result to the next.
    if (next < count && ahead[next] == s) {
      ++next;
      const int32_t* ms = m[s];
      // The outputs go into the ring from the section's index on (its slots were read for the smoother
      // already): straight there unless the ring wraps inside the block.
      const int32_t head = std::min(n, c.size - c.index);
      int32_t wrapped[kRealTimeBlockSamples + 2];
      int32_t* out = head == n ? c.ring + c.index : wrapped;
      int32_t i = wide ? SectionRunQuads(ms, x, out, n, c.gain) : SectionRunPairs(ms, x, out, n, c.gain);
      for (; i < n; ++i) {
        out[i] = FastTrunc(x[i] + static_cast<double>(ms[i]) * c.gain);
        x[i] = FastTrunc(ms[i] - static_cast<double>(out[i]) * c.gain);
      }
      if (out == wrapped) {
        std::memcpy(c.ring + c.index, wrapped, static_cast<size_t>(head) * sizeof(int32_t));
        std::memcpy(c.ring, wrapped + head, static_cast<size_t>(n - head) * sizeof(int32_t));
      }
      // The size is at least n here, so the ring wraps at most once: index 90 plus 32 in a ring of
      // 100 gives 22.
      c.index = (c.index + n) % c.size;
    } else {
      // This ring is shorter than the block, so values written early in the block are read again
      // later in it: with 20 slots, value 20 reads what value 0 stored. The smoother therefore
      // cannot run ahead and each step is done in full.
      int32_t index = c.index;
      float smooth = c.smooth;
      for (int32_t i = 0; i < n; ++i) {
        int32_t& slot = c.ring[index];
        smooth = keep * static_cast<float>(slot) + k * smooth;
        const int32_t mi = FastTrunc(smooth);
        const int32_t o = FastTrunc(x[i] + static_cast<double>(mi) * c.gain);
        slot = o;
        index = index + 1 == c.size ? 0 : index + 1;
        x[i] = FastTrunc(mi - static_cast<double>(o) * c.gain);
      }
      c.index = index;
      c.smooth = smooth;
    }
  }
}

// Passes the block through the sections in series and mixes the result with the dry signal. The
// ratios and the section count are used only when the state is made; later blocks follow the
// state's own copies, while feedback, first length, damping and sections in use may change from
// block to block.
int32_t CombReverbProcess(CombReverbState** holder, AudioObject* input, AudioObject* output, float wet_mix,
                          float feedback, float gain_ratio, int32_t /*tail*/, float /*floor*/,
                          float /*tail_seconds*/, float damping, float first_length, float length_ratio,
                          int32_t sections_used, int32_t sections, float feedback_limit, int32_t* work,
                          int32_t work_count) {
  DenormalGuard guard;
  if (!input || !output || !holder) return kAudioCallerError;
  RealTimeSoftClipInit();
  if (!*holder) {
    *holder = CombReverbStateCreate(input, sections, feedback_limit, gain_ratio, first_length, length_ratio);
    if (!*holder) return NoMemory(output);
  }
  CombReverbState* state = *holder;
  // A new state starts with feedback_limit stored as its feedback, so the first block corrects the
  // gains here if the requested feedback differs. The raw request is stored and only the gain is
  // limited.
  if (state->feedback != feedback) {
    state->feedback = feedback;
    SetGains(state, std::min(feedback, feedback_limit));
  }
  if (state->first_length != first_length) {
    state->first_length = first_length;
    float length = first_length;
    for (int32_t s = 0; s < state->sections; ++s) {
      CombReverbSection& section = state->section[s];
      section.length = length;
      // Rings are never reallocated while running, so a section cannot become longer than it was
      // when created. If the index falls outside a shortened ring, it restarts at 0.
      section.size = std::min(RingValues(state, std::max(length, 0.0f)), section.allocated);
      if (section.index >= section.size) section.index = 0;
      length *= state->length_ratio;
    }
  }
  const float half = state->rate / 2.0f;
  float k = 0.0f;
  // k is the share of the old smoother value that is kept: 6000 Hz at a rate of 48000 gives 1 -
  // 12000 / 48000 = 0.75. A negative damping gives 1, which freezes the smoother; half the rate or
  // more gives 0, no smoothing.
  if (damping < 0.0f) {
    k = 1.0f;
  } else if (damping < half) {
    k = 1.0f - 2.0f * damping / state->rate;
  }
  // Sections beyond this count are skipped and keep their ring contents, index and smoother until
  // they are used again.
  const int32_t used = std::clamp(sections_used, 0, state->sections);

  KernelBlock block;
  if (int32_t status = ReadBlock(input, work, work_count, block); status != kAudioOk) return status;
  const double wet = wet_mix;
  // Section by section over the block: a section's run depends only on the previous section's output
  // for the same sample and on its own ring, so this is the sample-by-sample order's result, with a
  // section's state held in registers for the whole block.
  const int32_t n = block.count;
  int32_t* x = block.values;
  // The sections overwrite x, so the dry signal needs its own copy. The stack buffer avoids an
  // allocation for blocks of the usual size.
  int32_t dry_stack[kRealTimeBlockSamples];
  std::vector<int32_t> dry_heap;
  int32_t* dry = dry_stack;
  if (n > kRealTimeBlockSamples) {
    dry_heap.resize(static_cast<size_t>(n));
    dry = dry_heap.data();
  }
  for (int32_t i = 0; i < n; ++i) dry[i] = x[i] = ToWorking(x[i]);
  const float keep = 1.0f - k;
  struct Lane {
    int32_t* ring;
    int32_t size;
    int32_t index;
    double gain;
    float smooth;
    void Step(int32_t& xi, float keep_, float k_) {
      int32_t& slot = ring[index];
      smooth = keep_ * static_cast<float>(slot) + k_ * smooth;  // the one-pole smoother
      const int32_t m = FastTrunc(smooth);
      const int32_t out = FastTrunc(xi + static_cast<double>(m) * gain);
      slot = out;
      index = index + 1 == size ? 0 : index + 1;
      xi = FastTrunc(m - static_cast<double>(out) * gain);
    }
  };
  auto lane = [&](int32_t s) {
    const CombReverbSection& c = state->section[s];
    return Lane{c.ring, c.size, c.index, c.gain, c.smooth};
  };
  auto keep_lane = [&](int32_t s, const Lane& l) {
    state->section[s].index = l.index;
    state->section[s].smooth = l.smooth;
  };
  // The two-pass routine has scratch rows of fixed length, so a longer block must take the
  // sample-by-sample path.
  if (n <= kRealTimeBlockSamples) {
    CombSectionsInTwoPasses(state, used, x, n, keep, k);
  } else {
    for (int32_t s = 0; s < used; ++s) {
      Lane a = lane(s);
      for (int32_t i = 0; i < n; ++i) a.Step(x[i], keep, k);
      keep_lane(s, a);
    }
  }
  // Linear mix: wet 0.25 with a reverb value of 800 and a dry value of 400 gives 200 + 300 = 500.
  for (int32_t i = 0; i < n; ++i) x[i] = DSPTrunc(wet * x[i] + dry[i] * (1.0 - wet));
  return ClipAndWrite(output, x, n);
}

// ---- distortion ----

int32_t AlternatingGainDistort(AudioObject* input, AudioObject* output, float drive, float gain) {
  DenormalGuard guard;
  if (!input || !output) return kAudioCallerError;
  const int32_t channels = ChannelsOf(input);
  for (int32_t i = 0;; ++i) {
    const float g = i % 2 == 0 ? 1.0f + drive : 1.0f - drive;
    for (int32_t c = 0; c < channels; ++c) {
      int32_t sample = 0;
      int32_t status = AudioObjectReadSample(input, &sample);
      if (status == kAudioEndOfFile) return AudioObjectFinish(output);
      if (status != kAudioOk) return status;
      const float v = static_cast<float>(sample) * g * gain;
      if (int32_t w = AudioObjectWriteSample(output, DSPTrunc(v)); w != kAudioOk) return w;
    }
  }
}

int32_t RealTimeDistort(AudioObject* input, AudioObject* output, float drive, float gain, int32_t variant,
                        int32_t* work, int32_t work_count) {
  if (variant == 1) return AlternatingGainDistort(input, output, drive, gain);
  // Without work memory the job goes to the whole-stream version; with it, one call handles at
  // most work_count values and needs no allocation.
  if (!work || work_count <= 0) return AudioObjectDistort(input, output, drive, gain);
  DenormalGuard guard;
  KernelBlock block;
  if (int32_t status = ReadBlock(input, work, work_count, block); status != kAudioOk) return status;
  DistortValues(block.values, block.count, drive, gain);
  return WriteAll(output, block.values, static_cast<size_t>(block.count));
}

// ---- start-up ----

namespace {

// Nothing checks the cast, so a state must reach only the table entries of its own kind.
template <typename T>
T* As(void* state) {
  return static_cast<T*>(state);
}

RealTimeKernelTable MakeKernelTable() {
  // Empty to begin with: the filter state gets a destroy entry below but none for reset or size,
  // so those two stay empty.
  RealTimeKernelTable t{};
  t.format_create = [](float rate, int32_t bytes, int32_t channels) -> AudioFormat* {
    AudioFormat* format = AudioFormatCreate();
    // A format that cannot be set up is destroyed here, so the caller gets either a usable format
    // or null and has nothing to release.
    if (format && AudioFormatSet(format, rate, bytes, kAudioEncodingSigned, channels) != kAudioOk) {
      AudioFormatDestroy(format);
      return nullptr;
    }
    return format;
  };
  t.format_destroy = [](AudioFormat* format) { AudioFormatDestroy(format); };
  t.source_create = [](const AudioFormat* format, void* buffer, int32_t frames) {
    return AudioObjectCreateFromBuffer(format, buffer, frames);
  };
  t.sink_create = [](const AudioFormat* format, void* buffer, int32_t frames) {
    return AudioObjectCreateBuffer(format, buffer, frames);
  };
  t.object_destroy = [](AudioObject* object) { AudioObjectDestroy(object); };
  t.object_rewind = [](AudioObject* object) { return AudioObjectSeek(object, 0); };
  // Gives the current position in frames, not the object's length.
  t.object_frames = [](AudioObject* object) { return AudioObjectTell(object); };
  t.filter = [](AudioObject* in, AudioObject* out, int32_t mode, float f, float q, float gain, void** state,
                int32_t* work, int32_t count) {
    // The host holds states as untyped pointers; passing the holder's address on lets the kernel
    // create its state there on first use.
    return ResonantFilterProcess(in, out, mode, f, q, gain, reinterpret_cast<ResonantFilterState**>(state),
                                 work, count);
  };
  t.flange = [](void** state, AudioObject* in, AudioObject* out, int32_t taps, float feedback, float depth,
                float max_delay, float zero, float rate, float* phase, int32_t waveform, int32_t zero2,
                int32_t* work, int32_t count) {
    return ModDelayProcess(reinterpret_cast<ModDelayState**>(state), in, out, taps, feedback, depth,
                           max_delay, zero, rate, phase, waveform, zero2, work, count);
  };
  t.delay = [](void** state, AudioObject* in, AudioObject* out, float wet, float feedback, int32_t tail,
               float floor, float limit, float delay, float greatest, int32_t* work, int32_t count) {
    return DelaySweepProcess(reinterpret_cast<DelaySweepState**>(state), in, out, wet, feedback, tail, floor,
                             limit, delay, greatest, work, count);
  };
  t.reverb = [](void** state, AudioObject* in, AudioObject* out, float wet, float feedback, float ratio,
                int32_t tail, float floor, float tail_seconds, float damping, float first, float length_ratio,
                int32_t used, int32_t sections, float limit, int32_t* work, int32_t count) {
    return CombReverbProcess(reinterpret_cast<CombReverbState**>(state), in, out, wet, feedback, ratio, tail,
                             floor, tail_seconds, damping, first, length_ratio, used, sections, limit, work,
                             count);
  };
  t.distort = [](AudioObject* in, AudioObject* out, float drive, float gain, int32_t variant, int32_t* work,
                 int32_t count) { return RealTimeDistort(in, out, drive, gain, variant, work, count); };

  t.state_reset[kRealTimeFlangeState] = [](void* s) { ModDelayStateReset(As<ModDelayState>(s)); };
  t.state_reset[kRealTimeReverbState] = [](void* s) { CombReverbStateReset(As<CombReverbState>(s)); };
  t.state_reset[kRealTimeDelayState] = [](void* s) { DelaySweepStateReset(As<DelaySweepState>(s)); };
  t.state_destroy[kRealTimeFilterState] = [](void* s) {
    ResonantFilterStateDestroy(As<ResonantFilterState>(s));
  };
  t.state_destroy[kRealTimeFlangeState] = [](void* s) { ModDelayStateDestroy(As<ModDelayState>(s)); };
  t.state_destroy[kRealTimeReverbState] = [](void* s) { CombReverbStateDestroy(As<CombReverbState>(s)); };
  t.state_destroy[kRealTimeDelayState] = [](void* s) { DelaySweepStateDestroy(As<DelaySweepState>(s)); };
  t.state_size[kRealTimeFlangeState] = [](const void* s) {
    return ModDelayStateSize(static_cast<const ModDelayState*>(s));
  };
  t.state_size[kRealTimeReverbState] = [](const void* s) {
    return CombReverbStateSize(static_cast<const CombReverbState*>(s));
  };
  t.state_size[kRealTimeDelayState] = [](const void* s) {
    return DelaySweepStateSize(static_cast<const DelaySweepState*>(s));
  };
  return t;
}

}  // namespace

void InstallRealTimeHost() {
  const RealTimeKernelTable table = MakeKernelTable();
  SetRealTimeKernelTable(&table);
  MixerInitRealTimeDSP();

  // Taken by reference so that the assignments fill the shared record the presets call through.
  // Each entry simply forwards to the mixer function of the same name.
  RealTimeHostCalls& calls = GetRealTimeHostCalls();
  calls.MixerSetRealTimeDSPAlgorithm = [](int slot, int code) { MixerSetRealTimeDSPAlgorithm(slot, code); };
  calls.MixerSetRealTimeDSP = [](int slot, float p1, float p2, float p3, float p4, float p5, float p6) {
    MixerSetRealTimeDSP(slot, p1, p2, p3, p4, p5, p6);
  };
  calls.MixerSetProcessingGeometry = [](int geometry) { MixerSetProcessingGeometry(geometry); };
  calls.MixerSetFXGain = [](float gain) { MixerSetFXGain(gain); };
  calls.MixerSetFXMix = [](float mix) { MixerSetFXMix(mix); };
  calls.MixerSetDSPOn = [] { MixerSetDSPOn(); };
  calls.MixerSetDSPOff = [] { MixerSetDSPOff(); };
  calls.MixerSetPreset = [](int preset) { MixerSetPreset(preset); };
  calls.MixerInitPreset = [](int preset) { return MixerInitPreset(preset); };
  calls.MixerDestroyAll = [] { MixerDestroyAll(); };
}
