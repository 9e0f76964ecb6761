/*
 * Translates between Windows paths (drive letter, backslashes, case ignored) and Linux paths, and
 * answers the current-directory and drive-type calls. A Windows path is first made absolute by
 * text alone in FullPathImpl. WindowsPathToLinux then replaces the drive with its Linux folder and
 * walks the components, trying each name as written before searching without regard to case
 * through the cached folder listings. The current drive and the working folder of each drive live
 * in PathState, which starts lazily from the Linux working folder; every reader of those two calls
 * StartLocked first, under the lock. The process's real working folder is read but not changed
 * here. The listing cache has a mutex of its own.
 */
#include "platform/win/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/win/code_page.h"
#include "platform/win/data_root.h"
#include "platform/win/registry.h"
#include "platform/win/win_errors.h"

namespace {

struct PathState {
  // Recursive: starting up reads the drive table, which takes the lock again.
  std::recursive_mutex mutex;
  bool started = false;
  int current = 'C' - 'A';          // 0 = A
  std::array<std::string, 26> cwd;  // per drive, the part after "X:\" (no trailing '\')
  std::array<int, 26> overrides;    // -1: none
  PathState() { overrides.fill(-1); }
};

PathState& State() {
  static PathState s;
  return s;
}

int LetterIndex(char letter) {
  char up = UpperCp1252(letter);
  return (up >= 'A' && up <= 'Z') ? up - 'A' : -1;
}

// The cast matters: bytes of 0x80 and up would be negative in a signed char and pass for control
// characters. The range test also catches NUL, which strchr would otherwise find as the end of its
// list. Slashes are missing from the list because paths are split on them before names are
// checked.
bool ForbiddenInName(char ch) {
  auto b = static_cast<uint8_t>(ch);
  return b < 0x20 || std::strchr("<>:\"|?*", ch) != nullptr;
}

std::vector<std::string> SplitComponents(std::string_view s) {
  std::vector<std::string> out;
  size_t pos = 0;
  // Empty pieces are dropped, so doubled, leading and trailing backslashes vanish: "\a\\b\" gives
  // "a" and "b". The <= lets pos reach the end once and find nothing there.
  while (pos <= s.size()) {
    size_t end = s.find('\\', pos);
    if (end == std::string_view::npos) end = s.size();
    if (end > pos) out.emplace_back(s.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

std::string JoinLinux(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool IsDirectory(const std::string& linuxPath) {
  struct stat st;
  return stat(linuxPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& linuxPath) {
  struct stat st;
  // lstat does not follow links, so a dangling link still counts as an entry with that exact name.
  return lstat(linuxPath.c_str(), &st) == 0;
}

// Folder listings kept for lookups without regard to case, so that a path stored in another case
// does not read every folder on its way each time. A listing is used only while one stat of its folder
// gives the same identity and times. It is kept only when the folder's last change was well before the
// listing was read: the file system's clock is coarse (two changes in one tick leave the same times),
// and a folder that settled before the read gets later times from any later change.
struct FolderListing {
  std::string folder;
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  timespec ctime{};
  std::vector<std::string> names;
  // The cache's clock value at the last hit or store; the smallest one is evicted first.
  uint64_t used = 0;
};

constexpr size_t kMaxListings = 64;
constexpr size_t kMaxListedNames = 32768;  // over all listings
constexpr int64_t kDefaultSettleNs = 2'000'000'000;

struct ListingCache {
  std::mutex mutex;
  std::vector<FolderListing> listings;
  // The sum of names.size() over all listings. Whatever adds or removes a listing must adjust it,
  // or the limit on names drifts.
  size_t names = 0;
  // A counter stepped on each use, not a time.
  uint64_t clock = 0;
  uint64_t reads = 0;
  int64_t settleNs = kDefaultSettleNs;
};

ListingCache& Listings() {
  static ListingCache c;
  return c;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool SameFolder(const FolderListing& l, const struct stat& st) {
  // Device and inode catch another folder put at the same path. The change time is compared as
  // well because the modification time can be set back by a program.
  return l.dev == st.st_dev && l.ino == st.st_ino && SameTime(l.mtime, st.st_mtim) &&
         SameTime(l.ctime, st.st_ctim);
}

int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// The smallest name in byte order that equals `want` without regard to case.
bool SmallestMatch(const std::vector<std::string>& names, const std::string& want, std::string& found) {
  bool any = false;
  for (const std::string& name : names) {
    if (!EqualNoCaseText(name, want)) continue;
    // Keeping the smallest makes the answer independent of the order in which the folder was read:
    // for "readme", with "Readme" and "README" present, "README" wins.
    if (!any || name < found) found = name;
    any = true;
  }
  return any;
}

// The caller holds the cache's mutex. The last listing moves into slot i, so indexes held from
// before the call no longer fit; callers stop or start their scan again.
void DropListingLocked(ListingCache& c, size_t i) {
  c.names -= c.listings[i].names.size();
  c.listings[i] = std::move(c.listings.back());
  c.listings.pop_back();
}

void KeepListing(FolderListing listing) {
  ListingCache& c = Listings();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Without this test a listing too big to fit would push out every other one and still break the
  // limit.
  if (listing.names.size() > kMaxListedNames) return;
  // Another thread may have stored the same folder since the caller looked, as the lock is not
  // held while a folder is read.
  for (size_t i = 0; i < c.listings.size(); ++i) {
    if (c.listings[i].folder == listing.folder) {
      DropListingLocked(c, i);
      break;
    }
  }
  // Evicts the least recently used until both limits hold. With 32,000 names kept, a new listing
  // of 1,000 would make 33,000, over 32,768, so at least one goes. The loop ends because the new
  // listing fits an empty cache.
  while (!c.listings.empty() &&
         (c.listings.size() >= kMaxListings || c.names + listing.names.size() > kMaxListedNames)) {
    size_t oldest = 0;
    for (size_t i = 1; i < c.listings.size(); ++i) {
      if (c.listings[i].used < c.listings[oldest].used) oldest = i;
    }
    DropListingLocked(c, oldest);
  }
  listing.used = ++c.clock;
  c.names += listing.names.size();
  c.listings.push_back(std::move(listing));
}

// The entry of `dir` whose name equals `want` without regard to case; the first in byte order when
// several do. "." and ".." never match.
bool FindNoCase(const std::string& dir, const std::string& want, std::string& found) {
  ListingCache& c = Listings();
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    std::lock_guard<std::mutex> lock(c.mutex);
    for (size_t i = 0; i < c.listings.size(); ++i) {
      FolderListing& l = c.listings[i];
      if (l.folder != dir) continue;
      if (SameFolder(l, st)) {
        l.used = ++c.clock;
        return SmallestMatch(l.names, want, found);
      }
      // The folder has changed since it was listed; the old listing goes and the folder is read
      // again below.
      DropListingLocked(c, i);
      break;
    }
  }

  // The time is taken before the folder is opened, so a change made during the read cannot look
  // older than the read.
  timespec before{};
  clock_gettime(CLOCK_REALTIME, &before);
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  FolderListing listing;
  // Identity and times come from the opened folder itself, in case the path now leads elsewhere,
  // and before the names are read, so that a change during the read leaves the kept times out of
  // date.
  const bool known = fstat(dirfd(d), &st) == 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    listing.names.push_back(std::move(name));
  }
  closedir(d);
  // The match is made before the names are moved into the cache.
  bool any = SmallestMatch(listing.names, want, found);

  int64_t settle;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    ++c.reads;
    settle = c.settleNs;
  }
  const int64_t changed = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
  // With the default of two seconds, a folder changed ten seconds ago is kept; one changed a
  // second ago answers this lookup only and is read again next time.
  if (known && changed < Nanoseconds(before) - settle) {
    listing.folder = dir;
    listing.dev = st.st_dev;
    listing.ino = st.st_ino;
    listing.mtime = st.st_mtim;
    listing.ctime = st.st_ctim;
    KeepListing(std::move(listing));
  }
  return any;
}

// Reads the letter's mapping from the store.
bool MappedFolder(int index, std::string& folder, UINT* type) {
  // Each mapped letter has its own key: the unnamed value holds the Linux folder and "Type" the
  // drive type as decimal text.
  std::string key = std::string(kDriveMapKey) + "\\" + static_cast<char>('A' + index);
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != 0) return false;
  char buf[4096];
  // One byte is held back for the NUL added below, since stored data need not end in one.
  DWORD size = sizeof buf - 1, vt = 0;
  bool ok = RegQueryValueExA(k, nullptr, nullptr, &vt, reinterpret_cast<BYTE*>(buf), &size) == 0;
  if (ok) {
    buf[size] = '\0';
    folder = buf;  // up to the first NUL
    // Only an absolute folder counts as a mapping. Trailing slashes are then cut, except for "/"
    // itself, because the prefix comparison in LinuxToWindowsImpl expects none.
    ok = !folder.empty() && folder[0] == '/';
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  }
  if (ok && type) {
    *type = DRIVE_FIXED;
    char t[16];
    DWORD ts = sizeof t - 1;
    if (RegQueryValueExA(k, "Type", nullptr, nullptr, reinterpret_cast<BYTE*>(t), &ts) == 0) {
      t[ts] = '\0';
      int v = std::atoi(t);
      // Text that is not a number becomes 0 in atoi, falls outside the range and leaves the type
      // as fixed.
      if (v >= static_cast<int>(DRIVE_REMOVABLE) && v <= static_cast<int>(DRIVE_RAMDISK)) {
        *type = static_cast<UINT>(v);
      }
    }
  }
  RegCloseKey(k);
  return ok;
}

// The folder behind a drive, whatever the type table says.
bool RawDriveFolder(int index, std::string& folder, UINT* type) {
  // C and Z are built in and do not consult the store; MapDriveLetter and UnmapDriveLetter refuse
  // both.
  if (index == 'C' - 'A') {
    folder = DataRootFolder();
    if (type) *type = DRIVE_FIXED;
    return true;
  }
  if (index == 'Z' - 'A') {
    folder = "/";
    if (type) *type = DRIVE_FIXED;
    return true;
  }
  return MappedFolder(index, folder, type);
}

// An override wins even for a letter with no folder, so such a letter can report a type while
// DriveFolderOf still fails for it. An index of -1 from LetterIndex is answered as no drive.
UINT DriveTypeOf(int index) {
  if (index < 0 || index >= 26) return DRIVE_NO_ROOT_DIR;
  int ov;
  {
    PathState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    ov = s.overrides[index];
  }
  UINT type = DRIVE_NO_ROOT_DIR;
  std::string folder;
  bool mapped = RawDriveFolder(index, folder, &type);
  if (ov >= 0) return static_cast<UINT>(ov);
  return mapped ? type : DRIVE_NO_ROOT_DIR;
}

bool DriveFolderOf(int index, std::string& folder) {
  // An override of DRIVE_NO_ROOT_DIR or lower therefore hides a drive from path translation too, C
  // and Z included.
  if (DriveTypeOf(index) <= DRIVE_NO_ROOT_DIR) return false;
  return RawDriveFolder(index, folder, nullptr);
}

std::string LinuxWorkingFolder() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  // The call fails when, for example, the working folder has been deleted; the root stands in.
  return ec ? std::string("/") : p.string();
}

// Components of a Linux path as Windows components (the bytes pass through: the code page is UTF-8).
std::string WindowsTail(const std::string& tail) {
  std::string out;
  for (char ch : tail) out += ch == '/' ? '\\' : ch;
  return out;
}

// Lets the state start from the Linux working folder; caller holds the lock.
void StartLocked(PathState& s);

// Picks the drive whose folder is the longest prefix of the path. With D mapped to /media/disc,
// "/media/disc/sub/a.txt" becomes "D:\sub\a.txt". The path need not exist.
std::string LinuxToWindowsImpl(std::string_view linuxPath) {
  std::string in(linuxPath);
  bool trailing = in.size() > 1 && in.back() == '/';
  std::filesystem::path p(in.empty() ? std::string(".") : in);
  if (p.is_relative()) p = std::filesystem::path(LinuxWorkingFolder()) / p;
  // Resolves "." and ".." by text. The result can end in a slash, as "/home/." gives "/home/",
  // which is trimmed next.
  std::string abs = p.lexically_normal().string();
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();

  auto match = [](const std::string& path, const std::string& folder, std::string& tail) {
    // The root needs its own case: the test below wants a slash right after the prefix, and "/"
    // already contains it.
    if (folder == "/") {
      tail = path == "/" ? "" : path.substr(1);
      return true;
    }
    if (path == folder) {
      tail.clear();
      return true;
    }
    // The prefix must end at a component boundary: "/data" matches "/data/x" but not "/database".
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
        path[folder.size()] == '/') {
      tail = path.substr(folder.size() + 1);
      return true;
    }
    return false;
  };

  auto best = [&](const std::string& path, bool canonical, int& letter, std::string& tail) {
    size_t bestLen = 0;
    letter = -1;
    for (int i = 0; i < 26; ++i) {
      // Z stands for "/" and would match every path; it is the fallback further down.
      if (i == 'Z' - 'A') continue;
      std::string folder;
      if (!DriveFolderOf(i, folder)) continue;
      if (canonical) {
        std::error_code ec;
        auto c = std::filesystem::weakly_canonical(folder, ec);
        if (ec) continue;
        folder = c.string();
      }
      std::string t;
      // Strictly longer, so when two letters share a folder the lower letter wins.
      if (folder.size() > bestLen && match(path, folder, t)) {
        bestLen = folder.size();
        letter = i;
        tail = t;
      }
    }
    return letter >= 0;
  };

  int letter;
  std::string tail;
  // First the path as written, then with symbolic links resolved on both sides, so a path that
  // reaches a drive's folder through a link still finds its letter. If both fail, Z takes the
  // unresolved path.
  if (!best(abs, false, letter, tail)) {
    std::error_code ec;
    auto c = std::filesystem::weakly_canonical(abs, ec);
    if (ec || !best(c.string(), true, letter, tail)) {
      letter = 'Z' - 'A';
      tail = abs == "/" ? "" : abs.substr(1);
    }
  }
  std::string out;
  out += static_cast<char>('A' + letter);
  out += ":\\";
  out += WindowsTail(tail);
  // A bare root already ends in a backslash.
  if (trailing && !tail.empty()) out += '\\';
  return out;
}

void StartLocked(PathState& s) {
  if (s.started) return;
  // Set before the work below, so a nested call on the same thread returns at once instead of
  // recursing.
  s.started = true;
  for (auto& c : s.cwd) c.clear();
  // Working out the drive reads the store and the data root, which take their own locks only.
  std::string win = LinuxToWindowsImpl(LinuxWorkingFolder());
  s.current = win[0] - 'A';
  // Drops the "X:\" prefix: "C:\work" leaves "work", and "C:\" leaves nothing.
  s.cwd[static_cast<size_t>(s.current)] = win.size() > 3 ? win.substr(3) : "";
}

// Works on text and the stored working folders only; nothing is looked up on disk. With C current
// and its folder "work\a", "..\b.txt" becomes "C:\work\b.txt". Failure sets the last error and
// leaves full untouched.
bool FullPathImpl(std::string_view in, std::string& full) {
  std::string p(in);
  for (char& ch : p) {
    if (ch == '/') ch = '\\';
  }
  if (p.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
    SetLastError(ERROR_BAD_PATHNAME);  // no network paths
    return false;
  }
  int drive;
  std::string_view rest;
  std::vector<std::string> comps;
  bool relative;
  {
    PathState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    StartLocked(s);
    if (p.size() >= 2 && p[1] == ':' && LetterIndex(p[0]) >= 0) {
      drive = LetterIndex(p[0]);
      rest = std::string_view(p).substr(2);
    } else {
      drive = s.current;
      rest = p;
    }
    // "D:x" and "D:" start from D's own working folder, "D:\x" from D's root, and "\x" from the
    // root of the current drive.
    relative = rest.empty() || rest[0] != '\\';
    if (relative) comps = SplitComponents(s.cwd[static_cast<size_t>(drive)]);
  }
  for (auto& c : SplitComponents(rest)) {
    if (c == ".") continue;
    if (c == "..") {
      // ".." at the root stays at the root.
      if (!comps.empty()) comps.pop_back();
      continue;
    }
    // Wildcards are refused as well, so a search pattern has to be split from its folder before
    // coming here. A colon anywhere but after a drive letter also fails.
    for (char ch : c) {
      if (ForbiddenInName(ch)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
      }
    }
    comps.push_back(std::move(c));
  }
  full.clear();
  full += static_cast<char>('A' + drive);
  full += ":\\";
  for (size_t i = 0; i < comps.size(); ++i) {
    if (i) full += '\\';
    full += comps[i];
  }
  if (!comps.empty() && p.back() == '\\') full += '\\';
  return true;
}

}  // namespace

