// The running studio, headless (offscreen display, manual sound device):
//   BM_StartUp        the real start-up (InitInstance) with a demo mix on the command line up to the
//                     first drawn studio, without the start-up picture's fixed two seconds, and the
//                     shut-down after it (not timed);
//   BM_IdleStopped    one idle pass of the loaded mix while stopped, on the real clock;
//   BM_IdlePlaying    the same while the mix plays with four slots engaged.
// Each idle pass sleeps a millisecond by design; the processor share of a pass is its processor time
// over its wall time. Goals: start-up under 300 ms, under 5% of a core stopped and 15% playing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/shell/shell.h"
#include "app/state/shell_state.h"
#include "platform/sound/sound_device.h"
#include "platform/win/paths.h"
#include "platform/win/wintime.h"
#include "services/registry_access.h"
#include "song/song.h"

namespace {

namespace fs = std::filesystem;

constexpr double kStartUpGoalMs = 300.0;
constexpr double kStoppedGoal = 0.05;
constexpr double kPlayingGoal = 0.15;

const fs::path kShare = PLIVEX_SHARE_FOLDER;

// The clock that skips the start-up picture's wait, so what is timed is the work.
class SkipSleepClock : public MillisecondClock {
 public:
  DWORD NowMs() override {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    return base_ + static_cast<DWORD>(ms.count()) + skipped_;
  }
  void SleepMs(DWORD ms) override { skipped_ += ms; }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  DWORD base_ = 100000;
  DWORD skipped_ = 0;
};

void Prepare() {
  SetInstallShareFolder(kShare.string());
  MapContentDrive((kShare / "content").string());
  for (const char* name : {"OpenMixTemplate", "PlayAndRecord", "Tips", "Export"})
    WriteAppRegistryString("HelpDlgs", name, "0");
}

StudioLaunch DemoLaunch() {
  StudioLaunch launch;
  launch.commandLine = (kShare / "content" / "Plivex Technologies" / "Mixes" / "Night Drive.mix").string();
  launch.openScreenWindow = false;
  return launch;
}

void BM_StartUp(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    SkipSleepClock clock;
    SetMillisecondClock(&clock);
    CStudioApp app;
    const BOOL up = app.InitInstance(DemoLaunch());
    state.PauseTiming();
    if (!up) state.SkipWithError("start-up failed");
    app.ExitInstance();
    SetMillisecondClock(nullptr);
    ResetShellModule();
    ResetShellState();
    state.ResumeTiming();
  }
}

// Processor share of idle passes over about `wallMs` of the real clock.
double IdleShare(bool playing, int wallMs) {  // -1 when the mix did not play
  SetMillisecondClock(nullptr);
  CStudioApp app;
  if (!app.InitInstance(DemoLaunch())) return -1;
  CSong* song = Shell().song;
  if (playing && song) {
    song->Play(kCodePlay, 0, -1);
    for (int slot : {0, 1, 8, 9}) SongCommand(slot, 25);
  }
  const std::clock_t c0 = std::clock();
  const DWORD t0 = timeGetTime();
  while (timeGetTime() - t0 < static_cast<DWORD>(wallMs)) app.OnIdle(0);
  const double cpuMs = (std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC;
  const double wall = timeGetTime() - t0;
  if (playing && (!Shell().song || !Shell().song->IsPlaying())) wallMs = -1;
  app.ExitInstance();
  if (wallMs < 0) return -1;
  ResetShellModule();
  ResetShellState();
  return wall > 0 ? cpuMs / wall : -1;
}

std::map<std::string, double> g_share;

void BM_IdleStopped(benchmark::State& state) {
  Prepare();
  for (auto _ : state) g_share["stopped"] = IdleShare(false, 1000);
  state.counters["core share"] = g_share["stopped"];
}

void BM_IdlePlaying(benchmark::State& state) {
  Prepare();
  for (auto _ : state) g_share["playing"] = IdleShare(true, 1000);
  if (g_share["playing"] < 0) state.SkipWithError("the mix did not play");
  state.counters["core share"] = g_share["playing"];
}

BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_IdleStopped)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IdlePlaying)->Unit(benchmark::kMillisecond)->Iterations(1);

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  SoundSetManualMode(true);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double startUp = reporter.medians["BM_StartUp"];
  std::printf("studio start-up to first drawn studio median %.1f ms vs 300 ms goal: %.3f\n", startUp,
              startUp / kStartUpGoalMs);
  std::printf("studio idle loop stopped %.3f of a core vs 5%% goal: %.3f\n", g_share["stopped"],
              g_share["stopped"] / kStoppedGoal);
  std::printf("studio idle loop playing %.3f of a core vs 15%% goal: %.3f\n", g_share["playing"],
              g_share["playing"] / kPlayingGoal);
  std::printf("studio idle loop playing vs stopped: %.3f\n",
              g_share["stopped"] > 0 ? g_share["playing"] / g_share["stopped"] : 0.0);
  return 0;
}
