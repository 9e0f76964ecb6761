/*
 * Takes Windows paths apart and rebuilds them as text, asks the disk and drives about them,
 * describes WAV files, and offers window helpers for fitting text, fonts and bitmaps. The path
 * splitters treat '\' as the separator, except SplitFirstComponent, which also takes '/'. The disk
 * functions build on them: MakeFolderTree peels off components and lets IsFolder judge the result.
 * What outlives a call sits in function-local statics: the shared state struct, the installed WAV
 * reader and the font cache.
 */
#include "services/files_paths.h"

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "app/state/shell_state.h"
#include "platform/display/gdi.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/file.h"
#include "platform/win/files.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "platform/win/sysmem.h"
#include "resources/format.h"
#include "services/registry_access.h"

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

// Only a drive root keeps its '\': "C:\a\b.wav" gives "C:\a", but "C:\b.wav" gives "C:\", since
// "C:" alone would mean the drive's current folder.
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

// Cuts at the last '\' and then just after the one before it: "C:\a\b\c.wav" becomes "C:\a\b" and
// then "C:\a\". With fewer than two separators the result is empty. The caller's buffer needs room
// for MAX_PATH bytes, the final NUL included.
void GetParentDirectory(const char* path, char* out) {
  std::string text = path ? path : "";
  size_t slash = text.rfind('\\');
  if (slash != std::string::npos) text.resize(slash);
  slash = text.rfind('\\');
  text.resize(slash == std::string::npos ? 0 : slash + 1);
  if (text.size() > static_cast<size_t>(MAX_PATH - 1)) text.resize(MAX_PATH - 1);
  std::memcpy(out, text.c_str(), text.size() + 1);
}

// Only the path's tail is lowered, so the extension has to be passed in lower case; its leading
// dot is optional. For "C:\A.WAV" and "wav" the last four characters become ".wav", a match. An
// empty extension matches a path that ends in a dot.
int32_t HasExtension(const CString& path, const CString& extension) {
  CString ext = extension;
  if (!ext.IsEmpty() && ext[0] == '.') ext = ext.Mid(1);
  CString tail = path.Right(ext.GetLength() + 1);
  tail.MakeLower();
  if (tail.IsEmpty() || tail[0] != '.') return 0;
  return tail.Mid(1) == ext ? 1 : 0;
}

// Changes the caller's path and also returns it. An empty extension still leaves the dot: "a.wav"
// becomes "a.".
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

// "C:\a\b" gives first "C:" and rest "a\b". A leading separator gives an empty first, and an empty
// rest leaves first as it was, so MakeFolderTree loops on rest.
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
    // Existence is tested by opening for reading, so a file that cannot be opened counts as
    // missing.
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

// For "C:\a\b" built starts as "C:", which is not created, and grows to "C:\a" and "C:\a\b",
// parents first because CreateDirectoryA makes one level only.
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
  // 0 means failure, and a count of MAX_PATH or more is the size needed, with the buffer not
  // filled; either way the given path is returned.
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

// Recases a name that is all capitals or all small letters and keeps a mixed one.
// "C:\MUSIC\SONG.WAV" becomes "C:\MUSIC\Song.wav": the folder part is not recased.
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

// Records the first CD drive from A to Z. When the current drive is one, or none exists,
// contentCDDrive keeps its value.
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
  // 500000 bytes are 488 Kbytes and are shown so; 2000000 bytes are 1953, past the limit, and are
  // shown as 1.9 Meg.
  if (kilobytes < 1000) {
    return CString(FormatText("A %1.1f KHz, %d-bit, %s wav file,\n%1.1f seconds long (%d Kbytes).",
                              {rateK, bits, channels, facts.seconds, static_cast<int32_t>(kilobytes)}));
  }
  return CString(FormatText("A %1.1f KHz, %d-bit, %s wav file,\n%1.1f seconds long (%1.1f Meg.).",
                            {rateK, bits, channels, facts.seconds, facts.dataBytes / 1048576.0}));
}

// ---- Window and drawing utilities ----

