// CSongUI: the one studio screen object. It owns the display (the primary surface with its clipper on
// the main window), the skin archive and every skin image, the fonts, the credits scroller, the panel
// values and texts, the light states of the sixteen slots and the current screen type. Nobody else
// draws the studio: the song reaches it through CSongView (song/song_view.h), the message line through
// ProgressLine (services/progress.h), and the shell, the screen procedures and the dialogs call it
// directly. Every position is on the 640 x 480 skin, offset by the centring origin.
//
// Screen types: 7 loading (at construction), 0 remixing studio, 3 credits, 4 recording studio, 6 main
// menu; 1, 2 and 9 draw as the remixing studio. Texts and panel values are drawn only on types 0 and 1.
//
// Main thread only, except the Load Track preview thread's meter draws. Created by start-up from the
// skin pool (see kStudioSkinPoolSize), and found through Shell().songUI.
#pragma once

#include <cstdint>

#include "platform/display/ddraw.h"
#include "platform/display/gdi.h"
#include "platform/framework/cstring.h"
#include "platform/framework/object.h"
#include "platform/widgets/cwnd.h"
#include "services/pools.h"
#include "services/progress.h"
#include "song/song_view.h"
#include "ui/help/credits_wnd.h"
#include "ui/skin/graphic_dd.h"
#include "ui/skin/image_archive.h"
#include "ui/skin/skin_table.h"

class CSong;
class CTrk;

// ---- Screen types ----
inline constexpr int16_t kScreenRemix = 0;
inline constexpr int16_t kScreenRemixAlt = 1;
inline constexpr int16_t kScreenRemixFromDialog = 2;
inline constexpr int16_t kScreenCredits = 3;
inline constexpr int16_t kScreenRecording = 4;
inline constexpr int16_t kScreenMainMenu = 6;
inline constexpr int16_t kScreenLoading = 7;
inline constexpr int16_t kScreenRecordingFromLoadTrack = 9;

// ---- Layout on the skin (left, top, right, bottom) ----
enum StudioTextRect {
  kTextLeftLabel,
  kTextRightLabel,
  kTextTrackName,
  kTextMixName,
  kTextTitle,
  kTextLeftValue,
  kTextRightValue,
  kStudioTextRectCount
};
inline constexpr RECT kStudioTextSkinRects[kStudioTextRectCount] = {
    {151, 336, 222, 359}, {369, 336, 441, 351}, {155, 316, 439, 334}, {155, 294, 437, 312},
    {215, 13, 423, 30},   {150, 351, 220, 364}, {368, 351, 444, 368}};
// The panel's hot rectangles for the mouse: the mix-name and track-name lines, the two value panels.
enum PanelHotRect { kHotMixLine, kHotTrackLine, kHotLeftPanel, kHotRightPanel, kPanelHotRectCount };
inline constexpr RECT kPanelHotSkinRects[kPanelHotRectCount] = {
    {146, 291, 446, 314}, {146, 313, 446, 334}, {146, 334, 226, 364}, {365, 334, 445, 364}};
inline constexpr int kStatusTextX = 151, kStatusTextY = 354, kStatusTextLimit = 222;
// The credits column on the skin.
inline constexpr int kCreditsXFrom = 300, kCreditsXTo = 600, kCreditsY = 50, kCreditsHeight = 334;

inline constexpr COLORREF kPanelTextColour = RGB(0, 196, 0);
inline constexpr int kBitmapGlyphCount = 70;  // characters 32-101 after folding
inline constexpr int kMeterLampCount = 10;
inline constexpr int kLevelPerLamp = 3276;

// The skin pool: start-up reserves it at this size. 512 KiB held the images on the 32-bit machine;
// here each image object is larger, so the pool gets the room the screen object and all its images
// take with half as much again to spare.
inline constexpr int kLoadedSkinImageCount = kSkinEntryCount - 1 - 24;
DWORD StudioSkinPoolBytes();

