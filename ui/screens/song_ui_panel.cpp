// The drawing operations the song, the screen procedures and the dialogs call while the studio runs:
// panel texts and values, slot lights and the group, lock, solo and FX lights, counters, meters and
// button images.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/state/shell_state.h"
#include "audio/synth/synth.h"
#include "resources/format.h"
#include "services/level_math.h"
#include "services/messages.h"
#include "song/plivex_event.h"
#include "song/song.h"
#include "song/trk.h"
#include "ui/screens/song_ui.h"
#include "ui/screens/text_fit.h"

namespace {

constexpr UINT kStringTempo = 225;
constexpr UINT kStringPanning = 226;
constexpr UINT kStringVolume = 227;
constexpr UINT kStringPitch = 228;
constexpr UINT kStringNoTrack = 231;
// Centred across the rectangle, from its top: the labels sit above their values.
constexpr UINT kPanelFormat = DT_CENTER;

// Light state (1-9) to its image set.
constexpr int kSetOfState[10] = {-1, 0, 2, 1, 3, 4, 5, 1, 6, 2};

// The states that light a group's lamps. State 3 and the selection states 6-9 that MarkSelection
// writes do not count as sounding.
bool Sounds(int state) { return state == 1 || state == 2 || state == 4 || state == 5; }

// Cuts the text to 79 characters and a terminator; null is kept as an empty string. The text must
// not lie in the field itself, because snprintf may not read from the buffer it writes, so callers
// compare the pointers first.
void Keep(char (&field)[80], const char* text) { std::snprintf(field, sizeof field, "%s", text ? text : ""); }

// Moves the cursor off the panel while a value is drawn, and back.
class CursorAside {
 public:
  CursorAside() : had_(GetCursorPos(&saved_) != 0) {
    if (had_) SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
  }
  ~CursorAside() {
    if (had_) SetCursorPos(saved_.x, saved_.y);
  }
  CursorAside(const CursorAside&) = delete;
  CursorAside& operator=(const CursorAside&) = delete;

 private:
  // Must stay declared before had_: members are initialised in this order, and had_'s initialiser
  // fills saved_ through GetCursorPos. The other way round, the zeroing would wipe the saved
  // position.
  POINT saved_{};
  bool had_;
};

}  // namespace

// ---- texts ----

void CSongUI::DrawTextInRect(const RECT& rect, const char* text, UINT format, CGraphicDD* image,
                             const POINT* position, BOOL fill) {
  // Draws one line of text: the background under the rectangle is repainted first, then the text
  // goes on top, shortened to fit. The rectangle is in window coordinates, with the panel's origin
  // already included.
  if (!DrawingEnabled() || !m_hMainWnd) return;
  HDC dc = GetDC(m_hMainWnd);
  if (!dc) return;
  // DT_NOPREFIX lets an ampersand in a track or mix name show as itself instead of underlining the
  // next letter.
  format |= DT_SINGLELINE | DT_NOPREFIX;
  const COLORREF oldColour = SetTextColor(dc, kPanelTextColour);
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  // The same area in the skin's own coordinates: with the origin at 100, a left edge of 120
  // becomes 20.
  const RECT skinRect = {rect.left - m_OriginX, rect.top - m_OriginY, rect.right - m_OriginX,
                         rect.bottom - m_OriginY};
  // The text is drawn transparently, so the old text has to be painted over first. An image with a
  // position is drawn whole there; without one, only its part under the rectangle is. With no
  // image, the remix and main menu screens restore their backdrop, and other screens restore
  // nothing.
  if (image && position) {
    image->Draw(m_hMainWnd, position->x, position->y);
  } else if (image) {
    image->DrawPart(m_OriginX, m_OriginY, skinRect);
  } else if (m_ScreenType == kScreenRemix) {
    if (CGraphicDD* backdrop = m_Images[kSkinRemixBackdrop])
      backdrop->DrawPart(m_OriginX, m_OriginY, skinRect);
  } else if (m_ScreenType == kScreenMainMenu) {
    if (CGraphicDD* backdrop = m_Images[kSkinMainMenuBackdrop])
      backdrop->DrawPart(m_OriginX, m_OriginY, skinRect);
  }
  // The font must be selected before the fitting below, since the text is measured through this
  // same device context.
  HGDIOBJ oldFont = SelectObject(dc, m_CurrentFont);
  if (fill) {
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
  }
  const int width = rect.right - rect.left;
  // The fitting routine measures candidate strings through this callback. DT_CALCRECT draws
  // nothing and only changes the rectangle, so each measurement works on a copy. The format
  // matches the final draw, which keeps measured and drawn widths equal.
  const std::string shown = FitStudioText(text ? text : "", width, [&](const std::string& s) {
    RECT measured = rect;
    DrawText(dc, s.c_str(), static_cast<int>(s.size()), &measured, format | DT_CALCRECT);
    return static_cast<int>(measured.right - measured.left);
  });
  RECT target = rect;
  DrawText(dc, shown.c_str(), static_cast<int>(shown.size()), &target, format);
  // Put the old settings back before the release: a window class with its own device context would
  // carry them over to the next drawing.
  SelectObject(dc, oldFont);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldColour);
  ReleaseDC(m_hMainWnd, dc);
}

