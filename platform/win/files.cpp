/*
 * Implements Win32-style file calls on top of Linux ones. Nearly every call first runs its path
 * through Locate, which yields the full Windows form, the Linux path and whether the entry exists;
 * the checks for a read-only drive, a missing parent or a drive root then work on that result.
 * Failures are reported through SetLastError, with errno translated where a Linux call failed. A
 * folder search is read completely when it is opened and kept in a locked table, from which the
 * later calls serve it. Copies, and moves between file systems, share one routine that replaces
 * the target in a single step.
 */
#include "platform/win/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/code_page.h"
#include "platform/win/paths.h"
#include "platform/win/win_errors.h"

namespace {

// ---- Helpers over the path layer ----

struct Target {
  std::string full;  // Windows, full form
  std::string host;  // the Linux path
  // Callers test this before relying on the host path, since a path may be located for something
  // yet to be created.
  bool existed = false;
};

// Callers return at once on false, so the last error they leave behind is the one set here or by
// the two path calls.
bool Locate(const char* path, Target& t) {
  if (!path || !*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (!FullWindowsPath(path, t.full)) return false;
  if (!WindowsPathToLinux(t.full, t.host, &t.existed)) return false;
  return true;
}

// A CD-ROM drive counts as read-only; the calls that change files ask this before they touch the
// disk. Relies on the full form starting with the drive letter.
bool OnReadOnlyDrive(const Target& t) {
  char root[4] = {t.full[0], ':', '\\', '\0'};
  return GetDriveTypeA(root) == DRIVE_CDROM;
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives ".".
std::string LinuxParent(const std::string& p) {
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

// Used mostly to choose between two errors: file not found when only the last part is missing,
// path not found when the folder is missing too.
bool ParentExists(const Target& t) {
  struct stat st;
  return stat(LinuxParent(t.host).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A full path of three characters can only be of the form "C:\".
bool IsRootPath(const std::string& full) { return full.size() == 3; }

// Returns false so that a caller can set the error and leave in one statement; in the BOOL
// functions it converts to FALSE.
bool Fail(DWORD err) {
  SetLastError(err);
  return false;
}

// Must run before any other call can overwrite errno.
bool FailErrno() { return Fail(Win32ErrorFromErrno(errno)); }

FILETIME ToFileTime(const timespec& ts) {
  // 100 ns steps from 1601 to 1970.
  constexpr uint64_t kEpochDelta = 116444736000000000ull;
  uint64_t v = kEpochDelta;
  // Times up to 1970 all become the 1970 value. One second later gives 116444736010000000, which
  // is then split into two 32-bit halves.
  if (ts.tv_sec > 0)
    v += static_cast<uint64_t>(ts.tv_sec) * 10000000ull + static_cast<uint64_t>(ts.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

DWORD AttributesOf(const struct stat& st, const std::string& name, bool readOnlyDrive) {
  DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  // Looks at the owner's write bit only, not at whether this process could write.
  if (readOnlyDrive || !(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  // Linux dot files show as hidden; "." and ".." do not.
  if (name.size() > 1 && name[0] == '.' && name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
  return a;
}

void FillFindData(WIN32_FIND_DATAA& d, const struct stat& st, const std::string& name, bool readOnlyDrive) {
  std::memset(&d, 0, sizeof d);
  d.dwFileAttributes = AttributesOf(st, name, readOnlyDrive);
  // Creation time is filled from the modification time, so the two are equal.
  d.ftCreationTime = ToFileTime(st.st_mtim);
  d.ftLastAccessTime = ToFileTime(st.st_atim);
  d.ftLastWriteTime = ToFileTime(st.st_mtim);
  // Folders keep the size 0 left by the memset.
  if (!S_ISDIR(st.st_mode)) {
    auto size = static_cast<uint64_t>(st.st_size);
    d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    d.nFileSizeLow = static_cast<DWORD>(size);
  }
  // Copies the terminator too and does not check the length: FindFirstFileA drops names of
  // MAX_PATH bytes or more beforehand.
  std::memcpy(d.cFileName, name.c_str(), name.size() + 1);
}

// Wildcards as the file system matches them, without regard to case.
bool MatchMask(std::string_view mask, std::string_view name) { return MatchesNoCase(mask, name); }

// A snapshot of the matches; files added or removed later do not change a running search.
struct Search {
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
};

// Handles are running numbers, not pointers, so a closed handle is simply not found in the map and
// its number is not handed out again.
struct Searches {
  std::mutex mutex;
  std::map<uintptr_t, std::unique_ptr<Search>> open;
  uintptr_t nextId = 0x1000;
};

Searches& TheSearches() {
  static Searches s;
  return s;
}

struct Module {
  std::mutex mutex;
  std::string name = kDefaultModuleFileName;
};

Module& TheModule() {
  static Module m;
  return m;
}

// Writes to a temporary file and renames it over the target, so a failed copy leaves an existing
// target as it was. The temporary file lies in the target's own folder because rename cannot cross
// file systems.
bool CopyContents(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY);
  if (in < 0) return FailErrno();
  std::string tmpl = LinuxParent(to) + "/.copy-XXXXXX";
  std::vector<char> tmp(tmpl.begin(), tmpl.end());
  tmp.push_back('\0');
  int out = mkstemp(tmp.data());
  if (out < 0) {
    // close may change errno, so the error from mkstemp is kept across it.
    int e = errno;
    close(in);
    errno = e;
    return FailErrno();
  }
  // mkstemp creates a file only its owner can use; this gives it the mode of an ordinary new file,
  // 0644 with a umask of 022. The umask can only be read by setting it, hence the second call that
  // puts it back.
  fchmod(
      out, 0666 & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
      }());
  char buf[65536];
  bool ok = true;
  int err = 0;
  while (ok) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false, err = errno;
      break;
    }
    // write may accept fewer bytes than asked, so the rest is offered again. On an error the break
    // leaves only this loop; the cleared ok ends the outer one.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        ok = false, err = errno;
        break;
      }
      done += w;
    }
  }
  close(in);
  // The data is flushed before the rename, so the final name is not given to contents still
  // unwritten.
  if (ok && fsync(out) != 0) ok = false, err = errno;
  // The close stands first in the condition so that it also happens after an earlier error, whose
  // code is then kept.
  if (close(out) != 0 && ok) ok = false, err = errno;
  if (ok && rename(tmp.data(), to.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    unlink(tmp.data());
    // Restores the first error, which unlink may have overwritten.
    errno = err;
    return FailErrno();
  }
  return true;
}

}  // namespace

// Splits the pattern into folder and mask, collects all matches at once, hands out the first and
// stores the rest under a new handle. The entries "." and ".." come first, followed by the others
// in sorted order.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string p(pattern);
  std::replace(p.begin(), p.end(), '/', '\\');
  std::string folder, mask;
  size_t slash = p.rfind('\\');
  if (slash != std::string::npos) {
    folder = p.substr(0, slash + 1);
    mask = p.substr(slash + 1);
  } else if (p.size() >= 2 && p[1] == ':') {
    // "D:*.wav" has no backslash: the folder becomes "D:" and the mask "*.wav".
    folder = p.substr(0, 2);
    mask = p.substr(2);
  } else {
    folder = ".";
    mask = p;
  }
  // A pattern ending in a backslash names a folder but nothing to look for in it.
  if (mask.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Windows takes "*.*" to mean every name, while the matcher would insist on a dot.
  if (mask == "*.*") mask = "*";
  Target t;
  struct stat fst;
  if (!Locate(folder.c_str(), t) || !t.existed || stat(t.host.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  bool readOnly = OnReadOnlyDrive(t);
  auto search = std::make_unique<Search>();
  // A drive root has no "." or ".." entries.
  if (!IsRootPath(t.full)) {
    struct stat pst;
    // If the parent cannot be read, ".." shows the folder's own data.
    if (stat(LinuxParent(t.host).c_str(), &pst) != 0) pst = fst;
    for (const char* dot : {".", ".."}) {
      if (!MatchMask(mask, dot)) continue;
      WIN32_FIND_DATAA d;
      FillFindData(d, dot[1] ? pst : fst, dot, readOnly);
      search->entries.push_back(d);
    }
  }
  std::vector<std::pair<std::string, struct stat>> found;
  if (DIR* dir = opendir(t.host.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      // Longer names would not fit into cFileName with their terminator.
      if (name.size() >= static_cast<size_t>(MAX_PATH) || !MatchMask(mask, name)) continue;
      struct stat st;
      std::string full = t.host == "/" ? "/" + name : t.host + "/" + name;
      // stat follows links, so a link is listed as what it points to. Dangling links, sockets and
      // devices are left out.
      if (stat(full.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) continue;
      found.emplace_back(std::move(name), st);
    }
    closedir(dir);
  }
  // Linux allows names that differ only in case; the byte comparison gives those a fixed order
  // too.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    int c = CompareNoCaseText(a.first, b.first);
    return c != 0 ? c < 0 : a.first < b.first;
  });
  for (const auto& [name, st] : found) {
    WIN32_FIND_DATAA d;
    FillFindData(d, st, name, readOnly);
    search->entries.push_back(d);
  }
  if (search->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = search->entries[0];
  // Entry 0 has already been returned, so the next call begins at 1.
  search->next = 1;
  Searches& s = TheSearches();
  // Taken only now: the folder was read into a local Search, so other searches did not have to
  // wait for it.
  std::lock_guard<std::mutex> lock(s.mutex);
  uintptr_t id = s.nextId++;
  s.open[id] = std::move(search);
  return reinterpret_cast<HANDLE>(id);
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* data) {
  Searches& s = TheSearches();
  // Held until the entry is copied, so FindClose on another thread cannot free the search
  // meanwhile.
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.open.find(reinterpret_cast<uintptr_t>(handle));
  if (it == s.open.end() || !data) return Fail(ERROR_INVALID_HANDLE);
  Search& search = *it->second;
  if (search.next >= search.entries.size()) return Fail(ERROR_NO_MORE_FILES);
  *data = search.entries[search.next++];
  return TRUE;
}

// Erasing the entry frees its snapshot. Closing the same handle twice fails the second time.
BOOL FindClose(HANDLE handle) {
  Searches& s = TheSearches();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.open.erase(reinterpret_cast<uintptr_t>(handle)) == 0) return Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

DWORD GetFileAttributesA(const char* path) {
  Target t;
  if (!Locate(path, t)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (!t.existed || stat(t.host.c_str(), &st) != 0) {
    SetLastError(ParentExists(t) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  // A trailing backslash demands a folder, so "C:\a.txt\" fails if a.txt is a file.
  if (t.full.back() == '\\' && !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string name = t.host.substr(t.host.rfind('/') + 1);
  // A root is passed without a name, or a Linux folder such as ".data" behind it would make the
  // drive look hidden.
  return AttributesOf(st, IsRootPath(t.full) ? std::string() : name, OnReadOnlyDrive(t));
}

BOOL CreateDirectoryA(const char* path, const void* /*security*/) {
  Target t;
  if (!Locate(path, t)) return FALSE;
  if (OnReadOnlyDrive(t)) return Fail(ERROR_ACCESS_DENIED);
  if (t.existed) return Fail(ERROR_ALREADY_EXISTS);
  if (!ParentExists(t)) return Fail(ERROR_PATH_NOT_FOUND);
  if (mkdir(t.host.c_str(), 0777) != 0) return FailErrno();
  return TRUE;
}

// Reports through errno as the C runtime does; anything other than "exists" or "access denied"
// becomes ENOENT.
int _mkdir(const char* path) {
  if (CreateDirectoryA(path, nullptr)) return 0;
  errno = GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST
                                                 : (GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT);
  return -1;
}

BOOL RemoveDirectoryA(const char* path) {
  Target t;
  if (!Locate(path, t)) return FALSE;
  if (OnReadOnlyDrive(t)) return Fail(ERROR_ACCESS_DENIED);
  if (!t.existed) return Fail(ParentExists(t) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  if (IsRootPath(t.full)) return Fail(ERROR_ACCESS_DENIED);
  struct stat st;
  // lstat does not follow links, so a link to a folder is refused as not being a folder.
  if (lstat(t.host.c_str(), &st) != 0) return FailErrno();
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  // rmdir itself refuses a folder that still has entries, and that error is passed on.
  if (rmdir(t.host.c_str()) != 0) return FailErrno();
  return TRUE;
}

BOOL DeleteFileA(const char* path) {
  Target t;
  if (!Locate(path, t)) return FALSE;
  if (OnReadOnlyDrive(t)) return Fail(ERROR_ACCESS_DENIED);
  if (!t.existed) return Fail(ParentExists(t) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  struct stat st;
  // A link is judged as itself: a link to a folder can be deleted here, and the folder stays.
  if (lstat(t.host.c_str(), &st) != 0) return FailErrno();
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (unlink(t.host.c_str()) != 0) return FailErrno();
  return TRUE;
}

BOOL CopyFileA(const char* existingPath, const char* newPath, BOOL failIfExists) {
  Target from, to;
  if (!Locate(existingPath, from) || !Locate(newPath, to)) return FALSE;
  struct stat st;
  if (!from.existed || stat(from.host.c_str(), &st) != 0) return Fail(ERROR_FILE_NOT_FOUND);
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (OnReadOnlyDrive(to)) return Fail(ERROR_ACCESS_DENIED);
  if (!ParentExists(to)) return Fail(ERROR_PATH_NOT_FOUND);
  if (to.existed) {
    struct stat dst;
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    if (stat(to.host.c_str(), &dst) == 0 && S_ISDIR(dst.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    // Equal device and inode mean the same file, even under another spelling or a hard link.
    if (stat(to.host.c_str(), &dst) == 0 && dst.st_dev == st.st_dev && dst.st_ino == st.st_ino) {
      return Fail(ERROR_SHARING_VIOLATION);  // onto itself
    }
  }
  return CopyContents(from.host, to.host) ? TRUE : FALSE;
}

// Tries a plain rename first, and falls back to copy and delete for a file that changes file
// system.
BOOL MoveFileA(const char* existingPath, const char* newPath) {
  Target from, to;
  if (!Locate(existingPath, from) || !Locate(newPath, to)) return FALSE;
  if (!from.existed) return Fail(ParentExists(from) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  if (OnReadOnlyDrive(from) || OnReadOnlyDrive(to)) return Fail(ERROR_ACCESS_DENIED);
  if (IsRootPath(from.full)) return Fail(ERROR_ACCESS_DENIED);
  std::string dest = to.host;
  if (to.existed) {
    // Checked beforehand because rename would silently replace an existing file.
    if (to.host != from.host) return Fail(ERROR_ALREADY_EXISTS);
    // The same entry under another spelling: give it the new name's case.
    std::string wanted = to.full;
    if (wanted.back() == '\\') wanted.pop_back();
    // Renaming a.txt to A.TXT locates the existing a.txt, so to.host still has the old spelling;
    // the new one has to come from the Windows path.
    dest = LinuxParent(from.host) + "/" + wanted.substr(wanted.rfind('\\') + 1);
    if (dest == from.host) return TRUE;
  } else if (!ParentExists(to)) {
    return Fail(ERROR_PATH_NOT_FOUND);
  }
  if (rename(from.host.c_str(), dest.c_str()) == 0) return TRUE;
  // EXDEV means the two paths lie on different file systems. Only that case is worth a copy.
  if (errno != EXDEV) return FailErrno();
  struct stat st;
  // Folders are not copied across.
  if (stat(from.host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE);
  if (!CopyContents(from.host, dest)) return FALSE;
  // The source is removed last, so a failed copy loses nothing.
  if (unlink(from.host.c_str()) != 0) return FailErrno();
  return TRUE;
}

namespace {

// Follows the Win32 convention of two different results: "abc" with size 4 is copied and returns
// 3, but with size 3 it returns the needed size 4 and the buffer stays untouched.
DWORD CopyOut(const std::string& text, char* buffer, DWORD size) {
  auto len = static_cast<DWORD>(text.size());
  if (!buffer || size < len + 1) return len + 1;
  std::memcpy(buffer, text.c_str(), len + 1);
  return len;
}

// Short and long names are the same here, so the path is returned as the caller wrote it, provided
// it exists.
DWORD SamePathIfExists(const char* path, char* out, DWORD size) {
  Target t;
  if (!Locate(path, t)) return 0;
  if (!t.existed) {
    SetLastError(ParentExists(t) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return 0;
  }
  return CopyOut(path, out, size);
}

}  // namespace

DWORD GetShortPathNameA(const char* longPath, char* shortPath, DWORD size) {
  return SamePathIfExists(longPath, shortPath, size);
}

DWORD GetLongPathNameA(const char* shortPath, char* longPath, DWORD size) {
  return SamePathIfExists(shortPath, longPath, size);
}

DWORD GetModuleFileNameA(HMODULE /*module*/, char* buffer, DWORD size) {
  std::string name;
  {
    Module& m = TheModule();
    std::lock_guard<std::mutex> lock(m.mutex);
    name = m.name;
  }
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The name is cut to fit and still terminated, and the result equals size: "C:\a.exe" with size
  // 4 stores "C:\" and returns 4.
  if (name.size() + 1 > size) {
    std::memcpy(buffer, name.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return static_cast<DWORD>(name.size());
}

void SetModuleFileName(const char* windowsPath) {
  Module& m = TheModule();
  std::lock_guard<std::mutex> lock(m.mutex);
  // Null restores the default name.
  m.name = windowsPath ? windowsPath : kDefaultModuleFileName;
}

BOOL CanOpenFileForReading(const char* path) {
  Target t;
  if (!Locate(path, t)) return FALSE;
  if (!t.existed) return Fail(ParentExists(t) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  // Actually opens the file, so permissions are tested by the system rather than worked out from
  // mode bits.
  int fd = open(t.host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FailErrno();
  struct stat st;
  // Linux also opens folders for reading, hence the test for a regular file, made on the
  // descriptor just opened.
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return regular ? TRUE : Fail(ERROR_ACCESS_DENIED);
}

// Supports only the existence test, OF_EXIST. Every failure after the null check is stored in
// info->nErrCode as well as in the last error.
HFILE OpenFile(const char* fileName, OFSTRUCT* info, UINT style) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return HFILE_ERROR;
  }
  std::memset(info, 0, sizeof *info);
  info->cBytes = sizeof *info;
  if (style != OF_EXIST) {
    info->nErrCode = ERROR_INVALID_PARAMETER;
    SetLastError(ERROR_INVALID_PARAMETER);
    return HFILE_ERROR;
  }
  std::string full;
  if (!fileName || !FullWindowsPath(fileName, full)) {
    info->nErrCode = static_cast<WORD>(GetLastError());
    return HFILE_ERROR;
  }
  // szPathName must hold the path and its terminator.
  if (full.size() >= static_cast<size_t>(OFS_MAXPATHNAME)) {
    info->nErrCode = ERROR_FILENAME_EXCED_RANGE;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return HFILE_ERROR;
  }
  if (!CanOpenFileForReading(full.c_str())) {
    info->nErrCode = static_cast<WORD>(GetLastError());
    return HFILE_ERROR;
  }
  char root[4] = {full[0], ':', '\\', '\0'};
  UINT type = GetDriveTypeA(root);
  info->fFixedDisk = (type == DRIVE_FIXED || type == DRIVE_RAMDISK) ? 1 : 0;
  std::memcpy(info->szPathName, full.c_str(), full.size() + 1);
  // Only a sign of success: no file is left open and there is nothing to close.
  return 1;
}

FILE* OpenStdioFile(const char* path, const char* mode) {
  Target t;
  if (!mode || !Locate(path, t)) return nullptr;
  // "r+" counts as writing as well as "w" and "a"; "rb" does not.
  bool writes = std::strpbrk(mode, "wa+") != nullptr;
  if (writes && OnReadOnlyDrive(t)) {
    SetLastError(ERROR_ACCESS_DENIED);
    // stdio callers look at errno, so both error channels are set.
    errno = EACCES;
    return nullptr;
  }
  FILE* f = std::fopen(t.host.c_str(), mode);
  if (!f) SetLastError(Win32ErrorFromErrno(errno));
  return f;
}

namespace {

bool DriveSpace(const char* root, struct statvfs& vfs) {
  // Null is looked up as "\", a root without a drive letter.
  std::string where = root ? root : "\\";
  Target t;
  if (!Locate(where.c_str(), t) || !t.existed) return Fail(ERROR_PATH_NOT_FOUND);
  if (statvfs(t.host.c_str(), &vfs) != 0) return FailErrno();
  return true;
}

}  // namespace

BOOL GetDiskFreeSpaceA(const char* root, DWORD* sectorsPerCluster, DWORD* bytesPerSector, DWORD* freeClusters,
                       DWORD* totalClusters) {
  struct statvfs vfs;
  if (!DriveSpace(root, vfs)) return FALSE;
  // 8 sectors of 512 bytes make the 4096-byte cluster. The cap is 524287 clusters, so the product,
  // 2147479552 bytes, still fits in a signed 32-bit number; larger disks report that amount.
  constexpr uint64_t kCluster = 4096, kCap = 0x7FFFFFFFull / kCluster;
  // f_blocks and the free counts are in units of f_frsize; f_bsize stands in when that is 0.
  uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  uint64_t freeC = std::min<uint64_t>(static_cast<uint64_t>(vfs.f_bavail) * unit / kCluster, kCap);
  uint64_t totalC = std::min<uint64_t>(static_cast<uint64_t>(vfs.f_blocks) * unit / kCluster, kCap);
  if (sectorsPerCluster) *sectorsPerCluster = 8;
  if (bytesPerSector) *bytesPerSector = 512;
  if (freeClusters) *freeClusters = static_cast<DWORD>(freeC);
  if (totalClusters) *totalClusters = static_cast<DWORD>(totalC);
  return TRUE;
}

BOOL GetDiskFreeSpaceExA(const char* directory, uint64_t* freeToCaller, uint64_t* totalBytes,
                         uint64_t* totalFree) {
  struct statvfs vfs;
  if (!DriveSpace(directory, vfs)) return FALSE;
  uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  // f_bavail is what ordinary users may fill, while f_bfree below also counts blocks reserved for
  // the superuser. No cap is needed with 64-bit results.
  if (freeToCaller) *freeToCaller = static_cast<uint64_t>(vfs.f_bavail) * unit;
  if (totalBytes) *totalBytes = static_cast<uint64_t>(vfs.f_blocks) * unit;
  if (totalFree) *totalFree = static_cast<uint64_t>(vfs.f_bfree) * unit;
  return TRUE;
}
