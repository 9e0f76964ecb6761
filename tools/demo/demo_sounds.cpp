/*
 * Renders instrument notes one sample at a time. A typical function allocates a zeroed buffer long
 * enough for the note and its tail, sets up local oscillators, noise and filters, then runs a loop
 * that turns the sample index into seconds and writes source times envelope. Oscillators, filters
 * and noise carry state from one sample to the next, so they must be stepped in order and without
 * gaps. Where a room is used, it is applied last, to the finished buffer. Seeds fix the noise, and
 * pitched sounds take their frequency from the note number.
 */
#include "tools/demo/demo_sounds.h"

#include <algorithm>
#include <cmath>

namespace demo {

namespace {

// The render loops run to the size of this buffer, so the length asked for here decides how much
// of a tail is rendered.
Wave Silence(double seconds) { return Wave(static_cast<size_t>(Frames(seconds)), 0.0f); }

// Time comes from the index and not from a running sum, so rounding errors do not build up over a
// long sound.
double Time(size_t i) { return static_cast<double>(i) / kRate; }

}  // namespace

Wave Kick(double bodyHz, double sweepHz, double decay, uint32_t seed) {
  Wave w = Silence(decay * 4.0 + 0.05);
  Osc body(Osc::Shape::kSine);
  Noise noise(seed);
  Svf clickFilter(Svf::Mode::kHigh);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    // Two falls are added to the body pitch, a slow one of the full sweep and a very short one of
    // a quarter of it. With both at full height, a 50 Hz body and a 200 Hz sweep start at 300 Hz.
    const double hz = bodyHz + sweepHz * Decay(t, 0.028) + sweepHz * 0.25 * Decay(t, 0.004);
    // The 1.5 ms ramp starts the body at zero, so it does not open with a step. The two weights
    // add up to 1, which keeps the peak level the same when their balance is changed within that
    // sum.
    const double amp = std::min(1.0, t / 0.0015) * (0.75 * Decay(t, decay) + 0.25 * Decay(t, decay * 0.3));
    const float click = clickFilter.Next(noise.Next(), 1800.0, 0.7) * static_cast<float>(Decay(t, 0.003));
    // The click is added outside `amp`, so the ramp does not soften it, and both parts go through
    // the saturation together.
    w[i] = Saturate(static_cast<float>(body.Next(hz) * amp) + 0.35f * click, 1.6f);
  }
  return w;
}

Wave Snare(double toneHz, double noiseDecay, uint32_t seed) {
  Wave w = Silence(noiseDecay * 5.0 + 0.05);
  Osc low(Osc::Shape::kSine), high(Osc::Shape::kSine);
  Noise noise(seed);
  Svf band(Svf::Mode::kBand);
  Svf air(Svf::Mode::kHigh);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    // One bend factor drives both oscillators, so their ratio of 1.78 holds while the pitch falls.
    const double bend = 1.0 + 0.35 * Decay(t, 0.01);
    const double tone =
        (low.Next(toneHz * bend) * 0.7 + high.Next(toneHz * 1.78 * bend) * 0.3) * Decay(t, 0.055);
    // One noise value feeds both filters. A second call would step the generator twice per sample
    // and give the two bands unrelated noise.
    const float n = noise.Next();
    const double rattle =
        (band.Next(n, 4200.0, 0.8) * 1.4 + air.Next(n, 7500.0, 0.7) * 0.5) * Decay(t, noiseDecay);
    w[i] = Saturate(static_cast<float>(tone * 0.9 + rattle), 1.3f);
  }
  AddRoom(w, 0.12, 0.35);
  return w;
}

Wave Clap(uint32_t seed) {
  Wave w = Silence(0.45);
  Noise noise(seed);
  Svf band(Svf::Mode::kBand);
  // Start times in seconds. Only the last one is past the 0.03 limit used below, so it gets the
  // long 0.13 decay and becomes the tail, while the first three stay short.
  static constexpr double kBursts[] = {0.0, 0.011, 0.021, 0.032};
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    double env = 0.0;
    for (double b : kBursts) {
      // The test keeps negative times out of the decay. Taking the maximum and not the sum means
      // overlapping bursts never stack above the height of one burst.
      if (t >= b) env = std::max(env, Decay(t - b, b < 0.03 ? 0.006 : 0.13));
    }
    w[i] = band.Next(noise.Next(), 1300.0, 1.4) * static_cast<float>(env);
  }
  AddRoom(w, 0.25, 0.5);
  return w;
}

