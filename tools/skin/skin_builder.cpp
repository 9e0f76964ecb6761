// Builds the studio's skin archive from the entry table:
//   plivex-skin-builder --out <file.zdf> --fonts <folder with LiberationSans-*.ttf> [--depth 8|16|24]
//                       [--credits <Credits.bmp>]
// An 8-bit archive (the one the studio ships) draws every picture in one shared palette, carried by the
// start-up picture; 16- and 24-bit archives hold 5-5-5 and 24-bit pictures for displays of that depth.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/skin/credits_art.h"
#include "tools/skin/palette.h"
#include "tools/skin/skin_art.h"
#include "tools/skin/skin_files.h"
#include "ui/skin/skin_table.h"

namespace {

// Returns 2 so that a caller can tell a wrong command line from a run that failed, which returns
// 1.
int Usage() {
  std::fprintf(stderr,
               "usage: plivex-skin-builder --out <file.zdf> --fonts <folder> [--depth 8|16|24]"
               " [--credits <file.bmp>]\n");
  return 2;
}

// The bytes go to a ".tmp" file beside the target and a rename then puts it in place, so a write
// that breaks off leaves an earlier target as it was.
bool WriteFileSafely(const std::string& path, const std::vector<uint8_t>& bytes) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  std::error_code ec;
  // An error here is not looked at: if the folder is still missing, the stream cannot open and the
  // test after the flush catches it.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  const fs::path temp = target.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes must be pushed out before the stream is tested, or a full disk could go
    // unnoticed until the destructor runs.
    out.flush();
    if (!out) {
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, fonts, credits;
  int depth = 8;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Every option takes a value, so an argument in last place has none and ends in the usage
    // text.
    if (i + 1 >= argc) return Usage();
    if (arg == "--out") {
      out = argv[++i];
    } else if (arg == "--fonts") {
      fonts = argv[++i];
    } else if (arg == "--credits") {
      credits = argv[++i];
    } else if (arg == "--depth") {
      // Text that is no number reads as 0, which the depth test below turns away.
      depth = std::atoi(argv[++i]);
    } else {
      return Usage();
    }
  }
  if (out.empty() || fonts.empty() || (depth != 8 && depth != 16 && depth != 24)) return Usage();

  Fonts typefaces(fonts);
  if (!typefaces.Ok()) {
    std::fprintf(stderr, "plivex-skin-builder: the font library did not start\n");
    return 1;
  }
  SkinPainter painter(typefaces);
  std::vector<Canvas> pictures;
  pictures.reserve(kSkinEntryCount);
  // Pictures are kept in table order; the loops below rely on index i meaning the same entry in
  // both.
  for (const SkinEntry& e : GetSkinTable()) pictures.push_back(painter.Paint(e));

  std::vector<ArchiveItem> items;
  if (depth == 8) {
    std::vector<const Canvas*> all;
    for (const Canvas& c : pictures) all.push_back(&c);
    // The palette is built from all the pictures together, so none can be encoded before the last
    // one is painted.
    const SkinPalette palette = BuildSharedPalette(all);
    PaletteMapper mapper(palette);
    for (size_t i = 0; i < pictures.size(); ++i) {
      const Canvas& c = pictures[i];
      items.push_back({GetSkinTable()[i].name, GetSkinTable()[i].x, GetSkinTable()[i].y,
                       EncodeBmp8(mapper.Map(c), c.Width(), c.Height(), palette)});
    }
  } else {
    for (size_t i = 0; i < pictures.size(); ++i) {
      items.push_back({GetSkinTable()[i].name, GetSkinTable()[i].x, GetSkinTable()[i].y,
                       depth == 16 ? EncodeBmp16(pictures[i]) : EncodeBmp24(pictures[i])});
    }
  }
  if (!WriteFileSafely(out, WriteImageArchive(items))) {
    std::fprintf(stderr, "plivex-skin-builder: cannot write %s\n", out.c_str());
    return 1;
  }
  // The credits picture is 24-bit whatever the depth, and a failure here leaves the archive
  // already written.
  if (!credits.empty() && !WriteFileSafely(credits, EncodeBmp24(PaintCredits(typefaces)))) {
    std::fprintf(stderr, "plivex-skin-builder: cannot write %s\n", credits.c_str());
    return 1;
  }
  return 0;
}