// Only stores the values; nothing appears until ShowPanel runs. Pan and volume are narrowed to a
// byte without clamping here, so they must arrive in range.
void CSongUI::SetPanelInfo(int pan, int pitch, int volume, int tempo, const char* mixName,
                           const char* trackName) {
  m_Pan = static_cast<uint8_t>(pan);
  m_Pitch = pitch;
  m_Volume = static_cast<uint8_t>(volume);
  m_Tempo = tempo;
  Keep(m_MixName, mixName);
  if (!trackName || !*trackName)
    Keep(m_TrackName, LoadResCString(kStringNoTrack));
  else
    Keep(m_TrackName, trackName);
}

// Redraws the four panel texts from the stored fields. The left half holds either tempo or pan and
// the right half either pitch or volume, and the mode flags remember which was shown last.
void CSongUI::ShowPanel() {
  ShowMixName(m_MixName);
  ShowTrackName(m_TrackName);
  if (m_TempoMode)
    ShowTempo(m_Tempo);
  else
    ShowPan(m_Pan);
  if (m_PitchMode)
    ShowPitch(m_Pitch);
  else
    ShowVolume(m_Volume);
}

// Takes over a track's values and redraws without changing what either half shows. In tempo mode
// the new pan is stored but not drawn, because ShowPan would switch the left half away from the
// tempo.
void CSongUI::ShowTrackInfo(CTrk* track) {
  if (!track) return;
  m_Pan = static_cast<uint8_t>(std::clamp(track->GetPan(), 0, 127));
  m_Pitch = track->GetTranspose();
  m_Volume = static_cast<uint8_t>(std::clamp(track->GetVolume(), 0, 100));
  ShowTrackName(track->GetName());
  if (!m_TempoMode) ShowPan(m_Pan);
  if (m_PitchMode)
    ShowPitch(m_Pitch);
  else
    ShowVolume(m_Volume);
}

void CSongUI::RefreshMixNameAndTempo(CSong* song) {
  if (!song) return;
  CString text;
  song->GetSizeText(text);
  ShowMixName(text);
  // Skipped in pan mode, where ShowTempo would flip the left half to tempo.
  if (m_TempoMode) ShowTempo(static_cast<int>(song->GetTempo()));
}

// The text is drawn as given and a copy kept in its 80-character field: a long mix name would
// otherwise lose the size that follows it.
void CSongUI::ShowMixName(const char* text) {
  const std::string shown = text ? text : "";
  // ShowPanel passes the field itself, and copying it onto itself must be avoided. On a screen
  // without the panel the text is still kept, ready for a later ShowPanel.
  if (text != m_MixName) Keep(m_MixName, text);
  if (PanelScreen()) DrawTextInRect(m_TextRects[kTextMixName], shown.c_str(), kPanelFormat);
}

// Works as ShowMixName does: the full text is drawn, the stored copy is cut to its field, and a
// call with the field itself skips the copy.
void CSongUI::ShowTrackName(const char* text) {
  const std::string shown = text ? text : "";
  if (text != m_TrackName) Keep(m_TrackName, text);
  if (PanelScreen()) DrawTextInRect(m_TextRects[kTextTrackName], shown.c_str(), kPanelFormat);
}

