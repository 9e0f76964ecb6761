/*
 * Builds the whole skin table at compile time: layout constants give each picture its rectangle,
 * Builder writes the entries into the slots their numbers select, and a static assertion checks
 * the result. Pictures that show different states of one control share a rectangle, so one can be
 * drawn over another in place. The lookups at the end read the finished constant table, which
 * needs no start-up call and does not change while the program runs.
 */
#include "ui/skin/skin_table.h"

namespace {

// ---- Layout on the 640 x 480 skin ----
// The sixteen slot lights sit in two rings of eight, laid out like the keys that play them: slots 1-8
// (I O L . , M J U) around K on the right, slots 9-16 (E R F V C X S W) around D on the left, each
// ring clockwise from the top. The group lamps sit in each ring's hub.
constexpr int kLightSize = 48;
// Offsets from the ring's centre to each light's centre, clockwise from the top, with a radius of
// 86. The diagonals use 61, which is 86 times 0.707 rounded. The order must match kRingDy and the
// slot order.
constexpr int kRingDx[8] = {0, 61, 86, 61, 0, -61, -86, -61};
constexpr int kRingDy[8] = {-86, -61, 0, 61, 86, 61, 0, -61};
// Indexed by ring or group number, so index 0 is the right-hand ring even though its x is the
// larger.
constexpr int kRingCentreX[2] = {508, 132};  // slots 1-8, slots 9-16
constexpr int kRingCentreY = 162;
constexpr int kGroupLampSize = 14;
// Offsets to each lamp's top left corner, in the order top, right, bottom, left. The -7 centres a
// 14-pixel lamp on the hub; -22 and 8 leave 8 pixels between the hub's centre and the lamp's near
// edge.
constexpr int kGroupLampDx[4] = {-7, 8, -7, -22};
constexpr int kGroupLampDy[4] = {-22, -7, 8, -7};

// Level meters in the centre column, between the rings.
constexpr int kMeterX[2] = {284, 332};
constexpr int kMeterTop = 100;
// Lamps are 10 pixels high, so a step of 13 leaves gaps of 3.
constexpr int kMeterLampStep = 13;
constexpr int kMeterLampWidth = 24;
constexpr int kMeterLampHeight = 10;

struct Rect {
  int x, y, w, h;
};
constexpr Rect kPulse = {262, 58, 116, 28};
constexpr Rect kLockLight = {20, 290, 112, 24};
constexpr Rect kFxLight = {20, 318, 112, 24};
constexpr Rect kSoloLight = {20, 346, 112, 24};
constexpr Rect kBarCounter = {466, 292, 74, 76};
constexpr Rect kBeatLight = {546, 292, 74, 76};
constexpr Rect kHelpButton = {548, 8, 40, 32};
constexpr Rect kQuitButton = {594, 8, 40, 32};
// Load Track, Cut, left, right, down, up: the arrows under the value panels they change.
constexpr Rect kRemixButtons[6] = {{232, 378, 62, 26}, {298, 378, 62, 26}, {146, 378, 38, 26},
                                   {188, 378, 38, 26}, {365, 378, 38, 26}, {407, 378, 38, 26}};
// The transport row; the recording studio's six buttons take the same places, since the recorder also
// draws the transport's play and record buttons over its screen.
constexpr Rect kTransport[6] = {{80, 416, 68, 48},  {154, 416, 68, 48}, {228, 416, 68, 48},
                                {344, 416, 68, 48}, {418, 416, 68, 48}, {492, 416, 68, 48}};
constexpr Rect kCreditsButtons[3] = {{40, 320, 200, 32}, {40, 360, 200, 32}, {40, 400, 200, 32}};
// Five buttons in the bottom row, then the two large Remixing and Recording panels; the order must
// match kMainMenuNames.
constexpr Rect kMainMenuButtons[7] = {{45, 336, 100, 40},  {157, 336, 100, 40}, {269, 336, 100, 40},
                                      {381, 336, 100, 40}, {493, 336, 100, 40}, {90, 110, 210, 160},
                                      {340, 110, 210, 160}};
constexpr Rect kInputMeter = {28, 214, 208, 36};

// ---- Names ----
struct Name {
  char text[kSkinNameSize] = {};
  int length = 0;
  constexpr Name& operator<<(const char* s) {
    while (*s && length < kSkinNameSize - 1) text[length++] = *s++;
    return *this;
  }
  // Appends a number of 0 or more in decimal.
  constexpr Name& operator<<(int v) {
    char digits[8] = {};
    int n = 0;
    // Digits come out lowest first and are then copied backwards: 16 is stored as 6, 1 and written
    // as 16. The do loop runs once even for 0, which gives "0".
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    while (n > 0 && length < kSkinNameSize - 1) text[length++] = digits[--n];
    return *this;
  }
};

// The name arrays run parallel to the button numbers used by the entry functions and rectangles,
// so reordering one means reordering the others.
constexpr const char* kTransportNames[6] = {"stop", "play", "record", "open", "save", "export"};
constexpr const char* kRemixButtonNames[6] = {"load", "cut", "left", "right", "down", "up"};
constexpr const char* kCreditsButtonNames[3] = {"help", "back", "web"};
constexpr const char* kMainMenuNames[7] = {"newmix",  "open",     "save",     "export",
                                           "options", "remixing", "recording"};
constexpr const char* kRecordingNames[6] = {"stop", "play", "record", "tomix", "savewav", "back"};
constexpr const char* kLightSetNames[2] = {"off", "on"};

// Collects entries into a table that starts zeroed. An entry that is not put keeps number 0, which
// is how EveryEntryPlaced detects a gap.
class Builder {
 public:
  std::array<SkinEntry, kSkinEntryCount> table{};

