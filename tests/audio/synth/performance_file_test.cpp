// The engine-settings record: its 119-byte file, every older version it reads (with version 4's own
// layout and the transport switch that versions 3 and later drop), damaged files, CopyFrom by the
// destination's version, and Apply/Capture through both sets of engine globals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/synth/performance.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"

namespace {

// The record is taken by non-const reference because storing changes it: Serialize sets version to
// 7, whatever it held before.
std::vector<uint8_t> Store(CPerformance& p) {
  CMemFile file;
  {
    // The inner scope ends the archive before the file is read back. CArchive buffers what it
    // writes, so Close has to flush the rest first; without it CopyContents could return a short
    // file.
    CArchive ar(&file, CArchive::store);
    p.Serialize(ar);
    ar.Close();
  }
  return file.CopyContents();
}

// An exception raised inside Serialize passes straight through to the caller, which the truncation
// test relies on.
void Load(const std::vector<uint8_t>& bytes, CPerformance& p) {
  CMemFile file(CMemFile::View{}, bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  p.Serialize(ar);
  ar.Close();
}

// A record whose every field differs from the defaults and from the sentinel below.
CPerformance FileValues() {
  // The doubles below are exact in binary (0.125, 0.375, -1.5, -2.5), so they can be compared with
  // == after a round trip. The small integers also fit the narrower widths the file gives some
  // fields, such as the single byte for voices.
  CPerformance p;
  p.maxBlocks = 3;
  p.leadBlocks = 4;
  p.backEndBlocks = 5;
  p.spareCount = 6;
  p.voices = 7;
  for (int i = 0; i < kDisplaySwitchCount; ++i) p.displaySwitches[i] = 10 + i;
  p.pumpWhileLoading = 21;
  p.recorderSwitch = 22;
  p.useMMX = 23;
  p.rate44k = 24;
  p.averageGainTarget = -1.5;
  p.silenceThreshold = -2.5;
  p.transportSwitch = 25;
  p.optionFlag = 26;
  p.graphicsValue = 27;
  p.silencePreTime = 0.125;
  p.silencePostTime = 0.375;
  p.trimSilence = 28;
  p.gainAdjustment = 29;
  p.recordBeep = 30;
  p.recordIndicator = 31;
  p.mixerType = 2;
  p.device = 3;
  return p;
}

CPerformance Sentinel() {
  CPerformance p;
  p.maxBlocks = p.leadBlocks = p.backEndBlocks = p.spareCount = -7;
  // The file keeps voices in one unsigned byte, where -7 would turn into 249, so this field gets a
  // sentinel that fits.
  p.voices = 99;
  for (int32_t& s : p.displaySwitches) s = -7;
  p.pumpWhileLoading = p.recorderSwitch = p.useMMX = p.rate44k = -7;
  p.averageGainTarget = p.silenceThreshold = p.silencePreTime = p.silencePostTime = -7.0;
  p.transportSwitch = p.optionFlag = p.graphicsValue = -7;
  p.trimSilence = p.gainAdjustment = p.recordBeep = p.recordIndicator = -7;
  p.mixerType = p.device = -7;
  return p;
}

class Bytes {
 public:
  // Appends the raw bytes of the value without padding, so offsets in the file follow from the
  // widths alone. Callers name T explicitly, which converts the field to its width in the file: a
  // device of -1 put as uint16_t becomes FF FF. The returned reference lets calls chain in file
  // order.
  template <class T>
  Bytes& Put(T v) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));  // the build machine is little-endian, as the files are
    out_.insert(out_.end(), raw, raw + sizeof(T));
    return *this;
  }
  std::vector<uint8_t> out_;
};

