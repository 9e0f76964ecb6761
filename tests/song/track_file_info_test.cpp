// Track information: the trailer found after the last 0 byte and deciphered, its items parsed into the
// record with escapes, usage and the format marker, pictures from files (bare names only, the drivers
// folder first) or the program's own bitmaps, web links that may only be web addresses, WAV files and
// folders, cancelling, and comparing records.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "platform/win/paths.h"
#include "song/track_info.h"
#include "tests/song/track_file_test_support.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using trackfile_test::Bytes;
using trackfile_test::Trailer;

// Pictures by name: a file loads when the test put it in `files`; handles are small numbers.
class FakePictures : public TrackPictureSource {
 public:
  // Notes the path before looking it up, so a test sees failed tries as well as loaded pictures.
  // The lookup wants the exact Windows path, and a path the test did not register gives null,
  // which stands for a picture that cannot be loaded.
  HBITMAP LoadPictureFile(const CString& path) override {
    asked.push_back(std::string(path.view()));
    const auto it = files.find(std::string(path.view()));
    return it == files.end() ? nullptr : Handle(it->second);
  }
  HBITMAP LoadPictureResource(int id) override { return Handle(id); }
  // Nothing is freed, since the handles are plain numbers. The number is noted so a test can tell
  // which picture went and in what order.
  void DeletePicture(HBITMAP picture) override { deleted.push_back(reinterpret_cast<intptr_t>(picture)); }
  // The number itself becomes the handle, so resource 721 comes back as Handle(721) and can be
  // compared without a real bitmap.
  static HBITMAP Handle(intptr_t n) { return reinterpret_cast<HBITMAP>(n); }

  std::map<std::string, intptr_t> files;
  std::vector<std::string> asked;
  std::vector<intptr_t> deleted;
};

// The picture source is set for the whole module and points at a member of this fixture. Records
// made in a test body are destroyed before the fixture, so their deletions still reach the fake,
// and the destructor takes the source away before pictures_ itself is destroyed.
class TrackInfo : public ::testing::Test {
 protected:
  TrackInfo() : folder_(plivex_test::MakeTempDir("info")) {
    windows_folder_ = LinuxPathToWindows(folder_.string()) + "\\";
    fs::create_directories(folder_ / "drivers");
    std::strcpy(Shell().driversFolder, (windows_folder_ + "drivers\\").c_str());
    SetTrackPictureSource(&pictures_);
  }
  ~TrackInfo() override {
    SetTrackPictureSource(nullptr);
    ResetShellState();
  }

  // A version-8 track file's beginning, then the trailer of `text`.
  CString TrackWithTrailer(const std::string& name, const std::string& text, uint16_t version = 8) {
    // The version goes low byte first, so 8 is written as 8, 0. The body has a 0 of its own
    // followed by 0x41, so a search that stopped at the first 0 of the file would read the wrong
    // bytes as the trailer.
    Bytes b = {
        static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8), 0x10, 0x20, 0x30, 0x00, 0x41};
    const Bytes trailer = Trailer(text);
    b.insert(b.end(), trailer.begin(), trailer.end());
    plivex_test::WriteBytes(folder_ / name, b);
    return Path(name);
  }
  CString Path(const std::string& name) const { return CString(windows_folder_ + name); }

  fs::path folder_;
  std::string windows_folder_;
  FakePictures pictures_;
};

TEST_F(TrackInfo, TheCipherKeepsEveryByteOutOfZeroAndComesBack) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  // Doubling gives 510 bytes, so each value from 1 to 255 is tried at two positions, 255 apart.
  all += all;
  const CString enciphered = EncipherTrackInfoText(CString(all));
  ASSERT_EQ(enciphered.GetLength(), static_cast<int>(all.size()));
  // A 0 inside the enciphered text would be taken for the byte that marks the trailer, as the
  // reader looks for the last 0 of the file.
  EXPECT_EQ(enciphered.view().find('\0'), std::string_view::npos);
  EXPECT_NE(std::string(enciphered.view()), all);
  EXPECT_EQ(std::string(DecipherTrackInfoText(enciphered).view()), all);
}

