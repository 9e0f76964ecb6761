/*
 * Implements the life of the studio screen object: it opens DirectDraw on the main window, picks
 * and loads the skin archive, fills the image table and draws the four whole screens. Start-up has
 * to go in that order, since the display depth found by InitDirectDraw selects the archive,
 * OpenGraphicsFile opens the chosen path, and LoadGraphics makes its images from that archive and
 * the DirectDraw objects. Drawing then works by entry number through the image table, at the
 * origin set by SetLayout. The current screen type ties the rest together: the Show functions set
 * it, and Redraw reads it to decide which screen to paint again.
 */
#include "ui/screens/song_ui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/state/shell_state.h"
#include "audio/synth/performance.h"
#include "platform/display/screen.h"
#include "platform/win/wintime.h"
#include "resources/format.h"
#include "services/files_paths.h"
#include "services/messages.h"
#include "song/song.h"
#include "ui/help/bubble_help.h"

PLIVEX_IMPLEMENT_SERIAL(CSongUI, CObject, 9)

namespace {

constexpr UINT kStringCannotOpenGraphics = 101;
constexpr UINT kStringCannotLoadData = 111;
constexpr UINT kStringEmptySlot = 224;
constexpr UINT kStringNewMix = 229;
constexpr UINT kStringOneInstance = 237;
constexpr UINT kStringClickToQuit = 595;
constexpr UINT kStringRestorePrimaryFailed = 41100;
constexpr int kSharingViolation = 11;

ScreensState g_screens;

// The archives the fallback tries, in order, with their depths.
struct Candidate {
  // True puts the language suffix between the prefix and the depth name.
  bool withSuffix;
  const char* depthName;
  int16_t depth;
};
// Language comes before depth. A 16-bit display whose suffixed 16-bit archive is absent gets the
// suffixed 8-bit one if it exists, even when a plain 16-bit one is there too.
constexpr Candidate kFallbacks[] = {{true, "8.zdf", 8},  {true, "16.zdf", 16},  {true, "24.zdf", 24},
                                    {false, "8.zdf", 8}, {false, "16.zdf", 16}, {false, "24.zdf", 24}};

// Pictures of an archive of this depth can be shown on the display: 8-bit ones everywhere, 16- and
// 24-bit ones only on a display of their own depth.
bool Showable(int archiveDepth, int displayDepth) {
  // On a 32-bit display an 8-bit archive passes and a 24-bit one does not; on a 24-bit display
  // both pass.
  return archiveDepth == 8 || archiveDepth == displayDepth;
}

bool DoesFileExist(const std::string& windowsPath) { return FileExists(CString(windowsPath)) == 1; }

}  // namespace

ScreensState& GetScreensState() { return g_screens; }
void ResetScreensState() { g_screens = ScreensState{}; }

// Adds half as much again to the computed need, rounds up to a whole 64 KiB and never goes below
// kSkinPoolSize. A need of 100000 bytes becomes 150000, then 196608. The sum is done in 64 bits so
// that it cannot wrap before the final cast.
DWORD StudioSkinPoolBytes() {
  // Each pooled object also costs its chunk record; 64 bytes covers it.
  const uint64_t need = sizeof(CSongUI) + 64 + uint64_t{kLoadedSkinImageCount} * (sizeof(CGraphicDD) + 64);
  const uint64_t withRoom = need + need / 2;
  const uint64_t rounded = (withRoom + 0xFFFF) & ~uint64_t{0xFFFF};
  return static_cast<DWORD>(std::max<uint64_t>(rounded, static_cast<uint64_t>(kSkinPoolSize)));
}

