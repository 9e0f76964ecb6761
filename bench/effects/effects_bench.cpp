// The offline effects' kernels on a minute of music-like stereo at 44.1 kHz, each against the libsox
// effect that does the same job (Rubber Band for the phase vocoder; a plain loop in memory where libsox
// has no effect doing the same work), on the same input in the same run, one core. Each pair prints "effects
// <name> vs <peer>: R" (R above 1: ours is faster). Our kernels run as the studio runs them: one channel at a
// time, since a stereo sound is two mono samples.
//
// A new pair is one row of Rows(): its name, what our side runs on one channel, and the sox effect (or
// another peer).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/realtime/dsp_shared.h"
#include "audio/soundobj/audio_object.h"
#include "effects/dsp/channels.h"
#include "effects/dsp/chop_reverse.h"
#include "effects/dsp/dsp_delays.h"
#include "effects/dsp/dsp_filters.h"
#include "effects/dsp/dsp_modulation.h"
#include "effects/dsp/dsp_operations.h"
#include "effects/dsp/phase_vocoder.h"
#include "effects/dsp/resample.h"
#include "effects/dsp/time_stretch.h"
#include "platform/soxio/sox_io.h"
#include "rubberband/RubberBandStretcher.h"

namespace {

constexpr double kRate = 44100;
constexpr int kFrames = 60 * 44100;

struct Input {
  std::vector<int32_t> interleaved;  // for libsox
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
      const double l =
          0.25 * std::sin(2 * M_PI * 220 * t) + 0.15 * beat * std::sin(2 * M_PI * 1760 * t) + pluck;
      const double r =
          0.25 * std::sin(2 * M_PI * 330 * t) + 0.15 * beat * std::sin(2 * M_PI * 2500 * t) + pluck;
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
  double soxOutRate;  // 0: as the effect gives it; else libsox's rate brings it there
  // When set, what our side runs on both channels at once (in place of `ours` on each).
  std::function<bool()> oursBoth = nullptr;
  // When set, the peer that does the same job better than libsox's effect would, in its place.
  std::string peerName = "sox";
  std::function<bool()> peer = nullptr;
};

// A channel rule over the minute's pair into a new mono sample, as LR_Processing runs it: the partner's
// values copied aside, the rule into a fresh buffer, that buffer copied into the new sample.
bool MixBoth(int32_t rule) {
  const Input& in = Music();
  const std::vector<int16_t> right(in.channel[1]);
  std::vector<int16_t> mixed(in.channel[0].size());
  MixChannelValues(in.channel[0].data(), right.data(), mixed.data(), static_cast<uint32_t>(mixed.size()),
                   rule);
  const std::vector<int16_t> made(mixed);
  benchmark::DoNotOptimize(made.data());
  return !made.empty();
}

const double kPitchRatio = std::pow(1.059463094, -3.0);  // Pitch Shift +3 steps

// Rubber Band's offline stretcher on the minute's pair, one thread, to 1.1 times the length.
bool RubberBandStretch(double ratio) {
  static const std::vector<std::vector<float>> channels = [] {
    std::vector<std::vector<float>> c(2, std::vector<float>(kFrames));
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < kFrames; ++i)
        c[ch][static_cast<size_t>(i)] = Music().channel[ch][static_cast<size_t>(i)] / 32768.0f;
    return c;
  }();
  using RubberBand::RubberBandStretcher;
  RubberBandStretcher rb(
      static_cast<size_t>(kRate), 2,
      RubberBandStretcher::OptionProcessOffline | RubberBandStretcher::OptionThreadingNever, ratio, 1.0);
  rb.setExpectedInputDuration(kFrames);
  constexpr int kChunk = 8192;
  std::vector<float> out[2] = {std::vector<float>(kChunk * 4), std::vector<float>(kChunk * 4)};
  size_t produced = 0;
  const auto drain = [&] {
    float* to[2] = {out[0].data(), out[1].data()};
    for (int avail = rb.available(); avail > 0; avail = rb.available())
      produced += rb.retrieve(to, std::min<size_t>(static_cast<size_t>(avail), out[0].size()));
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (int at = 0; at < kFrames; at += kChunk) {
      const int n = std::min(kChunk, kFrames - at);
      const float* from[2] = {channels[0].data() + at, channels[1].data() + at};
      if (pass == 0) {
        rb.study(from, static_cast<size_t>(n), at + n >= kFrames);
      } else {
        rb.process(from, static_cast<size_t>(n), at + n >= kFrames);
        drain();
      }
    }
  }
  drain();
  return produced > 0;
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      // Pitch Shift +3 steps with Stretch on: resample, then the overlap-add stretch back to length.
      {"pitch",
       [](AudioObject* in, AudioObject* out) {
         AudioObject* mid = AudioObjectCreateBuffer(AudioObjectGetFormat(in), nullptr, 0);
         int32_t st = AudioObjectResample(in, mid, static_cast<float>(kRate * kPitchRatio));
         AudioObjectSeek(mid, 0);
         AudioObject* back = nullptr;
         if (st == kAudioOk) {
           back = AudioObjectCreateFromBuffer(AudioObjectGetFormat(mid), AudioObjectGetBuffer(mid),
                                              AudioObjectGetLength(mid));
           st = AudioObjectTimeStretch(back, out, 1.0 / kPitchRatio, kSearchCorrelation);
         }
         AudioObjectDestroy(back);
         AudioObjectDestroy(mid);
         return st;
       },
       "pitch",
       {"300"},
       kRate},
      // Overlap-add stretch to 1.1 times the length; sox's tempo 1/1.1 gives the same length.
      {"tempo",
       [](AudioObject* in, AudioObject* out) {
         return AudioObjectTimeStretch(in, out, 1.1, kSearchCorrelation);
       },
       "tempo",
       {std::to_string(1 / 1.1)},
       0},
      // Rate conversion 44.1 kHz to 48 kHz.
      {"rate",
       [](AudioObject* in, AudioObject* out) { return AudioObjectResample(in, out, 48000.0f); },
       "rate",
       {"48000"},
       0},
      // Time Stretch quality 3 (the vocoder at 1024 points) to 1.1 times the length, against Rubber
      // Band's phase vocoder (libsox's stretch is a plain overlap-add, another job).
      {"stretch",
       [](AudioObject* in, AudioObject* out) { return AudioObjectPhaseVocoder(in, out, 1.0, 1.1, 1024, 2); },
       "",
       {},
       0,
       nullptr,
       "Rubber Band",
       [] { return RubberBandStretch(1.1); }},
      // Chorus: Size 4 (three gliding taps), LFO 0.1 x 0.01, Amp 50, 10 ms, feedback 0.07.
      {"chorus",
       [](AudioObject* in, AudioObject* out) {
         DelayLine* line = DelayLineCreate(in, 1.0f, 0.010f);
         int32_t st = AudioObjectModulatedDelay(line, in, out, 4, 0.07f, 1.0f, 0.010f, 50.0f, 0.001f, nullptr,
                                                kLfoRandom);
         DelayLineDestroy(line);
         return st;
       },
       "chorus",
       {"0.7", "0.9", "25", "0.4", "0.25", "2", "-t", "30", "0.3", "0.3", "2", "-s", "35", "0.3", "0.2", "2",
        "-t"},
       0},
      // Flange: a 4-beat sweep (0.5 Hz), depth 50 %, 1.2 ms, feedback 0.33.
      {"flanger",
       [](AudioObject* in, AudioObject* out) {
         DelayLine* line = DelayLineCreate(in, 0.5f, 0.0012f);
         float phase = 1.5707963f;
         int32_t st =
             AudioObjectModulatedDelay(line, in, out, 2, 0.33f, 0.5f, 0.0012f, 0.0f, 0.5f, &phase, kLfoSine);
         DelayLineDestroy(line);
         return st;
       },
       "flanger",
       {"1.2", "1", "33", "71", "0.5"},
       0},
      // Delay: a sixteenth at 120 BPM (125 ms) with feedback 0.5, and its five-pass tail; sox's echo
      // with the same five echoes.
      {"echo",
       [](AudioObject* in, AudioObject* out) { return dsp::DelaySample(in, out, 0.125f, 0.5f, 0.5f); },
       "echo",
       {"1", "1", "125", "0.5", "250", "0.25", "375", "0.125", "500", "0.0625", "625", "0.03125"},
       0},
      // Reverb: five sections from 0.3 s, surface 0.9, mix 0.5, cutoff 10 kHz, a 6 s gate (the tail is
      // rendered too).
      {"reverb",
       [](AudioObject* in, AudioObject* out) {
         return dsp::ReverbSample(in, out, 5, 0.3f, 0.78f, 0.5f, 0.9f, 1.0f, 10000.0f, 6.0f);
       },
       "reverb",
       {"50", "50", "100"},
       0},
      // Low Pass: 1 kHz, resonance 1, gain 1; sox's two-pole low pass.
      {"low-pass",
       [](AudioObject* in, AudioObject* out) {
         return AudioObjectFilter(in, out, kFilterLow, 1000.0f, 1.0f, 1.0f);
       },
       "lowpass",
       {"1000"},
       0},
      // Distortion: drive 8, gain 0.2, a hard clip: each value times the drive held at full scale, then
      // times the gain. libsox's overdrive is another curve (a cubic soft clip with a DC offset and a
      // high pass after it) whatever its settings, so it is no measure of this one; the peer is that
      // same clip as a plain loop over the minute's 32-bit stereo in memory, into storage just allocated
      // (not zeroed), every frame of both channels once.
      {"overdrive",
       [](AudioObject* in, AudioObject* out) { return AudioObjectDistort(in, out, 8.0, 0.2); },
       "",
       {},
       0,
       nullptr,
       "a plain loop of our clip",
       [] {
         const std::vector<int32_t>& in = Music().interleaved;
         const auto out = std::make_unique_for_overwrite<int32_t[]>(in.size());
         const double drive = 8.0, gain = 0.2;
         for (size_t i = 0; i < in.size(); ++i) {
           const double p = std::clamp(in[i] * drive, -2147483648.0, 2147483648.0);
           out[i] = static_cast<int32_t>(std::clamp(p * gain, -2147483648.0, 2147483647.0));
         }
         benchmark::DoNotOptimize(out.get());
         return !in.empty();
       }},
      // Reverse, against what libsox's reverse does less its temporary file: the frames, held in
      // memory, in the opposite order. Both sides move every frame of both channels once into storage
      // they have just allocated, neither zeroing it first; ours moves the 16-bit values the samples
      // store, sox its 32-bit ones.
      {"reverse",
       [](AudioObject* in, AudioObject* out) { return AudioObjectReverse(in, out); },
       "",
       {},
       0,
       nullptr,
       "sox's reverse in memory",
       [] {
         const std::vector<int32_t>& in = Music().interleaved;
         const size_t n = in.size() / 2;
         const auto out = std::make_unique_for_overwrite<int32_t[]>(in.size());
         for (size_t f = 0; f < n; ++f) {
           out[2 * f] = in[2 * (n - 1 - f)];
           out[2 * f + 1] = in[2 * (n - 1 - f) + 1];
         }
         benchmark::DoNotOptimize(out.get());
         return n > 0;
       }},
      // LR_Processing rule 3 (left - right) and rule 4 (the mix), the pair into one mono sound.
      {"lr-difference", nullptr, "remix", {"-m", "1v1,2v-1"}, 0, [] { return MixBoth(3); }},
      {"lr-mix", nullptr, "remix", {"-m", "1v0.5,2v0.5"}, 0, [] { return MixBoth(4); }},
  };
  return rows;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred && run.iterations > 0)
        seconds_[run.run_name.function_name] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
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
  for (const Row& row : Rows()) {
    benchmark::RegisterBenchmark(("effects/" + row.name + "/ours").c_str(),
                                 [&row](benchmark::State& state) {
                                   for (auto _ : state) {
                                     if (row.oursBoth) {
                                       if (!row.oursBoth()) state.SkipWithError("kernel failed");
                                       continue;
                                     }
                                     for (int c = 0; c < 2; ++c)
                                       if (!OnChannel(c, row.ours)) state.SkipWithError("kernel failed");
                                   }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0);
    benchmark::RegisterBenchmark(
        ("effects/" + row.name + "/peer").c_str(),
        [&row](benchmark::State& state) {
          std::vector<int32_t> out;
          const Input& in = Music();
          for (auto _ : state) {
            if (row.peer) {
              if (!row.peer()) state.SkipWithError("the peer failed");
              continue;
            }
            if (!soxio::RunEffect(in.interleaved.data(), in.interleaved.size(), kRate, 2,
                                  row.soxEffect.c_str(), row.soxArgs, row.soxOutRate, &out) ||
                out.empty())
              state.SkipWithError("sox failed");
          }
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  int missing = 0;
  for (const Row& row : Rows()) {
    const double ours = reporter.Seconds("effects/" + row.name + "/ours");
    const double theirs = reporter.Seconds("effects/" + row.name + "/peer");
    if (ours > 0 && theirs > 0) {
      std::printf("effects %s vs %s: %.2f\n", row.name.c_str(), row.peerName.c_str(), theirs / ours);
    } else {
      std::printf("effects %s vs %s: n/a\n", row.name.c_str(), row.peerName.c_str());
      ++missing;
    }
  }
  return missing ? 1 : 0;
}
