// What the lower modules leave for start-up to fill: their readers, sources and questions that live in
// modules built above them.
#include <cstdio>
#include <string>
#include <vector>

#include "app/options/options.h"
#include "app/shell/shell.h"
#include "app/state/shell_state.h"
#include "audio/realtime/realtime_kernels.h"
#include "audio/soundobj/wave_file_facts.h"
#include "platform/display/gdi.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"
#include "services/bitmap_files.h"
#include "services/files_paths.h"
#include "services/registry_access.h"
#include "song/mix_file.h"
#include "song/preferences.h"
#include "song/settings_files.h"
#include "song/song.h"
#include "song/song_view.h"
#include "song/track_collection.h"
#include "song/track_file.h"
#include "song/track_info.h"
#include "ui/dialogs/missing_file_dialogs.h"
#include "ui/dialogs/quick_browse.h"
#include "ui/dialogs/track_file_hooks.h"
#include "ui/help/help.h"
#include "ui/screens/song_ui.h"
#include "ui/skin/graphic.h"

namespace {

// The media folders are those of the current song's copy of the preferences; without a song, the
// global preferences'.
class SongMediaDirectories : public MediaDirectories {
 public:
  CString GetDirectory(int32_t index) override {
    CPreferences* p = Preferences();
    return p && index >= 0 && index < kPreferenceDirectories ? p->directories[index] : CString();
  }
  void SetDirectory(int32_t index, const CString& folder) override {
    CPreferences* p = Preferences();
    if (p && index >= 0 && index < kPreferenceDirectories) p->directories[index] = folder;
  }
  void CommitAndSave() override {
    ShellState& s = Shell();
    if (s.song && s.preferences) s.preferences->CopyFrom(s.song->GetPreferences());
    SavePreferences();
  }

 private:
  static CPreferences* Preferences() {
    ShellState& s = Shell();
    if (s.song) return &s.song->GetPreferences();
    return s.preferences;
  }
};

// Pictures of track information from BMP files. The program carries no bitmaps of its own, so the
// numbered pictures are none.
class FilePictureSource : public TrackPictureSource {
 public:
  HBITMAP LoadPictureFile(const CString& path) override {
    CFile file;
    std::string host;
    if (!WindowsPathToLinux(path.c_str(), host) ||
        !file.Open(host.c_str(), CFile::modeRead | CFile::shareDenyWrite))
      return nullptr;
    HBITMAP bitmap = nullptr;
    try {
      CArchive ar(&file, CArchive::load);
      DWORD bytes = 0;
      HDIB dib = ReadDIBFile(ar, bytes);
      if (dib) {
        bitmap = DIBToBitmap(dib, nullptr, bytes);
        GlobalFree(dib);
      }
      ar.Close();
    } catch (...) {
      bitmap = nullptr;
    }
    file.Close();
    return bitmap;
  }
  HBITMAP LoadPictureResource(int) override { return nullptr; }
  void DeletePicture(HBITMAP picture) override {
    if (picture) DeleteObject(picture);
  }
};

SongMediaDirectories g_media;
FilePictureSource g_pictures;
bool g_wave_reader = false;
bool g_program_finder = false;
bool g_default_settings = false;

}  // namespace

void InstallStartupSeams() {
  SetWaveFileReader(ReadWaveFileFacts);
  g_wave_reader = true;
  SetMediaDirectories(&g_media);
  SetTrackPictureSource(&g_pictures);
  // The options' factory defaults and the associated-program finder, for the settings files.
  InstallOptions();
  g_program_finder = true;
  g_default_settings = true;
  SetTrackFileProbe([](const CString& path) -> int32_t { return ProbeFileOnDrive(path.c_str()); });

  GetSongShellCalls().suppressWindowsKey = SuppressWindowsKey;
  GetSongShellCalls().startWindowsKeyTimer = StartWindowsKeyTimer;

  // Every hook of the track loader: WAV import, the effect chain, fitting, the bubble help, the slot's
  // load options.
  InstallTrackFileHooks();

  // The mixer's real-time effect host joined to its kernels, and the presets to the host.
  InstallRealTimeHost();

  InstallMissingTrackQuestions();
  CreateTrackFinder();

  // The screens' own hooks: the mix file's view, lights and panel, the slot operations, the quick
  // browse.
  FillScreenTables();
  if (GetShellScreenCalls().installStudioHooks) GetShellScreenCalls().installStudioHooks();
}

void RemoveStartupSeams() {
  SetWaveFileReader(nullptr);
  g_wave_reader = false;
  SetMediaDirectories(nullptr);
  SetTrackPictureSource(nullptr);
  SetAssociatedProgramFinder(nullptr);
  g_program_finder = false;
  SetDefaultSettingsHandler(nullptr);
  g_default_settings = false;
  SetTrackFileProbe(nullptr);
  GetSongShellCalls() = SongShellCalls{};
  DestroyTrackFinder();
}

std::vector<std::string> EmptyStartupSeams() {
  std::vector<std::string> empty;
  auto need = [&empty](bool filled, const char* name) {
    if (!filled) empty.emplace_back(name);
  };
  need(g_wave_reader, "SetWaveFileReader");
  need(GetTrackPictureSource() != nullptr, "SetTrackPictureSource");
  need(g_program_finder, "SetAssociatedProgramFinder");
  need(g_default_settings, "SetDefaultSettingsHandler");
  need(GetSongShellCalls().suppressWindowsKey && GetSongShellCalls().startWindowsKeyTimer,
       "GetSongShellCalls");
  need(GetTrackFinderState().finder != nullptr, "CreateTrackFinder");
  const MissingTrackQuestions& questions = GetMissingTrackQuestions();
  need(
      questions.showMissingTrackDialog && questions.showMissingTrackChoice && questions.browseForMissingTrack,
      "InstallMissingTrackQuestions");
  const TrackFileHooks& track = GetTrackFileHooks();
  need(static_cast<bool>(track.makeRebuilder), "TrackFileHooks.makeRebuilder");
  need(static_cast<bool>(track.clearBubbleHelpPending), "TrackFileHooks.clearBubbleHelpPending");
  need(static_cast<bool>(track.clearSlotLoadOptions), "TrackFileHooks.clearSlotLoadOptions");
  const MixFileHooks& mix = GetMixFileHooks();
  need(static_cast<bool>(mix.readOldPicture), "MixFileHooks.readOldPicture");
  need(static_cast<bool>(mix.songView), "MixFileHooks.songView");
  // What the screens fill (the studio's procedures and hooks).
  const ScreenProcedures& procedures = GetScreenProcedures();
  need(procedures.studio != nullptr, "ScreenProcedures.studio");
  need(procedures.mainMenu != nullptr, "ScreenProcedures.mainMenu");
  need(static_cast<bool>(mix.showMixName), "MixFileHooks.showMixName");
  need(static_cast<bool>(mix.newMix), "MixFileHooks.newMix");
  need(static_cast<bool>(mix.selectTrack), "MixFileHooks.selectTrack");
  need(static_cast<bool>(GetQuickBrowseHooks().selectTrack), "QuickBrowseHooks.selectTrack");
  return empty;
}
