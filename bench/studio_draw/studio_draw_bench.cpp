// The studio's drawing at 32 bits on an 800 x 600 screen, from the generated skin:
//   BM_FullRedraw    Redraw of the remixing studio (backdrop, every light, buttons, meters, panel texts);
//   BM_IdleUpdate    what one idle pass of a playing mix draws: the beat light and counter, the bar
//                    counter, both meters and the lights of two slots, all changing every pass (the
//                    most a pass can draw);
//   BM_FrameCopy     one 640 x 480 frame of 32-bit pixels copied, the floor of any whole-screen draw.
// The idle loop runs every millisecond: an update should take at most 5% of it (50 us) and a full
// redraw less than 2 ms. The closing lines give the medians against those goals and the frame copy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "bench/bench_support.h"
#include "platform/display/display.h"
#include "platform/widgets/cwnd.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/wintime.h"
#include "services/pools.h"
#include "song/song.h"
#include "ui/screens/screens.h"
#include "ui/skin/skin.h"

namespace {

constexpr double kIdleGoalUs = 50.0;
constexpr double kRedrawGoalUs = 2000.0;

struct Studio {
  CVGlobal pool;
  CVGlobal songPool;
  CSongUI* ui = nullptr;
  CSong* song = nullptr;
  bool ok = false;

  Studio() {
    plivex_display::ScreenMode mode;
    mode.width = 800;
    mode.height = 600;
    mode.depth = 32;
    plivex_display::ConfigureScreen(mode);
    WNDCLASSA wc{};
    wc.lpszClassName = "StudioBench";
    wc.lpfnWndProc = DefWindowProc;
    RegisterClass(&wc);
    HWND main = CreateWindow("StudioBench", "Studio", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                             nullptr, nullptr);
    SetMainWindow(main);
    Shell().mainWindowHandle = main;
    Shell().mainWindow = CWnd::FromHandle(main);
    const std::string share = LinuxPathToWindows(std::string(PLIVEX_BINARY_DIR) + "/share") + "\\";
    std::snprintf(Shell().startupFolder, MAX_PATH, "%s", share.c_str());
    SetModuleFileName((share + "Plivex.exe").c_str());
    GetScreensState().splashPauseMs = 0;
    LinkSkinClasses();
    if (!pool.ReserveMemoryPool(StudioSkinPoolBytes()) || !songPool.ReserveMemoryPool(kNewMixPoolSize))
      return;
    CPoolGuard guard(&pool);
    ui = new CSongUI;
    if (!ui) return;
    Shell().songUI = ui;
    ui->SetMainWindow(Shell().mainWindow);
    if (ui->InitDirectDraw(FALSE) != 0 || ui->OpenGraphicsFile() != 0 || ui->LoadGraphics() != 0) return;
    {
      CPoolGuard songGuard(&songPool);
      song = new CSong;
    }
    if (!song) return;
    song->SetSongUI(ui);
    Shell().song = song;
    ui->ShowRemixingStudio();
    ok = true;
  }
};

Studio& TheStudio() {
  static Studio studio;
  return studio;
}

void BM_FullRedraw(benchmark::State& state) {
  Studio& s = TheStudio();
  if (!s.ok) {
    state.SkipWithError("the studio did not start");
    return;
  }
  for (auto _ : state) s.ui->Redraw();
}

void BM_IdleUpdate(benchmark::State& state) {
  Studio& s = TheStudio();
  if (!s.ok) {
    state.SkipWithError("the studio did not start");
    return;
  }
  short words[kSnapshotWords] = {};
  int pass = 0;
  for (auto _ : state) {
    ++pass;
    s.ui->DrawBeatLight(pass % 5);
    s.ui->DrawBeatCounter(pass % 4 + 1);
    s.ui->DrawBarCounter(pass % 9);
    s.ui->DrawRemixMeters((pass * 7919) % 32768, (pass * 104729) % 32768);
    words[pass % 16] = static_cast<short>((pass & 1) ? 0x111 : 0x100);
    words[(pass + 5) % 16] = static_cast<short>((pass & 1) ? 0x300 : 0x000);
    s.ui->SetTrackLights(words);
    s.ui->UpdateTrackLights();
  }
}

void BM_FrameCopy(benchmark::State& state) {
  std::vector<uint8_t> from(640 * 480 * 4, 0x5A), to(640 * 480 * 4);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_IdleUpdate)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

using bench_support::Ratio;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench_support::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto& m = reporter.medians;
  const double redraw = m["BM_FullRedraw"], idle = m["BM_IdleUpdate"], frame = m["BM_FrameCopy"];
  std::printf("studio full redraw median %.1f us vs 2 ms goal: %.3f\n", redraw, Ratio(redraw, kRedrawGoalUs));
  std::printf("studio idle update median %.2f us vs 50 us goal (5%% of 1 ms): %.3f\n", idle,
              Ratio(idle, kIdleGoalUs));
  std::printf("studio full redraw vs 640x480 frame copy: %.2f\n", Ratio(redraw, frame));
  std::printf("studio idle update vs 640x480 frame copy: %.3f\n", Ratio(idle, frame));
  return 0;
}
