// The mix file's entry points: loading a mix or a song file into the current song, saving it, the open
// and save dialogs and the question about unsaved changes.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/state/shell_state.h"
#include "platform/framework/archive.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/file.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/file_dialog.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "resources/format.h"
#include "services/global_pools.h"
#include "services/messages.h"
#include "services/progress.h"
#include "services/safe_save.h"
#include "song/mix_file.h"
#include "song/mix_image.h"
#include "song/song.h"
#include "song/track_collection.h"
#include "song/track_file.h"
#include "song/trk.h"

namespace {

constexpr UINT kUnknownReadProblem = 20;
constexpr UINT kNoSongGraphics = 25;
constexpr UINT kNotEnoughMemory = 26;
constexpr UINT kInvalidMixVersion = 27;
constexpr UINT kMixHasChanged = 50;
constexpr UINT kCannotOpenFileForWriting = 156;
constexpr int kSelectedSlotAfterLoad = 6;
constexpr int kCentrePan = 64;
constexpr int kDefaultVolume = 75;
constexpr char kMixFilter[] = "Mix Files (*.mix)|*.mix||";

MixFileHooks g_hooks;
MixFileState g_state;

int ShowText(const std::string& text) {
  return MessageBoxA(Shell().mainWindowHandle, text.c_str(), Shell().productTitle,
                     MB_OK | MB_ICONINFORMATION);
}

CSongView* StudioView(CSong* song) {
  if (g_hooks.songView) return g_hooks.songView();
  return song ? song->GetSongUI() : nullptr;
}

int ScreenType(CSong* song) {
  CSongView* view = StudioView(song);
  return view ? view->GetScreenType() : -1;
}

void Wire(CSong& song, CSongView* view) {
  song.SetMainWindow(Shell().mainWindow);
  song.SetSongUI(view);
  song.SetSynth(Shell().synth);
}

void ShowPanel(CSong& song, bool sizeText) {
  CString text;
  if (sizeText) song.GetSizeText(text);
  if (g_hooks.setPanelInfo)
    g_hooks.setPanelInfo(kCentrePan, 0, kDefaultVolume, static_cast<int>(song.GetTempo()), text);
  if (CSongView* view = StudioView(&song)) view->ShowPanel();
}

void RedrawRemixing(CSong& song) {
  if (CSongView* view = StudioView(&song)) view->ShowRemixingStudio();
}

void SelectTrack(int slot) {
  if (g_hooks.selectTrack) g_hooks.selectTrack(slot);
}

// Reads the file into an image: 0, or the loader's message for what went wrong.
UINT ReadImage(CFile& file, MixImage& image) {
  try {
    CArchive ar(&file, CArchive::load, kMixLoadBufferBytes);
    ReadMixImage(ar, image);
    ar.Close();
  } catch (CArchiveException&) {
    return kInvalidMixVersion;
  } catch (CFileException&) {
    return kUnknownReadProblem;
  } catch (CMemoryException&) {
    return kNotEnoughMemory;
  } catch (...) {
    return kUnknownReadProblem;
  }
  return 0;
}

bool OpenForReading(const CString& path, CFile& file) {
  std::string host;
  if (path.IsEmpty() || !WindowsPathToLinux(path.view(), host)) return false;
  return file.Open(host.c_str(), CFile::modeRead | CFile::shareDenyWrite);
}

// Reads and applies the file to the song (emptied first with `resetFirst`): 1, or 0 after the message.
// A file that does not read leaves the song as it was.
int ReadIntoSong(CSong& song, CFile& file, const CString& path, bool resetFirst = false) {
  CWaitCursor wait;
  auto image = std::make_unique<MixImage>();
  UINT problem = 0;
  {
    CPoolGuard guard(&SongPool);
    problem = ReadImage(file, *image);
    if (problem == 0) {
      if (resetFirst) {
        CSongView* view = song.GetSongUI();
        song.Reset();
        Wire(song, view);
      }
      song.SetMixLoaded(0);
      try {
        ApplyMixImage(song, *image);
      } catch (CMemoryException&) {
        problem = kNotEnoughMemory;
      } catch (...) {
        problem = kUnknownReadProblem;
      }
    }
    image.reset();
  }
  if (problem != 0) {
    file.Abort();
    CloseProgressBar();
    ShowMessage(problem);
    return 0;
  }
  file.Close();
  if (!song.IsMixLoaded()) {
    ShowMessage(kNotEnoughMemory);
    return 0;
  }
  song.SetMixPath(path);
  return 1;
}

// The folder of a path, up to and including its last '\' ("\" when it has none).
CString FolderOf(const CString& path) {
  const int slash = path.ReverseFind('\\');
  return slash >= 0 ? path.Left(slash + 1) : CString("\\");
}

void RememberMixFolder(const CString& path) {
  const CString folder = FolderOf(path);
  std::snprintf(Shell().mixBrowseFolder, sizeof Shell().mixBrowseFolder, "%s", folder.c_str());
}

// The tracks of the mix go where the save mode puts them before the mix names them; the collection
// may give the song a track folder and switch it to relative paths.
SHORT CollectTracks(CSong& song) {
  MixSaveTarget target{song.GetMixPath(), song.GetTrackFolder(), song.GetRelativePaths()};
  if (::CollectTracks(song, target) != 0) return -1;
  song.SetTrackFolder(target.trackFolder);
  song.SetRelativePaths(target.relativePaths);
  return 0;
}

void ForgetSong() {
  // The clipboard's track keeps a pool of its own: it goes first, while it can still be deleted.
  if (g_hooks.emptySlotClipboard) g_hooks.emptySlotClipboard();
  if (CSong* song = Shell().song) {
    CPoolGuard guard(&SongPool);
    delete song;
  }
  SongPool.ResetPool();
  Shell().song = nullptr;
  Shell().mixLoaded = 0;
}

CSong* MakeSong(CSongView* view) {
  CSong* song = nullptr;
  {
    CPoolGuard guard(&SongPool);
    try {
      song = new CSong;
    } catch (CMemoryException&) {
      song = nullptr;
    }
  }
  if (!song) return nullptr;
  Wire(*song, view);
  Shell().song = song;
  Shell().mixLoaded = 1;
  return song;
}

bool Contains(const std::string& upper, const char* what) { return upper.find(what) != std::string::npos; }

}  // namespace