  // Stores at number - 1, so the order of calls does not affect the table's order. A second call
  // with the same number replaces the first entry. Numbers must be 1 to kSkinEntryCount; during
  // compile-time evaluation one outside that range fails the build.
  constexpr void Put(int number, const Name& name, Rect r, SkinRole role, int index = 0, int look = 0) {
    SkinEntry& e = table[number - 1];
    e.number = static_cast<uint16_t>(number);
    // Copies the zero padding too, so no leftover characters follow the name.
    for (int i = 0; i < kSkinNameSize; ++i) e.name[i] = name.text[i];
    e.x = static_cast<int16_t>(r.x);
    e.y = static_cast<int16_t>(r.y);
    e.width = static_cast<int16_t>(r.w);
    e.height = static_cast<int16_t>(r.h);
    e.role = role;
    e.index = static_cast<uint8_t>(index);
    e.look = static_cast<uint8_t>(look);
  }
  // Makes a 1 x 1 entry in the corner for numbers without a real picture, with the number added to
  // the stem to keep names distinct, such as test203.
  constexpr void Dot(int number, const char* stem, SkinRole role) {
    Put(number, Name{} << stem << number, {0, 0, 1, 1}, role);
  }
};

// Puts every number from 1 to 343 in roughly ascending blocks. The numbers come from the header's
// constants and functions, so a change there must still leave no gap and no overlap here.
constexpr std::array<SkinEntry, kSkinEntryCount> BuildTable() {
  Builder b;
  constexpr Rect kWhole = {0, 0, kSkinWidth, kSkinHeight};
  b.Dot(1, "unused", SkinRole::kPlaceholder);
  b.Put(kSkinMainMenuBackdrop, Name{} << "menu_back", kWhole, SkinRole::kMainMenuBackdrop);
  b.Put(kSkinStartupPicture, Name{} << "startup", kWhole, SkinRole::kStartupPicture);
  b.Put(kSkinRemixBackdrop, Name{} << "remix_back", kWhole, SkinRole::kRemixBackdrop);
  // Look 1 marks the help version of the same backdrop role.
  b.Put(kSkinRemixHelpBackdrop, Name{} << "remix_help", kWhole, SkinRole::kRemixBackdrop, 0, 1);
  b.Put(kSkinCreditsBackdrop, Name{} << "credits_back", kWhole, SkinRole::kCreditsBackdrop);
  b.Put(kSkinRecordingBackdrop, Name{} << "record_back", kWhole, SkinRole::kRecordingBackdrop);
  b.Put(kSkinRecordingHelpBackdrop, Name{} << "record_help", kWhole, SkinRole::kRecordingBackdrop, 0, 1);
  b.Dot(kSkinSpareBackdrop, "spare_back", SkinRole::kUnused);
  b.Put(kSkinCreditsHelpBackdrop, Name{} << "credits_help", kWhole, SkinRole::kCreditsBackdrop, 0, 1);

  for (int set = 0; set < kSkinLightSetCount; ++set) {
    for (int slot = 0; slot < 16; ++slot) {
      const int ring = slot / 8;
      const int k = slot % 8;
      // Moves from the light's centre to its corner by half its size. Set 0, slot 9 is ring 1, k =
      // 1, so x = 132 + 61 - 24 = 169 and y = 162 - 61 - 24 = 77.
      const Rect r = {kRingCentreX[ring] + kRingDx[k] - kLightSize / 2,
                      kRingCentreY + kRingDy[k] - kLightSize / 2, kLightSize, kLightSize};
      // The name counts slots from 1 while the stored index counts from 0: that same light is
      // entry 36, named light0_10, with index 9.
      b.Put(SkinLightEntry(set, slot), Name{} << "light" << set << "_" << slot + 1, r, SkinRole::kSlotLight,
            slot, set);
    }
  }

  b.Put(kSkinLockLit, Name{} << "lock_on", kLockLight, SkinRole::kLockLight, 0, 1);
  b.Put(kSkinFxLit, Name{} << "fx_on", kFxLight, SkinRole::kFxLight, 0, 1);
  b.Put(kSkinSoloLit, Name{} << "solo_on", kSoloLight, SkinRole::kSoloLight, 0, 1);
  b.Dot(kSkinUnused126, "unused", SkinRole::kUnused);
  b.Put(kSkinLockUnlit, Name{} << "lock_off", kLockLight, SkinRole::kLockLight);
  b.Put(kSkinFxUnlit, Name{} << "fx_off", kFxLight, SkinRole::kFxLight);
  b.Put(kSkinSoloUnlit, Name{} << "solo_off", kSoloLight, SkinRole::kSoloLight);
  b.Dot(kSkinUnused130, "unused", SkinRole::kUnused);

  for (int lit = 0; lit < 2; ++lit) {
    for (int meter = 0; meter < 2; ++meter) {
      for (int lamp = 0; lamp < kSkinMeterLamps; ++lamp) {
        // Lamps are numbered from the bottom but placed from the top: lamp 0 gets y = 100 + 9 * 13
        // = 217 and lamp 9 gets y = 100.
        const int fromTop = kSkinMeterLamps - 1 - lamp;
        const Rect r = {kMeterX[meter], kMeterTop + fromTop * kMeterLampStep, kMeterLampWidth,
                        kMeterLampHeight};
        // The entry number runs top to bottom while the index runs bottom to top. Unlit right lamp
        // 3 is entry 147 with index 13.
        b.Put(SkinMeterLampEntry(meter, lamp, lit != 0),
              Name{} << "meter" << (meter ? "R" : "L") << lamp << "_" << kLightSetNames[lit], r,
              SkinRole::kMeterLamp, meter * kSkinMeterLamps + lamp, lit);
      }
    }
  }

  for (int button = 0; button < 6; ++button) {
    b.Put(SkinTransportEntry(button, false), Name{} << "tr_" << kTransportNames[button], kTransport[button],
          SkinRole::kTransportButton, button, 0);
    b.Put(SkinTransportEntry(button, true), Name{} << "tr_" << kTransportNames[button] << "_lit",
          kTransport[button], SkinRole::kTransportButton, button, 1);
  }

  for (int group = 0; group < 2; ++group) {
    for (int lamp = 0; lamp < 4; ++lamp) {
      const Rect r = {kRingCentreX[group] + kGroupLampDx[lamp], kRingCentreY + kGroupLampDy[lamp],
                      kGroupLampSize, kGroupLampSize};
      for (int on = 0; on < 2; ++on) {
        // For example, group 1, lamp 2 switched on is entry 189 with index 6, at x = 125, y = 170.
        b.Put(SkinGroupLampEntry(group, lamp, on != 0),
              Name{} << "group" << (group ? "9_16_" : "1_8_") << lamp << "_" << kLightSetNames[on], r,
              SkinRole::kGroupLamp, group * 4 + lamp, on);
      }
    }
  }

  // Beats count from 1 here, and the index keeps that: entries 199-202 hold indices 1-4.
  for (int beat = 1; beat <= 4; ++beat)
    b.Put(SkinBeatCounterEntry(beat), Name{} << "pulse" << beat, kPulse, SkinRole::kBeatCounter, beat);
  // Fills the numbers between the beat counter's and the bar counter's entries.
  for (int n = kSkinTestImagesFirst; n <= 228; ++n) b.Dot(n, "test", SkinRole::kTestImage);
  for (int bar = 0; bar <= 8; ++bar)
    b.Put(SkinBarCounterEntry(bar), Name{} << "bar" << bar, kBarCounter, SkinRole::kBarCounter, bar);
  // Value 0 has a picture of its own, so five values take entries 238-242.
  for (int v = 0; v <= 4; ++v)
    b.Put(SkinBeatLightEntry(v), Name{} << "beat" << v, kBeatLight, SkinRole::kBeatLight, v);
  for (int n = 243; n <= 246; ++n) b.Dot(n, "test", SkinRole::kTestImage);

  for (int button = 0; button < 6; ++button) {
    // Pressed and normal alternate by number: Cut is 249 pressed and 250 normal.
    b.Put(SkinRemixButtonEntry(button, true), Name{} << kRemixButtonNames[button] << "_pressed",
          kRemixButtons[button], SkinRole::kRemixButton, button, 1);
    b.Put(SkinRemixButtonEntry(button, false), Name{} << kRemixButtonNames[button] << "_normal",
          kRemixButtons[button], SkinRole::kRemixButton, button, 0);
  }
  b.Put(kSkinHelpOn, Name{} << "help_on", kHelpButton, SkinRole::kHelpButton, 0, 1);
  b.Put(kSkinHelpOff, Name{} << "help_off", kHelpButton, SkinRole::kHelpButton, 0, 0);
  b.Put(kSkinQuitNormal, Name{} << "quit_normal", kQuitButton, SkinRole::kQuitButton, 0, 0);
  b.Put(kSkinQuitPressed, Name{} << "quit_pressed", kQuitButton, SkinRole::kQuitButton, 0, 1);
  for (int button = 0; button < 3; ++button) {
    b.Put(SkinCreditsButtonEntry(button, true), Name{} << "cr_" << kCreditsButtonNames[button] << "_hi",
          kCreditsButtons[button], SkinRole::kCreditsButton, button, 1);
    b.Put(SkinCreditsButtonEntry(button, false), Name{} << "cr_" << kCreditsButtonNames[button],
          kCreditsButtons[button], SkinRole::kCreditsButton, button, 0);
  }
  for (int button = 0; button < 7; ++button) {
    // These are two blocks rather than pairs: 269-275 pressed, then 276-282 normal.
    b.Put(SkinMainMenuButtonEntry(button, true), Name{} << "mm_" << kMainMenuNames[button] << "_dn",
          kMainMenuButtons[button], SkinRole::kMainMenuButton, button, 1);
    b.Put(SkinMainMenuButtonEntry(button, false), Name{} << "mm_" << kMainMenuNames[button],
          kMainMenuButtons[button], SkinRole::kMainMenuButton, button, 0);
  }
  for (int button = 0; button < 6; ++button) {
    // Uses the transport rectangles, so both rows of buttons must keep the same count and sizes.
    b.Put(SkinRecordingButtonEntry(button, true), Name{} << "rec_" << kRecordingNames[button] << "_dn",
          kTransport[button], SkinRole::kRecordingButton, button, 1);
    b.Put(SkinRecordingButtonEntry(button, false), Name{} << "rec_" << kRecordingNames[button],
          kTransport[button], SkinRole::kRecordingButton, button, 0);
  }
  // This range must match the one excluded in IsSkinEntryLoaded.
  for (int n = 295; n <= 318; ++n) b.Dot(n, "unused", SkinRole::kPlaceholder);
  // Steps 0-24 take entries 319-343, which ends exactly at kSkinEntryCount.
  for (int step = 0; step < kSkinInputMeterSteps; ++step)
    b.Put(SkinInputMeterEntry(step), Name{} << "input" << step, kInputMeter, SkinRole::kInputMeter, step);
  return b.table;
}

constexpr std::array<SkinEntry, kSkinEntryCount> kTable = BuildTable();

// Checks the finished table during compilation, so a bad layout or numbering change stops the
// build. It catches gaps, empty names, missing sizes and rectangles off the skin, but not repeated
// names or an entry that was put twice.
constexpr bool EveryEntryPlaced() {
  for (int i = 0; i < kSkinEntryCount; ++i) {
    const SkinEntry& e = kTable[i];
    if (e.number != i + 1 || e.width <= 0 || e.height <= 0 || e.name[0] == 0) return false;
    if (e.name[kSkinNameSize - 1] != 0) return false;
    // Right and bottom edges may equal the skin's size, as those of the full 640 x 480 backdrops
    // do.
    if (e.x < 0 || e.y < 0 || e.x + e.width > kSkinWidth || e.y + e.height > kSkinHeight) return false;
  }
  return true;
}
static_assert(EveryEntryPlaced(), "every entry has its number, a name, a size and a place on the skin");

}  // namespace

const std::array<SkinEntry, kSkinEntryCount>& GetSkinTable() { return kTable; }

// The range is checked before indexing. The returned pointer stays valid for the whole run,
// because the table is static.
const SkinEntry* FindSkinEntry(int number) {
  if (number < 1 || number > kSkinEntryCount) return nullptr;
  return &kTable[number - 1];
}

bool IsSkinEntryLoaded(int number) {
  // Leaves out the placeholder entries only; those with the unused role, such as 126 and 130,
  // still count as loaded. Numbers outside the table give false.
  return number >= 2 && number <= kSkinEntryCount && !(number >= 295 && number <= 318);
}
