// The voice mixer under a full load: 255 looping voices of one 16-bit mono sample at assorted pitches,
// rendered in 44100-Hz blocks by both variants, against OpenAL Soft rendering the same load through its
// loopback device ("Nearest" against the plain variant, "Linear" against the interpolating one).
//
// Then a live load, where one cached sample no longer hides the memory traffic: 255 voices over 255
// distinct samples that together exceed the L3 cache, 64 of them restarted in the same block every so
// often, timed block by block (mean and worst) for the mixer and for OpenAL Soft.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "audio/mixer/mixer.h"
#include "bench/bench_support.h"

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

// A loopback device with its context current: 16-bit stereo at kRate, 256 mono sources, HRTF and the
// output limiter off (the mixer only saturates; dither is switched off in main).
// Null, with nothing left open and `*failure` saying what was missing, when it cannot be had.
ALCdevice* OpenLoopback(ALCcontext** context, const char** failure) {
  ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
  if (!device) {
    *failure = "no OpenAL loopback device";
    return nullptr;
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
                               ALC_OUTPUT_LIMITER_SOFT,
                               ALC_FALSE,
                               0};
  *context = alcCreateContext(device, attributes);
  if (!*context || !alcMakeContextCurrent(*context)) {
    *failure = "no OpenAL context";
    if (*context) alcDestroyContext(*context);
    *context = nullptr;
    alcCloseDevice(device);
    return nullptr;
  }
  return device;
}

void CloseLoopback(ALCdevice* device, ALCcontext* context) {
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  alcCloseDevice(device);
}

// The index of the resampler called `name`, or -1 when it is not offered.
ALint ResamplerIndex(const char* name) {
  ALint resampler = -1;
  const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
  for (ALint i = 0; i < count; ++i) {
    if (std::string(alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i)) == name) resampler = i;
  }
  return resampler;
}

// Voice `i` of the load, on `buffer` from `offset`: looping, with the voice's pitch, gain and pan.
void SetUpVoice(ALuint s, ALuint buffer, int i, ALint resampler, uint32_t offset) {
  alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
  alSourcei(s, AL_LOOPING, AL_TRUE);
  alSourcei(s, AL_SOURCE_RESAMPLER_SOFT, resampler);
  alSourcef(s, AL_PITCH, static_cast<ALfloat>(PitchRatio(i)));
  alSourcef(s, AL_GAIN, static_cast<ALfloat>(std::pow(2.0, GainWord(i) / 2048.0)));
  const double angle = PanWord(i) / 2048.0;
  alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(s, AL_POSITION, static_cast<ALfloat>(std::sin(angle)), 0.0f,
             static_cast<ALfloat>(-std::cos(angle)));
  alSourcei(s, AL_SAMPLE_OFFSET, static_cast<ALint>(offset));
}

// OpenAL Soft through its loopback device: 16-bit stereo at 44100 Hz, HRTF off.
void RenderOpenAl(benchmark::State& state, const char* resamplerName) {
  ALCcontext* context = nullptr;
  const char* failure = nullptr;
  ALCdevice* device = OpenLoopback(&context, &failure);
  if (!device) {
    state.SkipWithError(failure);
    return;
  }
  const ALint resampler = ResamplerIndex(resamplerName);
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
      SetUpVoice(sources[static_cast<size_t>(i)], buffer, i, resampler,
                 static_cast<uint32_t>(i * 97) % kSampleLength);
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
  CloseLoopback(device, context);
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(kFramesPerIteration) / kRate,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

void BM_OpenAlNearest(benchmark::State& state) { RenderOpenAl(state, "Nearest"); }
void BM_OpenAlLinear(benchmark::State& state) { RenderOpenAl(state, "Linear"); }

BENCHMARK(BM_MixerPlain)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_MixerInterpolating)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_OpenAlNearest)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_OpenAlLinear)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

using bench_support::Ratio;

// ---- live load ----

constexpr int kLiveSamples = 255;
constexpr uint32_t kLiveLength = 3 * 44100;  // 3 s each: 67 MB of sample data in all
constexpr int kLiveBurst = 64;
constexpr int kLiveBlocks = 3000;
constexpr int kLiveBurstEvery = 100;  // blocks