TEST_F(TrackInfo, ATrailerFillsTheRecord) {
  // The keys are written unevenly on purpose: spaces or a tab before the equals sign and a
  // lower-case a must still match. The doubled backslashes put a backslash and a letter into the
  // file, which the record must hold as a real line break or tab.
  const CString path = TrackWithTrailer(
      "Song.trk",
      "V=PlivexInfo1~T = First\\nSecond~a\t=Ann\\tBee~P=Pub~R=Rec~Q=q\\n~C=c1~U=HTTP://x.example~"
      "Z=https://plivex.example/track~L=u~G=logo.bmp");
  // Registered under the drivers folder only, so getting handle 77 shows that the picture was
  // found there.
  pictures_.files[std::string(Path("drivers\\logo.bmp").view())] = 77;
  CTrackInfo info(path);
  ASSERT_EQ(info.ReadFromFile(nullptr), 1);
  EXPECT_EQ(info.fileVersion, 8);
  EXPECT_EQ(info.holdsInfo, 1);
  EXPECT_EQ(info.title, CString("First\nSecond"));
  EXPECT_EQ(info.author, CString("Ann\tBee"));
  EXPECT_EQ(info.publishingContact, CString("Pub"));
  EXPECT_EQ(info.recordingContact, CString("Rec"));
  EXPECT_EQ(info.itemQ, CString("q\n"));
  EXPECT_EQ(info.itemC, CString("c1"));
  // The scheme is matched whatever its case, but the text is kept as written.
  EXPECT_EQ(info.itemU, CString("HTTP://x.example"));
  EXPECT_EQ(info.webLink, CString("https://plivex.example/track"));
  EXPECT_EQ(info.usage, CTrackInfo::kUsageProduction);
  EXPECT_EQ(info.pictureFile, CString("logo.bmp"));
  EXPECT_EQ(info.picture, FakePictures::Handle(77));
  EXPECT_EQ(info.pictureResource, 0);
}

TEST_F(TrackInfo, WithoutTheFormatMarkerTheRecordDoesNotCount) {
  // C=c on its own makes a record hold information, so the 0 below comes from the wrong V item.
  // The title is filled all the same: the marker decides whether the record counts, not whether
  // its items are parsed.
  CTrackInfo info(TrackWithTrailer("a.trk", "T=Title~C=c~V=other"));
  ASSERT_EQ(info.ReadFromFile(nullptr), 1);
  EXPECT_EQ(info.title, CString("Title"));
  EXPECT_EQ(info.holdsInfo, 0);
  EXPECT_EQ(info.pictureResource, CTrackInfo::kInfoWithoutPicture);  // it held information until the end
}

TEST_F(TrackInfo, ATextWithoutItemsIsAPlainTrack) {
  CTrackInfo info(TrackWithTrailer("plain.trk", "just words"));
  ASSERT_EQ(info.ReadFromFile(nullptr), 1);
  EXPECT_EQ(info.trailerText, CString("just words"));
  EXPECT_EQ(info.holdsInfo, 0);
  EXPECT_EQ(info.usage, CTrackInfo::kUsageUnknown);
  EXPECT_EQ(info.pictureResource, CTrackInfo::kPlainTrackPicture);
  // The fake returns the resource id as the handle, so this also pins the bitmap number behind
  // kPlainTrackPicture.
  EXPECT_EQ(info.picture, FakePictures::Handle(721));
}