// Needs no window or display: the rectangles start at their bare skin positions with the origin at
// 0, and SetLayout moves them once the window is known.
CSongUI::CSongUI() {
  // Panel: the left value panel shows the tempo, the right one the volume. The mix is a new one and
  // the current slot an empty one until the song says otherwise.
  SetPanelInfo(64, 0, 75, 120, LoadResCString(kStringNewMix), LoadResCString(kStringEmptySlot));
  m_TempoMode = 1;
  m_PitchMode = 0;
  ResetLightStates();
  for (int i = 0; i < 16; ++i) m_Lights[i] = m_PreviousLights[i] = 6;
  for (int p = 0; p < kPanelHotRectCount; ++p) m_PanelHotRects[p] = kPanelHotSkinRects[p];
  for (int t = 0; t < kStudioTextRectCount; ++t) m_TextRects[t] = kStudioTextSkinRects[t];
  m_Fonts[0] = CreateFontA(14, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 1, m_FaceName);
  m_Fonts[1] = CreateFontA(14, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 1, m_FaceName);
  m_Fonts[2] = CreateFontA(14, 0, 0, 0, FW_NORMAL, 1, 0, 0, 0, 0, 0, 0, 1, m_FaceName);
  m_Fonts[3] = CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 1, m_FaceName);
  // An alias of one of the four fonts, not a fifth handle, so the destructor deletes it through
  // m_Fonts and only clears it here.
  m_CurrentFont = m_Fonts[3];
  m_Credits.SetPlacement(kCreditsXFrom, kCreditsXTo, kCreditsY, kCreditsHeight);
  LinkBubble(true);
  // Images made from an archive later (old files' pictures) take this object's display.
  GetSkinImageState().directDrawSource = [](IDirectDraw2** dd, IDirectDrawSurface2** primary) {
    // Looks the object up at call time and captures nothing, so the hook may outlive this object.
    // With no screen object both outputs stay as the caller set them.
    if (CSongUI* ui = Shell().songUI) {
      *dd = ui->GetDirectDraw();
      *primary = ui->GetPrimary();
    }
  };
}

// The order matters. The bubble link goes first, while m_Fonts[0] still identifies it and before
// its fonts are deleted; the images go before the DirectDraw objects they were made with.
CSongUI::~CSongUI() {
  LinkBubble(false);
  ReleaseImages();
  for (HFONT& f : m_Fonts) {
    if (f) DeleteObject(f);
    f = nullptr;
  }
  m_CurrentFont = nullptr;
  m_Credits.Stop();
  if (m_Credits.m_hWnd) m_Credits.DestroyWindow();
  m_Archive.Close();
  ReleaseDirectDraw();
}

// Called again by SetLayout, because the link holds copies of the origin and would otherwise keep
// the old one.
void CSongUI::LinkBubble(bool on) {
  BubbleStudioLink& link = GetBubbleStudioLink();
  if (on) {
    link.normal = m_Fonts[0];
    link.bold = m_Fonts[1];
    link.italic = m_Fonts[2];
    link.originX = m_OriginX;
    link.originY = m_OriginY;
  } else if (link.normal == m_Fonts[0]) {
    ResetBubbleStudioLink();  // only this object's fonts: a newer screen object may have linked since
  }
}

// Must come before InitDirectDraw, which centres the layout on this window and ties the clipper to
// it.
void CSongUI::SetMainWindow(CWnd* window) {
  m_pMainWnd = window;
  m_hMainWnd = window ? window->m_hWnd : nullptr;
}

void CSongUI::GetScreenOffset(int* x, int* y) const {
  if (x) *x = m_OriginX;
  if (y) *y = m_OriginY;
}

bool CSongUI::DrawingEnabled() const { return Shell().drawingEnabled == 1; }

// ---- display ----

