/*
 * Paints the skin table's entries one at a time. Paint sorts an entry by its role: placeholders
 * are a flat colour, backdrops go to Backdrop, and a control starts as a crop of a screen's bare
 * base, so that the metal around it matches, before DrawElement paints its look. Base paints each
 * screen once and keeps it in bases_. Backdrop copies that base and pastes the resting controls on
 * it by calling Paint again, so the cached base must stay free of controls.
 */
#include "tools/skin/skin_art.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// The studio's colours: dark blue-grey metal, green panel glass, and one colour per light state.
constexpr Rgb kChassisTop = MakeRgb(46, 50, 61);
constexpr Rgb kChassisBottom = MakeRgb(24, 26, 33);
constexpr Rgb kPlateTop = MakeRgb(66, 71, 86);
constexpr Rgb kPlateBottom = MakeRgb(40, 43, 53);
constexpr Rgb kRecess = MakeRgb(14, 15, 19);
constexpr Rgb kBevelLight = MakeRgb(120, 128, 146);
constexpr Rgb kBevelDark = MakeRgb(6, 7, 9);
constexpr Rgb kEngraving = MakeRgb(150, 158, 176);
constexpr Rgb kDimText = MakeRgb(110, 116, 130);
constexpr Rgb kGlass = MakeRgb(6, 24, 13);
constexpr Rgb kGlassLine = MakeRgb(18, 62, 32);
constexpr Rgb kWhite = MakeRgb(255, 255, 255);
constexpr Rgb kBlack = MakeRgb(0, 0, 0);
constexpr Rgb kCyan = MakeRgb(40, 200, 255);
constexpr Rgb kAmber = MakeRgb(255, 176, 40);
constexpr Rgb kGreen = MakeRgb(70, 255, 110);
constexpr Rgb kRed = MakeRgb(255, 58, 46);
constexpr Rgb kViolet = MakeRgb(196, 96, 255);
constexpr Rgb kYellow = MakeRgb(255, 222, 80);
constexpr Rgb kIconGrey = MakeRgb(206, 212, 224);

constexpr const char* kSlotKeys[16] = {"I", "O", "L", ".", ",", "M", "J", "U",
                                       "E", "R", "F", "V", "C", "X", "S", "W"};

// Light set 0-6: the lens colour and whether the slot is shown selected.
struct LightLook {
  bool lit;
  // Read only when lit is true; the empty looks carry black just to fill the field.
  Rgb colour;
  bool selected;
};
// The numbers in the notes are not the positions here; SlotLight is given the position, 0-6.
// Backdrop relies on position 5 being the empty, unselected look.
constexpr LightLook kLightLooks[7] = {
    {true, kGreen, false},   // 1: sounding with its key held
    {true, kAmber, false},   // 3 and 7: engaged, or holding a track
    {true, kAmber, true},    // 2 and 9: locked, or selected with a track
    {true, kViolet, false},  // 4: locked with FX
    {true, kRed, false},     // 5: held while silenced
    {false, kBlack, false},  // 6: empty
    {false, kBlack, true},   // 8: selected, empty
};

// The seven panel text rectangles (left, top, right, bottom), where the studio draws over the glass.
constexpr int kTextRects[7][4] = {{151, 336, 222, 359}, {369, 336, 441, 351}, {155, 316, 439, 334},
                                  {155, 294, 437, 312}, {215, 13, 423, 30},   {150, 351, 220, 364},
                                  {368, 351, 444, 368}};

// Paired with Scale to shade one colour into a lens: the lighter mix at the highlight, the scaled
// colour at the rim.
Rgb Lighter(Rgb c, float t) { return Mix(c, kWhite, t); }

}  // namespace

SkinPainter::SkinPainter(Fonts& fonts) : fonts_(fonts) {}

// Names the screen whose base lies under a control. Controls shared between screens, such as the
// meter lamps and the help button, fall to the default: they are cropped from the remix base and
// carry its pixels wherever Backdrop pastes them.
SkinPainter::Screen SkinPainter::HomeScreen(const SkinEntry& e) {
  switch (e.role) {
    case SkinRole::kRecordingButton:
    case SkinRole::kInputMeter:
    case SkinRole::kRecordingBackdrop:
      return Screen::kRecording;
    case SkinRole::kCreditsButton:
    case SkinRole::kCreditsBackdrop:
      return Screen::kCredits;
    case SkinRole::kMainMenuButton:
    case SkinRole::kMainMenuBackdrop:
      return Screen::kMainMenu;
    default:
      return Screen::kRemix;
  }
}

Canvas SkinPainter::Paint(const SkinEntry& e) {
  switch (e.role) {
    case SkinRole::kPlaceholder:
    case SkinRole::kUnused:
    case SkinRole::kTestImage:
      return Canvas(e.width, e.height, kChassisBottom);
    case SkinRole::kStartupPicture: {
      Canvas c(e.width, e.height);
      Startup(c);
      return c;
    }
    case SkinRole::kRemixBackdrop:
    case SkinRole::kRecordingBackdrop:
    case SkinRole::kCreditsBackdrop:
    case SkinRole::kMainMenuBackdrop:
      // For a backdrop, a look other than 0 asks for the version with help tags.
      return Backdrop(HomeScreen(e), e.look != 0);
    default: {
      // The crop is a canvas of its own, so DrawElement works in the control's coordinates from 0,
      // 0 and the cached base is left untouched.
      Canvas c = Base(HomeScreen(e)).Crop(e.x, e.y, e.width, e.height);
      DrawElement(c, e);
      return c;
    }
  }
}

// ---- Backdrops ----

