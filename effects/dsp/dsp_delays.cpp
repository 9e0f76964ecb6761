/*
 * Runs an echo, a reverb and a mix of several sounds over whole audio objects. Echo and reverb
 * take values through ToWorking into a smaller range, send them through delay rings and the soft
 * limiter, and return them through FromWorking. The rings belong to an EchoLine or Reverb that
 * must be created first and destroyed afterwards; processing leaves their contents and positions
 * changed, so a second call carries on from the first. The tail-length functions decide how far
 * the output runs past the input before processing starts. The list mix keeps no state and sums
 * its sources as floats.
 */
#include "effects/dsp/dsp_delays.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/realtime/dsp_shared.h"
#include "audio/realtime/dsp_stream.h"
#include "audio/soundobj/audio_convert.h"
#include "audio/soundobj/audio_object.h"

using dsp_internal::FromWorking;
using dsp_internal::ReadAll;
using dsp_internal::ToWorking;
using dsp_internal::WithStored;
using dsp_internal::WriteAll;

namespace {

// Counted in interleaved values, not frames: in stereo it covers 500 frames.
constexpr int32_t kCapFade = 1000;
// Ring sizes are this times the channel count in an int32_t, which holds for up to 31 channels.
constexpr int64_t kMaxRingFrames = 1 << 26;
// Frames of a reverb block: its sections' smoother rows and the chain stay in the first-level cache.
constexpr int32_t kReverbBlock = 512;
// SmoothEight is written for exactly two vectors of four floats, so this cannot change on its own.
constexpr int32_t kSmoothLanes = 8;  // smoothers stepped side by side

// DSPTrunc without branches: NaN to 0, then the 32-bit range, then truncation.
inline int32_t TruncFast(double value) {
#if defined(__SSE2__)
  __m128d x = _mm_set_sd(value);
  // NaN has to go first: _mm_min_sd returns its second operand when one is NaN, which would turn
  // it into 2147483647.
  x = _mm_and_pd(x, _mm_cmpord_sd(x, x));
  x = _mm_min_sd(x, _mm_set_sd(2147483647.0));
  x = _mm_max_sd(x, _mm_set_sd(-2147483648.0));
  return _mm_cvttsd_si32(x);
#else
  return DSPTrunc(value);
#endif
}

#if defined(__SSE2__)
// TruncFast on two values, in the low half.
inline __m128i TruncPair(__m128d x) {
  // Must agree with TruncFast value for value, because SectionPass switches between the widths
  // within one block.
  x = _mm_and_pd(x, _mm_cmpord_pd(x, x));
  x = _mm_min_pd(x, _mm_set1_pd(2147483647.0));
  x = _mm_max_pd(x, _mm_set1_pd(-2147483648.0));
  return _mm_cvttpd_epi32(x);
}
#endif

#if defined(__x86_64__)
// Lets single functions use AVX2 in a build for plain x86-64. They may be called only after
// HasAvx2 has returned true.
#define REVERB_AVX2 [[gnu::target("avx2")]]

REVERB_AVX2 inline __m128i TruncQuad(__m256d x) {
  x = _mm256_and_pd(x, _mm256_cmp_pd(x, x, _CMP_ORD_Q));
  x = _mm256_min_pd(x, _mm256_set1_pd(2147483647.0));
  x = _mm256_max_pd(x, _mm256_set1_pd(-2147483648.0));
  return _mm256_cvttpd_epi32(x);
}

// SectionPass's steps four at a time; returns how many it did.
REVERB_AVX2 int32_t SectionPassAvx2(const float* from, int32_t* chain, int32_t* ring, int32_t count,
                                    double gain) {
  // The multiplication and the addition stay separate instructions. A fused one would round once
  // instead of twice, and the output would then depend on the processor.
  const __m256d g = _mm256_set1_pd(gain);
  int32_t t = 0;
  for (; t + 4 <= count; t += 4) {
    const __m128i dl = TruncQuad(_mm256_cvtps_pd(_mm_loadu_ps(from + t)));
    const __m256d dld = _mm256_cvtepi32_pd(dl);
    const __m256d c = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chain + t)));
    const __m128i w = TruncQuad(_mm256_add_pd(c, _mm256_mul_pd(dld, g)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ring + t), w);
    const __m128i next = TruncQuad(_mm256_sub_pd(dld, _mm256_mul_pd(_mm256_cvtepi32_pd(w), g)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chain + t), next);
  }
  return t;
}

