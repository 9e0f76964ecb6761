/*
 * Maps mouse positions on the studio's screens to elements, and presses, drags and releases to
 * keys and commands. The hit tests try rectangles in a fixed order, the first match wins, and they
 * set the bubble help as they go. The mouse functions work as a sequence over the state in
 * CSongUI::Mouse: a press records what was hit and the values at that moment, a drag computes from
 * those values, and a release turns the record into a command and in most cases clears it. Most
 * commands are therefore given on release, by what was pressed and not by where the mouse was let
 * go. While the credits are shown, the remixing functions forward to the credits ones or do
 * nothing.
 */
#include "ui/screens/hit_tests.h"

#include <algorithm>

#include "app/state/shell_state.h"
#include "platform/win/messages.h"
#include "song/song.h"
#include "song/trk.h"
#include "ui/help/bubble_help.h"
#include "ui/screens/song_ui.h"
#include "ui/screens/studio_codes.h"

namespace {

constexpr int kMenuButtonInset = 40;  // the Remixing and Recording buttons' dead border

// Pressed elements.
constexpr int16_t kNoPress = -1;
// One field, pressedElement, holds presses of several kinds, so their ranges must not overlap:
// transport buttons use 0-5, the recording studio's 16-21, the main menu's 22-28, and help, quit
// and visit-web 48-50.
constexpr int16_t kPressRecordingFirst = 16;
constexpr int16_t kPressMenuFirst = 22;
// This value and the next two must stay consecutive and in this order: CreditsMouseDown stores
// kPressHelp + b for its buttons 0 to 2.
constexpr int16_t kPressHelp = 48;
constexpr int16_t kPressQuit = 49;
constexpr int16_t kPressVisitWeb = 50;
// Lies outside the slots 0-15; kNoButton likewise lies outside the buttons 0-5, so the range test
// in RemixDrag rejects it.
constexpr int16_t kNoLight = 99;
constexpr int16_t kNoButton = 99;

// Remixing panel buttons.
constexpr int kButtonLoadTrack = 0;
constexpr int kButtonCut = 1;
// The four arrows must stay consecutive, since RemixDrag and RemixDoubleClick recognise them by
// range.
constexpr int kButtonLeft = 2;
constexpr int kButtonRight = 3;
constexpr int kButtonDown = 4;
constexpr int kButtonUp = 5;

// Transport buttons.
constexpr int kStop = 0, kPlay = 1, kRecord = 2, kOpen = 3, kSave = 4, kExport = 5;

// Right and bottom edges are outside: with left 10 and right 20, x from 10 to 19 hits.
// Neighbouring rectangles thus share no point, and an empty one holds none, which is how elements
// without an image drop out of the tests.
bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

void Caption(const char* key, UINT id) {
  if (CBubbleHelp* bubble = Shell().bubbleHelp) bubble->SetKeyAndCaption(key, id);
}

// The image whose rectangle stands for a panel rectangle in the bubble's anchor.
CGraphicDD& PanelImage() {
  // One object serves all the panels, so a pointer handed out earlier shows the rectangle of the
  // latest panel hit. A caller must use it before the next hit test.
  static CGraphicDD image;
  return image;
}

bool Playing(const CSong* song) { return song && song->IsPlaying(); }

// On a miss *image is left untouched, so tests can be chained; Nothing() clears it at the end of a
// chain.
bool HitEntry(CSongUI& ui, int entry, int x, int y, CGraphicDD** image) {
  if (!Inside(SkinHotRect(ui, entry), x, y)) return false;
  if (image) *image = ui.GetImage(entry);
  return true;
}

int Nothing(CGraphicDD** image) {
  if (image) *image = nullptr;
  Caption("hlpx_none", 0);
  return kNoElement;
}

// Sets *index only on a hit, to 0 for help or 1 for quit. Screen buttons use the same numbers, so
// an index from a hit test does not identify an element by itself; the image and the help key tell
// them apart.
bool HelpOrQuit(CSongUI& ui, int x, int y, CGraphicDD** image, int* index) {
  if (HitEntry(ui, kSkinHelpOff, x, y, image)) {
    Caption("hlpx_help_off", 183);
    *index = 0;
    return true;
  }
  if (HitEntry(ui, kSkinQuitNormal, x, y, image)) {
    Caption("hlpx_quit", 184);
    *index = 1;
    return true;
  }
  return false;
}

// The text has no skin image of its own, so the shared panel image is given its rectangle and
// stands in as the anchor.
bool MixNameLine(CSongUI& ui, int x, int y, CGraphicDD** image) {
  if (!Inside(ui.GetTextRect(kTextMixName), x, y)) return false;
  PanelImage().SetDestRect(ui.GetTextRect(kTextMixName));
  if (image) *image = &PanelImage();
  Caption("hlpx_mix_megs_display", 0);
  return true;
}

bool MeterLamp(CSongUI& ui, int x, int y, CGraphicDD** image) {
  for (int meter = 0; meter < 2; ++meter) {
    for (int lamp = 0; lamp < kSkinMeterLamps; ++lamp) {
      if (HitEntry(ui, SkinMeterLampEntry(meter, lamp, false), x, y, image)) {
        Caption("hlpx_meter_lights", 0);
        return true;
      }
    }
  }
  return false;
}

// Gives the panel button 0-5, or -1 for none; unlike the public functions it does not use
// kNoElement, so callers test for >= 0.
int ButtonAt(CSongUI& ui, int x, int y) {
  for (int b = 0; b < 6; ++b)
    if (Inside(SkinHotRect(ui, SkinRemixButtonEntry(b, true)), x, y)) return b;
  return -1;
}

int TransportAt(CSongUI& ui, int x, int y) {
  for (int b = 0; b < 6; ++b)
    if (Inside(SkinHotRect(ui, SkinTransportEntry(b, true)), x, y)) return b;
  return -1;
}

// The command of an arrow button by the panels' modes.
int ArrowCommand(CSongUI& ui, int button) {
  // The two modes are independent: the left and right arrows follow the tempo mode alone, the down
  // and up arrows the pitch mode alone.
  const bool tempo = ui.IsTempoMode() != 0;
  const bool pitch = ui.IsPitchMode() != 0;
  switch (button) {
    case kButtonLeft:
      return tempo ? kCmdTempoDown : kCmdPanLeft;
    case kButtonRight:
      return tempo ? kCmdTempoUp : kCmdPanRight;
    case kButtonDown:
      return pitch ? kCmdPitchDown : kCmdVolumeDown;
    case kButtonUp:
      return pitch ? kCmdPitchUp : kCmdVolumeUp;
    default:
      return kNoElement;
  }
}

// Whether the point is inside the image's rectangle less `inset` on every side.
bool InsideInset(const RECT& r, int inset, int x, int y) {
  // With an inset of 40, a button from x 100 to 300 answers from 140 to 259. A rectangle narrower
  // than twice the inset turns inside out and holds no point, and so does the empty rectangle of a
  // missing image.
  const RECT in{r.left + inset, r.top + inset, r.right - inset, r.bottom - inset};
  return Inside(in, x, y);
}

HCURSOR HandCursor() {
  static HCURSOR hand = LoadCursor(nullptr, IDC_HAND);  // the program's own hand, loaded once
  return hand;
}

}  // namespace

