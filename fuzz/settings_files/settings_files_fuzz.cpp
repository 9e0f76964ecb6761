// The engine-settings, preferences and MIDI delay readers take bytes from files anyone may have edited.
// Each input goes to all three: a read either succeeds or raises one of the framework's exceptions, and
// whatever was read stores and reads back to the same record. The engine settings need one pass more:
// a file of version 3 or later drops the transport switch it holds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/synth/performance.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "song/midi_delay.h"
#include "song/preferences.h"

namespace {

template <class Record>
bool Read(const uint8_t* data, size_t size, Record& r) {
  try {
    CMemFile file(CMemFile::View{}, data, size);
    CArchive ar(&file, CArchive::load);
    r.Serialize(ar);
    ar.Close();
    return true;
  } catch (CArchiveException&) {
  } catch (CFileException&) {
  } catch (CMemoryException&) {
  }
  return false;
}

template <class Record>
std::vector<uint8_t> Write(Record& r) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  r.Serialize(ar);
  ar.Close();
  return file.CopyContents();
}

template <class Record>
void RoundTrip(const uint8_t* data, size_t size) {
  Record first;
  if (!Read(data, size, first)) return;
  const std::vector<uint8_t> once = Write(first);
  Record second;
  if (!Read(once.data(), once.size(), second)) std::abort();
  const std::vector<uint8_t> twice = Write(second);
  Record third;
  if (!Read(twice.data(), twice.size(), third)) std::abort();
  if (Write(third) != twice) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RoundTrip<CPerformance>(data, size);
  RoundTrip<CPreferences>(data, size);
  RoundTrip<CMidiDelay>(data, size);
  return 0;
}