// Values that failing display and skin calls return (the low 16 bits all set).
inline constexpr int kScreenFailure = 0xFFFF;

// The mouse state the studio procedures keep in the screen object.
struct StudioMouseState {
  int16_t pressedElement = -1;  // -1 none; transport 0-5, recording 16-21, main menu 22-28, help 48, quit 49,
                                // visit web 50
  int16_t pressedLight = 99;    // 99 none
  int16_t pressedButton = 99;   // 99 none
  POINT pressPoint = {0, 0};
  POINT lastPoint = {0, 0};
  int32_t dragStartTempo = 0;
  int32_t dragStartPan = 0;
  int32_t dragStartTranspose = 0;
  int32_t dragStartVolume = 0;
  BOOL dragged = 0;
  BOOL webHighlight = 0;
};

// Process-wide settings of the screen module (tests shorten the start-up picture's pause).
struct ScreensState {
  DWORD splashPauseMs = 2500;
};
ScreensState& GetScreensState();
void ResetScreensState();

class CSongUI : public CObject, public CPooledObject, public CSongView, public ProgressLine {
  PLIVEX_DECLARE_SERIAL(CSongUI)

 public:
  CSongUI();
  ~CSongUI() override;
  CSongUI(const CSongUI&) = delete;
  CSongUI& operator=(const CSongUI&) = delete;
  void Serialize(CArchive&) override {}

  // ---- life, display and skin ----
  void SetMainWindow(CWnd* window);
  void GetScreenOffset(int* x, int* y) const;
  // 0, or kScreenFailure (the caller shows string 100).
  int InitDirectDraw(BOOL fullScreen);
  // The archive for the display: prefix + language suffix + depth name, else the first that exists and
  // that the display can show of the 8-, 16- and 24-bit archives. An empty path when there is none.
  void ChooseSkinFile(const char* prefix, char* path);
  // 0 on success (strings 237, 101 or 111 shown on failure).
  int OpenGraphicsFile();
  // The splash, the start-up picture, then every skin image; 0, or kScreenFailure.
  int LoadGraphics();
  void CloseSplash();
  int RestoreSurfaces();
  void ReleaseDirectDraw();
  void ReleaseImages();
  void SetLanguageSuffix(const char* suffix) { m_LanguageSuffix = suffix; }
  // Sets the origin from the main window and places the text and hot rectangles.
  void SetLayout();

  // ---- whole screens ----
  void Redraw();
  void ShowRemixingStudio() override;
  void ShowCredits();
  void ShowRecordingStudio();
  void ShowMainMenu();
  // Closes the studio once its quit question is settled; the close does not ask again.
  void QuitWithMovie();
  // True once after QuitWithMovie: the close it asked for needs no question.
  bool TakeQuitSettled();
  int GetScreenType() override { return m_ScreenType; }
  int GetScreenType() const override { return m_ScreenType; }
  void SetScreenType(int16_t type) { m_ScreenType = type; }
  int16_t GetPreviousScreenType() const { return m_PreviousScreenType; }
  void SetPreviousScreenType(int16_t type) { m_PreviousScreenType = type; }

  // ---- texts ----
  void DrawTextInRect(const RECT& rect, const char* text, UINT format, CGraphicDD* image = nullptr,
                      const POINT* position = nullptr, BOOL fill = FALSE);
  void SetPanelInfo(int pan, int pitch, int volume, int tempo, const char* mixName, const char* trackName);
  void ShowPanel() override;
  void ShowTrackInfo(CTrk* track) override;
  void RefreshMixNameAndTempo(CSong* song);
  void ShowMixName(const char* text);
  void DrawMixName(const char* text) { ShowMixName(text); }
  void ShowTrackName(const char* text);
  void DrawTrackName(const char* text) { ShowTrackName(text); }
  void DrawTitle();
  void DrawTitle(const char* text);
  void ShowProgressText(const char* text, BOOL fill) override;
  void ShowStatusText(const char* text);
  void DrawBitmapText(const char* text, int x, int y, int limit);
  void ShowPan(int pan);
  void ShowTempo(int tempo);
  void ShowVolume(int volume);
  void ShowPitch(int pitch);
  void ShowTempoOrPan(int mode, int value) override;
  void ShowPitchOrVolume(int mode, int value) override;
  int IsTempoMode() override { return m_TempoMode; }
  int IsPitchMode() const { return m_PitchMode; }
  void SetTempoMode(int on) { m_TempoMode = on ? 1 : 0; }
  void SetPitchMode(int on) { m_PitchMode = on ? 1 : 0; }

