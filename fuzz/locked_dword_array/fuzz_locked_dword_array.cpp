// Reads arbitrary bytes as the archive form of the preset value array: nothing may crash, leak or
// allocate beyond what the input holds, and what loads stores and loads back to the same values.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "services/pools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CLockedDWordArray a;
  try {
    CMemFile file(CMemFile::View{}, data, size);
    CArchive ar(&file, CArchive::load);
    a.Serialize(ar);
  } catch (const CArchiveException&) {
    return 0;
  }
  if (static_cast<uint64_t>(a.GetSize()) * 4 > size) std::abort();

  CMemFile out;
  {
    CArchive ar(&out, CArchive::store);
    a.Serialize(ar);
    ar.Close();
  }
  std::vector<uint8_t> stored = out.CopyContents();
  CLockedDWordArray back;
  CMemFile in(CMemFile::View{}, stored.data(), stored.size());
  CArchive ar(&in, CArchive::load);
  back.Serialize(ar);
  if (back.GetSize() != a.GetSize()) std::abort();
  for (int32_t i = 0; i < a.GetSize(); ++i) {
    if (back.GetData()[i] != a.GetData()[i]) std::abort();
  }
  return 0;
}