RECT SkinHotRect(const CSongUI& ui, int entry) {
  const CGraphicDD* image = ui.GetImage(entry);
  if (!image) return RECT{0, 0, 0, 0};
  // With the origin at (10, 20), a 30 by 20 image whose home is (100, 50) gives {110, 70, 140,
  // 90}.
  int ox = 0, oy = 0;
  ui.GetScreenOffset(&ox, &oy);
  const int left = ox + image->GetHomeX(), top = oy + image->GetHomeY();
  return RECT{left, top, left + image->GetWidth(), top + image->GetHeight()};
}

// ---- hit tests ----

int LightAt(CSongUI& ui, int x, int y) {
  for (int slot = 0; slot < 16; ++slot)
    if (Inside(SkinHotRect(ui, SkinLightEntry(0, slot)), x, y)) return slot;
  return kNoElement;
}

// The order of the tests matters. The name texts come before the line rectangles around them,
// which answer with nothing and so also hide whatever is tested later at the same point. Several
// elements share index 1, among them the play button, quit, both name texts, the meter lamps and
// the pulse display.
int RemixHitTest(CSongUI& ui, int x, int y, CGraphicDD** image) {
  if (ui.GetScreenType() == kScreenCredits) return Nothing(image);
  static constexpr struct {
    const char* key;
    UINT caption;
  } kTransport[6] = {{"hlpx_stop_mix", 193}, {"hlpx_play_mix", 192}, {"hlpx_record_mix", 194},
                     {"hlpx_open_mix", 177}, {"hlpx_save_mix", 178}, {"hlpx_export", 179}};
  // The loop index serves as skin entry, table row and returned element, so kTransport must keep
  // the order of kStop to kExport.
  for (int b = 0; b < 6; ++b) {
    if (HitEntry(ui, SkinTransportEntry(b, true), x, y, image)) {
      Caption(kTransport[b].key, kTransport[b].caption);
      return b;
    }
  }
  const bool tempo = ui.IsTempoMode() != 0;
  const bool pitch = ui.IsPitchMode() != 0;
  for (int b = 0; b < 6; ++b) {
    if (!HitEntry(ui, SkinRemixButtonEntry(b, true), x, y, image)) continue;
    if (b == kButtonLoadTrack) Caption("hlpx_load_track", 196);
    if (b == kButtonCut) Caption("hlpx_cut_sound", 197);
    if (b == kButtonLeft || b == kButtonRight)
      tempo ? Caption("hlpx_tempo_buttons", 623) : Caption("hlpx_pan_buttons", 614);
    if (b == kButtonDown || b == kButtonUp)
      pitch ? Caption("hlpx_pitch_buttons", 615) : Caption("hlpx_volume_buttons", 622);
    return b;
  }
  int index = 0;
  if (HelpOrQuit(ui, x, y, image, &index)) return index;
  if (MixNameLine(ui, x, y, image)) return 1;
  if (Inside(ui.GetTextRect(kTextTrackName), x, y)) {
    PanelImage().SetDestRect(ui.GetTextRect(kTextTrackName));
    if (image) *image = &PanelImage();
    Caption("hlpx_track_name_display", 0);
    return 1;
  }
  // The lines' own panel rectangles around the texts are not elements.
  if (Inside(ui.GetPanelHotRect(kHotMixLine), x, y) || Inside(ui.GetPanelHotRect(kHotTrackLine), x, y))
    return Nothing(image);
  if (Inside(ui.GetPanelHotRect(kHotLeftPanel), x, y)) {
    PanelImage().SetDestRect(ui.GetPanelHotRect(kHotLeftPanel));
    if (image) *image = &PanelImage();
    tempo ? Caption("hlpx_tempo_panel", 619) : Caption("hlpx_panning_panel", 618);
    return 2;
  }
  if (Inside(ui.GetPanelHotRect(kHotRightPanel), x, y)) {
    PanelImage().SetDestRect(ui.GetPanelHotRect(kHotRightPanel));
    if (image) *image = &PanelImage();
    pitch ? Caption("hlpx_pitch_panel", 620) : Caption("hlpx_volume_panel", 621);
    return 3;
  }
  // The comma expression sets the caption first and then returns the number after it.
  if (HitEntry(ui, kSkinLockUnlit, x, y, image)) return Caption("hlpx_remix_lock", 0), 17;
  if (HitEntry(ui, kSkinSoloUnlit, x, y, image)) return Caption("hlpx_remix_solo", 0), 18;
  if (HitEntry(ui, kSkinFxUnlit, x, y, image)) return Caption("hlpx_remix_FX", 0), 19;
  if (MeterLamp(ui, x, y, image)) return 1;
  // Collects the smallest rectangle around the four beat counters, so the gaps between them count
  // as part of the display. It stays empty, and is not hit, when none of the images exists.
  RECT pulse{0, 0, 0, 0};
  for (int beat = 1; beat <= 4; ++beat) {
    const RECT r = SkinHotRect(ui, SkinBeatCounterEntry(beat));
    // A missing image gives {0, 0, 0, 0}; merged in, it would stretch the area to the screen's
    // corner.
    if (r.right <= r.left) continue;
    if (pulse.right <= pulse.left) {
      pulse = r;
    } else {
      // For example {10, 5, 20, 15} and {24, 5, 34, 15} merge into {10, 5, 34, 15}.
      pulse = {std::min(pulse.left, r.left), std::min(pulse.top, r.top), std::max(pulse.right, r.right),
               std::max(pulse.bottom, r.bottom)};
    }
  }
  if (Inside(pulse, x, y)) {
    PanelImage().SetDestRect(pulse);
    if (image) *image = &PanelImage();
    Caption("hlpx_remix_pulse", 0);
    return 1;
  }
  return Nothing(image);
}