Wave Hat(double decay, uint32_t seed) {
  Wave w = Silence(decay * 5.0 + 0.03);
  // Six squares at inharmonic ratios give the metal; noise gives the air.
  static constexpr double kPartials[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
  Osc osc[6] = {Osc(Osc::Shape::kSquare, 0.1), Osc(Osc::Shape::kSquare, 0.7), Osc(Osc::Shape::kSquare, 0.3),
                Osc(Osc::Shape::kSquare, 0.9), Osc(Osc::Shape::kSquare, 0.5), Osc(Osc::Shape::kSquare, 0.2)};
  Noise noise(seed);
  Svf high(Svf::Mode::kHigh), high2(Svf::Mode::kHigh);
  Svf band(Svf::Mode::kBand);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    float metal = 0.0f;
    // The common factor moves the whole cluster up and keeps its ratios: 205.3 becomes about 349
    // Hz and 800 becomes 1360 Hz.
    for (int k = 0; k < 6; ++k) metal += osc[k].Next(kPartials[k] * 1.7);
    // Six squares of unit height can add up to 6, and 0.18 brings that down to about 1.08 before
    // the band filter.
    const float mixed = band.Next(metal * 0.18f, 9000.0, 0.9) + noise.Next() * 0.6f;
    // Two high-passes in series cut the lows more steeply than one would.
    const float out = high2.Next(high.Next(mixed, 7000.0, 0.7), 6500.0, 0.6);
    w[i] = out * static_cast<float>(std::min(1.0, t / 0.0008) * Decay(t, decay));
  }
  return w;
}

Wave Shaker(uint32_t seed) {
  Wave w = Silence(0.16);
  Noise noise(seed);
  Svf band(Svf::Mode::kBand);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    // The 12 ms ramp is much longer than those of the drums above, so the sound swells in: at 6 ms
    // the ramp is still at one half.
    const double env = std::min(1.0, t / 0.012) * Decay(t, 0.035);
    w[i] = band.Next(noise.Next(), 6200.0, 1.2) * static_cast<float>(env);
  }
  return w;
}

Wave Rim(uint32_t seed) {
  Wave w = Silence(0.18);
  Osc a(Osc::Shape::kSine), b(Osc::Shape::kSine);
  Noise noise(seed);
  Svf band(Svf::Mode::kBand);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    // The second tone sits a little above the octave of the first, which would be 1640 Hz, so the
    // pair does not lock into one plain pitch.
    const double tone = (a.Next(820.0) * 0.6 + b.Next(1650.0) * 0.4) * Decay(t, 0.018);
    const double tick = band.Next(noise.Next(), 3200.0, 2.0) * Decay(t, 0.006);
    w[i] = static_cast<float>(tone + tick * 0.8);
  }
  AddRoom(w, 0.2, 0.3);
  return w;
}

Wave Tom(int note, double decay) {
  Wave w = Silence(decay * 5.0 + 0.03);
  Osc body(Osc::Shape::kSine), skin(Osc::Shape::kSine);
  const double hz = NoteHz(note);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    // Both oscillators follow the same bend, so the skin stays at 1.5 times the body while the
    // pitch drops.
    const double bend = 1.0 + 0.25 * Decay(t, 0.03);
    const double v =
        body.Next(hz * bend) * Decay(t, decay) + skin.Next(hz * 1.5 * bend) * 0.25 * Decay(t, decay * 0.3);
    w[i] = static_cast<float>(v * std::min(1.0, t / 0.001));
  }
  return w;
}

Wave PluckBass(int note, double seconds) {
  // The extra 0.08 s holds the 0.06 s release given to the envelope below. A longer release needs
  // a longer buffer, or the end is cut off.
  Wave w = Silence(seconds + 0.08);
  Osc a(Osc::Shape::kSaw, 0.0), b(Osc::Shape::kSaw, 0.37), sub(Osc::Shape::kSine);
  Svf filter(Svf::Mode::kLow);
  const double hz = NoteHz(note);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    const float saws = a.Next(hz * 1.004) + b.Next(hz * 0.996);
    // The term in `hz` lifts the cutoff with the note, so high notes are not muffled. At 55 Hz the
    // cutoff falls from about 1762 Hz towards 262 Hz.
    const double cutoff = 180.0 + 1500.0 * Decay(t, 0.07) + hz * 1.5;
    const float filtered = filter.Next(saws * 0.5f, cutoff, 1.1);
    const double amp = Adsr(t, 0.003, 0.25, 0.65, seconds, 0.06);
    w[i] = Saturate(static_cast<float>((filtered + sub.Next(hz) * 0.6f) * amp), 1.4f);
  }
  return w;
}

