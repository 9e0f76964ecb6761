/*
 * Applies filters, wah, sweeps and distortion by giving the track a kernel that calls one stream
 * function per sample. Effects that can follow the notes first expand the track unless told to
 * skip that, then work out one phase or frequency range per note, direction part before track
 * part, which the kernel looks up by sample index. The multiple sweep filters copies of the track
 * and brings their audio back through the mixing functions at the end.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/soundobj/audio_object.h"
#include "effects/dsp/dsp_operations.h"
#include "effects/dsp/dsp_ops_internal.h"

namespace dsp {

using dsp_internal::kInternalErrorMessage;

namespace {

constexpr uint32_t kWahText = 509;
constexpr uint32_t kDistortionText = 522;
constexpr uint32_t kLowPassText = 524;
constexpr uint32_t kBandPassText = 527;
constexpr uint32_t kHighPassText = 529;
constexpr uint32_t kFilterSweepText = 531;
constexpr uint32_t kEnvelopeText = 552;

DSPStatus FixedFilter(DSPTrackHost& track, uint32_t text, int32_t kind, float frequency, float q,
                      float gain) {
  DSPRebuild rebuild;
  rebuild.status_text = text;
  rebuild.kernel = [=](int32_t, AudioObject* input, AudioObject* output) {
    return AudioObjectFilter(input, output, kind, frequency, q, gain);
  };
  return track.Rebuild(rebuild);
}

struct SweepRange {
  float start;
  float end;
};

}  // namespace

DSPStatus LowPass(DSPTrackHost& track, float frequency, float q, float gain) {
  return FixedFilter(track, kLowPassText, kFilterLow, frequency, q, gain);
}

DSPStatus HighPass(DSPTrackHost& track, float frequency, float q, float gain) {
  return FixedFilter(track, kHighPassText, kFilterHigh, frequency, q, gain);
}

DSPStatus BandPass(DSPTrackHost& track, float frequency, float q, float gain) {
  return FixedFilter(track, kBandPassText, kFilterBand, frequency, q, gain);
}

// Both passes are full rebuilds with the same q and gain, the second working on the result of the
// first: 1000 Hz with a half width of 200 is a low pass at 1200, then a high pass at 800. If the
// high pass fails, the low pass stays applied.
DSPStatus MidPass(DSPTrackHost& track, float frequency, float half_width, float q, float gain) {
  // The high pass alone would report half an effect as done.
  if (DSPStatus low = LowPass(track, frequency + half_width, q, gain); low != kDSPOk) return low;
  return HighPass(track, std::max(frequency - half_width, 0.0f), q, gain);
}

DSPStatus WahWah(DSPTrackHost& track, float centre, float q, float gain, float lfo_frequency, float depth,
                 int32_t kind, bool skip_expansion) {
  if (!skip_expansion && !track.ExpandSamplesPerNote()) {
    track.ShowMessage(kInternalErrorMessage);
    return kDSPFailed;
  }
  std::vector<float> phases;
  bool synchronised = false;
  if (!dsp_internal::SweepPhases(track, lfo_frequency, &synchronised, &phases)) return kDSPFailed;
  DSPRebuild rebuild;
  rebuild.status_text = kWahText;
  rebuild.relink_stereo = !synchronised;
  rebuild.kernel = [&](int32_t index, AudioObject* input, AudioObject* output) -> int32_t {
    float phase = dsp_internal::SweepPhase(phases, index);
    return AudioObjectWah(input, output, kind, centre, q, gain, lfo_frequency, depth, &phase, kLfoSine);
  };
  return track.Rebuild(rebuild);
}

DSPStatus EnvelopeFollow(DSPTrackHost& track, float minimum, float q, float gain, float range, int32_t kind) {
  DSPRebuild rebuild;
  rebuild.status_text = kEnvelopeText;
  rebuild.kernel = [=](int32_t, AudioObject* input, AudioObject* output) {
    return AudioObjectEnvelopeFilter(input, output, kind, minimum, q, gain, range);
  };
  return track.Rebuild(rebuild);
}

DSPStatus FilterSweep(DSPTrackHost& track, float start, float end, int32_t kind, float q, float gain,
                      bool skip_expansion) {
  if (!skip_expansion && !track.ExpandSamplesPerNote()) {
    track.ShowMessage(kInternalErrorMessage);
    return kDSPFailed;
  }
  const int32_t filter_kind = kind == 0 ? kFilterLow : (kind == 1 ? kFilterBand : kFilterHigh);
  std::vector<SweepRange> ranges;
  const bool synchronised = track.NoteSynchronised();
  if (synchronised) {
    const double tempo = track.Tempo() > 0.0f ? track.Tempo() : 120.0;
    // Runs on across both parts, so the k-th note is paired with the k-th sample.
    int32_t sample = 0;
    for (int part : {kDSPDirectionPart, kDSPTrackPart}) {
      std::vector<DSPNoteStart> notes;
      uint32_t last = 0;
      if (!track.CollectNotes(part, &notes, &last)) {
        if (part == kDSPDirectionPart) track.ShowMessage(kInternalErrorMessage);
        return kDSPFailed;
      }
      double loop = last / (8.0 * tempo);
      // A last tick of 0 would otherwise divide by zero below.
      if (loop == 0.0) loop = 1.0;
      for (const DSPNoteStart& note : notes) {
        // Each sample sweeps the stretch of the full range that it covers in time. From 200 to
        // 1000 Hz over a 2 s loop, a note at 0.5 s that lasts 0.25 s sweeps from 400 to 500 Hz.
        double t = note.tick / (8.0 * tempo);
        // Stays 0 for a sample with no audio or no rate, which then holds one frequency.
        double s = 0.0;
        DSPSampleAudio audio{};
        if (track.GetSampleAudio(sample, &audio) && audio.rate > 0.0f) {
          int32_t width = (audio.eight_bit ? 1 : 2) * std::max(1, audio.channels);
          s = (audio.bytes / width) / static_cast<double>(audio.rate);
        }
        ++sample;
        // The kernel holds both ends at 1 Hz or more, so a range that runs past the end value stays sound.
        ranges.push_back({static_cast<float>(start + (end - start) * t / loop),
                          static_cast<float>(start + (end - start) * (t + s) / loop)});
      }
    }
  }
  DSPRebuild rebuild;
  rebuild.status_text = kFilterSweepText;
  rebuild.relink_stereo = !synchronised;
  rebuild.kernel = [&](int32_t index, AudioObject* input, AudioObject* output) -> int32_t {
    SweepRange range{start, end};
    // Without note synchronisation the list is empty and every sample sweeps the full range.
    if (index >= 0 && static_cast<size_t>(index) < ranges.size()) range = ranges[index];
    return AudioObjectFilterSweep(input, output, filter_kind, range.start, range.end, q, gain);
  };
  return track.Rebuild(rebuild);
}

DSPStatus MultiFilterSweep(DSPTrackHost& track, float start, float end, float q, int32_t spread, float mix,
                           bool skip_expansion) {
  if (!skip_expansion && !track.ExpandSamplesPerNote()) {
    track.ShowMessage(kInternalErrorMessage);
    return kDSPFailed;
  }
  const float s = start;
  const float e = end;
  SweepRange sweeps[4];
  if (spread <= 0) {
    // With s = 100 and e = 4000, four adjoining sweeps: 100 to 1000, 1000 to 2000, 2000 to 3000
    // and 3000 to 4000.
    sweeps[0] = {s, e / 4};
    sweeps[1] = {e / 4, e / 2};
    sweeps[2] = {e / 2, 3 * e / 4};
    sweeps[3] = {3 * e / 4, e};
  } else if (spread == 1) {
    // Out and back in two ranges: 100 to 1000 and back, then 1000 to 4000 and back.
    sweeps[0] = {s, e / 4};
    sweeps[1] = {e / 4, s};
    sweeps[2] = {e / 4, e};
    sweeps[3] = {e, e / 4};
  } else {
    // The same pairs, but the returning sweeps lie a quarter higher: 1250 to 125 and 5000 to 1250.
    sweeps[0] = {s, e / 4};
    sweeps[1] = {0.3125f * e, 1.25f * s};
    sweeps[2] = {e / 4, e};
    sweeps[3] = {1.25f * e, 0.3125f * e};
  }
  // A copy that cannot be made fails the effect; the track is still unchanged then.
  std::unique_ptr<DSPTrackHost> summed = track.Clone();
  if (!summed) return kDSPFailed;
  DSPStatus status =
      FilterSweep(*summed, sweeps[0].start, sweeps[0].end, kFilterBand, q, 0.5f, skip_expansion);
  for (int k = 1; k < 4 && status == kDSPOk; ++k) {
    // Copied from the track before any swept audio reaches it, so the sweeps run side by side
    // rather than through one another.
    std::unique_ptr<DSPTrackHost> copy = track.Clone();
    if (!copy) return kDSPFailed;
    status = FilterSweep(*copy, sweeps[k].start, sweeps[k].end, kFilterBand, q, 0.5f, skip_expansion);
    if (status == kDSPOk) MixTrackInto(*summed, *copy, 0.5);
  }
  if (status != kDSPOk) return status;
  // A mix of 0 keeps just the original, 1 just the sweeps, and 0.5 adds both at full level.
  MixTrackInto(track, *summed, 1.0 - mix);
  return kDSPOk;
}

DSPStatus Distortion(DSPTrackHost& track, double drive, double gain) {
  DSPRebuild rebuild;
  rebuild.status_text = kDistortionText;
  rebuild.kernel = [=](int32_t, AudioObject* input, AudioObject* output) {
    return AudioObjectDistort(input, output, drive, gain);
  };
  return track.Rebuild(rebuild);
}

void MixSampleInto(int16_t* values, int32_t count, const int16_t* other, int32_t other_count, double a) {
  if (!values || !other) return;
  double v = 1.0;
  double g = 1.0;
  if (a >= 0.5) {
    g = 2.0 - 2.0 * a;
  } else {
    v = 2.0 * a;
  }
  const int32_t n = std::min(count, other_count);
  for (int32_t i = 0; i < n; ++i) {
    // A sum such as 30000 + 10000 does not fit in 16 bits and is held at 32767.
    values[i] = static_cast<int16_t>(std::clamp(DSPTrunc(other[i] * g + values[i] * v), -32768, 32767));
  }
}

// Samples are paired by index; one without a partner is mixed with null, which leaves it
// unchanged.
void MixTrackInto(DSPTrackHost& track, DSPTrackHost& other, double a) {
  const int32_t count = track.SampleCount();
  for (int32_t i = 0; i < count; ++i) {
    int32_t n = 0;
    int16_t* values = track.MutableSampleValues(i, &n);
    int32_t m = 0;
    const int16_t* theirs = i < other.SampleCount() ? other.MutableSampleValues(i, &m) : nullptr;
    MixSampleInto(values, n, theirs, m, a);
  }
  track.LinkStereoPairs();
}

}  // namespace dsp
