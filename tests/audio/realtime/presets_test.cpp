// The real-time effect presets: their defaults and parameter tables, what they push into the host,
// their stream inside a mix, and blocks from damaged or hostile files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "audio/realtime/realtime_presets.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "resources/strings.h"
#include "services/registry_access.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A host that writes down every call.
struct HostLog {
  std::vector<std::string> calls;
  uint32_t bytesPerPreset = 1000;
  HostLog() {
    // The host calls are one table for the process, and the lambdas put into it capture this
    // object. The destructor must reset the table, or later calls would reach a log that no longer
    // exists.
    RealTimeHostCalls& h = GetRealTimeHostCalls();
    h.MixerSetRealTimeDSPAlgorithm = [this](int slot, int code) {
      Add("algorithm " + std::to_string(slot) + " " + std::to_string(code));
    };
    // Only the first and last parameters are logged. std::to_string writes six decimals, which is
    // why the expected texts read like 0.015000.
    h.MixerSetRealTimeDSP = [this](int slot, float p1, float, float, float, float, float p6) {
      Add("params " + std::to_string(slot) + " " + std::to_string(p1) + " " + std::to_string(p6));
    };
    h.MixerSetProcessingGeometry = [this](int g) { Add("geometry " + std::to_string(g)); };
    h.MixerSetFXGain = [this](float g) { Add("gain " + std::to_string(g)); };
    h.MixerSetFXMix = [this](float m) { Add("mix " + std::to_string(m)); };
    h.MixerSetDSPOn = [this] { Add("on"); };
    h.MixerSetDSPOff = [this] { Add("off"); };
    h.MixerSetPreset = [this](int p) { Add("preset " + std::to_string(p)); };
    h.MixerInitPreset = [this](int p) {
      Add("init " + std::to_string(p));
      // Each preset reports a different size, 1000 for the first up to 1011 for the twelfth, so a
      // size stored under the wrong index is noticed.
      return bytesPerPreset + static_cast<uint32_t>(p);
    };
    h.MixerDestroyAll = [this] { Add("destroyAll"); };
  }
  ~HostLog() { ResetRealTimeHostCalls(); }
  void Add(const std::string& s) { calls.push_back(s); }
  int Count(const std::string& prefix) const {
    int n = 0;
    // rfind with position 0 matches only at the start of the string, and the comparison adds 1 or
    // 0. Callers end the prefix with a space so that a longer call name cannot match.
    for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
};

Bytes Store(CRealTimeDSPPresets& presets) {
  CMemFile mem;
  CArchive ar(&mem, CArchive::store);
  presets.Serialize(ar);
  // Closing the archive flushes what it still buffers into the memory file, so it must happen
  // before the bytes are copied.
  ar.Close();
  return mem.CopyContents();
}

void Load(CRealTimeDSPPresets& presets, const Bytes& bytes) {
  CMemFile mem(CMemFile::View{}, bytes.data(), bytes.size());
  CArchive ar(&mem, CArchive::load);
  presets.Serialize(ar);
}

class Presets : public ::testing::Test {
 protected:
  Presets() {
    ResetShellState();
    ResetRealTimeHostCalls();
    // What an earlier test of the same process wrote there would change the defaults.
    for (const char* key : {"Effects", "VELT Prompt"})
      RegDeleteKeyA(HKEY_LOCAL_MACHINE, AppRegistryKeyPath(key));
  }
  ~Presets() override { ResetRealTimeHostCalls(); }
};

TEST_F(Presets, EveryAlgorithmHasItsParameterTable) {
  struct Case {
    uint16_t code;
    int param;
    const char* name;
    float value, minimum, maximum;
    uint16_t id, kind;
  };
  // Each row checks one parameter, not a whole algorithm. The delay's last parameter starts at 15
  // although its maximum is 1: defaults are taken as they stand, without clamping, and this one is
  // replaced once a tempo is set.
  const Case cases[] = {
      {kRtFlange, 0, "Delay Time", 0.002f, 0.0001f, 0.1f, 10, 0},
      {kRtFlange, 3, "Feedback", 0.5f, 0.0f, 1.0f, 13, 0},
      {kRtFlange, 4, "Unused", 1.0f, 0.0f, 1.0f, 0, 0},
      {kRtDelay, 0, "Delay Time", 0.05f, 0.01f, 0.2f, 30, 0},
      {kRtDelay, 3, "0(msec); 1(16ths)", 0.0f, 0.0f, 1.0f, 0, 0},
      {kRtDelay, 5, "Unused", 15.0f, 0.0f, 1.0f, 0, kRealTimeKindTempo},
      {kRtReverb, 3, "Cutoff Freq.", 20000.0f, 100.0f, 20000.0f, 0, 0},
      {kRtReverb, 5, "Gate", 1.0f, 0.0f, 3.0f, 44, 0},
      {kRtLowPass, 0, "Frequency", 1000.0f, 100.0f, 10000.0f, 2, 0},
      {kRtBandPass, 1, "Quality", 5.0f, 1.0f, 20.0f, 3, 0},
      {kRtHighPass, 2, "Gain", 1.0f, 0.0f, 2.0f, 1, 0},
      {kRtDistortion, 0, "Overdrive", 3.0f, 0.0f, 20.0f, 20, 0},
      {kRtDistortion, 1, "Gain", 0.25f, 0.01f, 1.0f, 21, 0},
      {kRtDistortion, 2, "Unused", 0.0f, 0.0f, 1.0f, 0, 0},
      {kRtEmpty, 0, "Unused", 1.0f, 0.0f, 1.0f, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " P" + std::to_string(c.param + 1));
    CRealTimeDSP dsp;
    dsp.SetAlgorithm(c.code);
    EXPECT_EQ(dsp.GetAlgorithm(), c.code);
    EXPECT_EQ(dsp.GetParameterName(c.param), CString(c.name));
    EXPECT_FLOAT_EQ(dsp.GetValue(c.param), c.value);
    EXPECT_FLOAT_EQ(dsp.GetMinimum(c.param), c.minimum);
    EXPECT_FLOAT_EQ(dsp.GetMaximum(c.param), c.maximum);
    EXPECT_FLOAT_EQ(dsp.GetRange(c.param), c.maximum - c.minimum);
    EXPECT_EQ(dsp.GetIdentifier(c.param), c.id);
    EXPECT_EQ(dsp.GetKind(c.param), c.kind);
  }
}

TEST_F(Presets, ADelayFollowsTheTempoInSixteenths) {
  CRealTimeDSP dsp;
  dsp.SetAlgorithm(kRtDelay);
  dsp.SetTempo(120.0f);
  // A sixteenth is a quarter of a beat, 60 / tempo / 4 seconds: 0.125 at 120 beats per minute and
  // 0.25 at 60. Only the parameter of the tempo kind follows; the delay time itself stays at 0.05.
  EXPECT_FLOAT_EQ(dsp.GetValue(5), 0.125f);
  EXPECT_FLOAT_EQ(dsp.GetSixteenth(), 0.125f);
  dsp.SetTempo(60.0f);
  EXPECT_FLOAT_EQ(dsp.GetValue(5), 0.25f);
  EXPECT_FLOAT_EQ(dsp.GetValue(0), 0.05f);
}

TEST_F(Presets, ApplyPushesTheMasterAndEverySlotIntoTheHost) {
  HostLog host;
  CRealTimeDSPMaster master;
  master.SetSwitch(1);
  master.SetGeometry(3);
  master.SetParameterValue(0, 0.5f);
  master.GetSlot(1).SetAlgorithm(kRtReverb);
  master.GetSlot(4).SetAlgorithm(kRtDelay);
  master.Apply();
  // The whole log is compared, so the order counts, with each slot's algorithm ahead of its
  // parameters. It also shows that the setters above sent nothing by themselves. The delay goes
  // out with its sixth parameter still at 15, because the tempo is filled in afterwards.
  const std::vector<std::string> expected = {"on",
                                             "geometry 3",
                                             "gain 0.500000",
                                             "mix 1.000000",
                                             "algorithm 0 0",
                                             "params 0 1.000000 1.000000",
                                             "algorithm 1 5",
                                             "params 1 0.015000 1.000000",
                                             "algorithm 2 0",
                                             "params 2 1.000000 1.000000",
                                             "algorithm 3 0",
                                             "params 3 1.000000 1.000000",
                                             "algorithm 4 4",
                                             "params 4 0.050000 15.000000"};
  EXPECT_EQ(host.calls, expected);
  // Then every slot is at the master's tempo.
  EXPECT_FLOAT_EQ(master.GetSlot(4).GetValue(5), 0.125f);
  host.calls.clear();
  master.Reset();
  // Reset clears the slots in the master only; the host hears just the geometry and the switch.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"geometry 0", "off"}));
  EXPECT_EQ(master.GetSlot(1).GetAlgorithm(), kRtEmpty);
  EXPECT_EQ(master.GetSwitch(), 0);
}

TEST_F(Presets, TheDefaultsAreTwelveDisabledPresetsNamedFromTheRegistry) {
  HostLog host;
  // Registry names count from 1, so "Slot #3" is the preset at index 2. Its file name contains
  // "Empty", and it is the one preset whose empty flag is expected to be set below.
  ASSERT_EQ(WriteAppRegistryString("Effects", "Slot #3", "My Empty Room.rfx"), 1);
  ASSERT_EQ(WriteAppRegistryString("VELT Prompt", "Directory", "C:\\Velt\\"), 1);
  CRealTimeDSPPresets presets;
  EXPECT_EQ(presets.GetPresetCount(), 0);
  EXPECT_EQ(presets.GetCurrent(), nullptr);
  presets.BuildDefaults();
  ASSERT_EQ(presets.GetPresetCount(), 12);
  EXPECT_EQ(presets.GetCurrentIndex(), 0);
  EXPECT_EQ(presets.GetCurrent(), presets.GetPreset(0));
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(presets.GetDisplayName(i), CString(LoadStringText(689).c_str()));
    EXPECT_FLOAT_EQ(presets.GetPreset(i)->GetFXSendGain(), 1.0f);
    EXPECT_FLOAT_EQ(presets.GetPreset(i)->GetFXMix(), 1.0f);
    EXPECT_EQ(presets.GetEmptyFlag(i), i == 2 ? 1 : 0);
    EXPECT_EQ(presets.GetMemory(i), 1000u + static_cast<uint32_t>(i));
  }
  EXPECT_EQ(presets.GetFileName(2), CString("C:\\Velt\\My Empty Room.rfx"));
  // A slot without a registry entry gets a file name numbered from 1, placed after the same
  // directory.
  EXPECT_EQ(presets.GetFileName(0), CString("C:\\Velt\\Preset1.rfx"));
  // The extra 66 is the sum of the indices 0 to 11 that the log adds to each preset's 1000 bytes.
  EXPECT_EQ(presets.GetTotalMemory(), 12u * 1000u + 66u);
  // Names outside the twelve are ignored.
  presets.SetDisplayName(12, "x");
  presets.SetDisplayName(-1, "x");
  EXPECT_EQ(presets.GetDisplayName(12), CString());
}