void CSongUI::DrawTitle() { DrawTextInRect(m_TextRects[kTextTitle], m_MixName, kPanelFormat); }

// Also replaces the stored mix name, so a later ShowPanel shows this text. Unlike ShowMixName, it
// draws on whatever screen is up.
void CSongUI::DrawTitle(const char* text) {
  const std::string shown = text ? text : "";
  if (text != m_MixName) Keep(m_MixName, text);
  DrawTextInRect(m_TextRects[kTextTitle], shown.c_str(), kPanelFormat);
}

// Borrows the mix name's rectangle without touching the stored name, so ShowPanel can bring the
// name back afterwards.
void CSongUI::ShowProgressText(const char* text, BOOL fill) {
  DrawTextInRect(m_TextRects[kTextMixName], text, kPanelFormat, nullptr, nullptr, fill);
}

void CSongUI::ShowStatusText(const char* text) {
  DrawBitmapText(text, kStatusTextX, kStatusTextY, kStatusTextLimit);
}

// Writes text with the skin's glyph images, left to right. Both x and limit are relative to the
// panel; the origin is added only when a glyph is drawn.
void CSongUI::DrawBitmapText(const char* text, int x, int y, int limit) {
  if (CSong* song = Shell().song; song && song->IsPlaying() && Shell().synth) Shell().synth->Pump();
  std::string line = text ? text : "";
  // The trailing blanks paint over what is left of a longer earlier text; the limit check stops
  // them at the edge of the field.
  line.append(33, ' ');
  for (unsigned char c : line) {
    // Maps a character to one of 70 glyphs, for codes 32-101. Lower case becomes upper case, so
    // 'a' (97) turns into 65 and uses glyph 33; codes 123-127 move down to 97-101, so '{' uses
    // glyph 65. Anything still outside the range is skipped and takes no width.
    int folded = c;
    if (folded >= 'a' && folded <= 'z') folded -= 'a' - 'A';
    if (folded >= 123 && folded <= 127) folded -= 26;
    if (folded < 32 || folded > 101) continue;
    CGraphicDD* glyph = m_Glyphs[folded - 32];
    if (!glyph) continue;
    // Stops before the first glyph that would cross the limit, so none is drawn partly outside the
    // field.
    if (x + glyph->GetWidth() > limit) break;
    glyph->Draw(m_hMainWnd, x + m_OriginX, y + m_OriginY);
    x += glyph->GetWidth();
  }
}

void CSongUI::DrawPanelValue(StudioTextRect label, UINT labelId, StudioTextRect value, const char* text) {
  // Lives to the end of the function, so the cursor returns only after both label and value are
  // drawn.
  CursorAside aside;
  DrawTextInRect(m_TextRects[label], LoadResCString(labelId), kPanelFormat);
  DrawTextInRect(m_TextRects[value], text, kPanelFormat);
}

// Stores the value before the screen check, so a change made on another screen is not lost.
// Drawing it also makes pan the left half's lasting choice, which ShowPanel and ShowTrackInfo then
// follow.
void CSongUI::ShowPan(int pan) {
  m_Pan = static_cast<uint8_t>(std::clamp(pan, 0, 127));
  if (!PanelScreen()) return;
  m_TempoMode = 0;
  DrawPanelValue(kTextLeftLabel, kStringPanning, kTextLeftValue, PanBarText(m_Pan).c_str());
}

// The counterpart of ShowPan for the left half. The tempo is stored as given, without a clamp.
void CSongUI::ShowTempo(int tempo) {
  m_Tempo = tempo;
  if (!PanelScreen()) return;
  m_TempoMode = 1;
  DrawPanelValue(kTextLeftLabel, kStringTempo, kTextLeftValue, FormatText("%d BPM", {tempo}).c_str());
}