TEST_F(TrackInfo, WhichItemsMakeARecordHoldInformation) {
  struct Case {
    const char* items;
    int holds;
    int usage;
  };
  // Holding information and having a usage are separate results: an L with an unknown letter still
  // sets personal usage but does not count, while an empty C does. The texts A, T, P, R and Q
  // never count by themselves. In the fifth row the lower-case key, the second equals sign and the
  // spaces are all skipped before the L is read.
  const Case cases[] = {
      {"L=L", 1, CTrackInfo::kUsageLimited},
      {"L=p", 1, CTrackInfo::kUsagePersonal},
      {"L=U", 1, CTrackInfo::kUsageProduction},
      {"L=x", 0, CTrackInfo::kUsagePersonal},
      {"l==  L", 1, CTrackInfo::kUsageLimited},
      {"U=http://a", 1, CTrackInfo::kUsageUnknown},
      {"U=ftp://a", 0, CTrackInfo::kUsageUnknown},
      {"C=", 1, CTrackInfo::kUsageUnknown},
      {"A=a~T=t~P=p~R=r~Q=q", 0, CTrackInfo::kUsageUnknown},
      {"G=*", 1, CTrackInfo::kUsageUnknown},
      {"Z=http://a", 1, CTrackInfo::kUsageUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    // The marker is added to each case, so the result depends on the items under test alone.
    CTrackInfo info(TrackWithTrailer("t.trk", std::string(c.items) + "~V=PlivexInfo1"));
    ASSERT_EQ(info.ReadFromFile(nullptr), 1);
    EXPECT_EQ(info.holdsInfo, c.holds);
    EXPECT_EQ(info.usage, c.usage);
  }
}

TEST_F(TrackInfo, OnlyWebAddressesAreTakenAsLinks) {
  for (const char* link :
       {"file:///etc/passwd", "C:\\Windows\\calc.exe", "javascript:x", "\\\\server\\share", "mailto:a"}) {
    SCOPED_TRACE(link);
    CTrackInfo info(TrackWithTrailer("t.trk", std::string("Z=") + link + "~V=PlivexInfo1"));
    ASSERT_EQ(info.ReadFromFile(nullptr), 1);
    EXPECT_TRUE(info.webLink.IsEmpty());
    // An accepted Z item would make the record hold information, so 0 shows that a refused link is
    // dropped as a whole and not just left out of webLink.
    EXPECT_EQ(info.holdsInfo, 0);
  }
  CTrackInfo info(TrackWithTrailer("t.trk", "Z=HTTP://plivex.example~V=PlivexInfo1"));
  ASSERT_EQ(info.ReadFromFile(nullptr), 1);
  EXPECT_EQ(info.webLink, CString("HTTP://plivex.example"));
}

TEST_F(TrackInfo, PicturesComeFromTheDriversFolderThenBesideTheTrack) {
  // Beside the track when the drivers folder has none.
  pictures_.files[std::string(Path("logo.bmp").view())] = 5;
  CTrackInfo beside(TrackWithTrailer("t.trk", "G=logo.bmp~V=PlivexInfo1"));
  ASSERT_EQ(beside.ReadFromFile(nullptr), 1);
  // The list is compared whole, which fixes the order of the two tries and that there are no
  // others.
  EXPECT_EQ(pictures_.asked, (std::vector<std::string>{std::string(Path("drivers\\logo.bmp").view()),
                                                       std::string(Path("logo.bmp").view())}));
  EXPECT_EQ(beside.picture, FakePictures::Handle(5));
  EXPECT_EQ(beside.holdsInfo, 1);

  // A picture that cannot be loaded: bitmap 722, and no file name.
  CTrackInfo missing(TrackWithTrailer("t.trk", "G=none.bmp~V=PlivexInfo1"));
  ASSERT_EQ(missing.ReadFromFile(nullptr), 1);
  EXPECT_EQ(missing.pictureResource, CTrackInfo::kPictureNotLoaded);
  EXPECT_TRUE(missing.pictureFile.IsEmpty());
  // The G item counts although its picture could not be loaded.
  EXPECT_EQ(missing.holdsInfo, 1);

  // A name that is more than a file name is never looked for.
  for (const char* name :
       {"..\\secret.bmp", "C:\\x.bmp", "sub\\x.bmp", "\\\\server\\x.bmp", "a/b.bmp", ".."}) {
    SCOPED_TRACE(name);
    pictures_.asked.clear();
    CTrackInfo info(TrackWithTrailer("t.trk", std::string("G=") + name + "~V=PlivexInfo1"));
    ASSERT_EQ(info.ReadFromFile(nullptr), 1);
    // No request at all means that the name is turned down before either folder is tried, instead
    // of being joined to a folder and failing there.
    EXPECT_TRUE(pictures_.asked.empty());
    EXPECT_EQ(info.pictureResource, CTrackInfo::kPictureNotLoaded);
  }

  // The no-picture marker: information without a picture of its own.
  CTrackInfo none(TrackWithTrailer("t.trk", "G=*~V=PlivexInfo1"));
  ASSERT_EQ(none.ReadFromFile(nullptr), 1);
  // The star is not kept as text: the record stores a single byte of value 1 in its place. The
  // result is the bitmap for information without a picture, not the one for a picture that failed
  // to load.
  EXPECT_EQ(none.pictureMarker, CString("\x01"));
  EXPECT_EQ(none.pictureResource, CTrackInfo::kInfoWithoutPicture);
}

TEST_F(TrackInfo, ThePictureGoesWithTheRecord) {
  pictures_.files[std::string(Path("drivers\\a.bmp").view())] = 40;
  pictures_.files[std::string(Path("drivers\\b.bmp").view())] = 41;
  {
    // The second G item replaces the first, and the record must give up picture 40 at that moment,
    // while it is still alive. Picture 41 goes when the inner block ends and the record is
    // destroyed, so each handle is deleted exactly once.
    CTrackInfo info(TrackWithTrailer("t.trk", "G=a.bmp~G=b.bmp~V=PlivexInfo1"));
    ASSERT_EQ(info.ReadFromFile(nullptr), 1);
    EXPECT_EQ(pictures_.deleted, std::vector<intptr_t>{40});
  }
  EXPECT_EQ(pictures_.deleted, (std::vector<intptr_t>{40, 41}));
}

TEST_F(TrackInfo, TrailerForms) {
  struct Case {
    const char* what;
    Bytes file;
    int result;
    std::string text;
  };
  // 300 is 0x012C, so the long length has no 0 among its bytes. That makes this the plain long
  // case, next to 255 (0x00FF), 256 (0x0100), 512 (0x0200) and 5120 (0x1400) below, whose lengths
  // do contain one.
  std::string long300(300, 'x');
  long300[0] = 'T';
  long300[1] = '=';
  std::string tooLong(6000, 'y');
  auto file = [](std::initializer_list<uint8_t> head, const Bytes& tail) {
    Bytes b(head);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  // In a short trailer byte 0 is the marking 0 and byte 1 the length. Raising the length from 6 to
  // 20 makes the text end early, and the reader is expected to return the 6 bytes there are rather
  // than fail.
  Bytes cut = Trailer("abcdef");
  cut[1] = 20;  // says 20, holds 6
  // A result of 0 means the trailer was read, even when its text is empty, as when the marking 0
  // is the last byte. A version below 8, or a file too short to hold the two-byte version, gives
  // -3.
  const Case cases[] = {
      {"a short text", file({8, 0, 1, 2}, Trailer("T=a")), 0, "T=a"},
      {"a long text", file({9, 0, 1, 2}, Trailer(long300)), 0, long300},
      {"capped at 5120 bytes", file({8, 0}, Trailer(tooLong)), 0, std::string(5120, 'y')},
      {"cut short by the end", file({8, 0}, cut), 0, "abcdef"},
      // Long lengths with a 0 among their two bytes: the last 0 of the file is not the trailer's own.
      {"255 bytes", file({8, 0, 1, 0, 2}, Trailer(std::string(255, 'a'))), 0, std::string(255, 'a')},
      {"256 bytes", file({8, 0, 1, 0, 2}, Trailer(std::string(256, 'b'))), 0, std::string(256, 'b')},
      {"512 bytes", file({8, 0}, Trailer(std::string(512, 'c'))), 0, std::string(512, 'c')},
      {"5120 bytes", file({8, 0, 0, 0}, Trailer(std::string(5120, 'd'))), 0, std::string(5120, 'd')},
      {"the last byte is 0", file({8, 0, 5, 6, 0}, {}), 0, ""},
      {"an older version", file({7, 0}, Trailer("T=a")), -3, ""},
      {"a one-byte file", file({8}, {}), -3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plivex_test::WriteBytes(folder_ / "f.trk", c.file);
    CTrackInfo info(Path("f.trk"));
    // An old text must not survive a read that ends with -3 either, so every case starts with one
    // in place.
    info.trailerText = "left over";
    EXPECT_EQ(info.ReadTrailer(nullptr), c.result);
    EXPECT_EQ(std::string(info.trailerText.view()), c.text);
  }
  CTrackInfo gone(Path("gone.trk"));
  gone.trailerText = "left over";
  EXPECT_EQ(gone.ReadTrailer(nullptr), CTrackInfo::kNotOpened);
  EXPECT_TRUE(gone.trailerText.IsEmpty());
  // The braces matter: with round brackets this would declare a function instead of a record.
  CTrackInfo empty{CString()};
  EXPECT_EQ(empty.ReadTrailer(nullptr), CTrackInfo::kNotOpened);
}

TEST_F(TrackInfo, ACancelledReadLeavesTheRecordAsItWas) {
  CTrackInfo info(TrackWithTrailer("t.trk", "T=New~V=PlivexInfo1"));
  info.title = "Old";
  info.trailerText = "T=Old";
  // The flag is set before the read starts. A cancelled read keeps the old trailer text, unlike a
  // file that does not open, where the text is cleared.
  std::atomic<bool> cancel{true};
  EXPECT_EQ(info.ReadTrailer(&cancel), CTrackInfo::kCancelled);
  EXPECT_EQ(info.ReadFromFile(&cancel), 0);
  EXPECT_EQ(info.title, CString("Old"));
  EXPECT_EQ(info.trailerText, CString("T=Old"));
  EXPECT_EQ(info.fileVersion, 0);
  EXPECT_EQ(info.picture, nullptr);
  // The same record can be read again once the flag is down, so cancelling leaves nothing behind
  // that blocks it.
  cancel = false;
  EXPECT_EQ(info.ReadFromFile(&cancel), 1);
  EXPECT_EQ(info.title, CString("New"));
}

TEST_F(TrackInfo, WavFilesAndFoldersGetThePictureOfTheirKind) {
  // Four bytes are enough, as the picture is chosen without needing a complete WAV file.
  plivex_test::WriteBytes(folder_ / "loop.wav", {'R', 'I', 'F', 'F'});
  fs::create_directory(folder_ / "Beats");
  CTrackInfo wav(Path("loop.wav"));
  EXPECT_EQ(wav.IsWaveFile(), 1);
  EXPECT_EQ(wav.ReadFromFile(nullptr), 1);
  EXPECT_EQ(wav.pictureResource, CTrackInfo::kWavFilePicture);
  CTrackInfo folder(Path("Beats"));
  EXPECT_EQ(folder.IsFolder(), 1);
  EXPECT_EQ(folder.ReadFromFile(nullptr), 1);
  EXPECT_EQ(folder.pictureResource, CTrackInfo::kFolderPicture);
  CTrackInfo other(Path("notes.txt"));
  EXPECT_EQ(other.ReadFromFile(nullptr), 0);
  EXPECT_EQ(other.picture, nullptr);
  // The .wav ending alone is not enough: a file that is not there gives 0.
  CTrackInfo missingWav(Path("gone.wav"));
  EXPECT_EQ(missingWav.ReadFromFile(nullptr), 0);
}

TEST_F(TrackInfo, RecordsAreEqualByTheirTextsAndPath) {
  CTrackInfo a(TrackWithTrailer("t.trk", "T=x~A=y~V=PlivexInfo1"));
  CTrackInfo b(Path("t.trk"));
  ASSERT_EQ(a.ReadFromFile(nullptr), 1);
  ASSERT_EQ(b.ReadFromFile(nullptr), 1);
  EXPECT_EQ(a.IsEqual(b), 1);
  b.webLink = "http://other";
  EXPECT_EQ(a.IsEqual(b), 0);
  // Only t.trk was written, so this read works because the path lookup ignores case. IsEqual does
  // not: the same file reached by another spelling counts as a different record.
  CTrackInfo c(Path("T.trk"));
  ASSERT_EQ(c.ReadFromFile(nullptr), 1);
  EXPECT_EQ(a.IsEqual(c), 0);  // another path
  a.usage = 2;                 // usage and the version are not compared
  a.fileVersion = 9;
  // A fresh record has version 8 and its own usage, while a now says 9 and 2, so equality here
  // shows that both fields are ignored.
  CTrackInfo d(Path("t.trk"));
  ASSERT_EQ(d.ReadFromFile(nullptr), 1);
  EXPECT_EQ(a.IsEqual(d), 1);
}

}  // namespace
