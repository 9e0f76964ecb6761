// The skin's entry table: every picture of the skin archive with its entry number, name, home position
// and size on the 640 x 480 skin, and what it shows. The skin builder draws the archive from this table
// and the studio finds its images by the entry numbers below, so the two always agree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int kSkinWidth = 640;
inline constexpr int kSkinHeight = 480;
inline constexpr int kSkinEntryCount = 343;
inline constexpr int kSkinNameSize = 16;

// What an entry shows. `index` and `look` in SkinEntry say which one and how it looks:
enum class SkinRole : uint8_t {
  kPlaceholder,        // 1 x 1, never loaded
  kUnused,             // loaded and restored, never drawn (1 x 1)
  kTestImage,          // drawn only by the warm-up test drawing, then covered (1 x 1)
  kMainMenuBackdrop,   // 640 x 480
  kStartupPicture,     // 640 x 480; its colour table is the shared palette
  kRemixBackdrop,      // look 1: with the help overlay
  kCreditsBackdrop,    // look 1: with the help overlay
  kRecordingBackdrop,  // look 1: with the help overlay
  kSlotLight,          // index: slot 0-15; look: light image set 0-6
  kLockLight,          // look 1: lit
  kFxLight,            // look 1: lit
  kSoloLight,          // look 1: lit
  kMeterLamp,          // index: meter (0 left, 1 right) x 10 + lamp counted from the bottom; look 1: lit
  kTransportButton,    // index: stop, play, record, open, save, export; look 1: lit
  kGroupLamp,          // index: group (0 slots 1-8, 1 slots 9-16) x 4 + lamp; look 1: on
  kBeatCounter,        // index: beat 1-4
  kBarCounter,         // index: bar 0-8
  kBeatLight,          // index: 0-4
  kRemixButton,        // index: Load Track, Cut, left, right, down, up; look 1: pressed
  kHelpButton,         // look 1: on
  kQuitButton,         // look 1: pressed
  kCreditsButton,      // index: help, back, visit web; look 1: highlighted or pressed
  kMainMenuButton,     // index: New Mix, Open, Save, Export, Options, Remixing, Recording; look 1: pressed
  kRecordingButton,    // index: Stop, Play, Record, Load to Mix, Save .WAV, Back; look 1: pressed
  kInputMeter,         // index: step 0-24
};

struct SkinEntry {
  uint16_t number;  // from 1, in archive order
  char name[kSkinNameSize];
  int16_t x, y;  // home position on the skin
  int16_t width, height;
  SkinRole role;
  uint8_t index;
  uint8_t look;

  constexpr int Right() const { return x + width; }
  constexpr int Bottom() const { return y + height; }
};

// ---- Entry numbers ----
inline constexpr int kSkinMainMenuBackdrop = 2;
inline constexpr int kSkinStartupPicture = 3;
inline constexpr int kSkinRemixBackdrop = 4;
inline constexpr int kSkinRemixHelpBackdrop = 5;
inline constexpr int kSkinCreditsBackdrop = 6;
inline constexpr int kSkinRecordingBackdrop = 7;
inline constexpr int kSkinRecordingHelpBackdrop = 8;
inline constexpr int kSkinSpareBackdrop = 9;
inline constexpr int kSkinCreditsHelpBackdrop = 10;

// Light image sets in set order 0-6 (the sets are stored 1, 0, 2, 3, 4, 5, 6 in the archive).
inline constexpr int kSkinLightSetCount = 7;
inline constexpr std::array<int, kSkinLightSetCount> kSkinLightSetFirst = {27, 11, 43, 59, 75, 91, 107};
constexpr int SkinLightEntry(int set, int slot) { return kSkinLightSetFirst[set] + slot; }

inline constexpr int kSkinLockLit = 123;
inline constexpr int kSkinFxLit = 124;
inline constexpr int kSkinSoloLit = 125;
inline constexpr int kSkinUnused126 = 126;
inline constexpr int kSkinLockUnlit = 127;
inline constexpr int kSkinFxUnlit = 128;
inline constexpr int kSkinSoloUnlit = 129;
inline constexpr int kSkinUnused130 = 130;

// Meter lamps: 131-140 left and 141-150 right unlit, 151-170 lit in the same order, each meter's top
// lamp first. `lamp` counts from the bottom (0) to the top (9).
inline constexpr int kSkinMeterLampsUnlit = 131;
inline constexpr int kSkinMeterLampsLit = 151;
inline constexpr int kSkinMeterLamps = 10;
constexpr int SkinMeterLampEntry(int meter, int lamp, bool lit) {
  return (lit ? kSkinMeterLampsLit : kSkinMeterLampsUnlit) + meter * kSkinMeterLamps +
         (kSkinMeterLamps - 1 - lamp);
}

// Transport buttons 0-5: stop, play, record, open, save, export. The lit images are the hot areas.
constexpr int SkinTransportEntry(int button, bool lit) { return (lit ? 177 : 171) + button; }

// Group lamps, four per group: group 0 lights while one of slots 1-8 sounds, group 1 for slots 9-16.
constexpr int SkinGroupLampEntry(int group, int lamp, bool on) {
  return (group == 0 ? (on ? 195 : 191) : (on ? 187 : 183)) + lamp;
}

constexpr int SkinBeatCounterEntry(int beat) { return 198 + beat; }  // beats 1-4, one position
inline constexpr int kSkinTestImagesFirst = 203;                     // 203-228 and 243-246
constexpr int SkinBarCounterEntry(int bar) { return 229 + bar; }     // 0-8, one position
constexpr int SkinBeatLightEntry(int value) { return 238 + value; }  // 0-4, one position

// Remixing buttons 0-5: Load Track, Cut, left arrow, right arrow, down arrow, up arrow, as pairs of
// (pressed, normal). The pressed images are the hot areas.
constexpr int SkinRemixButtonEntry(int button, bool pressed) { return 247 + 2 * button + (pressed ? 0 : 1); }

inline constexpr int kSkinHelpOn = 259;
inline constexpr int kSkinHelpOff = 260;
inline constexpr int kSkinQuitNormal = 261;
inline constexpr int kSkinQuitPressed = 262;

// Credits buttons 0-2: help, back, visit web, as pairs of (highlighted or pressed, normal).
constexpr int SkinCreditsButtonEntry(int button, bool highlighted) {
  return 263 + 2 * button + (highlighted ? 0 : 1);
}
// Main-menu buttons 0-6: New Mix, Open Mix, Save Mix, Export, Options, Remixing, Recording.
constexpr int SkinMainMenuButtonEntry(int button, bool pressed) { return (pressed ? 269 : 276) + button; }
// Recording-studio buttons 0-5: Stop, Play, Record, Load to Mix, Save .WAV, Back.
constexpr int SkinRecordingButtonEntry(int button, bool pressed) { return (pressed ? 283 : 289) + button; }
// The recording studio's input meter, steps 0-24, one position.
constexpr int SkinInputMeterEntry(int step) { return 319 + step; }
inline constexpr int kSkinInputMeterSteps = 25;

// ---- The table ----
const std::array<SkinEntry, kSkinEntryCount>& GetSkinTable();
// Entry n (1 to kSkinEntryCount), or null.
const SkinEntry* FindSkinEntry(int number);
// Whether the studio loads the entry (all but 1 and 295-318).
bool IsSkinEntryLoaded(int number);