const Canvas& SkinPainter::Base(Screen screen) {
  // Each screen is painted on first use only. The reference returned points into bases_, so a
  // caller that draws on the picture has to copy it first.
  auto it = bases_.find(screen);
  if (it != bases_.end()) return it->second;
  Canvas c(kSkinWidth, kSkinHeight);
  Chassis(c);
  switch (screen) {
    case Screen::kRemix: {
      TopBar(c, "REMIXING STUDIO");
      RingPlate(c, 132, 162);
      RingPlate(c, 508, 162);
      MeterHousing(c);
      Lcd(c, true);
      // Lock, FX and solo on the left of the panel; bar and beat on the right.
      c.RoundRectGradient(12, 282, 128, 92, 8, kPlateTop, kPlateBottom);
      c.RoundRectOutline(12, 282, 128, 92, 8, 1, kBevelDark);
      c.RoundRectGradient(458, 282, 170, 92, 8, kPlateTop, kPlateBottom);
      c.RoundRectOutline(458, 282, 170, 92, 8, 1, kBevelDark);
      // The strip of panel buttons under the panel.
      c.RoundRect(140, 374, 312, 34, 6, kRecess);
      c.RoundRectOutline(140, 374, 312, 34, 6, 1, MakeRgb(60, 64, 76));
      TransportTray(c);
      break;
    }
    case Screen::kRecording: {
      TopBar(c, "RECORDING STUDIO");
      MeterHousing(c);
      Lcd(c, true);
      TransportTray(c);
      // Input on the left: a microphone over the level meter.
      c.RoundRectGradient(16, 52, 232, 226, 12, kPlateTop, kPlateBottom);
      c.RoundRectOutline(16, 52, 232, 226, 12, 1.5f, kBevelDark);
      c.Text(fonts_, "INPUT", 16, 60, 232, 18, 13, true, kEngraving);
      // A radius of half the width turns both bodies into pills, the inner one inset by 4 on every
      // side.
      c.RoundRect(112, 92, 40, 66, 20, MakeRgb(30, 32, 40));
      c.RoundRectGradient(116, 96, 32, 58, 16, MakeRgb(150, 156, 170), MakeRgb(70, 74, 86));
      for (int i = 0; i < 6; ++i) c.Line(118, 104 + i * 7, 146, 104 + i * 7, 1.2f, MakeRgb(50, 54, 64), 0.8f);
      // A gap of 180 degrees at the top leaves the lower half as a cradle. Its lowest point is 146
      // + 26 = 172, where the stem begins.
      c.Ring(132, 146, 26, 3.5f, MakeRgb(150, 156, 170), 1, 180);
      c.Line(132, 172, 132, 188, 3.5f, MakeRgb(150, 156, 170));
      c.Line(118, 190, 146, 190, 3.5f, MakeRgb(150, 156, 170));
      c.Text(fonts_, "MONO  44.1 kHz  16-BIT", 16, 254, 232, 16, 9, true, kDimText);
      // The take on the right: a tape with two reels.
      c.RoundRectGradient(392, 52, 232, 226, 12, kPlateTop, kPlateBottom);
      c.RoundRectOutline(392, 52, 232, 226, 12, 1.5f, kBevelDark);
      c.Text(fonts_, "TAKE", 392, 60, 232, 18, 13, true, kEngraving);
      c.RoundRect(410, 90, 196, 120, 10, MakeRgb(22, 24, 30));
      c.RoundRectOutline(410, 90, 196, 120, 10, 1, MakeRgb(90, 96, 110));
      for (int reel = 0; reel < 2; ++reel) {
        const float cx = reel ? 556.0f : 460.0f;
        c.Disc(cx, 146, 38, MakeRgb(48, 40, 34));
        c.Disc(cx, 146, 30, MakeRgb(180, 186, 198));
        c.Disc(cx, 146, 9, MakeRgb(30, 32, 38));
        for (int s = 0; s < 3; ++s) {
          // Three spokes 120 degrees (2.0944 radians) apart, measured clockwise from the top; the
          // second reel is turned half a radian against the first.
          const float a = s * 2.0944f + reel * 0.5f;
          c.Line(cx + 10 * std::sin(a), 146 - 10 * std::cos(a), cx + 27 * std::sin(a), 146 - 27 * std::cos(a),
                 5, MakeRgb(60, 64, 76));
        }
      }
      // The tape touches both reels at their lowest point, 146 + 38 = 184.
      c.Line(460, 184, 556, 184, 2, MakeRgb(48, 40, 34));
      c.Text(fonts_, "WAV TAKE", 392, 222, 232, 16, 11, true, kDimText);
      c.Text(fonts_, "TRIMMED AND LEVELLED WHEN DONE", 392, 242, 232, 14, 8, true, kDimText);
      // Plates beside the panel and the keys under it.
      c.RoundRectGradient(12, 282, 128, 92, 8, kPlateTop, kPlateBottom);
      c.RoundRectOutline(12, 282, 128, 92, 8, 1, kBevelDark);
      c.Text(fonts_, "MONITOR", 12, 300, 128, 16, 11, true, kEngraving);
      c.Text(fonts_, "LISTENING WHILE", 12, 322, 128, 12, 8, true, kDimText);
      c.Text(fonts_, "THE STUDIO IS IDLE", 12, 336, 128, 12, 8, true, kDimText);
      c.RoundRectGradient(458, 282, 170, 92, 8, kPlateTop, kPlateBottom);
      c.RoundRectOutline(458, 282, 170, 92, 8, 1, kBevelDark);
      c.Text(fonts_, "RECORD IN TIME", 458, 300, 170, 16, 11, true, kEngraving);
      c.Text(fonts_, "THE RECORD BUTTON", 458, 322, 170, 12, 8, true, kDimText);
      c.Text(fonts_, "BLINKS ON THE BEAT", 458, 336, 170, 12, 8, true, kDimText);
      c.RoundRect(140, 374, 312, 34, 6, kRecess);
      c.Text(fonts_, "CTRL+R RECORD   ENTER PLAY   ESC STOP   BACKSPACE BACK", 140, 374, 312, 34, 8, true,
             kDimText);
      break;
    }
    case Screen::kCredits: {
      TopBar(c, "CREDITS");
      c.RoundRectGradient(14, 52, 272, 418, 12, kPlateTop, kPlateBottom);
      c.RoundRectOutline(14, 52, 272, 418, 12, 1.5f, kBevelDark);
      c.Text(fonts_, "PLIVEX", 14, 90, 272, 44, 40, true, kCyan);
      c.Text(fonts_, "STUDIO", 14, 134, 272, 30, 26, false, kEngraving);
      c.Text(fonts_, "Loop-based remixing", 14, 184, 272, 18, 13, false, kEngraving);
      c.Text(fonts_, "and live performance", 14, 202, 272, 18, 13, false, kEngraving);
      c.Text(fonts_, "Sixteen slots, one groove.", 14, 236, 272, 16, 11, false, kDimText);
      c.Text(fonts_, "CLICK ANYWHERE ELSE TO QUIT", 14, 440, 272, 14, 8, true, kDimText);
      // The scroller's window: the credits picture scrolls over black.
      c.RoundRect(292, 44, 316, 348, 10, kBevelDark);
      c.RoundRectOutline(292, 44, 316, 348, 10, 2, MakeRgb(84, 90, 104));
      c.FillRect(300, 50, 300, 334, kBlack);
      c.RoundRectGradient(292, 400, 316, 70, 10, kPlateTop, kPlateBottom);
      c.RoundRectOutline(292, 400, 316, 70, 10, 1.5f, kBevelDark);
      c.Text(fonts_, "Made with care for everyone who loves a loop.", 292, 410, 316, 20, 10, false,
             kEngraving);
      c.Text(fonts_, "Thank you for playing.", 292, 432, 316, 20, 10, false, kEngraving);
      break;
    }
    case Screen::kMainMenu: {
      TopBar(c, "MAIN MENU");
      Lcd(c, false);
      c.RoundRectGradient(70, 96, 500, 180, 14, kPlateTop, kPlateBottom);
      c.RoundRectOutline(70, 96, 500, 180, 14, 1.5f, kBevelDark);
      c.RoundRect(30, 326, 580, 60, 10, kRecess);
      break;
    }
  }
  return bases_.emplace(screen, std::move(c)).first->second;
}

