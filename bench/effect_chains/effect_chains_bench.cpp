// Loading a mix whose sixteen slots each run a stored effect chain at and beyond the ends of its
// ranges (stretches, the longest tails, the lowest pitch), against loading the same mix without the
// chains in the same run. The chains stop where their tracks would outgrow their budget, so the load
// stays within a small multiple of the plain one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "bench/bench_support.h"
#include "effects/track_hooks.h"
#include "platform/widgets/answerer.h"
#include "platform/win/paths.h"
#include "services/global_pools.h"
#include "services/pools.h"
#include "song/mix_file.h"
#include "song/song.h"
#include "song/track_file.h"
#include "song/trk.h"
#include "tests/effects/chain_extremes_support.h"

namespace {

std::filesystem::path Dir() {
  static const std::filesystem::path dir = [] {
    std::random_device rd;
    auto d = std::filesystem::temp_directory_path() / ("plivex-bench-chains-" + std::to_string(rd()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

std::string Folder() { return LinuxPathToWindows(Dir().string()) + "\\"; }

void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(Dir() / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void DropSong() {
  if (Shell().song) {
    CPoolGuard guard(&SongPool);
    delete Shell().song;
    Shell().song = nullptr;
  }
  SongPool.ResetPool();
}

void Load(benchmark::State& state, const char* mix) {
  const std::string path = Folder() + mix;
  for (auto _ : state) {
    if (LoadMix(path.c_str()) != 1) {
      state.SkipWithError("the mix did not load");
      return;
    }
    state.PauseTiming();
    DropSong();
    state.ResumeTiming();
  }
}

void BM_LoadChainsAtTheExtremes(benchmark::State& state) { Load(state, "extremes.mix"); }
BENCHMARK(BM_LoadChainsAtTheExtremes)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

void BM_LoadWithoutChains(benchmark::State& state) { Load(state, "plain.mix"); }
BENCHMARK(BM_LoadWithoutChains)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  plivex_widgets::SetUnattendedAnswers(true);
  Shell().graphicsUp = 1;
  InstallEffectTrackFileHooks();
  GetTrackFileHooks().applyEffectChain = [](CTrk& t, double tempo) {
    return t.ApplyEffectChain(tempo, CString(), -1);
  };
  {
    CVGlobal pool;  // the parts written into the files are made in a pool, as loaded parts are
    pool.ReserveMemoryPool(4 << 20);
    CPoolGuard guard(&pool);
    Write("one.trk", chain_test::ExtremesTrackFile());
    Write("extremes.mix", chain_test::ExtremesMix(Folder(), true));
    Write("plain.mix", chain_test::ExtremesMix(Folder(), false));
  }
  benchmark::Initialize(&argc, argv);
  bench_support::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  DropSong();
  std::error_code ec;
  std::filesystem::remove_all(Dir(), ec);
  const double chains = reporter.medians["BM_LoadChainsAtTheExtremes"];
  const double plain = reporter.medians["BM_LoadWithoutChains"];
  std::printf("mix of chains at the extremes: %.0f ms\n", chains);
  std::printf("mix of chains at the extremes vs the same mix without chains: %.2f\n",
              bench_support::Ratio(chains, plain));
  return chains > 0 && plain > 0 ? 0 : 1;
}