int MainMenuHitTest(CSongUI& ui, int x, int y, CGraphicDD** image) {
  static constexpr struct {
    const char* key;
    UINT caption;
  } kButtons[7] = {{"hlpx_new_mix", 176},  {"hlpx_open_mix", 177}, {"hlpx_save_mix", 178},
                   {"hlpx_export", 179},   {"hlpx_options", 180},  {"hlpx_remixing", 182},
                   {"hlpx_recording", 181}};
  for (int b = 0; b < 7; ++b) {
    const int entry = SkinMainMenuButtonEntry(b, true);
    // Rows 5 and 6, remixing and recording, have the dead border. A point in it goes on to the
    // later tests and may end as nothing. MainMenuMouseDown uses the same inset, so what shows
    // help is also what can be pressed.
    const int inset = b >= 5 ? kMenuButtonInset : 0;
    if (!InsideInset(SkinHotRect(ui, entry), inset, x, y)) continue;
    if (image) *image = ui.GetImage(entry);
    Caption(kButtons[b].key, kButtons[b].caption);
    return b;
  }
  int index = 0;
  if (HelpOrQuit(ui, x, y, image, &index)) return index;
  if (MixNameLine(ui, x, y, image)) return 1;
  return Nothing(image);
}

int CreditsHitTest(CSongUI& ui, int x, int y, CGraphicDD** image) {
  StudioMouseState& m = ui.Mouse();
  if (HitEntry(ui, SkinCreditsButtonEntry(0, true), x, y, image)) return Caption("hlpx_help_off", 183), 0;
  if (HitEntry(ui, SkinCreditsButtonEntry(1, true), x, y, image)) return Caption("hlpx_back", 185), 1;
  if (HitEntry(ui, SkinCreditsButtonEntry(2, true), x, y, image)) {
    Caption("hlpx_visitwww", 690);
    ui.DrawCreditsButtonPressed(2);
    SetCursor(HandCursor());
    // Remembers that the hand cursor and the pressed picture are showing, so the first call that
    // finds the point off all three buttons puts both back, and later calls there leave the cursor
    // alone.
    m.webHighlight = 1;
    return 2;
  }
  if (m.webHighlight) {
    m.webHighlight = 0;
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    ui.DrawCreditsButtonNormal(2);
  }
  return Nothing(image);
}

