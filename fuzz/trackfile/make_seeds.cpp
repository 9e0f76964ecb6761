// Writes the seed corpus of the trackfile fuzz target: make_trackfile_seeds <folder>. Small track files
// of every version read, one as the writer makes it, one with an information trailer, and a few
// damaged ones.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "services/pools.h"
#include "song/direction_track.h"
#include "song/track.h"
#include "song/trk.h"
#include "tests/song/track_file_test_support.h"

namespace {

using trackfile_test::Bytes;

void Write(const std::string& dir, const std::string& name, const Bytes& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// FillParts sets up the two parts and PartStream turns each into the bytes the file carries, so
// the local objects can go when this returns. They are made in whichever pool is current, and main
// therefore puts its guard in place before the first call.
trackfile_test::TrackFileSpec Spec(uint16_t version) {
  trackfile_test::TrackFileSpec s;
  s.version = version;
  CTrack track;
  CDirectionTrack direction;
  trackfile_test::FillParts(track, direction);
  s.track = trackfile_test::PartStream(track);
  s.direction = trackfile_test::PartStream(direction);
  s.params[30] = 1.0;
  // As in SetChainSlot, words[slot] is an effect type, so slot 1 of the chain holds type 12.
  s.words[1] = 12;
  s.words[24] = 1;
  trackfile_test::SampleSpec left;
  left.fileName = "temp.wav.left";
  left.frames = 8;
  trackfile_test::SampleSpec right;
  right.fileName = "temp.wav.right";
  right.frames = 8;
  right.storedPan = 198;
  s.samples = {trackfile_test::SampleStream(left), trackfile_test::SampleStream(right)};
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_trackfile_seeds <folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::filesystem::create_directories(dir);
  CVGlobal pool;
  pool.ReserveMemoryPool(1 << 20);
  // Declared after the pool, so it is destroyed first and the pool is no longer current when it
  // goes.
  CPoolGuard guard(&pool);

  // Both ends count: six files, v4.trk to v9.trk.
  for (uint16_t version = 4; version <= 9; ++version)
    Write(dir, "v" + std::to_string(version) + ".trk", trackfile_test::BuildTrackFile(Spec(version)));

  trackfile_test::TrackFileSpec info = Spec(8);
  // The doubled backslash puts a backslash and an n into the trailer, two characters and not a
  // line feed.
  info.trailer =
      trackfile_test::Trailer("V=PlivexInfo1~T=Seed~A=Plivex\\nStudio~L=U~G=*~Z=http://plivex.example");
  Write(dir, "trailer.trk", trackfile_test::BuildTrackFile(info));

  // As the writer makes it: read back from the version-9 file and stored.
  {
    const Bytes v9 = trackfile_test::BuildTrackFile(Spec(9));
    CMemFile in(CMemFile::View{}, v9.data(), v9.size());
    CArchive load(&in, CArchive::load);
    CTrk track;
    track.Serialize(load);
    CMemFile out;
    CArchive store(&out, CArchive::store);
    track.Serialize(store);
    // Closed before the copy is taken, so that whatever the archive still holds has reached the
    // memory file.
    store.Close();
    Write(dir, "written.trk", out.CopyContents());
  }

  trackfile_test::TrackFileSpec wrong = Spec(8);
  // The first element keeps the default tag; the second names the class CTrack.
  wrong.tags = {trackfile_test::ElementTag{}, {trackfile_test::ElementTag::kClass, "CTrack", 9}};
  Write(dir, "wrong-class.trk", trackfile_test::BuildTrackFile(wrong));
  trackfile_test::TrackFileSpec huge = Spec(7);
  // The largest signed 32-bit value, 2147483647, announced in a file whose spec holds two samples.
  huge.count = 0x7FFFFFFF;
  Write(dir, "huge-count.trk", trackfile_test::BuildTrackFile(huge));
  return 0;
}
