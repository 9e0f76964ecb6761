// The two Mix templates: what each slot plays and with which sounds.
//
// "Night Drive": A minor at 120 BPM, four bars of Am | F | C | G, a four-on-the-floor kit.
// "Low Tide": D minor at 96 BPM, four bars of Dm7 | Bbmaj7 | Fmaj7 | C, a swung, laid-back kit.
// Phrases of one and two bars use only notes that sit over every chord of the four.
#include <algorithm>
#include <functional>
#include <set>

#include "tools/demo/demo_content.h"
#include "tools/demo/demo_sounds.h"

namespace demo {

namespace {

// Builds a phrase in beats.
class Phrase {
 public:
  // Beats count from 0 at the start of the phrase and must not be negative, since ticks are
  // unsigned. Beat 3.75 becomes tick 1800. Returning the phrase itself lets calls be chained.
  Phrase& Add(double beat, int note, int velocity, double beats) {
    DemoNote n;
    n.tick = static_cast<uint32_t>(beat * kTicksPerBeat + 0.5);
    n.note = static_cast<uint8_t>(note);
    // The lower limit is 1 because MIDI treats a note-on with velocity 0 as a note-off.
    n.velocity = static_cast<uint8_t>(std::clamp(velocity, 1, 127));
    // Even a length that rounds to nothing keeps one tick, so the note's end stays after its
    // start.
    n.length = std::max<uint32_t>(1, static_cast<uint32_t>(beats * kTicksPerBeat + 0.5));
    notes_.push_back(n);
    return *this;
  }
  // Hands the notes over without copying; the phrase is spent afterwards, which is why every slot
  // builds its own.
  std::vector<DemoNote> Take() { return std::move(notes_); }

