/*
 * Applies a repeating gain envelope to a whole sound, with fixed or gliding chunk lengths, or
 * turns the order of its frames round. Both choppers check their arguments, read the source into
 * one vector of 32-bit values, scale it in place chunk by chunk through ApplyEnvelope and hand it
 * to Finish. Reversal takes one of three routes: the stored bytes turned round directly, a memory
 * source read in blocks from its end, or the whole sound reversed in a vector. Nothing is kept
 * between calls except what the two audio objects hold.
 */
#include "effects/dsp/chop_reverse.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/realtime/dsp_stream.h"
#include "effects/dsp/whole_stream_internal.h"

namespace {

using dsp_internal::Channels;
using dsp_internal::MakeRoom;
using dsp_internal::StoredAsRead;

// Frames of `seconds` at `rate`, truncated; what no stored value can make undefined.
int64_t Frames(double seconds, double rate) {
  // 0.0001 s at 44100 Hz is 4.41, so 4 frames. A NaN product fails the test below and gives 0, and
  // the ceiling of 1e12 keeps the cast defined and the sum of four stages inside int64_t.
  const double f = std::trunc(seconds * rate);
  if (!(f > 0.0)) return 0;
  return f > 1e12 ? static_cast<int64_t>(1e12) : static_cast<int64_t>(f);
}

// NaN fails both comparisons, so it is refused like a level out of range.
bool LevelOk(double level) { return level >= 0.0 && level <= 1.0; }

// One chunk's envelope: ramp up over A frames, hold S, ramp down R, silence Z.
struct Envelope {
  // Stage lengths in frames; any of them may be 0.
  int64_t a, s, r, z;
  int64_t Length() const { return a + s + r + z; }
  // With a = 4, s = 2, r = 4, z = 2 and level 1 the gains are 0, .25, .5, .75, 1, 1, 1, .75, .5,
  // .25, 0, 0. A stage of length 0 is passed over by its strict comparison, so neither division
  // meets a zero.
  double Gain(int64_t k, double level) const {
    if (k < a) return level * (static_cast<double>(k) / static_cast<double>(a));
    k -= a;
    if (k < s) return level;
    k -= s;
    if (k < r) return level * (static_cast<double>(r - k) / static_cast<double>(r));
    return 0.0;
  }
};

// The gain lies in 0..1, so the product stays in the 32-bit range; the cast rounds toward zero.
inline int32_t Scale(int32_t v, double gain) { return static_cast<int32_t>(static_cast<double>(v) * gain); }

// The envelope over frames [from, from + count), from envelope step `step` on.
void ApplyEnvelope(std::vector<int32_t>& x, int32_t channels, int64_t from, int64_t count, const Envelope& e,
                   int64_t step, double level) {
  // One gain serves all channels of a frame, which keeps their balance. The step does not wrap
  // here: callers pass a run that ends at or before the end of its chunk.
  for (int64_t f = 0; f < count; ++f) {
    const double g = e.Gain(step + f, level);
    int32_t* frame = x.data() + (from + f) * channels;
    for (int32_t c = 0; c < channels; ++c) frame[c] = Scale(frame[c], g);
  }
}

int32_t Finish(AudioObject* output, const std::vector<int32_t>& x) {
  const int32_t st = dsp_internal::WriteWhole(output, x.data(), x.size());
  if (st != kAudioOk) return st;
  AudioObjectFinish(output);
  return kAudioOk;
}

}  // namespace

int32_t AudioObjectChop(AudioObject* input, AudioObject* output, double level, double rampUp, double hold,
                        double rampDown, double silence, double offset) {
  if (!dsp_internal::SameFormat(input, output) || !LevelOk(level)) return kAudioCallerError;
  const double rate = AudioObjectGetRate(input);
  const Envelope e{Frames(rampUp, rate), Frames(hold, rate), Frames(rampDown, rate), Frames(silence, rate)};
  const int64_t chunk = e.Length();
  // A chunk of no frames would make the remainder below divide by zero and the loop stand still.
  if (chunk <= 0) return kAudioCallerError;
  const int64_t o = offset != 0.0 ? Frames(offset, rate) : 0;
  std::vector<int32_t> x;
  if (const int32_t st = dsp_internal::ReadWhole(input, x)) return st;
  const int32_t channels = Channels(input);
  const int64_t frames = static_cast<int64_t>(x.size()) / channels;
  // An offset longer than a chunk wraps: 2500 frames into chunks of 1000 starts at step 500. Only
  // the first chunk starts part-way; the loop resets the step to 0.
  int64_t step = o % chunk;
  for (int64_t f = 0; f < frames;) {
    const int64_t run = std::min(chunk - step, frames - f);
    ApplyEnvelope(x, channels, f, run, e, step, level);
    f += run;
    step = 0;
  }
  return Finish(output, x);
}