int CSongUI::InitDirectDraw(BOOL fullScreen) {
  // A failure at any step returns at once and leaves what was already created in the members;
  // ReleaseDirectDraw copes with such a half-built set.
  if (FAILED(DirectDrawCreate(nullptr, &m_pDD, nullptr))) return kScreenFailure;
  DDSURFACEDESC mode{};
  mode.dwSize = sizeof mode;
  if (FAILED(m_pDD->GetDisplayMode(&mode))) return kScreenFailure;
  // Has to be known before ChooseSkinFile, which builds the archive name from it.
  m_DisplayDepth = static_cast<int16_t>(mode.ddpfPixelFormat.dwRGBBitCount);
  const std::string prefix = std::string(Shell().startupFolder) + "drivers\\studio2_";
  ChooseSkinFile(prefix.c_str(), m_SkinPath);
  // A green mask of 0x7E0 covers six bits, which marks the 5-6-5 layout; 5-5-5 has the mask 0x3E0.
  // Images are told this through SetGreen565.
  m_565 = (m_DisplayDepth == 16 && mode.ddpfPixelFormat.dwGBitMask == 0x7E0) ? 1 : 0;
  if (FAILED(m_pDD->SetCooperativeLevel(nullptr, DDSCL_NORMAL))) return kScreenFailure;
  if (FAILED(m_pDD->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&m_pDD2))))
    return kScreenFailure;
  DDCAPS caps{};
  caps.dwSize = sizeof caps;
  if (SUCCEEDED(m_pDD2->GetCaps(&caps, nullptr)) && (caps.dwCaps2 & DDCAPS2_NONLOCALVIDMEM))
    m_NonLocalVideoMemory = 1;
  DDSCAPS plain{DDSCAPS_OFFSCREENPLAIN};
  DWORD total = 0, free = 0;
  if (FAILED(m_pDD2->GetAvailableVidMem(&plain, &total, &free))) return kScreenFailure;
  if (fullScreen) {
    m_FullScreen = 1;
    // The mode set next has 8 bits per pixel, where the 16-bit green layout has no meaning.
    m_565 = 0;
    if (FAILED(m_pDD2->SetDisplayMode(640, 480, 8))) return kScreenFailure;
  }
  DDSURFACEDESC primary{};
  primary.dwSize = sizeof primary;
  primary.dwFlags = DDSD_CAPS;
  primary.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  if (FAILED(m_pDD2->CreateSurface(&primary, &m_pPrimary, nullptr))) return kScreenFailure;
  if (FAILED(m_pPrimary->QueryInterface(IID_IDirectDrawSurface2, reinterpret_cast<void**>(&m_pPrimary2))))
    return kScreenFailure;
  // Runs after any mode change, so the window is measured on the final display.
  SetLayout();
  if (FAILED(m_pDD2->CreateClipper(0, &m_pClipper, nullptr))) return kScreenFailure;
  // With the window attached, blits to the primary surface are confined to the window's visible
  // part.
  if (FAILED(m_pClipper->SetHWnd(0, m_hMainWnd))) return kScreenFailure;
  if (FAILED(m_pPrimary2->SetClipper(m_pClipper))) return kScreenFailure;
  return 0;
}

// Places everything from the constant skin rectangles, not from the current ones, so repeated
// calls do not add up. An 800 x 600 window with no banner gives the origin 80, 60, and the title's
// left edge moves from 215 to 295.
void CSongUI::SetLayout() {
  RECT window{0, 0, 0, 0};
  if (m_hMainWnd) GetWindowRect(m_hMainWnd, &window);
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  // A window no larger than the skin gets 0 rather than a negative offset; with no window the
  // rectangle is empty and the result is also 0.
  m_OriginX = width > kSkinWidth ? (width - kSkinWidth) / 2 : 0;
  m_OriginY = height > kSkinHeight ? (height - kSkinHeight) / 2 : 0;
  // Half the banner height moves the skin down: a banner of 20 turns a vertical origin of 60 into
  // 70.
  m_OriginY += Shell().bannerHeight / 2;
  for (int t = 0; t < kStudioTextRectCount; ++t) {
    const RECT& r = kStudioTextSkinRects[t];
    m_TextRects[t] = {r.left + m_OriginX, r.top + m_OriginY, r.right + m_OriginX, r.bottom + m_OriginY};
  }
  for (int p = 0; p < kPanelHotRectCount; ++p) {
    const RECT& r = kPanelHotSkinRects[p];
    m_PanelHotRects[p] = {r.left + m_OriginX, r.top + m_OriginY, r.right + m_OriginX, r.bottom + m_OriginY};
  }
  m_Credits.SetOrigin(m_OriginX, m_OriginY);
  LinkBubble(true);
}