MixFileHooks& GetMixFileHooks() { return g_hooks; }
MixFileState& GetMixFileState() { return g_state; }

void ResetMixFileState() {
  g_hooks = MixFileHooks{};
  g_state = MixFileState{};
}

MixReadProblem CheckMixFile(const CString& path, bool* opened) {
  MixReadProblem problem;
  CFile file;
  const bool open = OpenForReading(path, file);
  if (opened) *opened = open;
  if (!open) return problem;
  // The pooled parts of an old file come from a pool of their own, which goes with the check. It is
  // the size of the pool a song file is read into: without a size of its own it would ask global
  // memory for whatever a part claims (gigabytes from a few bytes of a hostile file).
  CVGlobal scratch;
  if (!scratch.ReserveMemoryPool(kSongFilePoolBytes)) {
    file.Abort();
    problem.message = kNotEnoughMemory;
    return problem;
  }
  CPoolGuard guard(&scratch);
  auto image = std::make_unique<MixImage>();
  problem.message = ReadImage(file, *image);
  image.reset();
  file.Abort();
  return problem;
}

SaveOutcome WriteMixFile(CSong& song, const CString& path) {
  const SaveOutcome outcome = SaveFileSafely(path, [&song](CFile& file) {
    CArchive ar(&file, CArchive::store, kMixSaveBufferBytes);
    song.Serialize(ar);
    ar.Close();
  });
  if (outcome.Saved()) song.SetChanged(0);
  return outcome;
}

