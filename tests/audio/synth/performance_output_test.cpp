// The start-up choice of output and the DirectSound probe, against the sound devices in manual mode:
// which back end wins, the block counts each one takes, when values from the settings file stay, and
// the message when nothing opens.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_backend.h"
#include "audio/output/output.h"
#include "audio/synth/output_start.h"
#include "audio/synth/performance.h"
#include "audio/synth/synth.h"
#include "platform/sound/asio.h"
#include "platform/sound/dsound.h"
#include "platform/sound/waveout.h"
#include "platform/widgets/answerer.h"
#include "platform/win/registry.h"
#include "resources/strings.h"
#include "services/messages.h"
#include "tests/audio/output/manual_audio_test_support.h"

namespace {

class OutputStart : public ::testing::Test {
 protected:
  // performance_ and synth_ are already constructed when this body runs, so the shell can be given
  // their addresses. The shell is reset before those pointers are set, and the engine globals
  // before MixerOpen, which takes its voices and rate from them.
  OutputStart() {
    ResetShellState();
    ResetEngineGlobals();
    ResetSoundDeviceLists();
    MixerOutputResetForTests();
    MixerResetModule();
    SoundResetForTests();
    SoundSetManualMode(true);
    SetProductTitle("Plivex Studio Demo");
    Shell().performance = &performance_;
    Shell().synth = &synth_;
    // Start-up reaches the output choice with the mixer opened by the settings loader.
    MixerOpen(Engine().voices, Engine().MixerRate());
  }
  // Audio is closed before the globals are reset. ResetShellState still runs before the members
  // are destroyed, so the shell is not left pointing at them.
  ~OutputStart() override {
    MixerCloseDS();
    audio_test::CloseAudio();
    ResetEngineGlobals();
    ResetShellState();
  }

  // Makes creating the DirectSound object fail. Tests that also call SoundResetForTests set this
  // after the reset.
  static void NoDirectSound() { DirectSoundTestScript().create = DSERR_NODRIVER; }
  // A fresh store: the platform's own driver registers itself again.
  static void DefaultAsioDrivers() {
    // The driver list is released first so that the next use reads the registry again. A missing
    // key already is the fresh state, hence the early return.
    AsioReleaseDriverList();
    HKEY asio = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\asio", 0, KEY_ALL_ACCESS, &asio) != ERROR_SUCCESS)
      return;
    char name[256];
    DWORD size = sizeof name;
    // Index 0 is asked for each time because deleting a key moves the next one into its place.
    // RegEnumKeyExA overwrites size with the length of the name, so it has to be set back before
    // the next call.
    while (RegEnumKeyExA(asio, 0, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
      RegDeleteKeyA(asio, name);
      size = sizeof name;
    }
    RegCloseKey(asio);
    // RegDeleteKeyA refuses a key that still has subkeys, so the driver keys had to go first.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\asio");
  }
  // An ASIO key with no drivers under it, as on a machine where none is installed.
  static void NoAsioDriver() {
    // The key is removed and then created again empty. Leaving it absent would not do, because the
    // platform then registers its own driver. A failing ASSERT here ends only this helper, and the
    // calling test goes on.
    DefaultAsioDrivers();
    HKEY asio = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\asio", 0, nullptr, 0, KEY_WRITE, nullptr, &asio,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(asio);
    ASSERT_EQ(AsioDriverCount(), 0);
  }

  // Rows fill this by position: type, device, back-end blocks, max blocks, lead blocks. So {0, 0,
  // 3, 8, 3} is DirectSound on device 0 with 3 back-end, 8 max and 3 lead blocks.
  struct Choice {
    int16_t type, device, backEnd, max, lead;
  };
  static Choice Globals() {
    const SynthEngineValues& e = SynthEngine();
    return {e.mixerType, e.device, e.backEndBlocks, e.maxBlocks, e.leadBlocks};
  }
  void ExpectChoice(const Choice& want) {
    const Choice got = Globals();
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.device, want.device);
    EXPECT_EQ(got.backEnd, want.backEnd);
    EXPECT_EQ(got.max, want.max);
    EXPECT_EQ(got.lead, want.lead);
    // The settings record holds the same choice, so a later save keeps it.
    EXPECT_EQ(performance_.mixerType, want.type);
    EXPECT_EQ(performance_.device, want.device);
    EXPECT_EQ(performance_.backEndBlocks, want.backEnd);
    EXPECT_EQ(performance_.maxBlocks, want.max);
    EXPECT_EQ(performance_.leadBlocks, want.lead);
  }

