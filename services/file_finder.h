// The missing-file finder: looks for a file by its name under an ordered list of folders (the roots),
// each searched alone or with every folder below it, skipping excluded folders and folders already
// searched. A long search shows a small modeless dialog ("Searching for <name>", the folder being
// searched, Cancel) once it has run for 250 ms, and keeps the message queue moving. The roots can be
// kept in a text file (one root per line, CR LF) and read back.
//
// The mix reader's track finder (song/track_collection.h) is its user. Everything runs on the
// user-interface thread; the search dispatches that thread's messages at every refresh, so other
// windows keep working (and may call into the program) while it runs.
//
// Comparisons of roots, folders and names are exact, case included. The file found must be a regular
// file, and a wanted name that could lead out of a root ('/' or "..") is never searched for.
#pragma once

#include <cstdint>

#include "platform/framework/collections.h"
#include "platform/framework/cstring.h"
#include "platform/framework/object.h"
#include "platform/widgets/dialogs.h"

// The search dialog and its controls.
constexpr int IDD_FILE_SEARCH = 1584;
constexpr int IDC_FILE_SEARCH_LABEL = 1468;
constexpr int IDC_FILE_SEARCH_PATH = 1430;

// The dialog appears, and the queue is pumped, at most this often.
constexpr uint32_t kFileSearchRefreshMs = 250;
// Roots-file lines: the root and its line end within 259 characters; longer roots are not kept.
constexpr int kSearchRootLineMax = 259;
// At most this many roots are taken from one roots file.
constexpr int kMaxFileSearchRoots = 1024;
// The longest path that PathExists looks at.
constexpr int kFinderStatPathMax = 255;

class CFileFinder : public CObject {
  PLIVEX_DECLARE_SERIAL(CFileFinder)

  CFileFinder();
  ~CFileFinder() override;
  CFileFinder(const CFileFinder&) = delete;
  CFileFinder& operator=(const CFileFinder&) = delete;

  // Nothing for an empty text; otherwise a '\' is appended to the caller's text when it has none, and
  // the root is appended unless it is one already.
  void AddSearchRoot(CString& folder, uint16_t recursive);
  void AddSearchRootSz(const char* folder, uint16_t recursive);
  // Adds no '\'. A text that is a root already keeps its place and flag; a new one becomes the first.
  void AddSearchRootFirst(const CString& folder, uint16_t recursive);
  void AddSearchRootFirstSz(const char* folder, uint16_t recursive);
  int32_t IsSearchRoot(const CString& folder) const;

  void AddExcluded(const CString& folder);
  int32_t IsExcluded(const CString& folder) const;
  // "A:\Recycled\" to "Z:\Recycled\", exactly in that case.
  void ExcludeRecycleBins();

  int32_t IsVisited(const CString& folder) const;
  void AddVisited(const CString& folder);
  void ClearVisited();

  // 1 with the full path of the file found in `result` (the root's or folder's path + the wanted name
  // as given); 0 with `result` empty. Only the wanted path's name part is looked for.
  int32_t Find(const CString& wantedPath, CString& result, BOOL showDialog);

  // 1 when written (or read); 0 when the file cannot be created (or opened), without a message. Every
  // root read back is recursive; roots already present stay first. Lines that could not be a root
  // (too long, holding a NUL) are skipped, and one file gives at most kMaxFileSearchRoots roots.
  int32_t SaveSearchRoots(const CString& file) const;
  int32_t LoadSearchRoots(const CString& file);

  // Only the schema word is stored (as 1) and read.
  void Serialize(CArchive& ar) override;

  // ---- what the tests and the callers look at ----
  const CStringArray& GetSearchRoots() const { return roots_; }
  const CWordArray& GetRecursiveFlags() const { return recursive_; }
  const CStringArray& GetExcluded() const { return excluded_; }
  const CStringArray& GetVisited() const { return visited_; }
  const CString& GetWantedName() const { return wantedName_; }
  uint16_t GetSchemaWord() const { return schema_; }
  HWND GetSearchDialog() const { return dialog_; }
  BOOL IsSearchDialogOpen() const { return dialogOpen_ != 0; }
  // 1 when the search dialog is open and the process-wide cancel flag is raised: a Cancel counts only
  // while there is a dialog to give it.
  int32_t IsCancelled() const;

  static INT_PTR SearchDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  int32_t SearchRoots(CString& result, BOOL showDialog);
  // Depth first; on 1 `folder` names the folder that holds the file.
  int32_t SearchFolder(CString& folder, const CString& name);
  static bool PathExists(const CString& path);
  void OpenSearchDialog();
  void UpdateSearchDialog(const CString& folder);
  void PumpSearchDialog();
  void CloseSearchDialog();

  uint16_t schema_ = 1;
  CStringArray roots_;
  CWordArray recursive_;
  CStringArray excluded_;
  CStringArray visited_;
  CString wantedPath_;
  CString wantedName_;
  int32_t dialogOpen_ = 0;
  HWND dialog_ = nullptr;
  HWND pathText_ = nullptr;
  uint32_t refreshInterval_ = kFileSearchRefreshMs;
  uint32_t lastRefresh_ = 0;
};

// The cancel flag that every finder shares: the dialog sets it, each search clears it at its start.
int32_t& FileSearchCancelFlag();

// True when `name` may be searched for under a root: not empty, no '/' or '\', no "..".
bool IsSafeWantedName(const CString& name);
