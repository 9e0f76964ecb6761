/*
 * Moves the preferences and the engine settings between their files and the live records, and
 * brings the engine into line with what was read. LoadSettings reads the preferences first because
 * they name the engine-settings file, which LoadPerformanceSettings reads next; once both are
 * applied, ReopenMixer restarts the mixer with the new values. Both savers go through
 * WriteSettingsFile. LoadSettings does nothing until the shell state has both records.
 */
#include "song/settings_files.h"

#include <cstring>
#include <string>
#include <utility>

#include "app/state/shell_state.h"
#include "audio/mixer/mixer.h"
#include "audio/synth/performance.h"
#include "audio/synth/synth.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "platform/win/code_page.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "services/files_paths.h"
#include "services/messages.h"
#include "services/safe_save.h"
#include "song/preferences.h"

namespace {

constexpr int kArchiveBufferBytes = 4096;
constexpr char kDefaultEngineSettingsName[] = "Default.pfm";

// A static inside the function is built on first use, so a handler can be installed even while the
// globals of other files are still being set up.
std::function<void()>& DefaultSettingsHandler() {
  static std::function<void()> handler;
  return handler;
}

enum class ReadResult { kMissing, kNotOpened, kRead, kDamaged };

// Reads the file at the Windows path through an archive into `read`, under the wait cursor.
template <class Record>
ReadResult ReadSettingsFile(const CString& path, Record& read) {
  if (path.IsEmpty() || !FileExists(path)) return ReadResult::kMissing;
  std::string host;
  if (!WindowsPathToLinux(path.view(), host)) return ReadResult::kNotOpened;
  CFile file;
  if (!file.Open(host.c_str(), CFile::modeRead | CFile::shareDenyWrite)) return ReadResult::kNotOpened;
  CWaitCursor wait;
  // The three exception types all end as kDamaged, so running out of memory is reported like a
  // broken file. The archive is destroyed on leaving the try block, before Abort closes the file
  // it points to.
  try {
    CArchive ar(&file, CArchive::load, kArchiveBufferBytes);
    read.Serialize(ar);
    ar.Close();
    file.Close();
    return ReadResult::kRead;
  } catch (CArchiveException&) {
  } catch (CFileException&) {
  } catch (CMemoryException&) {
  }
  file.Abort();
  return ReadResult::kDamaged;
}

template <class Record>
void WriteSettingsFile(const CString& path, Record& record) {
  SaveOutcome outcome;
  {
    // The inner scope ends the wait cursor before an error message comes up.
    CWaitCursor wait;
    outcome = SaveFileSafely(path, [&record](CFile& file) {
      CArchive ar(&file, CArchive::store, kArchiveBufferBytes);
      record.Serialize(ar);
      ar.Close();
    });
  }
  // A file that cannot be made at all is passed over in silence, as an unopenable one always was.
  if (outcome.result == SaveResult::kFailed) ShowSaveError(outcome.cause);
}

bool IsPlainFileName(const CString& name) {
  if (name.IsEmpty() || name == "." || name == "..") return false;
  for (int i = 0; i < name.GetLength(); ++i) {
    // The cast keeps bytes above 127 from counting as control characters. The c < 32 test must
    // come first, because strchr would match a zero byte with the terminator of its list.
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 32 || std::strchr("\\/:*?\"<>|", c)) return false;
  }
  return true;
}

void CopyPath(char (&dest)[MAX_PATH], const CString& path) {
  const size_t n = TextFitBytes(path.view(), MAX_PATH - 1);
  std::memcpy(dest, path.c_str(), n);
  dest[n] = '\0';
}

void ReopenMixer() {
  const EngineGlobals& engine = Engine();
  MixerClose();
  if (Shell().synth) Shell().synth->SetMixerType(SynthEngine().mixerType);
  MixerOpen(engine.voices, engine.MixerRate());
  if (MixerError() > 256) ShowMessage(437);
  if (engine.useMMX)
    MixerEnableMMX();
  else
    MixerDisableMMX();
}

void PlainDefaultSettings() {
  ShellState& shell = Shell();
  shell.preferences->SetDefaults();
  CopyPath(shell.engineSettingsFile, EngineSettingsPath(kDefaultEngineSettingsName));
  shell.preferences->engineSettingsName = kDefaultEngineSettingsName;
  LoadPerformanceSettings(shell.engineSettingsFile, *shell.performance);
  shell.performance->Apply();
}

}  // namespace

void SetDefaultSettingsHandler(std::function<void()> handler) {
  DefaultSettingsHandler() = std::move(handler);
}

CString EngineSettingsPath(const CString& name) {
  const CString folder = CString(Shell().startupFolder) + "drivers\\";
  CString path = folder + (IsPlainFileName(name) ? name : CString(kDefaultEngineSettingsName));
  // A name that makes the path too long falls back to the default name. Only a folder that is
  // itself too long leads to an empty path, which ReadSettingsFile reports as missing.
  if (path.GetLength() > MAX_PATH - 1) path = folder + kDefaultEngineSettingsName;
  if (path.GetLength() > MAX_PATH - 1) path.Empty();
  return path;
}

void LoadSettings() {
  ShellState& shell = Shell();
  if (!shell.preferences || !shell.performance) return;
  CPreferences& preferences = *shell.preferences;

  CPreferences read = preferences;
  // A file that exists but cannot be opened leaves the preferences as they are, and the engine
  // settings and the mixer are still brought up from them.
  switch (ReadSettingsFile(CString(shell.preferencesFile), read)) {
    case ReadResult::kMissing:
      if (DefaultSettingsHandler())
        DefaultSettingsHandler()();
      else
        PlainDefaultSettings();
      ReopenMixer();
      return;
    case ReadResult::kDamaged:
      ShowMessage(35);
      preferences.SetDefaults();
      return;
    case ReadResult::kRead:
      preferences = read;
      break;
    case ReadResult::kNotOpened:
      break;
  }

  CopyPath(shell.engineSettingsFile, EngineSettingsPath(preferences.engineSettingsName));
  LoadPerformanceSettings(shell.engineSettingsFile, *shell.performance);
  shell.performance->Apply();
  preferences.ApplyProcessSwitches();
  ReopenMixer();
}

void SavePreferences() {
  ShellState& shell = Shell();
  if (!shell.mixLoaded || !shell.preferences) return;
  CPreferences& preferences = *shell.preferences;

  // The file keeps the user's own loop setting, never a mix's override of it.
  struct RestoreLoop {
    CPreferences& p;
    int32_t inForce;
    // Puts the value in force back on every way out, an exception included. inForce is copied when
    // the struct is built, before pendingLoop overwrites the field.
    ~RestoreLoop() { p.loopMixes = inForce; }
  } restore{preferences, preferences.loopMixes};
  preferences.loopMixes = preferences.pendingLoop;

  WriteSettingsFile(CString(shell.preferencesFile), preferences);
}

void LoadPerformanceSettings(const char* path, CPerformance& settings) {
  CPerformance read = settings;
  switch (ReadSettingsFile(CString(path), read)) {
    case ReadResult::kRead:
      settings = read;
      // Raised only after a good read and not cleared by a failed one, so it stays up from an
      // earlier success.
      Engine().settingsLoaded = 1;
      break;
    case ReadResult::kDamaged:
      ShowMessage(36);
      settings = CPerformance();
      break;
    case ReadResult::kMissing:
    case ReadResult::kNotOpened:
      break;
  }
}

void SavePerformanceSettings(const char* path, CPerformance& settings) {
  WriteSettingsFile(CString(path), settings);
}
