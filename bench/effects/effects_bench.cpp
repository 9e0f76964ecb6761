// The offline effects' kernels on a minute of music-like stereo at 44.1 kHz, each against the sox
// effect nearest to it, on the same input in the same run, one core. Each pair prints
// "effects <name> vs sox: R" (R above 1: ours is faster). Our kernels run as the studio runs them: one
// channel at a time, since a stereo sound is two mono samples. sox runs as a command on the same
// samples written once as raw data; the time of the same command without the effect (reading the data
// and starting the program) is taken off its figure.
//
// A new pair is one row of Rows(): its name, what our side runs on one channel, and the sox effect.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <map>
#include <string>
#include <vector>

#include "audio/soundobj/audio_object.h"
#include "effects/dsp/dsp_operations.h"

namespace {

constexpr double kRate = 44100;
constexpr int kFrames = 60 * 44100;

struct Input {
  std::vector<int32_t> interleaved;  // for sox
  std::vector<int16_t> channel[2];   // for our kernels, as the samples hold them
};

// A minute of music-like stereo: tones, a beat on two of them, a decaying plucked note every half
// second and a little noise.
const Input& Music() {
  static const Input input = [] {
    Input in;
    in.interleaved.resize(2 * static_cast<size_t>(kFrames));
    for (auto& c : in.channel) c.resize(kFrames);
    uint32_t noise = 1;
    for (int i = 0; i < kFrames; ++i) {
      const double t = i / kRate;
      const double beat = 0.5 + 0.5 * std::sin(2 * M_PI * 2 * t);
      const double since = std::fmod(t, 0.5);
      const double pluck = 0.25 * std::exp(-8 * since) * std::sin(2 * M_PI * 587.33 * since);
      noise = noise * 214013u + 2531011u;
      const double n = ((noise >> 16) & 0x7FFF) / 32768.0 - 0.5;
      const double l = 0.25 * std::sin(2 * M_PI * 220 * t) + 0.15 * beat * std::sin(2 * M_PI * 1760 * t) + pluck;
      const double r = 0.25 * std::sin(2 * M_PI * 330 * t) + 0.15 * beat * std::sin(2 * M_PI * 2500 * t) + pluck;
      const double v[2] = {l + 0.03 * n, r - 0.03 * n};
      for (int c = 0; c < 2; ++c) {
        const auto s = static_cast<int16_t>(std::lround(v[c] * 32767));
        in.channel[c][static_cast<size_t>(i)] = s;
        in.interleaved[2 * static_cast<size_t>(i) + c] = s * 65536;
      }
    }
    return in;
  }();
  return input;
}

// Runs `kernel` from a memory source over one channel into a growing memory sink; false on failure.
bool OnChannel(int c, const std::function<int32_t(AudioObject*, AudioObject*)>& kernel) {
  AudioFormat* f = AudioFormatCreate();
  AudioFormatSet(f, static_cast<float>(kRate), 2, kAudioEncodingSigned, 1);
  auto& data = const_cast<std::vector<int16_t>&>(Music().channel[c]);
  AudioObject* in = AudioObjectCreateFromBuffer(f, data.data(), kFrames);
  AudioObject* out = AudioObjectCreateBuffer(f, nullptr, 0);
  const int32_t st = kernel(in, out);
  const bool ok = (st == kAudioOk || st == kAudioEndOfFile) && AudioObjectGetLength(out) > 0;
  AudioObjectDestroy(in);
  AudioObjectDestroy(out);
  AudioFormatDestroy(f);
  return ok;
}

struct Row {
  std::string name;
  std::function<int32_t(AudioObject*, AudioObject*)> ours;  // one channel
  std::string soxEffect;
  std::vector<std::string> soxArgs;
  double soxOutRate;  // 0: as the effect gives it
};

// The rows run the kernels with the catalogue's defaults as the dispatch converts them (120 BPM).
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      // Chorus: Size 4 (three gliding taps), LFO 0.1 x 0.01, Amp 50, 10 ms, feedback 0.07.
      {"chorus",
       [](AudioObject* in, AudioObject* out) {
         DelayLine* line = DelayLineCreate(in, 1.0f, 0.010f);
         int32_t st = AudioObjectModulatedDelay(line, in, out, 4, 0.07f, 1.0f, 0.010f, 50.0f, 0.001f, nullptr, kLfoRandom);
         DelayLineDestroy(line);
         return st;
       },
       "chorus", {"0.7", "0.9", "25", "0.4", "0.25", "2", "-t", "30", "0.3", "0.3", "2", "-s", "35", "0.3", "0.2", "2", "-t"}, 0},
      // Flange: a 4-beat sweep (0.5 Hz), depth 50 %, 1.2 ms, feedback 0.33.
      {"flanger",
       [](AudioObject* in, AudioObject* out) {
         DelayLine* line = DelayLineCreate(in, 0.5f, 0.0012f);
         float phase = 1.5707963f;
         int32_t st = AudioObjectModulatedDelay(line, in, out, 2, 0.33f, 0.5f, 0.0012f, 0.0f, 0.5f, &phase, kLfoSine);
         DelayLineDestroy(line);
         return st;
       },
       "flanger", {"1.2", "1", "33", "71", "0.5"}, 0},
      // Delay: a sixteenth at 120 BPM (125 ms) with feedback 0.5, and its five-pass tail; sox's echo
      // with the same five echoes.
      {"echo", [](AudioObject* in, AudioObject* out) { return dsp::DelaySample(in, out, 0.125f, 0.5f, 0.5f); },
       "echo", {"1", "1", "125", "0.5", "250", "0.25", "375", "0.125", "500", "0.0625", "625", "0.03125"}, 0},
      // Reverb: five sections from 0.3 s, surface 0.9, mix 0.5, cutoff 10 kHz, a 6 s gate (the tail is
      // rendered too).
      {"reverb",
       [](AudioObject* in, AudioObject* out) {
         return dsp::ReverbSample(in, out, 5, 0.3f, 0.78f, 0.5f, 0.9f, 1.0f, 10000.0f, 6.0f);
       },
       "reverb", {"50", "50", "100"}, 0},
      // Low Pass: 1 kHz, resonance 1, gain 1; sox's two-pole low pass.
      {"low-pass",
       [](AudioObject* in, AudioObject* out) { return AudioObjectFilter(in, out, kFilterLow, 1000.0f, 1.0f, 1.0f); },
       "lowpass", {"1000"}, 0},
      // Distortion: drive 8, gain 0.2.
      {"overdrive", [](AudioObject* in, AudioObject* out) { return AudioObjectDistort(in, out, 8.0, 0.2); },
       "overdrive", {"20"}, 0},
  };
  return rows;
}