Canvas SkinPainter::Backdrop(Screen screen, bool helpOverlay) {
  // A copy: Paint crops the same base for each control pasted below, and would pick up earlier
  // controls if they were drawn into it.
  Canvas c = Base(screen);
  // The controls in their resting looks.
  for (const SkinEntry& e : GetSkinTable()) {
    bool rest = false;
    // Picks the entries to paste: a role counts on the screens that show it and only in its idle
    // look or value. Backdrop roles fall to the default, so the call to Paint below never comes
    // back to Backdrop.
    switch (e.role) {
      case SkinRole::kSlotLight:
        rest = screen == Screen::kRemix && e.look == 5;
        break;
      case SkinRole::kLockLight:
      case SkinRole::kFxLight:
      case SkinRole::kSoloLight:
      case SkinRole::kTransportButton:
      case SkinRole::kGroupLamp:
      case SkinRole::kRemixButton:
        rest = screen == Screen::kRemix && e.look == 0;
        break;
      case SkinRole::kBarCounter:
      case SkinRole::kBeatLight:
        // Counters use their index as the value shown, so 0 is the idle entry.
        rest = screen == Screen::kRemix && e.index == 0;
        break;
      case SkinRole::kMeterLamp:
        rest = (screen == Screen::kRemix || screen == Screen::kRecording) && e.look == 0;
        break;
      case SkinRole::kHelpButton:
      case SkinRole::kQuitButton:
        rest = screen != Screen::kCredits && e.look == 0;
        break;
      case SkinRole::kRecordingButton:
        rest = screen == Screen::kRecording && e.look == 0;
        break;
      case SkinRole::kInputMeter:
        rest = screen == Screen::kRecording && e.index == 0;
        break;
      case SkinRole::kCreditsButton:
        rest = screen == Screen::kCredits && e.look == 0;
        break;
      case SkinRole::kMainMenuButton:
        rest = screen == Screen::kMainMenu && e.look == 0;
        break;
      default:
        break;
    }
    if (rest) c.Paste(Paint(e), e.x, e.y);
  }
  if (screen == Screen::kRemix) {
    // No beat is shown until the song plays.
    const SkinEntry& pulse = *FindSkinEntry(SkinBeatCounterEntry(1));
    Canvas p = Base(Screen::kRemix).Crop(pulse.x, pulse.y, pulse.width, pulse.height);
    Pulse(p, 0);
    c.Paste(p, pulse.x, pulse.y);
  }
  if (helpOverlay) {
    // Taken before the tags are drawn, as the source for restoring the text areas.
    const Canvas plain = c;
    HelpOverlay(c, screen);
    // Texts are drawn over the plain backdrop even while the overlay shows, so their places stay as
    // the plain one has them.
    for (const auto& r : kTextRects) c.Paste(plain.Crop(r[0], r[1], r[2] - r[0], r[3] - r[1]), r[0], r[1]);
  }
  return c;
}

void SkinPainter::Chassis(Canvas& c) {
  // The bevel goes on after the grain so that its edges stay even. The seed is the same for every
  // screen, so bare metal cropped from one base matches the same place on another.
  c.Gradient(0, 0, c.Width(), c.Height(), kChassisTop, kChassisBottom);
  c.Brush(0, 0, c.Width(), c.Height(), 0.06f, 0x5EED);
  c.Bevel(0, 0, c.Width(), c.Height(), 2, kBevelLight, kBevelDark);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{8, 56}, {632, 56}, {8, 472}, {632, 472}}) {
    c.Disc(x, y, 4, MakeRgb(90, 96, 110));
    c.Line(x - 2.5f, y - 2.5f, x + 2.5f, y + 2.5f, 1.2f, MakeRgb(30, 32, 38));
  }
}

// Has to follow Chassis, since it paints over the bevel's top edge and then draws its own light
// line there.
void SkinPainter::TopBar(Canvas& c, const char* caption) {
  c.Gradient(0, 0, c.Width(), 46, MakeRgb(70, 76, 92), MakeRgb(40, 44, 54));
  c.Brush(0, 0, c.Width(), 46, 0.05f, 0xBA5E);
  c.Line(0, 45.5f, 640, 45.5f, 1, kBevelDark);
  c.Line(0, 1, 640, 1, 1, kBevelLight, 0.5f);
  // Text returns the width drawn, which places the second word: a width of 90 puts STUDIO at 16 +
  // 90 + 6 = 112.
  const int w = c.Text(fonts_, "PLIVEX", 16, 2, 120, 30, 24, true, kCyan, Align::kLeft);
  c.Text(fonts_, "STUDIO", 16 + w + 6, 2, 100, 30, 24, false, kEngraving, Align::kLeft);
  c.Text(fonts_, caption, 18, 30, 180, 14, 9, true, kDimText, Align::kLeft);
  // The title's recess.
  c.RoundRect(208, 8, 222, 28, 5, MakeRgb(10, 12, 15));
  // The recess spans x 208 to 430 and y 8 to 36, so it encloses the fifth rectangle of kTextRects,
  // 215 to 423 by 13 to 30.
  c.RoundRectOutline(208, 8, 222, 28, 5, 1, MakeRgb(90, 96, 112), 0.8f);
}

