// Reads arbitrary bytes as an archive. The first byte picks the reading and the buffer size: a run of
// tagged objects (stored again and re-read, which must give the same bytes twice), objects by the
// framework's plain rule, or a mix of strings, counts, arrays, class records and text lines. Only
// CArchiveException may come out; nothing may leak, and no single allocation may outgrow the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/archive/fuzz_classes.h"
#include "platform/framework/framework.h"
#include "tests/platform/framework/alloc_probe.h"

namespace {

std::vector<uint8_t> StoreAll(const std::vector<CObject*>& objects) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  for (const CObject* o : objects) ar << o;
  ar.Close();
  return file.CopyContents();
}

// Tagged objects until the input ends; the objects read, or false when the input was refused.
bool ReadObjects(const uint8_t* data, size_t size, int bufferSize, std::vector<CObject*>& out) {
  CMemFile file(CMemFile::View{}, data, size);
  CArchive ar(&file, CArchive::load, bufferSize);
  try {
    while (ar.GetBytesLeft() > 0) out.push_back(ar.ReadOwnedObject(PLIVEX_RUNTIME_CLASS(FBase), true));
  } catch (const CArchiveException&) {
    return false;
  }
  return true;
}

void RoundTrip(const uint8_t* data, size_t size, int bufferSize) {
  std::vector<CObject*> first;
  if (!ReadObjects(data, size, bufferSize, first)) return;
  std::vector<uint8_t> once = StoreAll(first);
  std::vector<CObject*> second;
  if (!ReadObjects(once.data(), once.size(), bufferSize, second)) std::abort();
  if (StoreAll(second) != once) std::abort();
}

void ReadPlain(const uint8_t* data, size_t size, int bufferSize) {
  CMemFile file(CMemFile::View{}, data, size);
  CArchive ar(&file, CArchive::load, bufferSize);
  try {
    while (ar.GetBytesLeft() > 0) {
      CObject* o;
      ar >> o;
    }
  } catch (const CArchiveException&) {
  }
}

void ReadMixed(const uint8_t* data, size_t size, int bufferSize) {
  CMemFile file(CMemFile::View{}, data, size);
  CArchive ar(&file, CArchive::load, bufferSize);
  try {
    while (ar.GetBytesLeft() > 0) {
      uint8_t what;
      ar >> what;
      switch (what % 10) {
        case 0: {
          CString s;
          ar >> s;
          break;
        }
        case 1:
          ar.ReadCount(1);
          break;
        case 2: {
          CStringArray a;
          a.Serialize(ar);
          break;
        }
        case 3: {
          CDWordArray a;
          a.Serialize(ar);
          break;
        }
        case 4: {
          CWordArray a;
          a.Serialize(ar);
          break;
        }
        case 5: {
          CByteArray a;
          a.Serialize(ar);
          break;
        }
        case 6: {
          CString line;
          ar.ReadString(line);
          break;
        }
        case 7: {
          uint32_t schema;
          ar.ReadClass(PLIVEX_RUNTIME_CLASS(FBase), &schema);
          break;
        }
        case 8:
          ar.ReadObjectReference(nullptr);
          break;
        default: {
          uint8_t n;
          ar >> n;
          uint8_t block[255];
          ar.Read(block, n);
          break;
        }
      }
    }
  } catch (const CArchiveException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RestrictToFuzzClasses();
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const int bufferSize = 64 << ((mode >> 2) & 3);
  ++data;
  --size;

  size_t largest = 0;
  {
    AllocProbe probe;
    switch (mode & 3) {
      case 0:
      case 1:
        RoundTrip(data, size, bufferSize);
        break;
      case 2:
        ReadPlain(data, size, bufferSize);
        break;
      default:
        ReadMixed(data, size, bufferSize);
        break;
    }
    largest = probe.Largest();
  }
  // The archive's buffer and maps grow with the input, never with what a count claims.
  if (largest > 64 * 1024 + 64 * size) std::abort();
  if (!FreeAllFuzzObjects()) std::abort();
  return 0;
}
