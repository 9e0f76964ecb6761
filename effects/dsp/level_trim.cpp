/*
 * Applies gain, silence trimming and limiting to audio objects. The gain and trim kernels read the
 * whole source, shift it to the working range, pass it through LimitSpan, shift it back, write it
 * and finish the target. The streaming limiter instead queues samples per channel in a state kept
 * by the caller, and Emit writes only up to a point where no channel is inside a run. It must be
 * ended by a call without a source, or by StreamLimitRelease. All limiting goes through
 * TrimSoftLimit, which uses the process-wide limiter when one is set.
 */
#include "effects/dsp/level_trim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "audio/realtime/dsp_shared.h"
#include "effects/dsp/whole_stream_internal.h"

namespace {

// The soft limiter every offline kernel ends with: runs above the knee bent toward the ceiling.
int32_t SoftLimit(const TrimLimit& limit, int32_t* v, int32_t n) {
  // The state is new for each call, so a run cannot carry over between buffers; this is why Emit
  // cuts only at quiet frames unless it flushes.
  SoftLimitState state{limit.gain, limit.knee, limit.ceiling, 0, 0};
  AudioSoftLimit(&state, v, n);
  return state.limited;
}

TrimLimiter g_limiter = nullptr;

void ToWorking(int32_t* v, size_t n) {
  // The shift rounds toward minus infinity: 2147483647 becomes 8388607, but -1 stays -1.
  for (size_t i = 0; i < n; ++i) v[i] >>= 8;
}

// Left 8, held inside the 32-bit range (a clipped working value fits; this keeps it so).
void FromWorking(int32_t* v, size_t n) {
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(v[i]) * 256, INT32_MIN, INT32_MAX));
}

int32_t LimitSpan(const TrimLimit& limit, int32_t* v, size_t n) {
  int32_t bent = 0;
  while (n > 0) {
    // The limiter counts in 32 bits, so longer spans go through in parts of at most 2^30 samples.
    const int32_t part = static_cast<int32_t>(std::min<size_t>(n, 0x40000000));
    bent += TrimSoftLimit(limit, v, part);
    v += part;
    n -= static_cast<size_t>(part);
  }
  return bent;
}

}  // namespace

void SetTrimLimiter(TrimLimiter limiter) { g_limiter = limiter; }

int32_t TrimSoftLimit(const TrimLimit& limit, int32_t* values, int32_t count) {
  if (!values || count <= 0) return 0;
  return (g_limiter ? g_limiter : SoftLimit)(limit, values, count);
}

int32_t AudioObjectGainLimit(AudioObject* source, AudioObject* target, float gain) {
  if (!source || !target) return kAudioCallerError;
  std::vector<int32_t> x;
  // A failed read returns before anything is written to the target.
  if (const int32_t st = dsp_internal::ReadWhole(source, x)) return st;
  ToWorking(x.data(), x.size());
  LimitSpan(TrimLimit{gain, 0, kTrimCeiling}, x.data(), x.size());
  FromWorking(x.data(), x.size());
  if (const int32_t st = dsp_internal::WriteWhole(target, x.data(), x.size())) return st;
  AudioObjectFinish(target);
  return kAudioOk;
}

