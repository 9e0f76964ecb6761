/*
 * Turns note events into mixer voices and keeps the output supplied with rendered blocks. A note
 * is looked up in the key map, and the sample found there is pitched, given its volume and played.
 * Start copies the engine values, selects the back end, opens the mixer and primes it; after that
 * the pumps render more blocks, and an error above the warning limit closes the output. On
 * DirectSound a fill also updates the stream's lead over the clock, from which NoteOn works out
 * the frame where a voice begins.
 */
#include "audio/synth/synth.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "app/state/shell_state.h"
#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_backend.h"
#include "audio/output/output.h"
#include "platform/framework/collections.h"
#include "platform/win/wintime.h"
#include "resources/format.h"
#include "resources/strings.h"
#include "services/messages.h"
#include "services/pools.h"
#include "services/processor.h"

namespace {

constexpr uint32_t kTroubleFillingMixer = 391;
constexpr uint32_t kTroubleInitializingDirectSound = 726;
constexpr int32_t kDirectSoundCreateError = 265;
constexpr int32_t kLastWarningCode = 256;  // errors above this one stop the output
constexpr int16_t kPrimeBlocks = 20;
constexpr DWORD kStreamWindowMs = 40;

double FramesPerMs() { return MixerSampleRate() / 1000.0; }

// The synth whose key map a sample that goes leaves.
std::atomic<CSynth*> g_keyMapOwner{nullptr};

void ReleasePoolMemory(const void* first, size_t bytes) { MixerReleaseMemory(first, bytes); }

SynthEngineValues& EngineValues() {
  static SynthEngineValues values;
  return values;
}

}  // namespace

SynthEngineValues& SynthEngine() { return EngineValues(); }

void ResetSynthEngine() { EngineValues() = SynthEngineValues{}; }

// ForgetSample compares only the pointer, which matters because the derived part of the sample is
// already destroyed here.
CSynthSample::~CSynthSample() {
  if (CSynth* synth = g_keyMapOwner.load(std::memory_order_acquire)) synth->ForgetSample(this);
}

PLIVEX_IMPLEMENT_SERIAL(CSynth, CObject, 9)

CSynth::CSynth() {
  m_Up[0] = 1.0f;
  m_Down[0] = 1.0f;
  for (int n = 1; n < kSynthNotes; ++n) {
    // Twelve steps make an octave: m_Up[12] is about 2 and m_Down[12] about 0.5.
    m_Up[n] = static_cast<float>(std::pow(kSemitoneRatio, n));
    m_Down[n] = 1.0f / m_Up[n];
  }
  const SynthEngineValues& engine = SynthEngine();
  SetFillSizes(engine.maxBlocks, engine.leadBlocks, engine.backEndBlocks);
  // Nothing reads the clock figure; the measurement is kept for the processor record it fills.
  GetCPUInfo();
  ClockSpeed speed{};
  GetCpuSpeed(speed);
  g_keyMapOwner.store(this, std::memory_order_release);
  SetPoolReleaseHook(&ReleasePoolMemory);
}