const std::vector<std::vector<int16_t>>& LiveData() {
  static const std::vector<std::vector<int16_t>> data = [] {
    std::vector<std::vector<int16_t>> d(kLiveSamples);
    uint32_t lcg = 7;
    for (int k = 0; k < kLiveSamples; ++k) {
      d[k].resize(kLiveLength + kMixerReadAhead);
      int32_t saw = 0;
      const int32_t step = 40 + 13 * k;
      for (uint32_t i = 0; i < kLiveLength; ++i) {
        lcg = lcg * 214013u + 2531011u;
        saw = (saw + step) & 0xFFFF;
        d[k][i] = static_cast<int16_t>((saw - 32768) / 3 + static_cast<int32_t>((lcg >> 16) & 0x1FFF) - 4096);
      }
      for (uint32_t i = 0; i < kMixerReadAhead; ++i) d[k][kLiveLength + i] = d[k][i];
    }
    return d;
  }();
  return data;
}

struct BlockTimes {
  double mean = 0.0;   // microseconds
  double worst = 0.0;  // microseconds
};

// Every kLiveBurstEvery blocks the last 64 voices start again at fresh places of their samples, all
// before the same block; only the rendering is timed.
template <typename Start, typename Render>
BlockTimes TimeLiveBlocks(Start restart_burst, Render render) {
  using Clock = std::chrono::steady_clock;
  // One burst's worth of blocks untimed first; then three passes, keeping each figure's lowest, since
  // other processes on the machine can only add to a block's time.
  for (int b = 0; b < kLiveBurstEvery; ++b) {
    if (b == 0) restart_burst(0);
    render();
  }
  BlockTimes best{1e30, 1e30};
  int round = 1;
  for (int pass = 0; pass < 3; ++pass) {
    double total = 0.0;
    double worst = 0.0;
    for (int b = 0; b < kLiveBlocks; ++b) {
      if (b % kLiveBurstEvery == 0) restart_burst(round++);
      const auto t0 = Clock::now();
      render();
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
      total += us;
      worst = std::max(worst, us);
    }
    best.mean = std::min(best.mean, total / kLiveBlocks);
    best.worst = std::min(best.worst, worst);
  }
  return best;
}

uint32_t LiveOffset(int voice, int round) {
  return static_cast<uint32_t>((voice * 7919 + round * 104729) % static_cast<int>(kLiveLength));
}

BlockTimes LiveMixer(bool interpolate) {
  const auto& data = LiveData();
  MixerClose();
  MixerOpen(kVoices, kRate);
  if (interpolate) {
    MixerEnableMMX();
  } else {
    MixerDisableMMX();
  }
  auto start = [&](int i, int round, uint16_t key) {
    MixerSample s{};
    s.data = data[static_cast<size_t>(i)].data();
    s.format = 1;
    s.loopFlag = 2;
    s.start = LiveOffset(i, round);
    s.loopEnd = kLiveLength;
    s.end = kLiveLength;
    s.pitch = static_cast<uint32_t>(PitchRatio(i) * 65536.0);
    s.sampleGain = GainWord(i);
    s.pan = PanWord(i);
    MixerPlaySample(&s, key);
  };
  for (int i = 0; i < kVoices - kLiveBurst; ++i) start(i, 0, 1);
  std::vector<int16_t> out(128);
  BlockTimes t = TimeLiveBlocks(
      [&](int round) {
        MixerKillSample(0, 2);
        for (int i = kVoices - kLiveBurst; i < kVoices; ++i) start(i, round, 2);
      },
      [&] {
        MixerSynthesizeBlock(out.data());
        benchmark::DoNotOptimize(out.data());
      });
  MixerClose();
  return t;
}