int32_t AudioObjectChopSweep(AudioObject* input, AudioObject* output, double level, double startChunk,
                             double endChunk, double rampShare, double silenceShare) {
  // The negated ranges also refuse NaN. A ramp share of at most 0.5 lets both ramps fit into what
  // the silence leaves.
  if (!dsp_internal::SameFormat(input, output) || !LevelOk(level) ||
      !(silenceShare >= 0.0 && silenceShare < 1.0) || !(rampShare > 0.0 && rampShare <= 0.5))
    return kAudioCallerError;
  const double rate = AudioObjectGetRate(input);
  std::vector<int32_t> x;
  if (const int32_t st = dsp_internal::ReadWhole(input, x)) return st;
  const int32_t channels = Channels(input);
  const int64_t frames = static_cast<int64_t>(x.size()) / channels;
  const int64_t p = Frames(startChunk, rate), q = Frames(endChunk, rate);
  // The glide ends where one last chunk of q frames still fits. If q is as long as the sound or
  // longer, span is 0 or negative and chunks after the first take q at once.
  const int64_t span = frames - q;
  for (int64_t s = 0; s < frames;) {
    int64_t length = q;
    // With p = 1000, q = 3000 and 13000 frames, span is 10000: the chunk at 0 has 1000 frames, the
    // next at 1000 has 1200, the one at 2200 has 1440.
    if (s == 0)
      length = p;
    else if (s < span)
      length = p + static_cast<int64_t>(static_cast<double>(q - p) * static_cast<double>(s) /
                                        static_cast<double>(span));
    // Every chunk moves on by a frame at least, however short the lengths asked for.
    length = std::max<int64_t>(length, 1);
    // A length of 1000 with silence share 0.2 and ramp share 0.25 gives z = 200, r = 200 and a
    // hold of 400. The hold takes what truncation drops, so the stages add up to the length.
    const int64_t z = static_cast<int64_t>(silenceShare * static_cast<double>(length));
    const int64_t r = static_cast<int64_t>(rampShare * static_cast<double>(length - z));
    const Envelope e{r, std::max<int64_t>(length - z - 2 * r, 0), r, z};
    ApplyEnvelope(x, channels, s, std::min(length, frames - s), e, 0, level);
    s += length;
  }
  return Finish(output, x);
}

namespace {

// Reads backwards from the end of `from` while writing forwards into `to`, so the two ranges must
// not overlap.
template <size_t kFrameBytes>
void ReverseFrames(const uint8_t* from, uint8_t* to, int64_t frames) {
  const uint8_t* f = from + frames * static_cast<int64_t>(kFrameBytes);
  int64_t i = 0;
  if constexpr (kFrameBytes == 2 || kFrameBytes == 4) {
    // Sixteen bytes at a time, their frames turned round in the register.
    constexpr int64_t kPer = 16 / static_cast<int64_t>(kFrameBytes);
    for (; i + kPer <= frames; i += kPer) {
      f -= 16;
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f));
      if constexpr (kFrameBytes == 2) {
        // This turns the four values round within each half; the 32-bit shuffle below then swaps
        // the halves, so 0..7 becomes 7..0. Four-byte frames need only that second shuffle, which
        // leaves the order inside a frame alone.
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(0, 1, 2, 3));
      }
      v = _mm_shuffle_epi32(v, kFrameBytes == 2 ? _MM_SHUFFLE(1, 0, 3, 2) : _MM_SHUFFLE(0, 1, 2, 3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i * static_cast<int64_t>(kFrameBytes)), v);
    }
  }
  // Frames that do not fill a register, and frame sizes without a vector path, go one by one.
  for (; i < frames; ++i) {
    f -= kFrameBytes;
    std::memcpy(to + i * static_cast<int64_t>(kFrameBytes), f, kFrameBytes);
  }
}