namespace {

// Measures text in the control's own font, since a fresh DC starts with the system font and would
// give other widths. The destructor puts the old font back before releasing the DC.
class TextMeasure {
 public:
  explicit TextMeasure(HWND control) : control_(control), dc_(GetDC(control)) {
    auto font = reinterpret_cast<HGDIOBJ>(SendMessage(control, WM_GETFONT, 0, 0));
    if (dc_ && font) old_ = SelectObject(dc_, font);
  }
  ~TextMeasure() {
    if (dc_ && old_) SelectObject(dc_, old_);
    if (dc_) ReleaseDC(control_, dc_);
  }
  TextMeasure(const TextMeasure&) = delete;
  TextMeasure& operator=(const TextMeasure&) = delete;
  LONG Width(const CString& text) const {
    SIZE size{0, 0};
    if (dc_) GetTextExtentPoint32A(dc_, text, text.GetLength(), &size);
    return size.cx;
  }

 private:
  HWND control_;
  HDC dc_;
  HGDIOBJ old_ = nullptr;
};

}  // namespace

// Tries the full path, then the install folder replaced by "...", then cuts one character at a
// time until the text fits. It sets the control's text and returns what was shown.
CString FitPathToControl(HWND control, const CString& path) {
  CString install = ReadAppRegistryString("Path", "", "");
  CString shortForm;
  // The prefix is compared exactly, case included: with "C:\App" installed, "C:\App\songs\a.wav"
  // shortens to "...\songs\a.wav".
  if (!install.IsEmpty() && path.Left(install.GetLength()) == install) {
    shortForm = "..." + path.Mid(install.GetLength());
  }
  CString shown;
  {
    TextMeasure measure(control);
    RECT client{0, 0, 0, 0};
    GetClientRect(control, &client);
    LONG width = client.right - client.left;
    if (measure.Width(path) <= width) {
      shown = path;
    } else if (!shortForm.IsEmpty() && measure.Width(shortForm) <= width) {
      shown = shortForm;
    } else {
      CString name = FileNameFromPath(path);
      CString dir = DirectoryFromPath(path);
      if (name.IsEmpty()) {
        // A folder: its end goes first.
        for (int keep = dir.GetLength() - 1;; --keep) {
          shown = dir.Left(keep < 0 ? 0 : keep) + "...";
          // Ends at "..." alone when nothing fits, so a very narrow control cannot loop forever.
          if (keep <= 0 || measure.Width(shown) < width) break;
        }
      } else {
        // The folder part goes first, then the name from its front; the name's end stays in view.
        int nameStart = path.GetLength() - name.GetLength();
        bool fitted = false;
        // Cutting the folder part can help only if the whole name fits; otherwise the loop is
        // skipped. For "C:\a\b.wav" nameStart is 5, so the last try is "...b.wav".
        if (measure.Width(name) <= width) {
          for (int drop = 1; drop <= nameStart; ++drop) {
            shown = "..." + path.Mid(drop);
            if (measure.Width(shown) < width) {
              fitted = true;
              break;
            }
          }
        }
        if (!fitted) {
          for (int drop = 1;; ++drop) {
            shown = "..." + name.Mid(drop);
            if (drop >= name.GetLength() || measure.Width(shown) < width) break;
          }
        }
      }
    }
  }
  SetWindowTextA(control, shown);
  return shown;
}

void CenterWindowOnScreen(HWND window) {
  RECT r{0, 0, 0, 0};
  if (!GetWindowRect(window, &r)) return;
  int width = r.right - r.left;
  int height = r.bottom - r.top;
  MoveWindow(window, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
             (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, TRUE);
}

namespace {

// The fonts SetWindowFontBold made, one per distinct description, kept for the whole run: a control
// does not own its font, so a font handed to one can never be deleted safely, and making a new one at
// every call would use up the font objects.
HFONT SharedFont(const LOGFONTA& lf) {
  using Key =
      std::tuple<LONG, LONG, LONG, LONG, LONG, BYTE, BYTE, BYTE, BYTE, BYTE, BYTE, BYTE, BYTE, std::string>;
  static std::map<Key, HFONT> fonts;
  // The face name stops at its NUL, so leftover bytes after it cannot make equal fonts differ and
  // add a second font.
  Key key{lf.lfHeight,         lf.lfWidth,
          lf.lfEscapement,     lf.lfOrientation,
          lf.lfWeight,         lf.lfItalic,
          lf.lfUnderline,      lf.lfStrikeOut,
          lf.lfCharSet,        lf.lfOutPrecision,
          lf.lfClipPrecision,  lf.lfQuality,
          lf.lfPitchAndFamily, std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE))};
  auto it = fonts.find(key);
  if (it != fonts.end()) return it->second;
  HFONT font = CreateFontIndirectA(&lf);
  if (font) fonts.emplace(std::move(key), font);
  return font;
}

}  // namespace

