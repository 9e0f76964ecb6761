#include "services/safe_save.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "platform/framework/exceptions.h"
#include "platform/win/paths.h"
#include "services/messages.h"

namespace {

std::function<void()>& Fault() {
  static std::function<void()> fault;
  return fault;
}

bool OnCDROM(const CString& path) {
  if (path.GetLength() < 2 || path[1] != ':') return false;
  const char root[4] = {path[0], ':', '\\', '\0'};
  return GetDriveTypeA(root) == DRIVE_CDROM;
}

// A new, empty file beside the target, made exclusively so that no other file is ever reused. Its name
// ends in a form no listing of the program's own extensions matches.
bool MakeTemporaryFile(const std::string& target, std::string& tempPath) {
  static uint32_t counter = 0;
  const auto stamp = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const uint32_t n = stamp ^ (++counter * 2654435761u);
    tempPath = target + ".~sv" + std::to_string(n);
    if (FILE* f = std::fopen(tempPath.c_str(), "wbx")) {
      std::fclose(f);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& Path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

SaveOutcome Failed(int cause) { return {SaveResult::kFailed, cause == CFileException::none ? 1 : cause}; }

bool MapsToWritablePlace(const CString& windowsPath, std::string& host) {
  return !windowsPath.IsEmpty() && !OnCDROM(windowsPath) && WindowsPathToLinux(windowsPath.view(), host);
}

}  // namespace

bool CanSaveAt(const CString& windowsPath) {
  std::string host;
  std::string tempPath;
  if (!MapsToWritablePlace(windowsPath, host) || !MakeTemporaryFile(host, tempPath)) return false;
  TemporaryFile temp(tempPath);
  return true;
}

SaveOutcome SaveFileSafely(const CString& windowsPath, const std::function<void(CFile& file)>& write) {
  std::string host;
  if (!MapsToWritablePlace(windowsPath, host)) return {SaveResult::kNotOpened, CFileException::badPath};

  std::string tempPath;
  if (!MakeTemporaryFile(host, tempPath))
    return {SaveResult::kNotOpened, CFileException::ErrnoToCause(errno)};
  TemporaryFile temp(tempPath);

  CFile file;
  CFileException openError;
  if (!file.Open(tempPath.c_str(), CFile::modeWrite | CFile::shareExclusive, &openError))
    return {SaveResult::kNotOpened, openError.m_cause};
  try {
    write(file);
    if (Fault()) Fault()();
    file.Flush();
    file.Close();
  } catch (CFileException& e) {
    file.Abort();
    return Failed(e.m_cause);
  } catch (CArchiveException&) {
    file.Abort();
    return Failed(CFileException::generic);
  } catch (CMemoryException&) {
    file.Abort();
    return Failed(CFileException::generic);
  }

  std::error_code ec;
  std::filesystem::rename(temp.Path(), host, ec);
  if (ec) return Failed(CFileException::ErrnoToCause(ec.value()));
  temp.Keep();
  return {};
}

UINT SaveErrorStringId(int cause) {
  if (cause == CFileException::directoryFull) return 29;
  if (cause == CFileException::diskFull) return 28;
  return 30;
}

int ShowSaveError(int cause) { return ShowMessage(SaveErrorStringId(cause)); }

void SetSafeSaveFaultForTests(std::function<void()> fault) { Fault() = std::move(fault); }
