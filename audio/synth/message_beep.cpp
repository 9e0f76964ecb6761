#include "audio/synth/message_beep.h"

#include <cmath>
#include <vector>

#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_backend.h"  // MixerIsOpen
#include "audio/output/output.h"
#include "audio/synth/synth.h"
#include "platform/win/wintime.h"

namespace {

constexpr int kRate = 44100;
constexpr uint16_t kBeepKey = 0x7BEE;  // a key no song channel uses
// How long the output is fed after the tone ended, so that what is queued ahead plays before it closes.
constexpr DWORD kTailMs = 150;
constexpr DWORD kLongestMs = 2000;

struct Tone {
  double hertz;
  int milliseconds;
};

Tone ToneFor(UINT type) {
  switch (type) {
    case 0x10:  // hand: low
      return {440.0, 220};
    case 0x20:  // question
      return {880.0, 150};
    case 0x30:  // exclamation
      return {660.0, 180};
    case 0x40:  // asterisk
      return {1175.0, 150};
    case 0xFFFFFFFFu:  // the simple beep: short, for the recording studio's beat
      return {1000.0, 60};
    default:
      return {784.0, 150};
  }
}

// A sine with 5 ms fades at either end, at a quarter of full scale, then the read-ahead silence.
std::vector<int16_t> MakeTone(const Tone& t) {
  const int n = kRate * t.milliseconds / 1000;
  const int fade = kRate * 5 / 1000;
  std::vector<int16_t> out(static_cast<size_t>(n) + kMixerReadAhead, 0);
  constexpr double kPi = 3.14159265358979323846;
  for (int i = 0; i < n; ++i) {
    double gain = 0.25;
    if (i < fade) gain *= static_cast<double>(i) / fade;
    if (n - i < fade) gain *= static_cast<double>(n - i) / fade;
    out[static_cast<size_t>(i)] =
        static_cast<int16_t>(std::lround(32767.0 * gain * std::sin(2.0 * kPi * t.hertz * i / kRate)));
  }
  return out;
}

struct Tones {
  std::vector<int16_t> data[6];
  uint32_t length[6] = {};
  Tones() {
    const UINT kinds[6] = {0, 0x10, 0x20, 0x30, 0x40, 0xFFFFFFFFu};
    for (int i = 0; i < 6; ++i) {
      const Tone t = ToneFor(kinds[i]);
      data[i] = MakeTone(t);
      length[i] = static_cast<uint32_t>(kRate * t.milliseconds / 1000);
    }
  }
};

// Made once and never freed: a voice may still read a tone while the program closes.
const Tones& AllTones() {
  static const Tones* tones = new Tones;
  return *tones;
}

int IndexOf(UINT type) {
  switch (type) {
    case 0x10:
      return 1;
    case 0x20:
      return 2;
    case 0x30:
      return 3;
    case 0x40:
      return 4;
    case 0xFFFFFFFFu:
      return 5;
    default:
      return 0;
  }
}

bool g_playing = false;
uint16_t g_lastSerial = 0;

// The output a simple beep opened and the idle loop closes.
struct OwnedOutput {
  CSynth* synth = nullptr;
  uint32_t starts = 0;
  DWORD ended = 0;
  bool sounding = false;
};
OwnedOutput g_owned;

constexpr UINT kSimpleBeep = 0xFFFFFFFFu;

// A voice that has played out is freed, and asking for its position finds no match.
bool VoiceSounds(uint16_t serial) {
  MixerGetSamplePosition(serial, kBeepKey);
  return MixerError() != MIXER_ERR_NO_MATCH;
}

}  // namespace

MessageBeepTone MessageBeepToneFor(UINT type) {
  const Tones& t = AllTones();
  const int i = IndexOf(type);
  return {t.data[i].data(), t.length[i]};
}

uint16_t LastMessageBeepSerial() { return g_lastSerial; }

void PlayMessageBeep(CSynth* synth, UINT type) {
  if (!synth || !MixerIsOpen() || g_playing) return;
  g_playing = true;
  struct Done {
    ~Done() { g_playing = false; }
  } done;
  const MessageBeepTone tone = MessageBeepToneFor(type);
  MixerSample block{};
  block.data = tone.data;
  block.format = 1;
  block.loopFlag = 0;
  block.start = 0;
  block.loopStart = 0;
  block.loopEnd = block.end = tone.length;
  block.pitch = 0x10000;
  block.channelGain = kSynthChannelGain;
  // Someone feeds the output already (the song, a preview): the tone joins what it plays.
  if (synth->IsOutputOpen() && MixerOutputOpen()) {
    g_lastSerial = MixerPlaySample(&block, kBeepKey);
    if (g_owned.synth == synth && g_lastSerial != 0) g_owned.sounding = true;  // the close waits for it too
    return;
  }
  if (!synth->Start()) return;
  g_lastSerial = MixerPlaySample(&block, kBeepKey);
  if (type == kSimpleBeep) {
    g_owned = {synth, synth->GetStartCount(), 0, g_lastSerial != 0};
    if (!g_owned.sounding) g_owned.ended = timeGetTime();
    return;
  }
  const DWORD start = timeGetTime();
  DWORD ended = 0;
  bool sounding = g_lastSerial != 0;
  while (timeGetTime() - start < kLongestMs) {
    synth->Pump();
    if (sounding && !VoiceSounds(g_lastSerial)) {
      sounding = false;
      ended = timeGetTime();
    }
    if (!sounding && timeGetTime() - ended >= kTailMs) break;
    Sleep(1);
  }
  synth->Stop();
}

void ServeMessageBeep(CSynth* synth) {
  if (!g_owned.synth || g_owned.synth != synth) return;
  if (!synth->IsOutputOpen() || synth->GetStartCount() != g_owned.starts) {
    g_owned = {};
    return;
  }
  synth->Pump();
  if (g_owned.sounding && !VoiceSounds(g_lastSerial)) {
    g_owned.sounding = false;
    g_owned.ended = timeGetTime();
  }
  if (!g_owned.sounding && timeGetTime() - g_owned.ended >= kTailMs) {
    g_owned = {};
    synth->Stop();
  }
}
