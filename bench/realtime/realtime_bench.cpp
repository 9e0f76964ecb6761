// The real-time effect kernels as the host runs them: one slot over 64-frame stereo blocks, each kernel
// primed first, and one preset of five slots through MixerProcessBuffer; beside them the voice mixer's
// own 64-frame block of 255 voices, the block the effects would follow.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "audio/mixer/mixer.h"
#include "audio/mixer/realtime_host.h"
#include "audio/realtime/realtime_kernels.h"

namespace {

// Times the effect kernels and the voice mixer over equal lengths of audio and prints how their
// costs compare. Each benchmark sets up mixer state shared through free functions before its timed
// loop, runs kBlocksPerIteration blocks per iteration and tears the state down afterwards.
// TimeReporter gathers seconds per iteration by benchmark name as results arrive; main reads them
// once the run is over, so the names it builds must match the registered ones.
constexpr int kRate = 44100;
constexpr int kBlocksPerIteration = 16;
// The audio one iteration covers: 16 * 64 / 44100, about 0.0232 s. Dividing it by the measured
// time gives the "times real time" figure.
constexpr double kIterationSeconds = kBlocksPerIteration * 64.0 / kRate;

struct SlotSetting {
  int code;
  std::array<float, 6> p;
};

const std::map<std::string, SlotSetting>& Settings() {
  static const std::map<std::string, SlotSetting> s = {
      {"filter", {11, {2000.0f, 2.0f, 0.9f, 1.0f, 1.0f, 1.0f}}},
      {"flange", {3, {0.004f, 0.6f, 0.8f, 0.4f, 1.0f, 1.0f}}},
      {"delay", {4, {0.1f, 0.4f, 0.5f, 0.0f, 1.0f, 0.125f}}},
      {"reverb", {5, {0.02f, 0.6f, 0.4f, 6000.0f, 1.0f, 0.5f}}},
      {"distortion", {17, {0.2f, 0.9f, 0.0f, 1.0f, 1.0f, 1.0f}}},
  };
  return s;
}

// The same 16 blocks of a tone every iteration, made once.
const std::array<int16_t, 128>& Input(int k) {
  static const auto blocks = [] {
    std::array<std::array<int16_t, 128>, kBlocksPerIteration> b{};
    for (int j = 0; j < kBlocksPerIteration; ++j) {
      // Samples are interleaved, so i / 2 is the frame and both channels get the same value; j *
      // 64 carries the phase on from one block to the next.
      for (int i = 0; i < 128; ++i)
        b[j][i] = static_cast<int16_t>(std::sin((j * 64 + i / 2) * 0.05) * 12000.0);
    }
    return b;
  }();
  return blocks[k];
}

// Takes the algorithms off all five slots, so that BM_Kernel measures slot 0 without settings left
// in the others.
void Clear() {
  for (int s = 0; s < 5; ++s) MixerSetRealTimeDSPAlgorithm(s, 0);
}

void BM_Kernel(benchmark::State& state, const std::string& name) {
  InstallRealTimeHost();
  Clear();
  const SlotSetting& s = Settings().at(name);
  MixerSetRealTimeDSPAlgorithm(0, s.code);
  MixerSetRealTimeDSP(0, s.p[0], s.p[1], s.p[2], s.p[3], s.p[4], s.p[5]);
  MixerInitPreset(0);
  std::array<std::array<int16_t, 128>, kBlocksPerIteration> blocks;
  for (auto _ : state) {
    for (int k = 0; k < kBlocksPerIteration; ++k) {
      // The kernel works in place, so each block is copied afresh; otherwise an iteration would
      // process the output of the one before. The copy is part of the measured time.
      blocks[k] = Input(k);
      if (ProcessOneEffect(0, blocks[k].data()) != 0) state.SkipWithError("kernel failed");
    }
    benchmark::DoNotOptimize(blocks.data());
  }
  MixerDestroyAll();
}

void BM_FivePreset(benchmark::State& state) {
  InstallRealTimeHost();
  const char* order[5] = {"filter", "flange", "delay", "reverb", "distortion"};
  // No Clear() is needed here, because every one of the five slots is given a new algorithm and
  // parameters.
  for (int slot = 0; slot < 5; ++slot) {
    const SlotSetting& s = Settings().at(order[slot]);
    MixerSetRealTimeDSPAlgorithm(slot, s.code);
    MixerSetRealTimeDSP(slot, s.p[0], s.p[1], s.p[2], s.p[3], s.p[4], s.p[5]);
  }
  MixerSetProcessingGeometry(0);
  MixerSetFXMix(0.7f);
  MixerInitPreset(0);
  MixerSetDSPOn();
  std::array<std::array<int16_t, 128>, kBlocksPerIteration> blocks;
  for (auto _ : state) {
    for (int k = 0; k < kBlocksPerIteration; ++k) {
      blocks[k] = Input(k);
      MixerProcessBuffer(blocks[k].data());
    }
    benchmark::DoNotOptimize(blocks.data());
  }
  MixerDestroyAll();
}

// The mixer's block: 255 looping voices of one sample at assorted pitches, interpolating.
void BM_MixerBlock(benchmark::State& state) {
  // The extra kMixerReadAhead samples lie past loopEnd and end, and the fill below carries the
  // sine on through them.
  static std::vector<int16_t> data(44100 + kMixerReadAhead);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>(std::sin(i * 0.031) * 9000.0);
  MixerOpen(255, kRate);
  MixerEnableMMX();
  for (int i = 0; i < 255; ++i) {
    MixerSample s{};
    s.data = data.data();
    s.format = 1;
    s.loopFlag = 2;
    s.start = static_cast<uint32_t>(i * 97) % 44100;
    s.loopEnd = 44100;
    s.end = 44100;
    // 65536 is the unshifted pitch, and i % 37 spreads the voices from -18 to +18 semitones: i =
    // 18 gives 65536, i = 30 gives 131072, an octave up.
    s.pitch = static_cast<uint32_t>(std::pow(2.0, ((i % 37) - 18) / 12.0) * 65536.0);
    MixerPlaySample(&s, 1);
  }
  std::vector<int16_t> out(128 * kBlocksPerIteration);
  for (auto _ : state) {
    for (int k = 0; k < kBlocksPerIteration; ++k) MixerSynthesizeBlock(out.data() + k * 128);
    benchmark::DoNotOptimize(out.data());
  }
  MixerClose();
}

// The capture name becomes the part after the slash, as in "BM_Kernel/filter", which main looks
// up. Options that add a suffix to the name, such as MinTime or UseRealTime, would break that
// lookup.
BENCHMARK_CAPTURE(BM_Kernel, filter, std::string("filter"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Kernel, flange, std::string("flange"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Kernel, delay, std::string("delay"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Kernel, reverb, std::string("reverb"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Kernel, distortion, std::string("distortion"))->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FivePreset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixerBlock)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's seconds per iteration (the best repetition) for the closing lines.
class TimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregate rows such as means are left out, as are failed runs; the zero check also guards
      // the division below.
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      // emplace leaves an existing entry alone, so a repeated name reaches the comparison and the
      // lower time stays: 0.0004 then 0.0003 keeps 0.0003.
      auto [it, fresh] = seconds_.emplace(run.benchmark_name(), seconds);
      if (!fresh && seconds < it->second) it->second = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Gives 0.0 for a benchmark that was filtered out or failed, which main takes as "no result".
  double Of(const std::string& name) const {
    auto it = seconds_.find(name);
    return it == seconds_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double mixer = reporter.Of("BM_MixerBlock");
  // Turns seconds per iteration into microseconds per block: 0.0016 s * 62500 = 100 us.
  const double perBlock = 1e6 / kBlocksPerIteration;
  // Both times cover 16 blocks, so their plain quotient is also the ratio per block. An effect
  // without a result prints no line; a missing mixer time prints a ratio of 0.
  auto line = [&](const char* what, double seconds) {
    if (seconds <= 0.0) return;
    std::printf("%s (%.2f us a block, %.0f times real time) vs mixer block of 255 voices (%.2f us): %.3f\n",
                what, seconds * perBlock, kIterationSeconds / seconds, mixer * perBlock,
                mixer > 0 ? seconds / mixer : 0.0);
  };
  for (const char* name : {"filter", "flange", "delay", "reverb", "distortion"}) {
    line((std::string("realtime ") + name).c_str(), reporter.Of(std::string("BM_Kernel/") + name));
  }
  line("realtime preset of five slots", reporter.Of("BM_FivePreset"));
  return 0;
}
