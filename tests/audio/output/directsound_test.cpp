// The DirectSound back end against the manual primary buffer: write-position placement, the lead and its
// cap, the cursor wrap with a block split across the two lock regions, loss and restore, open failures,
// the software-emulation probe, and fills on two threads.
#include <cstring>

#include "tests/audio/output/output_test_util.h"

namespace {

using output_test::Output;
using output_test::Reference;
using output_test::StartVoice;

// Bytes of the ring from `from`, wrapping.
std::vector<int16_t> Ring(DWORD from, DWORD bytes) {
  DWORD size = 0;
  const uint8_t* data = DirectSoundManualData(&size);
  std::vector<int16_t> out(bytes / 2);
  for (DWORD i = 0; i < bytes; ++i) reinterpret_cast<uint8_t*>(out.data())[i] = data[(from + i) % size];
  return out;
}

std::vector<int16_t> Head(const std::vector<int16_t>& v, size_t samples) {
  return std::vector<int16_t>(v.begin(), v.begin() + static_cast<long>(samples));
}

class DirectSoundOutput : public Output {};

TEST_F(DirectSoundOutput, FirstFillPlacesTheWritePositionThenTheLeadIsKept) {
  const std::vector<int16_t> reference = Reference(44100, 16);
  StartVoice(44100);
  MixerOpenDS(nullptr);
  ASSERT_EQ(MixerError(), 0);
  EXPECT_TRUE(MixerOutputOpen());
  EXPECT_TRUE(DirectSoundManualPlaying());
  EXPECT_EQ(MixerOutputBufferBytes(), 32768);
  EXPECT_EQ(DirectSoundManualFormat().nSamplesPerSec, 44100u);

  DirectSoundManualSetCursor(1000);
  EXPECT_EQ(MixerFillDS(8, 8), 0);  // only places the write position: 768 + 2048 + 4096
  EXPECT_EQ(MixerOutputWritePosition(), 6912u);
  DirectSoundManualSetCursor(6812);
  EXPECT_EQ(MixerFillDS(8, 8), 7);  // (2048 - 100) / 256
  EXPECT_EQ(MixerOutputWritePosition(), 6912u + 7 * 256);
  EXPECT_EQ(MixerFillDS(8, 8), 0);  // the cursor has not moved
  EXPECT_EQ(MixerError(), 0);
  EXPECT_EQ(Ring(6912, 7 * 256), Head(reference, 7 * 128));
  EXPECT_EQ(MixerFillDS(3, 8), 0);
  DirectSoundManualSetCursor(6812 + 2048);
  EXPECT_EQ(MixerFillDS(3, 8), 3);  // at most max blocks
}

// A fill that does not come: before each period the device's thread renders what it lacks, so more than
// a lap of the buffer plays on the voice's own stream without a stale byte.
TEST_F(DirectSoundOutput, TheDeviceRendersWhatALateFillLacks) {
  const std::vector<int16_t> reference = Reference(44100, 200);
  StartVoice(44100);
  MixerOpenDS(nullptr);
  ASSERT_EQ(MixerError(), 0);
  DirectSoundManualSetCursor(0);
  EXPECT_EQ(MixerFillDS(3, 3), 0);  // places the write position: 768 + 4096
  ASSERT_EQ(MixerOutputWritePosition(), 4864u);
  const DWORD period = kDirectSoundPeriodFrames * 4;
  std::vector<int16_t> played;
  for (int i = 0; i < 200; ++i) {
    std::vector<int16_t> chunk(period / 2);
    ASSERT_EQ(DirectSoundManualPlay(period, chunk.data()), period);
    played.insert(played.end(), chunk.begin(), chunk.end());
  }
  EXPECT_EQ(DirectSoundUnderruns(), 0u);
  EXPECT_GE(MixerOutputTopUpBlocks(), static_cast<int32_t>((200 * period - 4864) / 256));
  const std::vector<int16_t> heard(played.begin() + 4864 / 2, played.end());
  EXPECT_EQ(heard, Head(reference, heard.size()));
  MixerCloseDS();
}

TEST_F(DirectSoundOutput, BlockMeetingTheEndOfTheBufferIsSplit) {
  DirectSoundTestScript().primaryBytes = 4000;  // S / 8 = 500: write positions off the block grid
  const std::vector<int16_t> reference = Reference(44100, 8);
  StartVoice(44100);
  MixerOpenDS(nullptr);
  DirectSoundManualSetCursor(2500);
  EXPECT_EQ(MixerFillDS(8, 4), 0);
  EXPECT_EQ(MixerOutputWritePosition(), 2304u + 1024 + 500);
  DirectSoundManualSetCursor(3700);
  EXPECT_EQ(MixerFillDS(8, 4), 3);  // 896 bytes locked: 172 at the end, 724 from the start
  EXPECT_EQ(MixerOutputWritePosition(), 596u);
  EXPECT_EQ(Ring(3828, 768), Head(reference, 3 * 128));
}

// The play cursor wraps round the end of the ring while the write position is still short of it: the
// distance is taken round the ring, the fill catches up across the end and the sound runs on unbroken.
TEST_F(DirectSoundOutput, PlayCursorWrappingAheadOfTheWritePositionIsCaughtUp) {
  const std::vector<int16_t> reference = Reference(44100, 19);
  StartVoice(44100);
  MixerOpenDS(nullptr);
  DirectSoundManualSetCursor(24000);
  EXPECT_EQ(MixerFillDS(100, 8), 0);
  EXPECT_EQ(MixerOutputWritePosition(), 23808u + 2048 + 4096);
  DirectSoundManualSetCursor(29852);
  EXPECT_EQ(MixerFillDS(100, 8), 7);
  EXPECT_EQ(MixerOutputWritePosition(), 31744u);
  DirectSoundManualSetCursor(100);     // 1124 bytes past the write position, round the end
  EXPECT_EQ(MixerFillDS(100, 8), 12);  // (2048 + 1124) / 256: four to the end, eight from the start
  EXPECT_EQ(MixerOutputWritePosition(), 2048u);
  EXPECT_EQ(Ring(29952, 19 * 256), reference);
  EXPECT_EQ(MixerFillDS(100, 8), 0);
}

TEST_F(DirectSoundOutput, LeadIsCappedAtHalfTheBuffer) {
  struct Row {
    DWORD bytes;
    int16_t lead;
    DWORD cursor;
    uint32_t position;
  };
  const Row rows[] = {
      {352800, 20, 0, 20 * 256 + 44100},          // two seconds: the lead stays
      {352800, 2000, 0, 176400 + 44100},          // more than half: cut to half
      {4096, 8, 3000, 2816 + 2048 + 512 - 4096},  // wraps past the end
  };
  for (const Row& r : rows) {
    MixerClose();
    DirectSoundTestScript().primaryBytes = r.bytes;
    StartVoice(44100);
    MixerOpenDS(nullptr);
    DirectSoundManualSetCursor(r.cursor);
    MixerFillDS(8, r.lead);
    EXPECT_EQ(MixerOutputWritePosition(), r.position) << r.bytes << " " << r.lead;
  }
}

// A fill allowed no blocks (the engine settings hold any count) renders nothing and reports no failure,
// so its caller does not take it for a lost device and stop the output.
TEST_F(DirectSoundOutput, FillOfNoBlocksAsksForNothing) {
  StartVoice(44100);
  MixerOpenDS(nullptr);
  DirectSoundManualSetCursor(0);
  MixerFillDS(8, 8);
  const uint32_t w = MixerOutputWritePosition();
  DirectSoundManualSetCursor(w);
  for (const int16_t maximum : {0, -1, -32768}) {
    SetMixerError(12345);
    EXPECT_EQ(MixerFillDS(maximum, 8), 0) << maximum;
    EXPECT_EQ(MixerError(), 0) << maximum;
    EXPECT_EQ(MixerOutputWritePosition(), w) << maximum;
  }
  EXPECT_TRUE(MixerOutputOpen());
  EXPECT_EQ(MixerFillDS(8, 8), 8);
}

TEST_F(DirectSoundOutput, CursorFarAheadReplaysUntilItComesRound) {
  StartVoice(44100);
  MixerOpenDS(nullptr);
  DirectSoundManualSetCursor(0);
  MixerFillDS(8, 8);
  const uint32_t w = MixerOutputWritePosition();  // 2048 + 4096
  DirectSoundManualSetCursor(w + 32768 / 4 + 100);
  EXPECT_EQ(MixerFillDS(8, 8), 0);  // taken as far ahead: nothing wanted yet
  DirectSoundManualSetCursor(w + 100);
  EXPECT_EQ(MixerFillDS(100, 8), (2048 + 100) / 256);  // behind by a little: catches up
}

TEST_F(DirectSoundOutput, LostBufferIsRestoredAndFillingGoesOn) {
  StartVoice(44100);
  MixerOpenDS(nullptr);
  DirectSoundManualSetCursor(0);
  MixerFillDS(8, 8);
  DirectSoundManualLose(0);
  DirectSoundManualSetCursor(0);
  EXPECT_EQ(MixerFillDS(8, 8), 0);
  EXPECT_EQ(MixerError(), 0);
  EXPECT_TRUE(DirectSoundManualPlaying());  // restored stopped, started again
  DirectSoundManualSetCursor(MixerOutputWritePosition());
  EXPECT_EQ(MixerFillDS(8, 8), 8);
  DirectSoundManualLose(1);  // the restore fails: the cursor cannot be read
  EXPECT_EQ(MixerFillDS(8, 8), 0);
  EXPECT_EQ(MixerError(), MIXER_ERR_DS_LOCK);
}

TEST_F(DirectSoundOutput, FillLockAndUnlockFailuresRenderNothing) {
  struct Row {
    const char* name;
    void (*script)(DirectSoundScript&);
    int32_t error;
  };
  const Row rows[] = {
      {"lock", [](DirectSoundScript& s) { s.lockFailures = 1; }, MIXER_ERR_DS_LOCK},
      {"unlock", [](DirectSoundScript& s) { s.unlock = DSERR_INVALIDPARAM; }, MIXER_ERR_DS_UNLOCK},
  };
  for (const Row& r : rows) {
    SoundResetForTests();
    SoundSetManualMode(true);
    MixerClose();
    StartVoice(44100);
    MixerOpenDS(nullptr);
    ASSERT_EQ(MixerError(), 0) << r.name;
    DirectSoundManualSetCursor(0);
    MixerFillDS(8, 8);
    DirectSoundManualSetCursor(MixerOutputWritePosition());
    r.script(DirectSoundTestScript());
    EXPECT_EQ(MixerFillDS(8, 8), 0) << r.name;
    EXPECT_EQ(MixerError(), r.error) << r.name;
    EXPECT_TRUE(MixerOutputOpen()) << r.name;
  }
}

// Moves the play cursor once, while the first block of a fill renders.
std::atomic<DWORD> g_cursorJump{0};
void CursorMovingKernel(const MixJob& job, int32_t* acc) {
  const DWORD jump = g_cursorJump.exchange(0);
  if (jump != 0) DirectSoundManualSetCursor(jump);
  MixPlainScalar(job, acc);
}

TEST_F(DirectSoundOutput, LoadFigureIsThePlayedShareOfTheRenderedTime) {
  struct Row {
    DWORD bytes;
    int16_t lead;
    DWORD placeAt;   // the cursor at the first fill
    DWORD fillAt;    // the cursor at the fill measured
    DWORD movedTo;   // the cursor when the render is done
    int32_t blocks;  // rendered by that fill
    int32_t load;
  };
  const Row rows[] = {
      {32768, 8, 1000, 5888, 5888 + 512, 4, 50},  // 512 of 1024 bytes played meanwhile
      {4096, 4, 2048, 3584, 288, 4, 78},          // the cursor wraps: 800 of 1024 bytes
      {32768, 8, 0, 6144, 6144, 8, 0},            // nothing played meanwhile
  };
  for (const Row& r : rows) {
    MixerClose();
    DirectSoundTestScript().primaryBytes = r.bytes;
    StartVoice(44100);
    MixerOpenDS(nullptr);
    DirectSoundManualSetCursor(r.placeAt);
    EXPECT_EQ(MixerFillDS(8, r.lead), 0);
    DirectSoundManualSetCursor(r.fillAt);
    g_cursorJump.store(r.movedTo == r.fillAt ? 0 : r.movedTo);
    MixerSetKernelForTests(CursorMovingKernel);
    EXPECT_EQ(MixerFillDS(8, r.lead), r.blocks) << r.bytes;
    MixerSetKernelForTests(nullptr);
    EXPECT_EQ(MixerCPUUsage(), r.load) << r.bytes;
  }
}

TEST_F(DirectSoundOutput, EveryOtherMixerTypeSelectsDirectSound) {
  EXPECT_EQ(GetMixerType(), MIXER_TYPE_DIRECTSOUND);  // at start
  struct Row {
    int16_t type;
    int16_t selected;
  };
  const Row rows[] = {
      {1, MIXER_TYPE_WAVEOUT},     {2, MIXER_TYPE_ASIO},         {0, MIXER_TYPE_DIRECTSOUND},
      {3, MIXER_TYPE_DIRECTSOUND}, {-1, MIXER_TYPE_DIRECTSOUND}, {0x7FFF, MIXER_TYPE_DIRECTSOUND},
  };
  for (const Row& r : rows) {
    SetMixerType(r.type);
    EXPECT_EQ(GetMixerType(), r.selected) << r.type;
  }
  SetMixerType(7);
  StartVoice(44100);
  MixerOpenDS(nullptr);
  EXPECT_EQ(MixerError(), 0);
  EXPECT_TRUE(DirectSoundManualExists());
  EXPECT_TRUE(DirectSoundManualPlaying());
}

TEST_F(DirectSoundOutput, OpenFailuresLeaveTheOutputClosed) {
  struct Row {
    const char* name;
    void (*script)(DirectSoundScript&);
    int32_t error;
  };
  const Row rows[] = {
      {"create", [](DirectSoundScript& s) { s.create = DSERR_NODRIVER; }, MIXER_ERR_DS_CREATE},
      {"create with object",
       [](DirectSoundScript& s) { s.create = DSERR_ALLOCATED, s.objectDespiteError = true; },
       MIXER_ERR_DS_CREATE},
      {"cooperative level", [](DirectSoundScript& s) { s.cooperativeLevel = DSERR_ALLOCATED; },
       MIXER_ERR_DS_CREATE},
      {"primary buffer", [](DirectSoundScript& s) { s.createBuffer = DSERR_OUTOFMEMORY; },
       MIXER_ERR_DS_CREATE},
      {"format", [](DirectSoundScript& s) { s.setFormat = DSERR_BADFORMAT; }, MIXER_ERR_DS_CREATE},
      {"lock", [](DirectSoundScript& s) { s.lockFailures = 1; }, MIXER_ERR_DS_LOCK},
      {"unlock", [](DirectSoundScript& s) { s.unlock = DSERR_INVALIDPARAM; }, MIXER_ERR_DS_UNLOCK},
  };
  for (const Row& r : rows) {
    SoundResetForTests();
    SoundSetManualMode(true);
    r.script(DirectSoundTestScript());
    MixerClose();
    StartVoice(44100);
    MixerOpenDS(nullptr);
    EXPECT_EQ(MixerError(), r.error) << r.name;
    EXPECT_FALSE(MixerOutputOpen()) << r.name;
    EXPECT_FALSE(SoundDeviceClaimed()) << r.name;
    EXPECT_EQ(MixerActiveVoices(), 1) << r.name;
  }
  SoundResetForTests();
  SoundSetManualMode(true);
  MixerOpenDS(nullptr);
  EXPECT_EQ(MixerError(), 0);
  MixerOpenDS(nullptr);
  EXPECT_EQ(MixerError(), MIXER_ERR_DS_OPEN);
  MixerCloseDS();
  EXPECT_FALSE(SoundDeviceClaimed());
  EXPECT_EQ(MixerFillDS(8, 8), 0);
  EXPECT_EQ(MixerError(), MIXER_ERR_OUTPUT_CLOSED);
  MixerClose();
  MixerOpenDS(nullptr);
  EXPECT_EQ(MixerError(), MIXER_ERR_NOT_OPEN);
}

TEST_F(DirectSoundOutput, SoftwareEmulationProbe) {
  struct Row {
    const char* name;
    void (*script)(DirectSoundScript&);
    int32_t result;
  };
  const Row rows[] = {
      {"hardware", [](DirectSoundScript&) {}, 0},
      {"software", [](DirectSoundScript& s) { s.bufferLocation = DSBCAPS_LOCSOFTWARE; }, 1},
      {"create", [](DirectSoundScript& s) { s.create = DSERR_NODRIVER; }, MIXER_ERR_DS_CREATE},
      {"cooperative level", [](DirectSoundScript& s) { s.cooperativeLevel = DSERR_ALLOCATED; },
       MIXER_ERR_DS_EMULATION_STEP},
      {"primary buffer", [](DirectSoundScript& s) { s.createBuffer = DSERR_OUTOFMEMORY; },
       MIXER_ERR_DS_EMULATION_STEP},
      {"format", [](DirectSoundScript& s) { s.setFormat = DSERR_BADFORMAT; }, MIXER_ERR_DS_EMULATION_STEP},
  };
  StartVoice(44100);
  for (const Row& r : rows) {
    SoundResetForTests();
    SoundSetManualMode(true);
    r.script(DirectSoundTestScript());
    SetMixerError(12345);
    EXPECT_EQ(MixerIsDSSoftwareEmulation(nullptr), r.result) << r.name;
    if (r.result <= 1) {
      EXPECT_EQ(MixerError(), 0) << r.name;
    }
    EXPECT_FALSE(SoundDeviceClaimed()) << r.name;
  }
  SoundResetForTests();
  SoundSetManualMode(true);
  MixerOpenDS(nullptr);
  EXPECT_EQ(MixerIsDSSoftwareEmulation(nullptr), MIXER_ERR_DS_OPEN);
  MixerClose();
  EXPECT_EQ(MixerIsDSSoftwareEmulation(nullptr), MIXER_ERR_NOT_OPEN);
}

TEST_F(DirectSoundOutput, MixerAt22050PlaysItsOwnRate) {
  StartVoice(22050);
  MixerOpenDS(nullptr);
  EXPECT_EQ(DirectSoundManualFormat().nSamplesPerSec, 22050u);
  EXPECT_EQ(DirectSoundManualFormat().nAvgBytesPerSec, 88200u);
  DirectSoundManualSetCursor(0);
  MixerFillDS(8, 8);
  EXPECT_EQ(MixerOutputWritePosition(), 8u * 128 + 4096);  // blocks of 128 bytes
}

TEST_F(DirectSoundOutput, SecondCallerGetsNothingWhileAFillRunsAndCloseWaits) {
  StartVoice(44100);
  MixerOpenDS(nullptr);
  DirectSoundManualSetCursor(0);
  MixerFillDS(8, 8);
  DirectSoundManualSetCursor(MixerOutputWritePosition());
  const output_test::BusyFill fill = output_test::FillWhileAnotherFillRunsThenClose(8, 8);
  EXPECT_EQ(fill.second, 0);  // the busy word: at once, not after the other fill
  EXPECT_EQ(fill.first, 8);
  EXPECT_TRUE(fill.closeWaited);
  EXPECT_FALSE(MixerOutputOpen());
}

}  // namespace