bool HasAvx2() {
  // The processor is asked once, at the first call; later calls read the stored answer.
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Eight sections' one-pole smoothers (OnePoleSmooth) over `count` values of their rows, `stride` apart,
// in place: the inputs in, the states out. Four sections share a vector, four frames of them turned
// into four vectors of one frame each, two such recursions side by side.
void SmoothEight(float* rows, int32_t stride, int32_t count, float* state, float k) {
  // The weights of the new input and the old state add up to one, so a constant input settles at
  // its own value.
  const float take = 1.0f - k;
  float* r[kSmoothLanes];
  for (int32_t j = 0; j < kSmoothLanes; ++j) r[j] = rows + static_cast<size_t>(j) * stride;
  int32_t t = 0;
#if defined(__SSE2__)
  const __m128 in = _mm_set1_ps(take);
  const __m128 keep = _mm_set1_ps(k);
  __m128 a = _mm_loadu_ps(state);
  __m128 b = _mm_loadu_ps(state + 4);
  auto four = [&](__m128& s, float* const* row) {
    __m128 x0 = _mm_loadu_ps(row[0] + t);
    __m128 x1 = _mm_loadu_ps(row[1] + t);
    __m128 x2 = _mm_loadu_ps(row[2] + t);
    __m128 x3 = _mm_loadu_ps(row[3] + t);
    // Before the turn x0 holds four successive values of one section; after it, x0 holds one
    // moment of four sections. That puts the recursion between vectors instead of inside one.
    _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
    // These four steps must keep their order, as each takes the state that the one before it left
    // in s.
    x0 = s = _mm_add_ps(_mm_mul_ps(in, x0), _mm_mul_ps(keep, s));
    x1 = s = _mm_add_ps(_mm_mul_ps(in, x1), _mm_mul_ps(keep, s));
    x2 = s = _mm_add_ps(_mm_mul_ps(in, x2), _mm_mul_ps(keep, s));
    x3 = s = _mm_add_ps(_mm_mul_ps(in, x3), _mm_mul_ps(keep, s));
    _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
    _mm_storeu_ps(row[0] + t, x0);
    _mm_storeu_ps(row[1] + t, x1);
    _mm_storeu_ps(row[2] + t, x2);
    _mm_storeu_ps(row[3] + t, x3);
  };
  for (; t + 4 <= count; t += 4) {
    four(a, r);
    four(b, r + 4);
  }
  // The states go back to memory before the loop below, which picks them up from there for the
  // remaining values.
  _mm_storeu_ps(state, a);
  _mm_storeu_ps(state + 4, b);
#endif
  // With a count of 10 the vectors cover values 0 to 7 and this loop 8 and 9; without SSE2 it does
  // the whole row.
  for (int32_t j = 0; j < kSmoothLanes; ++j) {
    float v = state[j];
    for (int32_t u = t; u < count; ++u) r[j][u] = v = take * r[j][u] + k * v;
    state[j] = v;
  }
}

#if defined(__x86_64__)
// MixPass four values at a time; returns how many it did.
REVERB_AVX2 int32_t MixPassAvx2(int32_t* values, const int32_t* chain, int32_t count, double wet,
                                double dry) {
  const __m256d w = _mm256_set1_pd(wet);
  const __m256d d = _mm256_set1_pd(dry);
  int32_t t = 0;
  for (; t + 4 <= count; t += 4) {
    auto* at = reinterpret_cast<__m128i*>(values + t);
    const __m256d c = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chain + t)));
    // The arithmetic shift stands where the scalar loop in MixPass calls ToWorking, so the two
    // conversions have to agree.
    const __m256d x = _mm256_cvtepi32_pd(_mm_srai_epi32(_mm_loadu_si128(at), 8));
    _mm_storeu_si128(at, TruncQuad(_mm256_add_pd(_mm256_mul_pd(w, c), _mm256_mul_pd(x, d))));
  }
  return t;
}
#endif