void SkinPainter::MeterHousing(Canvas& c) {
  c.RoundRect(270, 90, 100, 160, 8, kRecess);
  c.RoundRectOutline(270, 90, 100, 160, 8, 1.5f, MakeRgb(70, 76, 90));
  // A scale between the two meters, one tick a lamp.
  for (int i = 0; i < 10; ++i) {
    const float y = 105 + i * 13.0f;
    // Counted from the top, so ticks 0-1 are red and 2-3 amber, mirroring MeterLamp, where lamps
    // 8-9 are red and 6-7 amber. Change the limits together.
    c.Line(314, y, 326, y, 1, i < 2 ? kRed : (i < 4 ? kAmber : kDimText), 0.8f);
  }
  c.Text(fonts_, "L", 284, 232, 24, 14, 10, true, kEngraving);
  c.Text(fonts_, "R", 332, 232, 24, 14, 10, true, kEngraving);
}

void SkinPainter::Lcd(Canvas& c, bool valuePanels) {
  const int bottom = valuePanels ? 372 : 320;
  c.RoundRectGradient(138, 282, 316, bottom - 282, 8, MakeRgb(60, 64, 76), MakeRgb(22, 24, 30));
  c.RoundRectOutline(138, 282, 316, bottom - 282, 8, 1, kBevelDark);
  c.RoundRect(144, 288, 304, bottom - 288 - 4, 4, kGlass);
  c.RoundRectOutline(144, 288, 304, bottom - 288 - 4, 4, 1, MakeRgb(2, 8, 4));
  c.Line(148, 313.5f, 444, 313.5f, 1, kGlassLine);
  if (!valuePanels) return;
  c.Line(148, 334.5f, 444, 334.5f, 1, kGlassLine);
  c.Line(226.5f, 336, 226.5f, 366, 1, kGlassLine);
  c.Line(364.5f, 336, 364.5f, 366, 1, kGlassLine);
  // A quiet wave between the two value panels.
  for (int x = 232; x < 360; ++x) {
    const float t = (x - 232) / 128.0f;
    // Two sine periods under half a period that fades both ends to 0. At x = 248, t is 0.125 and y
    // is 351 + 8 * 1 * 0.38, about 354; at x = 296 it is back at 351.
    const float y = 351 + 8 * std::sin(t * 6.2832f * 2) * std::sin(t * 3.1416f);
    c.Disc(x + 0.5f, y, 0.9f, MakeRgb(0, 110, 40), 0.6f);
  }
}

void SkinPainter::TransportTray(Canvas& c) {
  c.RoundRectGradient(70, 410, 500, 62, 10, MakeRgb(30, 32, 40), MakeRgb(16, 17, 22));
  c.RoundRectOutline(70, 410, 500, 62, 10, 1.5f, MakeRgb(76, 82, 96));
  // A dark groove with a thin light line on its right makes the divider look cut in; it stands at
  // the tray's middle, 70 + 500 / 2 = 320.
  c.Line(320, 418, 320, 464, 2, kBevelDark);
  c.Line(321.5f, 418, 321.5f, 464, 1, MakeRgb(76, 82, 96), 0.6f);
}

// Works from the outside in, with later shapes covering the middle of earlier ones. The radii
// follow scale, but thin line widths and the shadow's offset stay in pixels. At scale 1 the groove
// runs from 71 to 101, as a ring of width 30 lies around radius 86.
void SkinPainter::RingPlate(Canvas& c, int cx, int cy, float scale) {
  c.Disc(cx, cy + 2, 116 * scale, kBevelDark, 0.8f);
  c.Lens(cx, cy, 115 * scale, MakeRgb(78, 84, 100), MakeRgb(34, 37, 46), cx - 50 * scale, cy - 60 * scale);
  c.Ring(cx, cy, 114.5f * scale, 1.5f, kBevelLight, 0.5f);
  c.Ring(cx, cy, 86 * scale, 30 * scale, MakeRgb(20, 22, 28), 0.35f);  // the groove the lights sit in
  c.Disc(cx, cy, 32 * scale, MakeRgb(18, 20, 25));
  c.Ring(cx, cy, 32 * scale, 2, MakeRgb(96, 102, 118));
}

void SkinPainter::Tag(Canvas& c, int x, int y, int w, int h, const char* text, int size) {
  c.RoundRect(x + 1, y + 1, w, h, 4, kBlack, 0.5f);
  c.RoundRect(x, y, w, h, 4, kYellow);
  c.Text(fonts_, text, x, y, w, h, size, true, MakeRgb(40, 30, 0));
}