// Null, "\" and "/" ask about the current drive; otherwise just "D:" or "D:\" forms are accepted.
// A longer path such as "D:\x" gives DRIVE_NO_ROOT_DIR.
UINT GetDriveTypeA(const char* root) {
  int index;
  if (!root) {
    index = _getdrive() - 1;
  } else {
    std::string_view r(root);
    if (r == "\\" || r == "/") {
      index = _getdrive() - 1;
    } else if ((r.size() == 2 || (r.size() == 3 && (r[2] == '\\' || r[2] == '/'))) && r[1] == ':') {
      index = LetterIndex(r[0]);
    } else {
      return DRIVE_NO_ROOT_DIR;
    }
  }
  return DriveTypeOf(index);
}

DWORD GetLogicalDrives() {
  DWORD mask = 0;
  for (int i = 0; i < 26; ++i) {
    // Bit 0 is A. With no mappings or overrides, C and Z give bits 2 and 25: 0x02000004.
    if (DriveTypeOf(i) > DRIVE_NO_ROOT_DIR) mask |= 1u << i;
  }
  return mask;
}

// Writes the mapping to the store, which is read again on each lookup, so it takes effect at once.
// The folder must be absolute, but whether it exists is not checked.
bool MapDriveLetter(char letter, const std::string& linuxFolder, UINT type) {
  int index = LetterIndex(letter);
  if (index < 0 || index == 'C' - 'A' || index == 'Z' - 'A') return false;
  if (linuxFolder.empty() || linuxFolder[0] != '/') return false;
  if (type < DRIVE_REMOVABLE || type > DRIVE_RAMDISK) return false;
  std::string key = std::string(kDriveMapKey) + "\\" + static_cast<char>('A' + index);
  HKEY k = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                      nullptr, &k, nullptr) != 0) {
    return false;
  }
  std::string t = std::to_string(type);
  bool ok = RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(linuxFolder.c_str()),
                           static_cast<DWORD>(linuxFolder.size() + 1)) == 0 &&
            RegSetValueExA(k, "Type", 0, REG_SZ, reinterpret_cast<const BYTE*>(t.c_str()),
                           static_cast<DWORD>(t.size() + 1)) == 0;
  RegCloseKey(k);
  return ok;
}