// A file as each older version of the program wrote it, straight from the layout table.
std::vector<uint8_t> FileOfVersion(uint16_t version, const CPerformance& f) {
  // The bytes are built without calling Serialize, so a field moved or resized there shows up as a
  // mismatch instead of cancelling out between store and load.
  Bytes b;
  b.Put<uint16_t>(version);
  // The header keeps the number it was given while the layout stops at 7: version 99 writes 99
  // followed by the version 7 fields.
  const uint16_t v = version > 7 ? 7 : version;
  if (v >= 1) {
    b.Put<int32_t>(f.maxBlocks)
        .Put<int32_t>(f.leadBlocks)
        .Put<int32_t>(f.backEndBlocks)
        .Put<uint8_t>(f.voices);
    for (int32_t s : f.displaySwitches) b.Put<int32_t>(s);
    b.Put<int32_t>(f.pumpWhileLoading)
        .Put<int32_t>(f.recorderSwitch)
        .Put<int32_t>(f.useMMX)
        .Put<int32_t>(f.rate44k);
    b.Put<double>(f.averageGainTarget).Put<double>(f.silenceThreshold);
  }
  if (v >= 2) b.Put<int32_t>(f.transportSwitch);
  if (v >= 3) b.Put<int32_t>(f.optionFlag).Put<int32_t>(f.graphicsValue);
  // Version 4 has the output pair here, right after graphicsValue, which makes 79 + 4 = 83 bytes.
  // Version 5 leaves it out and version 7 puts it at the very end, so the test has to be for
  // equality and not >=.
  if (v == 4) b.Put<uint16_t>(f.mixerType).Put<uint16_t>(f.device);
  if (v >= 5) {
    b.Put<double>(f.silencePreTime).Put<double>(f.silencePostTime);
    b.Put<int32_t>(f.trimSilence).Put<int32_t>(f.gainAdjustment).Put<int32_t>(f.recordBeep);
    b.Put<int32_t>(f.recordIndicator);
  }
  if (v >= 6) b.Put<int32_t>(f.spareCount);
  if (v >= 7) b.Put<uint16_t>(f.mixerType).Put<uint16_t>(f.device);
  return b.out_;
}

TEST(PerformanceFile, DefaultsMakeThe119ByteFileAndComeBackWhole) {
  CPerformance defaults;
  const std::vector<uint8_t> first = Store(defaults);
  ASSERT_EQ(first.size(), static_cast<size_t>(kPerformanceFileBytes));
  // Copies the bytes out because most fields sit at unaligned offsets. The second argument only
  // supplies the type to read; its value is ignored.
  auto at = [&](size_t offset, auto value) {
    decltype(value) v;
    std::memcpy(&v, first.data() + offset, sizeof v);
    return v;
  };
  EXPECT_EQ(at(0, uint16_t{}), 7);
  EXPECT_EQ(at(2, int32_t{}), 8);
  EXPECT_EQ(at(6, int32_t{}), 8);
  EXPECT_EQ(at(10, int32_t{}), 12);
  // This single byte puts the fields after it at odd offsets, from 15 onwards.
  EXPECT_EQ(first[14], 48);
  EXPECT_EQ(at(15, int32_t{}), 1);
  EXPECT_EQ(at(43, int32_t{}), 1);
  EXPECT_EQ(at(51, double{}), -55.0);
  EXPECT_EQ(at(59, double{}), -95.0);
  EXPECT_EQ(at(79, double{}), 0.05);
  EXPECT_EQ(at(87, double{}), 0.25);
  EXPECT_EQ(at(107, int32_t{}), 1);
  EXPECT_EQ(at(111, int32_t{}), 20);
  EXPECT_EQ(at(115, uint16_t{}), 0);
  EXPECT_EQ(at(117, uint16_t{}), 0);

  // Starting from the sentinel means that a field the load skipped would still hold -7 and fail
  // the comparison.
  CPerformance read = Sentinel();
  Load(first, read);
  EXPECT_TRUE(read == defaults);
  EXPECT_EQ(Store(read), first);
}

TEST(PerformanceFile, EveryFieldRoundTripsButTheTransportSwitch) {
  CPerformance written = FileValues();
  written.version = 3;  // storing always writes version 7
  written.device = -1;  // the wave mapper survives the unsigned word
  const std::vector<uint8_t> bytes = Store(written);
  EXPECT_EQ(written.version, 7);
  // The transport switch is in the stored bytes with its value 25; it is the load that drops it,
  // so only the expected record is changed below.
  EXPECT_EQ(bytes, FileOfVersion(7, written));

  CPerformance read;
  Load(bytes, read);
  CPerformance expected = written;
  expected.transportSwitch = 0;
  EXPECT_TRUE(read == expected);
  // Stored as 0xFFFF, the value has to be read back as a signed 16-bit number, or it would become
  // 65535.
  EXPECT_EQ(read.device, -1);
}

