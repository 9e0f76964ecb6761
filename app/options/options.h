// The studio's options: the tabbed options sheet (COptionsTabbedDialog) with its seven pages in tab
// order (Controller, Applications, Directories, Recording, Audio, Display, Sound Card), the options
// entry ShowOptionsSheet that the studio's options command, the main window's "PLIVEX_OPTIONSDLG"
// request and the main menu call, the older one-page options dialog and its "Sound Card Settings"
// dialog (Shift held), the factory defaults (SetDefaultSettings) and the "Missing Default Directory"
// notice. Pages copy their values from the shell state's preferences and engine settings when the
// sheet is built; Apply and OK store them and save both settings files. Everything runs on the main
// thread, in modal loops.
//
// Files: options_sheet.cpp (the sheet, the Applications, Directories, Recording, Audio, Display and
// Sound Card pages), joystick_page.cpp (the Controller page), options_entry.cpp (the entry, the older
// dialogs, the defaults, the help page).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "audio/synth/performance.h"
#include "platform/framework/cstring.h"
#include "platform/widgets/cdialog.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/property_sheet.h"
#include "services/joystick.h"

// ---- Template, control and timer ids ----
inline constexpr UINT kControllerPageTemplate = 5004;
inline constexpr UINT kApplicationsPageTemplate = 133;
inline constexpr UINT kDirectoriesPageTemplate = 134;
inline constexpr UINT kRecordingPageTemplate = 132;
inline constexpr UINT kAudioPageTemplate = 129;
inline constexpr UINT kDisplayPageTemplate = 130;
inline constexpr UINT kSoundCardPageTemplate = 4002;
inline constexpr UINT kOlderOptionsTemplate = 1546;
inline constexpr UINT kSoundCardSettingsTemplate = 1577;
inline constexpr UINT kMissingDefaultDirectoryTemplate = 173;
inline constexpr int kFactoryDefaultsButton = 103;
inline constexpr UINT_PTR kControllerViewTimer = 66;
inline constexpr UINT kControllerViewMs = 100;

// The page that was in front when the sheet last closed (0 at start).
int32_t& LastActiveOptionsPage();

// The preferences into the preferences file, the engine settings into start-up folder + "Drivers\" +
// their name from the preferences, then the engine settings applied to the engine.
void SaveSettings();
// The program the system opens files of `extension` with: the registered open command when the
// registry names one (a quoted program, else the text before the first blank), else the desktop's
// default program for the extension's kind. Empty when none.
CString FindAssociatedProgram(const CString& extension);
// The program part of a registered open command, by the quoting rule above (exposed for tests).
CString ProgramOfOpenCommand(const CString& command);

// ---- Pages ----

class COptionsPage : public CPropertyPage {
 public:
  using CPropertyPage::CPropertyPage;
  virtual void SetDefaults() = 0;
  virtual void StoreSettings() = 0;
  // Store, save both files, SetModified(FALSE), then the framework's Apply.
  BOOL OnApply() override;
  void OnChanged() { SetModified(TRUE); }
  // OnInitDialog again, to show values set since (Factory Defaults).
  void Refill();
  BOOL OnSetActive() override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  // Check box clicks, edit changes and list selection changes make Apply available.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  bool filling_ = false;  // the page is showing its values: its controls' notices are not changes
};

class CJoystickOptionsTab : public COptionsPage {
 public:
  struct SizeEntry {
    CString label;
    uint16_t ticks = 0;
  };
  CJoystickOptionsTab();
  ~CJoystickOptionsTab() override;
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;  // saves the other settings; this page's values are kept nowhere
  void SetDefaults() override;
  void StoreSettings() override {}
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  // The label and value pairs of a size text ("16th note,120,..."), at most 16.
  static std::vector<SizeEntry> ParseSizeEntries(const char* text);
  // The status text id for a driver result (5019, 5020, 5021 or 5023).
  static UINT StatusTextId(UINT result);
  // The place of position v (-127..128) along [low, high).
  static int MapAxis(int low, int high, int v) { return low + (high - low) * (v + 127) / 255; }

  CComboBox startAtList, sizeList, ageList;
  CStatic view;
  CString statusCaption;
  CString statusText;
  UINT stillnessTimeout = 0;
  int startAt = 0, loop = 0, mono = 0, normalise = 0, age = 0, size = 0;
  CJoystick joystick;
  RECT viewRect{};
  int32_t shownX = 0, shownY = 0;
  HBITMAP dotBitmap = nullptr, noJoystickBitmap = nullptr;
  std::vector<SizeEntry> sizes;