Wave SubBass(int note, double seconds) {
  Wave w = Silence(seconds + 0.15);
  Osc a(Osc::Shape::kSine), b(Osc::Shape::kSine);
  const double hz = NoteHz(note);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    const double amp = Adsr(t, 0.012, 0.4, 0.85, seconds, 0.12);
    w[i] = Saturate(static_cast<float>((a.Next(hz) + b.Next(hz * 2.0) * 0.18) * amp), 1.2f);
  }
  return w;
}

Wave RoundBass(int note, double seconds) {
  Wave w = Silence(seconds + 0.12);
  Osc a(Osc::Shape::kSine), tri(Osc::Shape::kTriangle);
  Svf filter(Svf::Mode::kLow);
  const double hz = NoteHz(note);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    const double amp = Adsr(t, 0.006, 0.3, 0.7, seconds, 0.09);
    // Only the triangle passes through the filter. The sine goes around it, so the moving cutoff
    // leaves the fundamental's own level alone.
    const float body =
        a.Next(hz) * 0.8f + filter.Next(tri.Next(hz), 600.0 + 900.0 * Decay(t, 0.05), 0.8) * 0.5f;
    w[i] = Saturate(static_cast<float>(body * amp), 1.3f);
  }
  return w;
}

Wave ChordStab(int note) {
  Wave w = Silence(0.7);
  Osc o[3] = {Osc(Osc::Shape::kSaw, 0.0), Osc(Osc::Shape::kSaw, 0.33), Osc(Osc::Shape::kSaw, 0.66)};
  static constexpr double kCents[] = {-9.0, 0.0, 8.0};
  Svf filter(Svf::Mode::kLow);
  double hz[3];
  for (int k = 0; k < 3; ++k) hz[k] = NoteHz(note, kCents[k]);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    float s = 0.0f;
    for (int k = 0; k < 3; ++k) s += o[k].Next(hz[k]);
    const double cutoff = 700.0 + 3200.0 * Decay(t, 0.09);
    // The note length is fixed: 0.3 s held and 0.25 s of release end at 0.55 s, which leaves 0.15
    // s of the buffer for the room.
    w[i] = filter.Next(s * 0.33f, cutoff, 1.2) * static_cast<float>(Adsr(t, 0.002, 0.14, 0.25, 0.3, 0.25));
  }
  AddRoom(w, 0.3, 0.8);
  return w;
}

Wave Pad(int note, double seconds, double brightness) {
  const double release = 0.7;
  Wave w = Silence(seconds + release + 0.05);
  Osc o[4] = {Osc(Osc::Shape::kSaw, 0.0), Osc(Osc::Shape::kSaw, 0.25), Osc(Osc::Shape::kSaw, 0.5),
              Osc(Osc::Shape::kSaw, 0.75)};
  static constexpr double kCents[] = {-13.0, -4.0, 5.0, 12.0};
  // The offset depends on the note, so the filters of different notes in a chord need not move in
  // step. Notes seven semitones apart share an offset.
  Osc lfo(Osc::Shape::kSine, static_cast<double>(note % 7) / 7.0);
  Svf filter(Svf::Mode::kLow);
  Svf second(Svf::Mode::kLow);
  double hz[4];
  for (int k = 0; k < 4; ++k) hz[k] = NoteHz(note, kCents[k]);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    float s = 0.0f;
    for (int k = 0; k < 4; ++k) s += o[k].Next(hz[k]);
    // The slow oscillator takes nearly three seconds per cycle and swings the first part between
    // 200 and 1200 Hz before `brightness` scales it. Adding the pitch of one voice keeps the
    // cutoff above the note.
    const double cutoff = (700.0 + 500.0 * lfo.Next(0.35)) * brightness + hz[1];
    const float f = second.Next(filter.Next(s * 0.25f, cutoff, 0.8), cutoff * 1.5, 0.7);
    w[i] = f * static_cast<float>(Adsr(t, 0.35, 0.8, 0.8, seconds, release));
  }
  AddRoom(w, 0.3, 1.2);
  return w;
}