CSynth::~CSynth() {
  // The mixer's voices stay guarded; only the key map goes.
  CSynth* self = this;
  // Clears the owner only if it is still this synth, so destroying an old one after a newer was
  // made leaves the newer registered.
  g_keyMapOwner.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void CSynth::Serialize(CArchive&) {}

// Takes the device from the engine values but the block count from m_BackEndBlocks, so
// SetFillSizes has to run first.
void CSynth::SetMixerType(int16_t type) {
  ::SetMixerType(type);
  const int16_t device = SynthEngine().device;
  m_WaveOutMode = 0;
  m_AsioMode = 0;
  if (type == MIXER_TYPE_WAVEOUT) {
    WAVE_SetMixerParams(device, m_BackEndBlocks, m_BackEndBlocks, 0);
    m_WaveOutMode = 1;
  } else if (type == MIXER_TYPE_ASIO) {
    ASIO_SetMixerParams(device, m_BackEndBlocks, 0, 0);
    m_AsioMode = 1;
  }
}

void CSynth::SetFillSizes(int16_t maxBlocks, int16_t leadBlocks, int16_t backEndBlocks) {
  m_MaxBlocks = maxBlocks;
  m_LeadBlocks = leadBlocks;
  m_BackEndBlocks = backEndBlocks;
}

void CSynth::TrackStream() {
  if (m_WaveOutMode || m_AsioMode || !m_OutputOpen || !MixerIsOpen()) {
    m_StreamLead.known = false;
    return;
  }
  const DWORD now = timeGetTime();
  // The clock's zero has nothing to do with the stream's, so this can be far below zero; it has a
  // meaning only when added to a time on the same clock, as StartFrameFor does.
  const double lead = static_cast<double>(MixerStreamFrames()) - static_cast<double>(now) * FramesPerMs();
  StreamLead& t = m_StreamLead;
  if (!t.known) {
    t = StreamLead{true, lead, lead, now};
    return;
  }
  // Unsigned subtraction keeps the elapsed time right when the clock wraps. After 40 ms the
  // window's maximum moves to previousMax; after 80 ms or more it is too old, and the present lead
  // serves for both.
  if (now - t.windowStart >= kStreamWindowMs) {
    // A window with no sample in it leaves the one before as the only guide.
    t.previousMax = now - t.windowStart >= 2 * kStreamWindowMs ? lead : t.windowMax;
    t.windowMax = lead;
    t.windowStart = now;
  }
  t.windowMax = std::max(t.windowMax, lead);
}

uint64_t CSynth::StartFrameFor(double lateness) const {
  if (!m_StreamLead.known || !(lateness >= 0)) return 0;
  // At 44.1 frames per ms, 50000 frames rendered at clock 10000 make a lead of -391000. A note 20
  // ms late has tick 9980, or frame 440118; adding the lead gives 49118, which is 882 frames (20
  // ms) before the rendered end, and one block is added to that.
  const double tick = static_cast<double>(timeGetTime()) - std::min(lateness, 1000.0);
  // One block past the top-up covers the time from the note's tick to the pass that plays it.
  const double frame = tick * FramesPerMs() + std::max(m_StreamLead.windowMax, m_StreamLead.previousMax) +
                       MixerFramesPerBlock();
  // Converting a negative double to an unsigned type is undefined, so such a frame becomes 0.
  return frame > 0 ? static_cast<uint64_t>(frame) : 0;
}

void CSynth::SetNoteLateness(double ms) { m_NoteLateness = ms; }

int CSynth::Start() {
  ++m_Starts;
  // A second start (the preview while the song plays) must not reopen the output under the first:
  // DirectSound would refuse it and the error path would close the output both are using.
  if (m_OutputOpen && MixerOutputOpen()) return 1;
  const SynthEngineValues& engine = SynthEngine();
  // The sizes first, so that the back end's parameters get this start's block count.
  SetFillSizes(engine.maxBlocks, engine.leadBlocks, engine.backEndBlocks);
  SetMixerType(engine.mixerType);
  // Makes the first AsioStep use the lead count instead of a time left from an earlier run.
  m_LastAsioFill = -1;
  m_OutputOpen = 1;
  m_StreamLead.known = false;
  MixerOpenDS(Shell().mainWindowHandle);
  const int32_t error = MixerError();
  if (error > kLastWarningCode) {
    ShowMixerError(error);
    Stop();
    return 0;
  }
  MixerFillDS(kPrimeBlocks, kPrimeBlocks);
  return 1;
}

void CSynth::Stop() {
  MixerCloseDS();
  m_OutputOpen = 0;
  m_StreamLead.known = false;
}

int CSynth::TestOutput() {
  SetMixerType(SynthEngine().mixerType);
  MixerOpenDS(Shell().mainWindowHandle);
  const int32_t error = MixerError();
  MixerCloseDS();
  return error <= kLastWarningCode ? 1 : 0;
}

int CSynth::FillAndCheck(int16_t maxBlocks, int16_t leadBlocks) {
  const int blocks = MixerFillDS(maxBlocks, leadBlocks);
  // Sampled right after the fill, when the stream is furthest ahead, so the window's maximum
  // catches the topped-up lead.
  TrackStream();
  const int32_t error = MixerError();
  if (error > kLastWarningCode) {
    ShowMixerError(error);
    Stop();
  }
  return blocks;
}

// Paces ASIO fills by the clock, taking each elapsed millisecond as one block. With a maximum of
// 8, a call 5 ms after the last fill renders nothing and leaves the time stamp alone, so the wait
// adds up; a call at 12 ms asks for 12 blocks.
int CSynth::AsioStep() {
  const DWORD now = timeGetTime();
  DWORD count;
  if (m_LastAsioFill == -1) {
    m_LastAsioFill = static_cast<int32_t>(now);
    count = static_cast<DWORD>(std::max<int16_t>(m_LeadBlocks, 0));
  } else {
    count = now - static_cast<DWORD>(m_LastAsioFill);
  }
  // The wider type keeps the comparison signed; a negative maximum would otherwise turn into a
  // huge unsigned number.
  if (static_cast<int64_t>(count) < m_MaxBlocks) return 0;
  if (!m_OutputOpen) return 0;
  // After a long pause the elapsed time can exceed what a fill takes; the fill stops at the half's end.
  const auto blocks = static_cast<int16_t>(std::min<DWORD>(count, std::numeric_limits<int16_t>::max()));
  const int rendered = MixerFillDS(blocks, m_BackEndBlocks);
  m_LastAsioFill = static_cast<int32_t>(now);
  const int32_t error = MixerError();
  if (error > kLastWarningCode) {
    ShowMixerError(error);
    Stop();
  }
  return rendered;
}

int CSynth::Pump() {
  if (m_WaveOutMode) return 0;
  if (m_AsioMode) return AsioStep();
  if (!m_OutputOpen) return 0;
  return FillAndCheck(m_MaxBlocks, m_LeadBlocks);
}

int CSynth::PumpAlt() {
  if (m_WaveOutMode) return 0;
  if (m_AsioMode) return AsioStep();
  if (!m_OutputOpen) return 0;
  return FillAndCheck(m_BackEndBlocks, m_BackEndBlocks);
}

int CSynth::FillEqual() { return Fill(m_BackEndBlocks, m_BackEndBlocks); }

// Unlike Pump, this goes straight to the fill on ASIO, without AsioStep's pacing or its time
// stamp.
int CSynth::Fill(int16_t maxBlocks, int16_t leadBlocks) {
  if (m_WaveOutMode || !m_OutputOpen) return 0;
  return FillAndCheck(maxBlocks, leadBlocks);
}

void CSynth::NoteOn(int channel, int note, int velocity, int transposition, DWORD tick) {
  CSynthSample* sample = GetSampleForKey(channel, note);
  if (!sample) return;
  sample->SetPitchForNote(note, transposition, m_Up, m_Down);
  const int v = std::clamp(velocity, 0, 127);
  // The word 256 is full volume, so velocity 100 at master volume 0.5 gives 100 x 128 >> 8 = 50.
  sample->SetVolume((v * m_MasterVolumeWord) >> 8);
  // Set just before Play and put back to 0 after it, so that the frame is meant for this note's
  // voices alone.
  MixerSetStartFrame(StartFrameFor(m_NoteLateness));
  sample->Play(note, tick);
  MixerSetStartFrame(0);
}

void CSynth::NoteOff(int channel, int note, int value) {
  CSynthSample* sample = GetSampleForKey(channel, note);
  if (sample) sample->Stop(note, value);
}

void CSynth::StopAllSamples() { MixerStopSample(0, 0); }

int CSynth::GetActiveVoices() { return MixerActiveVoices(); }

void CSynth::BuildKeyMap(const CObArray& samples) {
  const int count = samples.GetSize() & 0xFFFF;
  for (int i = 0; i < count; ++i) {
    CSynthSample* sample = dynamic_cast<CSynthSample*>(samples.GetAt(i));
    if (sample && sample->IsLoaded()) sample->ClearVoices();
  }
  MapKeys(samples);
}

void CSynth::MapKeys(const CObArray& samples) {
  CSynthSample* map[kSynthChannels][kSynthNotes] = {};
  const int count = samples.GetSize() & 0xFFFF;
  for (int i = 0; i < count; ++i) {
    CSynthSample* sample = dynamic_cast<CSynthSample*>(samples.GetAt(i));
    // A sample that is not loaded yet gets no keys; the map has to be built again once it holds
    // audio.
    if (!sample || !sample->IsLoaded()) continue;
    const int channel = sample->GetChannel();
    const int low = sample->GetLowKey();
    const int high = std::min(sample->GetHighKey(), kSynthNotes - 1);
    if (channel < 0 || channel >= kSynthChannels || low < 0) continue;
    for (int note = low; note <= high; ++note) {
      // With ranges 0 to 60 and 48 to 72 on one channel, the first sample holds 0 to 60 and the
      // second gets 61 to 72.
      if (!map[channel][note]) map[channel][note] = sample;
    }
  }
  // Each key changes once, straight to its new sample: no note finds a key empty on the way.
  for (int c = 0; c < kSynthChannels; ++c)
    for (int n = 0; n < kSynthNotes; ++n) m_KeyMap[c][n].store(map[c][n], std::memory_order_relaxed);
}

CSynthSample* CSynth::GetSampleForKey(int channel, int note) const {
  if (channel < 0 || channel >= kSynthChannels || note < 0 || note >= kSynthNotes) return nullptr;
  return m_KeyMap[channel][note].load(std::memory_order_relaxed);
}

void CSynth::ForgetSample(const CSynthSample* sample) {
  for (auto& row : m_KeyMap) {
    for (auto& key : row) {
      // The key stays empty even where another sample's range covers it, until the map is built
      // again.
      if (key.load(std::memory_order_relaxed) == sample) key.store(nullptr, std::memory_order_relaxed);
    }
  }
}

void CSynth::SetMasterVolume(float volume) {
  if (!(volume >= 0.0f)) volume = 0.0f;  // NaN too
  if (volume > 1.0f) volume = 1.0f;
  m_MasterVolume = volume;
  // Adding 0.5 rounds to the nearest step: 0.7 gives 179, and 1.0 gives 256, which no longer fits
  // in 8 bits.
  m_MasterVolumeWord = static_cast<uint16_t>(volume * 256.0f + 0.5f);
}

// Only shows the text; closing the output is left to the caller, which calls Stop afterwards.
void CSynth::ShowMixerError(int32_t code) {
  if (code == kDirectSoundCreateError) {
    ShowMessageText(LoadStringText(kTroubleInitializingDirectSound).c_str());
  } else {
    ShowMessageText(FormatStringId(kTroubleFillingMixer, {code}).c_str());
  }
}
