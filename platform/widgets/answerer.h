// The scripted answerer for tests: it answers modal dialogs, message boxes, file and folder dialogs,
// popup menus and property sheets as they open, in the order the test expects them, by doing what a
// user would (clicks, typing, choosing list items, keys) through the controls' own messages. Nothing
// is rendered. A dialog that opens unexpected, or that its script leaves open, is ended (IDCANCEL) and
// reported in Errors(), so a test never hangs in a modal loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/widgets/dialogs.h"

namespace plivex_widgets {

// What a script can see and do in an open dialog. Ids are looked up in the dialog and in the pages
// and panels inside it.
class DialogDriver {
 public:
  explicit DialogDriver(HWND dialog);
  virtual ~DialogDriver() = default;

  HWND Dialog() const { return dialog_; }
  HWND Item(int id) const;
  UINT TemplateId() const;
  std::string Caption() const;
  std::string Text(int id) const;
  UINT Checked(int id) const;
  int Selection(int id) const;  // list box, combo box or tab strip; -1 for none
  int Count(int id) const;      // items of a list box or combo box
  std::string ItemText(int id, int index) const;
  int Position(int id) const;  // slider, progress bar or up-down
  bool Enabled(int id) const;
  bool Visible(int id) const;
  bool Focused(int id) const;

  // The mouse pressed and released on the control's centre (a disabled or hidden control cannot be
  // clicked: that is reported as an error).
  DialogDriver& Click(int id);
  // Clicks a check box or radio button when its state differs.
  DialogDriver& SetCheck(int id, bool on);
  // Focuses an edit (or a combo box with an edit), selects its text and types `text` over it.
  DialogDriver& Type(int id, std::string_view text);
  // Chooses item `index` of a list box, combo box (dropping its list) or tab strip.
  DialogDriver& Select(int id, int index);
  DialogDriver& Select(int id, std::string_view itemText);
  DialogDriver& DoubleClick(int id, int index);
  DialogDriver& SlideTo(int id, int pos);
  DialogDriver& Spin(int id, int steps);  // up (positive) or down arrow clicks
  // A key press and release at the focus, through the loop's keyboard handling.
  DialogDriver& Key(int vk, bool shift = false);
  DialogDriver& Close();  // the close box
  DialogDriver& Do(const std::function<void(HWND dialog)>& action);
  // The script leaves the dialog for the program (a timer, a posted message) to end.
  DialogDriver& KeepOpen();
  // Paints now what waits to be painted in the dialog (its own paint, then its controls'), as the
  // loop would once it is idle; for pictures taken in the middle of a script.
  DialogDriver& Paint();

  bool keepOpen() const { return keepOpen_; }
  static void ReportError(const std::string& error);

 protected:
  HWND Require(int id, const char* what) const;
  HWND dialog_;
  bool keepOpen_ = false;
};

// A file dialog: its folder, list, name box, type list and buttons.
class FileDialogDriver : public DialogDriver {
 public:
  using DialogDriver::DialogDriver;
  std::string Folder() const;              // the folder shown, ending in '\'
  std::vector<std::string> Files() const;  // the names listed (folders as "name\")
  std::string FileName() const;
  FileDialogDriver& SetFileName(std::string_view name);  // typed into the name box
  FileDialogDriver& SelectFile(std::string_view name);   // a click on it in the list
  FileDialogDriver& OpenFile(std::string_view name);     // a double click on it
  FileDialogDriver& SetFilter(int index);                // 0-based entry of the type list
  FileDialogDriver& Ok();
  FileDialogDriver& Cancel();
};

// Paints what waits to be painted in `window` and everything in it, parents first.
void PaintWindowTree(HWND window);

// A popup menu: its items and the choice.
class MenuDriver {
 public:
  explicit MenuDriver(HWND menuWindow) : window_(menuWindow) {}
  std::vector<std::string> Items() const;  // texts of the top level, "-" for separators
  UINT IdOf(std::string_view text) const;
  bool IsChecked(UINT id) const;
  bool IsEnabled(UINT id) const;
  void Choose(UINT id);  // a disabled item cannot be chosen (reported)
  void Choose(std::string_view text);
  void Cancel();
  HWND Window() const { return window_; }

 private:
  HWND window_;
};

// A property sheet: tabs, pages and its buttons.
class SheetDriver : public DialogDriver {
 public:
  using DialogDriver::DialogDriver;
  int ActivePage() const;
  int PageCount() const;
  HWND PageWindow() const;  // the page in front
  SheetDriver& SelectPage(int index);
  bool ApplyEnabled() const;
  SheetDriver& Apply();
  SheetDriver& Ok();
  SheetDriver& Cancel();
};

// Without an Answerer, a modal dialog, message box or menu in an unattended run (PLIVEX_TESTING=1, or
// switched on here, as fuzz targets do) is cancelled at once and counted. Tests of the modal loops
// themselves switch this off.
void SetUnattendedAnswers(bool on);
// How many windows were cancelled unattended in this process, and the last of them ("message box
// "Caption" saying "..."", empty before the first). Main thread.
uint64_t UnattendedCancellations();
std::string LastUnattendedCancellation();

class Answerer {
 public:
  using Script = std::function<void(DialogDriver&)>;
  using FileScript = std::function<void(FileDialogDriver&)>;
  using MenuScript = std::function<void(MenuDriver&)>;
  using SheetScript = std::function<void(SheetDriver&)>;

  struct Record {
    std::string kind;  // "dialog", "message box", "file dialog", "folder dialog", "menu", "property sheet"
    UINT templateId = 0;
    std::string caption;
    std::string text;  // a message box's text
    UINT type = 0;     // a message box's MB_* type
  };

  // Installs itself as the answerer (one at a time); removing it restores having none.
  Answerer();
  ~Answerer();
  Answerer(const Answerer&) = delete;
  Answerer& operator=(const Answerer&) = delete;

  // The next modal dialog must come from `templateId` (0: any dialog).
  Answerer& Dialog(UINT templateId, Script script);
  // The next must be a message box; it is answered by pressing `button` (an ID* value).
  Answerer& MessageBox(int button);
  Answerer& MessageBox(Script script);
  Answerer& FileDialog(FileScript script);
  Answerer& FolderDialog(Script script);
  Answerer& Menu(MenuScript script);
  Answerer& Menu(UINT choose);
  Answerer& PropertySheet(SheetScript script);

  const std::vector<Record>& Seen() const { return seen_; }
  const std::vector<std::string>& Errors() const;
  size_t Remaining() const { return expected_.size(); }

 private:
  struct Expectation;
  void OnModal(HWND window);
  std::vector<std::unique_ptr<Expectation>> expected_;
  std::vector<Record> seen_;
};

}  // namespace plivex_widgets