void SetWindowFontBold(HWND control, BOOL bold) {
  auto font = reinterpret_cast<HGDIOBJ>(SendMessage(control, WM_GETFONT, 0, 0));
  if (!font) font = GetStockObject(DEFAULT_GUI_FONT);
  LOGFONTA lf{};
  if (GetObjectA(font, sizeof lf, &lf) == 0) return;
  // Only the weight changes, so size and face carry over; turning bold off gives FW_NORMAL
  // whatever the weight was.
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  HFONT made = SharedFont(lf);
  if (!made) return;
  SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
}

// Draws the bitmap without its key-coloured pixels, composing off-screen so that dc changes in one
// blit. At a key pixel the background is kept and the bitmap is blacked out, so OR gives the
// background; elsewhere the roles swap. The bitmap is edited meanwhile and restored, so it must
// not be selected into another DC.
void DrawTransparentBitmap(HDC dc, HBITMAP bitmap, int x, int y, COLORREF key) {
  BITMAP bm{};
  if (!dc || !bitmap || GetObjectA(bitmap, sizeof bm, &bm) == 0) return;
  HDC temp = CreateCompatibleDC(dc);
  HGDIOBJ tempOld = SelectObject(temp, bitmap);
  SetMapMode(temp, GetMapMode(dc));
  POINT size{bm.bmWidth, bm.bmHeight};
  DPtoLP(temp, &size, 1);
  int w = size.x, h = size.y;

  HDC back = CreateCompatibleDC(dc);
  HDC object = CreateCompatibleDC(dc);
  HDC work = CreateCompatibleDC(dc);
  HDC save = CreateCompatibleDC(dc);
  HBITMAP backMask = CreateBitmap(w, h, 1, 1, nullptr);
  HBITMAP objectMask = CreateBitmap(w, h, 1, 1, nullptr);
  HBITMAP workBitmap = CreateCompatibleBitmap(dc, w, h);
  HBITMAP saveBitmap = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ backOld = SelectObject(back, backMask);
  HGDIOBJ objectOld = SelectObject(object, objectMask);
  HGDIOBJ workOld = SelectObject(work, workBitmap);
  HGDIOBJ saveOld = SelectObject(save, saveBitmap);

  BitBlt(save, 0, 0, w, h, temp, 0, 0, SRCCOPY);
  // Key pixels become 1 in the first mask; the second is its inverse.
  COLORREF oldBack = SetBkColor(temp, key);
  // A blit from colour to one bit per pixel sets the bits whose source equals the source DC's
  // background colour, which is why key is made the background.
  BitBlt(object, 0, 0, w, h, temp, 0, 0, SRCCOPY);
  // Has to come before temp is a blit target: a mask's 1 bits turn into the target's background
  // colour, and only white leaves the bitmap's pixels whole under SRCAND.
  SetBkColor(temp, oldBack);
  BitBlt(back, 0, 0, w, h, object, 0, 0, NOTSRCCOPY);

  BitBlt(work, 0, 0, w, h, dc, x, y, SRCCOPY);
  BitBlt(work, 0, 0, w, h, object, 0, 0, SRCAND);  // clears where the bitmap is opaque
  BitBlt(temp, 0, 0, w, h, back, 0, 0, SRCAND);    // clears the key pixels of the bitmap
  BitBlt(work, 0, 0, w, h, temp, 0, 0, SRCPAINT);
  BitBlt(dc, x, y, w, h, work, 0, 0, SRCCOPY);

  BitBlt(temp, 0, 0, w, h, save, 0, 0, SRCCOPY);  // the bitmap as it was

  // A bitmap still selected into a DC cannot be deleted, so the old objects go back first. The
  // caller's bitmap is only deselected.
  SelectObject(back, backOld);
  SelectObject(object, objectOld);
  SelectObject(work, workOld);
  SelectObject(save, saveOld);
  SelectObject(temp, tempOld);
  DeleteObject(backMask);
  DeleteObject(objectMask);
  DeleteObject(workBitmap);
  DeleteObject(saveBitmap);
  DeleteDC(back);
  DeleteDC(object);
  DeleteDC(work);
  DeleteDC(save);
  DeleteDC(temp);
}