 private:
  void OnTimer();
  void Paint();
  bool statusShown_ = false;
};

class CApplicationsTab : public COptionsPage {
 public:
  CApplicationsTab();
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void SetDefaults() override;
  void StoreSettings() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  CString volumeProgram, cdPlayer, soundEditor;

 private:
  void ShowProgram(int iconId, int nameId, const CString& path);
  void Browse(CString& path, int iconId, int nameId);
  void Run(const CString& path);
};

class CDirectoriesTab : public COptionsPage {
 public:
  static constexpr int kFolders = 20;  // 0-15 slots, 16 "All Tracks", 17 "Mixes", 18 "Export", 19 WAV
  CDirectoriesTab();
  BOOL OnInitDialog() override;
  void SetDefaults() override;
  void StoreSettings() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  int SelectedIndex() const;

  CString folders[kFolders];

 private:
  void ShowSelection();
  void Browse();
};

class CRecordingOptionsTab : public COptionsPage {
 public:
  CRecordingOptionsTab();
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void SetDefaults() override;
  void StoreSettings() override;

  int gainAdjustment = 1, averageGain = -55, trimSilence = 1, silenceThreshold = -95;
  UINT preTimeMs = 50, postTimeMs = 250;
};

class CAudioOptionsTab : public COptionsPage {
 public:
  CAudioOptionsTab();
  void DoDataExchange(CDataExchange* pDX) override;
  void SetDefaults() override;
  void StoreSettings() override;

  int autoPan = 1, longRelease = 1, loopMixes = 0, realTimePitch = 0, tempoPitch = 0, realTimeEffects = 1;

 private:
  int startLoop_ = 0;
};

class CDisplayOptionsTab : public COptionsPage {
 public:
  CDisplayOptionsTab();
  void DoDataExchange(CDataExchange* pDX) override;
  void SetDefaults() override;
  void StoreSettings() override;

  int bubbleHelp = 1, trackNames = 1, olderLoadTrack = 0, videoRam = 0, soundPriority = 0, numLock = 1;
};

class CSoundCardOptionsTab : public COptionsPage {
 public:
  CSoundCardOptionsTab();
  void DoDataExchange(CDataExchange* pDX) override;
  void SetDefaults() override;
  void StoreSettings() override;

  CPerformance settings;  // the engine's current values
  int mixerType = 0;
  int maxBlocks = 8, leadBlocks = 8, backEndBlocks = 12, voices = 48, spareCount = 20;
};

class COptionsTabbedDialog : public CPropertySheet {
 public:
  COptionsTabbedDialog(UINT captionId, CWnd* parent = nullptr, UINT firstPage = 0);
  BOOL OnInitDialog() override;
  virtual void ResetToFactoryDefaults();
  void OnDestroy() override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  CAudioOptionsTab audio;
  CDisplayOptionsTab display;
  CSoundCardOptionsTab soundCard;
  CApplicationsTab applications;
  CDirectoriesTab directories;
  CRecordingOptionsTab recording;
  CJoystickOptionsTab joystick;
  CButton factoryDefaults;
};

// ---- The entry and the older dialogs ----

// The tabbed sheet, or with Shift held the older one-page dialog and what its result asks for. After
// the older "Sound Card Settings" dialog the options are shown again (Shift decides once more).
void ShowOptionsSheet();
// The factory defaults of the preferences and engine settings (the settings files call it when there
// is no preferences file).
void SetDefaultSettings();
INT_PTR OlderOptionsProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs the "Sound Card Settings" dialog; ShowOptionsSheet shows the options again after it.
void ShowSoundCardSettings();
INT_PTR SoundCardSettingsProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
void ShowMissingDefaultDirectory(const CString& folder);
// The Sound Card Settings bounds, in their order (maximum, normal, minimum, editor fill, voices).
void BoundSoundCardValues(int32_t& minimum, int32_t& normal, int32_t& maximum, int32_t& fill,
                          int32_t& voices);

// Opens the studio's HTML help page (the help file's name with ".html") with xdg-open. TRUE when asked.
BOOL OpenHelpPage();

// The recording studio's "Gain Options" and "Trim Silence Options" dialogs, which the older dialog's
// "Gain" and "Silence Trim" buttons open; until the recording studio fills them they do nothing.
struct RecordingOptionDialogs {
  std::function<void()> showGainOptions;
  std::function<void()> showTrimSilenceOptions;
};
RecordingOptionDialogs& GetRecordingOptionDialogs();

// Installs the options' factory defaults and program lookup into the settings files and preferences.
// Start-up calls it before the settings are loaded.
void InstallOptions();
