/*
 * Runs the export command from the check for recorded content to the closing message. ExportMixAs
 * proposes a name, fills the save dialog's record and passes the clip's address through lCustData;
 * ExportHookProc picks that pointer up at WM_INITDIALOG and writes the edited texts back through
 * it at CDN_FILEOK. The hook, the layout and the description share one state object, which is
 * reset before the dialog opens. After the dialog closes, the clip and the final name go to an
 * exporter on the stack.
 */
#include "app/export/export_dialog.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/state/shell_state.h"
#include "platform/display/screen.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/dialogs.h"
#include "platform/win/messages.h"
#include "resources/format.h"
#include "resources/strings.h"
#include "services/files_paths.h"
#include "services/messages.h"
#include "services/registry_access.h"
#include "song/preferences.h"
#include "song/song.h"
#include "song/trk.h"
#include "ui/screens/song_ui.h"

namespace {

constexpr int kSlots = 16;

// The controls of the information layout, shown and enabled together.
constexpr int kInformationControls[] = {
    IDC_EXPORT_GROUP,     IDC_EXPORT_CONNECTION_LABEL, IDC_EXPORT_CONNECTION, IDC_EXPORT_TITLE_LABEL,
    IDC_EXPORT_TITLE,     IDC_EXPORT_AUTHOR_LABEL,     IDC_EXPORT_AUTHOR,     IDC_EXPORT_COPYRIGHT_LABEL,
    IDC_EXPORT_COPYRIGHT, IDC_EXPORT_DESCRIPTION};

// A null song counts as nothing to export, so ExportMixAs can use its song pointer freely once
// this has returned true. One slot with content is enough, and the scan stops there.
bool HasSomethingToExport(const CSong* song) {
  if (!song) return false;
  bool content = false;
  for (int i = 0; i < kSlots && !content; ++i) {
    const CTrk* track = song->GetSlotTrack(i);
    content = track && track->HasContent();
  }
  // A recording without a timed event would never end the render.
  const CSessionList* recording = song->GetRecording();
  return content && recording && recording->GetCount() > 0 && recording->HasTimedEvents();
}

std::string ReadItemText(HWND panel, int id) { return GetDlgItemTextString(panel, id); }

// The size test comes first because the subtraction would otherwise point before the start of a
// short name. "Mix.OPUS" passes, "mix.opus.bak" does not.
bool EndsWithExportExtension(const std::string& name) {
  const size_t n = std::strlen(kExportExtension);
  return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, kExportExtension) == 0;
}

// The Export directory, made when it is missing, with its trailing '\'.
std::string ExportFolder() {
  // With no preferences or no directory set, the result is empty and the proposal becomes a bare
  // file name without a folder.
  if (!Shell().preferences) return "";
  std::string folder = Shell().preferences->directories[kExportDirectory].c_str();
  if (folder.empty()) return "";
  if (folder.back() != '\\') folder += '\\';
  EnsureFolderExists(CString(folder.c_str()));
  return folder;
}

// The name the dialog proposes: the mix's name as an Ogg Opus file, beside the mix when that folder
// can be written, else in the Export directory (demo mixes live on the read-only content drive).
std::string ProposedExportName(const CSong* song) {
  if (!song || song->GetMixPath().IsEmpty()) return "";
  const CString mixPath = song->GetMixPath();
  std::string name = FileNameFromPath(mixPath).c_str();
  // Only the last extension goes: "Demo.v2.mix" gives "Demo.v2". A name that is nothing but an
  // extension ends up empty, and then nothing is proposed.
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  if (name.empty()) return "";
  const CString mixFolder = DirectoryFromPath(mixPath);
  std::string folder;
  if (!mixFolder.IsEmpty() && IsFolder(mixFolder) && !IsPathOnCDROM(mixFolder)) {
    folder = mixFolder.c_str();
    if (folder.back() != '\\') folder += '\\';
  } else {
    folder = ExportFolder();
  }
  return folder + name + kExportExtension;
}

// The final name is the one checked: a name that gets the extension appended may replace another
// file than the one the dialog asked about.
bool MayWriteExport(HWND panel, const char* chosen) {
  if (!chosen) return true;
  const std::string target = ExportFileName(chosen);
  // An unchanged name is already covered by the dialog's own overwrite prompt. "C:\A\mix.wav"
  // becomes "C:\A\mix.wav.opus", and it is this second file the user has not been asked about.
  if (target == chosen || !FileExists(CString(target.c_str()))) return true;
  const std::string question = target + " already exists.\nDo you want to replace it?";
  const std::string caption = GetWindowTextString(GetParent(panel));
  return MessageBox(GetParent(panel), question.c_str(), caption.c_str(), MB_YESNO | MB_ICONEXCLAMATION) ==
         IDYES;
}

}  // namespace

