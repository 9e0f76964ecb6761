/*
 * Puts the tracks of a mix where the saved mix can name them, and looks for track files that are
 * no longer where a mix says. CollectTracks chooses by save mode between writing tracks beside the
 * mix, writing them into folders named after it, copying their files, or leaving them in place;
 * these work on slots whose track is not the home track. FindTrackFile tries a few direct paths
 * first, then the shared finder's search roots, then asks the user until a file turns up or the
 * user gives up. The finder, the question callbacks and the probe are file-wide state that
 * ResetTrackFinderState clears.
 */
#include "song/track_collection.h"

#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "platform/win/files.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "platform/win/win_errors.h"
#include "services/file_finder.h"
#include "services/files_paths.h"
#include "services/messages.h"
#include "services/progress.h"
#include "services/registry_access.h"
#include "song/song.h"
#include "song/track_file.h"
#include "song/trk.h"

namespace {

constexpr UINT kDiskFullString = 28;
constexpr UINT kUnknownProblemString = 20;
constexpr int kCopyProgressStart = 8;

TrackFinderState g_state;
// A callback that is not set counts as a refusal: FindTrackFile gives up, and CopyOneTrack reports
// the track as not copied.
MissingTrackQuestions g_questions;
TrackFileProbe g_probe;

// Everything up to and including the last '\', or "\" when there is none.
CString FolderOf(const CString& path) {
  const int slash = path.ReverseFind('\\');
  return slash < 0 ? CString("\\") : path.Left(slash + 1);
}

// An empty folder stays empty; adding a backslash would turn it into the root of the current
// drive.
CString WithBackslash(CString folder) {
  if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != '\\') folder += '\\';
  return folder;
}

// The start-up folder, or the program's folder before start-up has set it.
CString ApplicationFolder() {
  CString folder(Shell().startupFolder);
  if (folder.IsEmpty()) folder = GetAppDirectory();
  return WithBackslash(folder);
}

// Compares pointers, not contents. An empty slot counts as unchanged, so callers may use the
// slot's track without a null test once this is true.
bool IsChangedSlot(const CSong& song, int slot) {
  CTrk* track = song.GetSlotTrack(slot);
  return track && track != song.GetHomeTrack(slot);
}

// Two different tracks of one mix would go to the same file under their bare names; the later one
// gets a numbered name so that neither is lost.
class DestinationNames {
 public:
  // `owner` tells whether two claims are the same track (a track pointer or a source path).
  CString Claim(const CString& folder, const CString& fileName, const CString& owner) {
    // If two tracks are both called kick.trk, the first keeps that name and the second gets
    // kick_2.trk. The same owner claiming again gets its earlier name back, so a track used in two
    // slots ends up as one file. Only claims made through this object are compared; files already
    // on disk are not looked at.
    CString candidate = folder + fileName;
    for (int n = 2; Taken(candidate, owner); ++n) {
      // The number goes before the last dot, so a.b.trk becomes a.b_2.trk; a name without a dot
      // gets it at the end.
      const int dot = fileName.ReverseFind('.');
      const CString stem = dot < 0 ? fileName : fileName.Left(dot);
      const CString ext = dot < 0 ? CString() : fileName.Mid(dot);
      CString numbered;
      numbered.Format("%s_%d%s", stem.c_str(), n, ext.c_str());
      candidate = folder + numbered;
    }
    claims_.push_back({candidate, owner});
    return candidate;
  }

 private:
  bool Taken(const CString& path, const CString& owner) const {
    // The files layer finds names without regard to case, so two spellings are one file.
    for (const auto& c : claims_) {
      if (c.path.CompareNoCase(path) == 0 && c.owner.CompareNoCase(owner) != 0) return true;
    }
    return false;
  }
  struct Entry {
    CString path;
    CString owner;
  };
  std::vector<Entry> claims_;
};

// The address tells tracks apart only while they are alive, so these keys serve for one save and
// must not be kept.
CString OwnerKey(const CTrk* track) {
  CString key;
  key.Format("%p", static_cast<const void*>(track));
  return key;
}