int32_t AudioObjectTrimSilence(AudioObject* source, AudioObject* target, double threshold, double window,
                               double leadIn, double leadOut, double targetLevel, double* meanLevel) {
  if (!source) return kAudioCallerError;
  const double rate = AudioObjectGetRate(source);
  const auto frames = [rate](double seconds) -> int64_t {
    // Half a second at 48000 gives 24000. Negative and NaN lengths become 0, and long ones stop at
    // the 32-bit maximum.
    const double f = std::trunc(rate * seconds);
    return f > 0.0 ? static_cast<int64_t>(std::min(f, 2147483647.0)) : 0;
  };
  const int64_t w = frames(window), h = w / 2, li = frames(leadIn), lo = frames(leadOut);
  // A window shorter than two samples would never move on.
  if (h < 1) return kAudioCallerError;
  std::vector<double> table;
  std::vector<int32_t> x;
  try {
    table.resize(static_cast<size_t>(w));
  } catch (const std::bad_alloc&) {
    return kAudioOutOfMemory;
  }
  double sum = 0.0;
  // A triangle rising from 0: a window of 4 gives 0, 1, 2, 1, with mean 1 and, below, a sum of
  // squares of 6.
  for (int64_t k = 0; k < w; ++k)
    sum += table[static_cast<size_t>(k)] = static_cast<double>(k < w / 2 ? k : w - k);
  const double mean = sum / static_cast<double>(w);
  double den = 0.0;
  for (double& v : table) {
    v /= mean;
    den += v * v;
  }
  if (const int32_t st = dsp_internal::ReadWhole(source, x)) return st;
  const int64_t n = static_cast<int64_t>(x.size());

  // With no window above the threshold these stay as they are, and the whole take is kept.
  int64_t begin = 0, end = n;
  bool armed = true, inSound = false;
  double levelSum = 0.0;
  int64_t count = 0;
  // c is the window's centre and moves by half a window; the bounds keep the window inside the
  // take.
  for (int64_t c = h; c < n - h; c += h) {
    const int64_t a = std::min(std::max<int64_t>(c - w / 2, 0), n - 1), b = c + w / 2;
    double num = 0.0;
    for (int64_t p = a; p < b; ++p) {
      const double v =
          table[static_cast<size_t>(p - a)] * (static_cast<double>(x[static_cast<size_t>(p)]) / 2147483647.0);
      num += v * v;
    }
    // Dividing by the summed squared weights makes this a weighted mean square: with a window of
    // 4, a constant 0.5 measures 0.5.
    if (den != 0.0) num /= den;
    const double level = std::sqrt(num);
    if (armed && level > threshold) {
      // Set once, by the first loud window, and counted back from its centre: centre 2400 with a
      // lead-in of 480 begins at 1920.
      begin = std::max<int64_t>(c - li, 0);
      armed = false;
      inSound = true;
    }
    if (inSound && level <= threshold) {
      end = std::min(c + lo, n - 1);
      inSound = false;
    }
    if (level > threshold) {
      levelSum += level;
      ++count;
      inSound = true;
      // Undoes an end set by an earlier pause, so only the last fall counts and a take still loud
      // at its last window is kept to n.
      end = n;
    }
  }
  const double measured = count > 0 ? levelSum / static_cast<double>(count) : 0.0;
  if (meanLevel) *meanLevel = measured;
  if (!target) return kAudioOk;

  int32_t* v = x.data();
  // A lead-in of 1 to 99 samples is faded over its own length, any other over 100. The first
  // sample becomes 0.
  const int64_t fi = li > 0 && li < 100 ? li : 100;
  for (int64_t k = 0; k < fi && begin + k < end; ++k)
    v[begin + k] = static_cast<int32_t>(static_cast<int64_t>(v[begin + k]) * k / fi);
  const int64_t fo = lo > 0 && lo < 100 ? lo : 100;
  // Counts back from the end, starting at 1 because v[end] lies outside the span; the last sample
  // keeps 1/fo of its value.
  for (int64_t k = 1; k < fo && begin < end - k; ++k)
    v[end - k] = static_cast<int32_t>(static_cast<int64_t>(v[end - k]) * k / fo);
  const size_t kept = static_cast<size_t>(std::max<int64_t>(end - begin, 0));
  int32_t* span = v + begin;
  ToWorking(span, kept);
  if (measured > 0.0 && targetLevel > 0.0) {
    const double scale = targetLevel / measured;
    for (size_t i = 0; i < kept; ++i) {
      const double s = std::trunc(static_cast<double>(span[i]) * scale);
      // Clamped before the cast, since converting an out-of-range double is undefined; the limiter
      // then brings the value under the ceiling.
      span[i] = static_cast<int32_t>(std::clamp(s, -2147483648.0, 2147483647.0));
    }
  }
  LimitSpan(TrimLimit{1.0f, 0, kTrimCeiling}, span, kept);
  FromWorking(span, kept);
  if (const int32_t st = dsp_internal::WriteWhole(target, span, kept)) return st;
  AudioObjectFinish(target);
  return kAudioOk;
}

// ---- the streaming limiter ----

struct StreamLimitChannel {
  int32_t written = 0;  // samples of this channel written so far
  float gain = 1.0f;
  int32_t knee = 3355442;  // 0.4 of full scale
  int32_t ceiling = kTrimCeiling;
  int32_t pending = 0;  // a run is held back
  int32_t limited = 0;
  std::vector<int32_t> held;  // the held-back values, working range
  int32_t runStart = 0;       // where the held run began, in samples of this channel
  int32_t heldCount = 0;
  int32_t heldPeak = 0;
};

struct StreamLimitState {
  int32_t channels = 0;
  std::vector<StreamLimitChannel> channel;
};