ExportDialogState& GetExportDialogState() {
  static ExportDialogState state;
  return state;
}

void ResetExportDialogState() { GetExportDialogState() = ExportDialogState{}; }

// Applying this twice gives the same name as applying it once, so MayWriteExport and ExportMixAs
// can each derive the target on their own and agree.
std::string ExportFileName(const std::string& chosen) {
  // The only type offered is Ogg Opus: any other name gets ".opus" rather than being accepted with
  // nothing written.
  return EndsWithExportExtension(chosen) ? chosen : chosen + kExportExtension;
}

void PrepareFilterText(char* text) {
  if (!text) return;
  // The step past a replaced bar happens before the next test, so the NULs written here do not end
  // the loop; only the text's own terminator does.
  for (char* p = text; *p; ++p) {
    if (*p == '|') *p = '\0';
  }
}

// The record keeps pointers, not copies: the title, filter and both buffers must outlive the
// dialog, and each buffer must hold MAX_PATH characters. The whole record is cleared first,
// lCustData included, so InitClipRecord has to run after this.
void InitExportFileDialog(OPENFILENAMEA* ofn, const char* title, const char* defaultExtension,
                          const char* filter, char* fileTitle, char* file) {
  *ofn = OPENFILENAMEA{};
  ofn->hwndOwner = Shell().mainWindowHandle;
  ofn->hInstance = Shell().instanceHandle;
  ofn->lpstrFilter = filter;
  ofn->lpstrFile = file;
  ofn->nMaxFile = MAX_PATH;
  ofn->lpstrFileTitle = fileTitle;
  ofn->nMaxFileTitle = MAX_PATH;
  ofn->lpstrInitialDir =
      Shell().preferences ? Shell().preferences->directories[kExportDirectory].c_str() : nullptr;
  ofn->lpstrTitle = title;
  ofn->Flags = OFN_EXPLORER | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
               OFN_OVERWRITEPROMPT;
  ofn->lpstrDefExt = defaultExtension;
  ofn->lpfnHook = ExportHookProc;
  ofn->lpTemplateName = MAKEINTRESOURCE(IDD_EXPORT_PANEL);
}

void InitClipRecord(OPENFILENAMEA* ofn, ExportClipInfo* clip) {
  clip->author = ReadAppRegistryString(kUserInfoKey, "Author", kDefaultAuthor);
  clip->copyright = ReadAppRegistryString(kUserInfoKey, "Copyright", kDefaultCopyright);
  ofn->lCustData = reinterpret_cast<LPARAM>(clip);
}

void UpdateExportDescription(HWND panel) {
  if (GetExportDialogState().fileType == kOpusFileType) {
    const LRESULT selection = SendDlgItemMessage(panel, IDC_EXPORT_CONNECTION, CB_GETCURSEL, 0, 0);
    // Index 1 is the second entry LayoutExportDialog adds. Any other value, including -1 for no
    // selection, gets the 28K text.
    const UINT id = selection == 1 ? IDS_EXPORT_DESCRIPTION_56K : IDS_EXPORT_DESCRIPTION_28K;
    SetDlgItemText(panel, IDC_EXPORT_DESCRIPTION, LoadStringText(id).c_str());
    SetDlgItemText(panel, IDC_EXPORT_NOTE, " ");
    SetDlgItemText(panel, IDC_EXPORT_COMPACT_TEXT, "");
  }
}

