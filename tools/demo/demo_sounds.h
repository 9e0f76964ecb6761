// The instruments of the demo content: drums, basses, keys, pads, leads and effects, each a function
// that renders one note (or one hit) into a float sound at 44100 Hz. The notes of a sound are MIDI
// numbers; the drums take none. Every sound ends by itself (its release is part of the sound), so a
// track may let its notes ring to their end.
//
// Not for use outside tools/demo.
#pragma once

#include "tools/demo/demo_dsp.h"

namespace demo {

// Sine kick with a falling pitch and a click: body in Hz, how far above it the pitch starts, decay.
Wave Kick(double bodyHz, double sweepHz, double decay, uint32_t seed);
// Two tones and band-passed noise.
Wave Snare(double toneHz, double noiseDecay, uint32_t seed);
// Three quick noise bursts and a tail.
Wave Clap(uint32_t seed);
// Metallic squares and high-passed noise; `decay` in seconds (short closed, long open).
Wave Hat(double decay, uint32_t seed);
Wave Shaker(uint32_t seed);
Wave Rim(uint32_t seed);
// A tuned drum (tom, conga) at the note.
Wave Tom(int note, double decay);

// Two detuned saws and a sub, through a low-pass that closes after the attack.
Wave PluckBass(int note, double seconds);
// Sine and a touch of its octave, held.
Wave SubBass(int note, double seconds);
// A round bass: sine and triangle, a soft attack.
Wave RoundBass(int note, double seconds);

// Three detuned saws, a closing filter, a short room.
Wave ChordStab(int note);
// Four detuned saws under a slowly moving low-pass; held for `seconds`, then its own release.
Wave Pad(int note, double seconds, double brightness);
// A square pluck with an echo-like room, for arpeggios.
Wave Pluck(int note, double seconds);
// Saw and square, delayed vibrato; held for `seconds`.
Wave Lead(int note, double seconds);
// Sine with breath noise and vibrato.
Wave Flute(int note, double seconds);
// Two-operator FM: an electric piano with a decaying tine.
Wave Keys(int note, double seconds);
// FM bell with inharmonic partials.
Wave Bell(int note);

// Band-passed noise sweeping up and a rising tone under it, `seconds` long, loudest at the end.
Wave Riser(double seconds, uint32_t seed);
// A low boom with a noise burst and a long room tail.
Wave Impact(int note, uint32_t seed);
// Noise crackle and a soft hiss bed.
Wave Crackle(double seconds, uint32_t seed);
// A filtered-noise swell that rises and falls.
Wave Sweep(double seconds, uint32_t seed);

}  // namespace demo
