// The note-to-sample player: the one object that turns note events into mixer voices and keeps the
// audio output running. It maps (MIDI channel, note) to the sample that answers there, pitches samples
// from its semitone tables, scales velocities by the master volume, and opens, pumps and closes the
// output through the back ends. There is no timer and no thread of its own: DirectSound and ASIO output
// advance only when a pump is called; waveOut output advances by its own notification.
//
// The synth sits below the song model, so it sees a sample only through CSynthSample, the part of a
// sample that notes need. The song model's CSample is that sample; its callers cast the result of
// GetSampleForKey back with static_cast<CSample*>.
//
// Beside it in this module: performance.h, the engine settings (CPerformance) the options pages edit
// and the settings file stores; output_start.h, the start-up choice of the audio output. Main thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/framework/object.h"
#include "platform/win/win_types.h"

class CObArray;

inline constexpr int kSynthChannels = 16;
inline constexpr int kSynthNotes = 128;
inline constexpr double kSemitoneRatio = 1.059463094;
// The channel gain of every play block, in the mixer gain unit: the synth keeps no gain per channel, so
// samples play at unity and loudness comes from the sample's volume and the master volume.
inline constexpr int16_t kSynthChannelGain = 0;

// What a note needs of a sample. A sample that goes leaves the key map of the synth that maps it.
class CSynthSample {
 public:
  // All voice entries free; no mixer call.
  virtual void ClearVoices() = 0;
  // 1 once the sample holds audio.
  virtual BOOL IsLoaded() const = 0;
  virtual int GetChannel() const = 0;
  virtual int GetLowKey() const = 0;
  virtual int GetHighKey() const = 0;
  // Playback rate and current length for a note: up[n] and down[n] are 128 entries each.
  virtual void SetPitchForNote(int note, int transposition, const float* up, const float* down) = 0;
  virtual void SetVolume(int volume) = 0;
  // Starts the voices of a note; -1 when the sample has no free voice entry, else 0.
  virtual int Play(int note, DWORD tick) = 0;
  // Releases the voices of a note (value 128 lets them ring to their end); -1 when none is active.
  virtual int Stop(int note, int value) = 0;

 protected:
  CSynthSample() = default;
  CSynthSample(const CSynthSample&) = default;
  CSynthSample& operator=(const CSynthSample&) = default;
  ~CSynthSample();
};

// The engine values the synth takes when it is made and at every Start. CPerformance::Apply sets them
// (the engine settings); until then they hold the engine's defaults.
struct SynthEngineValues {
  int16_t mixerType = 0;  // 0 DirectSound, 1 waveOut, 2 ASIO
  int16_t device = 0;     // waveOut device or ASIO driver number
  int16_t maxBlocks = 8;
  int16_t leadBlocks = 8;
  int16_t backEndBlocks = 12;
};
SynthEngineValues& SynthEngine();
void ResetSynthEngine();  // back to the defaults (tests)

class CSynth : public CObject {
  PLIVEX_DECLARE_SERIAL(CSynth)

 public:
  // Clears the key map, builds the semitone tables, master volume 1.0, output closed, copies the three
  // block counts from the engine values; identifies the processor and measures its clock. From then on
  // no mixer voice reads pool memory that goes back (SetPoolReleaseHook).
  CSynth();
  ~CSynth() override;
  CSynth(const CSynth&) = delete;
  CSynth& operator=(const CSynth&) = delete;

  // A synth is never stored.
  void Serialize(CArchive& ar) override;

  // Selects the back end: 1 waveOut, 2 ASIO, anything else DirectSound, with the back-end parameters
  // from the engine's device and the back-end block count.
  void SetMixerType(int16_t type);
  void SetFillSizes(int16_t maxBlocks, int16_t leadBlocks, int16_t backEndBlocks);
  // Opens and primes the output; 1, or 0 after showing the mixer error (the output is closed again).
  int Start();
  // How many times Start was called (also when the output was open already): who opened the output
  // for a while can tell whether somebody else has started using it since.
  uint32_t GetStartCount() const { return m_Starts; }
  void Stop();
  // Opens and closes the output of the engine's type; 1 when the open left no error above 256.
  int TestOutput();
  // The regular output step; the number of blocks rendered.
  int Pump();
  // As Pump, with the back-end block count as both maximum and lead of a DirectSound fill.
  int PumpAlt();
  int FillEqual();
  int Fill(int16_t maxBlocks, int16_t leadBlocks);

