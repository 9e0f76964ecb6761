// The running studio, headless (offscreen display, manual sound device):
//   BM_StartUp        the real start-up (InitInstance) with a demo mix on the command line up to the
//                     first drawn studio, without the start-up picture's fixed two seconds, and the
//                     shut-down after it (not timed);
//   BM_IdleStopped    one idle pass of the loaded mix while stopped, on the real clock;
//   BM_IdlePlaying    the same while the mix plays with four slots engaged;
//   BM_OutputLatency  a slot held for 200 beats through the real idle loop and the manual DirectSound
//                     buffer at the engine's default block counts: from the pass whose play step
//                     crosses into a beat to that beat's first frame past the play position.
// Each idle pass sleeps a millisecond by design; the processor share of a pass is its processor time
// over its wall time. Goals: start-up under 300 ms, under 5% of a core stopped and 15% playing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/shell/shell.h"
#include "app/state/shell_state.h"
#include "bench/bench_support.h"
#include "platform/sound/dsound.h"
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
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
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

// The millisecond clock of the latency run: each Sleep(1) of the idle pass moves it on and the manual
// DirectSound buffer plays what the mixer wrote, 44.1 frames a millisecond.
class DeviceClock : public MillisecondClock {
 public:
  DWORD NowMs() override { return now_; }
  void SleepMs(DWORD ms) override {
    for (DWORD i = 0; i < ms; ++i) {
      ++now_;
      due_ += 44100;
      const DWORD frames = static_cast<DWORD>(due_ / 1000);
      due_ %= 1000;
      if (!frames || !DirectSoundManualExists() || !DirectSoundManualPlaying()) continue;
      if (startMs < 0) startMs = now_ - 1;
      chunk_.resize(frames * 2);
      const DWORD bytes = DirectSoundManualPlay(frames * 4, chunk_.data());
      played.insert(played.end(), chunk_.begin(), chunk_.begin() + bytes / 2);
    }
  }
  std::vector<int16_t> played;  // stereo, as the device's play position passed it
  double startMs = -1;          // when the device began to play

 private:
  DWORD now_ = 100000;
  uint64_t due_ = 0;
  std::vector<int16_t> chunk_;
};

struct Latency {
  double median = -1, worst = -1, spread = -1;
  int beats = 0;
};
Latency g_latency;

// One slot engaged for 200 beats through the real idle loop; each beat's first frame past the play
// position against the pass whose play step crossed into that beat.
Latency MeasureLatency() {
  Latency result;
  DeviceClock clock;
  SetMillisecondClock(&clock);
  CStudioApp app;
  if (!app.InitInstance(DemoLaunch()) || !Shell().song) {
    SetMillisecondClock(nullptr);
    return result;
  }
  CSong* song = Shell().song;
  song->Play(kCodePlay, 0, -1);
  SongCommand(0, 25);  // the kick's slot held down
  std::vector<double> beatMs;
  DWORD lastBeat = song->Clock() / 480;
  const int kBeats = 200 + 8;
  while (song->IsPlaying() && static_cast<int>(beatMs.size()) < kBeats) {
    app.OnIdle(0);
    const DWORD beat = song->Clock() / 480;
    if (beat != lastBeat) beatMs.push_back(clock.NowMs());
    lastBeat = beat;
  }
  SetMillisecondClock(nullptr);
  // Onsets: the first frame above a tenth of the peak after 50 ms below it.
  int peak = 1;
  for (int16_t v : clock.played) peak = std::max(peak, std::abs(static_cast<int>(v)));
  const int threshold = peak / 10;
  std::vector<double> onsets;
  size_t quietSince = 0;
  for (size_t i = 0; i + 1 < clock.played.size(); i += 2) {
    const int level = std::max(std::abs(static_cast<int>(clock.played[i])),
                               std::abs(static_cast<int>(clock.played[i + 1])));
    const size_t frame = i / 2;
    if (level > threshold) {
      if (frame - quietSince > 2205) onsets.push_back(clock.startMs + frame / 44.1);
      quietSince = frame;
    }
  }
  std::vector<double> latencies;
  for (size_t b = 8; b < beatMs.size(); ++b) {  // past the engage, which waits for its beat
    auto it = std::lower_bound(onsets.begin(), onsets.end(), beatMs[b] - 1.0);
    if (it != onsets.end() && *it - beatMs[b] < 100.0) latencies.push_back(*it - beatMs[b]);
  }
  app.ExitInstance();
  ResetShellModule();
  ResetShellState();
  if (latencies.empty()) return result;
  std::sort(latencies.begin(), latencies.end());
  result.beats = static_cast<int>(latencies.size());
  result.median = latencies[latencies.size() / 2];
  result.worst = latencies.back();
  result.spread = latencies.back() - latencies.front();
  return result;
}

void BM_OutputLatency(benchmark::State& state) {
  Prepare();
  for (auto _ : state) g_latency = MeasureLatency();
  if (g_latency.beats == 0) state.SkipWithError("no onsets heard");
  state.counters["median ms"] = g_latency.median;
  state.counters["worst ms"] = g_latency.worst;
  state.counters["spread ms"] = g_latency.spread;
  state.counters["beats"] = g_latency.beats;
}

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

BENCHMARK(BM_StartUp)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_OutputLatency)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IdleStopped)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IdlePlaying)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  SoundSetManualMode(true);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench_support::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double startUp = reporter.medians["BM_StartUp"];
  std::printf("studio start-up to first drawn studio median %.1f ms vs 300 ms goal: %.3f\n", startUp,
              startUp / kStartUpGoalMs);
  std::printf("studio idle loop stopped %.3f of a core vs 5%% goal: %.3f\n", g_share["stopped"],
              g_share["stopped"] / kStoppedGoal);
  std::printf("studio idle loop playing %.3f of a core vs 15%% goal: %.3f\n", g_share["playing"],
              g_share["playing"] / kPlayingGoal);
  std::printf("studio output latency median %.2f ms vs 10 ms goal: %.3f (worst %.2f ms, %d beats)\n",
              g_latency.median, g_latency.median / 10.0, g_latency.worst, g_latency.beats);
  std::printf("studio onset spread against the beat grid %.2f ms vs 1 ms goal: %.3f\n", g_latency.spread,
              g_latency.spread / 1.0);
  std::printf("studio idle loop playing vs stopped: %.3f\n",
              g_share["stopped"] > 0 ? g_share["playing"] / g_share["stopped"] : 0.0);
  return 0;
}
