/*
 * Supplies what the effect operations start from: a readable stream over one sample's audio, and
 * the start phases of note-synchronised sweeps. The sweep helper asks the track whether it follows
 * its notes and only then walks both parts for phases. These are stored in note order, so a caller
 * can look one up by sample index.
 */
#include <cmath>
#include <vector>

#include "audio/soundobj/audio_object.h"
#include "effects/dsp/dsp_ops_internal.h"

namespace dsp_internal {

AudioObject* OpenSampleSource(const DSPSampleAudio& audio) {
  // The negated comparison also turns away a NaN rate.
  if (!audio.data || audio.bytes < 0 || !(audio.rate <= kDSPMaxSampleRate)) return nullptr;
  AudioFormat format{audio.rate, static_cast<int16_t>(audio.eight_bit ? 1 : 2), kAudioEncodingSigned,
                     audio.channels < 2 ? 1 : 2};
  int32_t frames = audio.bytes / format.bytes_per_sample / format.channels;
  AudioObject* source = AudioObjectCreateFromBuffer(&format, const_cast<void*>(audio.data), frames);
  if (source && AudioObjectGetError(source) != kAudioOk) {
    AudioObjectDestroy(source);
    return nullptr;
  }
  return source;
}

bool NotePhases(DSPTrackHost& track, float frequency, std::vector<float>* phases, int* failed_part) {
  phases->clear();
  const double tempo = track.Tempo() > 0.0f ? track.Tempo() : 120.0;
  for (int part : {kDSPDirectionPart, kDSPTrackPart}) {
    std::vector<DSPNoteStart> notes;
    uint32_t last = 0;
    if (!track.CollectNotes(part, &notes, &last)) {
      *failed_part = part;
      return false;
    }
    for (const DSPNoteStart& note : notes) {
      // A tempo of 120 gives 960 ticks a second: tick 480 is 0.5 s, which at 3 Hz is 1.5 cycles,
      // so that sweep starts at pi.
      double t = note.tick / (8.0 * tempo);
      double cycles = t * frequency;
      double frac = cycles - std::floor(cycles);
      if (!std::isfinite(frac)) frac = 0.0;
      phases->push_back(static_cast<float>(6.283185307 * frac));
    }
  }
  return true;
}

bool SweepPhases(DSPTrackHost& track, float frequency, bool* synchronised, std::vector<float>* phases) {
  phases->clear();
  *synchronised = track.NoteSynchronised();
  if (!*synchronised) return true;
  int failed = 0;
  if (NotePhases(track, frequency, phases, &failed)) return true;
  if (failed == kDSPDirectionPart) track.ShowMessage(kInternalErrorMessage);
  return false;
}

}  // namespace dsp_internal