int LoadMix(const char* path) {
  CLongJob job;
  if (!Shell().graphicsUp) {
    ShowMessage(kNoSongGraphics);
    return 0;
  }
  CSong* song = Shell().song;
  if (!song) {
    SongPool.ResetPool();
    song = MakeSong(g_hooks.songView ? g_hooks.songView() : nullptr);
    if (!song) {
      ShowMessage(kNotEnoughMemory);
      return 0;
    }
  } else {
    Wire(*song, StudioView(song));
  }

  const CString windowsPath(path ? path : "");
  CFile file;
  if (!OpenForReading(windowsPath, file)) {
    RedrawRemixing(*song);
    ShowPanel(*song, true);
    return 0;
  }
  // Relative track paths are the folder of the mix being opened, however it came to be opened.
  RememberMixFolder(windowsPath);

  // A song that has been worked on is emptied first, so the mix does not land on top of it.
  if (!ReadIntoSong(*song, file, windowsPath, !song->IsFresh())) return 0;

  if (song->GetVersion() < kMixVersionWritten && song->GetRecording() &&
      song->GetRecording()->HasTimedEvents())
    song->SetExportLoop(0);
  if (ScreenType(song) == 0) {
    RedrawRemixing(*song);
    if (g_hooks.setPanelInfo)
      g_hooks.setPanelInfo(kCentrePan, 0, kDefaultVolume, static_cast<int>(song->GetTempo()), CString());
    SelectTrack(kSelectedSlotAfterLoad);
    if (CSongView* view = StudioView(song)) view->ShowPanel();
  }
  return 1;
}

int LoadSong(const char* path) {
  CLongJob job;
  if (!Shell().graphicsUp) {
    ShowMessage(kNoSongGraphics);
    return 0;
  }
  const CString windowsPath(path ? path : "");
  // The song in the studio goes only for a file that reads.
  bool opened = false;
  const MixReadProblem checked = CheckMixFile(windowsPath, &opened);
  if (opened && checked.Failed()) {
    ShowMessage(checked.message);
    return 0;
  }

  CSongView* view = StudioView(Shell().song);
  ForgetSong();
  SongPool.FreeMemoryPool();
  if (!SongPool.ReserveMemoryPool(kSongFilePoolBytes)) {
    ShowMessage(kNotEnoughMemory);
    SongPool.FreeMemoryPool();
    return 0;
  }
  CSong* song = MakeSong(view);
  if (!song) {
    ShowMessage(kNotEnoughMemory);
    return 0;
  }
  song->SetLoadFlag();

  CFile file;
  if (OpenForReading(windowsPath, file)) RememberMixFolder(windowsPath);
  if (!file.IsOpen()) {
    RedrawRemixing(*song);
    SelectTrack(kSelectedSlotAfterLoad);
    song->SetMixPath(windowsPath);
    ShowPanel(*song, true);
    return 0;
  }
  if (!ReadIntoSong(*song, file, windowsPath)) return 0;

  RedrawRemixing(*song);
  std::string name(windowsPath.view());
  name.push_back('\0');
  song->SetMixNameFromPath(name.data());
  song->NameTracksAfterMix();
  ShowPanel(*song, true);
  SelectTrack(kSelectedSlotAfterLoad);
  return 1;
}

namespace {

// Collects the tracks and writes the song to its path; true when written, else after its message.
bool SaveToMixPath(CSong& song) {
  if (CollectTracks(song) != 0) return false;
  SaveOutcome outcome;
  {
    CWaitCursor wait;
    outcome = WriteMixFile(song, song.GetMixPath());
  }
  if (outcome.result == SaveResult::kNotOpened) {
    ShowText(FormatStringId(kCannotOpenFileForWriting, {song.GetMixPath().c_str()}));
  } else if (outcome.result == SaveResult::kFailed) {
    ShowSaveError(outcome.cause);
  }
  return outcome.Saved();
}

// A folder where a mix can be written: the folder of a new file named after it.
bool CanSaveInFolder(const CString& folder) { return CanSaveAt(folder + "Untitled.mix"); }

}  // namespace

void SaveMix() {
  CSong* song = Shell().song;
  if (!song) return;
  CLongJob job;
  // A mix from a place that cannot be written (the content drive) is saved somewhere else.
  if (song->GetMixPath().IsEmpty() || !CanSaveAt(song->GetMixPath())) {
    if (g_hooks.saveAs) {
      g_hooks.saveAs();
      return;
    }
    CString chosen;
    if (AskMixSavePath(chosen) && !chosen.IsEmpty()) SaveMixToNewPath(chosen);
    return;
  }
  SaveToMixPath(*song);
}

