// Loading a WAV of another rate: a 60 s stereo 44100 Hz 16-bit WAV read and written as 22050 Hz mono
// through the library, against libsox doing the same conversion in the same run: in this process (no
// program to start) and without the dither the sox command adds unasked.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "audio/soundobj/audio_convert.h"
#include "audio/soundobj/audio_object.h"
#include "platform/win/paths.h"
#include "sox.h"

namespace {

// The studio hands the library Windows names.
std::string WindowsName(const std::string& linux_path) { return LinuxPathToWindows(linux_path); }

std::filesystem::path Dir() {
  static const std::filesystem::path dir = [] {
    std::random_device rd;
    auto d = std::filesystem::temp_directory_path() / ("plivex-bench-soundobj-" + std::to_string(rd()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

std::string Input() { return (Dir() / "in.wav").string(); }
std::string Output() { return (Dir() / "out.wav").string(); }

// A minute of music-like stereo: a few tones with a slow beat and some noise.
void MakeInput() {
  AudioFormat* f = AudioFormatCreate();
  AudioFormatSet(f, 44100, 2, -1, 2);
  AudioObject* w = AudioObjectCreateFile(f, WindowsName(Input()).c_str(), kAudioFileKindWav);
  AudioFormatDestroy(f);
  std::vector<int32_t> block(2 * 4410);
  uint32_t noise = 1;
  for (int b = 0; b < 600; ++b) {
    for (int i = 0; i < 4410; ++i) {
      double t = (b * 4410 + i) / 44100.0;
      double beat = 0.5 + 0.5 * std::sin(2 * M_PI * 2 * t);
      double l = 0.3 * std::sin(2 * M_PI * 220 * t) + 0.2 * beat * std::sin(2 * M_PI * 1760 * t);
      double r = 0.3 * std::sin(2 * M_PI * 330 * t) + 0.2 * beat * std::sin(2 * M_PI * 5000 * t);
      noise = noise * 214013u + 2531011u;
      double n = ((noise >> 16) & 0x7FFF) / 32768.0 - 0.5;
      block[2 * i] = static_cast<int32_t>((l + 0.05 * n) * 2147483647.0);
      block[2 * i + 1] = static_cast<int32_t>((r - 0.05 * n) * 2147483647.0);
    }
    int32_t written = 0;
    AudioObjectWrite(w, block.data(), static_cast<int32_t>(block.size()), &written);
  }
  AudioObjectDestroy(w);
}

void BM_LibraryConvert(benchmark::State& state) {
  for (auto _ : state) {
    AudioObject* in = AudioObjectOpenFile(WindowsName(Input()).c_str());
    AudioFormat* f = AudioFormatCreate();
    AudioFormatSet(f, 22050, 2, -1, 1);
    AudioObject* out = AudioObjectCreateFile(f, WindowsName(Output()).c_str(), kAudioFileKindWav);
    AudioFormatDestroy(f);
    if (AudioObjectGetError(in) || AudioObjectGetError(out) || AudioObjectConvert(in, out) != kAudioOk)
      state.SkipWithError("conversion failed");
    AudioObjectDestroy(in);
    AudioObjectDestroy(out);
  }
}
BENCHMARK(BM_LibraryConvert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// libsox's chain for "sox in.wav -r 22050 -c 1 out.wav" less its dither: the file, channels, rate, the file.
bool SoxConvert(const std::string& from, const std::string& to) {
  sox_format_t* in = sox_open_read(from.c_str(), nullptr, nullptr, nullptr);
  if (!in) return false;
  sox_signalinfo_t wanted = in->signal;
  wanted.rate = 22050;
  wanted.channels = 1;
  wanted.length = 0;
  sox_format_t* out = sox_open_write(to.c_str(), &wanted, &in->encoding, nullptr, nullptr, nullptr);
  if (!out) {
    sox_close(in);
    return false;
  }
  sox_effects_chain_t* chain = sox_create_effects_chain(&in->encoding, &out->encoding);
  sox_signalinfo_t signal = in->signal;
  bool ok = true;
  const auto add = [&](const char* name, void* object) {
    sox_effect_t* e = sox_create_effect(sox_find_effect(name));
    char* args[1] = {static_cast<char*>(object)};
    ok = ok && e && sox_effect_options(e, object ? 1 : 0, object ? args : nullptr) == SOX_SUCCESS &&
         sox_add_effect(chain, e, &signal, object == in ? &in->signal : &out->signal) == SOX_SUCCESS;
    std::free(e);
  };
  add("input", in);
  add("channels", nullptr);
  add("rate", nullptr);
  add("output", out);
  ok = ok && sox_flow_effects(chain, nullptr, nullptr) == SOX_SUCCESS;
  sox_delete_effects_chain(chain);
  sox_close(out);
  sox_close(in);
  return ok;
}

void BM_SoxConvert(benchmark::State& state) {
  const std::string to = (Dir() / "sox.wav").string();
  for (auto _ : state) {
    if (!SoxConvert(Input(), to)) state.SkipWithError("sox failed");
  }
}
BENCHMARK(BM_SoxConvert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Keeps the real time per iteration of each run for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred && run.iterations > 0)
        seconds_[run.benchmark_name()] = run.real_accumulated_time / run.iterations;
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
  MakeInput();  // through the sound library, which starts libsox for the whole process
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double ours = reporter.Seconds("BM_LibraryConvert/min_time:2.000/real_time");
  double theirs = reporter.Seconds("BM_SoxConvert/min_time:2.000/real_time");
  std::error_code ec;
  std::filesystem::remove_all(Dir(), ec);
  if (ours > 0 && theirs > 0) {
    std::printf("soundobj convert vs sox: %.2f\n", theirs / ours);
    return 0;
  }
  std::printf("soundobj convert vs sox: n/a\n");
  return 1;
}