void CSongUI::ShowVolume(int volume) {
  m_Volume = static_cast<uint8_t>(std::clamp(volume, 0, 100));
  if (!PanelScreen()) return;
  m_PitchMode = 0;
  DrawPanelValue(kTextRightLabel, kStringVolume, kTextRightValue, FormatText("%d", {volume}).c_str());
}

// Switches the right half to pitch until ShowVolume switches it back. The value is not clamped.
void CSongUI::ShowPitch(int pitch) {
  m_Pitch = pitch;
  if (!PanelScreen()) return;
  m_PitchMode = 1;
  DrawPanelValue(kTextRightLabel, kStringPitch, kTextRightValue, FormatText("%2d", {pitch}).c_str());
}

// Mode 1 means tempo and any other value pan; the call also changes which of the two stays on the
// panel.
void CSongUI::ShowTempoOrPan(int mode, int value) {
  if (mode == 1)
    ShowTempo(value);
  else
    ShowPan(value);
}

void CSongUI::ShowPitchOrVolume(int mode, int value) {
  if (mode == 1)
    ShowPitch(value);
  else
    ShowVolume(value);
}

// ---- lights ----

void CSongUI::ResetLightStates() {
  // 6 is the state of an unselected slot without content. With both arrays equal,
  // UpdateTrackLights finds no slot to draw, so a fresh screen needs DrawAllTrackLights.
  for (int i = 0; i < 16; ++i) m_Lights[i] = m_PreviousLights[i] = 6;
  m_CurrentSlotCode = m_FxState = m_BankState = m_SoloState = m_LockState = 0;
  m_PreviousFxState = m_PreviousSoloState = m_PreviousLockState = 0;
  m_GroupFlags[0] = m_GroupFlags[1] = 0;
}

// Changes the stored state only. Draw it before the next SetTrackLights or MarkSelection: both
// copy the current states into the previous ones, and the pending change would then go unnoticed.
void CSongUI::SetTrackLightState(int slot, int state) {
  if (slot < 0 || slot > 15) return;
  m_Lights[slot] = static_cast<int16_t>(state);
}

// Returns 0 for a slot out of range, which DrawLight ignores.
int CSongUI::GetTrackLightState(int slot) const { return slot < 0 || slot > 15 ? 0 : m_Lights[slot]; }

void CSongUI::SetTrackLights(const short* snapshot) {
  if (!snapshot) return;
  // The old states must be saved before the new ones overwrite them, as UpdateTrackLights draws
  // just the differences. Call it after each snapshot; two snapshots in a row would lose the first
  // one's changes.
  std::memcpy(m_PreviousLights, m_Lights, sizeof m_Lights);
  m_PreviousFxState = m_FxState;
  m_PreviousSoloState = m_SoloState;
  m_PreviousLockState = m_LockState;
  for (int i = 0; i < 16; ++i)
    m_Lights[i] = static_cast<int16_t>(CPlivexEvent::GetStateImage(static_cast<WORD>(snapshot[i])));
  m_CurrentSlotCode = snapshot[kSnapCurrentSlot];
  m_FxState = snapshot[kSnapFxAny];
  m_BankState = snapshot[kSnapBankAny];
  m_SoloState = snapshot[kSnapSoloAny];
  m_LockState = snapshot[kSnapLockHeld];
}

// A state outside 1-9 leaves the light as it was. Several states share a picture: 3 and 7 both use
// set 1, and 2 and 9 both use set 2.
void CSongUI::DrawLight(int slot, int state) {
  if (state < 1 || state > 9) return;
  DrawImage(SkinLightEntry(kSetOfState[state], slot));
}

void CSongUI::DrawGroupLamps(int group, bool on) {
  for (int lamp = 0; lamp < 4; ++lamp) DrawImage(SkinGroupLampEntry(group, lamp, on));
}

// A group is eight neighbouring slots, 0-7 or 8-15, and its lamps are lit when at least one slot
// sounds. The flags record what was last drawn, so without drawAlways the lamps are redrawn only
// when a group starts or stops sounding.
void CSongUI::UpdateGroupFlags(bool drawAlways) {
  for (int group = 0; group < 2; ++group) {
    bool sounding = false;
    for (int slot = group * 8; slot < group * 8 + 8; ++slot) sounding = sounding || Sounds(m_Lights[slot]);
    if (drawAlways) {
      m_GroupFlags[group] = sounding ? 1 : 0;
      DrawGroupLamps(group, sounding);
    } else if (!m_GroupFlags[group] && sounding) {
      DrawGroupLamps(group, true);
      m_GroupFlags[group] = 1;
    } else if (m_GroupFlags[group] && !sounding) {
      DrawGroupLamps(group, false);
      m_GroupFlags[group] = 0;
    }
  }
}

