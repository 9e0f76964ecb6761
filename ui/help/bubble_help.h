// CBubbleHelp: the bubble-help manager. The hit tests set the key and caption of the element under the
// mouse (and its image); Arm starts timer 5 on the main window; when it fires the main window calls
// Show, which opens the bubble: with help on, the help file's entry for the key (bold title, italic
// shortcut, wrapped text) in a white box; with help off, the caption in a patterned box. Any press,
// key or move elsewhere hides it.
#pragma once

#include <vector>

#include "platform/display/gdi.h"
#include "platform/framework/cstring.h"
#include "platform/framework/object.h"
#include "platform/win/messages.h"
#include "ui/help/help_file.h"

class CGraphicDD;

inline constexpr UINT_PTR kBubbleTimer = 5;
inline constexpr UINT kBubbleDelayMs = 80;
inline constexpr char kBubbleWindowName[] = "plivex_bubble";
inline constexpr char kHelpFileName[] = "ehelp.txt";

// What the bubble takes from the studio screen: its fonts (normal, bold and italic, all 14) and the
// skin origin. The studio screen object fills it while it lives.
struct BubbleStudioLink {
  HFONT normal = nullptr;
  HFONT bold = nullptr;
  HFONT italic = nullptr;
  int originX = 0;
  int originY = 0;
};
BubbleStudioLink& GetBubbleStudioLink();
void ResetBubbleStudioLink();

class CBubbleHelp : public CObject {
  PLIVEX_DECLARE_DYNAMIC(CBubbleHelp)

 public:
  // Reads the help file from the program's "Drivers" folder.
  CBubbleHelp();
  // Reads the help file at a Windows path instead (tests).
  explicit CBubbleHelp(const char* helpFilePath);
  ~CBubbleHelp() override;
  CBubbleHelp(const CBubbleHelp&) = delete;
  CBubbleHelp& operator=(const CBubbleHelp&) = delete;
  void Serialize(CArchive&) override {}

  // 1 when the file gave entries; a file that cannot be opened gives none.
  int ReadHelpFile(const char* windowsPath);
  // The entry for a key (the later of two with the same key), or null.
  const HelpEntry* FindEntry(const CString& key) const;

  void ClearText();
  void SetKeyAndCaption(const char* key, UINT stringId);
  void SetKeyAndCaptionText(const char* key, const char* caption);
  // The image of the element the mouse rests on (the bubble's anchor), or none.
  void SetHoveredImage(CGraphicDD* image) { m_pHovered = image; }
  CString GetKey() const;
  bool HasKey() const { return !m_Key.IsEmpty(); }
  const CString& GetCaption() const { return m_Caption; }
  bool HasSomethingToShow() const;

  void ToggleHelp() { m_HelpOn = m_HelpOn ? 0 : 1; }
  BOOL IsHelpOn() const { return m_HelpOn; }
  BOOL IsLoaded() const { return m_Loaded; }
  void SetPending() { m_Pending = 1; }
  void ClearPending() { m_Pending = 0; }
  BOOL IsPending() const { return m_Pending; }

  void Arm();
  // Timer 5.
  void Show();
  bool IsShowing() const { return m_hBubble != nullptr; }
  void Hide();
  void SetButtonUp(BOOL up);

  // What the bubble shows now.
  HWND GetBubbleWindow() const { return m_hBubble; }
  const HelpEntry* GetCurrentEntry() const { return m_pEntry; }
  CGraphicDD* GetAnchor() const { return m_pAnchor; }
  size_t GetEntryCount() const { return m_Entries.size(); }

 private:
  friend LRESULT BubbleWindowProc(HWND, UINT, WPARAM, LPARAM);
  void RegisterBubbleClass();
  void PlaceBubble(HWND bubble);
  void PaintFrame(HWND bubble);
  void PaintText(HWND bubble);
  void BubbleGone();

  std::vector<HelpEntry> m_Entries;
  BOOL m_Loaded = 0;
  BOOL m_HelpOn = 0;
  BOOL m_Pending = 0;
  CGraphicDD* m_pAnchor = nullptr;
  CGraphicDD* m_pHovered = nullptr;
  CString m_Key;
  CString m_Caption;
  const HelpEntry* m_pEntry = nullptr;
  CString m_ClassName = "PlivexBubble";
  HWND m_hBubble = nullptr;
  BOOL m_ButtonUp = 1;
  HBITMAP m_hPattern = nullptr;
  HBRUSH m_hPatternBrush = nullptr;
  HFONT m_OwnFonts[3] = {};
};