// Draws straight onto the finished backdrop, so tags cover the controls they meet. The coordinates
// are fixed and must follow the layout in Base. Backdrop puts the kTextRects areas back
// afterwards, so a tag laid there would be lost.
void SkinPainter::HelpOverlay(Canvas& c, Screen screen) {
  Tag(c, 440, 13, 100, 18, "HELP IS ON");
  switch (screen) {
    case Screen::kRemix:
      Tag(c, 12, 50, 78, 16, "SLOTS 9-16");
      Tag(c, 550, 50, 78, 16, "SLOTS 1-8");
      Tag(c, 8, 258, 96, 16, "W E R S F X C V", 8);
      Tag(c, 536, 258, 96, 16, "U I O J L M , .", 8);
      Tag(c, 272, 254, 96, 16, "LEVELS");
      Tag(c, 232, 338, 128, 28, "CLICK A VALUE", 8);
      c.Text(fonts_, "TO SWITCH IT", 232, 352, 128, 12, 8, true, MakeRgb(40, 30, 0));
      // The same rectangle as the housing in Lcd with value panels, 372 - 282 = 90 tall.
      c.RoundRectOutline(138, 282, 316, 90, 8, 2, kYellow, 0.9f);
      Tag(c, 4, 414, 64, 14, "SPACE LOCK", 7);
      Tag(c, 4, 432, 64, 14, "TAB FX", 7);
      Tag(c, 4, 450, 64, 14, "KEYPAD- SOLO", 7);
      Tag(c, 572, 414, 64, 14, "ENTER PLAY", 7);
      Tag(c, 572, 432, 64, 14, "ESC STOP", 7);
      Tag(c, 572, 450, 64, 14, "H HELP", 7);
      break;
    case Screen::kRecording:
      Tag(c, 36, 190, 192, 18, "YOUR INPUT LEVEL");
      Tag(c, 412, 190, 192, 18, "THE TAKE YOU RECORD");
      Tag(c, 272, 254, 96, 16, "LEVELS");
      c.RoundRectOutline(70, 410, 500, 62, 10, 2, kYellow, 0.9f);
      break;
    case Screen::kCredits:
      Tag(c, 40, 266, 200, 20, "CLICK ELSEWHERE TO QUIT");
      break;
    case Screen::kMainMenu:
      break;
  }
}

void SkinPainter::Startup(Canvas& c) {
  Chassis(c);
  c.Text(fonts_, "PLIVEX", 0, 64, 640, 64, 58, true, kCyan);
  c.Text(fonts_, "STUDIO", 0, 126, 640, 40, 32, false, kEngraving);
  // Two rings of lights, as on the studio.
  const Rgb looks[8] = {kGreen, kAmber, kCyan, kViolet, kRed, kAmber, kGreen, kCyan};
  for (int ring = 0; ring < 2; ++ring) {
    const int cx = ring ? 420 : 220;
    // At this scale the groove's middle is 86 * 0.72, about 62, the radius the lights are set on
    // below.
    RingPlate(c, cx, 270, 0.72f);
    for (int k = 0; k < 8; ++k) {
      const float a = k * 0.7854f;
      const float x = cx + 62 * std::sin(a), y = 270 - 62 * std::cos(a);
      // The second ring starts three colours on, at violet, and wraps after the eighth.
      const Rgb col = looks[(k + ring * 3) % 8];
      c.Disc(x, y + 1, 13, kBevelDark, 0.9f);
      c.Ring(x, y, 12, 2.5f, MakeRgb(128, 134, 150));
      c.Lens(x, y, 10, Lighter(col, 0.55f), Scale(col, 0.6f), x - 3, y - 4);
    }
  }
  c.Text(fonts_, "Loop-based remixing and live performance", 0, 392, 640, 24, 16, false, kEngraving);
  c.Text(fonts_, "Loading the studio...", 0, 426, 640, 20, 13, true, kDimText);
}

// ---- Controls ----

void SkinPainter::DrawElement(Canvas& c, const SkinEntry& e) {
  // The canvas already has the control's size and holds the ground behind it. The index picks a
  // label, icon or value and the look picks the state; each table below needs an item for every
  // index the skin table gives that role.
  switch (e.role) {
    case SkinRole::kSlotLight:
      SlotLight(c, e.index, e.look);
      break;
    case SkinRole::kLockLight:
      Lamp(c, "LOCK", kAmber, e.look != 0);
      break;
    case SkinRole::kFxLight:
      Lamp(c, "FX", kViolet, e.look != 0);
      break;
    case SkinRole::kSoloLight:
      Lamp(c, "SOLO", kCyan, e.look != 0);
      break;
    case SkinRole::kMeterLamp:
      // The remainder is the lamp's place within its own meter: with ten lamps a meter, index 13
      // is lamp 3.
      MeterLamp(c, e.index % kSkinMeterLamps, e.look != 0);
      break;
    case SkinRole::kGroupLamp:
      GroupLamp(c, e.look != 0);
      break;
    case SkinRole::kBeatCounter:
      Pulse(c, e.index);
      break;
    case SkinRole::kBarCounter:
      BarCounter(c, e.index);
      break;
    case SkinRole::kBeatLight:
      BeatLight(c, e.index);
      break;
    case SkinRole::kTransportButton: {
      static const char* kIcons[6] = {"stop", "play", "record", "open", "save", "export"};
      static const char* kLabels[6] = {"STOP", "PLAY", "REC", "OPEN", "SAVE", "EXPORT"};
      static const Rgb kLit[6] = {kAmber, kGreen, kRed, kCyan, kCyan, kCyan};
      // Lights up without sinking: pressed is always false here, unlike the recording buttons,
      // whose second look is both sunk and lit.
      LabelledButton(c, kIcons[e.index], kLabels[e.index], false, e.look != 0, kLit[e.index], 9);
      break;
    }
    case SkinRole::kRecordingButton: {
      static const char* kIcons[6] = {"stop", "play", "record", "tomix", "save", "back"};
      static const char* kLabels[6] = {"STOP", "PLAY", "REC", "TO MIX", "SAVE WAV", "BACK"};
      static const Rgb kLit[6] = {kAmber, kGreen, kRed, kCyan, kCyan, kCyan};
      LabelledButton(c, kIcons[e.index], kLabels[e.index], e.look != 0, e.look != 0, kLit[e.index], 9);
      break;
    }
    case SkinRole::kRemixButton: {
      // An empty label selects the icon, so for each index just one of the two tables is filled.
      static const char* kIcons[6] = {"", "", "left", "right", "down", "up"};
      static const char* kLabels[6] = {"LOAD", "CUT", "", "", "", ""};
      const bool pressed = e.look != 0;
      Button(c, 0, 0, c.Width(), c.Height(), pressed, false, kCyan);
      const float shift = pressed ? 1 : 0;
      if (kLabels[e.index][0])
        c.Text(fonts_, kLabels[e.index], shift, shift, c.Width(), c.Height(), 11, true,
               pressed ? kCyan : kIconGrey);
      else
        Icon(c, kIcons[e.index], c.Width() / 2.0f + shift, c.Height() / 2.0f + shift, 11,
             pressed ? kCyan : kIconGrey);
      break;
    }
    case SkinRole::kHelpButton: {
      const bool on = e.look != 0;
      Button(c, 0, 0, c.Width(), c.Height(), on, on, kYellow);
      if (on) c.Glow(c.Width() / 2.0f, c.Height() / 2.0f, 16, kYellow, 0.35f);
      c.Text(fonts_, "?", on ? 1 : 0, on ? 1 : 0, c.Width(), c.Height(), 20, true, on ? kYellow : kIconGrey);
      break;
    }
    case SkinRole::kQuitButton: {
      const bool pressed = e.look != 0;
      Button(c, 0, 0, c.Width(), c.Height(), pressed, false, kRed);
      const float s = pressed ? 1 : 0;
      const Rgb col = pressed ? kRed : MakeRgb(232, 96, 84);
      // The 70-degree gap at the top lets the upright stroke through. The centre is fixed at 20,
      // 17 rather than taken from the canvas, so a change of the entry's size needs new numbers
      // here.
      c.Ring(20 + s, 17 + s, 8, 2.4f, col, 1, 70);
      c.Line(20 + s, 6 + s, 20 + s, 15 + s, 2.4f, col);
      break;
    }
    case SkinRole::kCreditsButton: {
      static const char* kLabels[3] = {"HELP", "BACK TO THE STUDIO", "VISIT OUR WEB SITE"};
      const bool hi = e.look != 0;
      Button(c, 0, 0, c.Width(), c.Height(), false, hi, kCyan);
      c.Text(fonts_, kLabels[e.index], 0, 0, c.Width(), c.Height(), 11, true, hi ? kWhite : kIconGrey);
      break;
    }
    case SkinRole::kMainMenuButton: {
      static const char* kLabels[7] = {"NEW MIX", "OPEN MIX", "SAVE MIX", "EXPORT",
                                       "OPTIONS", "REMIXING", "RECORDING"};
      const bool pressed = e.look != 0;
      Button(c, 0, 0, c.Width(), c.Height(), pressed, false, kCyan);
      const float s = pressed ? 1 : 0;
      const Rgb col = pressed ? kCyan : kIconGrey;
      // Entries 5 and 6 have a picture and two lines of text, the last one in a box from 124 to
      // 142, so they need a taller canvas than the others with their single centred label.
      if (e.index >= 5) {
        Icon(c, e.index == 5 ? "rings" : "mic", c.Width() / 2.0f + s, 58 + s, e.index == 5 ? 64 : 48, col);
        c.Text(fonts_, kLabels[e.index], s, 104 + s, c.Width(), 20, 15, true, col);
        c.Text(fonts_, "STUDIO", s, 124 + s, c.Width(), 18, 12, false, col);
      } else {
        c.Text(fonts_, kLabels[e.index], s, s, c.Width(), c.Height(), 11, true, col);
      }
      break;
    }
    case SkinRole::kInputMeter:
      InputMeter(c, e.index);
      break;
    default:
      break;
  }
}