// The arguments choose which lights to draw, not whether they are lit. FX and solo are lit only by
// the value 1, the lock by any value but 0.
void CSongUI::DrawFxSoloLock(bool fx, bool solo, bool lock) {
  if (fx) DrawImage(m_FxState == 1 ? kSkinFxLit : kSkinFxUnlit);
  if (solo) DrawImage(m_SoloState == 1 ? kSkinSoloLit : kSkinSoloUnlit);
  if (lock) DrawImage(m_LockState != 0 ? kSkinLockLit : kSkinLockUnlit);
}

// Draws what differs from the previous states. It does not update them, so a second call with no
// new snapshot draws the same slots and FX, solo and lock lights again.
void CSongUI::UpdateTrackLights() {
  for (int slot = 0; slot < 16; ++slot)
    if (m_Lights[slot] != m_PreviousLights[slot]) DrawLight(slot, m_Lights[slot]);
  UpdateGroupFlags(false);
  DrawFxSoloLock(m_FxState != m_PreviousFxState, m_SoloState != m_PreviousSoloState,
                 m_LockState != m_PreviousLockState);
}

// Draws every light whatever was shown before, for use when the picture beneath has been
// repainted.
void CSongUI::DrawAllTrackLights() {
  m_GroupFlags[0] = m_GroupFlags[1] = 0;
  for (int slot = 0; slot < 16; ++slot) DrawLight(slot, m_Lights[slot]);
  DrawFxSoloLock(true, true, false);
  UpdateGroupFlags(true);
  DrawFxSoloLock(false, false, true);
}

// Selects or deselects the tracks in a range of slots and updates their lights. The range is not
// checked here, so callers keep it within 0-15.
void CSongUI::MarkSelection(int first, int last, bool select) {
  std::memcpy(m_PreviousLights, m_Lights, sizeof m_Lights);
  CSong* song = Shell().song;
  for (int slot = first; slot <= last; ++slot) {
    CTrk* track = song ? song->GetSlotTrack(slot) : nullptr;
    int content = 0;
    if (track) {
      if (select)
        track->Select();
      else
        track->Deselect();
      content = track->IsEmpty() ? 0 : 1;
    }
    // Gives 6 for deselected and 8 for selected, plus 1 when the track has content: a selected
    // full slot gets 9, a deselected empty one 6. A missing song or track counts as empty.
    m_Lights[slot] = static_cast<int16_t>((select ? 8 : 6) + content);
  }
  UpdateTrackLights();
}

void CSongUI::SelectAllLights() { MarkSelection(0, 15, true); }
void CSongUI::DeselectAllLights() { MarkSelection(0, 15, false); }
// Adds this slot to the selection; slots already selected stay so.
void CSongUI::SelectOneLight(int slot) {
  if (slot < 0 || slot > 15) return;
  MarkSelection(slot, slot, true);
}

void CSongUI::DrawTrackLight(int slot) {
  if (slot >= 0 && slot < 16) DrawLight(slot, m_Lights[slot]);
}

// Picks the image set directly and leaves the stored state alone, so DrawTrackLight can restore
// the real light.
void CSongUI::DrawTrackLightAs(int slot, int set) {
  if (slot < 0 || slot > 15 || set < 0 || set >= kSkinLightSetCount) return;
  DrawImage(SkinLightEntry(set, slot));
}

// The counters clamp instead of ignoring: a fifth beat shows as 4. The beat counter starts at 1,
// while the beat light and bar counter also have an image for 0.
void CSongUI::DrawBeatCounter(int n) { DrawImage(SkinBeatCounterEntry(std::clamp(n, 1, 4))); }
void CSongUI::DrawBeatLight(int n) { DrawImage(SkinBeatLightEntry(std::clamp(n, 0, 4))); }
void CSongUI::DrawBarCounter(int n) { DrawImage(SkinBarCounterEntry(std::clamp(n, 0, 8))); }

