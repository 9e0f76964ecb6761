#include "services/files_paths.h"

#include <cctype>
#include <cstring>
#include <string>

#include "platform/framework/exceptions.h"
#include "platform/framework/file.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/sysmem.h"
#include "resources/format.h"

namespace {

WaveFileReader& TheWaveFileReader() {
  static WaveFileReader reader;
  return reader;
}

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

CString DriveRoot(char letter) {
  char root[4] = {letter, ':', '\\', '\0'};
  return CString(root);
}

}  // namespace

FilesPathsState& GetFilesPathsState() {
  static FilesPathsState state;
  return state;
}

void ResetFilesPathsState() { GetFilesPathsState() = FilesPathsState{}; }

// ---- Path text ----

CString FileNameFromPath(const CString& path) {
  int slash = path.ReverseFind('\\');
  return slash < 0 ? path : path.Mid(slash + 1);
}

CString GetFileName(const CString& path) { return FileNameFromPath(path); }

CString DirectoryFromPath(const CString& path) {
  int slash = path.ReverseFind('\\');
  if (slash < 0) return CString();
  CString dir = path.Left(slash);
  if (!dir.IsEmpty() && dir[dir.GetLength() - 1] == ':') dir += '\\';
  return dir;
}

CString GetDirectoryName(const CString& path) {
  if (path.ReverseFind('\\') < 0) return path;
  return DirectoryFromPath(path);
}

void GetParentDirectory(const char* path, char* out) {
  std::string text = path ? path : "";
  size_t slash = text.rfind('\\');
  if (slash != std::string::npos) text.resize(slash);
  slash = text.rfind('\\');
  text.resize(slash == std::string::npos ? 0 : slash + 1);
  if (text.size() > static_cast<size_t>(MAX_PATH - 1)) text.resize(MAX_PATH - 1);
  std::memcpy(out, text.c_str(), text.size() + 1);
}

int32_t HasExtension(const CString& path, const CString& extension) {
  CString ext = extension;
  if (!ext.IsEmpty() && ext[0] == '.') ext = ext.Mid(1);
  CString tail = path.Right(ext.GetLength() + 1);
  tail.MakeLower();
  if (tail.IsEmpty() || tail[0] != '.') return 0;
  return tail.Mid(1) == ext ? 1 : 0;
}

CString ChangeExtension(CString& path, const CString& extension) {
  CString ext = extension;
  if (!ext.IsEmpty() && ext[0] == '.') ext = ext.Mid(1);
  // Only a dot in the last component starts an extension: "C:\my.dir\file" has none.
  int dot = path.ReverseFind('.');
  if (dot >= 0 && dot > path.ReverseFind('\\')) path = path.Left(dot);
  path += '.';
  path += ext;
  return path;
}

void SplitFirstComponent(CString& rest, CString& first) {
  int sep = rest.FindOneOf("/\\");
  if (sep >= 0) {
    first = rest.Left(sep);
    rest = rest.Mid(sep + 1);
  } else if (!rest.IsEmpty()) {
    first = rest;
    rest.Empty();
  }
}