// With centre at 1 the centred rectangle is computed and kept; otherwise the kept one is reused. A
// call with 1 must therefore come first, which CDN_INITDONE sees to.
void LayoutExportDialog(HWND panel, int centre) {
  ExportDialogState& state = GetExportDialogState();
  HWND dialog = GetParent(panel);
  RECT panelRect{}, dialogRect{};
  GetWindowRect(panel, &panelRect);
  GetWindowRect(dialog, &dialogRect);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  // As tall as the dialog laid out with its panel, never taller than the screen: a fixed height
  // cut the panel's description off.
  const int height =
      std::min(std::max(dialogRect.bottom - dialogRect.top, kExportDialogHeight), screenHeight);
  if (centre == 1) {
    const int width = dialogRect.right - dialogRect.left;
    // On a screen 1024 wide, a dialog of 600 gets its left edge at 212.
    state.keptRect.left = (screenWidth - width) / 2;
    state.keptRect.top = (screenHeight - height) / 2;
    state.keptRect.right = state.keptRect.left + width;
    state.keptRect.bottom = state.keptRect.top + height;
  }
  if (state.fileType == kOpusFileType) {
    SetDlgItemText(panel, IDC_EXPORT_CONNECTION_LABEL, LoadStringText(IDS_EXPORT_CONNECTION).c_str());
    // The layout runs again on a type change, so the list is emptied first or its entries would
    // double. The order of the two ids matters: the index is what UpdateExportDescription tests
    // and what the exporter receives as its target.
    SendDlgItemMessage(panel, IDC_EXPORT_CONNECTION, CB_RESETCONTENT, 0, 0);
    for (UINT id : {IDS_EXPORT_28K, IDS_EXPORT_56K}) {
      const std::string text = LoadStringText(id);
      SendDlgItemMessage(panel, IDC_EXPORT_CONNECTION, CB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(text.c_str()));
    }
    SendDlgItemMessage(panel, IDC_EXPORT_CONNECTION, CB_SETCURSEL, 0, 0);
  }
  // Has to follow CB_SETCURSEL, which sends no CBN_SELCHANGE of its own, so the description would
  // otherwise not match the selection.
  UpdateExportDescription(panel);
  for (int id : {IDC_EXPORT_COMPACT_GROUP, IDC_EXPORT_COMPACT_TEXT}) {
    ShowWindow(GetDlgItem(panel, id), SW_HIDE);
    EnableWindow(GetDlgItem(panel, id), FALSE);
  }
  for (int id : kInformationControls) {
    ShowWindow(GetDlgItem(panel, id), SW_SHOW);
    EnableWindow(GetDlgItem(panel, id), TRUE);
  }
  MoveWindow(dialog, state.keptRect.left, state.keptRect.top, state.keptRect.right - state.keptRect.left,
             height, TRUE);
}

// Returning 0 leaves a message to the dialog's default handling. The panel is a child of the save
// dialog, which is why the dialog itself is reached through GetParent.
UINT_PTR ExportHookProc(HWND panel, UINT msg, WPARAM wParam, LPARAM lParam) {
  ExportDialogState& state = GetExportDialogState();
  switch (msg) {
    case WM_INITDIALOG: {
      auto* ofn = reinterpret_cast<OPENFILENAMEA*>(lParam);
      state.clip = ofn ? reinterpret_cast<ExportClipInfo*>(ofn->lCustData) : nullptr;
      if (state.clip) {
        SetDlgItemText(panel, IDC_EXPORT_AUTHOR, state.clip->author.c_str());
        SetDlgItemText(panel, IDC_EXPORT_COPYRIGHT, state.clip->copyright.c_str());
      }
      // The title starts as the proposed file name without folder and extension:
      // "C:\Mixes\Demo.opus" gives "Demo".
      std::string title = ofn && ofn->lpstrFile ? ofn->lpstrFile : "";
      const size_t slash = title.rfind('\\');
      if (slash != std::string::npos) title.erase(0, slash + 1);
      const size_t dot = title.rfind('.');
      if (dot != std::string::npos) title.erase(dot);
      SetDlgItemText(panel, IDC_EXPORT_TITLE, title.c_str());
      SetWindowFontBold(GetDlgItem(panel, IDC_EXPORT_NOTE), TRUE);
      // At the start the first (and only) filter is the current type.
      state.fileType = ofn && ofn->nFilterIndex ? static_cast<int32_t>(ofn->nFilterIndex) : kOpusFileType;
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_EXPORT_CONNECTION && HIWORD(wParam) == CBN_SELCHANGE)
        UpdateExportDescription(panel);
      return 0;
    case WM_NOTIFY: {
      auto* notify = reinterpret_cast<OFNOTIFYA*>(lParam);
      if (!notify) return 0;
      switch (notify->hdr.code) {
        // Sent once the dialog has finished arranging its controls, so the size measured by the
        // layout is the final one.
        case CDN_INITDONE:
          LayoutExportDialog(panel, 1);
          break;
        case CDN_TYPECHANGE:
          // A type change raised while the layout is running is ignored, so the layout cannot
          // re-enter itself.
          if (!state.inLayout) {
            state.inLayout = 1;
            if (notify->lpOFN) state.fileType = static_cast<int32_t>(notify->lpOFN->nFilterIndex);
            LayoutExportDialog(panel, 0);
            state.inLayout = 0;
          }
          break;
        case CDN_FILEOK: {
          if (!MayWriteExport(panel, notify->lpOFN ? notify->lpOFN->lpstrFile : nullptr)) {
            // The nonzero message result together with the nonzero return keeps the dialog open.
            // Nothing has been stored yet, so the user can pick another name.
            SetWindowLongPtr(panel, DWLP_MSGRESULT, 1);
            return 1;
          }
          const std::string author = ReadItemText(panel, IDC_EXPORT_AUTHOR);
          const std::string title = ReadItemText(panel, IDC_EXPORT_TITLE);
          const std::string copyright = ReadItemText(panel, IDC_EXPORT_COPYRIGHT);
          // Stored on acceptance, before the render starts: a cancelled dialog leaves the registry
          // alone, while an export that fails later still remembers both texts.
          WriteAppRegistryString(kUserInfoKey, "Author", author.c_str());
          WriteAppRegistryString(kUserInfoKey, "Copyright", copyright.c_str());
          // The controls must be read now, since the panel no longer exists when GetSaveFileNameA
          // returns. A selection of -1 may be passed on; COpusExport::Open turns it into audience
          // 0.
          if (state.clip) {
            state.clip->title = title.c_str();
            state.clip->author = author.c_str();
            state.clip->copyright = copyright.c_str();
            state.clip->targetIndex =
                static_cast<int32_t>(SendDlgItemMessage(panel, IDC_EXPORT_CONNECTION, CB_GETCURSEL, 0, 0));
          }
          break;
        }
        default:
          break;
      }
      return 0;
    }
    default:
      return 0;
  }
}