TEST_F(Presets, StoringAndReadingKeepEverySetting) {
  HostLog host;
  CRealTimeDSPPresets presets;
  presets.BuildDefaults();
  CRealTimeDSPMaster* first = presets.GetPreset(0);
  first->SetGeometry(5);
  first->GetSlot(0).SetAlgorithm(kRtFlange);
  // The 7 comes back as the parameter's spare value, and the limits 0.25 and 0.75 as a range of
  // 0.5, so both are checked after loading.
  first->GetSlot(0).SetParameterRange(1, 7, 0.25f, 0.75f);
  first->GetSlot(3).SetAlgorithm(kRtDistortion);
  first->GetSlot(3).SetParameterValue(0, 11.0f);
  presets.GetPreset(1)->GetSlot(2).SetAlgorithm(kRtReverb);
  presets.SetDisplayName(1, "Hall");
  const Bytes bytes = Store(presets);

  // The first master carries a new class record, the others the class's index.
  const std::string name = "CRealTimeDSPMaster";
  ASSERT_GT(bytes.size(), 16u);
  // Layout of the start: a 16-bit version, a 32-bit current index, a 16-bit count at byte 6, then
  // the first object's tag. The tag 0xFFFF announces a new class and is followed by schema, name
  // length and name, so the name begins at byte 14.
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[6], 12);  // the count
  EXPECT_EQ(bytes[8], 0xFF);
  EXPECT_EQ(bytes[9], 0xFF);
  EXPECT_EQ(bytes[10], 1);  // schema
  EXPECT_EQ(bytes[12], name.size());
  EXPECT_EQ(std::string(bytes.begin() + 14, bytes.begin() + 14 + static_cast<long>(name.size())), name);

  CRealTimeDSPPresets again;
  Load(again, bytes);
  ASSERT_EQ(again.GetPresetCount(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(again.GetPreset(i)->SameSettings(*presets.GetPreset(i))) << i;
  EXPECT_EQ(again.GetPreset(0)->GetGeometry(), 5);
  EXPECT_EQ(again.GetPreset(0)->GetSlot(0).GetSpare(1), 7);
  EXPECT_FLOAT_EQ(again.GetPreset(0)->GetSlot(0).GetRange(1), 0.5f);
  EXPECT_EQ(again.GetDisplayName(1), CString("Hall"));
  // Storing the loaded presets must give the same bytes again, which also covers fields that have
  // no check of their own here.
  EXPECT_EQ(Store(again), bytes);
}

TEST_F(Presets, AnEmptyFlagResetsItsPresetAfterALoad) {
  HostLog host;
  ASSERT_EQ(WriteAppRegistryString("Effects", "Slot #3", "Empty.rfx"), 1);
  CRealTimeDSPPresets presets;
  presets.BuildDefaults();
  presets.GetPreset(2)->GetSlot(0).SetAlgorithm(kRtReverb);
  presets.SetDisplayName(2, "Room");
  const Bytes bytes = Store(presets);
  CRealTimeDSPPresets again;
  Load(again, bytes);
  EXPECT_EQ(again.GetPreset(2)->GetSlot(0).GetAlgorithm(), kRtEmpty);
  // The reset after a load leaves a send gain of 0.7, while BuildDefaults gives 1.0. The value
  // therefore shows that the reset took place and not a fresh set of defaults.
  EXPECT_FLOAT_EQ(again.GetPreset(2)->GetFXSendGain(), 0.7f);
  EXPECT_EQ(again.GetDisplayName(2), CString(LoadStringText(689).c_str()));
  EXPECT_EQ(again.GetCurrentIndex(), 0);
}

// A block written by hand: `masters` masters as the class writes them, the given current index.
Bytes Block(int masters, int32_t current, uint16_t slotVersion = 1) {
  CRealTimeDSPPresets source;
  source.BuildDefaults();
  Bytes masterBytes;
  {
    CMemFile mem;
    CArchive ar(&mem, CArchive::store);
    // Calling Serialize directly writes the master's contents without a class tag, so the tags can
    // be put in by hand below.
    source.GetPreset(0)->Serialize(ar);
    ar.Close();
    masterBytes = mem.CopyContents();
  }
  if (slotVersion != 1) masterBytes[0] = static_cast<uint8_t>(slotVersion);
  Bytes b = {2, 0};
  // The index is written low byte first. Going through an unsigned value turns -1 into four bytes
  // of 0xFF.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(current) >> (8 * i)));
  b.push_back(static_cast<uint8_t>(masters));
  b.push_back(0);
  const std::string name = "CRealTimeDSPMaster";
  for (int i = 0; i < masters; ++i) {
    if (i == 0) {
      b.insert(b.end(), {0xFF, 0xFF, 1, 0, static_cast<uint8_t>(name.size()), 0});
      b.insert(b.end(), name.begin(), name.end());
    } else {
      // Later objects refer back to the class already written: 0x8001 is class index 1 with the
      // high bit marking a class tag.
      b.insert(b.end(), {1, 0x80});
    }
    b.insert(b.end(), masterBytes.begin(), masterBytes.end());
  }
  b.insert(b.end(), {0, 0, 0, 0});  // no memory words, no names
  return b;
}

TEST_F(Presets, HostileBlocksNeverReachTheHostOutsideItsTwelveSlots) {
  struct Case {
    const char* what;
    Bytes bytes;
    int count;
    bool defaults;
  };
  const Bytes whole = Block(2, 0);
  // `count` is the number of presets expected after the load, and `defaults` marks blocks that are
  // given up and replaced by the twelve default presets. Too many masters or a bad current index
  // do not cause that: the surplus is dropped and the index becomes 0.
  const Case cases[] = {
      {"thirteen masters", Block(13, 12), 12, false},
      {"current -1", Block(2, -1), 2, false},
      {"current 40", Block(3, 40), 3, false},
      {"a slot of version 2", Block(2, 0, 2), 12, true},
      {"cut inside the second master", Bytes(whole.begin(), whole.end() - 40), 12, true},
      {"cut after the version", Bytes(whole.begin(), whole.begin() + 2), 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is declared before the presets, so it is destroyed after them and any call they make
    // on the way out still finds it.
    HostLog host;
    CRealTimeDSPPresets presets;
    Load(presets, c.bytes);
    EXPECT_EQ(presets.GetPresetCount(), c.count);
    EXPECT_EQ(presets.GetCurrentIndex(), 0);
    for (const std::string& call : host.calls) {
      // Of the logged calls, these two carry a preset index. The others carry slots or settings
      // and would be misread by the check.
      if (call.rfind("preset ", 0) == 0 || call.rfind("init ", 0) == 0) {
        const int index = std::stoi(call.substr(call.find(' ') + 1));
        EXPECT_GE(index, 0) << call;
        EXPECT_LT(index, 12) << call;
      }
    }
    if (c.defaults) {
      EXPECT_EQ(presets.GetDisplayName(0), CString(LoadStringText(689).c_str()));
    }
  }
}

TEST_F(Presets, RemoveAllFreesEveryPresetInTheHost) {
  HostLog host;
  CRealTimeDSPPresets presets;
  presets.BuildDefaults();
  host.calls.clear();
  presets.RemoveAll();
  // The release shows up as one priming call for each preset, so the host is told about all twelve
  // before the list is emptied.
  EXPECT_EQ(host.Count("init "), 12);
  EXPECT_EQ(presets.GetPresetCount(), 0);
  EXPECT_EQ(presets.GetPool().GetPoolSize(), kRealTimePresetsPoolBytes);
  // Selecting from an empty list must do nothing and leave no current preset.
  presets.Select(3);
  EXPECT_EQ(presets.GetCurrent(), nullptr);
}

}  // namespace