  // ---- lights and counters ----
  void ResetLightStates();
  void SetTrackLightState(int slot, int state);
  int GetTrackLightState(int slot) const;
  void SetTrackLights(const short* snapshot) override;
  void UpdateTrackLights() override;
  void DrawAllTrackLights() override;
  void SelectAllLights();
  void DeselectAllLights();
  void SelectOneLight(int slot);
  void DrawTrackLightAs(int slot, int set);
  // The slot's light in the state it holds now.
  void DrawTrackLight(int slot);
  void DrawBeatCounter(int n) override;
  void DrawBeatLight(int n) override;
  void DrawBarCounter(int n) override;

  // ---- meters and buttons ----
  void DrawRemixMeters(int left, int right) override;
  void DrawMeterCount(int count);
  void DrawInputMeter(int level);
  void DrawRecordingMeters(int left, int right);
  void ResetMeterLamps();
  void DrawTransportButton(int button);
  void DrawTransportButtonLit(int button) override;
  void DrawRemixButtonPressed(int button);
  void DrawRemixButtonNormal(int button);
  // 0 help, 1 quit; on: the help button's on look, the quit button's pressed look.
  void DrawHelpQuitButton(int which, BOOL on);
  void DrawCreditsButtonPressed(int button);
  void DrawCreditsButtonNormal(int button);
  void DrawMainMenuButtonPressed(int button);
  void DrawMainMenuButtonNormal(int button);
  void DrawRecordingButtonPressed(int button);
  void DrawRecordingButtonNormal(int button);
  void DrawAllImages() override;

  // ---- what the screen procedures, hit tests and tests read ----
  HWND GetMainWindowHandle() const { return m_hMainWnd; }
  CWnd* GetMainWindow() const { return m_pMainWnd; }
  CGraphicDD* GetImage(int entry) const;
  const RECT& GetTextRect(StudioTextRect which) const { return m_TextRects[which]; }
  const RECT& GetPanelHotRect(PanelHotRect which) const { return m_PanelHotRects[which]; }
  StudioMouseState& Mouse() { return m_Mouse; }
  CImageArchive& GetArchive() { return m_Archive; }
  CCreditsWnd& GetCredits() { return m_Credits; }
  IDirectDraw2* GetDirectDraw() const { return m_pDD2; }
  IDirectDrawSurface2* GetPrimary() const { return m_pPrimary2; }
  int GetDisplayDepth() const { return m_DisplayDepth; }
  BOOL Is565() const { return m_565; }
  BOOL IsFallback() const { return m_Fallback; }
  int GetArchiveDepth() const { return m_ArchiveDepth; }
  BOOL IsFullScreen() const { return m_FullScreen; }
  BOOL WasSplashShown() const { return m_SplashShown; }
  const char* GetSkinPath() const { return m_SkinPath; }
  HFONT GetCurrentFont() const { return m_CurrentFont; }
  HFONT GetFont(int which) const { return m_Fonts[which]; }  // 0 normal 14, 1 bold 14, 2 italic 14, 3 16
  int GetPan() const { return m_Pan; }
  int GetPitch() const { return m_Pitch; }
  int GetVolume() const { return m_Volume; }
  int GetTempo() const { return m_Tempo; }
  const char* GetMixName() const { return m_MixName; }
  const char* GetTrackName() const { return m_TrackName; }
  int GetFxState() const { return m_FxState; }
  int GetSoloState() const { return m_SoloState; }
  int GetLockState() const { return m_LockState; }
  int GetBankState() const { return m_BankState; }
  int GetCurrentSlotCode() const { return m_CurrentSlotCode; }
  int GetGroupFlag(int group) const { return m_GroupFlags[group & 1]; }
  bool IsMeterLampLit(int meter, int lamp) const { return m_MeterLamps[meter & 1][lamp] != 0; }