  // Plays the sample mapped at (channel, note); nothing for an empty key or one outside the map.
  // Velocity is clamped to 0..127 before the master volume scales it.
  void NoteOn(int channel, int note, int velocity, int transposition, DWORD tick);
  // How many milliseconds ago the tick of the notes that follow fell; below 0: not known. On a
  // DirectSound output their voices start at the frame of the stream that lies the output's usual
  // distance plus one block after that tick, so notes sound at their tick's frame, not at the next
  // block's first frame.
  void SetNoteLateness(double ms);
  void NoteOff(int channel, int note, int value);
  // Every voice enters its release.
  void StopAllSamples();
  int GetActiveVoices();

  // Rebuilds the key map from an array of samples: in array order, each loaded sample fills the
  // still-empty keys of its channel from its low to its high key, so where ranges overlap the earlier
  // sample keeps the key. Elements that are null or not samples are skipped.
  void BuildKeyMap(const CObArray& samples);
  // The same map, leaving every sample's voices as they are: for a map that changes while notes
  // sound (a track put into a slot, the song's keys back after a preview).
  void MapKeys(const CObArray& samples);
  // The sample at (channel, note), or null (also outside the map).
  CSynthSample* GetSampleForKey(int channel, int note) const;
  // Empties the keys of `sample`.
  void ForgetSample(const CSynthSample* sample);

  // Clamped to 0.0..1.0; the word is trunc(volume x 256 + 0.5).
  void SetMasterVolume(float volume);
  // "Trouble filling Mixer. %d" with the code, or for 265 the DirectSound text, in a message box.
  void ShowMixerError(int32_t code);

  const float* GetUpTable() const { return m_Up; }
  const float* GetDownTable() const { return m_Down; }
  float GetMasterVolume() const { return m_MasterVolume; }
  uint16_t GetMasterVolumeWord() const { return m_MasterVolumeWord; }
  BOOL IsOutputOpen() const { return m_OutputOpen; }
  BOOL IsWaveOutMode() const { return m_WaveOutMode; }
  BOOL IsAsioMode() const { return m_AsioMode; }
  int16_t GetMaxBlocks() const { return m_MaxBlocks; }
  int16_t GetLeadBlocks() const { return m_LeadBlocks; }
  int16_t GetBackEndBlocks() const { return m_BackEndBlocks; }

 private:
  int AsioStep();
  int FillAndCheck(int16_t maxBlocks, int16_t leadBlocks);
  // Follows how far the rendered stream runs ahead of the millisecond clock.
  void TrackStream();
  // The stream frame for a note whose tick fell `lateness` ms ago; 0 when the stream is not followed.
  uint64_t StartFrameFor(double lateness) const;

  // The stream's lead over the clock (frames rendered minus milliseconds x frames per millisecond):
  // the largest seen in this window and in the one before, so that a fill's top-up is always inside it
  // and a lasting change (the start-up's priming) is forgotten within two windows.
  struct StreamLead {
    bool known = false;
    double windowMax = 0;
    double previousMax = 0;
    DWORD windowStart = 0;
  };
  StreamLead m_StreamLead;
  double m_NoteLateness = -1;  // ms; below 0: not known

  // Read by the preview thread's notes while the main thread may empty the keys of a sample that goes.
  std::atomic<CSynthSample*> m_KeyMap[kSynthChannels][kSynthNotes] = {};
  float m_Up[kSynthNotes] = {};
  float m_Down[kSynthNotes] = {};
  float m_MasterVolume = 1.0f;
  uint16_t m_MasterVolumeWord = 256;
  BOOL m_OutputOpen = 0;
  uint32_t m_Starts = 0;
  BOOL m_WaveOutMode = 0;
  BOOL m_AsioMode = 0;
  int32_t m_LastAsioFill = -1;  // milliseconds; -1 until the first ASIO step after Start
  int16_t m_MaxBlocks = 0;
  int16_t m_LeadBlocks = 0;
  int16_t m_BackEndBlocks = 0;
};
