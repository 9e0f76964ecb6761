// A file handed to the running studio is checked before its mix goes, as Open checks it: a damaged or
// missing file gives its message and leaves the mix and its lights. While a mix load searches for a
// moved track, a slot key and a hand-over do not start: the key is refused, the second copy waits.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/widgets/answerer.h"
#include "platform/widgets/file_dialog.h"
#include "platform/win/single_copy.h"
#include "services/global_pools.h"
#include "song/mix_file.h"
#include "song/song.h"
#include "song/track_file.h"
#include "song/trk.h"
#include "tests/app/shell/startup_fixture.h"
#include "ui/screens/song_ui.h"

namespace {

namespace fs = std::filesystem;
using plivex_widgets::Answerer;
using plivex_widgets::FileDialogDriver;
using shell_test::DemoMix;
using shell_test::HandOver;
using shell_test::kShare;
using shell_test::StartUp;

std::string Host(const std::string& windowsPath) {
  std::string host;
  WindowsPathToLinux(windowsPath, host);
  return host;
}

void WriteBytes(const std::string& windowsPath, const std::string& bytes) {
  std::ofstream(Host(windowsPath), std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& linuxPath) {
  std::ifstream in(linuxPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int LoadedTracks(const CSong& song) {
  int n = 0;
  for (int slot = 0; slot < 16; ++slot) n += song.GetSlotTrack(slot) != song.GetBlankTrack(slot);
  return n;
}

std::vector<int> Lights() {
  std::vector<int> lights;
  for (int slot = 0; slot < 16; ++slot) lights.push_back(Shell().songUI->GetTrackLightState(slot));
  return lights;
}

class HandOverTest : public StartUp {
 protected:
  void SetUp() override {
    StartUp::SetUp();
    StudioLaunch launch;
    launch.commandLine = DemoMix("Night Drive");
    launch.openScreenWindow = false;
    ASSERT_TRUE(app_.InitInstance(launch));
    ASSERT_NE(Shell().song, nullptr);
    ASSERT_EQ(LoadedTracks(*Shell().song), 16);
    mixes_ = Shell().mixesFolder;
  }
  void TearDown() override {
    app_.ExitInstance();
    StartUp::TearDown();
  }
  CStudioApp app_;
  std::string mixes_;
};

struct BadFile {
  const char* name;
  std::string path;      // Windows path handed over
  std::string contents;  // written there first; empty: no file
  std::string message;   // what the studio says
};

TEST_F(HandOverTest, DamagedOrMissingFileLeavesTheMixAndItsLights) {
  const std::string whole = ReadBytes(DemoMix("Night Drive"));
  const std::string gone = mixes_ + "Gone.mix";
  const std::vector<BadFile> cases = {
      {"damaged mix", mixes_ + "Damaged.mix", whole.substr(0, whole.size() / 2),
       "Invalid Mix Version Number"},
      {"mix of an unknown version", mixes_ + "Old.mix", std::string("\x1A\x00junk", 6),
       "Invalid Mix Version Number"},
      {"missing mix", gone, "", FileNotFoundText(gone)},
      {"missing track", "C:\\Tracks\\Gone.trk", "", FileNotFoundText("C:\\Tracks\\Gone.trk")},
  };
  CSong* song = Shell().song;
  const std::vector<int> lights = Lights();
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.contents.empty()) WriteBytes(c.path, c.contents);
    Answerer a;
    a.MessageBox(IDOK);
    HandOver(c.path);
    ASSERT_EQ(a.Seen().size(), 1u);
    EXPECT_EQ(a.Seen()[0].text, c.message);
    ASSERT_EQ(Shell().song, song);
    EXPECT_EQ(song->GetMixName(), CString("Night Drive"));
    EXPECT_EQ(LoadedTracks(*song), 16);
    EXPECT_EQ(Lights(), lights);
  }

  // Open with the same damaged file says the same and keeps the mix too.
  Answerer a;
  a.FileDialog([&](FileDialogDriver& d) { d.SetFileName(cases[0].path).Ok(); });
  a.MessageBox(IDOK);
  EXPECT_EQ(OpenMixFile(), 1);
  ASSERT_EQ(a.Seen().size(), 2u);
  EXPECT_EQ(a.Seen()[1].text, cases[0].message);
  EXPECT_EQ(Shell().song, song);
  EXPECT_EQ(Lights(), lights);
}

TEST_F(HandOverTest, MissingMixAtStartUpSaysSoAndOpensAnEmptyMix) {
  app_.ExitInstance();
  StartUp::TearDown();
  StartUp::SetUp();
  const std::string gone = (fs::path(Host(mixes_)) / "Never There.mix").string();
  StudioLaunch launch;
  launch.commandLine = gone;
  launch.openScreenWindow = false;
  Answerer a;
  a.MessageBox(IDOK);
  ASSERT_TRUE(app_.InitInstance(launch));
  ASSERT_EQ(a.Seen().size(), 1u);
  EXPECT_EQ(a.Seen()[0].text, FileNotFoundText(LinuxPathToWindows(gone)));
  ASSERT_NE(Shell().song, nullptr);
  EXPECT_EQ(LoadedTracks(*Shell().song), 0);
}

// Every reading of the clock has moved on past the search dialog's refresh, so the search keeps the
// queue moving at every folder.
class SteppingClock : public ManualClock {
 public:
  using ManualClock::ManualClock;
  DWORD NowMs() override {
    Advance(300);
    return ManualClock::NowMs();
  }
};

struct SeenByStudio {
  UINT message;
  bool duringJob;
};
std::vector<SeenByStudio> g_seen;
WNDPROC g_studio = nullptr;

LRESULT RecordingStudioProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back({msg, LongJobRunning()});
  return g_studio(hwnd, msg, wParam, lParam);
}

TEST_F(HandOverTest, SlotKeyAndHandOverDuringTheSearchOfALoadDoNotStart) {
  // A mix whose first track has moved: its load searches the Mixes folder for it.
  const std::string moved = "C:\\Old\\Moved.trk";
  fs::create_directories(Host("C:\\Old"));
  fs::copy_file(kShare / "content" / "Plivex Technologies" / "Tracks" / "Night Drive" / "Night Drive Arp.trk",
                Host(moved), fs::copy_options::overwrite_existing);
  CSong& song = *Shell().song;
  {
    CPoolGuard guard(&SongPool);
    CTrk* track = LoadTrackFileSimple(CString(moved.c_str()), FALSE, nullptr);
    ASSERT_NE(track, nullptr);
    song.SetTrack(track, 0, 1);
  }
  const std::string mix = mixes_ + "Moved.mix";
  ASSERT_TRUE(WriteMixFile(song, CString(mix.c_str())).Saved());
  fs::create_directories(Host(mixes_ + "Deep"));
  fs::rename(Host(moved), Host(mixes_ + "Deep\\Moved.trk"));

  // A second copy asks for another mix; a slot key and a stale hand-over message wait in the queue.
  std::atomic<bool> answered{false};
  std::thread second([&] {
    SingleCopyRequest request;
    request.kind = SingleCopyRequestKind::kLoadFile;
    request.path = LinuxPathToWindows(DemoMix("Low Tide"));
    uint32_t answer = 0;
    answered = SendSingleCopyRequest("OnePlivexOnly", request, 30000, &answer) && answer == 1;
  });
  HWND carrier = CreateWindowEx(0, "STATIC", LinuxPathToWindows(DemoMix("Low Tide")).c_str(), WS_POPUP, 0, 0,
                                0, 0, nullptr, nullptr, nullptr, nullptr);
  PostMessage(Shell().mainWindowHandle, WM_KEYDOWN, 'I', 0);
  PostMessage(Shell().mainWindowHandle, GetSingleCopyState().loadMixMessage, 0,
              reinterpret_cast<LPARAM>(carrier));

  g_seen.clear();
  g_studio = GetScreenProcedures().studio;
  GetScreenProcedures().studio = RecordingStudioProc;
  SteppingClock stepping(200000);
  SetMillisecondClock(&stepping);
  HandOver(mix);
  SetMillisecondClock(&clock_);
  GetScreenProcedures().studio = g_studio;

  // The load found its track and finished; the key and the stale message were taken from the queue by
  // the search and refused.
  ASSERT_NE(Shell().song, nullptr);
  EXPECT_EQ(Shell().song->GetMixName(), CString("Night Drive"));
  ASSERT_NE(Shell().song->GetSlotTrack(0), Shell().song->GetBlankTrack(0));
  EXPECT_EQ(std::string(Shell().song->GetSlotTrack(0)->GetPath().c_str()), mixes_ + "Deep\\Moved.trk");
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, Shell().mainWindowHandle, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
  bool pumped = false;
  for (const SeenByStudio& s : g_seen) {
    pumped = pumped || s.duringJob;
    EXPECT_FALSE(s.duringJob && (s.message == WM_KEYDOWN || s.message == WM_KEYUP)) << s.message;
  }
  EXPECT_TRUE(pumped) << "the search never kept the queue moving";
  EXPECT_FALSE(answered);

  // The second copy's mix opens once the studio is idle again.
  for (int i = 0; i < 2000 && !answered; ++i) app_.OnIdle(i);
  second.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(Shell().song->GetMixName(), CString("Low Tide"));
  if (IsWindow(carrier)) DestroyWindow(carrier);
}

}  // namespace