// The wet chain and the dry input (stream values, into the working range) into `values`.
void MixPass(int32_t* values, const int32_t* chain, int32_t count, double wet, double dry) {
  int32_t t = 0;
#if defined(__x86_64__)
  if (HasAvx2()) t = MixPassAvx2(values, chain, count, wet, dry);
#endif
  // `values` is input and output at once: the dry value is read from the slot that the mix then
  // replaces.
  for (; t < count; ++t) values[t] = TruncFast(wet * chain[t] + ToWorking(values[t]) * dry);
}

// One section over `count` samples of the block: its smoothed reads `from`, the chain's values in
// `chain` (replaced by the section's outputs), the new ring values into `ring`.
void SectionPass(const float* from, int32_t* chain, int32_t* ring, int32_t count, double gain) {
  // The widths hand over to one another through t: with AVX2, seven values go as four, two and
  // one.
  int32_t t = 0;
#if defined(__x86_64__)
  if (HasAvx2()) t = SectionPassAvx2(from, chain, ring, count, gain);
#endif
#if defined(__SSE2__)
  const __m128d g2 = _mm_set1_pd(gain);
  for (; t + 2 <= count; t += 2) {
    // Two floats at any alignment (from + t is only 4-byte aligned).
    const __m128 f = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + t)));
    const __m128i dl = TruncPair(_mm_cvtps_pd(f));
    const __m128d dld = _mm_cvtepi32_pd(dl);
    const __m128d c = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(chain + t)));
    // The value written to the ring is computed before the section's output, which is formed from
    // its truncated form.
    const __m128i w = TruncPair(_mm_add_pd(c, _mm_mul_pd(dld, g2)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(ring + t), w);
    const __m128i next = TruncPair(_mm_sub_pd(dld, _mm_mul_pd(_mm_cvtepi32_pd(w), g2)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(chain + t), next);
  }
#endif
  // An all-pass step: with gain 0.5, a chain value of 1000 and a delayed value of 200, the ring
  // gets 1000 + 100 = 1100 and the chain 200 - 550 = -350. Each truncation is part of the result,
  // so the vector loops above truncate at the same three places.
  for (; t < count; ++t) {
    const int32_t dl = TruncFast(from[t]);
    const int32_t w = TruncFast(chain[t] + static_cast<double>(dl) * gain);
    ring[t] = w;
    chain[t] = TruncFast(dl - static_cast<double>(w) * gain);
  }
}

int32_t ChannelsOf(const AudioObject* stream) { return std::max(1, AudioObjectGetChannels(stream)); }

// trunc(input length + rate x limit x channels), bounded.
int64_t TailCap(const AudioObject* stream, float limit) {
  // Counts values, not frames: a stereo sound of 88200 values at 44100 Hz with a limit of 10 s
  // gives 88200 + 882000 = 970200. NaN and negative results become 0.
  double cap = std::floor(static_cast<double>(AudioObjectGetLength(stream)) +
                          static_cast<double>(AudioObjectGetRate(stream)) * limit * ChannelsOf(stream));
  if (!(cap >= 0.0)) cap = 0.0;
  return static_cast<int64_t>(std::min(cap, static_cast<double>(kDSPMaxOutputSamples)));
}

// Passes of the echo tail.
int64_t EchoCount(const AudioObject* stream, const EchoLine* line, float feedback, int32_t tail, float floor,
                  float limit) {
  if (!tail) return 0;
  // Without feedback the ring still holds one delay's worth of sound, which a single pass plays
  // out.
  if (!(feedback > 0.0f)) return 1;
  if (feedback < 1.0f) {
    // The number of passes after which feedback to that power reaches the floor, rounded: 0.5 and
    // a floor of 0.001 give 9.97, so 10. A floor above 1 makes it negative, and the check below
    // then gives 0 or no tail.
    double c =
        std::floor(std::log(static_cast<double>(floor)) / std::log(static_cast<double>(feedback)) + 0.5);
    if (!(c >= 0.0)) return 0;
    return static_cast<int64_t>(std::min(c, static_cast<double>(kDSPMaxOutputSamples)));
  }
  // As many passes as the limit allows; one more so that the cap, not the count, ends the tail.
  int64_t room = TailCap(stream, limit) - AudioObjectGetLength(stream);
  return room / std::max(1, line->length) + 1;
}