BlockTimes LiveOpenAl(const char* resamplerName) {
  BlockTimes none;
  ALCcontext* context = nullptr;
  const char* failure = nullptr;
  ALCdevice* device = OpenLoopback(&context, &failure);
  if (!device) return none;
  const ALint resampler = std::max<ALint>(ResamplerIndex(resamplerName), 0);
  const auto& data = LiveData();
  std::vector<ALuint> buffers(kLiveSamples);
  alGenBuffers(kLiveSamples, buffers.data());
  for (int k = 0; k < kLiveSamples; ++k) {
    alBufferData(buffers[static_cast<size_t>(k)], AL_FORMAT_MONO16, data[static_cast<size_t>(k)].data(),
                 static_cast<ALsizei>(kLiveLength * 2), kRate);
  }
  std::vector<ALuint> sources(kVoices);
  alGenSources(kVoices, sources.data());
  for (int i = 0; i < kVoices; ++i) {
    SetUpVoice(sources[static_cast<size_t>(i)], buffers[static_cast<size_t>(i)], i, resampler,
               LiveOffset(i, 0));
  }
  alSourcePlayv(kVoices - kLiveBurst, sources.data());
  ALuint* burst = sources.data() + (kVoices - kLiveBurst);
  std::vector<int16_t> out(128);
  BlockTimes t = TimeLiveBlocks(
      [&](int round) {
        alSourceStopv(kLiveBurst, burst);
        for (int i = 0; i < kLiveBurst; ++i) {
          alSourcei(burst[i], AL_SAMPLE_OFFSET,
                    static_cast<ALint>(LiveOffset(kVoices - kLiveBurst + i, round)));
        }
        alSourcePlayv(kLiveBurst, burst);
      },
      [&] {
        alcRenderSamplesSOFT(device, out.data(), 64);
        benchmark::DoNotOptimize(out.data());
      });
  const bool failed = alGetError() != AL_NO_ERROR;
  alSourceStopv(kVoices, sources.data());
  alDeleteSources(kVoices, sources.data());
  alDeleteBuffers(kLiveSamples, buffers.data());
  CloseLoopback(device, context);
  return failed ? none : t;
}

void PrintLive(const char* what, const BlockTimes& ours, const BlockTimes& theirs) {
  std::printf(
      "live load %s: mean %.2f us, worst %.2f us a 64-frame block; OpenAL Soft mean %.2f us, worst %.2f us\n",
      what, ours.mean, ours.worst, theirs.mean, theirs.worst);
  // Above 1 the mixer is the faster.
  std::printf("live load %s mean vs OpenAL Soft: %.2f\n", what, Ratio(theirs.mean, ours.mean));
  std::printf("live load %s worst block vs OpenAL Soft: %.2f\n", what, Ratio(theirs.worst, ours.worst));
}

}  // namespace

int main(int argc, char** argv) {
  // Equal work: OpenAL Soft's 16-bit output without its dither, as the mixer saturates and no more. Its
  // configuration is read once, at the first device.
  char config[] = "/tmp/plivex-bench-alsoft-XXXXXX";
  const int fd = mkstemp(config);
  if (fd >= 0) {
    const char text[] = "[general]\ndither = false\noutput-limiter = false\n";
    const bool written = write(fd, text, sizeof text - 1) == static_cast<ssize_t>(sizeof text - 1);
    close(fd);
    if (written) setenv("ALSOFT_CONF", config, 1);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench_support::FactorReporter reporter([] { return static_cast<double>(kFramesPerIteration) / kRate; });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto& f = reporter.factors;
  const double plain = f["BM_MixerPlain"];
  const double interpolating = f["BM_MixerInterpolating"];
  std::printf("mixer plain: %.1f times real time for 255 voices\n", plain);
  std::printf("mixer interpolating: %.1f times real time for 255 voices\n", interpolating);
  std::printf("mixer vs OpenAL Soft: plain %.2f, interpolating %.2f\n", Ratio(plain, f["BM_OpenAlNearest"]),
              Ratio(interpolating, f["BM_OpenAlLinear"]));
  if (fd >= 0) unlink(config);
  PrintLive("plain", LiveMixer(false), LiveOpenAl("Nearest"));
  PrintLive("interpolating", LiveMixer(true), LiveOpenAl("Linear"));
  return 0;
}
