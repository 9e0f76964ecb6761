#include "effects/kernel_operations.h"

#include <memory>
#include <vector>

#include "effects/dsp/dsp_operations.h"
#include "effects/processor.h"
#include "services/messages.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"
#include "song/sample.h"
#include "song/track.h"
#include "song/trk.h"

namespace {

// The song's track as the kernel operations see it, rebuilt through the processor's frame.
class ProcessorTrack : public DSPTrackHost {
 public:
  ProcessorTrack(CDSPProcessor& processor, CTrk& track) : processor_(processor), track_(track) {}
  // A copy made by Clone: owns its track and a processor of its own.
  ProcessorTrack(std::unique_ptr<CDSPProcessor> processor, CTrk* track)
      : owned_processor_(std::move(processor)),
        owned_track_(track),
        processor_(*owned_processor_),
        track_(*track) {
    processor_.SetShowProgress(0);
  }
  ~ProcessorTrack() override { delete owned_track_; }

  DSPStatus Rebuild(const DSPRebuild& rebuild) override {
    RebuildSpec spec;
    spec.statusText = rebuild.status_text;
    spec.poolBytes = CDSPProcessor::PoolBytes(track_, rebuild.extra_bytes > 0 ? rebuild.extra_bytes : 0);
    spec.relinkStereo = rebuild.relink_stereo;
    spec.finishRebuild = rebuild.finish_rebuild;
    int32_t index = 0;  // the frame visits the samples in order
    const uint16_t status = processor_.Rebuild(track_, spec, [&](CSample* sample, CSample** out) -> uint16_t {
      const int32_t k = index++;
      return processor_.StandardWorker(
          sample, [&](AudioObject* input, AudioObject* output) { return rebuild.kernel(k, input, output); },
          rebuild.fade_tail, out);
    });
    // The chordinator re-links once the new pool is the track's.
    if (status == 0 && rebuild.relink_after_handover) {
      CDSPProcessor::LinkStereoPairs(track_, track_.GetSampleCount());
    }
    return status;
  }

  int32_t SampleCount() const override { return track_.GetSampleCount(); }

  bool GetSampleAudio(int32_t index, DSPSampleAudio* audio) const override {
    CSample* sample = track_.GetSample(index);
    if (!sample || !sample->GetData()) return false;
    *audio = DSPSampleAudio{sample->GetData(), static_cast<int32_t>(sample->GetDataLength()),
                            sample->HeaderWord(CSample::kBitsOffset) == 8, 1,
                            static_cast<float>(sample->GetRate())};
    return true;
  }

  int16_t* MutableSampleValues(int32_t index, int32_t* count) override {
    CSample* sample = track_.GetSample(index);
    if (!sample || !sample->GetData() || sample->HeaderWord(CSample::kBitsOffset) == 8) return nullptr;
    *count = static_cast<int32_t>(sample->GetDataLength() / 2);
    return sample->GetData();
  }

  void LinkStereoPairs() override { CDSPProcessor::LinkStereoPairs(track_, track_.GetSampleCount()); }
  void ScaleSampleLevels(double gain) override { CDSPProcessor::ScaleSampleLevels(track_, gain); }

  // Each note of the loop gets a sample of its own, so a note-synchronised effect can shape each alone.
  bool ExpandSamplesPerNote() override { return track_.ExpandSamplesPerNote(0) == 0; }

  // A track whose samples were expanded per note has one sample for each note, in note order.
  bool NoteSynchronised() const override { return track_.IsExpanded() != 0; }
  float Tempo() const override { return track_.GetTempo(); }

  bool CollectNotes(int part, std::vector<DSPNoteStart>* notes, uint32_t* last_event_time) override {
    CTrack* source =
        part == kDSPDirectionPart ? static_cast<CTrack*>(track_.GetDirectionTrack()) : track_.GetTrack();
    CMemMidiFile* midi = source ? source->GetMidiFile() : nullptr;
    if (!midi) return false;
    std::vector<DWORD> starts;
    if (midi->CollectNotes(starts, track_.GetExpandedTick()) != 0) return false;
    notes->clear();
    for (DWORD tick : starts) notes->push_back(DSPNoteStart{tick});
    *last_event_time = midi->GetLastEventTime();
    return true;
  }

  std::unique_ptr<DSPTrackHost> Clone() override {
    CTrk* copy = track_.Clone();
    if (!copy) return nullptr;
    return std::make_unique<ProcessorTrack>(std::make_unique<CDSPProcessor>(), copy);
  }

  void ShowMessage(uint32_t id) override { ::ShowMessage(id); }

 private:
  std::unique_ptr<CDSPProcessor> owned_processor_;
  CTrk* owned_track_ = nullptr;
  CDSPProcessor& processor_;
  CTrk& track_;
};

float A(const EffectCall& call, int i) { return static_cast<float>(call.args[i]); }
int32_t I(const EffectCall& call, int i) { return DSPTrunc(call.args[i]); }
bool On(const EffectCall& call, int i) { return call.args[i] > 0.5; }

std::vector<float> Frequencies(const EffectCall& call) {
  std::vector<float> f;
  for (int i = 0; i < call.frequencyCount && i < 4; ++i) f.push_back(static_cast<float>(call.frequencies[i]));
  return f;
}

}  // namespace