TEST(PerformanceFile, EachVersionReadsItsOwnFieldsAndLeavesTheRest) {
  struct Row {
    uint16_t version;
    size_t bytes;
  };
  // Sizes grow by what each layout adds: version 5 is 79 + 32 = 111, since it lacks the four bytes
  // of version 4. Version 0 holds nothing but its number, and versions above 7 are read as 7.
  const Row rows[] = {{0, 2},   {1, 67},  {2, 71},  {3, 79},  {4, 83},
                      {5, 111}, {6, 115}, {7, 119}, {8, 119}, {99, 119}};
  const CPerformance f = FileValues();
  const CPerformance s = Sentinel();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.version);
    const std::vector<uint8_t> bytes = FileOfVersion(r.version, f);
    ASSERT_EQ(bytes.size(), r.bytes);
    CPerformance p = Sentinel();
    Load(bytes, p);
    const uint16_t v = r.version > 7 ? 7 : r.version;
    auto pick = [&](bool fromFile, auto fileValue, auto sentinelValue) {
      return fromFile ? fileValue : sentinelValue;
    };
    // The record takes the number as the file states it, so 99 stays 99 although the fields are
    // read by the version 7 layout.
    EXPECT_EQ(p.version, r.version);
    EXPECT_EQ(p.maxBlocks, pick(v >= 1, f.maxBlocks, s.maxBlocks));
    EXPECT_EQ(p.backEndBlocks, pick(v >= 1, f.backEndBlocks, s.backEndBlocks));
    EXPECT_EQ(p.voices, pick(v >= 1, f.voices, s.voices));
    EXPECT_EQ(p.displaySwitches[4], pick(v >= 1, f.displaySwitches[4], s.displaySwitches[4]));
    EXPECT_EQ(p.rate44k, pick(v >= 1, f.rate44k, s.rate44k));
    EXPECT_EQ(p.silenceThreshold, pick(v >= 1, f.silenceThreshold, s.silenceThreshold));
    // Version 2 keeps the switch it stored; from version 3 on it always comes back 0.
    EXPECT_EQ(p.transportSwitch, v < 2 ? s.transportSwitch : v == 2 ? f.transportSwitch : 0);
    EXPECT_EQ(p.optionFlag, pick(v >= 3, f.optionFlag, s.optionFlag));
    EXPECT_EQ(p.graphicsValue, pick(v >= 3, f.graphicsValue, s.graphicsValue));
    EXPECT_EQ(p.silencePreTime, pick(v >= 5, f.silencePreTime, s.silencePreTime));
    EXPECT_EQ(p.recordIndicator, pick(v >= 5, f.recordIndicator, s.recordIndicator));
    EXPECT_EQ(p.spareCount, pick(v >= 6, f.spareCount, s.spareCount));
    // Versions 5 and 6 store no output pair, so the record keeps what it had before the load.
    EXPECT_EQ(p.mixerType, pick(v == 4 || v >= 7, f.mixerType, s.mixerType));
    EXPECT_EQ(p.device, pick(v == 4 || v >= 7, f.device, s.device));
  }
}

TEST(PerformanceFile, TruncatedFilesRaiseEndOfFile) {
  const CPerformance f = FileValues();
  for (uint16_t version : {1, 4, 7}) {
    std::vector<uint8_t> whole = FileOfVersion(version, f);
    // Cuts at 0 and 1 break the version word itself, 14 ends just before the voices byte (2 + 3 *
    // 4), and the last one splits the final field.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{14}, whole.size() - 1}) {
      SCOPED_TRACE(testing::Message() << "version " << version << " cut to " << cut);
      std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
      CPerformance p;
      try {
        Load(bytes, p);
        ADD_FAILURE() << "read a truncated file";
      } catch (CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
      }
    }
  }
}

