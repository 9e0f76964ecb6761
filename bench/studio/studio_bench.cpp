// The running studio, headless (offscreen display, manual sound device):
//   BM_StartUp        the real start-up (InitInstance) with a demo mix on the command line up to the
//                     first drawn studio, without the start-up picture's fixed two seconds, and the
//                     shut-down after it (not timed);
//   BM_IdleStopped    one idle pass of the loaded mix while stopped, on the real clock;
//   BM_IdlePlaying    the same while the mix plays with four slots engaged;
//   BM_OutputLatency  a slot held for 200 beats through the real idle loop and the manual DirectSound
//                     buffer at the engine's default block counts: from the beat's time on the grid
//                     (when the song clock reached it) to the time its first frame sounds at the device,
//                     which takes a period at a time and sounds it a period later (as SDL does);
//                     with the periods that reached past what was written;
//   BM_UnderrunsUnderLoad  the mix playing on the wall clock, a device thread taking the periods, and
//                     every core busy with other work: the periods that found nothing new written, and
//                     the blocks the device thread rendered itself because the idle loop was late.
// Each idle pass sleeps a millisecond by design; the processor share of a pass is its processor time
// over its wall time. Goals: start-up under 300 ms, under 5% of a core stopped and 15% playing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/shell.h"
#include "app/state/shell_state.h"
#include "audio/output/output.h"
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

constexpr int kPeriod = kDirectSoundPeriodFrames;
constexpr double kPeriodMs = kPeriod / 44.1;

// The millisecond clock of the latency run: each Sleep(1) of the idle pass moves it on, and the manual
// DirectSound buffer's device takes what the mixer wrote a period at a time, as SDL does: it takes a
// period when the one before has gone to the device, and the period it takes sounds after that one.
class DeviceClock : public MillisecondClock {
 public:
  DWORD NowMs() override { return now_; }
  void SleepMs(DWORD ms) override {
    for (DWORD i = 0; i < ms; ++i) {
      ++now_;
      due_ += 44100;
      if (!DirectSoundManualExists() || !DirectSoundManualPlaying()) {
        due_ %= 1000 * static_cast<uint64_t>(kPeriod);
        continue;
      }
      while (due_ >= 1000 * static_cast<uint64_t>(kPeriod)) {
        due_ -= 1000 * static_cast<uint64_t>(kPeriod);
        chunk_.resize(2 * kPeriod);
        const DWORD bytes = DirectSoundManualPlay(4 * kPeriod, chunk_.data());
        if (bytes == 0) continue;
        // The time the period's first frame sounds: the exact time the device asked for it (within
        // this millisecond), then a period on.
        periodMs.push_back(now_ - static_cast<double>(due_) / 44100.0 + kPeriodMs);
        played.insert(played.end(), chunk_.begin(), chunk_.begin() + bytes / 2);
      }
    }
  }
  // The time frame `frame` of what was played sounds.
  double HeardMs(size_t frame) const {
    return periodMs[frame / kPeriod] + static_cast<double>(frame % kPeriod) / 44.1;
  }
  std::vector<int16_t> played;   // stereo, period by period as the device took it
  std::vector<double> periodMs;  // when each period's first frame sounds

 private:
  DWORD now_ = 100000;
  uint64_t due_ = 0;  // frames x 1000 owed to the device
  std::vector<int16_t> chunk_;
};

struct Latency {
  double median = -1, worst = -1, spread = -1;
  int beats = 0;
  uint32_t underruns = 0;
};
Latency g_latency;

// One slot engaged for 200 beats through the real idle loop; the time each beat's first frame sounds
// against the beat's time on the grid.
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
    // The beat's own time on the grid: when the song clock reached its first tick.
    if (beat != lastBeat && song->GetClockRate() != 0) {
      beatMs.push_back(static_cast<double>(song->GetClockStart()) +
                       static_cast<double>(beat) * 480.0 * 256.0 / song->GetClockRate());
    }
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
      if (frame - quietSince > 2205) onsets.push_back(clock.HeardMs(frame));
      quietSince = frame;
    }
  }
  result.underruns = DirectSoundUnderruns();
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

struct LoadedRun {
  uint32_t underruns = 0;
  int32_t topUps = 0;  // blocks the device thread rendered because the idle loop was late
  int periods = 0;
  int busyThreads = 0;
  double longestPassMs = 0;
  bool played = false;
};
LoadedRun g_loaded;

