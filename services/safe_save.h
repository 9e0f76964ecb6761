// Saving a file so that it is never lost: the new content goes into a temporary file in the target's
// folder, is flushed to the disk, and is renamed over the target only when complete. Any failure
// removes the temporary file and leaves the old target as it was. Every saver of settings, mixes,
// tracks and takes writes through here; the cause of a failure picks its message (strings 29, 28, 30).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/framework/cstring.h"
#include "platform/framework/file.h"
#include "platform/win/win_types.h"

enum class SaveResult {
  kSaved,
  kNotOpened,  // no file could be made beside the target; nothing was written
  kFailed,     // writing, flushing or the rename failed; `cause` says why
};

struct SaveOutcome {
  SaveResult result = SaveResult::kSaved;
  int cause = CFileException::none;  // a CFileException cause
  bool Saved() const { return result == SaveResult::kSaved; }
};

// Saves the file named by the Windows path: `write` gets the open temporary file and writes the whole
// content (it may raise CFileException, CArchiveException or CMemoryException, which count as a failed
// write). A path on a CD-ROM drive, or in a folder that does not exist, is not opened.
SaveOutcome SaveFileSafely(const CString& windowsPath, const std::function<void(CFile& file)>& write);
// Whether SaveFileSafely could open a file for the path: not on a CD-ROM drive, and a file can be made
// in its folder (tried, and removed again).
bool CanSaveAt(const CString& windowsPath);

// The message for a failed write by its cause: 29 "Too many files in this directory!" (directory full),
// 28 "Disk is full!" (disk full), 30 "Unrecoverable error occurred trying to write file." (any other).
UINT SaveErrorStringId(int cause);
// Shows that message (ShowMessage); returns its result.
int ShowSaveError(int cause);

// Tests: called after `write` and before the flush of the next saves; it may raise, as a full disk
// would. An empty function removes it.
void SetSafeSaveFaultForTests(std::function<void()> fault);
