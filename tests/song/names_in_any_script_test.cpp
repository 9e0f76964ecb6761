// File names in any language: a folder of sound files named in several scripts (and one older
// Windows-1252 name) is saved, listed, opened in any letter case, stored in a track file named in
// another script and read back, every name byte for byte as the user gave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/soundobj/audio_object.h"
#include "platform/win/code_page.h"
#include "platform/win/files.h"
#include "song/sample.h"
#include "tests/song/track_file_fixture.h"

namespace {

namespace fs = std::filesystem;

const char* const kNames[] = {
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",              // 日本語
    "\xD0\x9C\xD0\xB8\xD1\x80",                          // Мир
    "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1",  // Ελλάδα
    "\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA",          // עברית
    "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 beat",         // 한국어 beat
    "caf\xC3\xA9",                                       // café
    "\xF0\x9F\x8E\xB5 loop",                             // 🎵 loop
    "Caf\xE9 old",                                       // an older name in Windows-1252 bytes
};

class NamesInAnyScript : public trackfile_test::TrackFileTest {
 protected:
  static std::vector<int32_t> Ramp(int seed) {
    std::vector<int32_t> v(64);
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = static_cast<int32_t>((seed * 1000 + static_cast<int>(i)) % 30000);
    return v;
  }

  // Saves a 16-bit mono WAV file through the sound library; true when it was written.
  static bool SaveWav(const CString& path, const std::vector<int32_t>& samples) {
    AudioFormat* f = AudioFormatCreate();
    AudioFormatSet(f, 22050, 2, -1, 1);
    AudioObject* o = AudioObjectCreateFile(f, path, kAudioFileKindWav);
    AudioFormatDestroy(f);
    if (!o) return false;
    AudioObjectSetFullScale(o, 0);
    int32_t written = 0;
    bool ok =
        AudioObjectGetError(o) == kAudioOk &&
        AudioObjectWrite(o, samples.data(), static_cast<int32_t>(samples.size()), &written) == kAudioOk &&
        AudioObjectFinish(o) == kAudioOk;
    AudioObjectDestroy(o);
    return ok;
  }

  static std::vector<int32_t> Open(const CString& path, int32_t* status) {
    std::vector<int32_t> got;
    AudioObject* o = AudioObjectOpenFile(path);
    if (!o) return got;
    *status = AudioObjectGetError(o);
    AudioObjectSetFullScale(o, 0);
    int32_t buffer[256];
    int32_t n = 0;
    while (*status == kAudioOk && AudioObjectRead(o, buffer, 256, &n) == kAudioOk && n > 0)
      got.insert(got.end(), buffer, buffer + n);
    AudioObjectDestroy(o);
    return got;
  }

  std::set<std::string> Listed(const std::string& mask) const {
    std::set<std::string> names;
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA((windows_folder_ + mask).c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.insert(d.cFileName);
    while (FindNextFileA(h, &d));
    FindClose(h);
    return names;
  }
};

TEST_F(NamesInAnyScript, AreSavedListedOpenedAndStoredInATrackFile) {
  std::set<std::string> wanted;
  for (size_t i = 0; i < std::size(kNames); ++i) {
    const std::string name = std::string(kNames[i]) + ".wav";
    SCOPED_TRACE(name);
    ASSERT_TRUE(SaveWav(Path(name), Ramp(static_cast<int>(i))));
    EXPECT_TRUE(fs::is_regular_file(Host(name)));  // the name on disk is the name given
    wanted.insert(name);
  }
  EXPECT_EQ(Listed("*.wav"), wanted);
  EXPECT_EQ(Listed("?.wav"), std::set<std::string>{});
  EXPECT_EQ(Listed("\xD0\x9C??.wav"), std::set<std::string>{std::string(kNames[1]) + ".wav"});  // М and two

  for (size_t i = 0; i < std::size(kNames); ++i) {
    const std::string name = std::string(kNames[i]) + ".wav";
    SCOPED_TRACE(name);
    int32_t status = -1;
    EXPECT_EQ(Open(Path(name), &status), Ramp(static_cast<int>(i)));
    EXPECT_EQ(status, kAudioOk);
  }
  // Letter case does not matter in any script that has it, and an older Windows-1252 spelling finds
  // the UTF-8 name.
  int32_t status = -1;
  EXPECT_EQ(Open(Path("\xD0\x9C\xD0\x98\xD0\xA0.WAV"), &status), Ramp(1));  // МИР.WAV
  EXPECT_EQ(Open(Path("\xCE\x95\xCE\x9B\xCE\x9B\xCE\x86\xCE\x94\xCE\x91.wav"), &status), Ramp(2));  // ΕΛΛΆΔΑ
  EXPECT_EQ(Open(Path("CAF\xC9.wav"), &status), Ramp(5));

  // A track whose samples came from two of the files, saved under a name in yet another script.
  const CString source = Write("source.trk", trackfile_test::BuildTrackFile(Spec(8)));
  std::unique_ptr<CTrk> track(ReadTrackFile(source));
  ASSERT_NE(track, nullptr);
  ASSERT_EQ(track->GetSampleCount(), 2);
  track->GetSample(0)->SetDirectory(windows_folder_.c_str());
  track->GetSample(0)->SetFileName((std::string(kNames[0]) + ".wav").c_str());
  track->GetSample(1)->SetFileName((std::string(kNames[7]) + ".wav").c_str());
  const std::string trackName = "\xE3\x83\x88\xE3\x83\xA9\xE3\x83\x83\xE3\x82\xAF.trk";  // トラック.trk
  ASSERT_EQ(WriteTrackFile(track.get(), Path(trackName), 120.0), 0);
  EXPECT_EQ(Listed("*.trk"), (std::set<std::string>{"source.trk", trackName}));

  std::unique_ptr<CTrk> back(ReadTrackFile(Path(trackName)));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetFileName(), CString(trackName));
  ASSERT_EQ(back->GetSampleCount(), 2);
  EXPECT_EQ(std::string(back->GetSample(0)->GetFileName()), std::string(kNames[0]) + ".wav");
  EXPECT_EQ(std::string(back->GetSample(0)->GetDirectory()), windows_folder_);
  EXPECT_EQ(std::string(back->GetSample(1)->GetFileName()), std::string(kNames[7]) + ".wav");
  // The stored name still opens its file.
  const std::string stored =
      std::string(back->GetSample(0)->GetDirectory()) + back->GetSample(0)->GetFileName();
  EXPECT_EQ(Open(CString(stored), &status), Ramp(0));
}

// The sample's name fields hold 80 bytes: a longer name keeps its head, cut between characters.
TEST_F(NamesInAnyScript, ALongNameIsCutBetweenCharacters) {
  std::string name;
  for (int i = 0; i < 30; ++i) name += "\xE6\x97\xA5";  // 90 bytes
  CSample sample;
  sample.SetFileName(name.c_str());
  EXPECT_EQ(std::string(sample.GetFileName()), name.substr(0, 78));
  EXPECT_TRUE(IsValidUtf8(sample.GetFileName()));
}

}  // namespace