// Removes the stored mapping only; a type override or working folder held for the letter stays.
bool UnmapDriveLetter(char letter) {
  int index = LetterIndex(letter);
  if (index < 0 || index == 'C' - 'A' || index == 'Z' - 'A') return false;
  std::string key = std::string(kDriveMapKey) + "\\" + static_cast<char>('A' + index);
  return RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str()) == 0;
}

bool GetDriveFolder(char letter, std::string& linuxFolder) {
  return DriveFolderOf(LetterIndex(letter), linuxFolder);
}

void SetDriveTypeOverride(char letter, UINT type) {
  int index = LetterIndex(letter);
  if (index < 0) return;
  PathState& s = State();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  s.overrides[static_cast<size_t>(index)] = static_cast<int>(type);
}

void ClearDriveTypeOverrides() {
  PathState& s = State();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  s.overrides.fill(-1);
}

bool FullWindowsPath(std::string_view path, std::string& full) { return FullPathImpl(path, full); }

// Succeeds for paths that do not exist, so callers can create them; existed tells the difference.
// If the disk has "docs" but no "New" in it, "C:\Docs\New\a.txt" gives the drive's folder plus
// "docs/New/a.txt" with existed false. On failure neither output is written.
bool WindowsPathToLinux(std::string_view path, std::string& linuxPath, bool* existed) {
  std::string full;
  if (!FullPathImpl(path, full)) return false;
  std::string folder;
  if (!DriveFolderOf(full[0] - 'A', folder)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  std::string cur = folder;
  bool found = true;
  for (const auto& comp : SplitComponents(std::string_view(full).substr(3))) {
    std::string exact = JoinLinux(cur, comp);
    // An exact name wins over one differing in case, and it saves a folder listing.
    if (found && !Exists(exact)) {
      std::string real;
      if (FindNoCase(cur, comp, real)) {
        cur = JoinLinux(cur, real);
        continue;
      }
      // Nothing can exist below a missing component, so the rest is appended as written without
      // touching the disk.
      found = false;
    }
    cur = exact;
  }
  linuxPath = cur;
  if (existed) *existed = found;
  return true;
}

std::string LinuxPathToWindows(std::string_view linuxPath) { return LinuxToWindowsImpl(linuxPath); }

int _getdrive() {
  PathState& s = State();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  StartLocked(s);
  // Drives are numbered from 1 here: A is 1, C is 3.
  return s.current + 1;
}

// Switches the drive but keeps every drive's own working folder, so returning to a drive resumes
// where it was.
int _chdrive(int drive) {
  int index = drive - 1;
  std::string folder;
  if (index < 0 || index >= 26 || !DriveFolderOf(index, folder) || !IsDirectory(folder)) {
    errno = EACCES;
    return -1;
  }
  PathState& s = State();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  StartLocked(s);
  s.current = index;
  return 0;
}

// Drive 0 means the current one. With a null buffer the result is allocated with malloc, at least
// size bytes long, and belongs to the caller. Otherwise the terminating NUL must fit too:
// "C:\work" needs 8 bytes, and a size of 7 gives ERANGE.
char* _getdcwd(int drive, char* buffer, int size) {
  std::string text;
  {
    PathState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    StartLocked(s);
    int index = drive == 0 ? s.current : drive - 1;
    if (index < 0 || index >= 26) {
      errno = EACCES;
      return nullptr;
    }
    text = std::string(1, static_cast<char>('A' + index)) + ":\\" + s.cwd[static_cast<size_t>(index)];
  }
  if (!buffer) {
    size_t n = std::max(static_cast<size_t>(size > 0 ? size : 0), text.size() + 1);
    buffer = static_cast<char*>(std::malloc(n));
    if (!buffer) {
      errno = ENOMEM;
      return nullptr;
    }
  } else if (size <= 0 || text.size() + 1 > static_cast<size_t>(size)) {
    errno = ERANGE;
    return nullptr;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return buffer;
}

char* _getcwd(char* buffer, int size) { return _getdcwd(0, buffer, size); }

// Also switches to the path's drive. The folder is stored as the caller spelled it, so its case
// may differ from the name on disk.
int _chdir(const char* path) {
  std::string full, host;
  bool existed = false;
  if (!path || !WindowsPathToLinux(path, host, &existed) || !existed || !IsDirectory(host) ||
      !FullPathImpl(path, full)) {
    errno = ENOENT;
    SetLastError(ERROR_PATH_NOT_FOUND);
    return -1;
  }
  // Keeps the rule that stored folders have no trailing backslash, while leaving a root such as
  // "C:\" whole.
  if (full.size() > 3 && full.back() == '\\') full.pop_back();
  PathState& s = State();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  StartLocked(s);
  s.current = full[0] - 'A';
  s.cwd[static_cast<size_t>(s.current)] = full.substr(3);
  return 0;
}

BOOL SetCurrentDirectoryA(const char* path) { return _chdir(path) == 0 ? TRUE : FALSE; }

// The result counts the NUL only when the buffer is missing or too small: for "C:\work" it is 7 on
// success and 8 otherwise. 0 means failure.
DWORD GetCurrentDirectoryA(DWORD size, char* buffer) {
  char tmp[4096];
  if (!_getcwd(tmp, sizeof tmp)) return 0;
  auto len = static_cast<DWORD>(std::strlen(tmp));
  if (!buffer || size < len + 1) return len + 1;
  std::memcpy(buffer, tmp, len + 1);
  return len;
}

DWORD GetFullPathNameA(const char* path, DWORD size, char* buffer, char** filePart) {
  std::string full;
  if (!path || !FullPathImpl(path, full)) return 0;
  auto len = static_cast<DWORD>(full.size());
  if (!buffer || size < len + 1) return len + 1;
  std::memcpy(buffer, full.c_str(), len + 1);
  // The file part points into the caller's buffer: for "C:\work\a.txt" it is buffer + 8. It is
  // null when the path ends in a backslash, and is left alone when the buffer is too small.
  if (filePart) {
    size_t slash = full.rfind('\\');
    *filePart = (slash == full.size() - 1) ? nullptr : buffer + slash + 1;
  }
  return len;
}

void SetFolderListingSettleForTesting(int64_t nanoseconds) {
  ListingCache& c = Listings();
  std::lock_guard<std::mutex> lock(c.mutex);
  // A negative value brings back the default.
  c.settleNs = nanoseconds < 0 ? kDefaultSettleNs : nanoseconds;
}

uint64_t FolderListingReadsForTesting() {
  ListingCache& c = Listings();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Counts folders read from disk, not cache hits. Forgetting the listings does not reset it, so
  // compare two readings.
  return c.reads;
}

void ForgetFolderListings() {
  ListingCache& c = Listings();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.listings.clear();
  c.names = 0;
}

// Overrides are cleared before the restart because they affect which drive the Linux working
// folder falls on. Mappings in the store remain.
void ResetPathState() {
  ForgetFolderListings();
  PathState& s = State();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  s.overrides.fill(-1);
  s.started = false;
  StartLocked(s);
}
