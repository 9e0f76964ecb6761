// The song of a raw content folder: its content names, its creation by name, and that it stores
// exactly what a plain song stores.
#include "song/song_raw.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "platform/win/paths.h"
#include "services/global_pools.h"
#include "song/mix_file.h"
#include "song/song.h"
#include "song/track_file.h"
#include "song/trk.h"
#include "tests/song/mix_file_test_support.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Checks that CSongRaw builds its content names by joining a root to fixed relative names, can be
// created by class name, and puts nothing in its stream beyond what CSong puts there. The fixture
// resets the process-wide state and gives SongPool a new reservation before each test. Songs are
// made through Make and freed through PoolPtr, both with SongPool as the current pool. One table
// of entries serves the name checks and the check against real files.
struct ContentCase {
  int entry;
  const char* relative;  // under the root, Windows separators
};

// The numbers jump from 5 to 23. The first test checks the gap by itself: those entries have empty
// names.
constexpr ContentCase kContent[] = {
    {0, "midi\\basic.mid"}, {1, "midi\\break.mid"}, {2, "midi\\default.mid"},  {3, "midi\\dirs.mid"},
    {4, "midi\\stop.mid"},  {5, "midi\\demo.mid"},  {23, "samples\\info.txt"},
};

// Songs go back to the pool they came from.
struct PoolDelete {
  // The guard is a local declared before the delete, so SongPool stays current until the
  // destructors have run, whatever pool the caller was using.
  void operator()(CObject* object) const {
    CPoolGuard guard(&SongPool);
    delete object;
  }
};
template <class T>
using PoolPtr = std::unique_ptr<T, PoolDelete>;

class SongRawTest : public ::testing::Test {
 protected:
  SongRawTest() {
    ResetShellState();
    ResetMixFileState();
    ResetTrackFileState();
    ResetTrkState();
    ResetSongProcessState();
    // The reset comes first, so the reservation of 4 << 20 = 4,194,304 bytes starts from an empty
    // pool.
    SongPool.ResetPool();
    SongPool.ReserveMemoryPool(4 << 20);
  }
  // The songs are locals of the test body and die before the fixture does, so none is left when
  // the pool is reset.
  ~SongRawTest() override { SongPool.ResetPool(); }

  template <class T>
  PoolPtr<T> Make() {
    CPoolGuard guard(&SongPool);
    return PoolPtr<T>(new T);
  }
};

TEST_F(SongRawTest, ANewSongNamesItsContentUnderTheCurrentFolder) {
  auto song = Make<CSongRaw>();
  EXPECT_EQ(song->GetRoot(), CString("."));
  // The default root is a bare dot with no separator, so entry 0 reads ".midi\basic.mid".
  for (const ContentCase& c : kContent) EXPECT_EQ(song->GetContentName(c.entry), CString(".") + c.relative);
  for (int entry = 6; entry < CSongRaw::kSampleInfoEntry; ++entry)
    EXPECT_TRUE(song->GetContentName(entry).IsEmpty()) << entry;
  // Numbers just outside both ends, -1 and the count itself, give an empty name.
  EXPECT_TRUE(song->GetContentName(-1).IsEmpty());
  EXPECT_TRUE(song->GetContentName(CSongRaw::kContentNameCount).IsEmpty());
}

TEST_F(SongRawTest, SetRootJoinsTheRootToEachNameAsItStands) {
  auto song = Make<CSongRaw>();
  song->SetRoot(CString("D:\\Content\\"));
  EXPECT_EQ(song->GetContentName(0), CString("D:\\Content\\midi\\basic.mid"));
  EXPECT_EQ(song->GetContentName(23), CString("D:\\Content\\samples\\info.txt"));
  // Nothing is put between a root without its separator and the name.
  song->SetRoot(CString("D:\\Content"));
  EXPECT_EQ(song->GetContentName(4), CString("D:\\Contentmidi\\stop.mid"));
  EXPECT_EQ(song->GetRoot(), CString("D:\\Content"));
}

