// The retained model behind the dialog controls. Each control window of our classes owns one Control
// object that holds its state (text, check, items, range, position, selection) and answers the
// control messages; user input arrives as ordinary window messages (mouse, keys) and turns into the
// same state changes and notifications a user would cause. The renderer and the scripted answerer
// read the model; nothing here draws.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/widgets/controls.h"
#include "platform/widgets/dialog_template.h"
#include "platform/widgets/dialogs.h"

namespace plivex_widgets {

// Height of one list item in pixels, and the measure used to place carets and wrap lines. The renderer
// installs the real font's measure; until then (and in tests) every character is 6 pixels wide.
constexpr int kListItemHeight = 15;
using TextMeasure = std::function<int(std::string_view text, WPARAM font)>;
void SetTextMeasure(TextMeasure measure);
int MeasureText(std::string_view text, WPARAM font);

class Control {
 public:
  explicit Control(HWND hwnd) : hwnd_(hwnd) {}
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  virtual ControlKind Kind() const = 0;
  virtual LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam);

  HWND Hwnd() const { return hwnd_; }
  int Id() const;
  DWORD Style() const;
  bool IsEnabled() const;
  bool IsVisible() const;
  bool HasFocus() const;
  const std::string& Text() const { return text_; }
  WPARAM Font() const { return font_; }
  RECT ClientRect() const;

 protected:
  // WM_COMMAND to the parent with this control's id and handle.
  void NotifyParent(WORD code);
  // WM_NOTIFY to the parent with a header filled in for this control.
  LRESULT NotifyParentHeader(NMHDR* header, UINT code);
  void Repaint();
  // Mouse messages of controls that are transparent to the mouse go to the parent.
  LRESULT ForwardMouseToParent(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual void OnTextSet() {}

  HWND hwnd_;
  std::string text_;
  WPARAM font_ = 0;
};

class StaticControl : public Control {
 public:
  using Control::Control;
  ControlKind Kind() const override;
  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  HICON Icon() const { return icon_; }
  uintptr_t Bitmap() const { return bitmap_; }
  DWORD Type() const { return Style() & SS_TYPEMASK; }

 private:
  HICON icon_ = nullptr;
  uintptr_t bitmap_ = 0;
};

class ButtonControl : public Control {
 public:
  using Control::Control;
  ControlKind Kind() const override;
  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  DWORD Type() const { return Style() & BS_TYPEMASK; }
  UINT Check() const { return check_; }
  bool Pushed() const { return pushed_; }
  HICON Icon() const { return icon_; }
  bool IsCheckKind() const;
  bool IsRadioKind() const;
  bool IsPushKind() const;
  // What a full click does: the state change of an automatic button, then BN_CLICKED.
  void Click();

 private:
  void SetCheck(UINT check);
  UINT check_ = BST_UNCHECKED;
  bool pushed_ = false;
  bool tracking_ = false;
  HICON icon_ = nullptr;
  uintptr_t bitmap_ = 0;
};

class EditControl : public Control {
 public:
  using Control::Control;
  ControlKind Kind() const override;
  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool IsMultiLine() const { return (Style() & ES_MULTILINE) != 0; }
  bool IsReadOnly() const { return (Style() & ES_READONLY) != 0; }
  int SelStart() const { return selStart_; }
  int SelEnd() const { return selEnd_; }
  int Caret() const { return caret_; }
  int FirstVisibleLine() const { return firstLine_; }
  int FirstVisibleChar() const { return firstChar_; }  // single-line boxes scroll sideways
  // Lines as shown: split at line breaks and, for multi-line boxes without horizontal scrolling,
  // wrapped to the width. Each entry is (start, length) into the text.
  std::vector<std::pair<int, int>> Lines() const;
  // Types `text` as the user would: replaces the selection, keeps the limit and the number rule.
  void TypeText(std::string_view text);

 protected:
  void OnTextSet() override;