// ---- meters ----

void CSongUI::ResetMeterLamps() { std::memset(m_MeterLamps, 0, sizeof m_MeterLamps); }

// m_MeterLamps mirrors what is on screen, so an unchanged lamp costs no drawing. After the
// background is repainted the mirror must be reset or drawAlways used, or lamps it believes lit
// would stay missing.
void CSongUI::SetLampState(int meter, int lamp, bool lit, bool drawAlways) {
  if (!drawAlways && (m_MeterLamps[meter][lamp] != 0) == lit) return;
  m_MeterLamps[meter][lamp] = lit ? 1 : 0;
  DrawImage(SkinMeterLampEntry(meter, lamp, lit));
}

void CSongUI::DrawRemixMeters(int left, int right) {
  const int levels[2] = {left, right};
  for (int meter = 0; meter < 2; ++meter) {
    // Index of the highest lit lamp. Negative levels are handled apart because integer division
    // rounds toward zero, which would turn a small negative level into 0 and light the first lamp.
    // Level 0 does light it.
    const int top = levels[meter] < 0 ? -1 : levels[meter] / kLevelPerLamp;
    for (int lamp = 0; lamp < kMeterLampCount; ++lamp) SetLampState(meter, lamp, lamp <= top, false);
  }
}

// Turns a count into the same number of lamps on both meters: up to 2 gives none, 3 gives one, 4
// gives two and 5 gives four. From 6 on the count is used directly, up to the full row.
void CSongUI::DrawMeterCount(int count) {
  int lamps = count;
  if (count <= 2)
    lamps = 0;
  else if (count == 3)
    lamps = 1;
  else if (count == 4)
    lamps = 2;
  else if (count == 5)
    lamps = 4;
  lamps = std::min(lamps, kMeterLampCount);
  for (int meter = 0; meter < 2; ++meter)
    for (int lamp = 0; lamp < kMeterLampCount; ++lamp) SetLampState(meter, lamp, lamp < lamps, false);
}

// Chooses one of 25 meter images: the step is the index of the first threshold above the level. A
// level of -21 is not below -22 but is below -20, so it gives step 13; from -1 upward no threshold
// matches and step 24 stays.
void CSongUI::DrawInputMeter(int level) {
  static constexpr int kBelow[] = {-90, -80, -70, -60, -55, -50, -45, -40, -36, -32, -28, -24,
                                   -22, -20, -18, -16, -14, -12, -10, -8,  -6,  -4,  -2,  -1};
  const double units = SampleToLog2Scale(level).Units();
  // Silence can come out as minus infinity or a huge negative number, and converting that to int
  // is undefined, so it is replaced first. The conversion drops the fraction toward zero: -90.5
  // counts as -90.
  const int d = units < -1e6 ? -1000000 : static_cast<int>(units);
  int step = 24;
  for (int i = 0; i < 24; ++i) {
    if (d < kBelow[i]) {
      step = i;
      break;
    }
  }
  DrawImage(SkinInputMeterEntry(step));
}

void CSongUI::DrawRecordingMeters(int left, int right) {
  // Each channel has its own thresholds, which differ in the first two entries: at -70 the left
  // meter lights one lamp and the right none.
  static constexpr int kLeft[] = {-90, -60, -40, -30, -24, -18, -12, -6, -3, 0};
  static constexpr int kRight[] = {-60, -50, -40, -30, -24, -18, -12, -6, -3, 0};
  const auto count = [](int level, const int(&below)[10]) {
    const double units = SampleToLog2Scale(level).Units();
    const int d = units < -1e6 ? -1000000 : static_cast<int>(units);
    // The index of the first threshold above the level is also the number of lamps to light; at 0
    // or more all ten are lit.
    for (int i = 0; i < 10; ++i)
      if (d < below[i]) return i;
    return 10;
  };
  const int counts[2] = {count(left, kLeft), count(right, kRight)};
  // Passing true redraws every lamp on each call, whatever the stored lamp states say.
  for (int meter = 0; meter < 2; ++meter)
    for (int lamp = 0; lamp < kMeterLampCount; ++lamp) SetLampState(meter, lamp, lamp < counts[meter], true);
}