TEST(PerformanceRecord, CopyFromTakesWhatTheDestinationsVersionHolds) {
  const CPerformance src = FileValues();
  for (uint16_t version = 1; version <= 7; ++version) {
    SCOPED_TRACE(version);
    CPerformance d = Sentinel();
    // The destination's version decides what is taken and stays unchanged by the copy; spareCount
    // is taken at every version tested, although files hold it only from version 6.
    d.version = version;
    d.CopyFrom(src);
    const CPerformance s = Sentinel();
    EXPECT_EQ(d.version, version);
    EXPECT_EQ(d.maxBlocks, src.maxBlocks);
    EXPECT_EQ(d.leadBlocks, src.leadBlocks);
    EXPECT_EQ(d.backEndBlocks, src.backEndBlocks);
    EXPECT_EQ(d.spareCount, src.spareCount);
    EXPECT_EQ(d.voices, src.voices);
    EXPECT_EQ(d.displaySwitches[0], src.displaySwitches[0]);
    EXPECT_EQ(d.rate44k, src.rate44k);
    EXPECT_EQ(d.averageGainTarget, src.averageGainTarget);
    EXPECT_EQ(d.silenceThreshold, src.silenceThreshold);
    EXPECT_EQ(d.transportSwitch, version >= 2 ? src.transportSwitch : s.transportSwitch);
    EXPECT_EQ(d.optionFlag, version >= 3 ? src.optionFlag : s.optionFlag);
    EXPECT_EQ(d.graphicsValue, version >= 3 ? src.graphicsValue : s.graphicsValue);
    // The copy thresholds are not those of the file: these fields are copied from version 4 and
    // the output pair from 6, whereas files store them from 5 and, apart from version 4, from 7.
    // Don't derive one set from the other.
    EXPECT_EQ(d.silencePostTime, version >= 4 ? src.silencePostTime : s.silencePostTime);
    EXPECT_EQ(d.recordBeep, version >= 4 ? src.recordBeep : s.recordBeep);
    EXPECT_EQ(d.mixerType, version >= 6 ? src.mixerType : s.mixerType);
    EXPECT_EQ(d.device, version >= 6 ? src.device : s.device);
  }
}

TEST(PerformanceRecord, ApplyAndCaptureGoThroughBothSetsOfEngineGlobals) {
  // The globals are shared by the whole process, so they are reset before the test and again at
  // its end to keep its values out of other tests.
  ResetEngineGlobals();
  CPerformance p = FileValues();
  // Only the low 16 bits arrive: 0x10005 becomes 5, and 0x2FFFF becomes 0xFFFF, which reads as -1
  // in a signed 16-bit global.
  p.maxBlocks = 0x10005;  // applied as 16 bits
  p.spareCount = 0x2FFFF;
  p.Apply();
  EXPECT_EQ(SynthEngine().maxBlocks, 5);
  EXPECT_EQ(SynthEngine().leadBlocks, 4);
  EXPECT_EQ(SynthEngine().backEndBlocks, 5);
  EXPECT_EQ(SynthEngine().mixerType, 2);
  EXPECT_EQ(SynthEngine().device, 3);
  EXPECT_EQ(Engine().spareCount, -1);
  EXPECT_EQ(Engine().voices, 7);
  EXPECT_EQ(Engine().displaySwitches[1], 11);
  EXPECT_EQ(Engine().recorderSwitch, 22);
  EXPECT_EQ(Engine().transportSwitch, 25);
  EXPECT_EQ(Engine().graphicsValue, 27);
  EXPECT_EQ(Engine().MixerRate(), 44100);
  // Applying a record does not by itself mark the settings as loaded.
  EXPECT_EQ(Engine().settingsLoaded, 0);

  // The globals are changed after Apply so that Capture has to read them; returning the applied
  // record would give 2, 3 and 4 here.
  SynthEngine().mixerType = 1;
  SynthEngine().device = -1;
  SynthEngine().leadBlocks = 12;
  Engine().rate44k = 0;
  EXPECT_EQ(Engine().MixerRate(), 22050);
  CPerformance captured = Sentinel();
  captured.Capture();
  EXPECT_EQ(captured.maxBlocks, 5);
  EXPECT_EQ(captured.leadBlocks, 12);
  // Capture sees the narrowed global, so the 0x2FFFF that was applied does not come back.
  EXPECT_EQ(captured.spareCount, -1);
  EXPECT_EQ(captured.mixerType, 1);
  EXPECT_EQ(captured.device, -1);
  EXPECT_EQ(captured.rate44k, 0);
  EXPECT_EQ(captured.pumpWhileLoading, 21);
  // Fields that never reach a global stay as they were.
  EXPECT_EQ(captured.optionFlag, -7);
  EXPECT_EQ(captured.silencePreTime, -7.0);
  EXPECT_EQ(captured.recordIndicator, -7);
  ResetEngineGlobals();
}

}  // namespace
