// The shell state: the process-wide values that start-up fills and every subsystem reads. The main
// window, the one instance of each global object, the folders and file names derived from the program
// and install folders, and a few switches. There is exactly one, reached through Shell(); nothing else
// holds a second copy. Everything here is written and read on the main thread.
#pragma once

#include <cstdint>

#include "platform/framework/cstring.h"
#include "platform/win/win_types.h"

class CBubbleHelp;
class CPerformance;
class CPreferences;
class CSong;
class CSongUI;
class CStudioWnd;
class CSynth;
class CWnd;

inline constexpr int32_t kNewMixPoolSize = 0x60000;  // 393216 bytes, 384 KiB
inline constexpr int32_t kSkinPoolSize = 0x80000;    // 512 KiB, reserved by ReserveSkinPool
inline constexpr int32_t kBannerHeight = 60;         // pixels, once the screen passed the height test
inline constexpr int32_t kNoStudioKey = 26;
inline constexpr int kContentCDFolderCount = 4;

struct ShellState {
  // ---- Main window and instance ----
  CStudioWnd* mainWindowObject = nullptr;  // deleted by ExitInstance
  HWND mainWindowHandle = nullptr;         // owner of every message box and dialog
  CWnd* mainWindow = nullptr;
  HINSTANCE instanceHandle = nullptr;
  int32_t hiddenStart = 0;   // 1: the framework asked for SW_HIDE; the main window is never shown
  int32_t bannerHeight = 0;  // 0, then kBannerHeight

  // ---- Life-cycle switches ----
  int32_t appReady = 0;      // the main window procedure dispatches nothing while it is 0
  int32_t mixLoaded = 0;     // 1 while a song exists in the song pool
  int32_t pooledMemory = 1;  // 1: NewMix reserves the song pool at newMixPoolSize
  int32_t newMixPoolSize = kNewMixPoolSize;
  int32_t loadMode = 0;        // the track loader's load flag; 0 for the whole run
  int32_t graphicsUp = 0;      // 1 once the display and the skin archive are open
  int32_t drawingEnabled = 1;  // images, texts and panels are drawn only while it is 1

  // ---- The one instance of each global object ----
  CSong* song = nullptr;
  CSongUI* songUI = nullptr;
  CPreferences* preferences = nullptr;
  CPerformance* performance = nullptr;
  CSynth* synth = nullptr;
  CBubbleHelp* bubbleHelp = nullptr;

  // ---- Folders and files ----
  int32_t startupDrive = 0;           // 1 = A
  char startupFolder[MAX_PATH] = "";  // the executable's folder with a trailing '\', made current
  CString installFolder;              // registry "Path" with a trailing '\'; default: above startupFolder
  char mixPath[MAX_PATH] = "";        // the file OpenStartupFile opens; empty when none
  char trackPath[MAX_PATH] = "";
  int16_t mixGiven = 0;                 // 1 when a mix path was given
  char driversFolder[MAX_PATH] = "";    // startupFolder + "drivers\"
  char preferencesFile[MAX_PATH] = "";  // driversFolder + "Default" + ".prf"
  char engineSettingsFile[MAX_PATH] = "";
  char cdTracksFolder[MAX_PATH] = "";     // content CD's "Tracks\" when registered, else install + "Tracks\"
  char mixesFolder[MAX_PATH] = "";        // install + "Mixes\", then the preferences' Mixes directory
  char mixBrowseFolder[MAX_PATH] = "";    // the last folder of the mix open and save dialogs
  char effectsFolder[MAX_PATH] = "";      // install + "Effects\"
  char standardSetFolder[MAX_PATH] = "";  // install + "Tracks\Standard Set\Wav\"
  char realTimePresetsFolder[MAX_PATH] = "";  // install + "VELT Effects\"
  char exportFolder[MAX_PATH] = "";           // install + "Export\"
  char helpFile[MAX_PATH] = "";               // startupFolder + "Plivex.hlp"
  char takeName[MAX_PATH] = "tmp17q38.wav";
  char tempTrackName[MAX_PATH] = "temp.trk";
  // The content CD's root and three edition folders on the drive FindContentCDDrive found.
  char contentCDFolders[kContentCDFolderCount][MAX_PATH] = {};

  // ---- Machine and input ----
  uint32_t physicalMemory = 0;              // MiB
  int16_t memoryBudget = 0;                 // physicalMemory * 0.5, truncated
  uint8_t savedNumLock = 0;                 // the VK_NUMLOCK byte of the keyboard state before start-up
  int32_t currentStudioKey = kNoStudioKey;  // the studio key being handled
  int32_t centringRequest = 0;  // 1: the main window centres every window it loses the activation to

  // ---- Further process-wide values that start-up fills ----
  char productTitle[MAX_PATH] = "Plivex Studio Demo";  // caption of every message box; names the product key
  char contentCDKeyPath[MAX_PATH] = "Software\\Plivex Technologies, Inc.\\Plivex Studio Demo\\CD";
  char defaultInstallFolder[MAX_PATH] = "";  // the folder above startupFolder
  // Skin images go to video memory only while this is 1; loaded from the preferences, cleared by the
  // display-driver probe.
  int32_t videoMemory = 0;
};

// The one shell state.
ShellState& Shell();

// Every value back to its state at load (tests).
void ResetShellState();
