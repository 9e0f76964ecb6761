// Arbitrary bytes as a skin archive, read as the studio reads its skin: the header and directory, every
// entry's data, and each entry's picture, whatever its size, converted to every display depth and made
// into an image. The same bytes as a BMP file beside a mix (the splash picture) and as an old mix
// file's picture.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/display/ddraw.h"
#include "platform/display/screen.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "platform/win/paths.h"
#include "services/pools.h"
#include "ui/skin/graphic.h"
#include "ui/skin/graphic_dd.h"
#include "ui/skin/image_archive.h"
#include "ui/skin/pixel_convert.h"

namespace {

// The folder of this run's own for the archive reader that opens files by path.
const fuzz_support::ScratchFolder& Folder() {
  static const fuzz_support::ScratchFolder folder("plivex-skin-fuzz");
  return folder;
}

std::string ArchivePath() { return Folder().windows + "input.zdf"; }

void Convert(const uint8_t* data, size_t size) {
  BmpPicture picture;
  if (!OpenBmpPicture(data, size, &picture)) return;
  PALETTEENTRY table[256];
  ResetSharedColourTable(table);
  for (int depth : {8, 16, 24, 32}) {
    const LONG pitch = picture.width * (depth / 8) + 3;
    std::vector<uint8_t> surface(static_cast<size_t>(pitch) * picture.height);
    FillSurfaceFromPicture(picture, surface.data(), pitch, depth, depth == 16, table);
  }
}

// A small 16-bit screen with DirectDraw open, made once.
struct Display {
  IDirectDraw* dd = nullptr;
  IDirectDrawSurface* primary = nullptr;
  Display() {
    plivex_display::ScreenMode mode;
    mode.width = 160;
    mode.height = 120;
    mode.depth = 16;
    mode.green565 = true;
    plivex_display::ConfigureScreen(mode);
    DirectDrawCreate(nullptr, &dd, nullptr);
    if (dd) {
      dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
      DDSURFACEDESC d{};
      d.dwSize = sizeof d;
      d.dwFlags = DDSD_CAPS;
      d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
      dd->CreateSurface(&d, &primary, nullptr);
    }
  }
};

Display& TheDisplay() {
  static Display display;
  return display;
}

CVGlobal& Pool() {
  static CVGlobal* pool = [] {
    auto* p = new CVGlobal;
    p->ReserveMemoryPool(4u << 20);
    return p;
  }();
  return *pool;
}

// An image of each entry, as start-up makes them (the first with its palette).
void MakeImages(CImageArchive& archive) {
  Display& display = TheDisplay();
  if (!display.primary) return;
  const int count = archive.GetEntryCount();
  for (int n = 1; n <= count && n <= 64; ++n) {
    const uint8_t* entry = archive.GetEntry(n);
    if (!entry) continue;
    CGraphicDD image;
    if (!image.LoadFromArchive(&archive, nullptr, display.dd, display.primary, n, FALSE, FALSE)) continue;
    image.SetGreen565(TRUE);
    if (image.Reload(0, 0, 16, n == 1 ? TRUE : FALSE)) image.Draw(nullptr, 0, 0);
  }
}

// The bytes as the BMP file the studio shows while it starts.
void LoadBmpFile() {
  Display& display = TheDisplay();
  if (!display.primary) return;
  CGraphicDD image(nullptr, display.dd, display.primary);
  image.SetGreen565(TRUE);
  if (image.LoadFromBmpFile(ArchivePath().c_str(), 0, 0, 16)) image.Draw(nullptr, 0, 0);
}

// The bytes as an old mix file's picture: its position, then a BMP file image.
void ReadOldPicture(const uint8_t* data, size_t size) {
  CMemFile file(CMemFile::View{}, data, size);
  CArchive ar(&file, CArchive::load);
  CPoolGuard guard(&Pool());
  CGraphic picture;
  try {
    picture.Serialize(ar);
  } catch (const CArchiveException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::WriteWholeFile(Folder().path / "input.zdf", data, size);
  CImageArchive archive;
  if (archive.Open(ArchivePath().c_str()) && archive.Load()) {
    const int count = archive.GetEntryCount();
    for (int n = 0; n <= count + 1 && n <= 1000; ++n) {
      volatile const char* name = archive.GetEntryName(n);
      (void)name;
      if (const uint8_t* entry = archive.GetEntry(n)) Convert(entry, archive.GetEntrySize(n));
      archive.FreeEntry(n);
    }
    MakeImages(archive);
  }
  archive.Close();
  Convert(data, size);
  LoadBmpFile();
  ReadOldPicture(data, size);
  return 0;
}