uint64_t DelayTailGrowthOf(CTrk& track, double delay, double feedback, double limit) {
  CDSPProcessor processor;
  ProcessorTrack host(processor, track);
  bool ok = true;
  const int64_t growth = dsp::DelayTailGrowth(host, static_cast<float>(delay), static_cast<float>(feedback),
                                              static_cast<float>(limit), &ok);
  return ok && growth > 0 ? static_cast<uint64_t>(growth) : 0;
}

// args: LFO Hz, depth, delay s, feedback, skip expansion.
uint16_t FlangeOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  ProcessorTrack host(processor, track);
  return dsp::Flange(host, A(call, 0), A(call, 1), A(call, 2), A(call, 3), On(call, 4));
}

// args: time s, wet gain, feedback.
uint16_t DelayOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  ProcessorTrack host(processor, track);
  return dsp::Delay(host, A(call, 0), A(call, 1), A(call, 2));
}

// args: sections, size s, ratio, mix, surface, gain ratio, cutoff Hz, gate s.
uint16_t ReverbOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  ProcessorTrack host(processor, track);
  return dsp::Reverb(host, I(call, 0), A(call, 1), A(call, 2), A(call, 3), A(call, 4), A(call, 5), A(call, 6),
                     A(call, 7));
}

// args: voices, LFO value, amplitude value, max delay s, feedback.
uint16_t ChorusOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  ProcessorTrack host(processor, track);
  return dsp::Chorus(host, A(call, 0), A(call, 1), A(call, 2), A(call, 3), A(call, 4));
}

// args: frequency Hz, resonance, gain.
uint16_t LowPassOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  ProcessorTrack host(processor, track);
  return dsp::LowPass(host, A(call, 0), A(call, 1), A(call, 2));
}

uint16_t HighPassOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  ProcessorTrack host(processor, track);
  return dsp::HighPass(host, A(call, 0), A(call, 1), A(call, 2));
}

uint16_t BandPassOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  ProcessorTrack host(processor, track);
  return dsp::BandPass(host, A(call, 0), A(call, 1), A(call, 2));
}

// args: centre Hz, resonance, gain, LFO Hz, depth Hz, type, skip expansion.
uint16_t WahWahOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  ProcessorTrack host(processor, track);
  return dsp::WahWah(host, A(call, 0), A(call, 1), A(call, 2), A(call, 3), A(call, 4), I(call, 5),
                     On(call, 6));
}

// args: overdrive, gain.
uint16_t DistortionOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  ProcessorTrack host(processor, track);
  return dsp::Distortion(host, call.args[0], call.args[1]);
}

// args: minimum Hz, resonance, gain, range Hz, type.
uint16_t EnvelopeFollowOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  ProcessorTrack host(processor, track);
  return dsp::EnvelopeFollow(host, A(call, 0), A(call, 1), A(call, 2), A(call, 3), I(call, 4));
}

// args: centre Hz, half width Hz, resonance, gain.
uint16_t MidPassOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  ProcessorTrack host(processor, track);
  return dsp::MidPass(host, A(call, 0), A(call, 1), A(call, 2), A(call, 3));
}

// args: start Hz, end Hz, type, resonance, gain, skip expansion.
uint16_t FilterSweepOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  ProcessorTrack host(processor, track);
  return dsp::FilterSweep(host, A(call, 0), A(call, 1), I(call, 2), A(call, 3), A(call, 4), On(call, 5));
}

// args: band count, width Hz, resonance, gain; the bands' frequencies in call.frequencies.
uint16_t CombFilterOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  ProcessorTrack host(processor, track);
  std::vector<float> f = Frequencies(call);
  if (f.empty()) return kDSPFailed;
  return dsp::CombFilter(host, static_cast<int32_t>(f.size()), f.data(), A(call, 1), A(call, 2), A(call, 3));
}

// args: resonator count, feedback, gain; the frequencies in call.frequencies.
uint16_t ChordinatorOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  ProcessorTrack host(processor, track);
  std::vector<float> f = Frequencies(call);
  if (f.empty()) return kDSPFailed;
  return dsp::Chordinator(host, static_cast<int32_t>(f.size()), f.data(), A(call, 1), A(call, 2));
}

// args: start Hz, end Hz, resonance, spread, mix, skip expansion.
uint16_t MultiFilterSweepOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  ProcessorTrack host(processor, track);
  return dsp::MultiFilterSweep(host, A(call, 0), A(call, 1), A(call, 2), I(call, 3), A(call, 4), On(call, 5));
}

// args: start delay s, end delay s, feedback, 1.
uint16_t DelaySweepOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call) {
  ProcessorTrack host(processor, track);
  return dsp::DelaySweep(host, A(call, 0), A(call, 1), A(call, 2));
}
