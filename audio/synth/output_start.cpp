/*
 * Probes DirectSound and, when that fails, tries the other back ends through the synth's own
 * output test. Each attempt first writes its type, block counts and device into the shared engine
 * values and captures them, and only then tests, so the values of the last attempt remain, even
 * when it fails. The device lists are one shared record that each probe clears and refills.
 */
#include "audio/synth/output_start.h"

#include <cstring>

#include "app/state/shell_state.h"
#include "audio/mixer/mixer.h"
#include "audio/output/output.h"
#include "audio/synth/performance.h"
#include "audio/synth/synth.h"
#include "platform/sound/dsound.h"
#include "platform/widgets/dialogs.h"
#include "services/messages.h"

namespace {

SoundDeviceLists& DeviceLists() {
  static SoundDeviceLists lists;
  return lists;
}

// Returning FALSE ends the enumeration, so with 32 devices stored a 33rd is dropped. Null strings
// are stored as empty ones.
BOOL ListDevice(GUID*, const char* description, const char* module, void*) {
  SoundDeviceLists& lists = DeviceLists();
  if (lists.count >= kMaxListedSoundDevices) return FALSE;
  lists.descriptions[lists.count] = description ? description : "";
  lists.modules[lists.count] = module ? module : "";
  ++lists.count;
  return TRUE;
}

void PutText(char* text, UINT id) {
  if (!text) return;
  LoadResString(text, id);
}

UINT CreateErrorText(HRESULT error) {
  switch (error) {
    case DSERR_ALLOCATED:
      return 112;
    case DSERR_INVALIDPARAM:
      return 113;
    case DSERR_NOAGGREGATION:
      return 114;
    case DSERR_NODRIVER:
      return 115;
    case DSERR_OUTOFMEMORY:
      return 116;
    default:
      return 117;
  }
}

void SelectMMX() {
  if (Engine().useMMX)
    MixerEnableMMX();
  else
    MixerDisableMMX();
}

// Without a synth this counts as a failed test, so the choice falls through to the next back end.
int32_t TestOutput() { return Shell().synth ? Shell().synth->TestOutput() : 0; }

}  // namespace

const SoundDeviceLists& GetSoundDeviceLists() { return DeviceLists(); }

void ResetSoundDeviceLists() { DeviceLists() = SoundDeviceLists{}; }

int32_t TestSoundCard(char* text) {
  if (text) text[0] = '\0';
  DeviceLists() = SoundDeviceLists{};
  DirectSoundEnumerateA(ListDevice, nullptr);

  IDirectSound* ds = nullptr;
  const HRESULT created = DirectSoundCreate(nullptr, &ds, nullptr);
  if (!ds) return 0;
  if (created != DS_OK) {
    PutText(text, CreateErrorText(created));
    ds->Release();
    return 0;
  }

  ds->SetCooperativeLevel(Shell().mainWindowHandle, DSSCL_NORMAL);
  DSCAPS caps{};
  caps.dwSize = sizeof caps;
  const HRESULT capsResult = ds->GetCaps(&caps);
  ds->Release();
  if (capsResult != DS_OK) {
    PutText(text, 120);
    return 0;
  }
  // An emulated driver fails the probe although the device opened, which sends OpenAudioOutput on
  // to ASIO.
  if (caps.dwFlags & DSCAPS_EMULDRIVER) {
    PutText(text, 118);
    return 0;
  }
  PutText(text, 119);
  return 1;
}

int32_t OpenAudioOutput() {
  ShellState& shell = Shell();
  EngineGlobals& engine = Engine();
  SynthEngineValues& output = SynthEngine();
  CPerformance* settings = shell.performance;
  auto capture = [settings] {
    if (settings) settings->Capture();
  };
  // Values read from the engine-settings file stay for the back end they were made for. They are kept
  // aside first, so the defaults an earlier back end set cannot take their place.
  const SynthEngineValues loaded = output;
  // With settings loaded for ASIO, for example, the DirectSound attempt uses its defaults and the
  // ASIO attempt gets the loaded counts and device back.
  auto loadedValuesStay = [&](int16_t type) { return engine.settingsLoaded && loaded.mixerType == type; };
  auto setBlocks = [&output](int16_t backEnd, int16_t max, int16_t lead) {
    output.backEndBlocks = backEnd;
    output.maxBlocks = max;
    output.leadBlocks = lead;
  };
  auto restoreLoaded = [&] {
    setBlocks(loaded.backEndBlocks, loaded.maxBlocks, loaded.leadBlocks);
    output.device = loaded.device;
  };

  if (loadedValuesStay(MIXER_TYPE_DIRECTSOUND)) {
    restoreLoaded();
  } else {
    if (MixerIsDSSoftwareEmulation(shell.mainWindowHandle) == 1)
      setBlocks(36, 8, 12);
    else
      setBlocks(kDirectSoundBlocks.backEnd, kDirectSoundBlocks.max, kDirectSoundBlocks.lead);
    output.device = 0;
  }
  output.mixerType = MIXER_TYPE_DIRECTSOUND;
  capture();
  char probeText[kSoundCardTextSize] = "";
  // Only the result counts here; the probe's text is dropped.
  if (TestSoundCard(probeText)) {
    MixerClose();
    MixerOpen(engine.voices, engine.MixerRate());
    if (MixerError() > 256) ShowMessage(437);
    SelectMMX();
    return 1;
  }

  if (loadedValuesStay(MIXER_TYPE_ASIO)) {
    restoreLoaded();
  } else {
    setBlocks(16, 2, 2);
    output.device = 0;
  }
  output.mixerType = MIXER_TYPE_ASIO;
  capture();
  MixerOpen(engine.voices, engine.MixerRate());
  const int32_t openError = MixerError();
  // Nothing closes the mixer on this path, so one that is already open is no reason for a message.
  if (openError > 256 && openError != MIXER_ERR_ALREADY_OPEN) ShowMessage(437);
  SelectMMX();
  if (TestOutput()) return 1;

  if (loadedValuesStay(MIXER_TYPE_WAVEOUT))
    restoreLoaded();
  else
    setBlocks(12, 12, 12);
  output.mixerType = MIXER_TYPE_WAVEOUT;
  // Set after the restore on purpose: -1 is the wave mapper, and it replaces even a loaded device
  // number. The mixer opened for the ASIO attempt is kept.
  output.device = -1;
  capture();
  if (TestOutput()) return 1;

  MessageBoxA(shell.mainWindowHandle, LoadResCString(608), GetProductTitle(), MB_OK | MB_ICONEXCLAMATION);
  return 0;
}
