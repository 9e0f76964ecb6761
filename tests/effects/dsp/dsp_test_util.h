// Helpers for the effect-kernel tests: 32-bit memory streams that pass kernel values unconverted, and
// an in-memory track that runs the rebuild frame the way the processor does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/soundobj/audio_object.h"
#include "effects/dsp/dsp_operation.h"

namespace dsp_test {

// Owns a memory source over a copy of `values` (4-byte samples).
class Source {
 public:
  Source(std::vector<int32_t> values, float rate, int32_t channels);
  ~Source();
  AudioObject* get() const { return object_; }

 private:
  std::vector<int32_t> values_;
  AudioObject* object_;
};

// A growing memory sink of 4-byte samples.
class Sink {
 public:
  Sink(float rate, int32_t channels);
  ~Sink();
  AudioObject* get() const { return object_; }
  std::vector<int32_t> Values() const;

 private:
  AudioObject* object_;
};

// A memory sink of `format`: over `room`, `callerRoom` frames of `frameBytes` filled with 0xA5, or a
// growing one of its own when `callerRoom` is below 0.
AudioObject* MemorySink(AudioFormat* format, int32_t callerRoom, size_t frameBytes,
                        std::vector<uint8_t>& room);

// Writes `frames` frames of a known pattern into `sink`, then puts it at frame `seekFrame`.
void PrefillSink(AudioObject* sink, int32_t frames, int32_t channels, int32_t seekFrame);

// 24-bit working values as the 32-bit stream form (<< 8).
std::vector<int32_t> FromWorking(const std::vector<int32_t>& working);
std::vector<int32_t> ToWorking(const std::vector<int32_t>& values);

struct FakeSample {
  std::vector<int16_t> values;
  int32_t channels = 1;
  float rate = 44100.0f;
  bool stereo_flag = false;
};

// A track of 16-bit samples; Rebuild runs the standard worker over memory streams.
class FakeTrack : public DSPTrackHost {
 public:
  std::vector<FakeSample> samples;
  bool synchronised = false;
  float tempo = 120.0f;
  std::vector<DSPNoteStart> notes[2];
  uint32_t last_event[2] = {1920, 1920};
  bool expand_fails = false;
  bool clone_fails = false;
  std::vector<uint32_t> messages;
  std::vector<DSPRebuild> rebuilds;  // kernels dropped
  int expansions = 0;
  int relinks = 0;

  DSPStatus Rebuild(const DSPRebuild& rebuild) override;
  int32_t SampleCount() const override { return static_cast<int32_t>(samples.size()); }
  bool GetSampleAudio(int32_t index, DSPSampleAudio* audio) const override;
  int16_t* MutableSampleValues(int32_t index, int32_t* count) override;
  void LinkStereoPairs() override { ++relinks; }
  void ScaleSampleLevels(double gain) override;
  bool ExpandSamplesPerNote() override {
    ++expansions;
    return !expand_fails;
  }
  bool NoteSynchronised() const override { return synchronised; }
  float Tempo() const override { return tempo; }
  bool CollectNotes(int part, std::vector<DSPNoteStart>* out, uint32_t* last) override;
  std::unique_ptr<DSPTrackHost> Clone() override;
  void ShowMessage(uint32_t id) override { messages.push_back(id); }
};

// A sine of `frequency` Hz with peak `amplitude` (in the value's own scale).
std::vector<int32_t> Sine(int32_t frames, float rate, double frequency, double amplitude,
                          int32_t channels = 1);

// Runs the sox command line; true when it succeeded.
bool RunSox(const std::string& arguments);
std::vector<int32_t> ReadRaw32(const std::string& path);
void WriteRaw32(const std::string& path, const std::vector<int32_t>& values);

}  // namespace dsp_test
