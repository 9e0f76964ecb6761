// The reverb's output pinned to the reference copy of its earlier kernel: sections, sizes, ratios, mixes,
// surfaces, cutoffs and gates at and past their edges, mono and stereo, short and long inputs, as 16-bit
// samples (the studio's) and 32-bit streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "audio/soundobj/audio_object.h"
#include "effects/dsp/dsp_operations.h"
#include "tests/effects/dsp/reverb_reference.h"

namespace {

struct Settings {
  int32_t sections;
  float size, ratio, mix, surface, gain_ratio, cutoff, gate;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const Settings kSettings[] = {
    {5, 0.3f, 0.78f, 0.5f, 0.9f, 1.0f, 10000.0f, 6.0f},  // the bench's
    {1, 0.05f, 0.78f, 0.5f, 0.7f, 1.0f, 4000.0f, 1.0f},
    {10, 0.02f, 0.9f, 0.3f, 0.8f, 0.95f, 2000.0f, 0.5f},
    {12, 0.01f, 1.3f, 0.7f, 0.6f, 1.0f, 8000.0f, 0.3f},
    {3, 0.0f, 0.78f, 0.5f, 0.9f, 1.0f, 10000.0f, 0.2f},    // sections of one frame
    {4, 0.004f, 0.0f, 0.5f, 0.9f, 1.0f, 10000.0f, 0.2f},   // later sections of one frame
    {5, 0.03f, 0.78f, 0.0f, 0.9f, 1.0f, 10000.0f, 0.2f},   // dry only
    {5, 0.03f, 0.78f, 1.0f, 0.9f, 1.0f, 10000.0f, 0.0f},   // wet only, no gate
    {5, 0.03f, 0.78f, -0.5f, 0.9f, 1.0f, 10000.0f, 0.2f},  // inverted wet
    {5, 0.03f, 0.78f, 0.5f, 0.0f, 1.0f, 10000.0f, 0.2f},   // no feedback
    {5, 0.03f, 0.78f, 0.5f, 1.0f, 1.0f, 10000.0f, 0.2f},   // the tail runs to the gate
    {6, 0.02f, 0.78f, 0.5f, 1.5f, 1.1f, 10000.0f, 0.2f},   // growing: saturates
    {5, 0.03f, 0.78f, 0.5f, -0.7f, 1.0f, 10000.0f, 0.2f},
    {5, 0.03f, 0.78f, 0.5f, 0.9f, 1.0f, 0.0f, 0.2f},
    {5, 0.03f, 0.78f, 0.5f, 0.9f, 1.0f, 30000.0f, 0.2f},  // past half the rate: no smoothing
    {5, 0.03f, 0.78f, 0.5f, 0.9f, 1.0f, -1.0f, 0.2f},     // a held smoother
    {5, 0.03f, 0.78f, 0.5f, 0.9f, 1.0f, kNaN, 0.2f},
    {5, 0.03f, 0.78f, 0.5f, kNaN, 1.0f, 10000.0f, 0.2f},
    {8, 0.2f, 0.78f, 0.5f, 0.9f, 1.0f, 10000.0f, 20.0f},
};

// Tones, noise and a stretch near full scale.
std::vector<int32_t> Signal(int32_t values, uint32_t seed) {
  std::vector<int32_t> v(static_cast<size_t>(values));
  for (int32_t i = 0; i < values; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = static_cast<int32_t>(seed) / 2147483648.0;
    double x = 0.4 * std::sin(i * 0.031) + 0.2 * std::sin(i * 0.57) + 0.1 * noise;
    if (i % 3000 > 2600) x = x > 0 ? 0.999 : -0.999;
    v[static_cast<size_t>(i)] = static_cast<int32_t>(x * 2147483647.0);
  }
  return v;
}

struct Layout {
  int32_t bytes;
  int32_t channels;
  int32_t frames;
  float rate;
  int32_t sink_bytes;  // another width than the source's: the values go through reads and writes
};

const Layout kLayouts[] = {
    {2, 1, 37, 8000.0f, 2},     {2, 2, 40, 8000.0f, 2},     {2, 1, 30000, 22050.0f, 2},
    {2, 2, 24000, 16000.0f, 2}, {4, 1, 20000, 11025.0f, 4}, {4, 2, 9000, 8000.0f, 4},
    {1, 1, 5000, 8000.0f, 1},   {2, 2, 7000, 8000.0f, 4},
};

// The settings over one input, by `run`, as the stored bytes of the sink.
template <typename Run>
std::vector<uint8_t> Output(const Layout& l, const std::vector<int32_t>& signal, Run run) {
  std::vector<uint8_t> stored(static_cast<size_t>(l.frames) * l.channels * l.bytes);
  for (size_t i = 0; i < signal.size(); ++i) {
    if (l.bytes == 1) {
      stored[i] = static_cast<uint8_t>(signal[i] >> 24);
    } else if (l.bytes == 2) {
      const auto s = static_cast<int16_t>(signal[i] >> 16);
      std::memcpy(&stored[2 * i], &s, 2);
    } else {
      std::memcpy(&stored[4 * i], &signal[i], 4);
    }
  }
  AudioFormat* f = AudioFormatCreate();
  AudioFormatSet(f, l.rate, l.bytes, kAudioEncodingSigned, l.channels);
  AudioObject* in = AudioObjectCreateFromBuffer(f, stored.data(), l.frames);
  AudioFormat* g = AudioFormatCreate();
  AudioFormatSet(g, l.rate, l.sink_bytes, kAudioEncodingSigned, l.channels);
  AudioObject* out = AudioObjectCreateBuffer(g, nullptr, 0);
  EXPECT_EQ(run(in, out), 0);
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(out->buffer),
                             static_cast<const uint8_t*>(out->buffer) + out->length * l.sink_bytes);
  AudioObjectDestroy(in);
  AudioObjectDestroy(out);
  AudioFormatDestroy(f);
  AudioFormatDestroy(g);
  return bytes;
}

TEST(ReverbPinned, SameBytesAsTheReferenceKernel) {
  for (const Layout& l : kLayouts) {
    const std::vector<int32_t> signal = Signal(l.frames * l.channels, static_cast<uint32_t>(l.frames));
    for (const Settings& s : kSettings) {
      SCOPED_TRACE(testing::Message()
                   << l.bytes << " bytes to " << l.sink_bytes << ", " << l.channels << " channels, "
                   << l.frames << " frames; sections " << s.sections << " size " << s.size << " ratio "
                   << s.ratio << " mix " << s.mix << " surface " << s.surface << " cutoff " << s.cutoff
                   << " gate " << s.gate);
      const std::vector<uint8_t> ours = Output(l, signal, [&](AudioObject* in, AudioObject* out) {
        return dsp::ReverbSample(in, out, s.sections, s.size, s.ratio, s.mix, s.surface, s.gain_ratio,
                                 s.cutoff, s.gate);
      });
      const std::vector<uint8_t> reference = Output(l, signal, [&](AudioObject* in, AudioObject* out) {
        Reverb* reverb = reverb_reference::ReverbCreateGeometric(in, s.sections, s.size, s.ratio);
        const int32_t status = reverb_reference::AudioObjectReverbGeometric(
            reverb, in, out, s.mix, s.surface, s.gain_ratio, 1, 0.003f, s.gate, s.cutoff);
        reverb_reference::ReverbDestroy(reverb);
        return status;
      });
      ASSERT_FALSE(reference.empty());
      EXPECT_EQ(ours.size(), reference.size());
      EXPECT_TRUE(ours == reference);
    }
  }
}

}  // namespace
