#include "effects/dsp/time_stretch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t kBlockFrames = 2048;
constexpr int32_t kFadeFrames = 100;

// The dot product of the search: four SSE lanes, four accumulators, so the sum does not wait on itself.
float Dot(const float* a, const float* b, int32_t n) {
  int32_t i = 0;
  float sum = 0.0f;
#if defined(__SSE2__)
  __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
  for (; i + 16 <= n; i += 16) {
    s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_loadu_ps(a + i + 4), _mm_loadu_ps(b + i + 4)));
    s2 = _mm_add_ps(s2, _mm_mul_ps(_mm_loadu_ps(a + i + 8), _mm_loadu_ps(b + i + 8)));
    s3 = _mm_add_ps(s3, _mm_mul_ps(_mm_loadu_ps(a + i + 12), _mm_loadu_ps(b + i + 12)));
  }
  __m128 s = _mm_add_ps(_mm_add_ps(s0, s1), _mm_add_ps(s2, s3));
  float lanes[4];
  _mm_storeu_ps(lanes, s);
  sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#endif
  for (; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

// Streams the output: the fade over the last frames, the scale of the target's width, block writes.
struct Writer {
  AudioObject* target = nullptr;
  int32_t channels = 1;
  int32_t outScale = 0;  // 65536 or 16777216; 0 writes nothing
  int64_t total = 0;     // M
  int64_t emitted = 0;
  std::vector<int32_t> io;
  size_t pending = 0;
  int32_t status = kAudioOk;

  bool Flush() {
    if (pending == 0) return true;
    int32_t written = 0;
    int32_t st = AudioObjectWrite(target, io.data(), static_cast<int32_t>(pending), &written);
    pending = 0;
    if (st != kAudioOk) {
      status = st;
      return false;
    }
    return true;
  }

  // One output frame; false once the output is complete or a write failed.
  bool Emit(const float* values) {
    const int64_t k = emitted;
    const float fade = k + kFadeFrames - total > 0 ? 1.0f - static_cast<float>(k + kFadeFrames - total) /
                                                                static_cast<float>(kFadeFrames)
                                                   : 1.0f;
    if (outScale) {
      const float limit = outScale == 65536 ? 32767.0f : 127.0f;
      for (int32_t c = 0; c < channels; ++c) {
        float v = std::clamp(std::trunc(values[c] * fade), -limit - 1.0f, limit);
        io[pending++] = static_cast<int32_t>(v) * outScale;
      }
      if (pending + 2 > io.size() && !Flush()) return false;
    }
    return ++emitted < total;
  }
};

// Where the sound's attacks lie (frames): blocks whose energy, or the energy of their differences
// (which a high attack over a low sound shows), jumps well above the loudest block just before them.
// Attacks closer than `spacing` to the one before count as part of it.
std::vector<int64_t> FindAttacks(const std::vector<float>* x, int32_t channels, int64_t n, int32_t block,
                                 int64_t spacing) {
  std::vector<int64_t> attacks;
  if (block < 1 || n < 2 * block) return attacks;
  const int64_t blocks = n / block;
  std::vector<double> energy(static_cast<size_t>(blocks)), rise(static_cast<size_t>(blocks));
  double loudest = 0, steepest = 0;
  for (int64_t b = 0; b < blocks; ++b) {
    double e = 0, d = 0;
    for (int32_t c = 0; c < channels; ++c) {
      const float* v = x[c].data();
      for (int64_t i = b * block; i < (b + 1) * block; ++i) {
        e += static_cast<double>(v[i]) * v[i];
        const double step = i > 0 ? static_cast<double>(v[i]) - v[i - 1] : 0.0;
        d += step * step;
      }
    }
    energy[static_cast<size_t>(b)] = e;
    rise[static_cast<size_t>(b)] = d;
    loudest = std::max(loudest, e);
    steepest = std::max(steepest, d);
  }
  constexpr double kJump = 8.0;      // 9 dB above what came just before
  constexpr double kAudible = 1e-4;  // within 40 dB of the loudest block
  constexpr int32_t kLookBack = 16;  // blocks: the last 20 ms or so
  int64_t last = -spacing;
  for (int64_t b = 2; b < blocks; ++b) {
    double before = 0, beforeRise = 0;
    for (int64_t k = std::max<int64_t>(0, b - kLookBack); k < b - 1; ++k) {
      before = std::max(before, energy[static_cast<size_t>(k)]);
      beforeRise = std::max(beforeRise, rise[static_cast<size_t>(k)]);
    }
    const double e = energy[static_cast<size_t>(b)], d = rise[static_cast<size_t>(b)];
    const bool loud = e > kJump * before + kAudible * loudest;
    const bool sharp = d > kJump * beforeRise + kAudible * steepest;
    if (!loud && !sharp) continue;
    const int64_t at = b * block;
    if (at - last < spacing) continue;
    attacks.push_back(at);
    last = at;
  }
  return attacks;
}

}  // namespace