Wave Pluck(int note, double seconds) {
  Wave w = Silence(seconds + 0.3);
  Osc sq(Osc::Shape::kSquare), saw(Osc::Shape::kSaw, 0.5);
  Svf filter(Svf::Mode::kLow);
  const double hz = NoteHz(note);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    const float s = sq.Next(hz) * 0.5f + saw.Next(hz * 1.003) * 0.5f;
    const double cutoff = 500.0 + 4500.0 * Decay(t, 0.06);
    // The sustain level is zero, so a long `seconds` does not hold the tone; it mainly lengthens
    // the buffer.
    w[i] = filter.Next(s, cutoff, 1.6) * static_cast<float>(Adsr(t, 0.001, 0.12, 0.0, seconds, 0.1));
  }
  AddRoom(w, 0.35, 0.9);
  return w;
}

Wave Lead(int note, double seconds) {
  Wave w = Silence(seconds + 0.35);
  Osc saw(Osc::Shape::kSaw), sq(Osc::Shape::kSquare, 0.2), vib(Osc::Shape::kSine);
  Svf filter(Svf::Mode::kLow);
  const double hz = NoteHz(note);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    // Vibrato is absent for the first 0.25 s, then grows to its full depth at 0.65 s. Full depth
    // is 0.4 percent, or about 1.8 Hz either way at 440 Hz.
    const double depth = std::clamp((t - 0.25) / 0.4, 0.0, 1.0) * 0.004;
    const double f = hz * (1.0 + depth * vib.Next(5.2));
    const float s = saw.Next(f * 1.002) * 0.6f + sq.Next(f * 0.998) * 0.4f;
    const double cutoff = 1400.0 + 2200.0 * Decay(t, 0.15) + hz;
    w[i] = filter.Next(s, cutoff, 1.0) * static_cast<float>(Adsr(t, 0.008, 0.3, 0.75, seconds, 0.12));
  }
  AddRoom(w, 0.28, 1.0);
  return w;
}

Wave Flute(int note, double seconds) {
  Wave w = Silence(seconds + 0.4);
  Osc body(Osc::Shape::kSine), over(Osc::Shape::kSine), vib(Osc::Shape::kSine);
  // The seed comes from the note, since the caller passes none: note 60 gives 1023. Rendering a
  // note again repeats its breath, while another note gets a different seed.
  Noise noise(static_cast<uint32_t>(note) * 17u + 3u);
  Svf breath(Svf::Mode::kBand);
  const double hz = NoteHz(note);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    const double depth = std::clamp((t - 0.2) / 0.5, 0.0, 1.0) * 0.005;
    const double f = hz * (1.0 + depth * vib.Next(4.8));
    const double amp = Adsr(t, 0.06, 0.4, 0.8, seconds, 0.15);
    // The breath band is centred an octave above the note and uses the steady pitch, so it does
    // not follow the vibrato.
    const float air = breath.Next(noise.Next(), hz * 2.0, 3.0) * 0.12f;
    w[i] = static_cast<float>((body.Next(f) + over.Next(f * 2.0) * 0.15 + air) * amp);
  }
  AddRoom(w, 0.3, 1.2);
  return w;
}

Wave Keys(int note, double seconds) {
  Wave w = Silence(seconds + 0.5);
  Osc tine(Osc::Shape::kSine);
  const double hz = NoteHz(note);
  double phase = 0.0, modPhase = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    // The modulation depth falls from about 1.8 to a floor of 0.2, so the tone mellows but never
    // becomes a pure sine.
    const double index = 1.6 * Decay(t, 0.35) + 0.2;
    modPhase += hz / kRate;
    const double mod = std::sin(2.0 * kPi * modPhase) * index;
    // Phases count cycles, not radians. Both advance by the same step, so the modulation adds only
    // whole multiples of the note.
    phase += hz / kRate;
    const double body = std::sin(2.0 * kPi * phase + mod);
    const double ping = tine.Next(hz * 14.0) * 0.08 * Decay(t, 0.02);
    const double amp = Adsr(t, 0.002, 1.2, 0.35, seconds, 0.35);
    w[i] = static_cast<float>((body + ping) * amp);
  }
  AddRoom(w, 0.22, 0.9);
  return w;
}