// The path buffer must hold MAX_PATH characters. Call it after m_DisplayDepth and the language
// suffix are set.
void CSongUI::ChooseSkinFile(const char* prefix, char* path) {
  const std::string base = prefix ? prefix : "";
  const std::string suffix = static_cast<const char*>(m_LanguageSuffix);
  // Stays in force for depths other than 16, 24 and 32.
  const char* depthName = "8.zdf";
  if (m_DisplayDepth == 16) depthName = "16.zdf";
  if (m_DisplayDepth == 24) depthName = "24.zdf";
  if (m_DisplayDepth == 32) depthName = "32.zdf";
  std::string choice = base + suffix + depthName;
  // An archive of the display's own depth, except a 32-bit one: 32-bit pictures are never converted,
  // so only 8-bit pictures through the fallback show on a 32-bit display.
  if (m_DisplayDepth != 32 && DoesFileExist(choice)) {
    m_Fallback = 0;
  } else {
    m_Fallback = 1;
    // Drops the first choice, so the path comes out empty when no candidate exists either.
    choice.clear();
    for (const Candidate& c : kFallbacks) {
      if (!Showable(c.depth, m_DisplayDepth)) continue;
      const std::string candidate = base + (c.withSuffix ? suffix : std::string()) + c.depthName;
      if (DoesFileExist(candidate)) {
        choice = candidate;
        // Written only here. Without the fallback it keeps its earlier value, so it is meaningful
        // only together with m_Fallback.
        m_ArchiveDepth = c.depth;
        break;
      }
    }
  }
  std::snprintf(path, MAX_PATH, "%s", choice.c_str());
}

// Shows its own message for each failure, so the caller need not add one.
int CSongUI::OpenGraphicsFile() {
  if (m_Archive.Open(m_SkinPath) != 1) {
    ShowMessage(m_Archive.GetLastError() == kSharingViolation ? kStringOneInstance
                                                              : kStringCannotOpenGraphics);
    return kScreenFailure;
  }
  if (m_Archive.Load() != 1) {
    // Leaves no half-read archive open behind the error.
    m_Archive.Close();
    ShowMessage(kStringCannotLoadData);
    return kScreenFailure;
  }
  return 0;
}

// The entry must be empty, because its pointer is overwritten without a delete.
CGraphicDD* CSongUI::MakeImage(int entry, BOOL pageLock) {
  auto* image = new CGraphicDD;
  if (!image) return nullptr;
  // Stored before loading, so that ReleaseImages also deletes an image whose load fails.
  m_Images[entry] = image;
  if (image->LoadFromArchive(&m_Archive, m_hMainWnd, m_pDD2, m_pPrimary2, entry, Shell().videoMemory ? 1 : 0,
                             pageLock) != 1)
    return nullptr;
  image->SetGreen565(m_565);
  return image;
}

