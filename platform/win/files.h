// Files and folders by Windows path: searches, attributes, folders, deleting, copying and moving, short
// and long names, the executable's name, disk space. Paths go through the path layer (paths.h), so
// names are found without regard to case and listings come sorted. Drives typed as CD-ROM are read-only:
// every change on them fails with ERROR_ACCESS_DENIED. Failures set the last error (win_errors.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/win/win_types.h"

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];
};

// Entries of the folder named by the pattern's folder part whose names match its last component ('*'
// and '?' wildcards, without regard to case; "*.*" matches every name). A folder other than a drive
// root lists "." and ".." first, then its entries sorted without regard to case. Names that do not fit
// MAX_PATH are left out. INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing matches,
// ERROR_PATH_NOT_FOUND when the folder is missing.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);

// INVALID_FILE_ATTRIBUTES when the path does not exist. A trailing '\' is accepted for folders only.
DWORD GetFileAttributesA(const char* path);

// The parent must exist; an existing name (in any case) gives ERROR_ALREADY_EXISTS.
BOOL CreateDirectoryA(const char* path, const void* security);
// 0, or -1 with errno EEXIST or ENOENT.
int _mkdir(const char* path);
// The folder must be empty.
BOOL RemoveDirectoryA(const char* path);
BOOL DeleteFileA(const char* path);
// Copies through a new file beside the target, renamed over it when complete. With failIfExists, an
// existing target gives ERROR_FILE_EXISTS.
BOOL CopyFileA(const char* existingPath, const char* newPath, BOOL failIfExists);
// An existing target gives ERROR_ALREADY_EXISTS, except the same file under another case (a rename of
// case). Files move between file systems by copying.
BOOL MoveFileA(const char* existingPath, const char* newPath);

// Names have no separate short form here: both give the path as it is, once it is known to exist.
// Length without the NUL, or the size needed with it when `size` is too small; 0 when the path does
// not exist.
DWORD GetShortPathNameA(const char* longPath, char* shortPath, DWORD size);
DWORD GetLongPathNameA(const char* shortPath, char* longPath, DWORD size);

// The executable's Windows path. The program folder is on C: (the data root); start-up makes it and
// fills it from the install tree.
constexpr const char kDefaultModuleFileName[] = "C:\\Program\\Plivex.exe";
using HMODULE = HINSTANCE;
// Characters copied without the NUL; a small buffer gets a truncated, terminated text, the result
// `size` and ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);
void SetModuleFileName(const char* windowsPath);

// OpenFile with OF_EXIST (the one style the studio uses): tests that the file opens for reading and
// reports its full path. The name is looked for in the current folder only, never along a search path.
constexpr UINT OF_EXIST = 0x4000;
constexpr int OFS_MAXPATHNAME = 128;
using HFILE = int;
constexpr HFILE HFILE_ERROR = -1;
struct OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  WORD nErrCode;
  WORD Reserved1;
  WORD Reserved2;
  char szPathName[OFS_MAXPATHNAME];
};
HFILE OpenFile(const char* fileName, OFSTRUCT* info, UINT style);

// True when the path names a file (not a folder) that can be opened for reading.
BOOL CanOpenFileForReading(const char* path);
// A C stream on a Windows path (fopen modes). Writing modes create the file in an existing folder.
FILE* OpenStdioFile(const char* path, const char* mode);

// Space on the drive of `root` (nullptr: the current drive). The 32-bit form reports at most 2 GiB, as
// the old call did, so that callers multiplying its values in 32 bits cannot overflow; the Ex form gives
// the real figures.
BOOL GetDiskFreeSpaceA(const char* root, DWORD* sectorsPerCluster, DWORD* bytesPerSector, DWORD* freeClusters,
                       DWORD* totalClusters);
BOOL GetDiskFreeSpaceExA(const char* directory, uint64_t* freeToCaller, uint64_t* totalBytes,
                         uint64_t* totalFree);
