// Folder listings filtered by type codes: the file list of the classic Load Track dialog (a list box)
// and the quick-browse popup menu, plus the list of drives present.
//
// Type codes are a zero-terminated string of one-byte codes; an entry is taken when any code takes
// it. Names are compared upper-cased, the extension is the text from the last '.' (the whole name
// without one), and every test is a substring test. A folder is listed as "[name]" (the parent ".."
// too), a file by its name; each item keeps whether it is a folder, so a file whose name starts with
// '[' is still a file. Folders given without a trailing '\' are listed as if they had one.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/framework/cstring.h"
#include "platform/widgets/dialogs.h"
#include "platform/win/win_types.h"

// Type codes.
constexpr uint8_t kTypeTrack = 1;     // extension contains ".TRK"
constexpr uint8_t kTypeWav = 2;       // ".WAV"
constexpr uint8_t kTypeMix = 3;       // ".MIX"
constexpr uint8_t kTypeSong = 4;      // ".SNG"
constexpr uint8_t kTypeSettings = 5;  // name contains "SETTINGS.TXT"
constexpr uint8_t kTypeIndex = 6;     // name contains "INDEX.TXT"
constexpr uint8_t kTypeEffect = 7;    // extension contains ".FX"
constexpr uint8_t kTypeMidi = 8;      // ".MID"
constexpr uint8_t kTypeAny = 100;     // always
constexpr uint8_t kTypeFolder = 101;  // a folder
// The codes of the quick browse and of the classic dialog: tracks, WAV files and folders.
inline constexpr uint8_t kTrackBrowseCodes[] = {kTypeTrack, kTypeWav, kTypeFolder, 0};

// List-box item data of a listed folder (files have 0).
constexpr LPARAM kListItemFolder = 1;

// True when the codes take an entry of that name (a folder when `isFolder`).
bool IsTakenByTypeCodes(const char* name, bool isFolder, const uint8_t* codes);

// Lists `folder` into the list box `listId`, with the folder shown in control `captionId`. 1 when
// listed, 0 (the list unchanged) when the folder cannot be opened.
int32_t FillDirectoryList(HWND dialog, int listId, const CString& folder, const uint8_t* codes,
                          int captionId);

// The selected item of list `listId` into `out` (`size` bytes): 1 for a folder ("name\"), 0 for a file
// (its name) or no selection. A text that does not fit gives an empty text and 1.
int32_t GetDirectoryListSelection(HWND dialog, char* out, int size, int listId);

// The letters of the drives present ("ACDZ"), terminated; `letters` holds at least 27 bytes. Their count.
int32_t ListDrives(char* letters);

// One item of a folder menu; its index is its command id.
struct FolderMenuEntry {
  CString name;  // the name in the folder ("..", "Drums", "kick.trk")
  bool isFolder = false;
};

// Fills the popup menu with the folder's entries in case-insensitive order: folders among all items,
// files only among the files. An item's command id is the number of items before it was added. The
// number of items, or -1 when the folder cannot be opened. `entries` (optional) gets each item by id.
int32_t BuildFolderMenu(HMENU menu, const CString& folder, const uint8_t* codes,
                        std::vector<FolderMenuEntry>* entries = nullptr);

// The start-up drive and folder made current again, as every listing leaves them.
void RestoreStartupFolder();