 private:
  void ReplaceSelection(std::string_view with, bool notify);
  void SetSelection(int start, int end);
  void MoveCaret(int to, bool extend);
  int PrevCharStart(int at) const;
  int NextCharEnd(int at) const;
  int LineOfChar(int index) const;
  void ScrollToCaret();
  void Changed();
  int VisibleLineCount() const;
  int selStart_ = 0;
  int selEnd_ = 0;
  int caret_ = 0;
  int anchor_ = 0;
  int limit_ = 30000;
  int firstLine_ = 0;
  int firstChar_ = 0;
  bool modified_ = false;
  bool selecting_ = false;
};

class ListBoxControl : public Control {
 public:
  struct Item {
    std::string text;
    uintptr_t data = 0;
    bool selected = false;
  };
  using Control::Control;
  ControlKind Kind() const override;
  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  const std::vector<Item>& Items() const { return items_; }
  int CurSel() const { return cur_; }
  int TopIndex() const { return top_; }
  int VisibleCount() const;
  bool IsMultiSelect() const { return (Style() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
  // User actions: a click (or a double click) on item `index`, as the mouse would do it.
  void UserSelect(int index, bool doubleClick);

  // The list part shared with combo boxes.
  static int InsertSorted(std::vector<Item>& items, std::string text);
  static int Find(const std::vector<Item>& items, int startAfter, std::string_view text, bool exact);

 private:
  void SetCur(int index);
  void EnsureVisible(int index);
  void Notify(WORD code);
  std::vector<Item> items_;
  int cur_ = -1;  // selection (single) or caret (multiple)
  int top_ = 0;
  int itemHeight_ = kListItemHeight;
};

class ComboBoxControl : public Control {
 public:
  using Control::Control;
  ControlKind Kind() const override;
  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  const std::vector<ListBoxControl::Item>& Items() const { return items_; }
  int CurSel() const { return cur_; }
  bool IsDropped() const { return dropped_; }
  bool IsDropDownList() const { return (Style() & CBS_TYPEMASK) == CBS_DROPDOWNLIST; }
  bool HasEdit() const { return !IsDropDownList(); }
  int DropTop() const { return dropTop_; }
  int DropHighlight() const { return hot_; }
  // The drop-down list's rectangle in the control's client coordinates.
  RECT DropRect() const;
  int DropVisibleCount() const;
  // What the combo box shows in its face: the edit text or the selected item.
  std::string ShownText() const;
  // A user's choice of item `index` (through the list or the arrow keys): CBN_SELCHANGE and the rest.
  void UserSelect(int index);
  void UserDrop(bool drop);
  // Typing into the edit part.
  void UserEditText(std::string_view text);

 private:
  void SetCur(int index, bool updateText);
  std::vector<ListBoxControl::Item> items_;
  int cur_ = -1;
  bool dropped_ = false;
  int dropTop_ = 0;
  int hot_ = -1;
  int limit_ = 0;
  int dropHeight_ = 0;
};

class TrackbarControl : public Control {
 public:
  using Control::Control;
  ControlKind Kind() const override;
  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Pos() const { return pos_; }
  bool IsVertical() const { return (Style() & TBS_VERT) != 0; }
  const std::vector<int>& Tics() const { return tics_; }
  int TicFrequency() const { return ticFreq_; }
  // The thumb's rectangle and the channel, in client coordinates.
  RECT ThumbRect() const;
  RECT ChannelRect() const;
  // A user's move to `pos` (drag and release): TB_THUMBTRACK, TB_THUMBPOSITION, TB_ENDTRACK.
  void UserDragTo(int pos);
  // A user's key or page click: TB_LINEUP/DOWN, TB_PAGEUP/DOWN, TB_TOP/BOTTOM, then TB_ENDTRACK.
  void UserScroll(WORD code);

 private:
  void SetPos(int pos);
  int PosFromPoint(POINT pt) const;
  void Scroll(WORD code, int pos);
  int min_ = 0;
  int max_ = 100;
  int pos_ = 0;
  int page_ = 20;
  int line_ = 1;
  int ticFreq_ = 1;
  std::vector<int> tics_;
  bool dragging_ = false;
  bool pageSet_ = false;
};

class ProgressControl : public Control {
 public:
  using Control::Control;
  ControlKind Kind() const override;
  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  int Low() const { return low_; }
  int High() const { return high_; }
  int Pos() const { return pos_; }
  int Step() const { return step_; }

 private:
  int Clamp(int v) const;
  int low_ = 0;
  int high_ = 100;
  int pos_ = 0;
  int step_ = 10;
};

class UpDownControl : public Control {
 public:
  using Control::Control;
  ControlKind Kind() const override;
  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  int Lower() const { return lower_; }
  int Upper() const { return upper_; }
  int Pos() const { return pos_; }
  HWND Buddy() const { return buddy_; }
  // A click on the up (delta +1) or down (-1) arrow.
  void UserStep(int delta);

 private:
  void AttachAutoBuddy();
  void UpdateBuddy();
  int ReadBuddy(bool* ok) const;
  int lower_ = 100;  // the control's defaults: up counts down until a range is set
  int upper_ = 0;
  int pos_ = 0;
  HWND buddy_ = nullptr;
};

// A strip of tabs; the property sheet uses it. TCM_ messages are the sheet's own business, so this
// control only keeps the labels and the current tab and reports a change with TCN_SELCHANGE.
class TabControl : public Control {
 public:
  using Control::Control;
  ControlKind Kind() const override { return ControlKind::kTab; }
  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  std::vector<std::string> labels;
  int current = 0;
  RECT TabRect(int index) const;
  void UserSelect(int index);
};

constexpr UINT TCN_SELCHANGING = static_cast<UINT>(-552);
constexpr UINT TCN_SELCHANGE = static_cast<UINT>(-551);
inline constexpr const char* WC_TABCONTROL = "SysTabControl32";

// The model object of a control window of our classes, or nullptr.
Control* ControlFromHwnd(HWND hwnd);
template <typename T>
T* ControlAs(HWND hwnd) {
  return dynamic_cast<T*>(ControlFromHwnd(hwnd));
}

// Registers the control and dialog window classes when they are missing (the window system may have
// been reset since). Every entry point that makes windows calls it.
void EnsureWidgetClasses();

// Child windows of `parent` in creation order (the tab and group order of a dialog).
std::vector<HWND> ChildrenInOrder(HWND parent);

// Painting: the renderer draws a window of our classes when it gets WM_PAINT; without a renderer
// (tests) the paint is only taken.
using WidgetPainter = std::function<void(HWND hwnd)>;
void SetWidgetPainter(WidgetPainter painter);
void PaintWidget(HWND hwnd);
// The painter of render.cpp, the dialog font and the text measure; EnsureWidgetClasses calls it.
void InstallWidgetRenderer();

}  // namespace plivex_widgets
