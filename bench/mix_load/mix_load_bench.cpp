// Loading a mix of sixteen tracks into the studio's song, the track files read and placed in their
// slots, against reading the same bytes (the mix and its sixteen track files) from disk in the same
// run. The tracks are written by the track writer from phrases and samples made here: each a
// two-second 16-bit sample and a one-bar phrase.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "platform/widgets/answerer.h"
#include "platform/win/paths.h"
#include "services/global_pools.h"
#include "services/pools.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"
#include "song/mix_file.h"
#include "song/sample.h"
#include "song/song.h"
#include "song/track.h"
#include "song/track_file.h"
#include "song/trk.h"

namespace {

constexpr int kTracks = 16;
constexpr uint32_t kSampleFrames = 2 * 44100;

std::filesystem::path Dir() {
  static const std::filesystem::path dir = [] {
    std::random_device rd;
    auto d = std::filesystem::temp_directory_path() / ("plivex-bench-mix-" + std::to_string(rd()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

std::string Windows(const std::string& name) { return LinuxPathToWindows((Dir() / name).string()); }

// One track: a sample of a decaying tone and a phrase of four notes in a bar.
CTrk* MakeTrack(int index) {
  std::vector<int16_t> audio(kSampleFrames);
  const double pitch = 110.0 * std::pow(2.0, index / 12.0);
  for (uint32_t i = 0; i < kSampleFrames; ++i) {
    const double t = i / 44100.0;
    audio[i] = static_cast<int16_t>(12000.0 * std::exp(-3.0 * t) * std::sin(2 * M_PI * pitch * t));
  }
  CSample shape;
  shape.SetRate(44100);
  shape.SetLowKey(0);
  shape.SetHighKey(127);
  shape.SetRootKey(60);
  CSample* sample = shape.Clone(audio.data(), kSampleFrames * 2, 0);
  auto* track = new CTrk;
  track->SetTrack(new CTrack);
  track->SetDirectionTrack(new CDirectionTrack);
  CMemMidiFile& phrase = *track->GetDirectionTrack()->GetMidiFile();
  phrase.Reset(0, 1, 480);
  for (int beat = 0; beat < 4; ++beat) {
    const BYTE on[3] = {0x90, 60, 100};
    const BYTE off[3] = {0x80, 60, 64};
    phrase.WriteShortEvent(static_cast<DWORD>(beat * 480), on);
    phrase.WriteShortEvent(static_cast<DWORD>(beat * 480 + 240), off);
  }
  phrase.FinishTrack();
  track->GetDirectionTrack()->SetLoopLength(1920);
  track->GetSamples().Add(sample);
  track->SetName(("track" + std::to_string(index)).c_str());
  track->SetLoaded(1);
  track->SetHasContent();
  return track;
}

std::vector<std::filesystem::path> g_files;

// The sixteen track files and the mix that names them.
bool MakeMix() {
  CVGlobal pool;
  pool.ReserveMemoryPool(16 << 20);
  CPoolGuard guard(&pool);
  for (int i = 0; i < kTracks; ++i) {
    const std::string name = "track" + std::to_string(i) + ".trk";
    CTrk* track = MakeTrack(i);
    const bool written = WriteTrackFile(track, Windows(name).c_str(), 120.0) == 0;
    delete track;
    if (!written) return false;
    g_files.push_back(Dir() / name);
  }
  auto* song = new CSong;
  for (int i = 0; i < kTracks; ++i) {
    CTrk* track = ReadTrackFile(Windows("track" + std::to_string(i) + ".trk").c_str());
    if (!track) return false;
    song->SetTrack(track, static_cast<SHORT>(i), 1);
  }
  const bool saved = WriteMixFile(*song, Windows("sixteen.mix").c_str()).Saved();
  delete song;
  g_files.push_back(Dir() / "sixteen.mix");
  return saved;
}

void BM_LoadMix(benchmark::State& state) {
  const std::string path = Windows("sixteen.mix");
  for (auto _ : state) {
    if (LoadMix(path.c_str()) != 1) state.SkipWithError("the mix did not load");
    for (int i = 0; i < kTracks; ++i) {
      if (Shell().song->GetSlotTrack(i) == Shell().song->GetHomeTrack(i))
        state.SkipWithError("a slot is empty");
    }
  }
}
BENCHMARK(BM_LoadMix)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->MinTime(0.5);

void BM_ReadBytes(benchmark::State& state) {
  for (auto _ : state) {
    size_t total = 0;
    for (const auto& file : g_files) {
      // One read of the whole file, the fastest way to have its bytes.
      std::FILE* in = std::fopen(file.c_str(), "rb");
      if (!in) continue;
      std::vector<char> bytes(std::filesystem::file_size(file));
      total += std::fread(bytes.data(), 1, bytes.size(), in);
      std::fclose(in);
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ReadBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->MinTime(0.5);

// Keeps the real time per iteration of every repetition, for the medians printed at the end.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred && run.iterations > 0 && run.run_type == Run::RT_Iteration)
        seconds_[run.run_name.function_name].push_back(run.real_accumulated_time / run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Median(const std::string& name) {
    std::vector<double>& v = seconds_[name];
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }

 private:
  std::map<std::string, std::vector<double>> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  plivex_widgets::SetUnattendedAnswers(true);
  Shell().graphicsUp = 1;
  std::snprintf(Shell().mixBrowseFolder, sizeof Shell().mixBrowseFolder, "%s\\", Windows("").c_str());
  if (!MakeMix()) {
    std::printf("mix load vs reading the same bytes: n/a\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double load = reporter.Median("BM_LoadMix");
  const double read = reporter.Median("BM_ReadBytes");
  if (Shell().song) {
    CPoolGuard guard(&SongPool);
    delete Shell().song;
    Shell().song = nullptr;
  }
  SongPool.ResetPool();
  std::error_code ec;
  std::filesystem::remove_all(Dir(), ec);
  if (load > 0 && read > 0) {
    std::printf("mix load median %.2f ms, reading its bytes %.3f ms\n", load * 1e3, read * 1e3);
    std::printf("mix load vs reading the same bytes: %.2f\n", read / load);
    return 0;
  }
  std::printf("mix load vs reading the same bytes: n/a\n");
  return 1;
}
