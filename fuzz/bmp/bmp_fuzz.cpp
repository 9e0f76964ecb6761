// BMP file images inside archives (the pictures of old mix files) through the DIB reader, then
// everything the pictures do with a DIB: the header questions, saving it again, its palette and its
// device bitmap, whatever its size. Nothing may read outside the block the reader made.
#include <cstddef>
#include <cstdint>

#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "services/bitmap_files.h"
#include "services/pools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CVGlobal* pool = [] {
    auto* p = new CVGlobal;
    p->ReserveMemoryPool(4u << 20);
    return p;
  }();
  CheckBmpFile(data, size);
  CMemFile file(CMemFile::View{}, data, size);
  CArchive ar(&file, CArchive::load);
  DWORD bytes = 0;
  HDIB dib = nullptr;
  try {
    dib = ReadDIBFile(ar, bytes);
  } catch (const CArchiveException&) {
    return 0;
  }
  if (!dib) return 0;
  const BYTE* header = static_cast<const BYTE*>(GlobalLock(dib));
  volatile uint32_t sum = DIBWidth(header) + DIBHeight(header) + DIBPlanes(header) + DIBBitCount(header) +
                          DIBNumColors(header) + PaletteSize(header);
  const BYTE* bits = FindDIBBits(header);
  if (bits < header + bytes) sum = sum + bits[0] + header[bytes - 1];
  GlobalUnlock(dib);

  CMemFile out;
  SaveDIB(dib, out);
  CPalette palette;
  CreateDIBPalette(dib, &palette);
  {
    CPoolGuard guard(pool);
    if (HBITMAP bitmap = DIBToBitmap(dib, palette.GetSafeHandle(), bytes)) DeleteObject(bitmap);
  }
  GlobalFree(dib);
  return 0;
}