// ---- buttons ----

void CSongUI::DrawTransportButton(int button) {
  // A button number outside the row draws nothing. The other button methods follow the same rule
  // with their own counts: six for remix and recording, three for credits, seven for the main
  // menu.
  if (button >= 0 && button < 6) DrawImage(SkinTransportEntry(button, false));
}
void CSongUI::DrawTransportButtonLit(int button) {
  if (button >= 0 && button < 6) DrawImage(SkinTransportEntry(button, true));
}
void CSongUI::DrawRemixButtonPressed(int button) {
  if (button >= 0 && button < 6) DrawImage(SkinRemixButtonEntry(button, true));
}
void CSongUI::DrawRemixButtonNormal(int button) {
  if (button >= 0 && button < 6) DrawImage(SkinRemixButtonEntry(button, false));
}
void CSongUI::DrawHelpQuitButton(int which, BOOL on) {
  if (which == 0)
    DrawImage(on ? kSkinHelpOn : kSkinHelpOff);
  else if (which == 1)
    DrawImage(on ? kSkinQuitPressed : kSkinQuitNormal);
}
void CSongUI::DrawCreditsButtonPressed(int button) {
  if (button >= 0 && button < 3) DrawImage(SkinCreditsButtonEntry(button, true));
}
void CSongUI::DrawCreditsButtonNormal(int button) {
  if (button >= 0 && button < 3) DrawImage(SkinCreditsButtonEntry(button, false));
}
void CSongUI::DrawMainMenuButtonPressed(int button) {
  if (button >= 0 && button < 7) DrawImage(SkinMainMenuButtonEntry(button, true));
}
void CSongUI::DrawMainMenuButtonNormal(int button) {
  if (button >= 0 && button < 7) DrawImage(SkinMainMenuButtonEntry(button, false));
}
void CSongUI::DrawRecordingButtonPressed(int button) {
  if (button >= 0 && button < 6) DrawImage(SkinRecordingButtonEntry(button, true));
}
void CSongUI::DrawRecordingButtonNormal(int button) {
  if (button >= 0 && button < 6) DrawImage(SkinRecordingButtonEntry(button, false));
}

// Draws the skin's images one after another over the current screen, then puts the remix picture
// back.
void CSongUI::DrawAllImages() {
  for (int entry : {kSkinLockLit, kSkinSoloLit, kSkinFxLit, kSkinLockUnlit, kSkinSoloUnlit, kSkinFxUnlit})
    DrawImage(entry);
  for (int set = 0; set < 5; ++set)
    for (int slot = 0; slot < 16; ++slot) DrawImage(SkinLightEntry(set, slot));
  // Walks the unlit and lit lamp images as a single run, so the two blocks must stay next to each
  // other in the skin's numbering.
  for (int entry = kSkinMeterLampsUnlit; entry < kSkinMeterLampsLit + 20; ++entry) DrawImage(entry);
  for (int entry = 183; entry <= 198; ++entry) DrawImage(entry);
  for (int beat = 1; beat <= 4; ++beat) DrawImage(SkinBeatCounterEntry(beat));
  for (int entry = kSkinTestImagesFirst; entry <= 228; ++entry) DrawImage(entry);
  for (int bar = 0; bar <= 8; ++bar) DrawImage(SkinBarCounterEntry(bar));
  for (int entry = 238; entry <= 246; ++entry) DrawImage(entry);
  for (int entry = 247; entry <= 258; ++entry) DrawImage(entry);
  std::string glyphs;
  for (int c = 32; c <= 101; ++c) glyphs += static_cast<char>(c);
  ShowStatusText(glyphs.c_str());
  // The backdrop goes first because it covers everything drawn so far; the counters and panel
  // texts are then laid on top.
  DrawImage(kSkinRemixBackdrop);
  DrawBarCounter(0);
  DrawBeatLight(0);
  ShowPanel();
}
