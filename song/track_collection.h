// Track collection and track finder: the two services that keep a mix file's track names leading to
// track files that exist. A mix names its tracks rather than holding them, so before a mix is saved
// CollectTracks writes or copies the tracks the user placed into slots (by the song's save mode), and
// while a mix is read FindTrackFile looks for a track that is not where the mix says: the obvious
// places first, then the missing-file finder over the folders kept in "drivers\TrackFinderMap.txt",
// then a whole-drive search and the user. A folder where a track turned up joins that list.
//
// Callers: the mix file's save calls CollectTracks before it writes anything (a non-zero result
// abandons the save); its reader clears the cancel-all flag before its slots, skips FindTrackFile for
// the rest of the read once the flag is set, and calls FindTrackFile for each track path it reads.
// Start-up makes the one finder (CreateTrackFinder) and shut-down destroys it.
//
// The questions to the user live in the studio's dialogs, which are built on top of this module: they
// install themselves in MissingTrackQuestions at start-up (InstallMissingTrackQuestions, in
// ui/dialogs/missing_file_dialogs.h). Without them every question is answered "no".
//
// Everything runs on the user-interface thread; a search dispatches that thread's messages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/framework/cstring.h"

class CFileFinder;
class CSong;

// The search-roots file, below the application folder.
constexpr const char kTrackFinderMapName[] = "drivers\\TrackFinderMap.txt";

// The values of the mix being saved that the collection reads and may change. The mix file holds them.
struct MixSaveTarget {
  CString mixPath;            // the file the mix goes to; empty: nothing can be collected
  CString trackFolder;        // where copied tracks go; an empty one becomes the mix folder
  int32_t relativePaths = 0;  // 1: the mix names its tracks by file name, relative to its folder
};

// Before the mix is written: writes (save modes 1 and 2) or copies (mode 3) the track of every slot
// whose track is not its home track, as the song's preferences say. 0 when the save may go on, -1 to
// abandon it: no mix path, or a track that could not be written or copied (after its message), so a
// mix never names a track file that is not there. Tracks written before a failure stay written.
int16_t CollectTracks(CSong& song, MixSaveTarget& target);

// Looks for the track file a mix names at `givenPath`. 1 with `resultPath` set to where it is; 0 with
// it empty when it was not found and the user skipped it (or cancelled all, which also sets the
// cancel-all flag).
int32_t FindTrackFile(const CString& givenPath, CString& resultPath);

// Puts the folder of a found track (and, for a folder inside "\Tracks\", that "Tracks" folder) first
// among the finder's roots and saves the roots file.
void RememberTrackFolder(const CString& foundPath);

// ---- The one finder and the values the missing-track questions share ----
struct TrackFinderState {
  std::unique_ptr<CFileFinder> finder;
  int32_t cancelAll = 0;         // set by "Cancel All"; the mix reader clears it before its slots
  int32_t alwaysFullSearch = 0;  // the "Always Do Full Search" box
  char fullSearchDrive = 'C';    // the drive a full search walks; the application folder's at each find
};
TrackFinderState& GetTrackFinderState();
// The state back to its state at load, the finder destroyed (tests).
void ResetTrackFinderState();

void CreateTrackFinder();
void DestroyTrackFinder();
// The process-wide finder, made when it is missing.
CFileFinder& GetTrackFinder();
// The application folder + kTrackFinderMapName.
CString TrackFinderMapPath();

// The questions FindTrackFile and CollectTracks ask. Each missing one answers as Cancel / Skip.
struct MissingTrackQuestions {
  // The "Missing Track File" notice for the path: 1 OK (try again), 0 Cancel.
  std::function<int32_t(const CString& path)> showMissingTrackDialog;
  // The "Missing Track File!" choice: 1 Full Disk Search, 2 Manual Browse, 3 Try Again, 0 Skip or
  // Cancel All.
  std::function<int32_t(const CString& path)> showMissingTrackChoice;
  // The browse dialog, starting in the folder `path` holds, offering `fileName`: 1 with the chosen
  // file in `path`, else 0.
  std::function<int32_t(CString& path, const CString& fileName)> browseForMissingTrack;
};
MissingTrackQuestions& GetMissingTrackQuestions();

// Start-up's file probe (1 when the file opens for reading on its drive; a drive that cannot be
// reached gives 0). Until start-up installs its own, an equivalent built on the files layer is used.
using TrackFileProbe = std::function<int32_t(const CString& path)>;
void SetTrackFileProbe(TrackFileProbe probe);
int32_t ProbeTrackFile(const CString& path);