// Stops at the first image that fails; those already made stay in the table until ReleaseImages.
int CSongUI::LoadGraphics() {
  // The splash: a picture beside the mix named on the command line, else the drivers folder's.
  {
    // A temporary outside the image table: it is destroyed at the end of this block, while what it
    // drew stays on the screen.
    CGraphicDD splash(m_hMainWnd, m_pDD2, m_pPrimary2);
    splash.SetGreen565(m_565);
    const std::string drivers = std::string(Shell().startupFolder) + "drivers\\splash";
    std::string tries[3];
    if (Shell().mixPath[0]) {
      CString mix(Shell().mixPath);
      tries[0] = static_cast<const char*>(ChangeExtension(mix, "bmp"));
    }
    tries[1] = drivers + static_cast<const char*>(m_LanguageSuffix) + ".bmp";
    tries[2] = drivers + ".bmp";
    for (const std::string& path : tries) {
      // The first try is empty when no mix was named on the command line.
      if (path.empty()) continue;
      if (splash.LoadFromBmpFile(path.c_str(), m_OriginX, m_OriginY, m_DisplayDepth)) {
        splash.Draw(m_hMainWnd, m_OriginX, m_OriginY);
        m_SplashShown = 1;
        break;
      }
    }
  }

  CGraphicDD* startup = MakeImage(kSkinStartupPicture, TRUE);
  // The palette is needed on an 8-bit display, and also when 8-bit pictures are shown on a deeper
  // one. Testing m_ArchiveDepth alone would not do: a 16-bit display with its own archive still
  // holds the initial 8 there.
  const BOOL withPalette = (m_DisplayDepth == 8 || (m_Fallback && m_ArchiveDepth == 8)) ? 1 : 0;
  if (!startup || startup->Reload(m_OriginX, m_OriginY, m_DisplayDepth, withPalette) != 1)
    return kScreenFailure;
  // A splash keeps the screen and its colours; CloseSplash applies the start-up palette later.
  if (!m_SplashShown) {
    startup->ApplyPalette();
    startup->Draw(m_hMainWnd, m_OriginX, m_OriginY);
  }
  // Nothing presents the screen during the pause: the picture must be in the window before it.
  plivex_display::PresentScreen();
  Sleep(g_screens.splashPauseMs);

  const auto load = [&](int entry, BOOL pageLock) {
    CGraphicDD* image = MakeImage(entry, pageLock);
    return image && image->Reload(m_OriginX, m_OriginY, m_DisplayDepth, FALSE) == 1;
  };
  for (int entry = 11; entry <= kSkinEntryCount; ++entry) {
    // Skips entry numbers that have no picture to load, which stay null in the table.
    if (!IsSkinEntryLoaded(entry)) continue;
    if (!load(entry, TRUE)) return kScreenFailure;
  }
  if (!load(kSkinMainMenuBackdrop, TRUE)) return kScreenFailure;
  // Page locking is a setting for these backdrops, while the other images always ask for it.
  const BOOL backdropLock = Engine().graphicsValue ? 1 : 0;
  for (int entry :
       {kSkinRemixBackdrop, kSkinRemixHelpBackdrop, kSkinCreditsBackdrop, kSkinCreditsHelpBackdrop,
        kSkinRecordingBackdrop, kSkinRecordingHelpBackdrop, kSkinSpareBackdrop}) {
    if (!load(entry, backdropLock)) return kScreenFailure;
  }
  return 0;
}

// Does nothing unless a splash was drawn. Otherwise it blackens the start-up picture and applies
// the palette that LoadGraphics held back.
void CSongUI::CloseSplash() {
  if (!m_SplashShown) return;
  CGraphicDD* startup = m_Images[kSkinStartupPicture];
  if (startup) {
    startup->FillBlack();
    startup->ApplyPalette();
  }
}