void StrUpper(char* buffer) {
  if (!buffer) return;
  for (char* p = buffer; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
}

// ---- Disk and system ----

int32_t FileExists(const CString& path) {
  std::string host;
  if (path.IsEmpty() || !WindowsPathToLinux(path.view(), host)) return 0;
  try {
    CFile file(host.c_str(), CFile::modeRead | CFile::shareDenyNone);
    file.Close();
    return 1;
  } catch (CFileException&) {
    return 0;
  }
}

int32_t IsFolder(const CString& path) {
  if (path.IsEmpty()) return 0;
  CString p = path;
  if (p[p.GetLength() - 1] == '\\') p = p.Left(p.GetLength() - 1);
  if (p.IsEmpty()) return 0;
  // "X:" on its own is the drive's root here, not the drive's current folder.
  if (p.GetLength() == 2 && p[1] == ':') p += '\\';
  DWORD attributes = GetFileAttributesA(p);
  return (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) ? 1 : 0;
}

int32_t MakeFolderTree(const CString& path) {
  CString rest = path;
  CString built;
  SplitFirstComponent(rest, built);
  while (!rest.IsEmpty()) {
    CString component;
    SplitFirstComponent(rest, component);
    built = built + "\\" + component;
    CreateDirectoryA(built, nullptr);  // an existing or unmakeable folder is for IsFolder to judge
  }
  return IsFolder(path);
}

int32_t EnsureFolderExists(const CString& path) { return IsFolder(path) ? 1 : MakeFolderTree(path); }

CString LongPathName(const CString& path) {
  char buffer[MAX_PATH];
  DWORD n = GetLongPathNameA(path, buffer, MAX_PATH);
  if (n == 0 || n >= static_cast<DWORD>(MAX_PATH)) return path;
  return CString(buffer);
}

CString GetModulePath() {
  char buffer[2048];
  DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (n == 0) return CString();
  return LongPathName(CString(buffer));
}

CString GetAppDirectory() { return DirectoryFromPath(GetModulePath()); }

CString ProperCaseFileName(const CString& path) {
  if (path.IsEmpty()) return path;
  CString p = path;
  OFSTRUCT found;
  if (OpenFile(p, &found, OF_EXIST) != HFILE_ERROR) p = LongPathName(CString(found.szPathName));
  CString name = FileNameFromPath(p);
  bool upper = false, lower = false;
  for (int i = 0; i < name.GetLength(); ++i) {
    upper = upper || IsUpper(name[i]);
    lower = lower || IsLower(name[i]);
  }
  if (upper && lower) return p;
  name.MakeLower();
  if (!name.IsEmpty() && IsLower(name[0])) name.SetAt(0, static_cast<char>(name[0] - 'a' + 'A'));
  CString dir = DirectoryFromPath(p);
  // A bare name stays bare, and a drive root is not given a second '\'.
  if (dir.IsEmpty()) return name;
  if (dir[dir.GetLength() - 1] == '\\') return dir + name;
  return dir + "\\" + name;
}

int32_t IsCurrentDriveCDROM() {
  int drive = _getdrive();
  if (drive < 1 || drive > 26) return 0;
  return GetDriveTypeA(DriveRoot(static_cast<char>('A' + drive - 1))) == DRIVE_CDROM ? 1 : 0;
}

int32_t IsPathOnCDROM(const CString& path) {
  if (path.Find(':') < 0) return 0;
  return GetDriveTypeA(DriveRoot(path[0])) == DRIVE_CDROM ? 1 : 0;
}

void FindContentCDDrive() {
  if (IsCurrentDriveCDROM()) return;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (GetDriveTypeA(DriveRoot(letter)) == DRIVE_CDROM) {
      GetFilesPathsState().contentCDDrive = letter;
      return;
    }
  }
}

uint32_t GetPhysicalMemoryMB() {
  MEMORYSTATUS status;
  GlobalMemoryStatus(&status);
  return status.dwTotalPhys >> 20;
}

// ---- WAV description ----

void SetWaveFileReader(WaveFileReader reader) { TheWaveFileReader() = std::move(reader); }

CString DescribeWaveFile(const CString& path) {
  CString upper = path;
  upper.MakeUpper();
  if (upper.Find(".WAV") < 0) return CString();
  WaveFileFacts facts;
  const WaveFileReader& reader = TheWaveFileReader();
  if (!reader || !reader(path, facts)) return CString();
  // The size of a sample and the channel count as they are: a 24-bit file is not "16-bit", a
  // four-channel one not "stereo".
  int32_t bits = facts.bytesPerSample * 8;
  std::string channels = facts.channels == 1   ? std::string("mono")
                         : facts.channels == 2 ? std::string("stereo")
                                               : std::to_string(facts.channels) + "-channel";
  uint32_t kilobytes = facts.dataBytes / 1024;
  double rateK = facts.rate / 1000.0;
  if (kilobytes < 1000) {
    return CString(FormatText("A %1.1f KHz, %d-bit, %s wav file,\n%1.1f seconds long (%d Kbytes).",
                              {rateK, bits, channels, facts.seconds, static_cast<int32_t>(kilobytes)}));
  }
  return CString(FormatText("A %1.1f KHz, %d-bit, %s wav file,\n%1.1f seconds long (%1.1f Meg.).",
                            {rateK, bits, channels, facts.seconds, facts.dataBytes / 1048576.0}));
}
