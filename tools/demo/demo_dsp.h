// The sound-making pieces of the demo-content builder: oscillators without aliasing steps, a
// state-variable filter whose cutoff may move every sample, envelopes, noise from the studio's own
// random generator, and the finishing step that turns a float sound into 16-bit audio at a chosen peak.
// Everything renders offline at 44100 Hz, mono, into float buffers.
//
// Not for use outside tools/demo.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace demo {

inline constexpr int kRate = 44100;
inline constexpr double kPi = 3.14159265358979323846;

using Wave = std::vector<float>;

// Equal-tempered frequency of a MIDI note (69 = A 440 Hz), with a detune in cents.
double NoteHz(double note, double cents = 0.0);
inline int Frames(double seconds) { return static_cast<int>(seconds * kRate + 0.5); }

// White noise in -1..1 from the studio's generator; reseeded per sound so the content is the same on
// every build.
class Noise {
 public:
  explicit Noise(uint32_t seed);
  float Next();
};

// Band-limited sawtooth and pulse (polyBLEP), and a sine; each keeps its phase so the frequency may
// change from sample to sample.
class Osc {
 public:
  enum class Shape { kSine, kSaw, kSquare, kTriangle };
  explicit Osc(Shape shape, double phase = 0.0) : shape_(shape), phase_(phase) {}
  float Next(double hz);

 private:
  Shape shape_;
  double phase_;
  double triangle_ = 0.0;
};

// Topology-preserving state-variable filter (two integrators, trapezoidal).
class Svf {
 public:
  enum class Mode { kLow, kBand, kHigh };
  explicit Svf(Mode mode) : mode_(mode) {}
  float Next(float in, double cutoffHz, double q);

 private:
  Mode mode_;
  double ic1_ = 0.0;
  double ic2_ = 0.0;
};

// One-pole smoothing: a gentle low-pass for hiss and clicks.
class OnePole {
 public:
  float Low(float in, double cutoffHz);
  float High(float in, double cutoffHz) { return in - Low(in, cutoffHz); }

 private:
  double z_ = 0.0;
};

// Envelope values at time t (seconds).
// Exponential decay with time constant tau.
inline double Decay(double t, double tau) { return tau > 0.0 ? std::exp(-t / tau) : 0.0; }
// Attack (linear), decay to sustain (exponential), held; release from `releaseAt` for `release` s.
double Adsr(double t, double attack, double decay, double sustain, double releaseAt, double release);

// A short feedback-delay diffusion that widens and softens a dry sound (mono in, mono out).
void AddRoom(Wave& wave, double mix, double seconds);

// Soft saturation.
inline float Saturate(float x, float drive) {
  const float d = x * drive;
  return d / (1.0f + (d < 0 ? -d : d));
}

// Removes DC, fades the first and last few milliseconds, scales the loudest sample to `peak` of full
// scale and converts to 16-bit. The audio ends in silence, so the mixer's read-ahead reads nothing.
std::vector<int16_t> Finish(Wave wave, double peak);

}  // namespace demo
