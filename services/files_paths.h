// Files, paths and drives: taking Windows paths apart and putting them together, testing and making
// folders, the program's own folder, the CD-ROM tests and the content-CD drive letter, physical memory,
// the one-sentence description of a WAV file, the folder picker, the "insert the CD" and "missing
// directory" prompts, and a few window and drawing helpers.
//
// Paths are Windows paths in the Windows-1252 code page (one byte per character, so no byte is ever
// half of a character), held in CString or in buffers of MAX_PATH (260) bytes. Searches and
// comparisons are exact, case included, unless a function says otherwise. Everything runs on the main
// thread.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/framework/cstring.h"
#include "platform/win/win_types.h"

struct HBITMAP__;
using HBITMAP = HBITMAP__*;

// ---- Module state ----

struct FilesPathsState {
  char contentCDDrive = 'D';  // the default content-CD drive letter; FindContentCDDrive may replace it
  CString browseStartFolder;  // the folder the folder dialog opens at; set by each BrowseForFolder
};
FilesPathsState& GetFilesPathsState();
void ResetFilesPathsState();  // back to the state at load (tests)

// ---- Path text (none touches the disk) ----

// The text after the last '\'; the whole text when there is none.
CString FileNameFromPath(const CString& path);
CString GetFileName(const CString& path);  // the same as FileNameFromPath
// The text before the last '\', with a '\' added when it then ends with ':' (X: becomes X:\); EMPTY
// when the path holds no '\'.
CString DirectoryFromPath(const CString& path);
// As DirectoryFromPath, but the WHOLE text when the path holds no '\'.
CString GetDirectoryName(const CString& path);
// Cuts the path at its last '\', then keeps everything up to and including the new last '\' (empty when
// there is none). `out` is a buffer of MAX_PATH bytes; a longer result is cut to 259 characters.
void GetParentDirectory(const char* path, char* out);
// 1 when the path ends with '.' + extension, comparing the path's end lower-cased with the extension as
// given (so the extension must be given in lower case); a leading '.' of the extension is dropped.
int32_t HasExtension(const CString& path, const CString& extension);
// Replaces the extension of the path's last component, or adds one; the caller's path is changed in
// place and a copy returned. A leading '.' of the extension is dropped.
CString ChangeExtension(CString& path, const CString& extension);
// Moves the first component of `rest` into `first`: the text before the first '/' or '\' (rest keeps
// what follows it), or the whole of a rest without separators (rest becomes empty). An empty rest
// leaves `first` as it was.
void SplitFirstComponent(CString& rest, CString& first);
// Upper-cases every byte in place with the C library's toupper.
void StrUpper(char* buffer);

// ---- Disk and system ----

// 1 when the framework's CFile opens the file for reading, sharing allowed; 0 when it cannot.
int32_t FileExists(const CString& path);
// 1 when the path, with one trailing '\' removed, names an existing folder (a drive root included).
int32_t IsFolder(const CString& path);
// Creates every folder along the path (errors ignored); returns IsFolder (path).
int32_t MakeFolderTree(const CString& path);
// 1 when IsFolder (path); otherwise MakeFolderTree (path).
int32_t EnsureFolderExists(const CString& path);
// The long form of the path (GetLongPathNameA); the path unchanged when that gives nothing.
CString LongPathName(const CString& path);
// LongPathName of the executable's file name.
CString GetModulePath();
// DirectoryFromPath (GetModulePath ()): the program's folder, no trailing '\' except after a drive.
CString GetAppDirectory();
// The path with its real letter case: the file's full path when it exists, then a name written all in
// one case becomes lower case with a capital first letter (C:\MIXES\SONG.MIX -> C:\MIXES\Song.mix); a
// name that mixes cases is kept.
CString ProperCaseFileName(const CString& path);
// 1 when the current drive's root is a CD-ROM drive.
int32_t IsCurrentDriveCDROM();
// 1 when the path holds ':' and the root of its first character is a CD-ROM drive.
int32_t IsPathOnCDROM(const CString& path);
// Unless the current drive is a CD-ROM drive, the default content-CD drive letter becomes the first
// letter from A to Z whose root is a CD-ROM drive; it stays when there is none.
void FindContentCDDrive();
// Installed physical memory in MiB.
uint32_t GetPhysicalMemoryMB();

// ---- WAV description ----

// What DescribeWaveFile needs to know of a sound file; the sound library provides it.
struct WaveFileFacts {
  float rate = 0;  // Hz
  int32_t channels = 0;
  int32_t bytesPerSample = 0;
  double seconds = 0;
  uint32_t dataBytes = 0;
};
// Opens `path` as a sound file for reading; false when it cannot be opened or its status is not 0.
using WaveFileReader = std::function<bool(const CString& path, WaveFileFacts& facts)>;
void SetWaveFileReader(WaveFileReader reader);

// For a path whose upper-case form holds ".WAV": "A 44.1 KHz, 16-bit, stereo wav file,\n5.9 seconds
// long (1.0 Meg.)." (or "(%d Kbytes)" below 1000 KB). Empty for other files and for files that cannot
// be read.
CString DescribeWaveFile(const CString& path);

// ---- User dialogs ----

// The folder picker (file-system folders only), opening at `startFolder`, titled by string `titleId`.
// The chosen folder ending in '\', or an empty text when cancelled.
CString BrowseForFolder(HWND owner, const CString& startFolder, UINT titleId);

// 1 when the content-CD tracks folder is there (or need not be on a CD); otherwise string 2098 asks
// for the CD (Retry, Cancel) until the folder appears (1) or the user cancels (0).
int32_t PromptForTrackCD();

// What VerifyMediaDirectory needs of the preferences; the song model provides it. The directories are
// those of the current song's copy of the preferences (0-15 the slots' track folders, 16 "All
// Tracks", 17 "Mixes", 18 "Export").
inline constexpr int32_t kPreferenceDirectoryCount = 19;
class MediaDirectories {
 public:
  virtual ~MediaDirectories() = default;
  virtual CString GetDirectory(int32_t index) = 0;
  virtual void SetDirectory(int32_t index, const CString& folder) = 0;
  // The global preferences take a copy of the song's (CPreferences::CopyFrom) and are saved.
  virtual void CommitAndSave() = 0;
};
void SetMediaDirectories(MediaDirectories* directories);

// 1 when the preferences' directory `slot` (0..18) exists, or once the user brought it back (inserted
// the disc) or browsed for a new one, which then replaces every directory entry equal to the old one
// and is saved; 0 otherwise (also without preferences or for a slot out of range).
int32_t VerifyMediaDirectory(int32_t slot);

// ---- Window and drawing utilities ----

// Sets the control's text to the path, shortened to the control's width: the path when it fits, else
// "..." + the part after the install folder when the path lies inside it and that fits, else the name
// shortened from its front or, for a path ending in '\', the folder from its end. Returns the text.
CString FitPathToControl(HWND control, const CString& path);
// Moves the window to the middle of the screen (integer halves), keeping its size, and repaints it.
void CenterWindowOnScreen(HWND window);
// Gives the control a copy of its font with weight 700 (bold) or 400.
void SetWindowFontBold(HWND control, BOOL bold);
// Draws the bitmap at (x, y) leaving every pixel of the key colour transparent.
void DrawTransparentBitmap(HDC dc, HBITMAP bitmap, int x, int y, COLORREF key);