Wave Bell(int note) {
  Wave w = Silence(1.8);
  const double hz = NoteHz(note);
  double phase = 0.0, modPhase = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    // The ratio of 3.5 is not whole, so the modulation puts partials between the harmonics, such
    // as 2.5 and 4.5 times the note.
    modPhase += hz * 3.5 / kRate;
    phase += hz / kRate;
    // The modulation fades faster than the volume, so the strike is bright and the ring ends close
    // to a sine.
    const double index = 2.2 * Decay(t, 0.25);
    const double v = std::sin(2.0 * kPi * phase + std::sin(2.0 * kPi * modPhase) * index);
    w[i] = static_cast<float>(v * std::min(1.0, t / 0.002) * Decay(t, 0.55));
  }
  AddRoom(w, 0.35, 1.4);
  return w;
}

Wave Riser(double seconds, uint32_t seed) {
  Wave w = Silence(seconds + 0.1);
  Noise noise(seed);
  Svf band(Svf::Mode::kBand);
  Osc tone(Osc::Shape::kSaw);
  Svf toneFilter(Svf::Mode::kLow);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    // `seconds` must be above zero, because the first sample divides zero by it.
    const double x = std::clamp(t / seconds, 0.0, 1.0);
    // The exponential sweep rises by equal ratios in equal times: 300 Hz at the start, about 1900
    // Hz halfway and 12000 Hz at the end.
    const double cutoff = 300.0 * std::pow(40.0, x);
    // Loudness grows with the square of progress, so halfway it is a quarter. Past `seconds`
    // progress stays at 1 and a short decay closes the sound.
    const double amp = x * x * (t < seconds ? 1.0 : Decay(t - seconds, 0.02));
    const float hiss = band.Next(noise.Next(), cutoff, 2.5);
    const float rise = toneFilter.Next(tone.Next(110.0 * std::pow(4.0, x)), cutoff, 0.8) * 0.25f;
    w[i] = static_cast<float>((hiss + rise) * amp);
  }
  return w;
}

Wave Impact(int note, uint32_t seed) {
  Wave w = Silence(2.6);
  Osc boom(Osc::Shape::kSine);
  Noise noise(seed);
  Svf low(Svf::Mode::kLow);
  const double hz = NoteHz(note);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    // The pitch begins at up to 2.5 times the note and drops quickly, well before the body itself
    // has faded.
    const double body = boom.Next(hz * (1.0 + 1.5 * Decay(t, 0.05))) * Decay(t, 0.6);
    const double crash = low.Next(noise.Next(), 300.0 + 6000.0 * Decay(t, 0.25), 0.7) * Decay(t, 0.5);
    w[i] = Saturate(static_cast<float>(body * 0.8 + crash * 0.5), 1.5f);
  }
  AddRoom(w, 0.45, 2.2);
  return w;
}

Wave Crackle(double seconds, uint32_t seed) {
  Wave w = Silence(seconds);
  Noise noise(seed);
  Svf hiss(Svf::Mode::kBand);
  Svf pop(Svf::Mode::kHigh);
  double popLevel = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    const float n = noise.Next();
    // Sparse pops: a few a second, of random size.
    if (n > 0.9993f) popLevel = 0.4 + 0.6 * std::fabs(noise.Next());
    // The factor applies per sample, so its speed is tied to the sample rate. After 50 samples, a
    // little over a millisecond, less than 2 percent of the pop is left.
    popLevel *= 0.92;
    const double bed = hiss.Next(n, 3000.0, 0.5) * 0.15;
    // The pop filter runs on every sample, even when the level is near zero, so its state is
    // already settled when a pop comes.
    w[i] = static_cast<float>(bed + pop.Next(noise.Next(), 2000.0, 0.7) * popLevel);
  }
  return w;
}

Wave Sweep(double seconds, uint32_t seed) {
  Wave w = Silence(seconds + 0.05);
  Noise noise(seed);
  Svf band(Svf::Mode::kBand), band2(Svf::Mode::kBand);
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = Time(i);
    const double x = std::clamp(t / seconds, 0.0, 1.0);
    // Half a sine gives zero at both ends and 1 in the middle, and it drives both loudness and
    // cutoff. A quarter of the way in, its square is 0.5 and the cutoff is 2000 Hz, on the way to
    // 3750 Hz.
    const double shape = std::sin(kPi * x);
    const double cutoff = 250.0 + 3500.0 * shape * shape;
    const float n = noise.Next();
    w[i] = static_cast<float>((band.Next(n, cutoff, 3.0) + band2.Next(n, cutoff * 1.5, 4.0) * 0.6) * shape);
  }
  AddRoom(w, 0.3, 1.0);
  return w;
}

}  // namespace demo