TEST_F(SongRawTest, AContentFolderOnDiskIsFoundThroughItsNames) {
  const fs::path folder = plivex_test::MakeTempDir("raw-content");
  fs::create_directories(folder / "midi");
  fs::create_directories(folder / "samples");
  for (const ContentCase& c : kContent) {
    std::string rel = c.relative;
    for (char& ch : rel)
      if (ch == '\\') ch = '/';
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before it is read back.
    std::ofstream(folder / rel) << "entry " << c.entry;
  }
  auto song = Make<CSongRaw>();
  // The closing backslash has to be added here because SetRoot does not supply one.
  song->SetRoot(CString(LinuxPathToWindows(folder.string()) + "\\"));
  for (const ContentCase& c : kContent) {
    SCOPED_TRACE(c.relative);
    std::string host;
    bool existed = false;
    ASSERT_TRUE(WindowsPathToLinux(song->GetContentName(c.entry).c_str(), host, &existed));
    ASSERT_TRUE(existed);
    std::string text;
    std::getline(std::ifstream(host), text);
    // Each file holds its own entry number, so two swapped names would fail even though both files
    // exist.
    EXPECT_EQ(text, "entry " + std::to_string(c.entry));
  }
  EXPECT_FALSE(song->GetContentTextFile().IsOpen());
}

TEST_F(SongRawTest, StoringWritesWhatAPlainSongWrites) {
  auto raw = Make<CSongRaw>();
  auto plain = Make<CSong>();
  // Only the raw song gets a root, so equal streams also show that the root is not written.
  raw->SetRoot(CString("D:\\Content\\"));
  // The cast gives both list elements the type CSong*; with two different pointer types the loop's
  // list could not be deduced.
  for (CSong* s : {static_cast<CSong*>(raw.get()), plain.get()}) {
    s->SetTempo(97.0f, 0);
    s->SetBaseTempo(97.0f);
  }
  EXPECT_EQ(mixfile_test::StreamOf(*raw), mixfile_test::StreamOf(*plain));
}

TEST_F(SongRawTest, ItIsMadeByNameFromTheSongPool) {
  const CRuntimeClass* cls = CRuntimeClass::FromName("CSongRaw");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->m_wSchema, 1u);
  EXPECT_TRUE(cls->IsDerivedFrom(PLIVEX_RUNTIME_CLASS(CSong)));

  PoolPtr<CObject> made;
  {
    CPoolGuard guard(&SongPool);
    made.reset(CRuntimeClass::CreateObject("CSongRaw"));
  }
  ASSERT_NE(made, nullptr);
  // The cast pointer only borrows the song; `made` still owns it and frees it.
  auto* song = dynamic_cast<CSongRaw*>(made.get());
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->GetRuntimeClass(), cls);
  EXPECT_EQ(song->GetContentName(5), CString(".midi\\demo.mid"));
}

TEST_F(SongRawTest, AnArchiveThatNamesTheClassReadsBackARawSong) {
  auto raw = Make<CSongRaw>();
  raw->SetTempo(101.0f, 0);
  raw->SetBaseTempo(101.0f);
  CMemFile mem;
  {
    CArchive ar(&mem, CArchive::store);
    ar.WriteObject(raw.get());
    // Closing flushes the archive's buffer into the memory file, so it must come before the copy
    // of the contents.
    ar.Close();
  }
  const std::vector<uint8_t> bytes = mem.CopyContents();
  // The class record names the class and its schema; the song's own stream follows.
  const std::vector<uint8_t> head = {0xFF, 0xFF, 1, 0, 8, 0, 'C', 'S', 'o', 'n', 'g', 'R', 'a', 'w'};
  // The head is 14 bytes: the new-class tag FF FF, schema 1 and name length 8 as little-endian
  // words, then the eight letters. The size check keeps the iterator sums below in range.
  ASSERT_GT(bytes.size(), head.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + head.size()), head);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + head.size(), bytes.end()), mixfile_test::StreamOf(*raw));

  PoolPtr<CObject> back;
  {
    // SongPool must be current while the archive creates the song, because PoolDelete later frees
    // it there.
    CPoolGuard guard(&SongPool);
    CMemFile in(CMemFile::View{}, bytes.data(), bytes.size());
    CArchive ar(&in, CArchive::load);
    back.reset(ar.ReadObject(nullptr));
  }
  auto* song = dynamic_cast<CSongRaw*>(back.get());
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->GetOwningPool(), &SongPool);
  EXPECT_EQ(song->GetBaseTempo(), 101.0f);
  // The content names are not stored: the song read back names the current folder's content.
  EXPECT_EQ(song->GetRoot(), CString("."));
}

}  // namespace