// Takes no account of whether a recording is running: a button shows its help even when
// RecordingMouseDown would ignore a press on it.
int RecordingHitTest(CSongUI& ui, int x, int y, CGraphicDD** image) {
  static constexpr struct {
    const char* key;
    UINT caption;
  } kButtons[6] = {{"hlpx_stop_recording", 208}, {"hlpx_play_recording", 209}, {"hlpx_record_recording", 210},
                   {"hlpx_load_to_mix", 211},    {"hlpx_save_wav", 212},       {"hlpx_back", 195}};
  for (int b = 0; b < 6; ++b) {
    if (HitEntry(ui, SkinRecordingButtonEntry(b, true), x, y, image)) {
      Caption(kButtons[b].key, kButtons[b].caption);
      return b;
    }
  }
  int index = 0;
  if (HelpOrQuit(ui, x, y, image, &index)) return index;
  if (MixNameLine(ui, x, y, image)) return 1;
  if (MeterLamp(ui, x, y, image)) return 1;
  return Nothing(image);
}

// ---- the remixing studio's mouse ----

int RemixMouseDown(CSongUI& ui, int x, int y, CSong* song) {
  if (ui.GetScreenType() == kScreenCredits) return CreditsMouseDown(ui, x, y);
  StudioMouseState& m = ui.Mouse();
  m.pressedElement = kNoPress;
  // Both points start equal, so a release without any move in between counts as a click on an
  // arrow.
  m.pressPoint = m.lastPoint = POINT{x, y};
  m.dragged = 0;
  const bool playing = Playing(song);

  const int transport = TransportAt(ui, x, y);
  if (transport >= 0) {
    switch (transport) {
      case kStop:
        if (playing) {
          ui.DrawTransportButtonLit(kStop);
          m.pressedElement = kStop;
        }
        break;
      case kPlay:
        // While playing, the button is not redrawn, but the press is still recorded and the
        // release still gives kCmdPlay.
        if (!playing) ui.DrawTransportButtonLit(kPlay);
        m.pressedElement = kPlay;
        break;
      case kRecord:
        if (playing || !song) break;
        // The flags are added with OR, so the other bits of the mode word survive. They are set
        // before the returned key can start anything.
        song->SetModeWord(static_cast<WORD>(song->GetModeWord() | kModePlayBack | kModeRecord));
        ui.DrawTransportButtonLit(kRecord);
        ui.DrawTransportButtonLit(kPlay);
        m.pressedElement = kRecord;
        return VK_RETURN;  // recording starts at once
      default:
        // Open, save and export are ignored while the song plays.
        if (!playing) {
          ui.DrawTransportButtonLit(transport);
          m.pressedElement = static_cast<int16_t>(transport);
        }
        break;
    }
    return kNoElement;
  }

  const int light = LightAt(ui, x, y);
  if (light != kNoElement) {
    // The key is given now and once more by RemixMouseUp, which finds the slot here.
    m.pressedLight = static_cast<int16_t>(light);
    return kSlotKeys[light];
  }

  const int button = ButtonAt(ui, x, y);
  if (button >= 0) {
    m.pressedButton = static_cast<int16_t>(button);
    CTrk* track = song ? song->GetCurrentTrack() : nullptr;
    // The values at the press are kept because RemixDrag adds the whole distance from the press
    // point to them; adding to the current value on each move would count the same distance again
    // and again. Without a track or a song, fixed defaults stand in.
    m.dragStartPan = track ? track->GetPan() : 64;
    m.dragStartVolume = track ? track->GetVolume() : 75;
    m.dragStartTranspose = track ? track->GetTranspose() : 0;
    m.dragStartTempo = song ? static_cast<int32_t>(song->GetTempo()) : 120;
    if (button == kButtonLoadTrack || button == kButtonCut) {
      // Load and cut are refused during playback: with kNoButton stored, the release finds nothing
      // to do. The arrows stay usable while the song plays.
      if (playing)
        m.pressedButton = kNoButton;
      else
        ui.DrawRemixButtonPressed(button);
    } else {
      ui.DrawRemixButtonPressed(button);
    }
    return kNoElement;
  }

  if (Inside(ui.GetPanelHotRect(kHotLeftPanel), x, y)) {
    // Each click shows the other value of the panel.
    if (ui.IsTempoMode())
      ui.ShowPan(song && song->GetCurrentTrack() ? song->GetCurrentTrack()->GetPan() : ui.GetPan());
    else
      ui.ShowTempo(song ? static_cast<int>(song->GetTempo()) : ui.GetTempo());
    return kNoElement;
  }
  // Works like the left panel, with pitch and volume. The value comes from the current track or,
  // without one, from the screen object itself.
  if (Inside(ui.GetPanelHotRect(kHotRightPanel), x, y)) {
    CTrk* track = song ? song->GetCurrentTrack() : nullptr;
    if (ui.IsPitchMode())
      ui.ShowVolume(track ? track->GetVolume() : ui.GetVolume());
    else
      ui.ShowPitch(track ? track->GetTranspose() : ui.GetPitch());
    return kNoElement;
  }

  if (Inside(SkinHotRect(ui, kSkinHelpOff), x, y)) {
    ui.DrawHelpQuitButton(0, TRUE);
    m.pressedElement = kPressHelp;
  } else if (Inside(SkinHotRect(ui, kSkinQuitNormal), x, y) && !playing) {
    ui.DrawHelpQuitButton(1, TRUE);
    m.pressedElement = kPressQuit;
  }
  return kNoElement;
}