// The slot is 0-15 and set is a position in kLightLooks. The glow goes first so that rim and lens
// cover its middle and leave a halo.
void SkinPainter::SlotLight(Canvas& c, int slot, int set) {
  const LightLook& look = kLightLooks[set];
  const float cx = c.Width() / 2.0f, cy = c.Height() / 2.0f;
  if (look.lit) c.Glow(cx, cy, 24, look.colour, 0.45f);
  c.Disc(cx, cy + 1, 22.5f, kBevelDark, 0.9f);
  c.Ring(cx, cy, 21, 3, look.selected ? kCyan : MakeRgb(128, 134, 150));
  if (look.lit)
    c.Lens(cx, cy, 18.5f, Lighter(look.colour, 0.55f), Scale(look.colour, 0.6f), cx - 5, cy - 6);
  else
    c.Lens(cx, cy, 18.5f, MakeRgb(70, 75, 88), MakeRgb(20, 22, 28), cx - 5, cy - 6);
  c.Disc(cx - 6, cy - 8, 5, kWhite, look.lit ? 0.35f : 0.12f);
  // A lit lens is bright in its middle, so its text is a dark shade of the same colour. Selection
  // shows in the rim, and on an empty slot in the text as well.
  const Rgb text = look.lit ? Scale(look.colour, 0.22f) : (look.selected ? kCyan : MakeRgb(160, 166, 182));
  c.Text(fonts_, kSlotKeys[slot], 0, 8, c.Width(), 24, 17, true, text);
  c.Text(fonts_, std::to_string(slot + 1), 0, 28, c.Width(), 12, 8, true, text, Align::kCentre, 0.85f);
}

void SkinPainter::Lamp(Canvas& c, const char* label, Rgb colour, bool lit) {
  c.RoundRect(0, 0, c.Width(), c.Height(), 5, kRecess);
  c.RoundRectOutline(0, 0, c.Width(), c.Height(), 5, 1, MakeRgb(70, 76, 90));
  if (lit) {
    c.Glow(14, 12, 14, colour, 0.5f);
    c.Lens(14, 12, 6, Lighter(colour, 0.5f), Scale(colour, 0.7f), 12, 10);
  } else {
    c.Lens(14, 12, 6, MakeRgb(64, 68, 80), MakeRgb(20, 22, 26), 12, 10);
  }
  c.Text(fonts_, label, 28, 0, c.Width() - 32, c.Height(), 11, true, lit ? kWhite : kDimText, Align::kLeft);
}

void SkinPainter::MeterLamp(Canvas& c, int lamp, bool lit) {
  const Rgb colour = lamp >= 8 ? kRed : (lamp >= 6 ? kAmber : kGreen);
  // Covers the whole crop, so the lamp looks the same on the remix and recording screens though
  // its ground came from the remix base.
  c.FillRect(0, 0, c.Width(), c.Height(), kRecess);
  if (lit)
    c.RoundRectGradient(0.5f, 0.5f, c.Width() - 1, c.Height() - 1, 2, Lighter(colour, 0.35f),
                        Scale(colour, 0.8f));
  else
    c.RoundRectGradient(0.5f, 0.5f, c.Width() - 1, c.Height() - 1, 2, Scale(colour, 0.24f),
                        Scale(colour, 0.14f));
}