// The limiter works on the working range, so it has to run before the values are scaled back. The
// vector is changed in place.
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
    // Values beyond the predicted length are kept, so the buffer is never cut below what was read.
    values.resize(static_cast<size_t>(std::max(length, *read)), 0);
  } catch (const std::bad_alloc&) {
    return kAudioOutOfMemory;
  }
  return kAudioOk;
}

}  // namespace

// ---- echo ----

EchoLine* EchoLineCreate(const AudioObject* stream, float seconds) {
  if (!stream) return nullptr;
  const int32_t channels = ChannelsOf(stream);
  // Sizes in single precision, the precision they are given in (0.3 s at 44100 Hz is 13230 frames).
  double frames = std::floor(static_cast<double>(AudioObjectGetRate(stream) * seconds));
  if (!(frames >= 1.0)) frames = 1.0;  // a line needs a value to hold
  frames = std::min(frames, static_cast<double>(kMaxRingFrames));
  // The ring holds whole interleaved frames, so the slot at the position belongs to the channel of
  // the value being processed. In stereo, 0.3 s at 44100 Hz takes 26460 slots.
  int32_t length = static_cast<int32_t>(frames) * channels;
  if (length < 2) length = 2;  // the last pass fades over D - 1
  // Zeroed memory gives a position of 0 and, in the ring below, a line that starts silent.
  auto* line = static_cast<EchoLine*>(std::calloc(1, sizeof(EchoLine)));
  if (!line) return nullptr;
  line->values = static_cast<int32_t*>(std::calloc(static_cast<size_t>(length), sizeof(int32_t)));
  if (!line->values) {
    std::free(line);
    return nullptr;
  }
  line->length = length;
  return line;
}

void EchoLineDestroy(EchoLine* line) {
  if (!line) return;
  std::free(line->values);
  std::free(line);
}

int32_t EchoTailLength(const AudioObject* stream, const EchoLine* line, float feedback, int32_t tail,
                       float floor, float limit) {
  if (!stream || !line) return 0;
  const int64_t n = AudioObjectGetLength(stream);
  // The cap never falls below the input's length, so a small limit shortens only the tail.
  const int64_t cap = std::max(TailCap(stream, limit), n);
  const int64_t c = EchoCount(stream, line, feedback, tail, floor, limit);
  // The pass count is bounded before it is multiplied by the line length. A mono input of 44100
  // values, a line of 13230 and 10 passes ask for 176400 values.
  const int64_t wanted = n + std::min<int64_t>(c, kDSPMaxOutputSamples) * line->length;
  return static_cast<int32_t>(std::min({cap, wanted, static_cast<int64_t>(kDSPMaxOutputSamples)}));
}

