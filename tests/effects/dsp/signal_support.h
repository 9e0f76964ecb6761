// Test signals and measurements for the sample kernels: sines, memory streams over them, Goertzel
// power and a peak search, RMS.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/soundobj/audio_object.h"

namespace dsp_test {

constexpr double kPi = 3.14159265358979323846;

// Left-justified 32-bit samples of a sum of sines (amplitudes in 16-bit units), `channels` alike.
inline std::vector<int32_t> Tones(int frames, double rate,
                                  const std::vector<std::pair<double, double>>& tones, int channels = 1) {
  std::vector<int32_t> out(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    double v = 0;
    for (auto [f, a] : tones) v += a * std::sin(2 * kPi * f * i / rate);
    for (int c = 0; c < channels; ++c)
      out[static_cast<size_t>(i) * channels + c] = static_cast<int32_t>(std::lround(v)) * 65536;
  }
  return out;
}

// One channel of left-justified samples as doubles in 16-bit units.
inline std::vector<double> Channel(const std::vector<int32_t>& s, int channels, int c) {
  std::vector<double> out;
  for (size_t i = c; i < s.size(); i += channels) out.push_back(s[i] / 65536.0);
  return out;
}

inline double Goertzel(const std::vector<double>& x, size_t from, size_t to, double f, double rate) {
  const double w = 2 * kPi * f / rate, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < to; ++i) {
    const double s = x[i] + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double n = static_cast<double>(to - from);
  return std::sqrt(std::max(s1 * s1 + s2 * s2 - c * s1 * s2, 0.0)) * 2 / n;  // amplitude
}

// The frequency near `guess` (within `span` Hz) where the Goertzel amplitude peaks, to 0.1 Hz.
inline double PeakNear(const std::vector<double>& x, size_t from, size_t to, double guess, double span,
                       double rate) {
  double best = guess, bestA = -1;
  for (double f = guess - span; f <= guess + span; f += 0.1) {
    const double a = Goertzel(x, from, to, f, rate);
    if (a > bestA) bestA = a, best = f;
  }
  return best;
}

inline double Rms(const std::vector<double>& x, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i < to; ++i) s += x[i] * x[i];
  return std::sqrt(s / static_cast<double>(to - from));
}

// Memory streams: a source over a copy of `samples` in 16-bit storage, a growing 16-bit sink.
struct Streams {
  AudioFormat* format = nullptr;
  AudioObject* source = nullptr;
  AudioObject* sink = nullptr;
  std::vector<int16_t> stored;

  Streams(const std::vector<int32_t>& samples, double rate, int channels, int bytes = 2) {
    format = AudioFormatCreate();
    AudioFormatSet(format, static_cast<float>(rate), bytes, kAudioEncodingSigned, channels);
    stored.resize(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) stored[i] = static_cast<int16_t>(samples[i] >> 16);
    source =
        AudioObjectCreateFromBuffer(format, stored.data(), static_cast<int32_t>(samples.size() / channels));
    sink = AudioObjectCreateBuffer(format, nullptr, 0);
  }
  ~Streams() {
    AudioObjectDestroy(source);
    AudioObjectDestroy(sink);
    AudioFormatDestroy(format);
  }
  std::vector<int32_t> Output() const {
    std::vector<int32_t> out(static_cast<size_t>(AudioObjectGetLength(sink)));
    const int16_t* data = static_cast<const int16_t*>(AudioObjectGetBuffer(sink));
    for (size_t i = 0; i < out.size(); ++i) out[i] = data[i] * 65536;
    return out;
  }
};

}  // namespace dsp_test