void SkinPainter::GroupLamp(Canvas& c, bool on) {
  const float cx = c.Width() / 2.0f, cy = c.Height() / 2.0f;
  c.Disc(cx, cy, 6.8f, kBevelDark);
  if (on)
    c.Lens(cx, cy, 5.6f, Lighter(kGreen, 0.5f), Scale(kGreen, 0.7f), cx - 1.5f, cy - 2);
  else
    c.Lens(cx, cy, 5.6f, MakeRgb(34, 70, 44), MakeRgb(10, 24, 14), cx - 1.5f, cy - 2);
}

// A beat of 1-4 lights one lamp; 0 matches none, and Backdrop uses that for the idle picture. The
// lamps stand at x = 16, 44, 72 and 100, and each number's box is 16 wide and starts 8 to the
// left, which centres it on its lamp.
void SkinPainter::Pulse(Canvas& c, int beat) {
  c.RoundRect(0, 0, c.Width(), c.Height(), 6, kRecess);
  c.RoundRectOutline(0, 0, c.Width(), c.Height(), 6, 1, MakeRgb(70, 76, 90));
  for (int i = 1; i <= 4; ++i) {
    const float x = 16 + (i - 1) * 28.0f, y = c.Height() / 2.0f;
    const bool lit = i == beat;
    const Rgb colour = i == 1 ? kAmber : kGreen;
    if (lit) {
      c.Glow(x, y, 14, colour, 0.5f);
      c.Lens(x, y, 8, Lighter(colour, 0.5f), Scale(colour, 0.7f), x - 2, y - 3);
    } else {
      c.Lens(x, y, 8, Scale(colour, 0.3f), Scale(colour, 0.1f), x - 2, y - 3);
    }
    c.Text(fonts_, std::to_string(i), int(x) - 8, 0, 16, c.Height(), 10, true,
           lit ? Scale(colour, 0.2f) : Scale(colour, 0.6f));
  }
}

// The value has to be a single digit, as SevenSegment takes 0-9, or -1 for none. The digit sits 10
// pixels inside the black box at the sides and 7 above and below: the box ends at height - 4, the
// digit at height - 11.
void SkinPainter::BarCounter(Canvas& c, int value) {
  c.Text(fonts_, "BAR", 0, 2, c.Width(), 14, 10, true, kEngraving);
  c.RoundRect(14, 18, c.Width() - 28, c.Height() - 22, 5, kBlack);
  c.RoundRectOutline(14, 18, c.Width() - 28, c.Height() - 22, 5, 1, MakeRgb(70, 76, 90));
  c.SevenSegment(24, 25, c.Width() - 48, c.Height() - 36, value, kRed, MakeRgb(48, 12, 10));
}

void SkinPainter::BeatLight(Canvas& c, int value) {
  c.Text(fonts_, "BEAT", 0, 2, c.Width(), 14, 10, true, kEngraving);
  const float cx = c.Width() / 2.0f, cy = 46;
  c.Disc(cx, cy + 1, 23, kBevelDark, 0.9f);
  c.Ring(cx, cy, 21.5f, 3, MakeRgb(128, 134, 150));
  // Zero is the idle state: a grey lens with no glow and no number.
  if (value == 0) {
    c.Lens(cx, cy, 19, MakeRgb(70, 75, 88), MakeRgb(20, 22, 28), cx - 5, cy - 6);
    return;
  }
  const Rgb colour = value == 1 ? kRed : kGreen;
  c.Glow(cx, cy, 26, colour, 0.4f);
  c.Lens(cx, cy, 19, Lighter(colour, 0.5f), Scale(colour, 0.6f), cx - 5, cy - 6);
  c.Text(fonts_, std::to_string(value), 0, int(cy) - 12, c.Width(), 24, 18, true, Scale(colour, 0.2f));
}

// Raised buttons shade from light to dark and pressed ones from dark to light, which makes them
// look sunk. The face is inset by one pixel to leave the dark border showing. This draws the body
// only, so callers shift their own icon and text when pressed.
void SkinPainter::Button(Canvas& c, float x, float y, float w, float h, bool pressed, bool lit, Rgb litTint) {
  c.RoundRect(x, y, w, h, 6, kBevelDark);
  Rgb top = pressed ? MakeRgb(34, 37, 45) : MakeRgb(100, 106, 122);
  Rgb bottom = pressed ? MakeRgb(62, 66, 78) : MakeRgb(50, 54, 64);
  // A light tint, so that the shading that tells raised from pressed still shows.
  if (lit) top = Mix(top, litTint, 0.22f), bottom = Mix(bottom, litTint, 0.22f);
  c.RoundRectGradient(x + 1, y + 1, w - 2, h - 2, 5, top, bottom);
  if (!pressed) c.Line(x + 5, y + 1.8f, x + w - 5, y + 1.8f, 1, MakeRgb(170, 176, 192), 0.6f);
}