int32_t AudioObjectEcho(EchoLine* line, AudioObject* input, AudioObject* output, float g1, float g2,
                        int32_t tail, float floor, float limit) {
  DenormalGuard guard;  // recursions decaying toward zero must not crawl through denormals
  if (!line || !line->values || !input || !output) return kAudioCallerError;
  // The length sizes the buffer and the pass count drives the tail loop; both come from the same
  // arguments so that they match.
  const int64_t length = EchoTailLength(input, line, g2, tail, floor, limit);
  const int64_t passes = EchoCount(input, line, g2, tail, floor, limit);
  const int64_t cap = std::max(TailCap(input, limit), static_cast<int64_t>(AudioObjectGetLength(input)));
  std::vector<int32_t> values;
  int64_t n = 0;
  if (int32_t status = ReadInto(input, values, length, &n); status != kAudioOk) return status;
  int32_t* ring = line->values;
  const int32_t d = line->length;
  int32_t pos = line->position;
  for (int64_t i = 0; i < n; ++i) {
    int32_t x = ToWorking(values[i]);
    // The slot holds what was written one line length ago and must be read before it is replaced.
    // With x = 1000, r = 400, g1 = 0.5 and g2 = 0.25 the ring gets 1100 and the output 1200; g1
    // shapes only what is heard, g2 what comes round again.
    int32_t r = ring[pos];
    ring[pos] = DSPTrunc(x + static_cast<double>(g2) * r);
    values[i] = DSPTrunc(static_cast<double>(x) + DSPTrunc(static_cast<double>(g1) * r));
    if (++pos == d) pos = 0;
  }
  const int64_t end = static_cast<int64_t>(values.size());
  int64_t j = n;
  // The input is over, so the ring feeds only on itself, shrinking by g2 with each pass. The
  // buffer's end can stop the loop in the middle of a pass.
  for (int64_t k = 0; k < passes && j < end; ++k) {
    for (int32_t p = 0; p < d && j < end; ++p) {
      int32_t r = ring[pos];
      ring[pos] = DSPTrunc(static_cast<double>(g2) * r);
      int32_t w = DSPTrunc(static_cast<double>(g1) * r);
      // The last pass fades in a straight line to 0: over a line of 5 values the weights are 1,
      // .75, .5, .25, 0. Without feedback the single pass is left at full level.
      if (g2 > 0.0f && k == passes - 1) w = DSPTrunc(static_cast<double>(w) * ((d - 1) - p) / (d - 1));
      values[j] = w;
      // A tail that runs into the cap is faded as well, down to 1/1000 at the last value, so that
      // it does not break off. It comes on top of the last pass's fade.
      if (j > cap - kCapFade) values[j] = DSPTrunc(static_cast<double>(values[j]) * (cap - j) / kCapFade);
      ++j;
      if (++pos == d) pos = 0;
    }
  }
  // Together with the ring's contents this lets the next call on the same line continue the echo.
  line->position = pos;
  return FinishWorking(output, values);
}

// ---- reverb ----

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
  // Set before the rings are allocated, so that ReverbDestroy can clean up after a failure
  // half-way; sections not reached yet hold null, which free accepts.
  reverb->count = count;
  const int32_t channels = ChannelsOf(stream);
  const float rate = AudioObjectGetRate(stream);
  for (int32_t k = 0; k < count; ++k) {
    double frames = std::floor(static_cast<double>(rate * delays[k]));
    if (!(frames >= 1.0)) frames = 1.0;  // a section of no length has nothing to delay by
    frames = std::min(frames, static_cast<double>(kMaxRingFrames));
    ReverbSection& s = reverb->sections[k];
    // As in the echo, a whole number of interleaved frames, so channels do not mix in the ring.
    s.length = static_cast<int32_t>(frames) * channels;
    s.values = static_cast<int32_t*>(std::calloc(static_cast<size_t>(s.length), sizeof(int32_t)));
    if (!s.values) {
      ReverbDestroy(reverb);
      return nullptr;
    }
  }
  return reverb;
}