std::string RawInput() {
  static const std::string path = [] {
    auto dir = std::filesystem::temp_directory_path() / ("plivex_effects_bench_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    std::string file = (dir / "music.raw").string();
    std::ofstream out(file, std::ios::binary);
    const auto& v = Music().interleaved;
    out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
    return file;
  }();
  return path;
}

// sox on the raw minute, the effect's output discarded; an empty effect reads the data only.
bool RunSox(const Row* row) {
  std::string command = "sox -D -V1 -t s32 -r 44100 -c 2 '" + RawInput() + "' -n";
  if (row) {
    command += " " + row->soxEffect;
    for (const std::string& a : row->soxArgs) command += " " + a;
  }
  return std::system(command.c_str()) == 0;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred && run.iterations > 0)
        seconds_[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  double Seconds(const std::string& name) const {
    auto it = seconds_.find(name);
    return it == seconds_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  Music();
  RawInput();
  benchmark::RegisterBenchmark("effects/sox-read", [](benchmark::State& state) {
    for (auto _ : state)
      if (!RunSox(nullptr)) state.SkipWithError("sox failed");
  })->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
  for (const Row& row : Rows()) {
    benchmark::RegisterBenchmark(("effects/" + row.name + "/ours").c_str(), [&row](benchmark::State& state) {
      for (auto _ : state)
        for (int c = 0; c < 2; ++c)
          if (!OnChannel(c, row.ours)) state.SkipWithError("kernel failed");
    })->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
    benchmark::RegisterBenchmark(("effects/" + row.name + "/sox").c_str(), [&row](benchmark::State& state) {
      for (auto _ : state)
        if (!RunSox(&row)) state.SkipWithError("sox failed");
    })->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double reading = reporter.Seconds("effects/sox-read");
  int missing = 0;
  for (const Row& row : Rows()) {
    const double ours = reporter.Seconds("effects/" + row.name + "/ours");
    const double theirs = reporter.Seconds("effects/" + row.name + "/sox") - reading;
    if (ours > 0 && theirs > 0) {
      std::printf("effects %s vs sox: %.2f\n", row.name.c_str(), theirs / ours);
    } else {
      std::printf("effects %s vs sox: n/a\n", row.name.c_str());
      ++missing;
    }
  }
  std::filesystem::remove_all(std::filesystem::path(RawInput()).parent_path());
  return missing ? 1 : 0;
}