 private:
  std::vector<DemoNote> notes_;
};

using Render = std::function<Wave(int note)>;

// One sample for every note the phrase plays.
std::vector<DemoSound> SoundsFor(const std::vector<DemoNote>& notes, const Render& render, double peak) {
  // A sound answers on exactly one note, so each distinct pitch needs its own, and a repeated
  // pitch is rendered once. The set also fixes the rendering order, lowest note first.
  std::set<int> used;
  for (const DemoNote& n : notes) used.insert(n.note);
  std::vector<DemoSound> sounds;
  // Finish brings every pitch to the same peak, so low and high notes start out level and the
  // velocities in the phrase set the accents.
  for (int note : used) sounds.push_back({static_cast<uint8_t>(note), Finish(render(note), peak)});
  return sounds;
}

// The peak is baked into the samples as a fraction of full scale, while volume and pan are only
// stored as settings of the slot. The defaults suit drums: the sample rings to its end and is not
// marked as tuned.
DemoSlot Slot(std::string part, int bars, std::vector<DemoNote> notes, const Render& render, double peak,
              int volume, int pan, bool ring = true, bool pitched = false) {
  DemoSlot s;
  s.part = std::move(part);
  s.bars = bars;
  s.notes = std::move(notes);
  // Reads the notes from the slot because the parameter has already been moved from; putting this
  // step earlier would render no sounds.
  s.sounds = SoundsFor(s.notes, render, peak);
  s.volume = volume;
  s.pan = pan;
  s.ring = ring;
  s.pitched = pitched;
  return s;
}

// Recorded in both directions, so whichever of the two slots starts stops the other.
void Exclusive(DemoMix& mix, int a, int b) {
  mix.slots[static_cast<size_t>(a)].excludes.push_back(b);
  mix.slots[static_cast<size_t>(b)].excludes.push_back(a);
}

// Drum notes (General MIDI numbers, for the reader of the phrases).
constexpr int kKick = 36, kRim = 37, kClap = 39, kSnare = 38, kClosedHat = 42, kOpenHat = 46, kShaker = 70;

// ---------------------------------------------------------------- Night Drive

DemoMix NightDrive() {
  // Fills all sixteen slots, one block each, and links the exclusive pairs at the end. Phrases of
  // 1, 2 and 4 bars all divide the four-bar chord cycle, so slots started together line up again
  // every 16 beats.
  DemoMix mix;
  mix.name = "Night Drive";
  mix.tempo = 120.0f;
  // Listed from the root A upwards, wrapping to 0 at C because these are pitch classes and not
  // note numbers.
  mix.scale = {9, 11, 0, 2, 4, 5, 7};  // A natural minor
  const double bar = 4.0;
  // Am | F | C | G
  const int roots[4] = {33, 29, 36, 31};
  // One row per bar, in the same order as the roots. The inversions keep shared notes in place and
  // move the others by at most two semitones: 57 60 64 to 57 60 65 changes one voice by one.
  const int stab[4][3] = {{57, 60, 64}, {57, 60, 65}, {55, 60, 64}, {55, 59, 62}};
  const int pad[4][4] = {{57, 60, 64, 69}, {57, 60, 65, 69}, {55, 60, 64, 67}, {55, 59, 62, 67}};
  // Each row rises through its chord, since the arpeggio picks notes by position in the row.
  const int arp[4][4] = {{69, 72, 76, 81}, {65, 69, 72, 77}, {67, 72, 76, 79}, {67, 71, 74, 79}};

  {
    Phrase p;
    // The quarter-beat length does not shorten the drum: the slot keeps the default ring, so the
    // sample plays out.
    for (int b = 0; b < 4; ++b) p.Add(b, kKick, 127, 0.25);
    mix.slots[0] = Slot(
        "Kick", 1, p.Take(), [](int) { return Kick(52.0, 130.0, 0.16, 11); }, 0.52, 88, 64);
  }
  {
    Phrase p;
    // Counting from 0, beats 1 and 3 are the backbeats; the soft hit at 3.75 leads into the
    // repeat.
    p.Add(1, kClap, 127, 0.25).Add(3, kClap, 127, 0.25).Add(3.75, kClap, 52, 0.25);
    mix.slots[1] = Slot(
        "Clap", 1, p.Take(), [](int) { return Clap(23); }, 0.5, 72, 64);
  }
  {
    Phrase p;
    static constexpr int kAccent[4] = {72, 42, 112, 48};
    // Every third sixteenth of a beat is the loudest, which puts the accent between the kicks. The
    // last of these, i = 14, is raised from 112 to 124 to push into the next bar.
    for (int i = 0; i < 16; ++i) p.Add(i * 0.25, kClosedHat, kAccent[i % 4] + (i == 14 ? 12 : 0), 0.125);
    mix.slots[2] = Slot(
        "Hats", 1, p.Take(), [](int) { return Hat(0.022, 31); }, 0.3, 58, 72);
  }
  {
    Phrase p;
    for (int b = 0; b < 4; ++b) p.Add(b + 0.5, kOpenHat, 120, 0.25);
    mix.slots[3] = Slot(
        "Open Hat", 1, p.Take(), [](int) { return Hat(0.11, 37); }, 0.28, 52, 56);
  }
  {
    Phrase p;
    static constexpr int kShake[4] = {58, 34, 96, 40};
    for (int i = 0; i < 16; ++i) p.Add(i * 0.25, kShaker, kShake[i % 4], 0.125);
    mix.slots[4] = Slot(
        "Shaker", 1, p.Take(), [](int) { return Shaker(41); }, 0.25, 50, 88);
  }
  {
    // Toms on A and E, rims between: two bars.
    Phrase p;
    p.Add(0.75, kRim, 100, 0.25).Add(1.5, 57, 110, 0.5).Add(2.25, kRim, 80, 0.25).Add(2.75, 52, 100, 0.5);
    p.Add(3.5, kRim, 90, 0.25);
    p.Add(bar + 0.5, 52, 100, 0.5).Add(bar + 1.25, kRim, 96, 0.25).Add(bar + 2.0, 57, 110, 0.5);
    p.Add(bar + 3.0, kRim, 84, 0.25).Add(bar + 3.25, 57, 90, 0.25).Add(bar + 3.5, 52, 118, 0.5);
    // Two kinds of sound share this slot and are told apart by key. The toms sound an octave below
    // the key that triggers them: key 57 is rendered as note 45. Changing the rim's number to a
    // tom's key would turn those toms into rims.
    mix.slots[5] = Slot(
        "Percussion", 2, p.Take(), [](int note) { return note == kRim ? Rim(43) : Tom(note - 12, 0.12); },
        0.36, 58, 44);
  }
  {
    // Rolling eighths: off-beats loudest, the kick's beats softer.
    Phrase p;
    for (int b = 0; b < 4; ++b) {
      for (int i = 0; i < 8; ++i) {
        // The fourth and seventh eighths jump up an octave, so the first bar plays 33 33 33 45 33
        // 33 45 33.
        const int note = roots[b] + (i == 3 || i == 6 ? 12 : 0);
        p.Add(b * bar + i * 0.5, note, (i % 2) ? 127 : 92, 0.4);
      }
    }
    // Ring is off here, so the note lengths are heard: 0.4 of a half-beat step leaves a small gap
    // before the next note.
    mix.slots[6] = Slot(
        "Bass Pulse", 4, p.Take(), [](int n) { return PluckBass(n, 0.28); }, 0.4, 80, 64, false, true);
  }
  {
    Phrase p;
    // The octave note ends at beat 3.95 of its bar, just ahead of the next root, so the line never
    // holds two notes at once.
    for (int b = 0; b < 4; ++b)
      p.Add(b * bar, roots[b], 120, 3.0).Add(b * bar + 3.5, roots[b] + 12, 100, 0.45);
    mix.slots[7] = Slot(
        "Sub Bass", 4, p.Take(), [](int n) { return SubBass(n, 1.55); }, 0.4, 82, 64, false, true);
  }
  {
    Phrase p;
    // Positions in beats within the bar; the velocities below pair with them by index, so both
    // tables must keep the same length as the loop.
    static constexpr double kHits[5] = {0.0, 0.75, 1.5, 2.5, 3.25};
    static constexpr int kVel[5] = {112, 90, 104, 96, 108};
    for (int b = 0; b < 4; ++b) {
      for (int h = 0; h < 5; ++h) {
        for (int n : stab[b]) p.Add(b * bar + kHits[h], n, kVel[h], 0.3);
      }
    }
    // Three samples sound together, so the low peak of 0.12 adds up to at most 0.36 of full scale
    // before the slot's settings apply.
    mix.slots[8] = Slot(
        "Chord Stabs", 4, p.Take(), [](int n) { return ChordStab(n); }, 0.12, 56, 60, true, true);
  }
  {
    Phrase p;
    for (int b = 0; b < 4; ++b) {
      // Stopping 0.1 beat short of the bar ends a note before the next chord strikes it again, as
      // with 57 in the first two bars.
      for (int n : pad[b]) p.Add(b * bar, n, 110, 3.9);
    }
    // At 120 BPM a beat lasts 0.5 s, so the 3.9 beats held are 1.95 s, the figure passed to Pad. A
    // change of tempo or length calls for a look at both.
    mix.slots[9] = Slot(
        "Pad", 4, p.Take(), [](int n) { return Pad(n, 1.95, 1.0); }, 0.12, 62, 64, true, true);
  }
  {
    Phrase p;
    // Positions in the chord's row, run twice per bar. Over the first chord this gives 69 72 76 81
    // 72 76 81 76.
    static constexpr int kOrder[8] = {0, 1, 2, 3, 1, 2, 3, 2};
    for (int b = 0; b < 4; ++b) {
      for (int i = 0; i < 16; ++i) p.Add(b * bar + i * 0.25, arp[b][kOrder[i % 8]], (i % 2) ? 84 : 118, 0.2);
    }
    mix.slots[10] = Slot(
        "Arp", 4, p.Take(), [](int n) { return Pluck(n, 0.1); }, 0.2, 50, 84, true, true);
  }
  {
    Phrase p;
    // Each note of the lead starts exactly where the one before ends, filling all 16 beats with a
    // single voice. Changing one length means moving its neighbours, or notes will overlap or
    // leave a gap.
    p.Add(0, 76, 120, 1)
        .Add(1, 72, 100, 0.5)
        .Add(1.5, 74, 104, 0.5)
        .Add(2, 76, 118, 1.5)
        .Add(3.5, 79, 110, 0.5);
    p.Add(bar, 77, 122, 1.5).Add(bar + 1.5, 76, 100, 0.5).Add(bar + 2, 72, 110, 1).Add(bar + 3, 69, 104, 1);
    p.Add(2 * bar, 67, 112, 1).Add(2 * bar + 1, 72, 100, 0.5).Add(2 * bar + 1.5, 76, 118, 1);
    p.Add(2 * bar + 2.5, 74, 100, 0.5).Add(2 * bar + 3, 72, 110, 1);
    p.Add(3 * bar, 74, 120, 1.5).Add(3 * bar + 1.5, 71, 100, 0.5).Add(3 * bar + 2, 67, 112, 1);
    p.Add(3 * bar + 3, 69, 100, 0.5).Add(3 * bar + 3.5, 71, 106, 0.5);
    mix.slots[11] = Slot(
        "Lead", 4, p.Take(), [](int n) { return Lead(n, 0.8); }, 0.28, 54, 58, false, true);
  }
  {
    Phrase p;
    p.Add(0, 81, 120, 2).Add(2, 79, 104, 1).Add(3, 76, 108, 1);
    p.Add(bar, 77, 118, 2).Add(bar + 2, 76, 100, 1).Add(bar + 3, 72, 104, 1);
    p.Add(2 * bar, 76, 118, 2).Add(2 * bar + 2, 74, 100, 1).Add(2 * bar + 3, 72, 104, 1);
    p.Add(3 * bar, 74, 120, 3).Add(3 * bar + 3, 71, 100, 1);
    mix.slots[12] = Slot(
        "Lead Air", 4, p.Take(), [](int n) { return Flute(n, 1.45); }, 0.28, 54, 70, false, true);
  }
  {
    // A minor pentatonic, so it sits over all four chords.
    Phrase p;
    // The phrase runs twice in the chord cycle, so its first bar meets Am and C and its second F
    // and G. Leaving out F and B is what lets the same notes serve both.
    p.Add(0, 81, 120, 0.5).Add(0.75, 79, 96, 0.5).Add(1.5, 76, 108, 0.5).Add(2.5, 72, 100, 0.5);
    p.Add(3.0, 74, 90, 0.5);
    p.Add(bar + 0.5, 76, 104, 0.5).Add(bar + 1.5, 79, 110, 0.5).Add(bar + 2.25, 81, 96, 0.5);
    p.Add(bar + 3.0, 84, 118, 0.5);
    mix.slots[13] = Slot(
        "Bells", 2, p.Take(), [](int n) { return Bell(n); }, 0.22, 44, 38, true, true);
  }
  {
    Phrase p;
    // Silent for two bars, then held from beat 8 to the loop's end at 16, so it leads into the
    // restart where the Impact slot strikes. The key only triggers the sound; the renderer ignores
    // it.
    p.Add(2 * bar, 45, 120, 8);
    mix.slots[14] = Slot(
        "Riser", 4, p.Take(), [](int) { return Riser(3.9, 57); }, 0.32, 48, 64);
  }
  {
    Phrase p;
    p.Add(0, 33, 120, 4);
    mix.slots[15] = Slot(
        "Impact", 4, p.Take(), [](int n) { return Impact(n, 61); }, 0.4, 58, 64);
  }
  // The two basses, and below them the two leads, replace each other. This has to follow the slot
  // assignments, because assigning a slot overwrites its list of exclusions.
  Exclusive(mix, 6, 7);
  Exclusive(mix, 11, 12);
  return mix;
}

// ---------------------------------------------------------------- Low Tide

DemoMix LowTide() {
  // Built in the same way as the other mix, but at 96 BPM, where a beat lasts 0.625 s and a bar
  // 2.5 s, and with swing on some slots.
  DemoMix mix;
  mix.name = "Low Tide";
  mix.tempo = 96.0f;
  mix.scale = {2, 4, 5, 7, 9, 10, 0};  // D natural minor
  const double bar = 4.0;
  // Dm7 | Bbmaj7 | Fmaj7 | C
  const int roots[4] = {38, 34, 41, 36};
  // Each is seven semitones above the root in the same column, for example 45 over 38.
  const int fifths[4] = {45, 41, 48, 43};
  const int keys[4][4] = {{57, 60, 62, 65}, {58, 62, 65, 69}, {53, 57, 60, 64}, {55, 60, 64, 67}};
  // The third row has no F: that chord's root comes from the bass slots, which play 41 in the same
  // bar.
  const int pad[4][4] = {{62, 65, 69, 72}, {58, 62, 65, 69}, {57, 60, 64, 69}, {60, 64, 67, 72}};

  {
    Phrase p;
    p.Add(0, kKick, 127, 0.25).Add(1.75, kKick, 92, 0.25).Add(2.5, kKick, 118, 0.25);
    mix.slots[0] = Slot(
        "Kick", 1, p.Take(), [](int) { return Kick(48.0, 95.0, 0.22, 71); }, 0.5, 88, 64);
  }
  {
    Phrase p;
    p.Add(1, kSnare, 127, 0.25).Add(3, kSnare, 124, 0.25).Add(3.75, kSnare, 44, 0.25);
    mix.slots[1] = Slot(
        "Snare", 1, p.Take(), [](int) { return Snare(190.0, 0.13, 73); }, 0.5, 72, 64);
  }
  {
    Phrase p;
    for (int i = 0; i < 8; ++i) p.Add(i * 0.5, kClosedHat, (i % 2) ? 70 : 112, 0.25);
    DemoSlot s = Slot(
        "Hats", 1, p.Take(), [](int) { return Hat(0.035, 79); }, 0.3, 56, 74);
    // Swing is not a parameter of Slot, so it is set on a local slot before the move. Slots that
    // skip this step stay at 50, straight.
    s.swing = 64;
    mix.slots[2] = std::move(s);
  }
  {
    Phrase p;
    p.Add(0.75, kRim, 110, 0.25).Add(2.5, kRim, 96, 0.25).Add(3.25, kRim, 86, 0.25);
    p.Add(bar + 1.25, kRim, 104, 0.25).Add(bar + 2.75, kRim, 96, 0.25).Add(bar + 3.5, kRim, 118, 0.25);
    mix.slots[3] = Slot(
        "Rim", 2, p.Take(), [](int) { return Rim(83); }, 0.34, 50, 50);
  }
  {
    Phrase p;
    static constexpr int kShake[4] = {62, 34, 96, 38};
    for (int i = 0; i < 16; ++i) p.Add(i * 0.25, kShaker, kShake[i % 4], 0.125);
    DemoSlot s = Slot(
        "Shaker", 1, p.Take(), [](int) { return Shaker(89); }, 0.24, 46, 90);
    s.swing = 60;
    mix.slots[4] = std::move(s);
  }
  {
    // Congas tuned to D and A.
    Phrase p;
    p.Add(0.5, 57, 104, 0.5).Add(1.0, 50, 110, 0.5).Add(1.75, 57, 90, 0.5).Add(2.5, 50, 100, 0.5);
    p.Add(3.5, 57, 96, 0.5);
    p.Add(bar + 0.25, 50, 98, 0.5).Add(bar + 1.5, 57, 108, 0.5).Add(bar + 2.0, 57, 86, 0.5);
    p.Add(bar + 3.0, 50, 112, 0.5).Add(bar + 3.75, 57, 92, 0.25);
    // Unlike the toms of the other mix, these sound at the pitch of their key, with no octave
    // drop.
    DemoSlot s = Slot(
        "Congas", 2, p.Take(), [](int n) { return Tom(n, 0.16); }, 0.3, 54, 40);
    s.swing = 60;
    mix.slots[5] = std::move(s);
  }
  {
    Phrase p;
    for (int b = 0; b < 4; ++b) {
      // Root, root, fifth, octave, fifth: the first bar plays 38 38 45 50 45. Every note ends
      // before the next begins, and with ring off those gaps are audible.
      p.Add(b * bar, roots[b], 124, 1.4).Add(b * bar + 1.75, roots[b], 90, 0.4);
      p.Add(b * bar + 2.5, fifths[b], 110, 0.45).Add(b * bar + 3.0, roots[b] + 12, 100, 0.45);
      p.Add(b * bar + 3.5, fifths[b], 96, 0.4);
    }
    mix.slots[6] = Slot(
        "Bass", 4, p.Take(), [](int n) { return RoundBass(n, 0.85); }, 0.36, 80, 64, false, true);
  }
  {
    Phrase p;
    for (int b = 0; b < 4; ++b) p.Add(b * bar, roots[b], 120, 2.4).Add(b * bar + 2.75, roots[b], 104, 1.1);
    mix.slots[7] = Slot(
        "Sub Bass", 4, p.Take(), [](int n) { return SubBass(n, 1.55); }, 0.36, 80, 64, false, true);
  }
  {
    Phrase p;
    // Start, length and velocity share one index. Each chord is released before the next, the
    // first ending at 1.25 ahead of the hit at 1.5; ring is off for this slot, so these lengths
    // shape the sound.
    static constexpr double kHits[3] = {0.0, 1.5, 2.75};
    static constexpr double kLengths[3] = {1.25, 0.75, 1.0};
    static constexpr int kVel[3] = {112, 92, 104};
    for (int b = 0; b < 4; ++b) {
      for (int h = 0; h < 3; ++h) {
        for (int n : keys[b]) p.Add(b * bar + kHits[h], n, kVel[h], kLengths[h]);
      }
    }
    mix.slots[8] = Slot(
        "Keys", 4, p.Take(), [](int n) { return Keys(n, 0.95); }, 0.11, 58, 56, false, true);
  }
  {
    Phrase p;
    for (int b = 0; b < 4; ++b) {
      for (int n : pad[b]) p.Add(b * bar, n, 110, 3.9);
    }
    mix.slots[9] = Slot(
        "Pad", 4, p.Take(), [](int n) { return Pad(n, 2.45, 0.7); }, 0.12, 60, 64, true, true);
  }
  {
    // D minor pentatonic, over every chord.
    Phrase p;
    // Uses D, F, G, A and C and leaves out E and B flat, the two notes of the key that would tie
    // the phrase to particular chords.
    p.Add(0, 81, 118, 0.5).Add(0.75, 77, 96, 0.5).Add(1.5, 74, 104, 0.5).Add(2.5, 77, 100, 0.5);
    p.Add(bar + 0.5, 79, 100, 0.5).Add(bar + 1.25, 81, 110, 0.5).Add(bar + 2.0, 84, 116, 0.5);
    p.Add(bar + 3.0, 81, 96, 0.5);
    mix.slots[10] = Slot(
        "Bells", 2, p.Take(), [](int n) { return Bell(n); }, 0.2, 40, 92, true, true);
  }
  {
    Phrase p;
    // A single voice without gaps, as each length reaches exactly to the next start; the Lead slot
    // below is written the same way.
    p.Add(0, 69, 118, 1)
        .Add(1, 72, 100, 0.5)
        .Add(1.5, 74, 116, 1.5)
        .Add(3, 72, 100, 0.5)
        .Add(3.5, 69, 96, 0.5);
    p.Add(bar, 70, 120, 1.5).Add(bar + 1.5, 69, 100, 0.5).Add(bar + 2, 65, 108, 1).Add(bar + 3, 62, 104, 1);
    p.Add(2 * bar, 64, 110, 1).Add(2 * bar + 1, 65, 100, 0.5).Add(2 * bar + 1.5, 69, 118, 1.5);
    p.Add(2 * bar + 3, 72, 106, 1);
    p.Add(3 * bar, 67, 118, 2).Add(3 * bar + 2, 64, 104, 1).Add(3 * bar + 3, 62, 100, 1);
    mix.slots[11] = Slot(
        "Flute", 4, p.Take(), [](int n) { return Flute(n, 1.5); }, 0.28, 54, 60, false, true);
  }
  {
    Phrase p;
    p.Add(0, 74, 118, 2).Add(2, 77, 104, 1).Add(3, 76, 100, 1);
    p.Add(bar, 74, 116, 2).Add(bar + 2, 70, 104, 2);
    p.Add(2 * bar, 72, 116, 2).Add(2 * bar + 2, 69, 104, 2);
    p.Add(3 * bar, 67, 118, 3).Add(3 * bar + 3, 69, 100, 1);
    mix.slots[12] = Slot(
        "Lead", 4, p.Take(), [](int n) { return Lead(n, 1.5); }, 0.24, 50, 70, false, true);
  }
  {
    Phrase p;
    // All eight notes belong to D minor pentatonic, so this one-bar loop can repeat unchanged
    // under the four chords.
    static constexpr int kLine[8] = {62, 69, 72, 69, 65, 69, 72, 74};
    for (int i = 0; i < 8; ++i) p.Add(i * 0.5, kLine[i], (i % 2) ? 88 : 114, 0.4);
    DemoSlot s = Slot(
        "Pluck", 1, p.Take(), [](int n) { return Pluck(n, 0.14); }, 0.24, 42, 76, true, true);
    s.swing = 62;
    mix.slots[13] = std::move(s);
  }
  {
    Phrase p;
    // One note spans the whole bar and is struck again at each repeat, which keeps the texture
    // continuous. A bar lasts 2.5 s here, slightly more than the 2.45 passed to Crackle.
    p.Add(0, 60, 120, 4);
    mix.slots[14] = Slot(
        "Crackle", 1, p.Take(), [](int) { return Crackle(2.45, 97); }, 0.3, 42, 64);
  }
  {
    Phrase p;
    // Covers the last two bars, 5 s at this tempo, and ends with the loop.
    p.Add(2 * bar, 62, 120, 8);
    mix.slots[15] = Slot(
        "Sweep", 4, p.Take(), [](int) { return Sweep(4.9, 101); }, 0.3, 46, 64);
  }
  Exclusive(mix, 6, 7);
  Exclusive(mix, 11, 12);
  return mix;
}

}  // namespace

// Renders every sound anew on each call, so a caller that needs the mixes more than once should
// keep the result.
std::vector<DemoMix> MakeDemoMixes() {
  std::vector<DemoMix> mixes;
  mixes.push_back(NightDrive());
  mixes.push_back(LowTide());
  return mixes;
}

}  // namespace demo