int SaveMixToNewPath(const CString& path) {
  CSong* song = Shell().song;
  if (!song || path.IsEmpty()) return 0;
  CLongJob job;
  const CString oldPath = song->GetMixPath();
  const CString oldName = song->GetMixName();
  song->SetMixPath(path);
  std::string name(path.view());
  name.push_back('\0');
  song->SetMixNameFromPath(name.data());
  if (!SaveToMixPath(*song)) {
    song->SetMixPath(oldPath);
    song->SetMixName(oldName);
    return 0;
  }
  RememberMixFolder(path);
  if (g_hooks.showMixName && ScreenType(song) == 0) {
    CString text;
    song->GetSizeText(text);
    g_hooks.showMixName(text);
  }
  return 1;
}

CString SaveAsStartFolder() {
  const CString browse(Shell().mixBrowseFolder);
  if (!browse.IsEmpty() && CanSaveInFolder(browse)) return browse;
  return CString(Shell().mixesFolder);
}

int AskSaveChanges(int32_t reserved) {
  (void)reserved;
  CSong* song = Shell().song;
  const std::string text = FormatStringId(kMixHasChanged, {song ? song->GetMixName().c_str() : ""});
  const int answer =
      MessageBoxA(Shell().mainWindowHandle, text.c_str(), Shell().productTitle, MB_YESNOCANCEL);
  if (answer != IDYES) return answer;
  SaveMix();
  // A save that did not happen must not let the caller throw the song away.
  song = Shell().song;
  return song && song->IsChanged() ? IDCANCEL : IDYES;
}

bool AskMixSavePath(CString& path) {
  const CString name = Shell().song ? Shell().song->GetMixName() : CString();
  CFileDialog dialog(FALSE, "mix", name.IsEmpty() ? nullptr : name.c_str(),
                     OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kMixFilter, Shell().mainWindow);
  const CString folder = SaveAsStartFolder();
  dialog.m_ofn.lpstrInitialDir = folder.c_str();
  if (dialog.DoModal() != IDOK) return false;
  path = dialog.GetPathName();
  return true;
}

int OpenMixFile() {
  CSong* song = Shell().song;
  // Unsaved work is never thrown away behind the user's back: a save that did not happen stops here.
  if (song && song->IsChanged() && AskSaveChanges(0) == IDCANCEL) return 0;

  CFileDialog dialog(TRUE, "mix", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, kMixFilter,
                     Shell().mainWindow);
  dialog.m_ofn.lpstrInitialDir = Shell().mixBrowseFolder;
  g_state.openDialogShowing = 1;
  const INT_PTR chosen = dialog.DoModal();
  g_state.openDialogShowing = 0;
  if (chosen != IDOK) return 0;
  const CString path = dialog.GetPathName();
  CLongJob job;

  // A damaged file gives its message and the song plays on as it was.
  bool opened = false;
  const MixReadProblem checked = CheckMixFile(path, &opened);
  if (opened && checked.Failed()) {
    ShowMessage(checked.message);
    return 1;
  }

  CSongView* view = StudioView(Shell().song);
  if (Shell().song && !Shell().song->IsFresh()) ForgetSong();
  RememberMixFolder(path);
  const int screen = view ? view->GetScreenType() : -1;
  if (screen == 0 && view) view->ShowRemixingStudio();
  if (screen == 6 && g_hooks.redrawStudio) g_hooks.redrawStudio();

  if (OpenFileByType(path.c_str()) == 1) {
    if (screen == 0 && g_hooks.showMixName && Shell().song) {
      CString text;
      Shell().song->GetSizeText(text);
      g_hooks.showMixName(text);
    }
  } else if (g_hooks.newMix) {
    g_hooks.newMix(screen == 8 ? 0 : 1);
  }
  if (Shell().song) Shell().song->GetPreferences().directories[kMixesDirectory] = Shell().mixBrowseFolder;
  return 1;
}

void ClearSlotWavOptions(int slot) {
  CSong* song = Shell().song;
  if (!song || !CSong::InSlots(slot)) return;
  SlotWavOptions& options = song->GetSlotWavOptions(slot);
  options.useTempo = 0;
  options.useLoopLength = 0;
  options.tempoFromBeats = 0;
}

int OpenFileByType(const char* path) {
  std::string upper(path ? path : "");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (Contains(upper, ".MIX")) return LoadMix(path);
  if (Contains(upper, ".SNG")) return LoadSong(path);
  return 0;
}