// Here s is the nominal size and h half of it. Shapes are given as multiples of h around the
// centre and scale with it, while stroke widths stay in pixels. The names must match those in
// DrawElement; an unknown or empty name draws nothing.
void SkinPainter::Icon(Canvas& c, const char* icon, float cx, float cy, float s, Rgb col) {
  const std::string name = icon;
  const float h = s / 2;
  if (name == "stop") {
    c.RoundRect(cx - h * 0.8f, cy - h * 0.8f, s * 0.8f, s * 0.8f, 2, col);
  } else if (name == "play") {
    c.Polygon({{cx - h * 0.7f, cy - h}, {cx + h, cy}, {cx - h * 0.7f, cy + h}}, col);
  } else if (name == "record") {
    c.Disc(cx, cy, h * 0.9f, col);
  } else if (name == "open") {
    c.Polygon({{cx - h, cy - h * 0.7f},
               {cx - h * 0.2f, cy - h * 0.7f},
               {cx, cy - h * 0.4f},
               {cx + h, cy - h * 0.4f},
               {cx + h, cy + h * 0.8f},
               {cx - h, cy + h * 0.8f}},
              col);
    c.Polygon({{cx - h * 0.7f, cy - h * 0.05f},
               {cx + h * 1.2f, cy - h * 0.05f},
               {cx + h, cy + h * 0.8f},
               {cx - h, cy + h * 0.8f}},
              Lighter(col, 0.3f));
  } else if (name == "save") {
    c.RoundRect(cx - h, cy - h, s, s, 2, col);
    // FillRect takes whole pixels, so the values are cut towards 0: at size 16, h * 0.8 = 6.4
    // gives a height of 6.
    c.FillRect(int(cx - h * 0.5f), int(cy - h), int(h), int(h * 0.8f), Scale(col, 0.35f));
    c.RoundRect(cx - h * 0.6f, cy + h * 0.1f, h * 1.2f, h * 0.75f, 1, Scale(col, 0.35f));
  } else if (name == "export") {
    c.RoundRectOutline(cx - h, cy - h * 0.6f, s * 0.8f, s * 0.8f + h * 0.2f, 2, 2, col);
    c.Line(cx - h * 0.2f, cy + h * 0.2f, cx + h * 0.9f, cy - h * 0.9f, 2.2f, col);
    c.Polygon(
        {{cx + h * 1.1f, cy - h * 1.1f}, {cx + h * 0.2f, cy - h * 0.9f}, {cx + h * 0.9f, cy - h * 0.2f}},
        col);
  } else if (name == "tomix") {
    c.Ring(cx + h * 0.3f, cy, h * 0.65f, 2, col);
    c.Disc(cx + h * 0.3f, cy, h * 0.22f, col);
    c.Line(cx - h * 1.2f, cy, cx - h * 0.2f, cy, 2.2f, col);
    c.Polygon({{cx - h * 0.1f, cy}, {cx - h * 0.55f, cy - h * 0.4f}, {cx - h * 0.55f, cy + h * 0.4f}}, col);
  } else if (name == "back") {
    // The shaft starts at -0.6 h, inside the arrowhead, which spans -1 h to -0.3 h, so no gap
    // opens and the tip stays sharp.
    c.Line(cx - h * 0.6f, cy, cx + h, cy, 2.4f, col);
    c.Polygon({{cx - h, cy}, {cx - h * 0.3f, cy - h * 0.6f}, {cx - h * 0.3f, cy + h * 0.6f}}, col);
  } else if (name == "left") {
    c.Polygon({{cx - h, cy}, {cx + h * 0.6f, cy - h * 0.8f}, {cx + h * 0.6f, cy + h * 0.8f}}, col);
  } else if (name == "right") {
    c.Polygon({{cx + h, cy}, {cx - h * 0.6f, cy - h * 0.8f}, {cx - h * 0.6f, cy + h * 0.8f}}, col);
  } else if (name == "up") {
    c.Polygon({{cx, cy - h}, {cx + h * 0.8f, cy + h * 0.6f}, {cx - h * 0.8f, cy + h * 0.6f}}, col);
  } else if (name == "down") {
    c.Polygon({{cx, cy + h}, {cx + h * 0.8f, cy - h * 0.6f}, {cx - h * 0.8f, cy - h * 0.6f}}, col);
  } else if (name == "rings") {
    for (int ring = 0; ring < 2; ++ring) {
      // Each ring reaches 0.38 + 0.1 = 0.48 h from its centre and the centres lie 0.55 h off the
      // middle, so the two stay apart.
      const float rx = cx + (ring ? h * 0.55f : -h * 0.55f);
      for (int k = 0; k < 8; ++k) {
        const float a = k * 0.7854f;
        c.Disc(rx + h * 0.38f * std::sin(a), cy - h * 0.38f * std::cos(a), h * 0.1f, col);
      }
    }
  } else if (name == "mic") {
    c.RoundRect(cx - h * 0.25f, cy - h, h * 0.5f, h * 1.1f, h * 0.25f, col);
    // The cradle's lowest point, -0.1 + 0.45 = 0.35 h, is where the stem starts.
    c.Ring(cx, cy - h * 0.1f, h * 0.45f, 2.5f, col, 1, 180);
    c.Line(cx, cy + h * 0.35f, cx, cy + h * 0.7f, 2.5f, col);
    c.Line(cx - h * 0.3f, cy + h * 0.72f, cx + h * 0.3f, cy + h * 0.72f, 2.5f, col);
  }
}

void SkinPainter::LabelledButton(Canvas& c, const char* icon, const char* label, bool pressed, bool lit,
                                 Rgb litColour, int labelSize) {
  Button(c, 0, 0, c.Width(), c.Height(), pressed, lit, litColour);
  const float s = pressed ? 1 : 0;
  const Rgb col = lit ? litColour : kIconGrey;
  if (lit) c.Glow(c.Width() / 2.0f + s, 18 + s, 18, litColour, 0.35f);
  // The icon is centred on y = 18 and the label's box runs from 31 to 45, so the button has to be
  // at least 45 pixels tall.
  Icon(c, icon, c.Width() / 2.0f + s, 18 + s, 16, col);
  c.Text(fonts_, label, int(s), 31 + int(s), c.Width(), 14, labelSize, true,
         lit ? Lighter(litColour, 0.3f) : kEngraving);
}

void SkinPainter::InputMeter(Canvas& c, int step) {
  c.RoundRect(0, 0, c.Width(), c.Height(), 6, kRecess);
  c.RoundRectOutline(0, 0, c.Width(), c.Height(), 6, 1, MakeRgb(70, 76, 90));
  // One fewer than the steps, since step 0 lights nothing and the last step lights all.
  const int segments = kSkinInputMeterSteps - 1;
  // There are 8 pixels of margin at each side, and each share of w includes the 2-pixel gap after
  // its segment.
  const float w = (c.Width() - 16) / float(segments);
  for (int i = 0; i < segments; ++i) {
    // Colours go by position, not by step: at step 18, segments 0-15 are lit green and 16-17
    // amber, and the rest stay dim in their own colours.
    const Rgb colour = i >= 20 ? kRed : (i >= 16 ? kAmber : kGreen);
    const float x = 8 + i * w;
    if (i < step)
      c.RoundRectGradient(x, 8, w - 2, c.Height() - 16, 1.5f, Lighter(colour, 0.35f), Scale(colour, 0.8f));
    else
      c.RoundRectGradient(x, 8, w - 2, c.Height() - 16, 1.5f, Scale(colour, 0.24f), Scale(colour, 0.14f));
  }
}
