// The sound-device stand-ins in manual mode: the DirectSound primary buffer's cursor, locks, loss and caps;
// the waveOut queue and its notifications; the ASIO driver list, buffers, rates and sample types.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sound/asio.h"
#include "platform/sound/dsound.h"
#include "platform/sound/waveout.h"
#include "platform/win/registry.h"

namespace {

// No driver keys at all, as in a fresh store.
void ClearAsioKeys() {
  HKEY asio = nullptr;
  // No such key means there is nothing to clear.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\asio", 0, KEY_ALL_ACCESS, &asio) != ERROR_SUCCESS) return;
  char name[256];
  DWORD size = sizeof(name);
  // Asks for index 0 again and again: each deletion moves the next subkey to the front, and a
  // rising index would skip some.
  while (RegEnumKeyExA(asio, 0, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
    RegDeleteKeyA(asio, name);
    // The call replaces size with the length of the name it found, so the full capacity has to be
    // restored before the next one.
    size = sizeof(name);
  }
  RegCloseKey(asio);
  // Goes last, since Windows refuses to delete a key that still has subkeys.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\asio");
}

// In manual mode the tests advance the devices themselves, which makes cursor positions and
// notifications exact. The ASIO keys are cleared so that the driver list starts from nothing.
class ManualSound : public ::testing::Test {
 protected:
  ManualSound() {
    SoundResetForTests();
    SoundSetManualMode(true);
    ClearAsioKeys();
  }
  ~ManualSound() override { SoundResetForTests(); }
};

// Owns both interfaces, so a test that stops at an ASSERT still lets go of the device. The buffer
// is released before the object that made it. A test that releases one by hand must set the
// pointer to null, or it would be released twice.
struct Primary {
  IDirectSound* ds = nullptr;
  IDirectSoundBuffer* buffer = nullptr;
  ~Primary() {
    if (buffer) buffer->Release();
    if (ds) ds->Release();
  }
};

// Takes the steps in the order DirectSound needs: object, cooperative level, primary buffer,
// format. It returns the first code that is not DS_OK; what was made up to then stays in p for its
// destructor.
HRESULT OpenPrimary(Primary& p, DWORD level = DSSCL_WRITEPRIMARY) {
  HRESULT hr = DirectSoundCreate(nullptr, &p.ds, nullptr);
  if (hr != DS_OK) return hr;
  if ((hr = p.ds->SetCooperativeLevel(nullptr, level)) != DS_OK) return hr;
  DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_GETCURRENTPOSITION2, 0, 0, nullptr};
  if ((hr = p.ds->CreateSoundBuffer(&desc, &p.buffer, nullptr)) != DS_OK) return hr;
  const WAVEFORMATEX f = MakePcmFormat(44100, 2, 16);
  return p.buffer->SetFormat(&f);
}

TEST_F(ManualSound, PrimaryBufferLocksInOneOrTwoRegions) {
  DirectSoundTestScript().primaryBytes = 4096;
  Primary p;
  ASSERT_EQ(OpenPrimary(p), DS_OK);
  DSBCAPS caps{};
  caps.dwSize = sizeof(DSBCAPS);
  ASSERT_EQ(p.buffer->GetCaps(&caps), DS_OK);
  EXPECT_EQ(caps.dwBufferBytes, 4096u);
  EXPECT_EQ(caps.dwFlags, DSBCAPS_PRIMARYBUFFER | DSBCAPS_LOCHARDWARE);

  struct Row {
    DWORD offset, bytes;
    DWORD first, second;
  };
  // A lock that passes the end is split. For 2000 bytes at 3000, 4096 - 3000 = 1096 fit before the
  // end and the other 904 start at offset 0.
  const Row rows[] = {{0, 4096, 4096, 0}, {1000, 500, 500, 0}, {3000, 2000, 1096, 904}, {4092, 8, 4, 4}};
  DWORD total = 0;
  const uint8_t* data = DirectSoundManualData(&total);
  for (const Row& r : rows) {
    void* a = nullptr;
    void* b = nullptr;
    DWORD na = 0, nb = 0;
    ASSERT_EQ(p.buffer->Lock(r.offset, r.bytes, &a, &na, &b, &nb, 0), DS_OK);
    EXPECT_EQ(static_cast<uint8_t*>(a), data + r.offset);
    EXPECT_EQ(na, r.first);
    EXPECT_EQ(nb, r.second);
    // A second region starts at the beginning of the buffer; without a wrap its pointer must be
    // null, not left over.
    EXPECT_EQ(b, r.second ? static_cast<const void*>(data) : nullptr);
    EXPECT_EQ(p.buffer->Unlock(a, na, b, nb), DS_OK);
  }
  void* a = nullptr;
  void* b = nullptr;
  DWORD na = 0, nb = 0;
  EXPECT_EQ(p.buffer->Lock(0, 0, &a, &na, &b, &nb, 0), DSERR_INVALIDPARAM);  // a zero-byte lock
  // One byte more than the buffer holds.
  EXPECT_EQ(p.buffer->Lock(0, 4097, &a, &na, &b, &nb, 0), DSERR_INVALIDPARAM);
  // The script fails just one lock; the same call succeeds right after.
  DirectSoundTestScript().lockFailures = 1;
  EXPECT_EQ(p.buffer->Lock(0, 4, &a, &na, &b, &nb, 0), DSERR_INVALIDCALL);
  EXPECT_EQ(p.buffer->Lock(0, 4, &a, &na, &b, &nb, 0), DS_OK);
}

TEST_F(ManualSound, CursorWrapsAndPlaysWhatWasWritten) {
  DirectSoundTestScript().primaryBytes = 1024;
  Primary p;
  ASSERT_EQ(OpenPrimary(p), DS_OK);
  void* a = nullptr;
  void* b = nullptr;
  DWORD na = 0, nb = 0;
  ASSERT_EQ(p.buffer->Lock(0, 0, &a, &na, &b, &nb, DSBLOCK_ENTIREBUFFER), DS_OK);
  // Byte i holds i / 4, so a value names its frame: 1024 bytes give 0 to 255 without repeating.
  for (DWORD i = 0; i < na; ++i) static_cast<uint8_t*>(a)[i] = static_cast<uint8_t>(i / 4);
  p.buffer->Unlock(a, na, b, nb);
  EXPECT_EQ(DirectSoundManualPlay(16, nullptr), 0u);  // not playing yet
  ASSERT_EQ(p.buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  DWORD status = 0;
  p.buffer->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  // Leaves 24 bytes before the end. The 48 played are frames 250 to 255, then frames 0 to 5, and
  // the cursor stops at 1048 - 1024 = 24.
  DirectSoundManualSetCursor(1000);
  uint8_t played[48];
  EXPECT_EQ(DirectSoundManualPlay(48, played), 48u);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(played[i], (1000 + i) / 4);
  for (int i = 24; i < 48; ++i) EXPECT_EQ(played[i], (i - 24) / 4);
  DWORD play = 0, write = 0;
  ASSERT_EQ(p.buffer->GetCurrentPosition(&play, &write), DS_OK);
  EXPECT_EQ(play, 24u);
}

// A period that reaches past what was written since the buffer was made counts as an underrun, and the
// hook runs before each period is taken.
TEST_F(ManualSound, PeriodsPastTheWrittenBytesAreUnderruns) {
  DirectSoundTestScript().primaryBytes = 1024;
  Primary p;
  ASSERT_EQ(OpenPrimary(p), DS_OK);
  // Static because the hook is a plain function without captures; set to 0 in the test body so
  // that a repeated run starts afresh.
  static int hooked = 0;
  hooked = 0;
  DirectSoundSetPeriodHook([] { ++hooked; });
  void* a = nullptr;
  void* b = nullptr;
  DWORD na = 0, nb = 0;
  // The lock and unlock alone count as writing 300 bytes; the contents do not matter here.
  ASSERT_EQ(p.buffer->Lock(0, 300, &a, &na, &b, &nb, 0), DS_OK);
  p.buffer->Unlock(a, na, b, nb);
  ASSERT_EQ(p.buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // The period ends at byte 256, within the 300 written.
  EXPECT_EQ(DirectSoundManualPlay(256, nullptr), 256u);
  EXPECT_EQ(DirectSoundUnderruns(), 0u);
  EXPECT_EQ(DirectSoundManualPlay(256, nullptr), 256u);  // 300 written, 512 played
  EXPECT_EQ(DirectSoundUnderruns(), 1u);
  ASSERT_EQ(p.buffer->Lock(512, 400, &a, &na, &b, &nb, 0), DS_OK);  // ahead of the cursor, once round
  p.buffer->Unlock(a, na, b, nb);
  // Takes bytes 512 to 767. The second lock reached to 912, so the period is covered and the count
  // stays at 1.
  EXPECT_EQ(DirectSoundManualPlay(256, nullptr), 256u);
  EXPECT_EQ(DirectSoundUnderruns(), 1u);
  EXPECT_EQ(hooked, 3);
  // The hook is global, so it is taken out again before other tests play.
  DirectSoundSetPeriodHook(nullptr);
}

TEST_F(ManualSound, LostBufferRestoresStopped) {
  Primary p;
  ASSERT_EQ(OpenPrimary(p), DS_OK);
  p.buffer->Play(0, 0, DSBPLAY_LOOPING);
  // Marks the buffer as lost and makes the next restore fail once.
  DirectSoundManualLose(1);
  DWORD play = 0;
  void* a = nullptr;
  DWORD na = 0;
  EXPECT_EQ(p.buffer->GetCurrentPosition(&play, nullptr), DSERR_BUFFERLOST);
  EXPECT_EQ(p.buffer->Lock(0, 4, &a, &na, nullptr, nullptr, 0), DSERR_BUFFERLOST);
  EXPECT_EQ(p.buffer->Restore(), DSERR_BUFFERLOST);  // the one failing restore
  EXPECT_EQ(p.buffer->Restore(), DS_OK);
  EXPECT_EQ(p.buffer->GetCurrentPosition(&play, nullptr), DS_OK);
  // Restoring brings the buffer back but not its playing state; a caller has to call Play again.
  EXPECT_FALSE(DirectSoundManualPlaying());
}

// DirectSound and waveOut share one claim on the device, so while the first primary buffer is open
// both a second one and a waveOut device are refused.
TEST_F(ManualSound, WritePrimaryClaimsTheOneDevice) {
  Primary first;
  ASSERT_EQ(OpenPrimary(first), DS_OK);
  Primary second;
  EXPECT_EQ(OpenPrimary(second), DSERR_ALLOCATED);
  HWAVEOUT wave = nullptr;
  const WAVEFORMATEX f = MakePcmFormat(44100, 2, 16);
  EXPECT_EQ(waveOutOpen(&wave, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
  // Releases by hand to end the claim in the middle of the test; the nulls keep the destructor
  // from doing it again.
  first.buffer->Release();
  first.buffer = nullptr;
  first.ds->Release();
  first.ds = nullptr;
  EXPECT_FALSE(SoundDeviceClaimed());
  ASSERT_EQ(waveOutOpen(&wave, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(wave), MMSYSERR_NOERROR);
}

TEST_F(ManualSound, DeviceCapsAndCreationFailures) {
  IDirectSound* ds = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
  DSCAPS caps{};
  // dwSize is still 0 here; the call demands that the caller fill it in first.
  EXPECT_EQ(ds->GetCaps(&caps), DSERR_INVALIDPARAM);
  caps.dwSize = 96;
  ASSERT_EQ(ds->GetCaps(&caps), DS_OK);
  EXPECT_EQ(caps.dwFlags & DSCAPS_EMULDRIVER, 0u);
  ds->Release();

  DirectSoundTestScript().create = DSERR_NODRIVER;
  EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_NODRIVER);
  // The pointer still held the object released above, so this shows that a failed create
  // overwrites it with null.
  EXPECT_EQ(ds, nullptr);
  // Scripts an error code together with an object. A caller that looks only at the code would leak
  // it, so the test releases it.
  DirectSoundTestScript().objectDespiteError = true;
  EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_NODRIVER);
  ASSERT_NE(ds, nullptr);
  ds->Release();
}

TEST_F(ManualSound, DeviceListStartsWithThePrimaryDriver) {
  DirectSoundTestScript().deviceNames[0] = "Card A";
  DirectSoundTestScript().deviceNames[1] = "Card B";
  std::vector<std::string> seen;
  DirectSoundEnumerateA(
      [](GUID* guid, const char* description, const char*, void* context) -> BOOL {
        auto* list = static_cast<std::vector<std::string>*>(context);
        // The first entry comes with a null GUID, meaning the default device; the named cards have
        // one each.
        list->push_back(std::string(guid ? "guid " : "null ") + description);
        return TRUE;
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"null Primary Sound Driver", "guid Card A", "guid Card B"}));
}

// ---- waveOut -----------------------------------------------------------------------------------------

struct Notifications {
  std::vector<UINT> messages;
  std::vector<WAVEHDR*> done;
};

// Finds its Notifications through the instance value given to waveOutOpen. Only for WOM_DONE is
// param1 taken as a header, so the two lists can differ in length.
void Record(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
  auto* n = reinterpret_cast<Notifications*>(instance);
  n->messages.push_back(message);
  if (message == WOM_DONE) n->done.push_back(reinterpret_cast<WAVEHDR*>(param1));
}

TEST_F(ManualSound, WaveOutPlaysHeadersInOrderAndNotifies) {
  Notifications n;
  HWAVEOUT wave = nullptr;
  const WAVEFORMATEX f = MakePcmFormat(22050, 2, 16);
  ASSERT_EQ(waveOutOpen(&wave, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(&Record),
                        reinterpret_cast<DWORD_PTR>(&n), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  EXPECT_EQ(WaveOutManualFormat().nSamplesPerSec, 22050u);
  char a[8] = "aaaaaaa";
  char b[8] = "bbbbbbb";
  WAVEHDR ha{a, 8, 0, 0, 0, 0, nullptr, 0};
  WAVEHDR hb{b, 8, 0, 0, 0, 0, nullptr, 0};
  // A header must be prepared before it is queued.
  EXPECT_EQ(waveOutWrite(wave, &ha, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
  ASSERT_EQ(waveOutPrepareHeader(wave, &ha, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPrepareHeader(wave, &hb, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(wave, &ha, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  // The header is still in the queue from the call above, so it may not enter a second time.
  EXPECT_EQ(waveOutWrite(wave, &ha, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  ASSERT_EQ(waveOutWrite(wave, &hb, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(WaveOutManualQueued(), 2);
  EXPECT_EQ(waveOutUnprepareHeader(wave, &ha, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  char played[8];
  // Finishes the oldest header, copies out its bytes and sends its WOM_DONE.
  EXPECT_EQ(WaveOutManualDone(played, 8), &ha);
  // Compares 7 characters, because the eighth byte of the array is the terminator.
  EXPECT_EQ(std::string(played, 7), "aaaaaaa");
  // An exact match, so the in-queue flag must be gone as well.
  EXPECT_EQ(ha.dwFlags, WHDR_PREPARED | WHDR_DONE);
  // The second header is still queued, and the device refuses to close until the reset has
  // returned it.
  EXPECT_EQ(waveOutClose(wave), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutReset(wave), MMSYSERR_NOERROR);  // returns b as done
  EXPECT_EQ(WaveOutManualQueued(), 0);
  EXPECT_EQ(WaveOutManualDone(nullptr, 0), nullptr);
  EXPECT_EQ(waveOutUnprepareHeader(wave, &ha, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(wave), MMSYSERR_NOERROR);
  // One WOM_DONE comes from playing the first header and one from the reset, in queue order and
  // between open and close.
  EXPECT_EQ(n.messages, (std::vector<UINT>{WOM_OPEN, WOM_DONE, WOM_DONE, WOM_CLOSE}));
  EXPECT_EQ(n.done, (std::vector<WAVEHDR*>{&ha, &hb}));
}

// The notification queues the next header from inside itself, as the mixer's back end does.
TEST_F(ManualSound, WaveOutRequeueFromTheNotification) {
  struct Loop {
    HWAVEOUT wave = nullptr;
    WAVEHDR* other[2] = {};
    int done = 0;
  } loop;
  auto proc = [](HWAVEOUT wave, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    auto* l = reinterpret_cast<Loop*>(instance);
    if (message != WOM_DONE) return;
    ++l->done;
    WAVEHDR* h = reinterpret_cast<WAVEHDR*>(param1);
    // Queues whichever header did not just finish, from inside the notification; the device must
    // allow a write at this point.
    waveOutWrite(wave, h == l->other[0] ? l->other[1] : l->other[0], sizeof(WAVEHDR));
  };
  const WAVEFORMATEX f = MakePcmFormat(44100, 2, 16);
  ASSERT_EQ(waveOutOpen(&loop.wave, 0, &f, reinterpret_cast<DWORD_PTR>(+proc),
                        reinterpret_cast<DWORD_PTR>(&loop), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  char a[4] = {1, 1, 1, 1};
  char b[4] = {2, 2, 2, 2};
  WAVEHDR ha{a, 4, 0, 0, 0, 0, nullptr, 0};
  WAVEHDR hb{b, 4, 0, 0, 0, 0, nullptr, 0};
  loop.other[0] = &ha;
  loop.other[1] = &hb;
  waveOutPrepareHeader(loop.wave, &ha, sizeof(WAVEHDR));
  waveOutPrepareHeader(loop.wave, &hb, sizeof(WAVEHDR));
  waveOutWrite(loop.wave, &ha, sizeof(WAVEHDR));
  for (int i = 0; i < 6; ++i) {
    char played[4];
    ASSERT_NE(WaveOutManualDone(played, 4), nullptr);
    // The headers alternate: even turns play the bytes of the first (1), odd turns those of the
    // second (2).
    EXPECT_EQ(played[0], i % 2 ? 2 : 1);
  }
  EXPECT_EQ(loop.done, 6);
  // Each finished header put one back, so the queue ends as long as it began.
  EXPECT_EQ(WaveOutManualQueued(), 1);
}

TEST_F(ManualSound, WaveOutOpenChecks) {
  HWAVEOUT wave = nullptr;
  WAVEFORMATEX f = MakePcmFormat(44100, 2, 16);
  // A query only asks whether the format would do. It opens nothing, so it needs no handle.
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutOpen(&wave, 5, &f, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  // Stereo at 16 bits needs 4 bytes per frame, so 3 contradicts the other fields.
  f.nBlockAlign = 3;
  EXPECT_EQ(waveOutOpen(&wave, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
  f = MakePcmFormat(44100, 2, 16);
  WaveOutTestScript().open = MMSYSERR_NODRIVER;
  EXPECT_EQ(waveOutOpen(&wave, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
  // None of the refused opens may leave the device claimed.
  EXPECT_FALSE(SoundDeviceClaimed());
}

// ---- ASIO --------------------------------------------------------------------------------------------

void AddDriverKey(const char* subkey, const char* clsid, const char* description) {
  HKEY key = nullptr;
  const std::string path = std::string("software\\asio\\") + subkey;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  // The size of a REG_SZ value includes the terminating zero, hence the + 1.
  RegSetValueExA(key, "clsid", 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid),
                 static_cast<DWORD>(strlen(clsid) + 1));
  // A null description leaves the value out altogether, which is how a test reaches the fallback
  // to the subkey's name.
  if (description) {
    RegSetValueExA(key, "description", 0, REG_SZ, reinterpret_cast<const BYTE*>(description),
                   static_cast<DWORD>(strlen(description) + 1));
  }
  RegCloseKey(key);
}

TEST_F(ManualSound, AsioDriverListTakesProvidedClassesOnly) {
  // Its class id is not the one provided here, so the key is read but not offered as a driver.
  // Driver indexes count the offered ones: "Plivex A" is 0 although three keys exist.
  AddDriverKey("Foreign", "{00000000-0000-0000-0000-000000000001}", "Someone's card");
  AddDriverKey("Plivex A", kAsioSdlDriverClsid, "First");
  AddDriverKey("Plivex B", kAsioSdlDriverClsid, nullptr);
  EXPECT_EQ(ReadAsioDriverKeys().size(), 3u);
  EXPECT_EQ(AsioDriverCount(), 2);
  EXPECT_EQ(AsioDriverName(0), "First");
  EXPECT_EQ(AsioDriverName(1), "Plivex B");  // no description: the subkey's name
  // An index past the end gives an empty name, and opening it fails.
  EXPECT_EQ(AsioDriverName(2), "");
  EXPECT_EQ(AsioOpenDriver(2), ASIO_DRIVER_FAILED);
  ASSERT_EQ(AsioOpenDriver(1), ASIO_DRIVER_OPENED);
  // One driver at a time: even a different index is refused until AsioCloseDriver.
  EXPECT_EQ(AsioOpenDriver(0), ASIO_DRIVER_ALREADY_OPEN);
  AsioCloseDriver();
  EXPECT_EQ(AsioOpenDriver(0), ASIO_DRIVER_OPENED);
}

TEST_F(ManualSound, PlatformDriverIsInstalledIntoAnEmptyStore) {
  // Reading the keys installs nothing; asking for the driver count does, and writes the key
  // checked below.
  EXPECT_TRUE(ReadAsioDriverKeys().empty());
  ASSERT_EQ(AsioDriverCount(), 1);
  const std::vector<AsioDriverKey> keys = ReadAsioDriverKeys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].subkey, "Plivex SDL Audio");
  EXPECT_EQ(keys[0].clsid, kAsioSdlDriverClsid);
  // A store that lists drivers of its own keeps them as they are.
  AsioReleaseDriverList();
  HKEY key = nullptr;
  RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\asio", 0, KEY_ALL_ACCESS, &key);
  RegDeleteKeyA(key, "Plivex SDL Audio");
  RegCloseKey(key);
  // The asio key itself still exists, only without subkeys, and the platform's driver is not put
  // back.
  EXPECT_EQ(AsioDriverCount(), 0);
  EXPECT_EQ(AsioOpenDriver(0), ASIO_DRIVER_FAILED);
}

TEST_F(ManualSound, AsioBuffersRatesAndSwitches) {
  ASSERT_EQ(AsioDriverCount(), 1);  // the platform's own driver
  ASSERT_EQ(AsioOpenDriver(0), ASIO_DRIVER_OPENED);
  ASIODriverInfo info{};
  ASSERT_EQ(ASIOInit(&info), ASE_OK);
  EXPECT_STREQ(info.name, "SDL audio output");
  int32_t mn = 0, mx = 0, pref = 0, gran = 0;
  ASSERT_EQ(ASIOGetBufferSize(&mn, &mx, &pref, &gran), ASE_OK);
  EXPECT_EQ(mn, 64);
  static std::atomic<int> switches{0};
  static std::atomic<int> lastIndex{-1};
  ASIOCallbacks callbacks{[](int32_t index, ASIOBool) {
                            ++switches;
                            lastIndex = index;
                          },
                          nullptr, nullptr, nullptr};
  ASIOBufferInfo buffers[2] = {{ASIOFalse, 0, {}}, {ASIOFalse, 1, {}}};
  // The minimum size reported above is 64 frames.
  EXPECT_EQ(ASIOCreateBuffers(buffers, 2, 32, &callbacks), ASE_InvalidMode);  // below the minimum
  ASSERT_EQ(ASIOCreateBuffers(buffers, 2, 256, &callbacks), ASE_OK);
  // ASIOBufferInfo is indexed by channel and then by half, as are the arguments of
  // AsioManualBuffer.
  EXPECT_EQ(buffers[0].buffers[1], AsioManualBuffer(0, 1));
  EXPECT_EQ(buffers[1].buffers[0], AsioManualBuffer(1, 0));
  ASIOChannelInfo channel{0, ASIOFalse, 0, 0, 0, {}};
  ASSERT_EQ(ASIOGetChannelInfo(&channel), ASE_OK);
  EXPECT_EQ(channel.type, ASIOSTInt32LSB);
  EXPECT_EQ(ASIOSetSampleRate(22050.0), ASE_OK);
  // Once the script names a rate, others are refused: 44100 gives ASE_NoClock, and the rate read
  // back is the 48000 accepted last.
  AsioTestScript().acceptedRates[0] = 48000.0;
  EXPECT_EQ(ASIOSetSampleRate(44100.0), ASE_NoClock);
  EXPECT_EQ(ASIOSetSampleRate(48000.0), ASE_OK);
  double rate = 0;
  ASSERT_EQ(ASIOGetSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 48000.0);
  ASSERT_EQ(ASIOStart(), ASE_OK);
  // Runs the callback with the given half, 1 and then 0, so two switches are counted and the last
  // index is 0.
  AsioManualBufferSwitch(1);
  AsioManualBufferSwitch(0);
  EXPECT_EQ(switches.load(), 2);
  EXPECT_EQ(lastIndex.load(), 0);
  EXPECT_EQ(ASIOStop(), ASE_OK);
  EXPECT_EQ(ASIODisposeBuffers(), ASE_OK);
  EXPECT_EQ(ASIOExit(), ASE_OK);
  AsioCloseDriver();
  // After stop, dispose, exit and close the device must be free for another user.
  EXPECT_FALSE(SoundDeviceClaimed());
}

TEST_F(ManualSound, AsioSampleTypesTo16Bit) {
  struct Row {
    ASIOSampleType type;
    std::vector<uint8_t> bytes;
    int16_t value;
  };
  // The rows store one value in different layouts. Wider samples keep their top 16 bits:
  // 0x12345678 gives 0x1234. Types with a number after LSB or MSB hold fewer bits at the low end
  // of 32: in the 20-bit row 0x00012340 shifted right by 4 gives 0x1234. The float bytes are 0.5,
  // and 0.5 * 32768 = 16384.
  const Row rows[] = {
      {ASIOSTInt16LSB, {0x34, 0x12}, 0x1234},
      {ASIOSTInt16MSB, {0x12, 0x34}, 0x1234},
      {ASIOSTInt24LSB, {0x56, 0x34, 0x12}, 0x1234},
      {ASIOSTInt32LSB, {0x78, 0x56, 0x34, 0x12}, 0x1234},
      {ASIOSTInt32MSB, {0x12, 0x34, 0x56, 0x78}, 0x1234},
      {ASIOSTInt32LSB16, {0x34, 0x12, 0x00, 0x00}, 0x1234},
      {ASIOSTInt32LSB16, {0x00, 0x80, 0xFF, 0xFF}, -32768},
      {ASIOSTInt32LSB24, {0x00, 0x34, 0x12, 0x00}, 0x1234},
      {ASIOSTInt32MSB20, {0x00, 0x01, 0x23, 0x40}, 0x1234},
      {ASIOSTFloat32LSB, {0x00, 0x00, 0x00, 0x3F}, 16384},
  };
  for (const Row& r : rows) EXPECT_EQ(AsioSampleTo16(r.type, r.bytes.data()), r.value) << r.type;
  EXPECT_EQ(AsioSampleBytes(ASIOSTFloat64LSB), 8);
  // An unknown type has size 0, which a caller must check before using it as a step.
  EXPECT_EQ(AsioSampleBytes(99), 0);
}

}  // namespace