  CPerformance performance_;
  CSynth synth_;
};

TEST_F(OutputStart, ProbeTextFollowsWhatTheDeviceReports) {
  struct Row {
    const char* name;
    HRESULT create;
    bool objectDespiteError;
    HRESULT caps;
    bool emulated;
    int32_t result;
    int text;  // 0: no text
  };
  // A failed create gets its own text only if an object came back all the same: DSERR_NODRIVER
  // gives 115 with an object and an empty text without one. An emulated driver fails the probe
  // although both calls succeed.
  const Row rows[] = {
      {"passes", DS_OK, false, DS_OK, false, 1, 119},
      {"no object", DSERR_NODRIVER, false, DS_OK, false, 0, 0},
      {"allocated", DSERR_ALLOCATED, true, DS_OK, false, 0, 112},
      {"invalid parameter", DSERR_INVALIDPARAM, true, DS_OK, false, 0, 113},
      {"no aggregation", DSERR_NOAGGREGATION, true, DS_OK, false, 0, 114},
      {"no driver", DSERR_NODRIVER, true, DS_OK, false, 0, 115},
      {"out of memory", DSERR_OUTOFMEMORY, true, DS_OK, false, 0, 116},
      {"other error", DSERR_GENERIC, true, DS_OK, false, 0, 117},
      {"caps fail", DS_OK, false, DSERR_GENERIC, false, 0, 120},
      {"emulated driver", DS_OK, false, DS_OK, true, 0, 118},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DirectSoundScript& script = DirectSoundTestScript();
    // Back to the default script, so that flags such as DSCAPS_EMULDRIVER do not carry over into
    // the next row.
    script = DirectSoundScript{};
    script.create = r.create;
    script.objectDespiteError = r.objectDespiteError;
    script.deviceCaps = r.caps;
    if (r.emulated) script.deviceFlags |= DSCAPS_EMULDRIVER;
    char text[kSoundCardTextSize];
    // The filler shows whether the probe writes the buffer at all: in the row without a text it
    // still has to put a terminator at the start.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(TestSoundCard(text), r.result);
    EXPECT_EQ(std::string(text), r.text ? LoadStringText(r.text) : "");
  }
}

TEST_F(OutputStart, ProbeListsTheDevicesUpToThirtyTwo) {
  DirectSoundTestScript().deviceNames[0] = "Card A";
  DirectSoundTestScript().deviceNames[1] = "Card B";
  char text[kSoundCardTextSize];
  ASSERT_EQ(TestSoundCard(text), 1);
  const SoundDeviceLists& lists = GetSoundDeviceLists();
  // The primary driver comes first and the two scripted cards follow, so Card A is entry 1 and
  // Card B entry 2.
  ASSERT_EQ(lists.count, 3);
  EXPECT_EQ(lists.descriptions[0], "Primary Sound Driver");
  EXPECT_EQ(lists.descriptions[2], "Card B");
  EXPECT_EQ(lists.modules[1], "sdl");
  // A second probe lists afresh rather than piling up.
  ASSERT_EQ(TestSoundCard(text), 1);
  EXPECT_EQ(GetSoundDeviceLists().count, 3);
}

TEST_F(OutputStart, DirectSoundWinsWithHardwareOrSoftwareBlockCounts) {
  for (bool software : {false, true}) {
    SCOPED_TRACE(software ? "software primary buffer" : "hardware primary buffer");
    DirectSoundTestScript().bufferLocation = software ? DSBCAPS_LOCSOFTWARE : DSBCAPS_LOCHARDWARE;
    // Device 5 must not survive: settingsLoaded is 0 here, so the choice overwrites it with 0
    // along with the block counts.
    SynthEngine().device = 5;
    Engine().rate44k = 0;
    Engine().voices = 24;
    // Records the message boxes shown while it is in scope; an empty Seen() means the user was
    // told nothing.
    plivex_widgets::Answerer answers;
    EXPECT_EQ(OpenAudioOutput(), 1);
    EXPECT_TRUE(answers.Seen().empty());
    if (software)
      ExpectChoice({MIXER_TYPE_DIRECTSOUND, 0, 36, 8, 12});
    else
      ExpectChoice({MIXER_TYPE_DIRECTSOUND, 0, 3, 8, 3});
    EXPECT_EQ(MixerError(), 0);
    EXPECT_EQ(MixerSampleRate(), 22050);  // reopened at the rate the settings ask for
  }
}

TEST_F(OutputStart, ValuesFromTheFileStayOnlyForTheirOwnBackEnd) {
  struct Row {
    const char* name;
    bool directSound, asio;
    Choice loaded;
    Choice expected;
  };
  // Back ends are tried in the order DirectSound, ASIO, waveOut, and loaded counts stay only if
  // the type in the file is the one that opens. A waveOut file with 20, 6, 10 loses them for 3, 8,
  // 3 once DirectSound opens. In the last row the counts stay, but device 3 still becomes -1, the
  // wave mapper.
  const Row rows[] = {
      {"DirectSound file", true, true, {0, 0, 20, 6, 10}, {0, 0, 20, 6, 10}},
      {"waveOut file, DirectSound opens", true, true, {1, -1, 20, 6, 10}, {0, 0, 3, 8, 3}},
      {"ASIO file, ASIO opens", false, true, {2, 0, 32, 4, 4}, {2, 0, 32, 4, 4}},
      {"DirectSound file, ASIO opens", false, true, {0, 0, 20, 6, 10}, {2, 0, 16, 2, 2}},
      {"waveOut file, waveOut opens", false, false, {1, 3, 20, 6, 10}, {1, -1, 20, 6, 10}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The scripted failures below are set after this reset, so each row starts from working
    // devices.
    SoundResetForTests();
    SoundSetManualMode(true);
    DefaultAsioDrivers();
    if (!r.directSound) NoDirectSound();
    if (!r.asio) NoAsioDriver();
    SynthEngineValues& e = SynthEngine();
    e.mixerType = r.loaded.type;
    e.device = r.loaded.device;
    e.backEndBlocks = r.loaded.backEnd;
    e.maxBlocks = r.loaded.max;
    e.leadBlocks = r.loaded.lead;
    // Without this flag the loaded values would count as unset and be replaced by the defaults of
    // the back end that opens.
    Engine().settingsLoaded = 1;
    plivex_widgets::Answerer answers;
    EXPECT_EQ(OpenAudioOutput(), 1);
    EXPECT_TRUE(answers.Seen().empty());
    ExpectChoice(r.expected);
  }
}

TEST_F(OutputStart, WithoutDirectSoundOrAsioTheWaveMapperTakesTwelveBlocks) {
  NoDirectSound();
  NoAsioDriver();
  plivex_widgets::Answerer answers;
  EXPECT_EQ(OpenAudioOutput(), 1);
  EXPECT_TRUE(answers.Seen().empty());
  ExpectChoice({MIXER_TYPE_WAVEOUT, -1, 12, 12, 12});
  // The synth reached through the shell follows the choice, since its mode is that of the engine
  // globals.
  EXPECT_TRUE(synth_.IsWaveOutMode());
  EXPECT_FALSE(MixerOutputOpen());  // the test open was closed again
}

TEST_F(OutputStart, WithoutDirectSoundAsioTakesSixteenTwoTwo) {
  NoDirectSound();
  // The platform's own ASIO driver is registered here, so the choice stops before waveOut.
  EXPECT_EQ(OpenAudioOutput(), 1);
  ExpectChoice({MIXER_TYPE_ASIO, 0, 16, 2, 2});
  EXPECT_TRUE(synth_.IsAsioMode());
}

TEST_F(OutputStart, MixerOpensWithTheSettingsVoicesAndMmxChoice) {
  // The probe answers yes whatever the build machine has, so the result depends on the setting
  // alone. It is a global hook and is taken out again at the end.
  MixerSetMmxProbe([] { return true; });
  for (int32_t mmx : {0, 1}) {
    SCOPED_TRACE(mmx);
    Engine().useMMX = mmx;
    Engine().voices = 12;
    EXPECT_EQ(OpenAudioOutput(), 1);
    EXPECT_TRUE(MixerIsOpen());
    EXPECT_EQ(MixerMmxSelected(), mmx == 1);
  }
  MixerSetMmxProbe(nullptr);
}

TEST_F(OutputStart, MixerThatWillNotOpenShowsItsMessage) {
  struct Row {
    const char* name;
    bool directSound;
    bool mixerOpenBefore;
    int32_t result;
    std::vector<UINT> messages;
  };
  // Zero voices make opening the mixer fail with message 437. DirectSound passes its test without
  // a mixer, so the result is still 1. ASIO needs one: with none open, its test and that of
  // waveOut fail as well, and 608 follows 437.
  const Row rows[] = {
      // The output itself passed, so the choice stands; the user has been told about the mixer.
      {"DirectSound passes, no voices", true, false, 1, {437}},
      // ASIO opens the mixer itself: one already open is no trouble.
      {"ASIO, mixer already open", false, true, 1, {}},
      // Without a mixer no back end passes its test either.
      {"ASIO, no voices", false, false, 0, {437, 608}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SoundResetForTests();
    SoundSetManualMode(true);
    DefaultAsioDrivers();
    // Closes the mixer left by the fixture or the row before, so that mixerOpenBefore alone
    // decides whether one is open.
    MixerClose();
    if (r.mixerOpenBefore) MixerOpen(16, 44100);
    if (!r.directSound) NoDirectSound();
    Engine().voices = 0;
    plivex_widgets::Answerer answers;
    // One answer is queued for each expected message box, in the order in which they appear.
    for (size_t i = 0; i < r.messages.size(); ++i) answers.MessageBox(IDOK);
    EXPECT_EQ(OpenAudioOutput(), r.result);
    ASSERT_EQ(answers.Seen().size(), r.messages.size());
    for (size_t i = 0; i < r.messages.size(); ++i)
      EXPECT_EQ(answers.Seen()[i].text, LoadStringText(r.messages[i])) << i;
    // The ASIO row keeps the mixer it found open, and the rows that started without one end
    // without one.
    EXPECT_EQ(MixerIsOpen(), r.mixerOpenBefore);
  }
}

TEST_F(OutputStart, NothingOpeningShowsTheSoundCardMessage) {
  NoDirectSound();
  NoAsioDriver();
  // With this the last back end fails too. The fixture's mixer settings are valid, so 437 is not
  // shown and 608 is the single message.
  WaveOutTestScript().open = MMSYSERR_NODRIVER;
  plivex_widgets::Answerer answers;
  answers.MessageBox(IDOK);
  EXPECT_EQ(OpenAudioOutput(), 0);
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].text, LoadStringText(608));
  EXPECT_EQ(answers.Seen()[0].caption, "Plivex Studio Demo");
  // The mask leaves only the icon bits of the message box type, so the buttons are not compared.
  EXPECT_EQ(answers.Seen()[0].type & 0xF0u, MB_ICONEXCLAMATION);
  EXPECT_TRUE(answers.Errors().empty());
}

}  // namespace