// Returns 0 when there is no primary surface, when it cannot be restored, or when the skin is not
// loaded yet. A 1 says only that the images were gone through, as their own results are not
// checked.
int CSongUI::RestoreSurfaces() {
  if (!m_pPrimary2) return 0;
  CWaitCursor wait;
  // The primary surface comes first; if it cannot be restored, the images are not attempted.
  const HRESULT hr = m_pPrimary2->Restore();
  if (FAILED(hr)) {
    ShowMessageText(FormatStringId(kStringRestorePrimaryFailed, {static_cast<int32_t>(hr)}).c_str());
    return 0;
  }
  if (!m_Images[kSkinRemixBackdrop]) return 0;
  const auto restore = [&](int entry) {
    if (CGraphicDD* image = m_Images[entry]) image->RestoreIfLost(m_OriginX, m_OriginY);
  };
  restore(kSkinMainMenuBackdrop);
  if (CGraphicDD* startup = m_Images[kSkinStartupPicture]) {
    // Restoring a lost surface brings back its memory but not its contents, so the picture is read
    // again, here with its palette.
    if (m_DisplayDepth == 8 && startup->GetSurface() &&
        startup->GetSurface()->IsLost() == DDERR_SURFACELOST) {
      startup->GetSurface()->Restore();
      startup->Reload(m_OriginX, m_OriginY, m_DisplayDepth, TRUE);
    }
    restore(kSkinStartupPicture);
  }
  for (int entry : {kSkinRemixBackdrop, kSkinRemixHelpBackdrop, kSkinCreditsBackdrop, kSkinRecordingBackdrop,
                    kSkinRecordingHelpBackdrop, kSkinSpareBackdrop, kSkinCreditsHelpBackdrop})
    restore(entry);
  // Lock, solo and FX lights, then the light sets, the lamps, buttons, counters and the input meter:
  // the rest of the skin in entry order.
  for (int entry = kSkinLockLit; entry <= kSkinUnused130; ++entry) restore(entry);
  // With the loops before and after, this covers entries 11 to kSkinEntryCount once each; entries
  // without an image are skipped by the lambda.
  for (int entry = 11; entry < kSkinLockLit; ++entry) restore(entry);
  for (int entry = kSkinUnused130 + 1; entry <= kSkinEntryCount; ++entry) restore(entry);
  return 1;
}

// Releases the clipper and surfaces before the DirectDraw interfaces that made them. Clearing the
// pointers makes a second call harmless.
void CSongUI::ReleaseDirectDraw() {
  if (!m_pDD) return;
  if (m_pClipper) m_pClipper->Release();
  if (m_pPrimary2) m_pPrimary2->Release();
  if (m_pPrimary) m_pPrimary->Release();
  if (m_pDD2) m_pDD2->Release();
  m_pDD->Release();
  m_pClipper = nullptr;
  m_pPrimary2 = nullptr;
  m_pPrimary = nullptr;
  m_pDD2 = nullptr;
  m_pDD = nullptr;
}

// Clears each pointer through the reference, so that GetImage returns null and DrawImage draws
// nothing afterwards.
void CSongUI::ReleaseImages() {
  for (CGraphicDD*& image : m_Images) {
    delete image;
    image = nullptr;
  }
  for (CGraphicDD*& glyph : m_Glyphs) {
    delete glyph;
    glyph = nullptr;
  }
}

CGraphicDD* CSongUI::GetImage(int entry) const {
  return entry >= 1 && entry <= kSkinEntryCount ? m_Images[entry] : nullptr;
}

void CSongUI::DrawImage(int entry) {
  if (CGraphicDD* image = GetImage(entry)) image->Draw(m_hMainWnd, m_OriginX, m_OriginY);
}

// ---- whole screens ----

void CSongUI::Redraw() {
  // Painting a whole screen now would cover the open bubble.
  if (Shell().bubbleHelp && Shell().bubbleHelp->IsShowing()) return;
  switch (m_ScreenType) {
    case kScreenRemix:
    case kScreenRemixAlt:
    case kScreenRemixFromDialog:
    case kScreenRecordingFromLoadTrack:
      // These types do not survive a redraw: ShowRemixingStudio sets the type to kScreenRemix.
      ShowRemixingStudio();
      break;
    case kScreenCredits:
      ShowCredits();
      break;
    case kScreenRecording:
      ShowRecordingStudio();
      break;
    case kScreenMainMenu:
      ShowMainMenu();
      break;
    default:
      // Reached while the type is still kScreenLoading, among others, so a redraw then moves on to
      // the remixing studio.
      RedrawStudio();
      break;
  }
}

static bool HelpOn() { return Shell().bubbleHelp && Shell().bubbleHelp->IsHelpOn(); }

void CSongUI::KeepSongMixName() {
  // With its size, as every other showing of the name has it.
  if (CSong* song = Shell().song) {
    CString sizeText;
    song->GetSizeText(sizeText);
    // Cuts the text to the 79 characters that fit. Without a song the old name stays.
    std::snprintf(m_MixName, sizeof m_MixName, "%s", sizeText.c_str());
  }
}

