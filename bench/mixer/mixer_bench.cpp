// The voice mixer under a full load: 255 looping voices of one 16-bit mono sample at assorted pitches,
// rendered in 44100-Hz blocks by both variants, against OpenAL Soft rendering the same load through its
// loopback device ("Nearest" against the plain variant, "Linear" against the interpolating one).
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "audio/mixer/mixer.h"

namespace {

constexpr int kVoices = 255;
constexpr int kRate = 44100;
constexpr int kFramesPerIteration = 1024;  // 16 mixer blocks
constexpr uint32_t kSampleLength = 44100;

// One second of a bright tone with some noise, then the read-ahead margin the mixer asks for.
const std::vector<int16_t>& SampleData() {
  static const std::vector<int16_t> data = [] {
    std::vector<int16_t> d(kSampleLength + kMixerReadAhead);
    uint32_t lcg = 1;
    for (uint32_t i = 0; i < kSampleLength; ++i) {
      lcg = lcg * 214013u + 2531011u;
      const double noise = static_cast<double>((lcg >> 16) & 0x7FFF) / 32768.0 - 0.5;
      const double t = static_cast<double>(i) / kRate;
      const double v =
          0.5 * std::sin(2 * M_PI * 220.0 * t) + 0.25 * std::sin(2 * M_PI * 1375.0 * t) + 0.1 * noise;
      d[i] = static_cast<int16_t>(v * 32767.0);
    }
    for (uint32_t i = 0; i < kMixerReadAhead; ++i) d[kSampleLength + i] = d[i];
    return d;
  }();
  return data;
}

// Voice i: from 18 semitones down to 18 up, its own gain and pan.
double PitchRatio(int i) { return std::pow(2.0, ((i % 37) - 18) / 12.0); }
int16_t GainWord(int i) { return static_cast<int16_t>(-(i % 8) * 256); }  // 0 to -7/8 octave
int16_t PanWord(int i) { return static_cast<int16_t>(((i % 17) - 8) * 256); }

void StartMixer(bool interpolate) {
  MixerClose();
  MixerOpen(kVoices, kRate);
  if (interpolate) {
    MixerEnableMMX();
  } else {
    MixerDisableMMX();
  }
  const std::vector<int16_t>& data = SampleData();
  for (int i = 0; i < kVoices; ++i) {
    MixerSample s{};
    s.data = data.data();
    s.format = 1;
    s.loopFlag = 2;
    s.start = static_cast<uint32_t>(i * 97) % kSampleLength;
    s.loopStart = 0;
    s.loopEnd = kSampleLength;
    s.end = kSampleLength;
    s.pitch = static_cast<uint32_t>(PitchRatio(i) * 65536.0);
    s.sampleGain = GainWord(i);
    s.pan = PanWord(i);
    MixerPlaySample(&s, 1);
  }
}

void RenderMixer(benchmark::State& state, bool interpolate) {
  StartMixer(interpolate);
  std::vector<int16_t> out(kFramesPerIteration * 2);
  for (auto _ : state) {
    for (int b = 0; b < kFramesPerIteration / 64; ++b) MixerSynthesizeBlock(out.data() + b * 128);
    benchmark::DoNotOptimize(out.data());
  }
  if (MixerActiveVoices() != kVoices) state.SkipWithError("voices ended");
  MixerClose();
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(kFramesPerIteration) / kRate,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MixerPlain(benchmark::State& state) { RenderMixer(state, false); }
void BM_MixerInterpolating(benchmark::State& state) { RenderMixer(state, true); }

// OpenAL Soft through its loopback device: 16-bit stereo at 44100 Hz, HRTF off.
void RenderOpenAl(benchmark::State& state, const char* resamplerName) {
  ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
  if (!device) {
    state.SkipWithError("no OpenAL loopback device");
    return;
  }
  const ALCint attributes[] = {ALC_FREQUENCY,
                               kRate,
                               ALC_FORMAT_CHANNELS_SOFT,
                               ALC_STEREO_SOFT,
                               ALC_FORMAT_TYPE_SOFT,
                               ALC_SHORT_SOFT,
                               ALC_MONO_SOURCES,
                               256,
                               ALC_STEREO_SOURCES,
                               0,
                               ALC_HRTF_SOFT,
                               ALC_FALSE,
                               0};
  ALCcontext* context = alcCreateContext(device, attributes);
  if (!context || !alcMakeContextCurrent(context)) {
    state.SkipWithError("no OpenAL context");
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    return;
  }
  ALint resampler = -1;
  const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
  for (ALint i = 0; i < count; ++i) {
    if (std::string(alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i)) == resamplerName) resampler = i;
  }
  if (resampler < 0) {
    state.SkipWithError("resampler not offered");
  } else {
    const std::vector<int16_t>& data = SampleData();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, data.data(), static_cast<ALsizei>(kSampleLength * 2), kRate);
    std::vector<ALuint> sources(kVoices);
    alGenSources(kVoices, sources.data());
    for (int i = 0; i < kVoices; ++i) {
      const ALuint s = sources[static_cast<size_t>(i)];
      alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
      alSourcei(s, AL_LOOPING, AL_TRUE);
      alSourcei(s, AL_SOURCE_RESAMPLER_SOFT, resampler);
      alSourcef(s, AL_PITCH, static_cast<ALfloat>(PitchRatio(i)));
      alSourcef(s, AL_GAIN, static_cast<ALfloat>(std::pow(2.0, GainWord(i) / 2048.0)));
      const double angle = PanWord(i) / 2048.0;
      alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
      alSource3f(s, AL_POSITION, static_cast<ALfloat>(std::sin(angle)), 0.0f,
                 static_cast<ALfloat>(-std::cos(angle)));
      alSourcei(s, AL_SAMPLE_OFFSET, static_cast<ALint>(static_cast<uint32_t>(i * 97) % kSampleLength));
    }
    alSourcePlayv(kVoices, sources.data());
    if (alGetError() != AL_NO_ERROR) state.SkipWithError("OpenAL set-up failed");
    std::vector<int16_t> out(kFramesPerIteration * 2);
    for (auto _ : state) {
      alcRenderSamplesSOFT(device, out.data(), kFramesPerIteration);
      benchmark::DoNotOptimize(out.data());
    }
    alSourceStopv(kVoices, sources.data());
    alDeleteSources(kVoices, sources.data());
    alDeleteBuffers(1, &buffer);
  }
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  alcCloseDevice(device);
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(kFramesPerIteration) / kRate,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

void BM_OpenAlNearest(benchmark::State& state) { RenderOpenAl(state, "Nearest"); }
void BM_OpenAlLinear(benchmark::State& state) { RenderOpenAl(state, "Linear"); }

BENCHMARK(BM_MixerPlain)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_MixerInterpolating)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_OpenAlNearest)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_OpenAlLinear)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Keeps the real-time factor of each benchmark for the closing lines.
class FactorReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      const double factor = (static_cast<double>(kFramesPerIteration) / kRate) / seconds;
      double& best = factors[run.run_name.function_name];
      if (factor > best) best = factor;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> factors;
};

double Ratio(double ours, double theirs) { return theirs > 0 ? ours / theirs : 0.0; }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FactorReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto& f = reporter.factors;
  const double plain = f["BM_MixerPlain"];
  const double interpolating = f["BM_MixerInterpolating"];
  std::printf("mixer plain: %.1f times real time for 255 voices\n", plain);
  std::printf("mixer interpolating: %.1f times real time for 255 voices\n", interpolating);
  std::printf("mixer vs OpenAL Soft: plain %.2f, interpolating %.2f\n", Ratio(plain, f["BM_OpenAlNearest"]),
              Ratio(interpolating, f["BM_OpenAlLinear"]));
  return 0;
}