Reverb* ReverbCreateGeometric(const AudioObject* stream, int32_t count, float first, float ratio) {
  if (count < 1) return nullptr;
  std::vector<float> delays;
  try {
    delays.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // A first delay of 0.1 s and a ratio of 0.5 give 0.1, 0.05 and 0.025 s for three sections.
  float delay = first;
  for (int32_t k = 0; k < count; ++k) {
    delays[k] = delay;
    delay = ratio * delay;
  }
  return ReverbCreate(stream, count, delays.data());
}

void ReverbDestroy(Reverb* reverb) {
  if (!reverb) return;
  if (reverb->sections) {
    for (int32_t k = 0; k < reverb->count; ++k) std::free(reverb->sections[k].values);
  }
  std::free(reverb->sections);
  std::free(reverb);
}

int32_t ReverbTailLength(const AudioObject* stream, const Reverb* reverb, const float* gains, int32_t tail,
                         float floor, float limit) {
  if (!stream || !reverb || reverb->count < 1 || !gains) return 0;
  const int64_t n = AudioObjectGetLength(stream);
  if (!tail) return static_cast<int32_t>(n);
  int32_t longest = 0;
  // The longest section stands for the whole reverb; among equals the first one, and its gain,
  // counts.
  for (int32_t k = 1; k < reverb->count; ++k) {
    if (reverb->sections[k].length > reverb->sections[longest].length) longest = k;
  }
  const double length = reverb->sections[longest].length;
  const double gain = gains[longest];
  const int64_t cap = std::max(TailCap(stream, limit), n);
  double e;
  if (gain > 0.0 && gain < 1.0) {
    // The time for repeated trips through that section to decay to the floor: 4410 values, a gain
    // of 0.5 and a floor of 0.001 give 43949 values. A gain of 1 or more does not decay and runs
    // to the cap; one of 0 or less gets a single trip.
    e = std::floor(length * std::log(static_cast<double>(floor)) / std::log(gain));
  } else if (gain >= 1.0) {
    e = static_cast<double>(cap - n);
  } else {
    e = length;
  }
  if (!(e >= 0.0)) e = 0.0;
  e = std::min(e, static_cast<double>(kDSPMaxOutputSamples));
  return static_cast<int32_t>(
      std::min({cap, n + static_cast<int64_t>(e), static_cast<int64_t>(kDSPMaxOutputSamples)}));
}

namespace {
// One gain for each section, each the one before times the ratio; no reverb gives an empty list.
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
  return ReverbTailLength(stream, reverb, gains.data(), tail, floor, limit);
}

int32_t AudioObjectReverb(Reverb* reverb, AudioObject* input, AudioObject* output, float mix,
                          const float* gains, int32_t tail, float floor, float limit, float cutoff) {
  DenormalGuard guard;  // recursions decaying toward zero must not crawl through denormals
  if (!reverb || reverb->count < 1 || !gains || !input || !output) return kAudioCallerError;
  const float k = OnePoleCoefficient(cutoff, AudioObjectGetRate(input));
  const int64_t length = ReverbTailLength(input, reverb, gains, tail, floor, limit);
  // A memory source and sink of one layout: the stored values are decoded straight into the sound's
  // buffer (not zeroed: every value of it is written) and encoded straight into the sink's storage.
  const bool stored = dsp_internal::StoredAsRead(input, output);
  std::vector<int32_t> read;
  std::unique_ptr<int32_t[]> own;
  int32_t* values = nullptr;
  int64_t n = 0;
  int64_t end = 0;
  if (stored) {
    n = std::max<int64_t>(0, static_cast<int64_t>(input->length) - input->position);
    end = std::max(length, n);
    own.reset(new (std::nothrow) int32_t[static_cast<size_t>(std::max<int64_t>(end, 1))]);
    if (!own) return kAudioOutOfMemory;
    values = own.get();
    WithStored(input, [&](const auto* from, const auto& codec) {
      for (int64_t i = 0; i < n; ++i) values[i] = codec.Decode(from[i]);
    });
    // Decoding straight from storage bypasses the read call, so the position is moved on here as a
    // read would do.
    input->position += static_cast<int32_t>(n);
  } else {
    if (int32_t status = ReadInto(input, read, length, &n); status != kAudioOk) return status;
    values = read.data();
    end = static_cast<int64_t>(read.size());
  }
  const double wet = mix;
  const double dry_part = 1.0 - static_cast<double>(mix);
  // Every section delays by at least its length, so over a block no longer than the shortest section a
  // section reads only values written before the block. So the smoothers, whose inputs are those reads,
  // run side by side over the block first (their recursions are the chain's only serial steps), and then
  // each section in turn finishes its samples with no recursion left (the same arithmetic per sample).
  const int32_t count_sections = reverb->count;
  int32_t shortest = reverb->sections[0].length;
  for (int32_t q = 1; q < count_sections; ++q) shortest = std::min(shortest, reverb->sections[q].length);
  // Sections of 4410 and 300 values give blocks of 300. A longer block would make the shortest
  // section read slots that this same block has yet to fill.
  const int32_t block = std::clamp(shortest, 1, kReverbBlock);
  // Ten sections are rounded up to 16 rows, as SmoothEight takes eight at a time. The spare rows
  // and their states start at zero and are not read by the section loops.
  const int32_t lanes = (count_sections + kSmoothLanes - 1) / kSmoothLanes * kSmoothLanes;
  std::vector<int32_t> chain;
  std::vector<float> rows;  // per section, its ring's reads over the block, then its smoother's outputs
  std::vector<float> states;
  try {
    rows.resize(static_cast<size_t>(block) * lanes);
    chain.resize(static_cast<size_t>(block));
    states.resize(static_cast<size_t>(lanes));
  } catch (const std::bad_alloc&) {
    return kAudioOutOfMemory;
  }
  for (int32_t q = 0; q < count_sections; ++q) states[q] = reverb->sections[q].smooth;
  for (int64_t start = 0; start < end; start += block) {
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(block, end - start));
    const bool in_tail = start >= n;
    if (in_tail && !tail) break;
    // A block may straddle the end of the input: its first `live` values carry sound, and the rest
    // drive the sections with silence.
    const int32_t live = in_tail ? 0 : static_cast<int32_t>(std::min<int64_t>(count, n - start));
    for (int32_t t = 0; t < live; ++t) chain[t] = ToWorking(values[start + t]);
    std::fill(chain.begin() + live, chain.begin() + count, 0);
    for (int32_t q = 0; q < count_sections; ++q) {
      const ReverbSection& s = reverb->sections[q];
      // A read can cross the ring's end once at most, since a block is no longer than the ring.
      // With length 1000, position 900 and a count of 300, 100 values come from the end and 200
      // from the start.
      const int32_t first = std::min(count, s.length - s.position);
      const int32_t* ring = s.values + s.position;
      float* to = rows.data() + static_cast<size_t>(q) * block;
      for (int32_t t = 0; t < first; ++t) to[t] = static_cast<float>(ring[t]);
      for (int32_t t = first; t < count; ++t) to[t] = static_cast<float>(s.values[t - first]);
    }
    // Smoothing has to finish before the sections run, because they take the smoothed rows as
    // their delayed values.
    for (int32_t g = 0; g < lanes; g += kSmoothLanes)
      SmoothEight(rows.data() + static_cast<size_t>(g) * block, block, count, states.data() + g, k);
    // The sections form a series: each replaces the chain's values with its output, which the next
    // one takes as input, so their order matters.
    for (int32_t q = 0; q < count_sections; ++q) {
      ReverbSection& s = reverb->sections[q];
      const double gain = gains[q];
      const float* from = rows.data() + static_cast<size_t>(q) * block;
      auto step = [&](int32_t* ring, int32_t t0, int32_t t1) {
        SectionPass(from + t0, chain.data() + t0, ring, t1 - t0, gain);
      };
      const int32_t first = std::min(count, s.length - s.position);
      step(s.values + s.position, 0, first);
      step(s.values, first, count);
      // In the example above the position moves from 900 to 200. A block that ends exactly at the
      // ring's end leaves the position equal to the length, and the next line takes it back to 0.
      s.position = first < count ? count - first : s.position + count;
      if (s.position == s.length) s.position = 0;
    }
    MixPass(values + start, chain.data(), live, wet, dry_part);
    // Past the input there is no dry part. The last 1000 values fade toward zero, measured from
    // the end of the buffer and applied to tail values only.
    for (int32_t t = live; t < count; ++t) {
      const int64_t r = start + t;
      int32_t v = TruncFast(wet * chain[t]);
      if (r > end - kCapFade) v = TruncFast(static_cast<double>(v) * (end - r) / kCapFade);
      values[r] = v;
    }
  }
  // The smoother states are worked on in a copy, so they must be put back for the next call to go
  // on without a jump.
  for (int32_t q = 0; q < count_sections; ++q) reverb->sections[q].smooth = states[q];
  if (!stored) return FinishWorking(output, read);
  SoftLimitState limiter = SoftLimitDefault();
  AudioSoftLimit(&limiter, values, static_cast<int32_t>(end));
  // Without room for direct storage the result is still complete in `values`, in the working
  // range, so it is scaled back and sent through the ordinary write.
  if (!dsp_internal::MakeRoom(output, end, output->format->bytes_per_sample)) {
    for (int64_t i = 0; i < end; ++i) values[i] = FromWorking(values[i]);
    return WriteAll(output, values, static_cast<size_t>(end));
  }
  WithStored(output, [&](const auto* at, const auto& codec) {
    using T = std::remove_cv_t<std::remove_pointer_t<decltype(at)>>;
    // WithStored is used here for writing, though its pointer may be to const; the stored sample
    // type is taken from that pointer.
    T* to = const_cast<T*>(at);
    for (int64_t i = 0; i < end; ++i) to[i] = codec.Encode(FromWorking(values[i]));
  });
  output->position += static_cast<int32_t>(end);
  // Direct storage bypasses the write call, so position and length are kept up here; the length
  // grows only past its old end.
  if (output->position > output->length) output->length = output->position;
  return AudioObjectFinish(output);
}

