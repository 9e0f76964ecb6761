// The open and save dialog's state, for the answerer and the renderer. Not for use outside
// platform/widgets.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/widgets/file_dialog.h"

namespace plivex_widgets {

struct FileDialogState {
  OPENFILENAMEA* ofn = nullptr;
  bool save = false;
  HWND dialog = nullptr;
  HWND panel = nullptr;
  std::vector<std::pair<std::string, std::string>> filters;  // description, patterns
  int filterIndex = 0;
  std::string customPattern;  // a pattern typed into the name box
  std::string folder;         // ends in '\'
  std::string initialFolder;
  std::string initialName;
  std::string selection;  // the name last selected or typed
  bool selectionIsFolder = false;
  bool settingName = false;
  std::string defExt;
  std::vector<std::string> folderChoices;
  DWORD error = 0;
};

FileDialogState* FileDialogStateOf(HWND dialog);

}  // namespace plivex_widgets