int ExportOpus(const char* filePath, const ExportClipInfo& clip) {
  COpusExport exporter;
  exporter.SetClipInfo(clip);
  return exporter.Export(Shell().song, filePath);
}

// The return value tells whether a name was accepted, not whether the file was written. A failed
// export has already shown its own message inside Export, so only success is reported here.
int ExportMixAs() {
  static char filter[MAX_PATH];
  char file[MAX_PATH] = "";
  char fileTitle[MAX_PATH] = "";
  CSong* song = Shell().song;
  const std::string proposed = ProposedExportName(song);
  // A proposal that does not fit with its terminator is dropped whole rather than cut, and the
  // dialog opens with an empty name.
  if (proposed.size() < sizeof file) std::memcpy(file, proposed.c_str(), proposed.size() + 1);
  const std::string title = LoadStringText(IDS_EXPORT_TITLE);

  OPENFILENAMEA ofn{};
  std::string filterText = kExportFilter;
  if (!filterText.empty()) {
    // PrepareFilterText turns this extra bar into one more NUL behind the pattern's own, so the
    // list ends with an empty string.
    filterText += "|";
    std::strncpy(filter, filterText.c_str(), sizeof filter - 1);
    filter[sizeof filter - 1] = '\0';
    PrepareFilterText(filter);
    InitExportFileDialog(&ofn, title.c_str(), kExportDefaultExtension, filter, fileTitle, file);
  }

  if (!HasSomethingToExport(song)) {
    ShowMessage(IDS_EXPORT_NOTHING);
    return 0;
  }

  ExportClipInfo clip;
  // Clears whatever an earlier export left behind, such as its file type and kept rectangle.
  ResetExportDialogState();
  InitClipRecord(&ofn, &clip);
  const BOOL chosen = GetSaveFileNameA(&ofn);
  // The clip is a local of this function, so the static state must not keep its address.
  GetExportDialogState().clip = nullptr;
  if (!chosen) return 0;

  const std::string name = ExportFileName(file);
  if (ExportOpus(name.c_str(), clip) == 1) {
    const std::string done = FormatStringId(IDS_EXPORT_DONE, {name});
    MessageBoxA(Shell().mainWindowHandle, done.c_str(), GetProductTitle(), MB_ICONINFORMATION);
  }
  CString sizeText;
  song->GetSizeText(sizeText);
  if (Shell().songUI) Shell().songUI->ShowMixName(sizeText.c_str());
  Shell().centringRequest = 0;
  return 1;
}