 private:
  bool PanelScreen() const { return m_ScreenType == kScreenRemix || m_ScreenType == kScreenRemixAlt; }
  void DrawImage(int entry);
  void DrawLight(int slot, int state);
  void DrawGroupLamps(int group, bool on);
  void UpdateGroupFlags(bool drawAlways);
  void DrawFxSoloLock(bool fx, bool solo, bool lock);
  void DrawPanelValue(StudioTextRect label, UINT labelId, StudioTextRect value, const char* text);
  void SetLampState(int meter, int lamp, bool lit, bool drawAlways);
  void MarkSelection(int first, int last, bool select);
  bool DrawingEnabled() const;
  CGraphicDD* MakeImage(int entry, BOOL pageLock);
  void KeepSongMixName();
  void LinkBubble(bool on);

  // ---- screen ----
  int16_t m_ScreenType = kScreenLoading;
  int16_t m_PreviousScreenType = kScreenLoading;
  StudioMouseState m_Mouse;

  // ---- display ----
  CWnd* m_pMainWnd = nullptr;
  HWND m_hMainWnd = nullptr;
  BOOL m_FullScreen = 0;
  IDirectDraw* m_pDD = nullptr;
  IDirectDraw2* m_pDD2 = nullptr;
  IDirectDrawSurface* m_pPrimary = nullptr;
  IDirectDrawSurface2* m_pPrimary2 = nullptr;
  IDirectDrawClipper* m_pClipper = nullptr;
  int16_t m_DisplayDepth = 8;
  BOOL m_565 = 0;
  BOOL m_NonLocalVideoMemory = 0;
  char m_SkinPath[MAX_PATH] = "";
  BOOL m_Fallback = 0;
  int16_t m_ArchiveDepth = 8;
  CString m_LanguageSuffix;

  // ---- origin and layout ----
  int m_OriginX = 0;
  int m_OriginY = 0;
  RECT m_TextRects[kStudioTextRectCount] = {};
  RECT m_PanelHotRects[kPanelHotRectCount] = {};

  // ---- skin ----
  CImageArchive m_Archive;
  CGraphicDD* m_Images[kSkinEntryCount + 1] = {};  // by entry number; 1 and 295-318 stay empty
  CGraphicDD* m_Glyphs[kBitmapGlyphCount] = {};    // the status font; the skin carries no glyphs
  BOOL m_SplashShown = 0;

  // ---- fonts ----
  CString m_FaceName = "Arial";
  HFONT m_Fonts[4] = {};
  HFONT m_CurrentFont = nullptr;

  // ---- panel ----
  uint8_t m_Pan = 64;
  int32_t m_Pitch = 0;
  uint8_t m_Volume = 75;
  int32_t m_Tempo = 120;
  char m_MixName[80] = "";
  char m_TrackName[80] = "";
  int16_t m_TempoMode = 1;
  int16_t m_PitchMode = 0;

  // ---- lights ----
  int16_t m_Lights[16] = {};
  int16_t m_PreviousLights[16] = {};
  int16_t m_CurrentSlotCode = 0, m_FxState = 0, m_BankState = 0, m_SoloState = 0, m_LockState = 0;
  int16_t m_PreviousFxState = 0, m_PreviousSoloState = 0, m_PreviousLockState = 0;
  int16_t m_GroupFlags[2] = {};
  int16_t m_MeterLamps[2][kMeterLampCount] = {};

  // ---- credits ----
  CCreditsWnd m_Credits;

  bool m_QuitSettled = false;
};

// ShowRemixingStudio on the one screen object.
void RedrawStudio();