// Writes the track at `path`; on failure the track keeps the path it had, which still names its file.
bool WriteTrackAt(CTrk& track, const CString& path, float tempo) {
  const CString previous = track.GetPath();
  track.SetPath(path);
  if (WriteTrackFile(&track, path, tempo) != 0) {
    track.SetPath(previous);
    return false;
  }
  return true;
}

// Stops at the first track that cannot be written; those written before it keep their new paths.
int16_t CollectBesideMix(CSong& song, MixSaveTarget& target, const CString& mixFolder) {
  target.relativePaths = 1;
  DestinationNames names;
  std::vector<CTrk*> tracks;
  for (int slot = 0; slot < kSongSlots; ++slot) {
    if (IsChangedSlot(song, slot)) tracks.push_back(song.GetSlotTrack(slot));
  }
  // The extra track joins the same list and the same set of names, so it cannot take the file name
  // of a slot track.
  CTrk* extra = song.GetExtraTrack();
  if (extra && extra != song.GetExtraHomeTrack()) tracks.push_back(extra);
  for (CTrk* track : tracks) {
    const CString path = names.Claim(mixFolder, track->GetFileName(), OwnerKey(track));
    if (!WriteTrackAt(*track, path, song.GetTempo())) return -1;
  }
  return 0;
}

// Without a save mode a mix names its tracks where they are; a track that no file holds (an import, a
// track whose file went away) would be lost with the song, so it is written beside the mix.
int16_t WriteTracksNoFileHolds(CSong& song, const CString& mixFolder) {
  DestinationNames names;
  for (int slot = 0; slot < kSongSlots; ++slot) {
    if (!IsChangedSlot(song, slot)) continue;
    CTrk* track = song.GetSlotTrack(slot);
    // A track in two slots is written once: after the first write its path names a file, and the
    // second slot is passed over here.
    if (!track->GetPath().IsEmpty() && ProbeTrackFile(track->GetPath())) continue;
    const CString path = names.Claim(mixFolder, track->GetFileName(), OwnerKey(track));
    if (!WriteTrackAt(*track, path, song.GetTempo())) return -1;
  }
  return 0;
}

// Each track goes into a folder below the one it came from. With the mix name SummerNight,
// C:\Music\a.trk is written as C:\Music\SummerNi\a.trk, because the folder name keeps only eight
// characters.
int16_t CollectIntoMixNamedFolders(CSong& song) {
  const CString folderName = song.GetMixName().Left(8);
  for (int slot = 0; slot < kSongSlots; ++slot) {
    if (!IsChangedSlot(song, slot)) continue;
    CTrk* track = song.GetSlotTrack(slot);
    const CString folder = FolderOf(track->GetPath()) + folderName;
    EnsureFolderExists(folder);
    if (!WriteTrackAt(*track, folder + "\\" + track->GetFileName(), song.GetTempo())) return -1;
  }
  return 0;
}

// One copy; false when the track is not in the track folder afterwards.
bool CopyOneTrack(CTrk& track, const CString& destination) {
  const CString source = track.GetPath();
  for (;;) {
    // FALSE lets the copy replace a file of that name that is already there.
    if (CopyFileA(source, destination, FALSE)) return true;
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_ACCESS_DENIED:
        // Answer 1 tries the same copy again, for instance after a disc was put in; any other
        // answer gives this track up.
        if (g_questions.showMissingTrackDialog && g_questions.showMissingTrackDialog(source) == 1) continue;
        return false;
      case ERROR_FILE_EXISTS:
      case ERROR_SHARING_VIOLATION:  // the track is that file already
        return true;
      case ERROR_DISK_FULL:
        ShowMessage(kDiskFullString);
        return false;
      default:
        ShowMessage(kUnknownProblemString);
        return false;
    }
  }
}