int32_t AudioObjectReverbGeometric(Reverb* reverb, AudioObject* input, AudioObject* output, float mix,
                                   float first_gain, float gain_ratio, int32_t tail, float floor, float limit,
                                   float cutoff) {
  // Checked before the gains are built, since a null reverb would give an empty list.
  if (!reverb) return kAudioCallerError;
  std::vector<float> gains;
  try {
    gains = GeometricGains(reverb, first_gain, gain_ratio);
  } catch (const std::bad_alloc&) {
    return kAudioOutOfMemory;
  }
  return AudioObjectReverb(reverb, input, output, mix, gains.data(), tail, floor, limit, cutoff);
}

// ---- list mix ----

int32_t AudioObjectListMix(AudioObjectList* sources, AudioObject* output, float gain, float* out_peak,
                           int32_t* out_clipped) {
  DenormalGuard guard;  // recursions decaying toward zero must not crawl through denormals
  // The range is written as a negation so that a NaN gain is refused too.
  if (!sources || !output || AudioObjectListCount(sources) < 1 || !(gain >= -1.0f && gain <= 1.0f)) {
    return kAudioCallerError;
  }
  const int32_t count = AudioObjectListCount(sources);
  // Formats are compared before the first read, so a mismatch in a later source is found while the
  // earlier ones are still unread.
  for (int32_t i = 0; i < count; ++i) {
    AudioObject* s = AudioObjectListGet(sources, i);
    if (!s || !AudioObjectSameFormat(s, output)) return kAudioCallerError;
  }
  std::vector<std::vector<int32_t>> inputs;
  size_t longest = 0;
  try {
    inputs.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      int32_t status = ReadAll(AudioObjectListGet(sources, i), inputs[i]);
      // End of file is accepted, so a source with nothing left adds silence instead of failing the
      // mix.
      if (status != kAudioOk && status != kAudioEndOfFile) return status;
      longest = std::max(longest, inputs[i].size());
    }
  } catch (const std::bad_alloc&) {
    return kAudioOutOfMemory;
  }
  std::vector<int32_t> mixed;
  try {
    mixed.resize(longest);
  } catch (const std::bad_alloc&) {
    return kAudioOutOfMemory;
  }
  float peak = 0.0f;
  int32_t clipped = 0;
  for (size_t p = 0; p < longest; ++p) {
    float sum = 0.0f;
    for (const auto& in : inputs) {
      // Shorter sources drop out of the sum once they end. As a float the divisor is 2147483648,
      // so the lowest 32-bit value becomes exactly -1 and does not count as clipped.
      if (p < in.size()) sum += static_cast<float>(in[p]) / 2147483647.0f;
    }
    if (gain != 1.0f) sum *= gain;
    // Taken after the gain but before clipping, so the reported peak can exceed 1 and shows by how
    // much the mix overshot.
    peak = std::max(peak, std::fabs(sum));
    if (sum > 1.0f) {
      mixed[p] = 2147483647;
      // Counts single values, so a stereo frame clipped on both sides adds two.
      ++clipped;
    } else if (sum < -1.0f) {
      mixed[p] = -2147483647;
      ++clipped;
    } else {
      // Two sources at 1073741824 give 0.5 + 0.5 = 1, which is not clipped and becomes 2147483647;
      // -1 becomes -2147483647, the same bound as on the clipped side.
      mixed[p] = DSPTrunc(static_cast<double>(sum) * 2147483647.0);
    }
  }
  // Both results are optional. They are set before the write, so they are filled in even when it
  // fails, but stay untouched on the earlier error returns.
  if (out_peak) *out_peak = peak;
  if (out_clipped) *out_clipped = clipped;
  return WriteAll(output, mixed.data(), mixed.size());
}