void CSongUI::ShowRemixingStudio() {
  // Recorded on every call, even a repaint: coming from the credits gives previous 3 and current
  // 0, and a second call makes both 0.
  m_PreviousScreenType = m_ScreenType;
  // Set before any drawing, because the panel texts appear only on the remixing types.
  m_ScreenType = kScreenRemix;
  m_Credits.Stop();
  DrawImage(HelpOn() ? kSkinRemixHelpBackdrop : kSkinRemixBackdrop);
  if (CSong* song = Shell().song; song && song->IsPlaying()) {
    DrawTransportButtonLit(1);
    if (song->GetModeWord() & kModeRecord)
      DrawTransportButtonLit(2);
    else
      DrawTransportButton(2);
    DrawTransportButton(0);
  }
  DrawAllTrackLights();
  DrawHelpQuitButton(0, HelpOn() ? 1 : 0);
  DrawHelpQuitButton(1, 0);
  ResetMeterLamps();
  DrawMeterCount(0);
  // The song's mix name first, so that the panel shows this mix and not the one before it.
  KeepSongMixName();
  ShowPanel();
}

void CSongUI::ShowCredits() {
  m_PreviousScreenType = m_ScreenType;
  m_ScreenType = kScreenCredits;
  DrawImage(HelpOn() ? kSkinCreditsHelpBackdrop : kSkinCreditsBackdrop);
  if (HelpOn())
    DrawCreditsButtonPressed(0);
  else
    DrawCreditsButtonNormal(0);
  DrawCreditsButtonNormal(1);
  DrawCreditsButtonNormal(2);
  // Placement, origin and picture are given afresh before each Start, so a layout change since the
  // last showing is taken up.
  m_Credits.SetPlacement(kCreditsXFrom, kCreditsXTo, kCreditsY, kCreditsHeight);
  m_Credits.SetOrigin(m_OriginX, m_OriginY);
  m_Credits.SetPicture(kCreditsPictureName);
  m_Credits.Start();
  DrawTitle(LoadResCString(kStringClickToQuit));
}

void CSongUI::ShowRecordingStudio() {
  // Unlike the other screens this one does not record the previous type, so GetPreviousScreenType
  // keeps the value it had before.
  m_ScreenType = kScreenRecording;
  m_Credits.Stop();
  DrawImage(HelpOn() ? kSkinRecordingHelpBackdrop : kSkinRecordingBackdrop);
  for (int button = 0; button < 6; ++button) DrawRecordingButtonNormal(button);
  DrawHelpQuitButton(0, HelpOn() ? 1 : 0);
  DrawHelpQuitButton(1, 0);
  ResetMeterLamps();
  DrawTitle();
}

void CSongUI::ShowMainMenu() {
  m_PreviousScreenType = m_ScreenType;
  m_ScreenType = kScreenMainMenu;
  m_Credits.Stop();
  DrawImage(kSkinMainMenuBackdrop);
  for (int button = 0; button < 7; ++button) DrawMainMenuButtonNormal(button);
  DrawHelpQuitButton(0, HelpOn() ? 1 : 0);
  DrawHelpQuitButton(1, 0);
}

void CSongUI::QuitWithMovie() {
  // The closing movie is an outside program this studio does not have; the window closes at once.
  if (!m_hMainWnd) return;
  // Set before the message is posted, so the flag is already there when WM_CLOSE is handled.
  // Without a window neither happens.
  m_QuitSettled = true;
  PostMessage(m_hMainWnd, WM_CLOSE, 0, 0);
}

// Reading clears the flag, so one settled quit excuses one close and a later one asks again.
bool CSongUI::TakeQuitSettled() {
  const bool settled = m_QuitSettled;
  m_QuitSettled = false;
  return settled;
}

// May be called at any time, as it does nothing when there is no screen object.
void RedrawStudio() {
  if (CSongUI* ui = Shell().songUI) ui->ShowRemixingStudio();
}
