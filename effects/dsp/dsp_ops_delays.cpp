/*
 * Builds echoes, reverbs and resonances in two layers. An operation prepares its arguments, sums
 * the extra bytes where tails ring on past the sample, and hands the track a rebuild with a
 * per-sample kernel. The kernels make their own delay lines, filters and intermediate buffers and
 * release them before returning, so no echo carries from one sample into the next. The estimate
 * sizes the room for what the kernel writes, so both have to work from matching settings.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "audio/realtime/dsp_stream.h"
#include "audio/soundobj/audio_convert.h"
#include "audio/soundobj/audio_object.h"
#include "effects/dsp/dsp_operations.h"
#include "effects/dsp/dsp_ops_internal.h"

namespace dsp {

using dsp_internal::OpenSampleSource;

namespace {

constexpr uint32_t kDelayText = 60016;
constexpr uint32_t kReverbText = 60025;
constexpr uint32_t kCombText = 60127;
constexpr uint32_t kChordText = 60137;

constexpr float kEchoFloor = 0.03f;
constexpr float kEchoLimit = 20.0f;
constexpr float kReverbFloor = 0.003f;
// The catalogue's Reverb: Diffusion up to 1 gives at most 10 sections, a room of at most 1 s, a gate of
// at most 20 s. Stored values beyond them would ask for sections of any size and tails of any length.
constexpr int32_t kMaxReverbSections = 10;
constexpr float kMaxReverbSize = 1.0f;
constexpr float kMaxReverbGate = 20.0f;
constexpr int32_t kSweepBlockFrames = 128;
constexpr float kChordLowest = 1.0f;  // Hz; a resonator below it would need an endless line

// Owns the sound objects a kernel makes for itself.
class Streams {
 public:
  ~Streams() {
    for (AudioObject* object : objects_) AudioObjectDestroy(object);
  }
  // An object is recorded before its error state is read, so one that was created but failed is
  // still destroyed with the rest. Callers get null in both cases and must not destroy what they
  // are given.
  AudioObject* Keep(AudioObject* object) {
    if (!object) return nullptr;
    objects_.push_back(object);
    if (AudioObjectGetError(object) != kAudioOk) return nullptr;
    return object;
  }
  // A growing memory sink in `like`'s format.
  AudioObject* Sink(const AudioObject* like) {
    return Keep(AudioObjectCreateBuffer(AudioObjectGetFormat(like), nullptr, 0));
  }
  // A memory source over what `sink` holds.
  AudioObject* SourceOver(const AudioObject* sink) {
    const int32_t channels = std::max(1, AudioObjectGetChannels(sink));
    // The length counts values over all channels, while a source is made from frames: 2000 stereo
    // values become 1000 frames. It is read now, so the sink has to be filled first.
    return Keep(AudioObjectCreateFromBuffer(AudioObjectGetFormat(sink), AudioObjectGetBuffer(sink),
                                            AudioObjectGetLength(sink) / channels));
  }

 private:
  std::vector<AudioObject*> objects_;
};

// Used by both the tail estimate and the kernel, so the two agree on the longest line: 0.5 Hz is
// raised to 1 Hz, which caps the delay at 1 s.
float ChordFrequency(float f) { return f >= kChordLowest ? f : kChordLowest; }  // NaN too

}  // namespace

// ---- tail estimates ----

int64_t DelayTailGrowth(DSPTrackHost& track, float delay, float feedback, float limit, bool* ok) {
  if (ok) *ok = true;
  int64_t total = 0;
  for (int32_t i = 0; i < track.SampleCount(); ++i) {
    DSPSampleAudio audio{};
    if (!track.GetSampleAudio(i, &audio)) continue;
    AudioObject* input = OpenSampleSource(audio);
    EchoLine* line = input ? EchoLineCreate(input, delay) : nullptr;
    if (!line) {
      AudioObjectDestroy(input);
      if (ok) *ok = false;
      return 0;
    }
    int64_t length = EchoTailLength(input, line, feedback, 1, kEchoFloor, limit);
    // Counts two bytes for each value of the estimated length against the bytes the sample has
    // now: 60000 over 88200 bytes adds 31800. A shorter result adds 0, so one sample cannot lower
    // another's share.
    total += std::max<int64_t>(0, 2 * length - audio.bytes);
    EchoLineDestroy(line);
    AudioObjectDestroy(input);
  }
  return total;
}

int64_t ReverbTailGrowth(DSPTrackHost& track, int32_t sections, float size, float ratio, float surface,
                         float gain_ratio, float gate, bool* ok) {
  if (ok) *ok = true;
  int64_t total = 0;
  for (int32_t i = 0; i < track.SampleCount(); ++i) {
    DSPSampleAudio audio{};
    if (!track.GetSampleAudio(i, &audio)) continue;
    AudioObject* input = OpenSampleSource(audio);
    ::Reverb* reverb = input ? ReverbCreateGeometric(input, sections, size, ratio) : nullptr;
    if (!reverb) {
      AudioObjectDestroy(input);
      if (ok) *ok = false;
      return 0;
    }
    int64_t length = ReverbTailLengthGeometric(input, reverb, surface, gain_ratio, 1, kReverbFloor, gate);
    total += std::max<int64_t>(0, 2 * length - audio.bytes);
    ReverbDestroy(reverb);
    AudioObjectDestroy(input);
  }
  return total;
}

// ---- per-sample kernels ----

int32_t DelaySample(AudioObject* input, AudioObject* output, float seconds, float wet_gain, float feedback) {
  EchoLine* line = EchoLineCreate(input, seconds);
  if (!line) return kAudioOutOfMemory;
  int32_t status = AudioObjectEcho(line, input, output, wet_gain, feedback, 1, kEchoFloor, kEchoLimit);
  EchoLineDestroy(line);
  return status;
}

int32_t ReverbSample(AudioObject* input, AudioObject* output, int32_t sections, float size, float ratio,
                     float mix, float surface, float gain_ratio, float cutoff, float gate) {
  ::Reverb* reverb = ReverbCreateGeometric(input, sections, size, ratio);
  if (!reverb) return kAudioOutOfMemory;
  int32_t status = AudioObjectReverbGeometric(reverb, input, output, mix, surface, gain_ratio, 1,
                                              kReverbFloor, gate, cutoff);
  ReverbDestroy(reverb);
  return status;
}

// Cuts each band out of the whole input with a low pass at f + width / 2, then a high pass at f -
// width / 2, and mixes the bands into the output. For 440 Hz and a width of 20 that is 450 Hz,
// then 430 Hz. Nothing is mixed unless every band succeeds.
int32_t CombSample(AudioObject* input, AudioObject* output, int32_t bands, float* frequencies, float width,
                   float resonance) {
  if (!input || !output || bands < 1 || !frequencies) return kAudioCallerError;
  // The mix reads these streams through the list, so they have to live until it is done; they are
  // destroyed on return, after the list.
  Streams streams;
  AudioObjectList* list = AudioObjectListCreate();
  if (!list) return kAudioOutOfMemory;
  int32_t status = kAudioOk;
  for (int32_t i = 0; i < bands && status == kAudioOk; ++i) {
    // The negated test catches NaN as well as low values. A zeroed band is still filtered and
    // listed, with a low pass at 0.
    if (!(frequencies[i] >= 10.0f)) frequencies[i] = 0.0f;  // disabled from here on
    const float f = frequencies[i];
    // The band before has read through the input, so each band rewinds it.
    AudioObjectSeek(input, 0);
    AudioObject* low = streams.Sink(input);
    if (!low) {
      status = kAudioOutOfMemory;
      break;
    }
    status = AudioObjectFilter(input, low, kFilterLow, f == 0.0f ? 0.0f : f + width / 2, resonance, 1.0f);
    if (status != kAudioOk) break;
    AudioObject* low_source = streams.SourceOver(low);
    AudioObject* band = streams.Sink(input);
    if (!low_source || !band) {
      status = kAudioOutOfMemory;
      break;
    }
    status = AudioObjectFilter(low_source, band, kFilterHigh, std::max(f - width / 2, 0.0f), resonance, 1.0f);
    if (status != kAudioOk) break;
    AudioObject* band_source = streams.SourceOver(band);
    if (!band_source || AudioObjectListAdd(list, band_source) != kAudioOk) status = kAudioOutOfMemory;
  }
  if (status == kAudioOk) status = AudioObjectListMix(list, output, 1.0f, nullptr, nullptr);
  AudioObjectListDestroy(list);
  return status;
}

// Each resonator is an echo line one period long, so its repeats ring at the wanted pitch: 200 Hz
// gives a delay of 5 ms. The resonators run side by side on the original input, not through one
// another, and are mixed at the end.
int32_t ChordSample(AudioObject* input, AudioObject* output, int32_t resonators, const float* frequencies,
                    float feedback) {
  if (!input || !output || resonators < 1 || !frequencies) return kAudioCallerError;
  Streams streams;
  AudioObjectList* list = AudioObjectListCreate();
  if (!list) return kAudioOutOfMemory;
  int32_t status = kAudioOk;
  for (int32_t i = 0; i < resonators && status == kAudioOk; ++i) {
    AudioObjectSeek(input, 0);
    AudioObject* ring = streams.Sink(input);
    EchoLine* line = ring ? EchoLineCreate(input, 1.0f / ChordFrequency(frequencies[i])) : nullptr;
    if (!line) {
      status = kAudioOutOfMemory;
      break;
    }
    status = AudioObjectEcho(line, input, ring, 1.0f, feedback, 1, kEchoFloor, kEchoLimit);
    EchoLineDestroy(line);
    if (status != kAudioOk) break;
    AudioObject* source = streams.SourceOver(ring);
    if (!source || AudioObjectListAdd(list, source) != kAudioOk) status = kAudioOutOfMemory;
  }
  if (status == kAudioOk) status = AudioObjectListMix(list, output, 0.33f, nullptr, nullptr);
  AudioObjectListDestroy(list);
  return status;
}

// Moves the delay in steps, one for each block of 128 frames. The blocks go from one 32-bit buffer
// to another, and the result is written to the output only when every block has succeeded.
int32_t DelaySweepSample(AudioObject* input, AudioObject* output, float start_delay, float end_delay,
                         float feedback) {
  if (!input || !output) return kAudioCallerError;
  std::vector<int32_t> values;
  if (int32_t status = dsp_internal::ReadAll(input, values); status != kAudioOk) return status;
  const int32_t channels = std::max(1, AudioObjectGetChannels(input));
  const int32_t block = kSweepBlockFrames * channels;
  const int32_t blocks = static_cast<int32_t>(values.size()) / block;
  if (blocks == 0) {
    // Shorter than one block: nothing to sweep over, so the sample stays as it was.
    return dsp_internal::WriteAll(output, values.data(), values.size());
  }
  AudioFormat format = *AudioObjectGetFormat(input);
  format.bytes_per_sample = 4;  // the blocks pass between the kernel and this buffer unconverted
  std::vector<int32_t> processed;
  try {
    processed.resize(static_cast<size_t>(blocks) * block);
  } catch (const std::bad_alloc&) {
    return kAudioOutOfMemory;
  }
  // The delay changes after each block, so the last one runs a step short of the end: from 0.01 to
  // 0.05 s in 8 blocks the step is 0.005 and the last block uses 0.045.
  const float step = (end_delay - start_delay) / blocks;
  const float greatest = std::max(start_delay, end_delay);
  float delay = start_delay;
  // Starts null and is passed by address to every block, so the kernel can keep its state from one
  // block to the next. It is destroyed once, after the loop, on failure too.
  DelaySweepState* state = nullptr;
  int32_t status = kAudioOk;
  for (int32_t b = 0; b < blocks && status == kAudioOk; ++b) {
    AudioObject* in = AudioObjectCreateFromBuffer(&format, values.data() + static_cast<size_t>(b) * block,
                                                  kSweepBlockFrames);
    AudioObject* out = AudioObjectCreateBuffer(&format, processed.data() + static_cast<size_t>(b) * block,
                                               kSweepBlockFrames);
    if (!in || !out || AudioObjectGetError(in) != kAudioOk || AudioObjectGetError(out) != kAudioOk) {
      status = kAudioOutOfMemory;
    } else {
      status = DelaySweepProcess(&state, in, out, 1.0f, feedback, 0, kEchoFloor, kEchoLimit, delay, greatest,
                                 nullptr, 0);
    }
    AudioObjectDestroy(in);
    AudioObjectDestroy(out);
    delay += step;
  }
  DelaySweepStateDestroy(state);
  if (status != kAudioOk) return status;
  return dsp_internal::WriteAll(output, processed.data(), processed.size());
}

// ---- operations ----

DSPStatus Delay(DSPTrackHost& track, float seconds, float wet_gain, float feedback) {
  DSPRebuild rebuild;
  rebuild.status_text = kDelayText;
  // No failure flag is passed, so an estimate that cannot be made counts as 0 and the rebuild
  // still runs.
  rebuild.extra_bytes = DelayTailGrowth(track, seconds, feedback, kEchoLimit);
  rebuild.finish_rebuild = true;
  rebuild.kernel = [=](int32_t, AudioObject* input, AudioObject* output) {
    return DelaySample(input, output, seconds, wet_gain, feedback);
  };
  return track.Rebuild(rebuild);
}

DSPStatus Reverb(DSPTrackHost& track, int32_t sections, float size, float ratio, float mix, float surface,
                 float gain_ratio, float cutoff, float gate) {
  // Clamped ahead of the estimate, so that it and the kernel use the same values: 40 sections
  // become 10, a size of 2.5 becomes 1. NaN would pass through std::clamp unchanged, so it is
  // caught first.
  sections = std::clamp(sections, 1, kMaxReverbSections);
  size = std::isnan(size) ? 0.0f : std::clamp(size, 0.0f, kMaxReverbSize);
  gate = std::isnan(gate) ? 0.0f : std::clamp(gate, 0.0f, kMaxReverbGate);
  bool ok = true;
  DSPRebuild rebuild;
  rebuild.status_text = kReverbText;
  rebuild.extra_bytes = ReverbTailGrowth(track, sections, size, ratio, surface, gain_ratio, gate, &ok);
  if (!ok) return kDSPFailed;
  rebuild.finish_rebuild = true;
  rebuild.kernel = [=](int32_t, AudioObject* input, AudioObject* output) {
    return ReverbSample(input, output, sections, size, ratio, mix, surface, gain_ratio, cutoff, gate);
  };
  return track.Rebuild(rebuild);
}

DSPStatus CombFilter(DSPTrackHost& track, int32_t bands, const float* frequencies, float width,
                     float resonance, float gain) {
  if (bands < 1 || !frequencies) return kDSPFailed;
  // Scaled ahead of the rebuild, so the bands are cut from audio that already has the gain. The
  // argument check comes before it to leave the track alone on a bad call.
  track.ScaleSampleLevels(gain);
  // A private copy, since the kernel zeroes low bands in it. The kernel holds it by reference, so
  // it must not run after this function returns.
  std::vector<float> list(frequencies, frequencies + bands);
  DSPRebuild rebuild;
  rebuild.status_text = kCombText;
  rebuild.kernel = [&](int32_t, AudioObject* input, AudioObject* output) {
    return CombSample(input, output, bands, list.data(), width, resonance);
  };
  return track.Rebuild(rebuild);
}

DSPStatus Chordinator(DSPTrackHost& track, int32_t resonators, const float* frequencies, float feedback,
                      float gain) {
  if (resonators < 1 || !frequencies) return kDSPFailed;
  track.ScaleSampleLevels(gain);
  float longest = 0.0f;
  // The lowest resonator has the longest line, and its tail stands for the whole chord: 100, 200
  // and 400 Hz give 0.01 s.
  for (int32_t i = 0; i < resonators; ++i) longest = std::max(longest, 1.0f / ChordFrequency(frequencies[i]));
  std::vector<float> list(frequencies, frequencies + resonators);
  DSPRebuild rebuild;
  rebuild.status_text = kChordText;
  rebuild.extra_bytes = DelayTailGrowth(track, longest, feedback, kEchoLimit);
  rebuild.relink_stereo = false;
  rebuild.relink_after_handover = true;
  rebuild.kernel = [&](int32_t, AudioObject* input, AudioObject* output) {
    return ChordSample(input, output, resonators, list.data(), feedback);
  };
  return track.Rebuild(rebuild);
}

DSPStatus DelaySweep(DSPTrackHost& track, float start_delay, float end_delay, float feedback) {
  DSPRebuild rebuild;
  rebuild.status_text = kDelayText;
  // Estimated as a fixed delay halfway through the sweep: 0.1 s to 0.3 s counts as 0.2 s.
  rebuild.extra_bytes = DelayTailGrowth(track, (start_delay + end_delay) / 2, feedback, kEchoLimit);
  rebuild.finish_rebuild = true;
  rebuild.fade_tail = false;
  rebuild.kernel = [=](int32_t, AudioObject* input, AudioObject* output) {
    return DelaySweepSample(input, output, start_delay, end_delay, feedback);
  };
  return track.Rebuild(rebuild);
}

}  // namespace dsp
