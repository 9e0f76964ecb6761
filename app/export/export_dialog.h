// "Export Mix As...": refuses when there is nothing to export, shows the save dialog with the export
// panel (template 1571: listener connection, title, author, copyright and a description), remembers
// the author and copyright in the registry ("User Info") when a name is accepted, and runs the Ogg Opus
// exporter on the chosen file. Main thread; the save dialog is modal.
#pragma once

#include <cstdint>
#include <string>

#include "app/export/mix_export.h"
#include "platform/widgets/file_dialog.h"

inline constexpr UINT IDD_EXPORT_PANEL = 1571;
inline constexpr int IDC_EXPORT_GROUP = 1343;
inline constexpr int IDC_EXPORT_CONNECTION = 1344;
inline constexpr int IDC_EXPORT_TITLE = 1345;
inline constexpr int IDC_EXPORT_AUTHOR = 1346;
inline constexpr int IDC_EXPORT_COPYRIGHT = 1347;
inline constexpr int IDC_EXPORT_TITLE_LABEL = 1348;
inline constexpr int IDC_EXPORT_AUTHOR_LABEL = 1349;
inline constexpr int IDC_EXPORT_COPYRIGHT_LABEL = 1350;
inline constexpr int IDC_EXPORT_CONNECTION_LABEL = 1351;
inline constexpr int IDC_EXPORT_DESCRIPTION = 1352;
inline constexpr int IDC_EXPORT_COMPACT_GROUP = 1353;
inline constexpr int IDC_EXPORT_COMPACT_TEXT = 1354;
inline constexpr int IDC_EXPORT_NOTE = 1311;

inline constexpr UINT IDS_EXPORT_NOTHING = 52;
inline constexpr UINT IDS_EXPORT_TITLE = 140;  // "Export Mix As..."
inline constexpr UINT IDS_EXPORT_28K = 628;
inline constexpr UINT IDS_EXPORT_56K = 629;
inline constexpr UINT IDS_EXPORT_DESCRIPTION_28K = 634;
inline constexpr UINT IDS_EXPORT_DESCRIPTION_56K = 635;
inline constexpr UINT IDS_EXPORT_CONNECTION = 649;
inline constexpr UINT IDS_EXPORT_DONE = 2099;  // "The mix was exported to\n\n%s"

inline constexpr int kExportDialogHeight = 486;  // pixels, the save dialog with the panel
inline constexpr int kOpusFileType = 1;          // the filter index of Ogg Opus
inline constexpr char kExportFilter[] = "Ogg Opus (*.opus)|*.opus|";
inline constexpr char kExportDefaultExtension[] = "opus";
inline constexpr char kExportExtension[] = ".opus";
inline constexpr char kUserInfoKey[] = "User Info";
inline constexpr char kDefaultAuthor[] = "Plivex User";
inline constexpr char kDefaultCopyright[] = "Unknown";

// The command; 1 when a file name was accepted.
int ExportMixAs();
// The file an accepted name writes: the name itself when it ends in ".opus" (any case), else the name
// with ".opus" appended.
std::string ExportFileName(const std::string& chosen);
// An Ogg Opus exporter on the stack: SetClipInfo, Export of the current song, destroyed.
int ExportOpus(const char* filePath, const ExportClipInfo& clip);

UINT_PTR ExportHookProc(HWND panel, UINT msg, WPARAM wParam, LPARAM lParam);
void LayoutExportDialog(HWND panel, int centre);
void UpdateExportDescription(HWND panel);
void InitExportFileDialog(OPENFILENAMEA* ofn, const char* title, const char* defaultExtension,
                          const char* filter, char* fileTitle, char* file);
void InitClipRecord(OPENFILENAMEA* ofn, ExportClipInfo* clip);
// Every '|' becomes a NUL: a list of description and pattern pairs into the dialog's filter form.
void PrepareFilterText(char* text);

// The dialog's globals (one export at a time).
struct ExportDialogState {
  ExportClipInfo* clip = nullptr;
  int32_t fileType = kOpusFileType;
  RECT keptRect = {};
  int32_t inLayout = 0;
};
ExportDialogState& GetExportDialogState();
void ResetExportDialogState();  // tests