TimeStretchLayout TimeStretchLayoutFor(double rate, double factor) {
  TimeStretchLayout layout{};
  // The 0.02 is single precision; the product is not.
  const double unit = rate * static_cast<double>(0.02f);
  layout.unit = unit > 0 && unit < 1e7 ? static_cast<int32_t>(unit) : 0;
  layout.search = layout.unit;
  layout.segment = 4 * layout.unit;
  layout.half = layout.unit / 2;
  const double b = factor >= 1.0 ? layout.segment + 2.0 * layout.search + layout.unit
                                 : layout.segment / factor + 4.0 * layout.search + layout.unit;
  layout.buffer = std::isfinite(b) && b < 1e9 ? static_cast<int64_t>(b) : -1;
  return layout;
}

int32_t AudioObjectTimeStretch(AudioObject* source, AudioObject* target, double factor, int32_t searchMode) {
  if (!source || !target || !source->format || !target->format) return kAudioCallerError;
  if (!std::isfinite(factor) || !(factor > 0.0)) return kAudioCallerError;
  const int32_t channels = source->format->channels;
  if (channels != 1 && channels != 2) return kAudioCallerError;
  const int32_t width = source->format->bytes_per_sample;
  if (width != 1 && width != 2) return kAudioFailure;
  const int32_t outWidth = target->format->bytes_per_sample;

  const TimeStretchLayout lay = TimeStretchLayoutFor(source->format->rate, factor);
  if (lay.unit < 2) return kAudioCallerError;
  const int64_t n = std::max<int32_t>(source->length - source->position, 0) / channels;
  const double m = std::trunc(static_cast<double>(n) * factor + 0.5);
  if (!(m < 2147483647.0 / 2)) return kAudioCallerError;
  const int64_t total = static_cast<int64_t>(m);
  const int32_t unit = lay.unit, s = lay.search, l = lay.segment, half = lay.half;
  const int32_t fade = 2 * half;  // the crossfade at every seam

  // The whole source, as 16-bit-scaled values per channel.
  std::vector<float> x[2];
  Writer out;
  try {
    for (int32_t c = 0; c < channels; ++c) x[c].assign(static_cast<size_t>(n), 0.0f);
    out.io.assign(static_cast<size_t>(kBlockFrames) * 2, 0);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "can't malloc buffer of size %lld\n", static_cast<long long>(n));
    return kAudioFailure;
  }
  {
    std::vector<int32_t> io(static_cast<size_t>(kBlockFrames) * 2);
    const int32_t inShift = width == 2 ? 16 : 24;
    int64_t read = 0;
    while (read < n) {
      const int32_t want = static_cast<int32_t>(std::min<int64_t>(kBlockFrames, n - read));
      int32_t got = 0;
      if (int32_t st = AudioObjectRead(source, io.data(), want * channels, &got); st != kAudioOk) return st;
      got /= channels;
      for (int32_t i = 0; i < got; ++i)
        for (int32_t c = 0; c < channels; ++c)
          x[c][static_cast<size_t>(read + i)] =
              static_cast<float>(io[static_cast<size_t>(i) * channels + c] >> inShift);
      if (got < want) break;  // a source shorter than it said: silence after it
      read += got;
    }
  }
  out.target = target;
  out.channels = channels;
  out.outScale = outWidth == 2 ? 65536 : (outWidth == 1 ? 16777216 : 0);
  out.total = total;

  // An attack is played once, whole, at its stretched time: every seam lies between attacks, none
  // repeats or skips the first `guard` frames of one, and each attack starts a stretch of its own
  // that begins `lead` frames before it at exactly the time the factor gives it.
  const int32_t lead = std::max(1, unit / 16);
  const int32_t guard = unit / 2;
  const int64_t needed = lead + guard + fade;
  const int64_t spacing =
      factor >= 1.0 ? needed + fade + unit / 4 : static_cast<int64_t>(std::ceil(needed / factor)) + unit / 4;
  std::vector<int64_t> starts = FindAttacks(x, channels, n, lead, spacing);
  // The first attack needs room before it for its seam, in the input and in the output.
  const int64_t earliest =
      std::max<int64_t>(lead + 2 * fade, static_cast<int64_t>(std::ceil((lead + fade) / factor))) + unit / 4;
  starts.erase(
      std::remove_if(starts.begin(), starts.end(), [&](int64_t a) { return a + needed + unit / 4 > n; }),
      starts.end());
  if (starts.empty() || starts[0] >= earliest) starts.insert(starts.begin(), 0);

  const int32_t direction = factor >= 1.0 ? 0 : 1;
  const int32_t range = direction == 0 ? s / 2 : s;
  const float* ref = x[0].data();
  auto score = [&](int64_t p, int64_t at) {
    const int32_t k = static_cast<int32_t>(std::min<int64_t>({s, n - p, n - at}));
    return k > 0 ? Dot(ref + p, ref + at, k) : 0.0f;
  };
  // The seam's continuation near `t` for the material at `p`, held to lo..hi.
  // The best correlation over lo..hi, from `t` outwards.
  auto correlate = [&](int64_t p, int64_t t, int64_t lo, int64_t hi) -> int64_t {
    int64_t best = std::clamp(t, lo, hi);
    float bestScore = score(p, best);
    auto consider = [&](int64_t at) {
      if (at < lo || at > hi) return;
      const float sc = score(p, at);
      if (sc > bestScore) bestScore = sc, best = at;
    };
    for (int32_t k = 0; k < range; ++k) {
      consider(t + k);
      if (direction == 0 && k > 0) consider(t - k);
    }
    return best;
  };
  auto search = [&](int64_t p, int64_t t, int64_t lo, int64_t hi) -> int64_t {
    if (hi < lo) return lo;
    // A target beyond what may be read moves to the nearest place that may; the seam still looks for
    // the best continuation there.
    const bool held = t < lo || t > hi;
    if (held) t = t < lo ? std::min(hi, lo + (direction == 0 ? range : 0)) : std::max(lo, hi - range);
    int64_t candidate = std::clamp(t, lo, hi);
    if (searchMode == kSearchCorrelation) {
      candidate = correlate(p, t, lo, hi);
    } else {
      auto in = [&](int64_t i) { return i >= 0 && i < n; };
      float refPeak = -1.0f, tgtPeak = -1.0f;
      int64_t refAt = p, tgtAt = t;
      for (int32_t k = 0; k < range; ++k) {
        if (direction == 0 && in(p + k) && ref[p + k] > refPeak) refPeak = ref[p + k], refAt = p + k;
        const int64_t back = std::max<int64_t>(p - k, 0);
        if (in(back) && ref[back] > refPeak) refPeak = ref[back], refAt = back;
        if (in(t + k) && ref[t + k] > tgtPeak) tgtPeak = ref[t + k], tgtAt = t + k;
        if (direction == 0) {
          const int64_t down = std::max<int64_t>(t - k, 0);
          if (in(down) && ref[down] > tgtPeak) tgtPeak = ref[down], tgtAt = down;
        }
      }
      candidate = tgtAt - (refAt - p);
      if (candidate < lo || candidate > hi) candidate = correlate(p, std::clamp(candidate, lo, hi), lo, hi);
    }
    return candidate;
  };

  float frame[2];
  int64_t r = 0;  // the input frame that plays next
  bool done = total == 0;
  auto play = [&](int64_t count) {
    for (int64_t i = 0; i < count && !done; ++i, ++r) {
      for (int32_t c = 0; c < channels; ++c) frame[c] = r >= 0 && r < n ? x[c][static_cast<size_t>(r)] : 0.0f;
      done = !out.Emit(frame);
    }
  };
  auto crossfade = [&](int64_t to) {
    for (int32_t i = 0; i < fade && !done; ++i, ++r, ++to) {
      const float w = static_cast<float>(i) / static_cast<float>(fade);
      const float g = (std::sin((w - 0.5f) * 3.14159265f) + 1.0f) / 2.0f;
      for (int32_t c = 0; c < channels; ++c) {
        const float a = r >= 0 && r < n ? x[c][static_cast<size_t>(r)] : 0.0f;
        const float b = to >= 0 && to < n ? x[c][static_cast<size_t>(to)] : 0.0f;
        frame[c] = a * (1.0f - g) + b * g;
      }
      done = !out.Emit(frame);
    }
    r = to;
  };

  const size_t spans = starts.size();
  for (size_t j = 0; j < spans && !done; ++j) {
    const bool last = j + 1 == spans;
    const int64_t attack = starts[j];
    const int64_t attackAt = static_cast<int64_t>(std::llround(static_cast<double>(attack) * factor));
    // The first stretch starts with the source; an attack too near the start for a seam before it
    // starts the output, which then holds only what leads up to it (or silence before the source).
    const bool opening = j == 0;
    const int64_t at = opening ? 0 : attackAt - lead;                  // output
    const int64_t from = opening ? attack - attackAt : attack - lead;  // input
    const int64_t next = last ? n : starts[j + 1] - lead;
    const int64_t nextAt =
        last ? total : static_cast<int64_t>(std::llround(static_cast<double>(starts[j + 1]) * factor)) - lead;
    // This stretch plays up to the seam into the next one, and reads no further than its lead.
    const int64_t end = last ? total : nextAt - fade;
    const int64_t limit = last ? n : next;
    const int64_t keep = attack + guard;  // no seam lands before it
    const double pace =
        static_cast<double>(next - from) / static_cast<double>(std::max<int64_t>(nextAt - at, 1));
    if (!opening) crossfade(from - fade);
    int64_t o = out.emitted;
    r = from;
    bool first = true;
    while (o < end && !done) {
      int64_t pieceEnd = first ? o + std::max<int64_t>(l - half, (attack - from) + guard) : o + l;
      if (pieceEnd > end - unit) pieceEnd = end;
      if (first) {
        // The opening plays as it is up to the first seam, which must not read past the limit.
        const int64_t tail = last && pieceEnd == end ? 0 : fade;
        pieceEnd = std::min(pieceEnd, std::max(o, o + (limit - r) - tail));
        if (pieceEnd < end && end - pieceEnd < fade) pieceEnd = std::max(o, end - fade);
        if (pieceEnd <= o) pieceEnd = std::min<int64_t>(end, o + (attack - from) + guard);
        play(pieceEnd - o);
      } else {
        // A piece longer than what may be read here is cut to fit, leaving the rest room for a seam.
        if (limit - keep - fade < pieceEnd - o) {
          pieceEnd = o + std::max<int64_t>(fade, limit - keep - fade);
          if (end - pieceEnd < fade) pieceEnd = std::max(o + fade, end - fade);
        }
        pieceEnd = std::max(pieceEnd, o + fade);
        const int64_t tail = last && pieceEnd >= end ? 0 : fade;
        const int64_t t = from + static_cast<int64_t>(static_cast<double>(o - at) * pace);
        const int64_t hi = limit - (pieceEnd - o) - tail;
        const int64_t to = search(r, t, keep, hi);
        crossfade(to);
        play(pieceEnd - o - fade);
      }
      o = out.emitted;
      first = false;
    }
  }
  if (out.status == kAudioOk) out.Flush();
  AudioObjectFinish(target);
  return out.status;
}