// The stored frames from the source's position on, reversed straight into the sink's storage: the same
// values, position and length as reading, reversing and writing them, without the conversions.
int32_t ReverseStored(AudioObject* input, AudioObject* output, int32_t channels, int64_t frames) {
  const int32_t bytes = input->format->bytes_per_sample;
  const int64_t count = frames * channels;
  if (!MakeRoom(output, count, bytes)) return -1;
  const auto* from =
      static_cast<const uint8_t*>(input->buffer) + static_cast<int64_t>(input->position) * bytes;
  auto* to = static_cast<uint8_t*>(output->buffer) + static_cast<int64_t>(output->position) * bytes;
  // Constant sizes let the copy compile to plain moves. Other frame sizes, such as 6 bytes, give
  // -1, the mark on which AudioObjectReverse turns to block reading; no position has moved by
  // then.
  switch (channels * bytes) {
    case 1:
      ReverseFrames<1>(from, to, frames);
      break;
    case 2:
      ReverseFrames<2>(from, to, frames);
      break;
    case 4:
      ReverseFrames<4>(from, to, frames);
      break;
    case 8:
      ReverseFrames<8>(from, to, frames);
      break;
    case 16:
      ReverseFrames<16>(from, to, frames);
      break;
    default:
      return -1;
  }
  input->position += static_cast<int32_t>(count);
  output->position += static_cast<int32_t>(count);
  // The length grows only when writing has passed the old end.
  if (output->position > output->length) output->length = output->position;
  AudioObjectFinish(output);
  return kAudioOk;
}

// A memory source of whole frames is read block by block from its end, so that no copy of the whole
// sound is needed beside the output.
int32_t ReverseByBlocks(AudioObject* input, AudioObject* output, int32_t channels, int32_t frames) {
  constexpr int32_t kBlockFrames = 16384;
  const int32_t first = AudioObjectTell(input);
  std::vector<int32_t> block(static_cast<size_t>(kBlockFrames) * channels);
  // 40000 frames are read as 16384 from frame 23616, 16384 from 7232 and 7232 from 0, each block
  // reversed in itself and appended.
  for (int32_t end = frames; end > 0;) {
    const int32_t n = std::min(kBlockFrames, end);
    end -= n;
    if (const int32_t st = AudioObjectSeek(input, first + end)) return st;
    int32_t got = 0;
    const int32_t st = AudioObjectRead(input, block.data(), n * channels, &got);
    // End of file is no error here, as the first block read ends at the source's end; the count
    // check below catches a short read.
    if (st != kAudioOk && st != kAudioEndOfFile) return st;
    if (got != n * channels) return kAudioInternalError;
    int32_t* v = block.data();
    if (channels == 1) {
      std::reverse(v, v + n);
    } else {
      // Swapping whole frames keeps the channel order; the middle frame of an odd count stays put.
      for (int32_t i = 0, j = n - 1; i < j; ++i, --j)
        std::swap_ranges(v + i * channels, v + (i + 1) * channels, v + j * channels);
    }
    if (const int32_t wst = dsp_internal::WriteWhole(output, v, static_cast<size_t>(got))) return wst;
  }
  // Reading backwards leaves the source just after the first block, so it is moved to where a
  // forward read would have ended.
  AudioObjectSeek(input, first + frames);
  AudioObjectFinish(output);
  return kAudioOk;
}

}  // namespace

int32_t AudioObjectReverse(AudioObject* input, AudioObject* output) {
  if (!input || !output) return kAudioCallerError;
  const int32_t channels = Channels(input);
  const int64_t left = static_cast<int64_t>(input->length) - input->position;
  // Both shortcuts count in frames, so the position and the rest of the source must fall on frame
  // borders.
  if (input->kind == kAudioMemorySource && left > 0 && left % channels == 0 &&
      input->position % channels == 0) {
    if (StoredAsRead(input, output)) {
      const int32_t st = ReverseStored(input, output, channels, left / channels);
      if (st != -1) return st;
    }
    return ReverseByBlocks(input, output, channels, static_cast<int32_t>(left / channels));
  }
  std::vector<int32_t> x;
  if (const int32_t st = dsp_internal::ReadWhole(input, x)) return st;
  const int64_t frames = static_cast<int64_t>(x.size()) / channels;
  int32_t* v = x.data();
  if (channels == 1) {
    std::reverse(v, v + frames);
  } else {
    for (int64_t i = 0, j = frames - 1; i < j; ++i, --j)
      std::swap_ranges(v + i * channels, v + (i + 1) * channels, v + j * channels);
  }
  return Finish(output, x);
}