// Looks at the record of the press in the order element, light, button, and ignores the position
// given. Only the arrows depend on where the mouse has been, through lastPoint and dragged.
int RemixMouseUp(CSongUI& ui, int x, int y, CSong* song) {
  if (ui.GetScreenType() == kScreenCredits) return CreditsMouseUp(ui, x, y);
  StudioMouseState& m = ui.Mouse();
  const bool playing = Playing(song);
  switch (m.pressedElement) {
    case kStop:
      ui.DrawTransportButton(kPlay);
      ui.DrawTransportButton(kRecord);
      ui.DrawTransportButton(kStop);
      m.pressedElement = kNoPress;
      return kCmdStop;
    case kPlay:
      // pressedElement stays kPlay here, unlike in the other cases. RemixDoubleClick relies on it
      // to recognise the second click on Play and clears it, so the release after that does not
      // give the command twice.
      if (song) song->SetModeWord(static_cast<WORD>(song->GetModeWord() | kModePlayBack));
      return kCmdPlay;
    case kRecord:
      // The press has already given the key that starts recording, so the release only clears the
      // record.
      m.pressedElement = kNoPress;
      return kNoElement;
    case kOpen:
      ui.DrawTransportButton(kOpen);
      m.pressedElement = kNoPress;
      return kCmdOpenMix;
    case kSave:
      ui.DrawTransportButton(kSave);
      m.pressedElement = kNoPress;
      return kCmdSaveMix;
    case kExport:
      m.pressedElement = kNoPress;
      // The press was taken while nothing played, so playback began before the release. It is
      // stopped instead of exporting.
      if (playing) {
        ui.DrawTransportButton(kPlay);
        ui.DrawTransportButton(kRecord);
        ui.DrawTransportButton(kExport);
        return kCmdStop;
      }
      ui.DrawTransportButton(kExport);
      return kCmdExport;
    case kPressHelp:
      m.pressedElement = kNoPress;
      return kStudioHelp;
    case kPressQuit:
      if (!playing) {
        m.pressedElement = kNoPress;
        return kCmdQuit;
      }
      break;
    default:
      break;
  }
  if (m.pressedLight != kNoLight) {
    const int slot = m.pressedLight;
    m.pressedLight = kNoLight;
    // The mask keeps the index within the sixteen keys.
    return kSlotKeys[slot & 15];
  }
  if (m.pressedButton == kNoButton) return kNoElement;
  const int button = m.pressedButton;
  m.pressedButton = kNoButton;
  // Drawn before the click test below, so the button also comes up after a drag that gives no
  // command.
  ui.DrawRemixButtonNormal(button);
  if (button == kButtonLoadTrack) return kCmdLoadTrack;
  if (button == kButtonCut) return kCmdCut;
  // An arrow acts as a click only when the mouse was let go where it was pressed, without a drag on
  // the way (a drag out and back has already changed the value).
  if (m.dragged || m.lastPoint.x != m.pressPoint.x || m.lastPoint.y != m.pressPoint.y) return kNoElement;
  return ArrowCommand(ui, button);
}