namespace {

constexpr int32_t kStreamBlock = 1000;

// Limits and writes the channels' values up to the last frame after which no channel is inside a run,
// holding the rest back; with `flush` everything goes.
int32_t Emit(StreamLimitState& s, AudioObject* target, bool flush) {
  const int32_t u = s.channels;
  // Channel 0 stands for all: whole frames are queued and the same cut is erased everywhere, so
  // the queues stay equally long.
  size_t frames = s.channel[0].held.size();
  size_t cut = frames;
  if (!flush) {
    // The cut lies after a frame whose every value is at or below its channel's knee (that value ends
    // any run before it), or at the start.
    cut = 0;
    // Searches from the back: if some channel is above its knee in every frame from index 480 on
    // and frame 479 is quiet, the cut is 480.
    for (size_t f = frames; f > 0; --f) {
      bool quiet = true;
      for (int32_t c = 0; c < u && quiet; ++c)
        quiet = std::abs(static_cast<int64_t>(s.channel[c].held[f - 1])) <= s.channel[c].knee;
      if (quiet) {
        cut = f;
        break;
      }
    }
  }
  // Without a quiet frame the queues keep growing until one arrives or the caller flushes.
  if (cut == 0 && !flush) {
    for (auto& ch : s.channel) {
      ch.pending = frames > 0;
      ch.heldCount = static_cast<int32_t>(frames);
    }
    return kAudioOk;
  }
  std::vector<int32_t> out(cut * static_cast<size_t>(u));
  for (int32_t c = 0; c < u; ++c) {
    StreamLimitChannel& ch = s.channel[c];
    // Gain is 1 because the samples were scaled when they were queued.
    ch.limited += LimitSpan(TrimLimit{1.0f, ch.knee, ch.ceiling}, ch.held.data(), cut);
    for (size_t f = 0; f < cut; ++f) out[f * u + c] = ch.held[f];
    ch.held.erase(ch.held.begin(), ch.held.begin() + static_cast<std::ptrdiff_t>(cut));
    ch.written += static_cast<int32_t>(cut);
    ch.heldCount = static_cast<int32_t>(ch.held.size());
    ch.pending = ch.heldCount > 0;
    ch.runStart = ch.written;
    ch.heldPeak = 0;
    for (int32_t v : ch.held)
      ch.heldPeak = std::max(
          ch.heldPeak, static_cast<int32_t>(std::min<int64_t>(std::abs(static_cast<int64_t>(v)), INT32_MAX)));
  }
  FromWorking(out.data(), out.size());
  return dsp_internal::WriteWhole(target, out.data(), out.size());
}

}  // namespace

void StreamLimitRelease(StreamLimitState** state) {
  if (!state) return;
  delete *state;
  *state = nullptr;
}

int32_t AudioObjectStreamLimit(AudioObject* source, AudioObject* target, float gain, StreamLimitState** state,
                               int32_t last) {
  if (!target || !state) return kAudioCallerError;
  try {
    if (!*state) {
      auto* made = new StreamLimitState;
      made->channels = dsp_internal::Channels(source ? source : target);
      made->channel.resize(static_cast<size_t>(made->channels));
      *state = made;
    }
    StreamLimitState& s = **state;
    if (!source) {
      if (!last) return kAudioOk;
      // The status is saved first, because the state is released even when the write fails. `last`
      // has no effect in a call that has a source.
      const int32_t st = Emit(s, target, true);
      StreamLimitRelease(state);
      return st;
    }
    const int32_t u = s.channels;
    // Rounded down to whole frames: three channels read 999 samples at a time.
    const int32_t block = kStreamBlock / u * u;
    std::vector<int32_t> in(static_cast<size_t>(block));
    for (;;) {
      if (source->cancel) break;
      int32_t got = 0;
      const int32_t st = AudioObjectRead(source, in.data(), block, &got);
      if (st != kAudioOk && st != kAudioEndOfFile) return st;
      // Drops an incomplete last frame, which would leave the queues unequal.
      got -= got % u;
      for (int32_t i = 0; i < got; ++i) {
        const double g = std::trunc(static_cast<double>(in[static_cast<size_t>(i)]) * gain);
        // The product is clamped before the shift: 1500000000 at gain 2 is held at 2147483647 and
        // queued as 8388607.
        const int32_t v = static_cast<int32_t>(std::clamp(g, -2147483648.0, 2147483647.0)) >> 8;
        s.channel[static_cast<size_t>(i % u)].held.push_back(v);
      }
      if (const int32_t wst = Emit(s, target, false)) return wst;
      if (source->progress && source->length > 0)
        source->progress(static_cast<float>(source->position) / static_cast<float>(source->length));
      // The end of the source does not flush; held samples wait in the state for the next call.
      if (got < block || st == kAudioEndOfFile) break;
    }
    return kAudioOk;
  } catch (const std::bad_alloc&) {
    return kAudioOutOfMemory;
  }
}
