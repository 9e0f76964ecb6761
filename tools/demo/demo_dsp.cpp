/*
 * Renders sound one sample at a time and then shapes whole buffers. The oscillators and filters
 * keep their phase or integrator state between calls, so an object serves one signal and must be
 * stepped once per sample, in order. Noise is the exception: it has no state of its own and draws
 * from the shared generator. AddRoom works in place on a float buffer, and Finish comes last
 * because it leaves the float domain.
 */
#include "tools/demo/demo_dsp.h"

#include <algorithm>
#include <cmath>

#include "services/random.h"

namespace demo {

double NoteHz(double note, double cents) {
  return 440.0 * std::pow(2.0, (note - 69.0 + cents / 100.0) / 12.0);
}

// The seed goes to the shared generator, so constructing a second Noise restarts the sequence for
// the first one too.
Noise::Noise(uint32_t seed) { RandomSeed(seed); }

float Noise::Next() { return static_cast<float>(RandomNext() / (kRandomMax / 2.0) - 1.0); }

namespace {

// The step correction of polyBLEP around a discontinuity at phase 0.
double Blep(double t, double dt) {
  // Smooths one sample on each side of the step. For the saw, the value is -1 at t = 0 and nears
  // +1 just before the wrap; subtracting it brings both sides to 0. With dt = 0 neither branch
  // runs, so nothing divides by zero.
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

}  // namespace

float Osc::Next(double hz) {
  const double dt = std::clamp(hz / kRate, 0.0, 0.5);
  double out = 0.0;
  switch (shape_) {
    case Shape::kSine:
      out = std::sin(2.0 * kPi * phase_);
      break;
    case Shape::kSaw:
      out = 2.0 * phase_ - 1.0 - Blep(phase_, dt);
      break;
    case Shape::kSquare:
    case Shape::kTriangle: {
      out = phase_ < 0.5 ? 1.0 : -1.0;
      out += Blep(phase_, dt);
      // The falling edge lies at phase 0.5; the half-cycle shift moves it to 0 for Blep, and the
      // sign flips because the step goes down.
      out -= Blep(std::fmod(phase_ + 0.5, 1.0), dt);
      if (shape_ == Shape::kTriangle) {
        // A leaky integral of the square.
        triangle_ = dt * out * 4.0 + (1.0 - dt * 0.05) * triangle_;
        out = triangle_;
      }
      break;
    }
  }
  phase_ += dt;
  // One subtraction is enough because dt is at most 0.5.
  if (phase_ >= 1.0) phase_ -= 1.0;
  return static_cast<float>(out);
}

float Svf::Next(float in, double cutoffHz, double q) {
  // The upper limit, 19845 Hz, keeps the tangent below its pole at half the sample rate.
  const double fc = std::clamp(cutoffHz, 10.0, kRate * 0.45);
  const double g = std::tan(kPi * fc / kRate);
  const double k = 1.0 / std::max(q, 0.1);
  const double a1 = 1.0 / (1.0 + g * (g + k));
  const double a2 = g * a1;
  const double a3 = g * a2;
  const double v3 = in - ic2_;
  const double v1 = a1 * ic1_ + a2 * v3;
  const double v2 = ic2_ + a2 * ic1_ + a3 * v3;
  ic1_ = 2.0 * v1 - ic1_;
  ic2_ = 2.0 * v2 - ic2_;
  switch (mode_) {
    case Mode::kLow:
      return static_cast<float>(v2);
    case Mode::kBand:
      return static_cast<float>(v1);
    case Mode::kHigh:
      return static_cast<float>(in - k * v1 - v2);
  }
  return 0.0f;
}

float OnePole::Low(float in, double cutoffHz) {
  // High calls Low, so using both on one object would advance the state twice per sample.
  const double a = 1.0 - std::exp(-2.0 * kPi * std::clamp(cutoffHz, 1.0, kRate * 0.45) / kRate);
  z_ += a * (in - z_);
  return static_cast<float>(z_);
}

double Adsr(double t, double attack, double decay, double sustain, double releaseAt, double release) {
  double level;
  if (t < attack) {
    level = t / attack;
  } else {
    level = sustain + (1.0 - sustain) * Decay(t - attack, decay);
  }
  if (t >= releaseAt) {
    // The release scales the running level, so it also works during the attack. Halfway through,
    // the factor is 0.25.
    const double r = (t - releaseAt) / std::max(release, 1e-4);
    level *= r >= 1.0 ? 0.0 : (1.0 - r) * (1.0 - r);
  }
  return level;
}

void AddRoom(Wave& wave, double mix, double seconds) {
  // Four combs of prime lengths into two all-passes: a small, dark room.
  static constexpr int kCombs[] = {1557, 1617, 1491, 1422};
  static constexpr int kPasses[] = {225, 556};
  // Sets the loop gain for a 60 dB fall in the given time: 0.5 s gives about 0.61 per pass of the
  // first comb.
  const double feedback = std::pow(0.001, (kCombs[0] / static_cast<double>(kRate)) / std::max(seconds, 0.05));
  std::vector<std::vector<float>> combs;
  for (int n : kCombs) combs.emplace_back(static_cast<size_t>(n), 0.0f);
  std::vector<std::vector<float>> passes;
  for (int n : kPasses) passes.emplace_back(static_cast<size_t>(n), 0.0f);
  std::vector<size_t> ci(4, 0), pi(2, 0);
  std::vector<float> damp(4, 0.0f);
  for (float& s : wave) {
    const float in = s;
    float sum = 0.0f;
    for (size_t c = 0; c < combs.size(); ++c) {
      float& cell = combs[c][ci[c]];
      const float out = cell;
      damp[c] = out * 0.6f + damp[c] * 0.4f;
      cell = in + static_cast<float>(feedback) * damp[c];
      ci[c] = (ci[c] + 1) % combs[c].size();
      sum += out;
    }
    sum *= 0.25f;
    for (size_t p = 0; p < passes.size(); ++p) {
      float& cell = passes[p][pi[p]];
      const float buffered = cell;
      const float out = -sum + buffered;
      cell = sum + buffered * 0.5f;
      pi[p] = (pi[p] + 1) % passes[p].size();
      sum = out;
    }
    // The buffer keeps its length, so any reverberation past its end is cut off.
    s = static_cast<float>(in * (1.0 - mix) + sum * mix);
  }
}

std::vector<int16_t> Finish(Wave wave, double peak) {
  // DC out with a gentle high-pass at 20 Hz.
  double z = 0.0, last = 0.0;
  const double r = 1.0 - 2.0 * kPi * 20.0 / kRate;
  for (float& s : wave) {
    const double y = s - last + r * z;
    last = s;
    z = y;
    s = static_cast<float>(y);
  }
  // Capping each fade at a quarter of the sound keeps the two from overlapping in very short
  // sounds.
  const int edge = std::min<int>(static_cast<int>(wave.size() / 4), Frames(0.004));
  for (int i = 0; i < edge; ++i) {
    wave[static_cast<size_t>(i)] *= static_cast<float>(i) / static_cast<float>(edge);
  }
  const int tail = std::min<int>(static_cast<int>(wave.size() / 4), Frames(0.010));
  for (int i = 0; i < tail; ++i) {
    wave[wave.size() - 1 - static_cast<size_t>(i)] *= static_cast<float>(i) / static_cast<float>(tail);
  }
  // Measured after the filter and fades, so the peak holds for what is actually converted; an
  // all-zero wave gets scale 0 instead of a division by zero.
  float loudest = 0.0f;
  for (float s : wave) loudest = std::max(loudest, std::fabs(s));
  const double scale = loudest > 0.0f ? peak * 32767.0 / loudest : 0.0;
  // Silence behind the sound covers the samples the mixer reads past the end.
  std::vector<int16_t> out(wave.size() + 128, 0);
  for (size_t i = 0; i < wave.size(); ++i) {
    out[i] = static_cast<int16_t>(std::lrint(std::clamp(wave[i] * scale, -32767.0, 32767.0)));
  }
  return out;
}

}  // namespace demo
