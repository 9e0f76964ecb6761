// The fixture of the track-file tests: a folder for the files, a pool current for the tracks (as the
// song pool is in the studio), and the module's state fresh for every test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/win/paths.h"
#include "services/pools.h"
#include "services/safe_save.h"
#include "song/track_file.h"
#include "song/trk.h"
#include "tests/song/track_file_test_support.h"
#include "tests/support/test_support.h"

namespace trackfile_test {

class TrackFileTest : public ::testing::Test {
 protected:
  TrackFileTest() : folder_(plivex_test::MakeTempDir("tracks")) {
    pool_.ReserveMemoryPool(4 << 20);
    windows_folder_ = LinuxPathToWindows(folder_.string()) + "\\";
    ResetTrackFileState();
    ResetTrkState();
    SetSafeSaveFaultForTests({});
  }
  ~TrackFileTest() override {
    ResetTrackFileState();
    SetSafeSaveFaultForTests({});
  }

  CString Path(const std::string& name) const { return CString(windows_folder_ + name); }
  std::filesystem::path Host(const std::string& name) const { return folder_ / name; }
  CString Write(const std::string& name, const Bytes& bytes) const {
    plivex_test::WriteBytes(Host(name), bytes);
    return Path(name);
  }

  // A file of `version` with both parts and two samples, every value unlike the defaults.
  TrackFileSpec Spec(uint16_t version) {
    TrackFileSpec s;
    s.version = version;
    CTrack track;
    CDirectionTrack direction;
    FillParts(track, direction);
    s.track = PartStream(track);
    s.direction = PartStream(direction);
    for (size_t i = 0; i < s.params.size(); ++i) s.params[i] = 0.5 * static_cast<double>(i);
    for (size_t i = 0; i < s.words.size(); ++i) s.words[i] = static_cast<uint16_t>(i + 1);
    SampleSpec a;
    SampleSpec b;
    b.channel = 6;
    b.storedPan = 150;
    b.fileName = "snare.wav";
    b.frames = 20;
    b.first = -40;
    s.samples = {SampleStream(a), SampleStream(b)};
    return s;
  }

  std::filesystem::path folder_;
  std::string windows_folder_;
  CVGlobal pool_;
  CPoolGuard guard_{&pool_};
};

}  // namespace trackfile_test