int RemixDrag(CSongUI& ui, int x, int y, CSong* song) {
  if (ui.GetScreenType() == kScreenCredits) return kNoElement;
  StudioMouseState& m = ui.Mouse();
  // Stored before the checks below, since RemixMouseUp compares it with the press point whatever
  // is being dragged.
  m.lastPoint = POINT{x, y};
  const int button = m.pressedButton;
  // Lets only the four arrows through; load, cut and kNoButton fall outside the range.
  if (button < kButtonLeft || button > kButtonUp || !song) return kNoElement;
  // Stays set until the next press, even if the mouse returns to its start. A vertical move sets
  // it too, although only the horizontal distance changes a value.
  if (x != m.pressPoint.x || y != m.pressPoint.y) m.dragged = 1;
  const int dx = x - m.pressPoint.x;
  // Tempo, pitch and volume move one step per two pixels, pan one per pixel. From tempo 120, 30
  // pixels to the right give 135; from pan 64 they give 94. The division drops the remainder
  // toward zero, so one pixel either way changes none of the halved values.
  const int d = dx / 2;
  CTrk* track = song->GetCurrentTrack();
  if (button == kButtonLeft || button == kButtonRight) {
    if (ui.IsTempoMode()) {
      if (d != 0) {
        const int tempo = std::clamp(m.dragStartTempo + d, 20, 999);
        // The song is called only when the value differs, so moves that give the same step or push
        // against a limit cause no further calls.
        if (static_cast<float>(tempo) != song->GetTempo()) song->SetTempo(static_cast<float>(tempo), 1);
      }
    } else if (dx != 0 && track) {
      const int pan = std::clamp(m.dragStartPan + dx, 0, 127);
      if (pan != track->GetPan()) song->SetPan(static_cast<BYTE>(pan), 1);
    }
  } else if (ui.IsPitchMode()) {
    if (d != 0 && track) {
      const int pitch = std::clamp(m.dragStartTranspose + d, -24, 24);
      if (pitch != track->GetTranspose()) song->SetTranspose(pitch, 1);
    }
  } else if (d != 0 && track) {
    const int volume = std::clamp(m.dragStartVolume + d, 0, 100);
    if (volume != track->GetVolume()) song->SetVolume(static_cast<BYTE>(volume), 1);
  }
  return kNoElement;
}