// Copies the files on disk and does not write the tracks held in memory. One failed copy does not
// stop the others, but the result is then -1.
int16_t CopyIntoTrackFolder(CSong& song, MixSaveTarget& target, const CString& mixFolder) {
  target.relativePaths = 1;
  // The reader looks for relative tracks in the folder of the mix it opens, so that is where they go.
  target.trackFolder = mixFolder;
  HWND bar = nullptr;
  HWND text = nullptr;
  HWND dialog = OpenCopyProgress(&bar, &text);
  DestinationNames names;
  bool complete = true;
  for (int slot = 0; slot < kSongSlots; ++slot) {
    // Closing or hiding the progress window is the signal to stop. If the window could not be
    // opened, copying runs to the end.
    if (dialog && (!IsWindow(dialog) || !IsWindowVisible(dialog))) {
      // Copying was stopped: the save may go on only when no changed slot is left behind.
      for (int rest = slot; rest < kSongSlots; ++rest) {
        if (IsChangedSlot(song, rest)) complete = false;
      }
      break;
    }
    if (IsChangedSlot(song, slot)) {
      CTrk* track = song.GetSlotTrack(slot);
      SetCopyProgressText(text, track->GetFileName());
      // The source path is the owner here, so two track objects loaded from one file share one
      // copy.
      const CString destination = names.Claim(target.trackFolder, track->GetFileName(), track->GetPath());
      if (!CopyOneTrack(*track, destination)) {
        complete = false;
      } else if (destination.CompareNoCase(target.trackFolder + track->GetFileName()) != 0) {
        track->SetPath(destination);  // a numbered copy: the mix must name it
      }
    }
    // Unchanged slots move the bar too: slot 4 gives 400 / 16 + 8 = 33.
    SetCopyProgressPos(bar, slot * 100 / 16 + kCopyProgressStart);
  }
  CloseCopyProgress(&dialog, &bar, &text);
  return complete ? 0 : -1;
}

// The first character of rest is only a place for the letter: 'E' with "A:\\" gives the root of
// drive E. rest must not be empty.
CString DriveRoot(char letter, const char* rest) {
  CString root(rest);
  root.SetAt(0, letter);
  return root;
}

bool DriveHasDisc(char letter) {
  char root[] = "D:\\";
  root[0] = letter;
  DWORD a = 0, b = 0, c = 0, d = 0;
  // The four numbers are not used. The call fails for a drive without a readable disc, and that is
  // the answer wanted.
  return GetDiskFreeSpaceA(root, &a, &b, &c, &d) != 0;
}

int32_t SearchWith(CFileFinder& finder, const CString& name, CString& result) {
  // FindTrackFile searches with the same finder in every round of its loop, so each search has to
  // begin afresh.
  finder.ClearVisited();
  return finder.Find(name, result, TRUE);
}

void SetUpFinder(CFileFinder& finder) {
  // The saved roots are read only while the finder has none, so roots gathered since then are not
  // replaced by those in the file.
  if (finder.GetSearchRoots().IsEmpty()) finder.LoadSearchRoots(TrackFinderMapPath());
  finder.ExcludeRecycleBins();
  finder.AddSearchRootSz(Shell().cdTracksFolder, 1);
  finder.AddSearchRootSz(Shell().mixesFolder, 1);
  const CString cdTracks = GetCDTracksFolder();
  if (!cdTracks.IsEmpty() && IsFolder(cdTracks)) finder.AddSearchRootSz(cdTracks, 1);
  const char cd = GetFilesPathsState().contentCDDrive;
  if (DriveHasDisc(cd)) {
    finder.AddSearchRootSz(DriveRoot(cd, "C:\\Plivex Studio\\Tracks\\"), 1);
    finder.AddSearchRootSz(DriveRoot(cd, "C:\\Plivex Studio Pro\\Tracks\\"), 1);
  }
}

