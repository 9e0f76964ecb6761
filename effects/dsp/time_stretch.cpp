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

struct Stretcher {
  AudioObject* source = nullptr;
  AudioObject* target = nullptr;
  int32_t channels = 1;
  int32_t inShift = 16;  // 16 for 2-byte sources, 24 for 1-byte ones
  int32_t outScale = 0;  // 65536 or 16777216; 0 writes nothing
  int64_t sourceFrames = 0;
  int64_t consumed = 0;
  int64_t total = 0;  // M
  int64_t emitted = 0;
  int32_t bufferFrames = 0;
  int64_t fill = 0;  // frames of the buffer that hold source material
  std::vector<float> buffer[2];
  std::vector<int32_t> io;
  size_t pending = 0;
  int32_t status = kAudioOk;

  // Reads source frames into the buffer from frame `at` to its end, zeros past the source's end.
  void Refill(int32_t at) {
    while (at < bufferFrames) {
      int32_t want = std::min(bufferFrames - at, kBlockFrames);
      int64_t left = sourceFrames - consumed;
      int32_t fromSource = status == kAudioOk ? static_cast<int32_t>(std::clamp<int64_t>(left, 0, want)) : 0;
      int32_t got = 0;
      if (fromSource > 0) {
        int32_t st = AudioObjectRead(source, io.data(), fromSource * channels, &got);
        if (st != kAudioOk) status = st;
        got /= channels;
        // A source shorter than it said ends here; what follows is silence.
        if (got < fromSource) sourceFrames = consumed + got;
      }
      for (int32_t c = 0; c < channels; ++c) {
        float* to = buffer[c].data() + at;
        for (int32_t i = 0; i < got; ++i) to[i] = static_cast<float>(io[i * channels + c] >> inShift);
        std::fill(to + got, to + want, 0.0f);
      }
      consumed += got;
      fill += got;
      at += want;
    }
  }

  bool Flush() {
    if (pending == 0) return true;
    int32_t written = 0;
    int32_t st =
        AudioObjectWrite(target, io.data() + kBlockFrames * 2, static_cast<int32_t>(pending), &written);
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
      int32_t* out = io.data() + kBlockFrames * 2;
      for (int32_t c = 0; c < channels; ++c) {
        float v = std::clamp(std::trunc(values[c] * fade), -limit - 1.0f, limit);
        out[pending++] = static_cast<int32_t>(v) * outScale;
      }
      if (pending + 2 > static_cast<size_t>(kBlockFrames) * 2 && !Flush()) return false;
    }
    return ++emitted < total;
  }
};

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
  const int64_t sourceFrames = std::max<int32_t>(source->length - source->position, 0) / channels;
  const double m = std::trunc(static_cast<double>(sourceFrames) * factor + 0.5);
  if (!(m < 2147483647.0 / 2)) return kAudioCallerError;
  const int64_t total = static_cast<int64_t>(m);
  const int32_t n = lay.unit, s = lay.search, l = lay.segment, half = lay.half;
  if (lay.buffer < l + 2 * s + n || lay.buffer > std::numeric_limits<int32_t>::max() / 4) {
    std::fprintf(stderr, "can't malloc buffer of size %d\n", static_cast<int>(lay.buffer));
    return kAudioFailure;
  }
  const int32_t bsize = static_cast<int32_t>(lay.buffer);

  Stretcher st;
  st.source = source;
  st.target = target;
  st.channels = channels;
  st.inShift = width == 2 ? 16 : 24;
  st.outScale = outWidth == 2 ? 65536 : (outWidth == 1 ? 16777216 : 0);
  st.sourceFrames = sourceFrames;
  st.total = total;
  st.bufferFrames = bsize;
  try {
    for (int32_t c = 0; c < channels; ++c) st.buffer[c].assign(static_cast<size_t>(bsize), 0.0f);
    st.io.assign(static_cast<size_t>(kBlockFrames) * 4, 0);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "can't malloc buffer of size %d\n", bsize);
    return kAudioFailure;
  }
  st.Refill(0);
  if (st.status != kAudioOk) return st.status;

  const int32_t direction = factor >= 1.0 ? 0 : 1;
  const int32_t range = direction == 0 ? s / 2 : s;
  const float* ref = st.buffer[0].data();
  auto fits = [&](int64_t x) { return x >= 0 && x + s <= bsize; };

  int32_t p = 0;
  int64_t carry = 0;
  bool done = total == 0;
  float frame[2];
  while (!done) {
    for (; p < l - half; ++p) {
      for (int32_t c = 0; c < channels; ++c) frame[c] = st.buffer[c][p];
      if (!st.Emit(frame)) {
        done = true;
        break;
      }
    }
    if (done) break;
    const int64_t hop = static_cast<int64_t>(static_cast<double>(l) / factor - static_cast<double>(carry));
    const int64_t t = hop - half;

    int64_t candidate = t;
    if (searchMode == kSearchCorrelation) {
      int64_t best = t;
      float bestScore = fits(t) ? Dot(ref + p, ref + t, s) : -std::numeric_limits<float>::infinity();
      for (int32_t k = 0; k < range; ++k) {
        const int64_t up = t + k;
        if (fits(up)) {
          const float score = Dot(ref + p, ref + up, s);
          if (score > bestScore) bestScore = score, best = up;
        }
        if (direction == 0) {
          const int64_t down = std::max<int64_t>(t - k, 0);
          if (fits(down)) {
            const float score = Dot(ref + p, ref + down, s);
            if (score > bestScore) bestScore = score, best = down;
          }
        }
      }
      candidate = best;
    } else {
      auto in = [&](int64_t x) { return x >= 0 && x < bsize; };
      float refPeak = -1.0f;
      int64_t refAt = p;
      float tgtPeak = -1.0f;
      int64_t tgtAt = t;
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
    }
    candidate = std::clamp<int64_t>(candidate, 0, bsize - n);
    if (factor > 1.0 && (st.sourceFrames - st.consumed) + (st.fill - candidate) > total - st.emitted)
      candidate = p;
    carry = candidate - t;

    int64_t from = candidate;
    for (; p < l + half; ++p, ++from) {
      const float w = static_cast<float>(p - (l - half)) / static_cast<float>(2 * half);
      const float g = (std::sin((w - 0.5f) * 3.14159265f) + 1.0f) / 2.0f;
      for (int32_t c = 0; c < channels; ++c) frame[c] = st.buffer[c][p] * (1.0f - g) + st.buffer[c][from] * g;
      if (!st.Emit(frame)) {
        done = true;
        break;
      }
    }
    if (done) break;

    // The crossfade ended at candidate + 2 x half, which becomes the next read position half.
    p = half;
    const int32_t shift = static_cast<int32_t>(std::clamp<int64_t>(hop + carry, 0, bsize));
    for (int32_t c = 0; c < channels; ++c) {
      float* b = st.buffer[c].data();
      std::copy(b + shift, b + bsize, b);
    }
    st.fill = std::max<int64_t>(st.fill - shift, 0);
    st.Refill(bsize - shift);
    if (st.status != kAudioOk) break;
  }
  if (st.status == kAudioOk) st.Flush();
  AudioObjectFinish(target);
  return st.status;
}