int RemixDoubleClick(CSongUI& ui, int x, int y, CSong* song) {
  if (ui.GetScreenType() == kScreenCredits) return CreditsMouseDown(ui, x, y);
  StudioMouseState& m = ui.Mouse();
  (void)song;
  // The first click has already given the play command; the second one is swallowed.
  if (m.pressedElement == kPlay) {
    m.pressedElement = kNoPress;
    return kNoElement;
  }
  if (m.pressedElement != kNoPress) return kNoElement;
  const int light = LightAt(ui, x, y);
  if (light != kNoElement) return kSlotKeys[light];
  const int button = ButtonAt(ui, x, y);
  if (button == kButtonLoadTrack) return kCmdLoadTrack;
  if (button == kButtonCut) return kCmdCut;
  if (button >= kButtonLeft) {
    // The arrow acts at once and is recorded as pressed, so the release that follows is handled by
    // RemixMouseUp like any other.
    m.pressedButton = static_cast<int16_t>(button);
    ui.DrawRemixButtonPressed(button);
    return ArrowCommand(ui, button);
  }
  return kNoElement;
}

// ---- the main menu ----

int MainMenuMouseDown(CSongUI& ui, int x, int y) {
  StudioMouseState& m = ui.Mouse();
  CGraphicDD* image = nullptr;
  for (int b = 0; b < 7; ++b) {
    const int inset = b >= 5 ? kMenuButtonInset : 0;
    if (!InsideInset(SkinHotRect(ui, SkinMainMenuButtonEntry(b, true)), inset, x, y)) continue;
    ui.DrawMainMenuButtonPressed(b);
    // Button 5 is stored as 22 + 5 = 27, and the release subtracts the 22 again.
    m.pressedElement = static_cast<int16_t>(kPressMenuFirst + b);
    return kNoElement;
  }
  (void)image;
  if (Inside(SkinHotRect(ui, kSkinHelpOff), x, y)) {
    ui.DrawHelpQuitButton(0, TRUE);
    m.pressedElement = kPressHelp;
  } else if (Inside(SkinHotRect(ui, kSkinQuitNormal), x, y)) {
    ui.DrawHelpQuitButton(1, TRUE);
    m.pressedElement = kPressQuit;
  }
  return kNoElement;
}

// The position is ignored: the command belongs to the button that was pressed, even if the mouse
// has left it.
int MainMenuMouseUp(CSongUI& ui, int x, int y) {
  (void)x, (void)y;
  StudioMouseState& m = ui.Mouse();
  const int pressed = m.pressedElement;
  m.pressedElement = kNoPress;
  if (pressed >= kPressMenuFirst && pressed < kPressMenuFirst + 7) {
    ui.DrawMainMenuButtonNormal(pressed - kPressMenuFirst);
    // The order must match the button numbers of the skin entries and the kButtons table in
    // MainMenuHitTest.
    static constexpr int kCommands[7] = {kStudioNewMix, kCmdOpenMix,  kCmdSaveMix,  kCmdMenuExport,
                                         kCmdOptions,   kCmdRemixing, kCmdRecording};
    return kCommands[pressed - kPressMenuFirst];
  }
  if (pressed == kPressHelp) return kStudioHelp;
  if (pressed == kPressQuit) return kCmdQuit;
  return kNoElement;
}