// Text after "Tracks" and the first '\' that follows it; empty when the path has none.
CString TextAfterTracksFolder(const CString& path) {
  const int at = path.Find("Tracks");
  if (at < 0) return CString();
  // The 6 is the length of "Tracks". C:\Music\Tracks\Drums\a.trk gives Drums\a.trk; the match is
  // case-sensitive and takes the first "Tracks" in the path.
  const int slash = path.Find('\\', at + 6);
  return slash < 0 ? CString() : path.Mid(slash + 1);
}

int32_t DefaultProbe(const CString& path) {
  if (path.IsEmpty()) return 0;
  int32_t result = 0;
  const int previous = _getdrive();
  CString upper = path.Left(MAX_PATH - 1);
  upper.MakeUpper();
  // _chdrive counts drives from 1 for A, so a path on D: asks for 4. If the drive cannot be
  // selected, the file is taken as missing without being looked up.
  const bool driveMissing = upper.GetLength() >= 2 && upper[1] == ':' && _chdrive(upper[0] - 'A' + 1) != 0;
  if (!driveMissing) result = FileExists(upper);
  // The test above changes the current drive of the whole process, so it is put back; a start-up
  // drive and folder, once set, then take precedence over the previous ones.
  _chdrive(previous);
  if (Shell().startupDrive > 0) _chdrive(Shell().startupDrive);
  if (Shell().startupFolder[0]) _chdir(Shell().startupFolder);
  return result;
}

}  // namespace

TrackFinderState& GetTrackFinderState() { return g_state; }

void ResetTrackFinderState() {
  // This also destroys the finder and its roots in memory; the next lookup that needs one creates
  // it again and reloads the saved roots.
  g_state = TrackFinderState{};
  g_questions = MissingTrackQuestions{};
  g_probe = nullptr;
}

void CreateTrackFinder() {
  if (!g_state.finder) g_state.finder = std::make_unique<CFileFinder>();
}

void DestroyTrackFinder() { g_state.finder.reset(); }

// The reference holds until DestroyTrackFinder or ResetTrackFinderState is called.
CFileFinder& GetTrackFinder() {
  CreateTrackFinder();
  return *g_state.finder;
}

CString TrackFinderMapPath() { return ApplicationFolder() + kTrackFinderMapName; }

MissingTrackQuestions& GetMissingTrackQuestions() { return g_questions; }

void SetTrackFileProbe(TrackFileProbe probe) { g_probe = std::move(probe); }

// A probe that has been set replaces DefaultProbe completely, including its handling of drives.
int32_t ProbeTrackFile(const CString& path) { return g_probe ? g_probe(path) : DefaultProbe(path); }

int16_t CollectTracks(CSong& song, MixSaveTarget& target) {
  if (target.mixPath.IsEmpty()) return -1;
  const CString mixFolder = FolderOf(target.mixPath);
  // Without a track folder of its own, the target uses the folder of the mix.
  if (target.trackFolder.IsEmpty()) target.trackFolder = mixFolder;
  switch (song.GetPreferences().saveMode) {
    case 1:
      return CollectBesideMix(song, target, mixFolder);
    case 2:
      return CollectIntoMixNamedFolders(song);
    case 3:
      return CopyIntoTrackFolder(song, target, mixFolder);
    default:
      target.relativePaths = 0;
      return WriteTracksNoFileHolds(song, mixFolder);
  }
}

