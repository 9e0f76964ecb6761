// Export of a sixteen-slot demo performance on one core. The render alone (play step and mixer per
// 64-frame block) is set beside the mixer alone rendering the same blocks under the same voices (the
// floor), and the whole export (render and Opus encoding) beside libopusenc encoding the same PCM in
// this process with the export's own settings (bitrate, music signal, the library's complexity): the
// work opusenc does, without starting a program and without its higher complexity.
#include <benchmark/benchmark.h>
#include <opusenc.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/export/export.h"
#include "app/state/shell_state.h"
#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_backend.h"
#include "audio/output/output.h"
#include "audio/synth/performance.h"
#include "audio/synth/synth.h"
#include "bench/bench_support.h"
#include "platform/encoder/encoder.h"
#include "platform/sound/sound_device.h"
#include "platform/win/paths.h"
#include "platform/win/wintime.h"
#include "services/pools.h"
#include "services/random.h"
#include "song/song.h"
#include "song/trk.h"
#include "tools/demo/demo_content.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Renders the performance to its end without an encoder.
class RenderOnly : public CMixExport {
 public:
  int Run() override {
    if (!AllocateBuffer(kSuggestedInputBytes + 8)) return 0;  // the Opus pin's size, whole blocks
    while (!IsDone()) RenderBuffer();
    return 1;
  }
};

struct World {
  ManualClock clock{50000};
  CVGlobal pool;
  CSynth synth;
  CSong* song = nullptr;
  std::vector<uint8_t> pcm;  // what the export hands the encoder
  uint32_t blocks = 0;
  fs::path folder;
  std::string target;  // Windows path
};

World& TheWorld() {
  static World* w = [] {
    auto* world = new World;
    SetMillisecondClock(&world->clock);
    SoundSetManualMode(true);
    MixerOpen(Engine().voices, 44100);
    world->pool.ReserveMemoryPool(64 << 20);
    CurrentPool = &world->pool;  // for the whole run
    world->song = demo::MakeDemoSong(demo::MakeDemoMixes()[0], "D:");
    world->song->SetSynth(&world->synth);
    Shell().song = world->song;
    // Every slot engaged in turn, then eight seconds of play.
    world->song->SetModeWord(kModeRecord);
    world->song->Play(kCodePlay, 0, -1);
    for (DWORD ms = 0; ms < 60000 && world->song->IsPlaying(); ++ms) {
      if (ms < 16 * 150 && ms % 150 == 0) world->song->PushCommand(static_cast<int>(ms / 150), kKeyDown);
      if (ms < 16 * 150 && ms % 150 == 20) world->song->PushCommand(static_cast<int>(ms / 150), kKeyUp);
      if (ms == 8000) world->song->PushCommand(kCodeEnd, kKeyDown);
      world->song->RunQueuedCommands();
      world->clock.Advance(1);
    }
    world->folder = fs::temp_directory_path() / ("plivex-export-bench-" + std::to_string(getpid()));
    fs::create_directories(world->folder);
    world->target = LinuxPathToWindows((world->folder / "bench.opus").string());
    SetPinTapForTests([world](const uint8_t* d, uint32_t n, uint32_t, uint32_t) {
      world->pcm.insert(world->pcm.end(), d, d + n);
    });
    COpusExport exporter;
    ExportClipInfo clip;
    clip.targetIndex = 1;
    exporter.SetClipInfo(clip);
    RandomSeed(1);
    exporter.Export(world->song, world->target.c_str());
    world->blocks = exporter.GetBlockCount();
    SetPinTapForTests(nullptr);
    return world;
  }();
  return *w;
}

double AudioSeconds() { return TheWorld().blocks * 64.0 / 44100.0; }

void SetRealTime(benchmark::State& state) {
  state.counters["x_real_time"] =
      benchmark::Counter(AudioSeconds(), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ExportRender(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    RandomSeed(1);
    RenderOnly render;
    render.Export(w.song, w.target.c_str());
  }
  SetRealTime(state);
}

// The same number of blocks through the mixer alone, the voices started by the song's first second
// and kept sounding: the floor of the render.
void BM_MixerAlone(benchmark::State& state) {
  World& w = TheWorld();
  std::vector<int16_t> block(128);
  for (auto _ : state) {
    state.PauseTiming();
    MixerClose();
    MixerOpen(Engine().voices, 44100);
    RandomSeed(1);
    w.song->SetModeWord(kModePlayBack);
    w.song->Start(kCodeNothing, 0, -1, 0);
    double position = 0;
    for (int i = 0; i < 700; ++i) {
      w.song->PlayStepAt(static_cast<DWORD>(position));
      position += static_cast<double>(w.song->GetTicksPerMs()) * kExportBlockDuration;
      MixerSynthesizeBlock(block.data());
    }
    state.ResumeTiming();
    for (uint32_t i = 0; i < w.blocks; ++i) MixerSynthesizeBlock(block.data());
    benchmark::DoNotOptimize(block.data());
    state.PauseTiming();
    w.song->EndAt(static_cast<DWORD>(position));
    w.song->PlayStepAt(static_cast<DWORD>(position));
    state.ResumeTiming();
  }
  SetRealTime(state);
}

void BM_ExportOpus(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    RandomSeed(1);
    COpusExport exporter;
    ExportClipInfo clip;
    clip.targetIndex = 1;
    exporter.SetClipInfo(clip);
    if (!exporter.Export(w.song, w.target.c_str())) state.SkipWithError("export failed");
  }
  SetRealTime(state);
}

void BM_Opusenc(benchmark::State& state) {
  World& w = TheWorld();
  const std::string out = (w.folder / "opusenc.opus").string();
  const auto* pcm = reinterpret_cast<const opus_int16*>(w.pcm.data());
  const int frames = static_cast<int>(w.pcm.size() / 4);
  for (auto _ : state) {
    OggOpusComments* comments = ope_comments_create();
    int error = OPE_OK;
    OggOpusEnc* encoder = ope_encoder_create_file(out.c_str(), comments, 44100, 2, 0, &error);
    ope_comments_destroy(comments);
    if (!encoder || error != OPE_OK) {
      state.SkipWithError("libopusenc cannot start");
      break;
    }
    ope_encoder_ctl(encoder, OPUS_SET_BITRATE(96000));
    ope_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_MUSIC));
    if (ope_encoder_write(encoder, pcm, frames) != OPE_OK || ope_encoder_drain(encoder) != OPE_OK)
      state.SkipWithError("libopusenc failed");
    ope_encoder_destroy(encoder);
  }
  SetRealTime(state);
}

BENCHMARK(BM_ExportRender)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MixerAlone)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ExportOpus)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Opusenc)->Unit(benchmark::kMillisecond)->MinTime(1.0);

using bench_support::Ratio;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TheWorld();
  bench_support::FactorReporter reporter(AudioSeconds);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto& f = reporter.factors;
  std::printf("export render: %.1f times real time for %.1f s of a sixteen-slot performance\n",
              f["BM_ExportRender"], AudioSeconds());
  std::printf("export render vs mixer alone: %.2f\n", Ratio(f["BM_ExportRender"], f["BM_MixerAlone"]));
  std::printf("export vs libopusenc: %.2f\n", Ratio(f["BM_ExportOpus"], f["BM_Opusenc"]));
  std::error_code ec;
  fs::remove_all(TheWorld().folder, ec);
  return 0;
}