// ---- the credits ----

int CreditsMouseDown(CSongUI& ui, int x, int y) {
  StudioMouseState& m = ui.Mouse();
  for (int b = 0; b < 3; ++b) {
    if (!Inside(SkinHotRect(ui, SkinCreditsButtonEntry(b, true)), x, y)) continue;
    ui.DrawCreditsButtonPressed(b);
    m.pressedElement = static_cast<int16_t>(kPressHelp + b);
    return kNoElement;
  }
  return kNoElement;
}

int CreditsMouseUp(CSongUI& ui, int x, int y) {
  (void)x, (void)y;
  StudioMouseState& m = ui.Mouse();
  const int pressed = m.pressedElement;
  m.pressedElement = kNoPress;
  switch (pressed) {
    case kPressHelp:
      return kStudioHelp;
    // Here this value stands for the second credits button, the one with the "hlpx_back" help, so
    // it leaves the credits and does not give the quit command.
    case kPressQuit:
      return kStudioLeaveCredits;
    case kPressVisitWeb:
      ui.DrawCreditsButtonNormal(2);
      return kStudioQuitNow;
    default:
      return kStudioQuitNow;  // "Click Screen To Quit"
  }
}

// ---- the recording studio ----

int RecordingMouseDown(CSongUI& ui, int x, int y, CSong* song, BOOL recording) {
  (void)song;
  StudioMouseState& m = ui.Mouse();
  for (int b = 0; b < 6; ++b) {
    if (!Inside(SkinHotRect(ui, SkinRecordingButtonEntry(b, true)), x, y)) continue;
    // While recording only Stop answers; otherwise everything but Stop.
    if (recording ? b != 0 : b == 0) return kNoElement;
    ui.DrawRecordingButtonPressed(b);
    m.pressedElement = static_cast<int16_t>(kPressRecordingFirst + b);
    return kNoElement;
  }
  // Help and quit are dead during a recording, like the buttons other than Stop.
  if (recording) return kNoElement;
  if (Inside(SkinHotRect(ui, kSkinHelpOff), x, y)) {
    ui.DrawHelpQuitButton(0, TRUE);
    m.pressedElement = kPressHelp;
  } else if (Inside(SkinHotRect(ui, kSkinQuitNormal), x, y)) {
    ui.DrawHelpQuitButton(1, TRUE);
    m.pressedElement = kPressQuit;
  }
  return kNoElement;
}

int RecordingMouseUp(CSongUI& ui, int x, int y, CSong* song, BOOL recording) {
  (void)x, (void)y, (void)song;
  StudioMouseState& m = ui.Mouse();
  const int pressed = m.pressedElement;
  m.pressedElement = kNoPress;
  // Checked without regard to the recording flag, since RecordingMouseDown takes a Stop press only
  // while recording. Stop, Play and Record are all redrawn, because the latter two stay drawn as
  // pressed after their release.
  if (pressed == kPressRecordingFirst) {
    for (int b = 0; b < 3; ++b) ui.DrawRecordingButtonNormal(b);
    return kStudioStop;
  }
  // A press taken before a recording began gives no button command if one is running at the
  // release.
  if (!recording) {
    switch (pressed - kPressRecordingFirst) {
      case 1:
        ui.DrawRecordingButtonPressed(1);
        return kStudioPlay;
      case 2:
        ui.DrawRecordingButtonPressed(2);  // lit while it records, as its blinking leaves it
        return kStudioRecord;
      case 3:
      case 4:
        ui.DrawRecordingButtonNormal(pressed - kPressRecordingFirst);
        return kNoElement;
      case 5:
        ui.DrawRecordingButtonNormal(5);
        return kStudioBackToRemix;
      // Help and quit land here, as 48 - 16 = 32 and 33, and are handled below.
      default:
        break;
    }
  }
  if (pressed == kPressHelp) return kStudioHelp;
  if (pressed == kPressQuit) return kCmdQuit;
  return kNoElement;
}