// The mix playing four slots through the real idle loop on the real clock for `wallMs`, while a device
// thread takes a period from the manual DirectSound buffer every period of wall time and every core
// of the machine spins on other work: the periods that found nothing new written.
LoadedRun MeasureUnderLoad(int wallMs) {
  LoadedRun result;
  SetMillisecondClock(nullptr);
  CStudioApp app;
  if (!app.InitInstance(DemoLaunch()) || !Shell().song) return result;
  CSong* song = Shell().song;
  song->Play(kCodePlay, 0, -1);
  for (int slot : {0, 1, 8, 9}) SongCommand(slot, 25);
  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  result.busyThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int i = 0; i < result.busyThreads; ++i) {
    load.emplace_back([&stop] {
      volatile uint64_t x = 1;
      while (!stop.load(std::memory_order_relaxed)) x = x * 6364136223846793005ull + 1;
    });
  }
  std::atomic<int> periods{0};
  std::thread device([&stop, &periods] {
    const auto period = std::chrono::nanoseconds(static_cast<int64_t>(kPeriodMs * 1e6));
    std::vector<int16_t> chunk(2 * kPeriod);
    auto next = std::chrono::steady_clock::now();
    while (!stop.load()) {
      next += period;
      std::this_thread::sleep_until(next);
      if (DirectSoundManualExists() && DirectSoundManualPlaying() &&
          DirectSoundManualPlay(4 * kPeriod, chunk.data()) > 0)
        periods.fetch_add(1);
    }
  });
  const DWORD t0 = timeGetTime();
  while (timeGetTime() - t0 < 200) app.OnIdle(0);  // past the start's priming
  const uint32_t before = DirectSoundUnderruns();
  const int32_t topUpsBefore = MixerOutputTopUpBlocks();
  const int periodsBefore = periods.load();
  auto last = std::chrono::steady_clock::now();
  while (timeGetTime() - t0 < static_cast<DWORD>(200 + wallMs)) {
    app.OnIdle(0);
    const auto now = std::chrono::steady_clock::now();
    result.longestPassMs =
        std::max(result.longestPassMs, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  }
  result.underruns = DirectSoundUnderruns() - before;
  result.topUps = MixerOutputTopUpBlocks() - topUpsBefore;
  result.periods = periods.load() - periodsBefore;
  result.played = Shell().song && Shell().song->IsPlaying();
  stop.store(true);
  device.join();
  for (std::thread& t : load) t.join();
  app.ExitInstance();
  ResetShellModule();
  ResetShellState();
  return result;
}

void BM_UnderrunsUnderLoad(benchmark::State& state) {
  Prepare();
  for (auto _ : state) g_loaded = MeasureUnderLoad(3000);
  if (!g_loaded.played) state.SkipWithError("the mix did not play");
  state.counters["underruns"] = g_loaded.underruns;
  state.counters["periods"] = g_loaded.periods;
  state.counters["busy threads"] = g_loaded.busyThreads;
  state.counters["longest pass ms"] = g_loaded.longestPassMs;
  state.counters["device blocks"] = g_loaded.topUps;
}

void BM_OutputLatency(benchmark::State& state) {
  Prepare();
  for (auto _ : state) g_latency = MeasureLatency();
  if (g_latency.beats == 0) state.SkipWithError("no onsets heard");
  state.counters["median ms"] = g_latency.median;
  state.counters["worst ms"] = g_latency.worst;
  state.counters["spread ms"] = g_latency.spread;
  state.counters["beats"] = g_latency.beats;
  state.counters["underruns"] = g_latency.underruns;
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
BENCHMARK(BM_UnderrunsUnderLoad)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IdleStopped)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IdlePlaying)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // A data folder of the run's own: what an earlier run of the studio left there (its engine
  // settings above all) must not decide what is measured.
  const fs::path data = fs::temp_directory_path() / ("plivex-bench-studio-" + std::to_string(getpid()));
  fs::create_directories(data);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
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
  std::printf(
      "studio output underruns %u of %d beats' periods on the simulated clock, %u of %d periods "
      "with %d busy threads on the wall clock (period %d frames; %d blocks rendered by the device thread "
      "for a late idle loop, longest pass %.1f ms)\n",
      g_latency.underruns, g_latency.beats, g_loaded.underruns, g_loaded.periods, g_loaded.busyThreads,
      kPeriod, g_loaded.topUps, g_loaded.longestPassMs);
  std::printf("studio idle loop playing vs stopped: %.3f\n",
              g_share["stopped"] > 0 ? g_share["playing"] / g_share["stopped"] : 0.0);
  std::error_code ec;
  fs::remove_all(data, ec);
  return 0;
}
