// Windows paths over the Linux file system. The program keeps Windows paths everywhere (drive letter,
// backslashes, 260-byte buffers, Windows-1252 bytes) because its files store them; this layer is the one
// place where they become Linux paths.
//
// Drives: C: is the data root, Z: is "/", further letters come from the registry store (HKEY_LOCAL_MACHINE
// "System\Plivex Drives\<letter>": the unnamed value is the Linux folder, "Type" the drive type as a
// decimal number, fixed when absent). A name is looked up exactly first and, when that name is missing,
// without regard to case, one component at a time; components that do not exist yet are kept as given.
// The listings read for that are kept while their folders stay unchanged.
//
// The current drive and the current folder of every drive belong to the process as on Windows; they
// start from the Linux working folder and are kept here (the Linux working folder never changes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/win_types.h"

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// The registry key (under HKEY_LOCAL_MACHINE) that holds the further drive letters.
constexpr const char kDriveMapKey[] = "System\\Plivex Drives";

// ---- Drives ----

// The type of the drive whose root is given ("X:\" or "X:"; nullptr for the current drive). Anything
// that is not a drive root gives DRIVE_NO_ROOT_DIR, as does a letter with no drive.
UINT GetDriveTypeA(const char* rootPathName);
// Bit 0 for A: up to bit 25 for Z:, set for every letter that has a drive.
DWORD GetLogicalDrives();

// Records a drive letter in the registry store (not C: or Z:). False when the letter or folder is not
// valid (the folder must be an absolute Linux path) or the store cannot be written.
bool MapDriveLetter(char letter, const std::string& linuxFolder, UINT type);
bool UnmapDriveLetter(char letter);
// The Linux folder of a drive letter; false when the letter has no drive.
bool GetDriveFolder(char letter, std::string& linuxFolder);

// The drive-type table for tests: `type` replaces what the letter would report (C: and Z: included);
// DRIVE_NO_ROOT_DIR hides the drive altogether.
void SetDriveTypeOverride(char letter, UINT type);
void ClearDriveTypeOverrides();

// ---- The content drive ----

// The install tree's demo content appears as this drive, typed CD-ROM, where the content-CD logic
// looks for a content CD (platform/win/content_drive.cpp).
constexpr char kContentDriveLetter = 'D';
// share/content in the install tree: beside the executable's folder (build/app and build/share in the
// build).
std::string InstallContentFolder();
// Maps the content drive to `linuxFolder` as a CD-ROM drive. A letter that already names a drive of
// another type (one the user mapped) is left alone; false then, and when the folder is not absolute
// or the registry store cannot be written.
bool MapContentDrive(const std::string& linuxFolder);

// ---- Translation ----

// The full form of a Windows path: drive letter, root, no "." or ".." and no empty components; relative
// paths start from the current folder (of the drive named, for "X:name"). '/' counts as '\'. A trailing
// '\' is kept. False (with the last error set) for UNC paths and for names holding a character that
// Windows forbids.
bool FullWindowsPath(std::string_view path, std::string& full);

// The Linux path of a Windows path. `existed` (optional) tells whether every component was found.
// False when the path is not valid or its drive has no folder.
bool WindowsPathToLinux(std::string_view path, std::string& linuxPath, bool* existed = nullptr);

// The Windows path of a Linux path given on the command line or by a dialog: relative paths start from
// the Linux working folder; the drive whose folder holds it (the longest match) gives the letter, and a
// path outside every drive folder lands on Z:. A trailing '/' becomes a trailing '\'.
std::string LinuxPathToWindows(std::string_view linuxPath);

// ---- Current drive and folder ----

// The current drive, 1 = A.
int _getdrive();
// 0 on success; -1 when the drive does not exist or cannot be reached (a CD drive without its disc).
int _chdrive(int drive);
// The current folder of the current drive ("C:\Studio", "C:\" at the root). A null buffer is allocated
// with malloc (at least `size` bytes). Null with errno ERANGE when the buffer is too small.
char* _getcwd(char* buffer, int size);
// The same for drive `drive` (0 the current drive, 1 = A).
char* _getdcwd(int drive, char* buffer, int size);
// Makes an existing folder current (and its drive, when the path names one); 0 or -1 (errno ENOENT).
int _chdir(const char* path);
DWORD GetCurrentDirectoryA(DWORD size, char* buffer);
BOOL SetCurrentDirectoryA(const char* path);
// Length copied without the NUL, or the size needed with it when `size` is too small; 0 on failure.
DWORD GetFullPathNameA(const char* path, DWORD size, char* buffer, char** filePart);

// Back to the state at start: current folders from the Linux working folder, no type overrides, no
// folder listings kept.
void ResetPathState();

// ---- Folder listings kept for lookups without regard to case ----

// Drops every listing kept.
void ForgetFolderListings();
// For tests: how long a folder must have been left unchanged before its listing is kept (negative:
// the default, two seconds), and how many listings have been read from disk so far.
void SetFolderListingSettleForTesting(int64_t nanoseconds);
uint64_t FolderListingReadsForTesting();
