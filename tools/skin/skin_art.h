// The skin's pictures, drawn from the entry table: the screens' backdrops (each with its controls in
// their resting looks, so the screen is whole before anything is drawn over it) and every control in
// every look, each on the part of its own backdrop it covers.
#pragma once

#include <map>

#include "tools/skin/canvas.h"
#include "ui/skin/skin_table.h"

class SkinPainter {
 public:
  explicit SkinPainter(Fonts& fonts);

  // The picture of an entry, as large as the entry says.
  Canvas Paint(const SkinEntry& entry);

 private:
  enum class Screen { kRemix, kRecording, kCredits, kMainMenu };

  const Canvas& Base(Screen screen);
  Canvas Backdrop(Screen screen, bool helpOverlay);
  void DrawElement(Canvas& c, const SkinEntry& e);
  static Screen HomeScreen(const SkinEntry& e);

  void Chassis(Canvas& c);
  void TopBar(Canvas& c, const char* caption);
  void MeterHousing(Canvas& c);
  void Lcd(Canvas& c, bool valuePanels);
  void TransportTray(Canvas& c);
  void RingPlate(Canvas& c, int cx, int cy, float scale = 1);
  void HelpOverlay(Canvas& c, Screen screen);
  void Tag(Canvas& c, int x, int y, int w, int h, const char* text, int size = 9);
  void Startup(Canvas& c);

  void SlotLight(Canvas& c, int slot, int set);
  void Lamp(Canvas& c, const char* label, Rgb colour, bool lit);
  void MeterLamp(Canvas& c, int lamp, bool lit);
  void GroupLamp(Canvas& c, bool on);
  void Pulse(Canvas& c, int beat);
  void BarCounter(Canvas& c, int value);
  void BeatLight(Canvas& c, int value);
  void Button(Canvas& c, float x, float y, float w, float h, bool pressed, bool lit, Rgb litTint);
  void Icon(Canvas& c, const char* icon, float cx, float cy, float size, Rgb colour);
  void LabelledButton(Canvas& c, const char* icon, const char* label, bool pressed, bool lit, Rgb litColour,
                      int labelSize);
  void InputMeter(Canvas& c, int step);

  Fonts& fonts_;
  std::map<Screen, Canvas> bases_;
};
