/*
 * Answers modal windows from scripts, so that code which opens them can run without a user. An
 * Answerer installs a modal hook; for each window the hook reports, OnModal records it, takes the
 * next expectation from the front of the list and runs its script with a driver for that kind of
 * window. The drivers find controls by id and act on them as a user would, through messages and
 * the controls' User methods. Problems are collected in one shared error log instead of stopping
 * the script. A script has to end its window or call KeepOpen, otherwise OnModal reports it and
 * cancels the window.
 */
#include "platform/widgets/answerer.h"

#include <algorithm>

#include "platform/widgets/control_model.h"
#include "platform/widgets/dialog_internal.h"
#include "platform/widgets/file_dialog_internal.h"
#include "platform/widgets/menu_internal.h"
#include "platform/widgets/message_box.h"
#include "platform/widgets/property_sheet.h"
#include "platform/widgets/widget_internal.h"

namespace plivex_widgets {
namespace {

// One log for the whole process, so the static ReportError can add to it without knowing an
// Answerer. Constructing an Answerer empties it.
std::vector<std::string>& ErrorLog() {
  static std::vector<std::string> e;
  return e;
}

// The Answerer that the modal hook calls. The one constructed last takes the place, and destroying
// it leaves null, not the one before it.
Answerer*& Current() {
  static Answerer* a = nullptr;
  return a;
}

// The dialog's own control, else one in a page or panel in it (a shown one first).
HWND FindIn(HWND parent, int id) {
  if (HWND h = GetDlgItem(parent, id)) return h;
  HWND hidden = nullptr;
  for (HWND c : ChildrenInOrder(parent))
    if (DialogFromHwnd(c))
      if (HWND h = FindIn(c, id)) {
        // The test is on the page, not on the control: a hidden control in a shown page is still
        // returned, and Require can then report it as hidden. If two pages both hold control 100,
        // the one in the shown page wins; without a shown one, the first match is kept.
        if (IsWindowVisible(c)) return h;
        if (!hidden) hidden = h;
      }
  return hidden;
}

// These names are also the keys that OnModal compares with Expectation::kind, so a changed name
// must change in the matching Answerer method too.
std::string RoleName(DialogRole role) {
  switch (role) {
    case DialogRole::kTemplate:
      return "dialog";
    case DialogRole::kMessageBox:
      return "message box";
    case DialogRole::kFileDialog:
      return "file dialog";
    case DialogRole::kFolderDialog:
      return "folder dialog";
    case DialogRole::kPropertySheet:
      return "property sheet";
    case DialogRole::kMenu:
      return "menu";
  }
  return "?";
}

void SendClick(HWND control) {
  RECT r{};
  GetClientRect(control, &r);
  // The client area starts at 0,0, so half of right and bottom is its centre: an 80 by 24 button
  // is clicked at 40,12.
  const LPARAM at = PointParam(r.right / 2, r.bottom / 2);
  SendMessage(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
  // The button-down message may already have destroyed the control.
  if (IsWindow(control)) SendMessage(control, WM_LBUTTONUP, 0, at);
}

// Builds the window's name for error texts, such as: dialog 101 "Options". A zero template id and
// an empty caption are left out.
std::string Describe(HWND dialog) {
  DialogState* d = DialogFromHwnd(dialog);
  std::string s = d ? RoleName(d->role) : (IsMenuWindow(dialog) ? "menu" : "window");
  if (d && d->templateId) s += " " + std::to_string(d->templateId);
  std::string caption = GetWindowTextString(dialog);
  if (!caption.empty()) s += " \"" + caption + "\"";
  if (d && d->role == DialogRole::kMessageBox)
    s += " saying \"" + static_cast<MessageBoxInfo*>(d->roleData)->text + "\"";
  return s;
}

}  // namespace

namespace {
// Kept apart from the error log, so constructing an Answerer does not reset the count.
struct UnattendedLog {
  uint64_t count = 0;
  std::string last;
};
UnattendedLog& Cancelled() {
  static UnattendedLog log;
  return log;
}
}  // namespace

uint64_t UnattendedCancellations() { return Cancelled().count; }
std::string LastUnattendedCancellation() { return Cancelled().last; }

// Counted, not printed: a fuzz run meets such a window with nearly every input.
void AnswerUnattended(HWND window) {
  ++Cancelled().count;
  // Described before it is ended, while its caption and dialog state can still be read.
  Cancelled().last = Describe(window);
  if (IsMenuWindow(window))
    EndMenuLoop(window, 0, false);
  else if (IsWindow(window))
    EndDialog(window, IDCANCEL);
}

// ---- DialogDriver ----

DialogDriver::DialogDriver(HWND dialog) : dialog_(dialog) {}

// Only collects the text, so the script goes on with its next step and one run can gather several
// errors.
void DialogDriver::ReportError(const std::string& error) { ErrorLog().push_back(error); }

// Looks the control up afresh on each call and does not mind a hidden or disabled one, so scripts
// can read the state of a page that is not shown.
HWND DialogDriver::Item(int id) const { return FindIn(dialog_, id); }

// The lookup for actions: a user could not work a hidden or disabled control, so either one is an
// error. The error is logged here, and callers only have to stop on null. A control that is both
// hidden and disabled is reported as hidden.
HWND DialogDriver::Require(int id, const char* what) const {
  HWND h = Item(id);
  if (!h) {
    ReportError(std::string(what) + ": no control " + std::to_string(id) + " in " + Describe(dialog_));
    return nullptr;
  }
  if (!IsWindowVisible(h) || !IsWindowEnabled(h)) {
    ReportError(std::string(what) + ": control " + std::to_string(id) + " is " +
                (IsWindowVisible(h) ? "disabled" : "hidden") + " in " + Describe(dialog_));
    return nullptr;
  }
  return h;
}

UINT DialogDriver::TemplateId() const {
  DialogState* d = DialogFromHwnd(dialog_);
  return d ? d->templateId : 0;
}

std::string DialogDriver::Caption() const { return GetWindowTextString(dialog_); }
std::string DialogDriver::Text(int id) const {
  HWND h = Item(id);
  // A missing control gives the same empty string as a blank one, and no error is logged.
  return h ? GetWindowTextString(h) : std::string();
}
// Passes on the raw BM_GETCHECK answer, so a three-state box can also give BST_INDETERMINATE, not
// just on or off.
UINT DialogDriver::Checked(int id) const {
  HWND h = Item(id);
  return h ? static_cast<UINT>(SendMessage(h, BM_GETCHECK, 0, 0)) : 0;
}

// Tries each kind of control that has a current item in turn; a control of another kind gives -1.
int DialogDriver::Selection(int id) const {
  HWND h = Item(id);
  if (auto* l = ControlAs<ListBoxControl>(h)) return l->CurSel();
  if (auto* c = ControlAs<ComboBoxControl>(h)) return c->CurSel();
  if (auto* t = ControlAs<TabControl>(h)) return t->current;
  return -1;
}

// Covers list and combo boxes; a tab control gives 0 here although Selection answers for it.
int DialogDriver::Count(int id) const {
  HWND h = Item(id);
  if (auto* l = ControlAs<ListBoxControl>(h)) return static_cast<int>(l->Items().size());
  if (auto* c = ControlAs<ComboBoxControl>(h)) return static_cast<int>(c->Items().size());
  return 0;
}

std::string DialogDriver::ItemText(int id, int index) const {
  HWND h = Item(id);
  // Tested before the casts to size_t below, which would turn -1 into a huge index. An index past
  // the end falls through to the empty string.
  if (index < 0) return "";
  if (auto* l = ControlAs<ListBoxControl>(h); l && index < static_cast<int>(l->Items().size()))
    return l->Items()[static_cast<size_t>(index)].text;
  if (auto* c = ControlAs<ComboBoxControl>(h); c && index < static_cast<int>(c->Items().size()))
    return c->Items()[static_cast<size_t>(index)].text;
  return "";
}

int DialogDriver::Position(int id) const {
  HWND h = Item(id);
  if (auto* t = ControlAs<TrackbarControl>(h)) return t->Pos();
  if (auto* p = ControlAs<ProgressControl>(h)) return p->Pos();
  if (auto* u = ControlAs<UpDownControl>(h)) return u->Pos();
  return 0;
}

bool DialogDriver::Enabled(int id) const {
  HWND h = Item(id);
  return h && IsWindowEnabled(h);
}
bool DialogDriver::Visible(int id) const {
  HWND h = Item(id);
  return h && IsWindowVisible(h);
}
bool DialogDriver::Focused(int id) const {
  HWND h = Item(id);
  return h && GetFocus() == h;
}

DialogDriver& DialogDriver::Click(int id) {
  if (HWND h = Require(id, "click")) SendClick(h);
  return *this;
}

// Reaches the state by real clicks, so the dialog's own handlers run; a box already in that state
// is not clicked.
DialogDriver& DialogDriver::SetCheck(int id, bool on) {
  HWND h = Require(id, "check");
  if (!h) return *this;
  const UINT want = on ? BST_CHECKED : BST_UNCHECKED;
  // A three-state box steps from checked through indeterminate to unchecked, so clearing it takes
  // two clicks. A radio button does not go off when clicked, so asking for that ends in the error
  // below. A click may also close the dialog, hence IsWindow on each round; a control that is gone
  // is not an error.
  for (int tries = 0; tries < 3 && IsWindow(h) && SendMessage(h, BM_GETCHECK, 0, 0) != want; ++tries)
    SendClick(h);
  if (IsWindow(h) && SendMessage(h, BM_GETCHECK, 0, 0) != want)
    ReportError("check: control " + std::to_string(id) + " does not take the state asked for");
  return *this;
}

// Replaces what the control holds instead of adding to it.
DialogDriver& DialogDriver::Type(int id, std::string_view text) {
  HWND h = Require(id, "type");
  if (!h) return *this;
  SetFocus(h);
  // A combo box is emptied with backspaces (character 8) before the new text goes in; a drop-down
  // list has no edit part to type into and is refused.
  if (auto* c = ControlAs<ComboBoxControl>(h)) {
    if (!c->HasEdit()) {
      ReportError("type: control " + std::to_string(id) + " is a drop-down list");
      return *this;
    }
    while (IsWindow(h) && GetWindowTextLength(h) > 0) SendMessage(h, WM_CHAR, 8, 1);
    // Looked up again because handling the backspaces may have destroyed the control.
    c = ControlAs<ComboBoxControl>(h);
    if (c) c->UserEditText(text);
    return *this;
  }
  auto* e = ControlAs<EditControl>(h);
  if (!e) {
    ReportError("type: control " + std::to_string(id) + " is not an edit");
    return *this;
  }
  // Selects the whole text, so the first typed character replaces it.
  SendMessage(h, EM_SETSEL, 0, -1);
  // Typing nothing would leave the old text selected but in place, so one backspace deletes the
  // selection. An edit that is already empty gets no message.
  if (text.empty()) {
    if (GetWindowTextLength(h) > 0) SendMessage(h, WM_CHAR, 8, 1);
    return *this;
  }
  e->TypeText(text);
  return *this;
}

DialogDriver& DialogDriver::Select(int id, int index) {
  HWND h = Require(id, "select");
  if (!h) return *this;
  if (auto* l = ControlAs<ListBoxControl>(h)) {
    if (index < 0 || index >= static_cast<int>(l->Items().size())) {
      ReportError("select: list " + std::to_string(id) + " has no item " + std::to_string(index));
      return *this;
    }
    SetFocus(h);
    // Moving the focus can run the dialog's handlers, which may destroy the control, so the
    // pointer from before SetFocus is not used again.
    if ((l = ControlAs<ListBoxControl>(h))) l->UserSelect(index, false);
  } else if (auto* c = ControlAs<ComboBoxControl>(h)) {
    if (index < 0 || index >= static_cast<int>(c->Items().size())) {
      ReportError("select: combo box " + std::to_string(id) + " has no item " + std::to_string(index));
      return *this;
    }
    SetFocus(h);
    // The list is dropped first and the item picked from it, as a user would do it. Each step may
    // run handlers, so the control is looked up anew before the next.
    if ((c = ControlAs<ComboBoxControl>(h))) c->UserDrop(true);
    if ((c = ControlAs<ComboBoxControl>(h))) c->UserSelect(index);
  } else if (auto* t = ControlAs<TabControl>(h)) {
    t->UserSelect(index);
  } else {
    ReportError("select: control " + std::to_string(id) + " has no items");
  }
  return *this;
}

// Only turns the text into an index. The overload above does the selecting and its check for a
// hidden or disabled control.
DialogDriver& DialogDriver::Select(int id, std::string_view itemText) {
  HWND h = Item(id);
  int index = -1;
  if (auto* l = ControlAs<ListBoxControl>(h)) index = ListBoxControl::Find(l->Items(), -1, itemText, true);
  if (auto* c = ControlAs<ComboBoxControl>(h)) index = ListBoxControl::Find(c->Items(), -1, itemText, true);
  if (index < 0) {
    ReportError("select: control " + std::to_string(id) + " has no item \"" + std::string(itemText) + "\"");
    return *this;
  }
  return Select(id, index);
}

DialogDriver& DialogDriver::DoubleClick(int id, int index) {
  HWND h = Require(id, "double click");
  auto* l = ControlAs<ListBoxControl>(h);
  if (!l) {
    // When the control is null, Require has already logged the error; this one is for a control of
    // the wrong kind.
    if (h) ReportError("double click: control " + std::to_string(id) + " is not a list box");
    return *this;
  }
  if (index < 0 || index >= static_cast<int>(l->Items().size())) {
    ReportError("double click: list " + std::to_string(id) + " has no item " + std::to_string(index));
    return *this;
  }
  SetFocus(h);
  // The first click selects the item and the second, with true, is the double click. The first may
  // close the window, so the control is looked up again in between.
  if ((l = ControlAs<ListBoxControl>(h))) l->UserSelect(index, false);
  if ((l = ControlAs<ListBoxControl>(h))) l->UserSelect(index, true);
  return *this;
}

DialogDriver& DialogDriver::SlideTo(int id, int pos) {
  HWND h = Require(id, "slide");
  auto* t = ControlAs<TrackbarControl>(h);
  if (!t) {
    if (h) ReportError("slide: control " + std::to_string(id) + " is not a slider");
    return *this;
  }
  SetFocus(h);
  if ((t = ControlAs<TrackbarControl>(h))) t->UserDragTo(pos);
  return *this;
}

// The sign gives the direction and the size the number of single steps: -3 makes three steps of
// -1, and 0 makes none.
DialogDriver& DialogDriver::Spin(int id, int steps) {
  HWND h = Require(id, "spin");
  if (!h) return *this;
  for (int i = 0; i < std::abs(steps); ++i) {
    // Looked up for each step, since a step's notification may destroy the control; the remaining
    // steps then end in the error below.
    auto* u = ControlAs<UpDownControl>(h);
    if (!u) {
      ReportError("spin: control " + std::to_string(id) + " is not an up-down control");
      return *this;
    }
    u->UserStep(steps > 0 ? 1 : -1);
  }
  return *this;
}

// Sends a full key press to the window with the focus, or to the dialog when nothing has it. The
// messages go through ProcessMessage rather than straight to the window.
DialogDriver& DialogDriver::Key(int vk, bool shift) {
  HWND target = GetFocus();
  if (!target) target = dialog_;
  auto deliver = [&](UINT msg, int key, LPARAM l) {
    MSG m{target, msg, static_cast<WPARAM>(key), l, GetMessageTime(), {}};
    ProcessMessage(m);
  };
  if (shift) deliver(WM_KEYDOWN, VK_SHIFT, 1);
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  if (shift) {
    // The high bit marks a key as held down, so code that asks for the keyboard state while
    // handling the key sees Shift. The other keys keep the state just read.
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
  }
  deliver(WM_KEYDOWN, vk, 1);
  // The character a key makes arrives as WM_CHAR; the loops take it from the queue.
  PumpWaitingMessages();
  // The lParam has bits 31 and 30 set for a key that was down and is now released, with a repeat
  // count of 1. The key press may have closed the target, hence the check.
  if (IsWindow(target)) deliver(WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
  if (shift) {
    // Shift is released in the table even when the target is gone; otherwise it would still count
    // as held for the next key.
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
    if (IsWindow(target)) deliver(WM_KEYUP, VK_SHIFT, static_cast<LPARAM>(0xC0000001u));
  }
  return *this;
}

// Asks as the close box does, with SC_CLOSE, so the dialog's own handling decides what happens. If
// it stays open, OnModal reports it after the script.
DialogDriver& DialogDriver::Close() {
  SendMessage(dialog_, WM_SYSCOMMAND, SC_CLOSE, 0);
  return *this;
}

DialogDriver& DialogDriver::Do(const std::function<void(HWND)>& action) {
  if (action) action(dialog_);
  return *this;
}

void PaintWindowTree(HWND window) {
  if (!IsWindow(window)) return;
  UpdateWindow(window);
  // Works from a list taken before any child is painted. Should painting one child destroy
  // another, the IsWindow test at the top skips it.
  std::vector<HWND> children = ChildrenInOrder(window);
  for (HWND c : children) PaintWindowTree(c);
}

DialogDriver& DialogDriver::Paint() {
  PaintWindowTree(dialog_);
  return *this;
}

// Makes OnModal return after the script without an error and without cancelling the dialog, so
// something else has to end it.
DialogDriver& DialogDriver::KeepOpen() {
  keepOpen_ = true;
  return *this;
}

// ---- FileDialogDriver ----

std::string FileDialogDriver::Folder() const {
  FileDialogState* s = FileDialogStateOf(dialog_);
  return s ? s->folder : std::string();
}

std::vector<std::string> FileDialogDriver::Files() const {
  std::vector<std::string> out;
  auto* l = ControlAs<ListBoxControl>(GetDlgItem(dialog_, lst1));
  if (!l) return out;
  // Folders are the items whose data is 1, with their names in brackets. "[Songs]" has 7
  // characters, so substr(1, 5) gives "Songs", and a backslash is added to mark it as a folder.
  for (const auto& it : l->Items())
    out.push_back(it.data == 1 ? it.text.substr(1, it.text.size() - 2) + "\\" : it.text);
  return out;
}

std::string FileDialogDriver::FileName() const { return GetDlgItemTextString(dialog_, edt1); }

FileDialogDriver& FileDialogDriver::SetFileName(std::string_view name) {
  Type(edt1, name);
  return *this;
}

namespace {
// Finds a list item by name, ignoring ASCII case. A name with a trailing backslash matches folders
// alone: "Songs\" is looked up as "[Songs]". A plain name is tried as a file first and then as a
// folder, so a file wins over a folder of the same name. Gives -1 when neither is there.
int FileIndex(HWND dialog, std::string_view name) {
  auto* l = ControlAs<ListBoxControl>(GetDlgItem(dialog, lst1));
  if (!l) return -1;
  std::string want(name);
  bool folder = !want.empty() && want.back() == '\\';
  if (folder) want = "[" + want.substr(0, want.size() - 1) + "]";
  for (size_t i = 0; i < l->Items().size(); ++i)
    if (LowerAscii(l->Items()[i].text) == LowerAscii(want) && (l->Items()[i].data == 1) == folder)
      return static_cast<int>(i);
  if (!folder) {
    want = "[" + std::string(name) + "]";
    for (size_t i = 0; i < l->Items().size(); ++i)
      if (LowerAscii(l->Items()[i].text) == LowerAscii(want) && l->Items()[i].data == 1)
        return static_cast<int>(i);
  }
  return -1;
}
}  // namespace

FileDialogDriver& FileDialogDriver::SelectFile(std::string_view name) {
  const int i = FileIndex(dialog_, name);
  if (i < 0) {
    ReportError("file dialog: no \"" + std::string(name) + "\" in " + Folder());
    return *this;
  }
  Select(lst1, i);
  return *this;
}

// Finds the item as SelectFile does, but double-clicks it instead of only selecting it.
FileDialogDriver& FileDialogDriver::OpenFile(std::string_view name) {
  const int i = FileIndex(dialog_, name);
  if (i < 0) {
    ReportError("file dialog: no \"" + std::string(name) + "\" in " + Folder());
    return *this;
  }
  DoubleClick(lst1, i);
  return *this;
}

// The index is the zero-based position in the filter combo box, unlike the one-based nFilterIndex
// of the Win32 file dialog.
FileDialogDriver& FileDialogDriver::SetFilter(int index) {
  Select(cmb1, index);
  return *this;
}

FileDialogDriver& FileDialogDriver::Ok() {
  Click(IDOK);
  return *this;
}

FileDialogDriver& FileDialogDriver::Cancel() {
  Click(IDCANCEL);
  return *this;
}

// ---- MenuDriver ----

std::vector<std::string> MenuDriver::Items() const {
  // Separators appear as "-", so positions in the result match positions in the menu.
  std::vector<std::string> out;
  const MenuData* d = MenuDataOf(MenuOfWindow(window_));
  if (!d) return out;
  for (const MenuItem& it : d->items) out.push_back((it.flags & MF_SEPARATOR) ? "-" : it.text);
  return out;
}

// Takes the text with or without its mnemonic mark, so "&Open" and "Open" both find the item.
// Separators and submenus are passed over, and submenus are not searched. 0 means not found, so an
// item whose id is 0 cannot be chosen by text.
UINT MenuDriver::IdOf(std::string_view text) const {
  const MenuData* d = MenuDataOf(MenuOfWindow(window_));
  if (!d) return 0;
  for (const MenuItem& it : d->items)
    if (!(it.flags & (MF_SEPARATOR | MF_POPUP)) && (it.text == text || StripMnemonic(it.text) == text))
      return it.id;
  return 0;
}

bool MenuDriver::IsChecked(UINT id) const {
  return (GetMenuState(MenuOfWindow(window_), id, MF_BYCOMMAND) & MF_CHECKED) != 0;
}
bool MenuDriver::IsEnabled(UINT id) const {
  const UINT s = GetMenuState(MenuOfWindow(window_), id, MF_BYCOMMAND);
  // GetMenuState answers -1 for an id the menu does not hold, which counts as not enabled.
  return s != static_cast<UINT>(-1) && !(s & (MF_GRAYED | MF_DISABLED));
}

// Ends the menu loop on every path, with the id when the item can be chosen and with 0 when it
// cannot, so a wrong id in a script does not leave the menu waiting.
void MenuDriver::Choose(UINT id) {
  const UINT s = GetMenuState(MenuOfWindow(window_), id, MF_BYCOMMAND);
  if (s == static_cast<UINT>(-1)) {
    DialogDriver::ReportError("menu: no item " + std::to_string(id));
    EndMenuLoop(window_, 0, false);
    return;
  }
  if (s & (MF_GRAYED | MF_DISABLED)) {
    DialogDriver::ReportError("menu: item " + std::to_string(id) + " is disabled");
    EndMenuLoop(window_, 0, false);
    return;
  }
  EndMenuLoop(window_, id, true);
}

void MenuDriver::Choose(std::string_view text) {
  const UINT id = IdOf(text);
  if (!id) {
    DialogDriver::ReportError("menu: no item \"" + std::string(text) + "\"");
    // The menu is ended here because the other overload, which would end it, is not reached.
    EndMenuLoop(window_, 0, false);
    return;
  }
  Choose(id);
}

void MenuDriver::Cancel() { EndMenuLoop(window_, 0, false); }

// ---- SheetDriver ----

namespace {
// The role is checked before the cast because roleData points to a different type for other roles,
// such as MessageBoxInfo for a message box.
CPropertySheet* SheetOf(HWND dialog) {
  DialogState* d = DialogFromHwnd(dialog);
  return d && d->role == DialogRole::kPropertySheet ? static_cast<CPropertySheet*>(d->roleData) : nullptr;
}
}  // namespace

int SheetDriver::ActivePage() const {
  CPropertySheet* s = SheetOf(dialog_);
  return s ? s->GetActiveIndex() : -1;
}
int SheetDriver::PageCount() const {
  CPropertySheet* s = SheetOf(dialog_);
  return s ? s->GetPageCount() : 0;
}
// Null when the window is not a property sheet or has no active page.
HWND SheetDriver::PageWindow() const {
  CPropertySheet* s = SheetOf(dialog_);
  CPropertyPage* p = s ? s->GetActivePage() : nullptr;
  return p ? p->m_hWnd : nullptr;
}
// Goes through the tab control as a user would, not through the sheet object, so a hidden or
// disabled tab control is reported.
SheetDriver& SheetDriver::SelectPage(int index) {
  Select(AFX_IDC_TAB_CONTROL, index);
  return *this;
}
bool SheetDriver::ApplyEnabled() const { return Enabled(ID_APPLY_NOW); }
SheetDriver& SheetDriver::Apply() {
  Click(ID_APPLY_NOW);
  return *this;
}
SheetDriver& SheetDriver::Ok() {
  Click(IDOK);
  return *this;
}
SheetDriver& SheetDriver::Cancel() {
  Click(IDCANCEL);
  return *this;
}

// ---- Answerer ----

struct Answerer::Expectation {
  // Must equal the kind OnModal works out for the window; it also decides which one of the scripts
  // below runs.
  std::string kind;
  // 0 accepts a window with any template id.
  UINT templateId = 0;
  // Also serves message boxes and folder dialogs, which have no driver class of their own.
  Script dialog;
  FileScript file;
  MenuScript menu;
  SheetScript sheet;
};

Answerer::Answerer() {
  ErrorLog().clear();
  Current() = this;
  // The hook captures nothing and looks up Current() on each call, so it does not hold a pointer
  // to a destroyed Answerer.
  SetModalHook([](HWND w) {
    if (Current()) Current()->OnModal(w);
  });
}

Answerer::~Answerer() {
  // If a later Answerer has taken over, the hook belongs to it and must stay.
  if (Current() == this) {
    Current() = nullptr;
    SetModalHook(nullptr);
  }
}

const std::vector<std::string>& Answerer::Errors() const { return ErrorLog(); }

Answerer& Answerer::Dialog(UINT templateId, Script script) {
  auto e = std::make_unique<Expectation>();
  e->kind = "dialog";
  e->templateId = templateId;
  e->dialog = std::move(script);
  expected_.push_back(std::move(e));
  return *this;
}

// Short form for a script that clicks one button by its id. If the box has no such button, Click
// logs that and OnModal cancels the box.
Answerer& Answerer::MessageBox(int button) {
  return MessageBox([button](DialogDriver& d) { d.Click(button); });
}

Answerer& Answerer::MessageBox(Script script) {
  auto e = std::make_unique<Expectation>();
  e->kind = "message box";
  e->dialog = std::move(script);
  expected_.push_back(std::move(e));
  return *this;
}

Answerer& Answerer::FileDialog(FileScript script) {
  auto e = std::make_unique<Expectation>();
  e->kind = "file dialog";
  e->file = std::move(script);
  expected_.push_back(std::move(e));
  return *this;
}

Answerer& Answerer::FolderDialog(Script script) {
  auto e = std::make_unique<Expectation>();
  e->kind = "folder dialog";
  e->dialog = std::move(script);
  expected_.push_back(std::move(e));
  return *this;
}

Answerer& Answerer::Menu(MenuScript script) {
  auto e = std::make_unique<Expectation>();
  e->kind = "menu";
  e->menu = std::move(script);
  expected_.push_back(std::move(e));
  return *this;
}

Answerer& Answerer::Menu(UINT choose) {
  return Menu([choose](MenuDriver& m) { m.Choose(choose); });
}

Answerer& Answerer::PropertySheet(SheetScript script) {
  auto e = std::make_unique<Expectation>();
  e->kind = "property sheet";
  e->sheet = std::move(script);
  expected_.push_back(std::move(e));
  return *this;
}

void Answerer::OnModal(HWND window) {
  Record rec;
  DialogState* d = DialogFromHwnd(window);
  const bool menu = IsMenuWindow(window);
  rec.kind = menu ? "menu" : d ? RoleName(d->role) : "window";
  rec.templateId = d ? d->templateId : 0;
  rec.caption = GetWindowTextString(window);
  if (d && d->role == DialogRole::kMessageBox) {
    auto* info = static_cast<MessageBoxInfo*>(d->roleData);
    rec.text = info->text;
    rec.type = info->type;
  }
  // Recorded before the expectations are checked, so unexpected and mismatched windows are listed
  // as well.
  seen_.push_back(rec);

  // Cancels a window that no script will handle; otherwise its modal loop would go on waiting.
  auto endUnanswered = [&] {
    if (menu)
      EndMenuLoop(window, 0, false);
    else if (IsWindow(window))
      EndDialog(window, IDCANCEL);
  };
  if (expected_.empty()) {
    DialogDriver::ReportError("unexpected " + Describe(window));
    endUnanswered();
    return;
  }
  // Taken off the list before its script runs: the script may open another modal window, which
  // enters OnModal again and must find the next expectation at the front. The local pointer keeps
  // this one alive meanwhile.
  std::unique_ptr<Expectation> e = std::move(expected_.front());
  expected_.erase(expected_.begin());
  // A mismatch uses up the expectation. If dialog 101 is expected and dialog 102 comes, 102 is
  // cancelled with an error and the window after it is compared with the next expectation.
  if (e->kind != rec.kind || (e->templateId && e->templateId != rec.templateId)) {
    DialogDriver::ReportError("expected " + e->kind +
                              (e->templateId ? " " + std::to_string(e->templateId) : "") + ", got " +
                              Describe(window));
    endUnanswered();
    return;
  }
  bool keepOpen = false;
  if (menu) {
    MenuDriver m(window);
    if (e->menu) e->menu(m);
  } else if (e->kind == "file dialog") {
    FileDialogDriver f(window);
    if (e->file) e->file(f);
    keepOpen = f.keepOpen();
  } else if (e->kind == "property sheet") {
    SheetDriver s(window);
    if (e->sheet) e->sheet(s);
    keepOpen = s.keepOpen();
  } else {
    DialogDriver dd(window);
    if (e->dialog) e->dialog(dd);
    keepOpen = dd.keepOpen();
  }
  if (keepOpen) return;
  // A script that did not end its dialog would leave the test waiting for ever.
  if (menu) {
    // A menu has no KeepOpen, so a script must end its loop by choosing an item or cancelling.
    if (!MenuLoopEnded(window)) {
      DialogDriver::ReportError("the script left the menu open");
      EndMenuLoop(window, 0, false);
    }
    return;
  }
  // Looked up again because the script may have destroyed the dialog, which would leave `d` from
  // above dangling. No state, or `ended` already set, means the script did its part.
  DialogState* after = DialogFromHwnd(window);
  if (after && !after->ended) {
    DialogDriver::ReportError("the script left " + Describe(window) + " open");
    EndDialog(window, IDCANCEL);
  }
}

}  // namespace plivex_widgets