// Returns 1 with the file in resultPath, or 0 with resultPath empty once the user gives up.
int32_t FindTrackFile(const CString& givenPath, CString& resultPath) {
  TrackFinderState& state = g_state;
  const CString appFolder = ApplicationFolder();
  if (!appFolder.IsEmpty()) state.fullSearchDrive = appFolder[0];

  // Used for files that a search or the user found, so their folders are searched first next time.
  // The direct hits below return without it.
  auto found = [&](const CString& path) {
    resultPath = path;
    RememberTrackFolder(resultPath);
    return 1;
  };
  if (ProbeTrackFile(givenPath)) {
    resultPath = givenPath;
    return 1;
  }
  const int slash = givenPath.ReverseFind('\\');
  const CString fileName = slash < 0 ? givenPath : givenPath.Mid(slash + 1);
  // Names come from the mix file: one that could point outside the folder tried is not used.
  if (slash >= 0 && IsSafeWantedName(fileName)) {
    // The name is joined on directly, so the browse folder has to end in a backslash.
    const CString beside = CString(Shell().mixBrowseFolder) + fileName;
    if (ProbeTrackFile(beside)) {
      resultPath = beside;
      return 1;
    }
  }
  const CString belowTracks = TextAfterTracksFolder(givenPath);
  // Parent steps and forward slashes are refused, so the joined path stays below the track folder.
  if (!belowTracks.IsEmpty() && belowTracks.Find("..") < 0 && belowTracks.Find('/') < 0) {
    // The prompt comes before the probe, so a disc put in now is seen.
    PromptForTrackCD();
    const CString inTracks = CString(Shell().cdTracksFolder) + belowTracks;
    if (ProbeTrackFile(inTracks)) {
      resultPath = inTracks;
      return 1;
    }
  }

  CFileFinder& finder = GetTrackFinder();
  SetUpFinder(finder);
  bool fullSearchAsked = false;
  CString result;
  for (;;) {
    if (SearchWith(finder, fileName, result)) return found(result);
    // A request from the user buys one full search and is then cleared; alwaysFullSearch repeats
    // it in every round.
    if (fullSearchAsked || state.alwaysFullSearch) {
      // A separate finder keeps the root of the whole drive out of the shared finder, where it
      // would slow every later lookup and be saved with the other roots.
      CFileFinder whole;
      whole.AddSearchRootSz(DriveRoot(state.fullSearchDrive, "A:\\"), 1);
      if (SearchWith(whole, fileName, result)) return found(result);
      fullSearchAsked = false;
    }
    const int32_t choice =
        g_questions.showMissingTrackChoice ? g_questions.showMissingTrackChoice(givenPath) : 0;
    if (choice == 2) {
      // Goes in as the install folder and comes back as the file the user picked. If nothing was
      // picked, the loop searches and asks again.
      CString browsed = CString(Shell().installFolder);
      if (g_questions.browseForMissingTrack && g_questions.browseForMissingTrack(browsed, fileName)) {
        return found(browsed);
      }
    } else if (choice == 1) {
      fullSearchAsked = true;
    } else if (choice == 3) {
      const char cd = GetFilesPathsState().contentCDDrive;
      CFileFinder again;
      if (DriveHasDisc(cd)) {
        again.AddSearchRootSz(DriveRoot(cd, "C:\\Plivex Studio\\Tracks\\"), 1);
        again.AddSearchRootSz(DriveRoot(cd, "C:\\Plivex Studio Pro\\Tracks\\"), 1);
        again.AddSearchRootSz(DriveRoot(cd, "C:\\Tracks\\"), 1);
      }
      // Added even when no disc was found; the narrower track folders come before it when there is
      // one.
      again.AddSearchRootSz(DriveRoot(cd, "A:\\"), 1);
      if (SearchWith(again, fileName, result)) return found(result);
    } else {
      // Any other answer, including the 0 used when no callback is set, ends the lookup.
      resultPath.Empty();
      return 0;
    }
  }
}

void RememberTrackFolder(const CString& foundPath) {
  CFileFinder& finder = GetTrackFinder();
  const int slash = foundPath.ReverseFind('\\');
  if (slash < 0) return;
  const CString folder = foundPath.Left(slash + 1);
  // The Tracks folder is added to the front after this one, so it ends up ahead of it.
  finder.AddSearchRootFirst(folder, 1);
  const int tracks = folder.Find("\\Tracks\\");
  if (tracks >= 0 && folder.GetLength() - (tracks + 8) > 1)
    finder.AddSearchRootFirst(folder.Left(tracks + 8), 1);
  // Saved at once, so a finder created later starts with these roots.
  finder.SaveSearchRoots(TrackFinderMapPath());
}
